#pragma once
// The binary data packet that holds the chip table inside ChipList.dat: a self-describing table
// image (header, column descriptors with params, dataset params, rows). Shared by the writer
// DSDATAPACKET and the reader DSEXTRACT: result codes, header, type words and the value
// converters. All integers are little-endian, with no padding anywhere.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fennark {

// Result codes of the writer and the reader; 0 is success.
using DSResult = std::uint16_t;
constexpr DSResult DS_OK = 0;
constexpr DSResult DS_COLUMN_TABLE = 0x2103;     // row layout cannot be built
constexpr DSResult DS_END_OF_LIST = 0x2202;      // no further column, param or row
constexpr DSResult DS_NO_ERROR_TEXT = 0x2208;
constexpr DSResult DS_OUT_OF_MEMORY = 0x2501;
constexpr DSResult DS_NULL_VALUE = 0x260C;       // the value read is null
constexpr DSResult DS_BAD_ARGUMENT = 0x2702;
constexpr DSResult DS_UNSUPPORTED_TYPE = 0x2710;
constexpr DSResult DS_NOT_ALLOWED = 0x2A04;      // call out of order or not allowed
constexpr DSResult DS_NO_METADATA = 0x4003;
constexpr DSResult DS_BAD_PACKET = 0x4005;       // bad header; also lengths pointing past the end

// A short English text for a result code; empty for a code that has none.
std::string PacketErrorText(DSResult code);

constexpr std::uint32_t kPacketSignature = 0xBDE01996;
constexpr std::uint32_t kPacketSignatureAlt = 0xABCD;
constexpr std::uint32_t kPacketHeaderSize = 24;
constexpr int kMaxPacketLevels = 63;

// Header flags.
constexpr std::uint32_t kPacketHasMetadata = 0x0001;
constexpr std::uint32_t kPacketRowOffsetValid = 0x0002;

struct PacketHeader {
  std::uint32_t signature = kPacketSignature;
  std::uint16_t majorVersion = 1;
  std::uint16_t minorVersion = 0;
  std::uint32_t headerSize = kPacketHeaderSize;
  std::uint16_t columnCount = 0;
  std::int32_t rowCount = 0;
  std::uint32_t flags = 0;
  std::uint16_t rowDataOffset = 0;

  // Reads the 24 header bytes at p (the caller makes sure they are there).
  static PacketHeader Parse(const std::uint8_t* p);
  void Store(std::uint8_t* p) const;
};

// Accepts signature 0xBDE01996 with both version words 3 or less, and 0xABCD with any version.
DSResult CheckDataPacketHeader(const PacketHeader& header);

struct PacketColumnDesc {
  char name[32] = {};  // up to 31 characters and a terminating 0
  std::uint32_t type = 0;
  std::uint16_t attributes = 0;

  PacketColumnDesc() = default;
  PacketColumnDesc(const std::string& columnName, std::uint32_t typeWord, std::uint16_t attrs = 0);
  std::string Name() const;
};

// Packet type word: size in bits 0-15, type code in 16-21, then the flag bits.
namespace ptype {
constexpr std::uint32_t kSizeMask = 0x0000FFFF;
constexpr std::uint32_t kVarying = 0x00400000;
constexpr std::uint32_t kArray = 0x00800000;
constexpr std::uint32_t kParamMarker = 0x80000000;

constexpr int kInt = 1, kUInt = 2, kBool = 3, kFloat = 4, kBcd = 5, kDate = 6, kTime = 7,
              kDateTime = 8, kString = 9, kWideString = 10, kBytes = 11, kRecord = 12,
              kArrayCol = 13, kNested = 14, kReference = 15, kBytesAlt = 16, kSqlTimeStamp = 17,
              kFmtBcd = 18;

inline int Code(std::uint32_t type) { return static_cast<int>((type >> 16) & 0x3F); }
inline std::uint32_t Size(std::uint32_t type) { return type & kSizeMask; }
inline bool IsVarying(std::uint32_t type) { return (type & kVarying) != 0; }
inline bool IsArray(std::uint32_t type) { return (type & kArray) != 0; }
inline std::uint32_t Make(int code, std::uint32_t size, std::uint32_t flags = 0) {
  return (static_cast<std::uint32_t>(code) << 16) | (size & kSizeMask) | flags;
}

// The chip table's own column kinds.
constexpr std::uint32_t kString1 = 0x00490001;  // varying string, 1-byte length prefix
constexpr std::uint32_t kString2 = 0x00490002;  // varying string, 2-byte length prefix
constexpr std::uint32_t kFloat8 = 0x00040008;   // "r8"
constexpr std::uint32_t kUInt16 = 0x00020002;   // generated column params
}  // namespace ptype

