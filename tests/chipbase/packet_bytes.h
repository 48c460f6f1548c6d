/*
 * Turns hex text or a chain of typed calls into packet bytes. Each public PacketBytes call appends
 * to bytes and returns the builder, so the order of the calls is the order of the fields: header,
 * columns each followed by its params, the dataset-param count, then the rows. Counts are not
 * compared with what follows, which lets a test declare more rows or columns than it appends.
 */
#pragma once
// Hand-made data packets for the tests: bytes laid out field by field, independent of the writer.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fennark::test {

using Bytes = std::vector<std::uint8_t>;

// Skips whatever is not a hex digit, so spaces can set fields apart; a last digit without a
// partner is dropped.
inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  int nibble = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

// The chip-table packet of one row: 24C02, ID_24C02, 256, 8, 0, MANUF null, SIGNATURE empty, 1.
inline Bytes WorkedExample() {
  // The header ends in CD00, 205: 24 header bytes, 179 of columns and 2 for the dataset-param
  // count. In the row, 00 is the state and 0004 the status bytes, two bits per column; the 04
  // marks column 5, MANUF, as null.
  return FromHex(
      "9619E0BD 0100 0000 18000000 0800 01000000 03000000 CD00"
      "08 4348495054455854 01004900 0000 0100 05 5749445448 02000200 1600"
      "06 434849504944 01004900 0000 0100 05 5749445448 02000200 1600"
      "08 4348495053495A45 08000400 0000 0000"
      "08 5041474553495A45 08000400 0000 0000"
      "06 455254494D45 08000400 0000 0000"
      "05 4D414E5546 01004900 0000 0100 05 5749445448 02000200 1600"
      "09 5349474E4154555245 01004900 0000 0100 05 5749445448 02000200 1600"
      "09 4652455155454E4359 08000400 0000 0000"
      "0000"
      "00 0004"
      "05 3234433032"
      "08 49445F3234433032"
      "0000000000007040 0000000000002040 0000000000000000"
      "0100"
      "000000000000F03F");
}

class PacketBytes {
 public:
  PacketBytes& U8(std::uint32_t v) { return Int(v, 1); }
  PacketBytes& U16(std::uint32_t v) { return Int(v, 2); }
  PacketBytes& U32(std::uint32_t v) { return Int(v, 4); }
  PacketBytes& F64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return Int(bits, 8);
  }
  PacketBytes& Raw(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  PacketBytes& Var8(const std::string& s) { return U8(static_cast<std::uint32_t>(s.size())).Raw(s); }
  // Appends 24 bytes whatever headerSize says; a larger size needs its extra bytes from Raw(). The
  // row offset at the end stays 0.
  PacketBytes& Header(std::uint16_t columns, std::int32_t rows, std::uint32_t flags = 1,
                      std::uint32_t headerSize = 24, std::uint32_t signature = 0xBDE01996,
                      std::uint16_t major = 1, std::uint16_t minor = 0) {
    return U32(signature).U16(major).U16(minor).U32(headerSize).U16(columns)
        .U32(static_cast<std::uint32_t>(rows)).U32(flags).U16(0);
  }
  PacketBytes& Column(const std::string& name, std::uint32_t type, std::uint16_t params,
                      std::uint16_t attributes = 0) {
    // In the packet the attributes come before the param count, the reverse of the argument order.
    return Var8(name).U32(type).U16(attributes).U16(params);
  }
  // A param's name and type word; its value follows.
  PacketBytes& Param(const std::string& name, std::uint32_t type) { return Var8(name).U32(type); }
  PacketBytes& Width(std::uint16_t width) { return Param("WIDTH", 0x00020002).U16(width); }
  PacketBytes& StringColumn(const std::string& name, std::uint16_t width) {
    return Column(name, 0x00490001, 1).Width(width);
  }
  PacketBytes& FloatColumn(const std::string& name) { return Column(name, 0x00040008, 0); }

  Bytes bytes;

 private:
  PacketBytes& Int(std::uint64_t v, int size) {
    // Lowest byte first, so U16(22) adds hex 16 00; bits above size are dropped.
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
};

}  // namespace fennark::test
