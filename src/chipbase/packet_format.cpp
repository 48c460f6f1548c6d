/*
 * Holds the byte-level rules of the data packet: little-endian integers, the fixed header, a
 * growing output buffer and the converters that turn a type word into a wire form. MakeConverter
 * picks a converter from the type word, and BuildColumnTable stores one per column together with
 * the bits that mark the column null or unchanged in a row. A converter's Write appends to a
 * PacketBuffer, while its Read only measures a value in place and returns pointers into the
 * caller's bytes. Converters keep no state beyond their size, so one object serves every row of
 * its column.
 */
#include "chipbase/packet_format.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace fennark {

// DS_OK and unlisted codes fall to the default and give an empty string, which
// DSEXTRACT::GetErrorString turns into DS_NO_ERROR_TEXT.
std::string PacketErrorText(DSResult code) {
  switch (code) {
    case DS_COLUMN_TABLE: return "The data packet has a column of an unsupported type";
    case DS_END_OF_LIST: return "No further item in the data packet";
    case DS_OUT_OF_MEMORY: return "Out of memory for the data packet";
    case DS_NULL_VALUE: return "The value is empty";
    case DS_BAD_ARGUMENT: return "Invalid value in the data packet";
    case DS_UNSUPPORTED_TYPE: return "Unsupported type in the data packet";
    case DS_NOT_ALLOWED: return "Data packet operation out of order";
    case DS_NO_METADATA: return "The data packet has no field definitions";
    case DS_BAD_PACKET: return "Invalid or damaged data packet";
    default: return {};
  }
}