// Reads and writes little-endian integers of 1 to 8 bytes.
std::uint64_t GetLE(const std::uint8_t* p, std::size_t size);
void PutLE(std::uint8_t* p, std::uint64_t value, std::size_t size);

// The writer's packet buffer: one contiguous block, 32 KiB at first, grown alternately by the
// larger of the bytes needed and 32 KiB and by the larger of the bytes needed and the current
// capacity (counted as at most 1,024,000 bytes). Positions are offsets, so they survive growth.
class PacketBuffer {
 public:
  DSResult Init();
  DSResult Append(const void* data, std::size_t n);
  DSResult AppendZeros(std::size_t n);
  std::uint8_t* At(std::size_t pos) { return bytes_.data() + pos; }
  const std::uint8_t* Data() const { return bytes_.data(); }
  std::size_t Size() const { return bytes_.size(); }
  std::size_t Capacity() const { return capacity_; }
  void Truncate(std::size_t n) { bytes_.resize(n); }

 private:
  DSResult Reserve(std::size_t n);
  std::vector<std::uint8_t> bytes_;
  std::size_t capacity_ = 0;
  bool growByCapacity_ = false;
};

// One wire form of a value. Write appends a value given as its bytes (for varying forms, the
// payload without a prefix; for arrays, the u32 count and the elements). Read measures the
// value at p without reading at or past end: on success it gives the value's bytes (the same
// form Write takes) and the position after it; false when the value runs past end.
class FLDConv {
 public:
  virtual ~FLDConv() = default;
  // The value's size in bytes for a fixed form, -1 for a varying or array form.
  virtual std::int64_t FixedSize() const = 0;
  virtual DSResult Write(PacketBuffer& out, const std::uint8_t* value, std::int64_t length) const = 0;
  struct Span {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    const std::uint8_t* next = nullptr;
  };
  virtual bool Read(const std::uint8_t* p, const std::uint8_t* end, Span& span) const = 0;
};

// The converter for a type word, or null for an unsupported type word.
std::unique_ptr<FLDConv> MakeConverter(std::uint32_t type);

// The writer's and the reader's picture of a packet's tables: level 0 is the top-level table,
// each nested-table column opens a further level.
struct PacketColumn {
  std::uint32_t type = 0;
  std::unique_ptr<FLDConv> conv;
  std::size_t statusIndex = 0;  // counting the row-state byte as 0
  std::uint8_t nullMask = 0;
  std::uint8_t unchangedMask = 0;
  int nestedLevel = -1;  // for a nested-table column, the level it opens
};

struct PacketLevel {
  std::uint32_t columnCount = 0;
  std::uint32_t columnsDone = 0;  // descriptors added or read so far
  int parent = -1;
  std::vector<PacketColumn> columns;
  std::uint32_t nextValue = 0;  // in the current row; 0 = the row state
  std::size_t rowStart = 0;
  std::int64_t nestedRows = 0;  // nested rows still to come (-1: counted by the writer)
};

// Adds a column to levels[level]. A nested-table column takes its size off the level's count
// and opens a level of that many columns, which it returns; otherwise returns level. The
// caller has checked that the level has room and that the nested count fits.
template <typename Level>
int AddLevelColumn(std::vector<Level>& levels, int level, std::uint32_t type) {
  PacketColumn column;
  column.type = type;
  int current = level;
  levels[level].columnsDone++;
  if (ptype::Code(type) == ptype::kNested) {
    const std::uint32_t count = ptype::Size(type);
    levels[level].columnCount -= count;
    Level inner;
    inner.columnCount = count;
    inner.parent = level;
    levels.push_back(std::move(inner));
    current = column.nestedLevel = static_cast<int>(levels.size()) - 1;
  }
  levels[level].columns.push_back(std::move(column));
  return current;
}

// Gives each column of the level its converter and status bits; false when a type word has
// no converter.
bool BuildColumnTable(PacketLevel& level);

}  // namespace fennark
