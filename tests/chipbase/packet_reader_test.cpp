/*
 * Walks DSEXTRACT through packets in the order it demands: Open, then each column followed by its
 * params, the dataset params, and last the row values, where a state byte leads each row. The
 * reader keeps the position and CurrentPhase() tells how far it has come, so most checks depend on
 * the calls before them. Lengths go both ways: the caller passes the capacity and gets back the
 * actual length. Well-formed packets are read to the end, and damaged or misdeclared ones must be
 * refused with a result code.
 */
#include "chipbase/packet_reader.h"
#include "chipbase/packet_bytes.h"

#include <gtest/gtest.h>

namespace fennark {
namespace {

using test::Bytes;
using test::PacketBytes;

// Reads a whole param scope; returns "NAME=length" items.
std::vector<std::string> ReadParams(DSEXTRACT& r) {
  std::vector<std::string> params;
  for (;;) {
    std::uint32_t length = 0;
    const DSResult rc = r.GetParamLength(&length);
    if (rc == DS_END_OF_LIST) {
      // GetParam has to meet the end of the list as well: that is what closes the scope and lets
      // the reader go on to the next column or to the rows.
      EXPECT_EQ(r.GetParam(nullptr, nullptr, nullptr, nullptr), DS_END_OF_LIST);
      return params;
    }
    EXPECT_EQ(rc, DS_OK);
    // A failed read would repeat without end, so the loop gives up here.
    if (rc) return params;
    char name[256];
    std::uint32_t type = 0;
    // One byte more than needed keeps the target non-null even for an empty value; without a
    // target GetParam stays on the same param.
    std::vector<std::uint8_t> value(length + 1);
    std::uint32_t capacity = length + 1;
    EXPECT_EQ(r.GetParam(name, &type, &capacity, value.data()), DS_OK);
    // GetParam has replaced the capacity with the actual length, so WIDTH gives 2 although 3 was
    // offered.
    params.push_back(std::string(name) + "=" + std::to_string(capacity));
  }
}

TEST(PacketReader, WalksTheChipTableExample) {
  const Bytes packet = test::WorkedExample();
  DSEXTRACT r;
  ASSERT_EQ(r.Open(packet.data(), packet.size()), DS_OK);
  std::vector<std::string> columns;
  PacketColumnDesc desc;
  // The params are read inside the loop because the next GetColumnDesc is refused while one is
  // unread. After the eighth column it stops returning DS_OK and only the dataset params are left.
  while (r.GetColumnDesc(&desc) == DS_OK) {
    const auto params = ReadParams(r);
    columns.push_back(desc.Name() + (params.empty() ? "" : " " + params[0]));
    EXPECT_EQ(desc.type, desc.Name() == "CHIPSIZE" || desc.Name() == "PAGESIZE" ||
                                 desc.Name() == "ERTIME" || desc.Name() == "FREQUENCY"
                             ? ptype::kFloat8
                             : ptype::kString1);
  }
  EXPECT_EQ(columns, (std::vector<std::string>{"CHIPTEXT WIDTH=2", "CHIPID WIDTH=2", "CHIPSIZE",
                                               "PAGESIZE", "ERTIME", "MANUF WIDTH=2",
                                               "SIGNATURE WIDTH=2", "FREQUENCY"}));
  EXPECT_TRUE(ReadParams(r).empty());  // no dataset params; the rows begin
  ASSERT_EQ(r.CurrentPhase(), DSEXTRACT::Phase::Rows);

  std::uint8_t buffer[32];
  std::uint32_t length = sizeof buffer;
  int status = -1;
  // A row opens with its state, read like any other value: one byte, 0 here.
  ASSERT_EQ(r.GetFieldValue(&length, buffer, &status), DS_OK);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(buffer[0], 0);
  // Each read overwrites length with the size of the value, so the full capacity is set again
  // before the next one.
  const auto next = [&]() {
    length = sizeof buffer;
    return r.GetFieldValue(&length, buffer, &status);
  };
  ASSERT_EQ(next(), DS_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "24C02");
  ASSERT_EQ(next(), DS_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "ID_24C02");
  for (double expected : {256.0, 8.0, 0.0}) {
    ASSERT_EQ(next(), DS_OK);
    double d;
    std::memcpy(&d, buffer, 8);
    EXPECT_EQ(d, expected);
  }
  // A null has no bytes in the row; it is told by the result code and by status 1, unlike the
  // empty SIGNATURE, which is stored as one 0 byte.
  EXPECT_EQ(next(), DS_NULL_VALUE);  // MANUF
  EXPECT_EQ(status, 1);
  EXPECT_EQ(length, 0u);
  ASSERT_EQ(next(), DS_OK);  // SIGNATURE: the single 0 byte
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(buffer[0], 0);
  ASSERT_EQ(next(), DS_OK);
  // Reading the last value of the last declared row is enough to reach End, with no further call.
  EXPECT_EQ(r.CurrentPhase(), DSEXTRACT::Phase::End);
  EXPECT_EQ(next(), DS_END_OF_LIST);
  EXPECT_EQ(r.GetColumnDesc(&desc), DS_END_OF_LIST);
}

// For signature 0xBDE01996 the major and minor version may each be at most 3; 0xABCD passes even
// with 7.9.
TEST(PacketReader, HeaderCheck) {
  const struct {
    const char* what;
    std::uint32_t signature;
    std::uint16_t major, minor;
    std::uint32_t headerSize;
    DSResult expected;
  } cases[] = {
      {"program's own", 0xBDE01996, 1, 0, 24, DS_OK},
      {"version 3.3", 0xBDE01996, 3, 3, 24, DS_OK},
      {"major version 4", 0xBDE01996, 4, 0, 24, DS_BAD_PACKET},
      {"minor version 4", 0xBDE01996, 1, 4, 24, DS_BAD_PACKET},
      {"other signature, any version", 0xABCD, 7, 9, 24, DS_OK},
      {"unknown signature", 0x12345678, 1, 0, 24, DS_BAD_PACKET},
      {"header size below 24", 0xBDE01996, 1, 0, 23, DS_BAD_PACKET},
      {"header size past the end", 0xBDE01996, 1, 0, 4000, DS_BAD_PACKET},
  };
  for (const auto& c : cases) {
    PacketBytes p;
    // This packet is 36 bytes long: 24 of header, 10 for column A and 2 for the param count. A
    // header size of 4000 therefore points past its end.
    p.Header(1, 0, 1, c.headerSize, c.signature, c.major, c.minor).FloatColumn("A").U16(0);
    DSEXTRACT r;
    EXPECT_EQ(r.Open(p.bytes.data(), p.bytes.size()), c.expected) << c.what;
  }
  const Bytes example = test::WorkedExample();
  DSEXTRACT r;
  // No data at all is a wrong call, DS_NOT_ALLOWED; 23 bytes are data, but too few for a header,
  // hence DS_BAD_PACKET.
  EXPECT_EQ(r.Open(nullptr, 0), DS_NOT_ALLOWED);
  EXPECT_EQ(r.Open(example.data(), 0), DS_NOT_ALLOWED);
  EXPECT_EQ(r.Open(example.data(), 23), DS_BAD_PACKET);
}

TEST(PacketReader, LargerHeaderAndLongNames) {
  const std::string longName(40, 'N');
  PacketBytes p;
  // The 16 filler bytes make up the declared 40. A reader that started the columns at 24 would
  // take the first EE for a name length.
  p.Header(2, 0, 1, 40).Raw(std::string(16, '\xEE'));
  p.Column(longName, ptype::kFloat8, 0).FloatColumn("NEXT").U16(0);
  DSEXTRACT r;
  ASSERT_EQ(r.Open(p.bytes.data(), p.bytes.size()), DS_OK);
  PacketColumnDesc desc;
  ASSERT_EQ(r.GetColumnDesc(&desc), DS_OK);
  // The description keeps 31 characters, yet all 40 must be passed over in the packet, or NEXT
  // would not be found.
  EXPECT_EQ(desc.Name(), longName.substr(0, 31));
  EXPECT_TRUE(ReadParams(r).empty());
  ASSERT_EQ(r.GetColumnDesc(&desc), DS_OK);
  EXPECT_EQ(desc.Name(), "NEXT");
}

TEST(PacketReader, OrderAndCapacityChecks) {
  PacketBytes p;
  p.Header(2, 1, 1).StringColumn("S", 22).FloatColumn("F").U16(0);
  p.U8(0).U8(0).Var8("hello").F64(1.5);
  DSEXTRACT r;
  ASSERT_EQ(r.Open(p.bytes.data(), p.bytes.size()), DS_OK);
  std::uint32_t length = 0;
  int status;
  char value[8];
  EXPECT_EQ(r.GetFieldValue(&length, value, &status), DS_NOT_ALLOWED) << "rows before metadata";
  PacketColumnDesc desc;
  ASSERT_EQ(r.GetColumnDesc(&desc), DS_OK);
  EXPECT_EQ(r.GetColumnDesc(&desc), DS_NOT_ALLOWED) << "the WIDTH param is still unread";
  char name[256];
  std::uint32_t type;
  // One byte is too little for the 2-byte WIDTH. The refusal reports the length needed and leaves
  // the param in place, so the calls below can still read it.
  length = 1;
  EXPECT_EQ(r.GetParam(name, &type, &length, value), DS_BAD_ARGUMENT);
  EXPECT_EQ(length, 2u) << "the needed length";
  length = 2;
  EXPECT_EQ(r.GetParam(name, &type, &length, nullptr), DS_OK) << "no value target: stays";
  ASSERT_EQ(r.GetParam(name, &type, &length, value), DS_OK);
  EXPECT_STREQ(name, "WIDTH");
  EXPECT_EQ(type, ptype::kUInt16);
  EXPECT_EQ(r.GetParam(name, &type, &length, value), DS_END_OF_LIST);
  ASSERT_EQ(r.GetColumnDesc(&desc), DS_OK);
  // Each DS_END_OF_LIST closes one scope, first that of F and then that of the dataset, which is
  // why the same call is made twice before the rows.
  EXPECT_EQ(r.GetParam(name, &type, &length, value), DS_END_OF_LIST);  // F has no params
  EXPECT_EQ(r.GetParam(name, &type, &length, value), DS_END_OF_LIST);  // no dataset params
  ASSERT_EQ(r.CurrentPhase(), DSEXTRACT::Phase::Rows);
  EXPECT_EQ(r.GetColumnDesc(&desc), DS_END_OF_LIST);
  length = 0;
  EXPECT_EQ(r.GetFieldValue(&length, value, &status), DS_BAD_ARGUMENT) << "capacity 0";
  length = 1;
  ASSERT_EQ(r.GetFieldValue(&length, value, &status), DS_OK);
  // Asking for the length does not take the value: the read with capacity 3 fails on the same
  // text, and the one with 8 gets it.
  ASSERT_EQ(r.GetFieldLength(&length), DS_OK);
  EXPECT_EQ(length, 5u);
  length = 3;
  EXPECT_EQ(r.GetFieldValue(&length, value, &status), DS_BAD_ARGUMENT);
  EXPECT_EQ(length, 5u);
  length = 8;
  ASSERT_EQ(r.GetFieldValue(&length, value, &status), DS_OK);
  EXPECT_EQ(std::string(value, length), "hello");
}

// Packets whose lengths and counts point past their end are refused, at whatever byte they
// are cut, and never read beyond it.
TEST(PacketReader, RefusesCountsAndLengthsPastTheEnd) {
  const auto walk = [](const Bytes& packet) -> DSResult {
    DSEXTRACT r;
    if (DSResult rc = r.Open(packet.data(), packet.size())) return rc;
    PacketColumnDesc desc;
    // The guards keep a reader that makes no progress from hanging the test.
    for (int guard = 0; guard < 1000 && r.CurrentPhase() != DSEXTRACT::Phase::Rows &&
                        r.CurrentPhase() != DSEXTRACT::Phase::End;
         ++guard) {
      DSResult rc = r.GetColumnDesc(&desc);
      // DS_END_OF_LIST is no failure here: the columns are through, but the dataset params still
      // have to be read in this pass.
      if (rc != DS_OK && rc != DS_END_OF_LIST) return rc;
      for (;;) {
        char name[256];
        std::uint8_t value[300];
        std::uint32_t length = sizeof value;
        rc = r.GetParam(name, nullptr, &length, value);
        if (rc == DS_END_OF_LIST) break;
        if (rc) return rc;
      }
    }
    for (int guard = 0; guard < 1000; ++guard) {
      // A one-byte length prefix can announce 255 bytes at most, so a text of that kind fits.
      std::uint8_t value[300];
      std::uint32_t length = sizeof value;
      int status;
      const DSResult rc = r.GetFieldValue(&length, value, &status);
      if (rc == DS_END_OF_LIST) return DS_OK;
      if (rc != DS_OK && rc != DS_NULL_VALUE) return rc;
    }
    return DS_OK;
  };
  const Bytes example = test::WorkedExample();
  ASSERT_EQ(walk(example), DS_OK);
  // Starts at 24 because shorter packets already fail in Open; every cut from there to one byte
  // short of the whole must be noticed somewhere in the walk.
  for (std::size_t n = 24; n < example.size(); ++n) {
    const Bytes cut(example.begin(), example.begin() + n);
    EXPECT_EQ(walk(cut), DS_BAD_PACKET) << "cut at " << n;
  }

  PacketBytes columns;  // 5000 columns declared, one present
  columns.Header(5000, 0, 1).FloatColumn("A").U16(0);
  EXPECT_EQ(walk(columns.bytes), DS_BAD_PACKET);

  PacketBytes nested;  // a nested table of 3 columns on a level with 2 columns in all
  // The low part of the type holds the number of nested columns. The header's 2 counts columns of
  // all levels, so beside KIDS only one is left, not three. The two zeros are the param counts of
  // the nested and the outer table.
  nested.Header(2, 0, 1).Column("KIDS", 0x050E0000 | 3, 0).FloatColumn("A").U16(0).U16(0);
  EXPECT_EQ(walk(nested.bytes), DS_BAD_PACKET);

  PacketBytes rows;  // says 5 rows, holds 4
  rows.Header(1, 5, 1).FloatColumn("A").U16(0);
  for (int i = 0; i < 4; ++i) rows.U8(0).U8(0).F64(i);
  EXPECT_EQ(walk(rows.bytes), DS_BAD_PACKET);

  PacketBytes nestedRows;  // a nested-row count far beyond the bytes left
  nestedRows.Header(2, 1, 1).Column("KIDS", 0x050E0000 | 1, 0).FloatColumn("A").U16(0).U16(0);
  // One nested row of 10 bytes follows a count of a million.
  nestedRows.U8(0).U8(0).U32(1000000).U8(0).U8(0).F64(1);
  EXPECT_EQ(walk(nestedRows.bytes), DS_BAD_PACKET);
}

TEST(PacketReader, SkipsBytesAfterTheLastRowAndReadsNoMetadataWithout) {
  PacketBytes p;
  // The header declares three rows and four are appended; the declared count decides where reading
  // stops.
  p.Header(1, 3, 1).FloatColumn("A").U16(0);
  for (int i = 0; i < 4; ++i) p.U8(0).U8(0).F64(i);
  DSEXTRACT r;
  ASSERT_EQ(r.Open(p.bytes.data(), p.bytes.size()), DS_OK);
  PacketColumnDesc desc;
  ASSERT_EQ(r.GetColumnDesc(&desc), DS_OK);
  while (r.CurrentPhase() != DSEXTRACT::Phase::Rows) r.GetParam(nullptr, nullptr, nullptr, nullptr);
  int rows = 0;
  for (;;) {
    std::uint8_t v[8];
    std::uint32_t length = 8;
    int status;
    // The end shows when the state of a further row is asked for, so rows counts complete rows
    // only.
    if (r.GetFieldValue(&length, v, &status) == DS_END_OF_LIST) break;
    length = 8;
    ASSERT_EQ(r.GetFieldValue(&length, v, &status), DS_OK);
    ++rows;
  }
  EXPECT_EQ(rows, 3);

  PacketBytes bare;
  // With flags 0 the column bytes are not taken as metadata: Open succeeds, but GetColumnDesc
  // refuses.
  bare.Header(1, 0, 0).FloatColumn("A").U16(0);
  ASSERT_EQ(r.Open(bare.bytes.data(), bare.bytes.size()), DS_OK);
  EXPECT_EQ(r.GetColumnDesc(&desc), DS_NO_METADATA);
}

}  // namespace
}  // namespace fennark