// Starts at the highest byte and shifts down: the bytes 34 12 with size 2 give 0x12, then 0x1234.
// There is no bounds check, so the caller must have made sure that size bytes are readable.
std::uint64_t GetLE(const std::uint8_t* p, std::size_t size) {
  std::uint64_t v = 0;
  for (std::size_t i = size; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// Bits above size bytes are dropped silently, so a caller that needs a range check makes it first,
// as FLDCVarBase::Write does.
void PutLE(std::uint8_t* p, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    p[i] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

// Fields are picked out by offset because the packed layout puts rowCount at byte 14, which a
// plain struct would pad. The last field ends at 22 + 2 = 24, the value of kPacketHeaderSize.
PacketHeader PacketHeader::Parse(const std::uint8_t* p) {
  PacketHeader h;
  h.signature = static_cast<std::uint32_t>(GetLE(p, 4));
  h.majorVersion = static_cast<std::uint16_t>(GetLE(p + 4, 2));
  h.minorVersion = static_cast<std::uint16_t>(GetLE(p + 6, 2));
  h.headerSize = static_cast<std::uint32_t>(GetLE(p + 8, 4));
  h.columnCount = static_cast<std::uint16_t>(GetLE(p + 12, 2));
  // The top bit becomes the sign: 0xFFFFFFFF reads as -1, which the reader treats as a packet
  // without rows.
  h.rowCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLE(p + 14, 4)));
  h.flags = static_cast<std::uint32_t>(GetLE(p + 18, 4));
  h.rowDataOffset = static_cast<std::uint16_t>(GetLE(p + 22, 2));
  return h;
}

// The offsets must stay in step with Parse. The caller provides 24 writable bytes at p.
void PacketHeader::Store(std::uint8_t* p) const {
  PutLE(p, signature, 4);
  PutLE(p + 4, majorVersion, 2);
  PutLE(p + 6, minorVersion, 2);
  PutLE(p + 8, headerSize, 4);
  PutLE(p + 12, columnCount, 2);
  PutLE(p + 14, static_cast<std::uint32_t>(rowCount), 4);
  PutLE(p + 18, flags, 4);
  PutLE(p + 22, rowDataOffset, 2);
}

// Looks only at signature and versions; DSEXTRACT::ReadHeader checks the sizes. The version words
// are compared separately, so 3.3 passes while 4.0 and 1.4 are refused.
DSResult CheckDataPacketHeader(const PacketHeader& header) {
  if (header.signature == kPacketSignatureAlt) return DS_OK;
  if (header.signature == kPacketSignature && header.majorVersion <= 3 && header.minorVersion <= 3)
    return DS_OK;
  return DS_BAD_PACKET;
}

PacketColumnDesc::PacketColumnDesc(const std::string& columnName, std::uint32_t typeWord,
                                   std::uint16_t attrs)
    : type(typeWord), attributes(attrs) {
  // Copies at most 31 bytes. The array starts out zeroed, so the terminator is there even when a
  // 40-byte name is cut.
  std::memcpy(name, columnName.data(), std::min<std::size_t>(columnName.size(), sizeof name - 1));
}

// The bound of 31 keeps the scan inside the array even if no zero byte is found.
std::string PacketColumnDesc::Name() const { return std::string(name, strnlen(name, sizeof name - 1)); }

// ---- packet buffer ----

DSResult PacketBuffer::Init() {
  // The new block is allocated aside and swapped in only on success, so a failed Init leaves the
  // old contents in place. A successful one starts empty.
  std::vector<std::uint8_t> fresh;
  try {
    fresh.reserve(32768);
  } catch (const std::bad_alloc&) {
    return DS_OUT_OF_MEMORY;
  }
  bytes_.swap(fresh);
  // Growth is reckoned from this counter and not from the vector's own capacity, which the library
  // may round up.
  capacity_ = 32768;
  growByCapacity_ = false;
  return DS_OK;
}

DSResult PacketBuffer::Reserve(std::size_t n) {
  if (bytes_.size() + n <= capacity_) return DS_OK;
  // The step is at least n, so one growth is enough. From 32768, small appends grow the buffer to
  // 65536, then by its own capacity to 131072, then by 32768 to 163840.
  const std::size_t step = growByCapacity_ ? std::max(n, std::min<std::size_t>(capacity_, 1024000))
                                           : std::max<std::size_t>(n, 32768);
  try {
    bytes_.reserve(capacity_ + step);
  } catch (const std::bad_alloc&) {
    return DS_OUT_OF_MEMORY;
  } catch (const std::length_error&) {
    return DS_OUT_OF_MEMORY;
  }
  // Counter and toggle change only after the allocation succeeded, so a retry after a failure
  // computes the same step.
  capacity_ += step;
  growByCapacity_ = !growByCapacity_;
  return DS_OK;
}

DSResult PacketBuffer::Append(const void* data, std::size_t n) {
  if (n == 0) return DS_OK;
  // Growth may move the block, so data must not point into this buffer, and pointers from At must
  // be fetched again afterwards.
  if (DSResult r = Reserve(n)) return r;
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
  return DS_OK;
}

DSResult PacketBuffer::AppendZeros(std::size_t n) {
  if (DSResult r = Reserve(n)) return r;
  bytes_.resize(bytes_.size() + n, 0);
  return DS_OK;
}

// ---- value converters ----

namespace {

// A value of exactly size bytes.
class FLDCFixedSize : public FLDConv {
 public:
  explicit FLDCFixedSize(std::size_t size) : size_(size) {}
  std::int64_t FixedSize() const override { return static_cast<std::int64_t>(size_); }
  DSResult Write(PacketBuffer& out, const std::uint8_t* value, std::int64_t) const override {
    // Record and array columns use size 0: they add no bytes, so a null value is accepted.
    if (size_ == 0) return DS_OK;
    if (!value) return DS_BAD_ARGUMENT;
    return out.Append(value, size_);
  }
  bool Read(const std::uint8_t* p, const std::uint8_t* end, Span& span) const override {
    // Compares against the bytes left instead of forming p + size_, which could pass the end. p
    // must not lie beyond end, or the unsigned difference would become huge.
    if (static_cast<std::size_t>(end - p) < size_) return false;
    span = {p, size_, p + size_};
    return true;
  }

 private:
  std::size_t size_;
};

// A length prefix of width bytes, then that many bytes.
class FLDCVarBase : public FLDConv {
 public:
  explicit FLDCVarBase(std::size_t width) : width_(width) {}
  // The -1 also makes MakeConverter refuse this form as an array element.
  std::int64_t FixedSize() const override { return -1; }
  DSResult Write(PacketBuffer& out, const std::uint8_t* value, std::int64_t length) const override {
    std::uint8_t prefix[4];
    if (length < 0) {
      // Only the 4-byte form can carry a negative length: the prefix alone.
      if (width_ != 4) return DS_BAD_ARGUMENT;
      // A length of -1 is written as FF FF FF FF with no payload; Read gives it back as an empty
      // value.
      PutLE(prefix, static_cast<std::uint32_t>(static_cast<std::int32_t>(length)), 4);
      return out.Append(prefix, 4);
    }
    // The largest length per prefix: 255 for 1 byte, 65535 for 2 bytes. The 4-byte form stops at
    // 0x7FFFFFFF because its top bit marks a negative length.
    const std::uint64_t limit = width_ == 4 ? 0x7FFFFFFFull : (1ull << (8 * width_)) - 1;
    if (static_cast<std::uint64_t>(length) > limit) return DS_BAD_ARGUMENT;
    if (length > 0 && !value) return DS_BAD_ARGUMENT;
    PutLE(prefix, static_cast<std::uint64_t>(length), width_);
    if (DSResult r = out.Append(prefix, width_)) return r;
    return out.Append(value, static_cast<std::size_t>(length));
  }
  bool Read(const std::uint8_t* p, const std::uint8_t* end, Span& span) const override {
    if (static_cast<std::size_t>(end - p) < width_) return false;
    std::uint64_t length = GetLE(p, width_);
    if (width_ == 4 && (length & 0x80000000u)) length = 0;  // negative: an empty value
    p += width_;
    // Checked after stepping over the prefix, so only payload bytes count: a 1-byte prefix of 5
    // with 3 bytes behind it fails.
    if (static_cast<std::uint64_t>(end - p) < length) return false;
    span = {p, static_cast<std::size_t>(length), p + length};
    return true;
  }

 private:
  std::size_t width_;
};

// A u32 element count, then the elements of a fixed element form.
class FLDCRepeat : public FLDConv {
 public:
  explicit FLDCRepeat(std::size_t elementSize) : elementSize_(elementSize) {}
  std::int64_t FixedSize() const override { return -1; }
  DSResult Write(PacketBuffer& out, const std::uint8_t* value, std::int64_t length) const override {
    if (!value || length < 4) return DS_BAD_ARGUMENT;
    // Three 4-byte elements take 4 + 3 * 4 = 16 bytes. The 64-bit product of a 32-bit count and a
    // 16-bit size cannot overflow. Bytes of value beyond this total are not written.
    const std::uint64_t bytes = 4 + GetLE(value, 4) * elementSize_;
    if (bytes > static_cast<std::uint64_t>(length)) return DS_BAD_ARGUMENT;
    return out.Append(value, static_cast<std::size_t>(bytes));
  }
  bool Read(const std::uint8_t* p, const std::uint8_t* end, Span& span) const override {
    if (end - p < 4) return false;
    const std::uint64_t bytes = 4 + GetLE(p, 4) * elementSize_;
    if (static_cast<std::uint64_t>(end - p) < bytes) return false;
    // The span includes the count, so it can be handed to Write unchanged.
    span = {p, static_cast<std::size_t>(bytes), p + bytes};
    return true;
  }

 private:
  std::size_t elementSize_;
};

// The named wire forms; the fixed ones differ only in their size.
struct FLDCInt8 : FLDCFixedSize { FLDCInt8() : FLDCFixedSize(1) {} };
struct FLDCInt16 : FLDCFixedSize { FLDCInt16() : FLDCFixedSize(2) {} };
struct FLDCInt32 : FLDCFixedSize { FLDCInt32() : FLDCFixedSize(4) {} };
struct FLDCInt64 : FLDCFixedSize { FLDCInt64() : FLDCFixedSize(8) {} };
struct FLDCFloat : FLDCFixedSize { FLDCFloat() : FLDCFixedSize(8) {} };
struct FLDCFloatIEEE : FLDCFixedSize { FLDCFloatIEEE() : FLDCFixedSize(10) {} };
struct FLDCBcd : FLDCFixedSize { FLDCBcd() : FLDCFixedSize(18) {} };
struct FLDCSQLTIMESTAMP : FLDCFixedSize { FLDCSQLTIMESTAMP() : FLDCFixedSize(16) {} };
struct FLDCFixed : FLDCFixedSize { explicit FLDCFixed(std::size_t size) : FLDCFixedSize(size) {} };
struct FLDCVar8 : FLDCVarBase { FLDCVar8() : FLDCVarBase(1) {} };
struct FLDCVar16 : FLDCVarBase { FLDCVar16() : FLDCVarBase(2) {} };
struct FLDCVar32 : FLDCVarBase { FLDCVar32() : FLDCVarBase(4) {} };

std::unique_ptr<FLDConv> MakeIntConverter(std::uint32_t size) {
  switch (size) {
    case 1: return std::make_unique<FLDCInt8>();
    case 2: return std::make_unique<FLDCInt16>();
    case 4: return std::make_unique<FLDCInt32>();
    case 8: return std::make_unique<FLDCInt64>();
    default: return nullptr;
  }
}

std::unique_ptr<FLDConv> MakeElementConverter(std::uint32_t type) {
  const std::uint32_t size = ptype::Size(type);
  switch (ptype::Code(type)) {
    case ptype::kInt:
    case ptype::kUInt:
    case ptype::kBool:
    case ptype::kDate:
    case ptype::kTime:
      return MakeIntConverter(size);
    case ptype::kFloat:
      if (size == 8) return std::make_unique<FLDCFloat>();
      if (size == 10) return std::make_unique<FLDCFloatIEEE>();
      return nullptr;
    case ptype::kDateTime:
      return size == 8 ? std::make_unique<FLDCFloat>() : nullptr;
    case ptype::kBcd:
    case ptype::kFmtBcd:
      // The size in the type word is not consulted here: both codes take 18 bytes.
      return std::make_unique<FLDCBcd>();
    case ptype::kSqlTimeStamp:
      return size == 16 ? std::make_unique<FLDCSQLTIMESTAMP>() : nullptr;
    case ptype::kRecord:
    case ptype::kArrayCol:
      return std::make_unique<FLDCFixed>(0);
    case ptype::kNested:
      // The value in the row is a 4-byte count of nested rows. The type word's size is the number
      // of nested columns, not a byte size.
      return std::make_unique<FLDCInt32>();
    default:
      // Strings, bytes and codes without a case of their own end here. Without the varying flag
      // the size is the value's byte length; with it, the size is the width of the length prefix,
      // so kString1 (0x00490001) gets FLDCVar8.
      if (!ptype::IsVarying(type)) return std::make_unique<FLDCFixed>(size);
      switch (size) {
        case 1: return std::make_unique<FLDCVar8>();
        case 2: return std::make_unique<FLDCVar16>();
        case 4: return std::make_unique<FLDCVar32>();
        default: return nullptr;
      }
  }
}

}  // namespace

bool BuildColumnTable(PacketLevel& level) {
  for (std::size_t j = 0; j < level.columns.size(); ++j) {
    PacketColumn& column = level.columns[j];
    column.conv = MakeConverter(column.type);
    if (!column.conv) return false;
    // Each column has two status bits, four columns to a byte, after the row-state byte. Column 5
    // gets statusIndex 5 / 4 + 1 = 2, nullMask 0x04 and unchangedMask 0x08.
    column.statusIndex = j / 4 + 1;
    column.nullMask = static_cast<std::uint8_t>(1u << ((j % 4) * 2));
    column.unchangedMask = static_cast<std::uint8_t>(column.nullMask << 1);
  }
  return true;
}

std::unique_ptr<FLDConv> MakeConverter(std::uint32_t type) {
  if (!ptype::IsArray(type)) return MakeElementConverter(type);
  if (ptype::IsVarying(type)) return nullptr;
  auto element = MakeElementConverter(type);
  // FLDCRepeat finds the total by multiplying, so elements must have one fixed size. For kUInt16
  // with the array flag, a count of 3 means 4 + 3 * 2 = 10 bytes.
  if (!element || element->FixedSize() < 0) return nullptr;
  return std::make_unique<FLDCRepeat>(static_cast<std::size_t>(element->FixedSize()));
}

}  // namespace fennark
