/*
 * Reads a packet as a state machine: phase_ says what comes next, pos_ where it starts, and
 * levels_ with current_ which table it belongs to. The metadata calls fill levels_; once the top
 * level's dataset params are used up, BeginRows gives the columns their converters and the row
 * calls take over. PeekParam and PeekField measure the next item without moving, and the public
 * methods then copy it and advance pos_ only when the caller asked for it. A damaged packet goes
 * through Fail, which stops further reading.
 */
#include "chipbase/packet_reader.h"

#include <cstring>

namespace fennark {

namespace {
constexpr std::size_t kMinDescriptorSize = 1 + 4 + 2 + 2;  // empty name, type, attributes, count
}

// The code is kept, and later reading calls return it again. Only a new Open or OpenRows leads out
// of this phase.
DSResult DSEXTRACT::Fail(DSResult code) {
  phase_ = Phase::Broken;
  failCode_ = code;
  return code;
}

// levels_ and tablesBuilt_ are kept on purpose: OpenRows needs them to read a further packet.
void DSEXTRACT::LetGo() {
  data_ = nullptr;
  size_ = 0;
  pos_ = 0;
  phase_ = Phase::End;
}

DSResult DSEXTRACT::ReadHeader(const std::uint8_t* packet, std::size_t size) {
  // Must come first, because Parse reads 24 bytes without a check.
  if (size < kPacketHeaderSize) return DS_BAD_PACKET;
  const PacketHeader header = PacketHeader::Parse(packet);
  if (DSResult r = CheckDataPacketHeader(header)) return r;
  if (header.headerSize < kPacketHeaderSize || header.headerSize > size) return DS_BAD_PACKET;
  // The members change only after every check has passed. headerSize may exceed 24; Open starts
  // the metadata at headerSize, so extra header bytes are skipped.
  header_ = header;
  data_ = packet;
  size_ = size;
  return DS_OK;
}

DSResult DSEXTRACT::Open(const std::uint8_t* packet, std::size_t size) {
  // Reset before the checks, so a failed Open leaves the reader closed and later reads give
  // DS_NOT_ALLOWED.
  phase_ = Phase::Closed;
  tablesBuilt_ = false;
  levels_.clear();
  if (!packet || size == 0) return DS_NOT_ALLOWED;
  if (DSResult r = ReadHeader(packet, size)) return r;
  pos_ = header_.headerSize;
  // Refuses an impossible column count before reading any descriptor. Two columns need at least 2
  // * 9 + 2 = 20 bytes, the last 2 being the count of dataset params.
  if ((header_.flags & kPacketHasMetadata) &&
      size_ - pos_ < std::size_t{header_.columnCount} * kMinDescriptorSize + 2) {
    return DS_BAD_PACKET;
  }
  PacketLevel top;
  top.columnCount = header_.columnCount;
  levels_.push_back(std::move(top));
  current_ = 0;
  paramCount_ = paramIndex_ = 0;
  rowsRead_ = 0;
  phase_ = Phase::Columns;
  return DS_OK;
}

DSResult DSEXTRACT::OpenRows(const std::uint8_t* packet, std::size_t size) {
  if (!packet || size == 0) return DS_BAD_ARGUMENT;
  // Up to here a refusal leaves the reader as it was; from ReadHeader on, a failure breaks it. The
  // rows are decoded with the levels_ built from the earlier packet's metadata.
  if (!tablesBuilt_) return DS_NOT_ALLOWED;
  if (DSResult r = ReadHeader(packet, size)) return Fail(r);
  const std::size_t start =
      (header_.flags & kPacketRowOffsetValid) ? header_.rowDataOffset : header_.headerSize;
  // The start may not fall inside the fixed header, but may equal the size, which suits a packet
  // without rows.
  if (start < kPacketHeaderSize || start > size_) return Fail(DS_BAD_PACKET);
  pos_ = start;
  return StartRows();
}

DSResult DSEXTRACT::StartRows() {
  for (PacketLevel& level : levels_) {
    level.nextValue = 0;
    level.nestedRows = 0;
  }
  current_ = 0;
  rowsRead_ = 0;
  phase_ = Phase::Rows;
  // Every row takes at least its state byte.
  if (header_.rowCount > 0 && static_cast<std::uint64_t>(header_.rowCount) > size_ - pos_)
    return Fail(DS_BAD_PACKET);
  // With a zero or negative row count there is nothing to read, so the reader goes straight to
  // End.
  if (header_.rowCount <= 0) LetGo();
  return DS_OK;
}

DSResult DSEXTRACT::GetColumnDesc(PacketColumnDesc* desc) {
  if (phase_ == Phase::Closed) return DS_NOT_ALLOWED;
  if (phase_ == Phase::Broken) return failCode_;
  if (!desc) return DS_BAD_ARGUMENT;
  if (phase_ == Phase::Rows || phase_ == Phase::End) return DS_END_OF_LIST;
  if (!(header_.flags & kPacketHasMetadata)) return DS_NO_METADATA;
  if (phase_ == Phase::ColumnParams) {
    // The next descriptor begins after this column's params, so they must be read first.
    if (paramIndex_ < paramCount_) return DS_NOT_ALLOWED;
    const DSResult r = EndScope();
    // DS_END_OF_LIST is the normal result of EndScope; anything else is a failure. This lets a
    // caller who has read the last param ask for the next column directly.
    if (r != DS_END_OF_LIST) return r;
  }
  // EndScope may have moved to the dataset params, which means this level has no further column.
  if (phase_ != Phase::Columns) return DS_END_OF_LIST;
  PacketLevel& level = levels_[current_];
  if (level.columnsDone >= level.columnCount) return DS_END_OF_LIST;

  if (!Has(1)) return Fail(DS_BAD_PACKET);
  const std::size_t n = data_[pos_];
  // The 8 bytes after the name are the type (4), the attributes (2) and the param count (2).
  if (!Has(1 + n + 8)) return Fail(DS_BAD_PACKET);
  const std::uint8_t* p = data_ + pos_ + 1;
  const std::uint32_t type = static_cast<std::uint32_t>(GetLE(p + n, 4));
  const bool nested = ptype::Code(type) == ptype::kNested;
  const std::uint32_t nestedCount = ptype::Size(type);
  if (nested) {
    if (levels_.size() >= static_cast<std::size_t>(kMaxPacketLevels)) return DS_NOT_ALLOWED;
    // Nested columns are taken from those left after this one: with columnCount 5 and columnsDone
    // 1, at most 3. The check above on columnsDone keeps the subtraction from wrapping.
    if (nestedCount > level.columnCount - level.columnsDone - 1) return Fail(DS_BAD_PACKET);
  }
  *desc = PacketColumnDesc{};
  // The name may have up to 255 bytes in the packet but only 31 are kept; pos_ still moves past
  // all n.
  std::memcpy(desc->name, p, n < 31 ? n : 31);
  desc->type = type;
  desc->attributes = static_cast<std::uint16_t>(GetLE(p + n + 4, 2));
  paramCount_ = static_cast<std::uint32_t>(GetLE(p + n + 6, 2));
  paramIndex_ = 0;
  pos_ += 1 + n + 8;

  // For a nested table current_ becomes the new level. Growing levels_ may move its elements, so
  // the reference level must not be used after this call.
  current_ = AddLevelColumn(levels_, current_, type);
  phase_ = Phase::ColumnParams;
  return DS_OK;
}

DSResult DSEXTRACT::EnterDatasetParams() {
  if (!Has(2)) return Fail(DS_BAD_PACKET);
  paramCount_ = static_cast<std::uint32_t>(GetLE(data_ + pos_, 2));
  paramIndex_ = 0;
  pos_ += 2;
  phase_ = Phase::DatasetParams;
  return DS_OK;
}

DSResult DSEXTRACT::BeginRows() {
  for (PacketLevel& level : levels_) {
    // Done only when all metadata has been read. tablesBuilt_ is set after every level succeeded,
    // since PeekField and OpenRows rely on each column having a converter.
    if (!BuildColumnTable(level)) return Fail(DS_COLUMN_TABLE);
  }
  tablesBuilt_ = true;
  return StartRows();
}

// The current param scope is used up: moves to the scope that follows in the packet.
DSResult DSEXTRACT::EndScope() {
  // Example: a header count of 3 covers one plain column and a nested table with one column. After
  // the nested column's params come the nested dataset params, then the return to the top level,
  // whose count is now 2 and complete, then its dataset params, then the rows.
  PacketLevel& level = levels_[current_];
  if (phase_ == Phase::ColumnParams) {
    if (level.columnsDone < level.columnCount) {
      phase_ = Phase::Columns;
      return DS_END_OF_LIST;
    }
    if (DSResult r = EnterDatasetParams()) return r;
    return DS_END_OF_LIST;
  }
  // The dataset params of a level are done.
  if (level.parent >= 0) {
    current_ = level.parent;
    const PacketLevel& parent = levels_[current_];
    if (parent.columnsDone < parent.columnCount) {
      phase_ = Phase::Columns;
      return DS_END_OF_LIST;
    }
    if (DSResult r = EnterDatasetParams()) return r;
    return DS_END_OF_LIST;
  }
  // No parent is left, so the whole metadata has been read.
  if (DSResult r = BeginRows()) return r;
  return DS_END_OF_LIST;
}

// DS_OK means that a param scope is open, though it may have no param left.
DSResult DSEXTRACT::ParamScope() {
  if (phase_ == Phase::Closed) return DS_NOT_ALLOWED;
  if (phase_ == Phase::Broken) return failCode_;
  if (phase_ == Phase::Rows || phase_ == Phase::End) return DS_END_OF_LIST;
  if (!(header_.flags & kPacketHasMetadata)) return DS_NO_METADATA;
  if (phase_ == Phase::Columns) {
    // A level without columns goes straight on to its dataset params.
    const PacketLevel& level = levels_[current_];
    if (level.columnsDone < level.columnCount) return DS_END_OF_LIST;
    return EnterDatasetParams();
  }
  return DS_OK;
}

DSResult DSEXTRACT::PeekParam(std::size_t* nameLength, std::uint32_t* type, FLDConv::Span* span) {
  if (!Has(1)) return Fail(DS_BAD_PACKET);
  const std::size_t n = data_[pos_];
  if (!Has(1 + n + 4)) return Fail(DS_BAD_PACKET);
  *nameLength = n;
  *type = static_cast<std::uint32_t>(GetLE(data_ + pos_ + 1 + n, 4));
  // The marker bit is taken off only for choosing the converter; the caller gets the type word
  // unchanged.
  const auto conv = MakeConverter(*type & ~ptype::kParamMarker);
  // The reader is not broken by this: the position stays and the same param can be asked for
  // again.
  if (!conv) return DS_UNSUPPORTED_TYPE;
  // The span points into the packet and not into the converter, so it stays usable after the
  // converter is destroyed.
  if (!conv->Read(data_ + pos_ + 1 + n + 4, data_ + size_, *span)) return Fail(DS_BAD_PACKET);
  return DS_OK;
}

DSResult DSEXTRACT::GetParamLength(std::uint32_t* length) {
  if (DSResult r = ParamScope()) return r;
  if (!length) return DS_BAD_ARGUMENT;
  // Reports the end without leaving the scope; GetParam is what moves on.
  if (paramIndex_ >= paramCount_) return DS_END_OF_LIST;
  std::size_t n;
  std::uint32_t type;
  FLDConv::Span span;
  if (DSResult r = PeekParam(&n, &type, &span)) return r;
  *length = static_cast<std::uint32_t>(span.length);
  return DS_OK;
}

DSResult DSEXTRACT::GetParam(char* name, std::uint32_t* type, std::uint32_t* length, void* value) {
  if (DSResult r = ParamScope()) return r;
  if (paramIndex_ >= paramCount_) return EndScope();
  std::size_t n;
  std::uint32_t t;
  FLDConv::Span span;
  if (DSResult r = PeekParam(&n, &t, &span)) return r;
  // When value is too small, the needed length is returned and nothing moves, so the call can be
  // repeated with a larger buffer.
  if (value && (!length || *length < span.length)) {
    if (length) *length = static_cast<std::uint32_t>(span.length);
    return DS_BAD_ARGUMENT;
  }
  if (name) {
    // n comes from one byte, so name and terminator fit in 256 bytes.
    std::memcpy(name, data_ + pos_ + 1, n);
    name[n] = 0;
  }
  if (type) *type = t;
  if (length) *length = static_cast<std::uint32_t>(span.length);
  if (value && span.length) std::memcpy(value, span.data, span.length);
  if (name && value) {
    // span.next lies past the value and any length prefix, where the next param starts.
    pos_ = static_cast<std::size_t>(span.next - data_);
    paramIndex_++;
  }
  return DS_OK;
}

DSResult DSEXTRACT::PeekField(int* status, FLDConv::Span* span) {
  const PacketLevel& level = levels_[current_];
  if (level.nextValue == 0) {
    // Two status bits per column, rounded up to whole bytes: 5 columns take 2 bytes, so the row
    // head is 3 bytes. The span shows only the state byte, while its next skips the status bytes
    // too.
    if (!Has(1 + (level.columnCount + 3) / 4)) return Fail(DS_BAD_PACKET);
    *status = 0;
    *span = {data_ + pos_, 1, data_ + pos_ + 1 + (level.columnCount + 3) / 4};
    return DS_OK;
  }
  const PacketColumn& column = level.columns[level.nextValue - 1];
  // Needs no check of its own, since these bytes were measured when the row state was read.
  const std::uint8_t statusByte = data_[level.rowStart + column.statusIndex];
  // Null is tested first, so it wins if both bits are set. Null and unchanged values take no bytes
  // in the packet.
  if (statusByte & column.nullMask) {
    *status = 1;
  } else if (statusByte & column.unchangedMask) {
    *status = 2;
  } else {
    *status = 0;
    if (!column.conv->Read(data_ + pos_, data_ + size_, *span)) return Fail(DS_BAD_PACKET);
    return DS_OK;
  }
  *span = {data_ + pos_, 0, data_ + pos_};
  return DS_OK;
}

DSResult DSEXTRACT::RowScope() {
  if (phase_ == Phase::Closed) return DS_NOT_ALLOWED;
  if (phase_ == Phase::Broken) return failCode_;
  if (phase_ == Phase::End) return DS_END_OF_LIST;
  if (phase_ != Phase::Rows) return DS_NOT_ALLOWED;
  return DS_OK;
}

DSResult DSEXTRACT::GetFieldLength(std::uint32_t* length) {
  if (!length) return DS_BAD_ARGUMENT;
  if (DSResult r = RowScope()) return r;
  int status;
  FLDConv::Span span;
  // Gives 1 for the row state and 4 for a nested-table column, whose value is its row count.
  if (DSResult r = PeekField(&status, &span)) return r;
  *length = static_cast<std::uint32_t>(span.length);
  return DS_OK;
}

void DSEXTRACT::ValueDone(int levelIndex) {
  for (;;) {
    PacketLevel& level = levels_[levelIndex];
    // nextValue runs from 0 (the row state) through columnCount. In a level of 2 columns it goes
    // 0, 1, 2 and then wraps, which completes the row.
    if (++level.nextValue <= level.columnCount) return;
    level.nextValue = 0;
    if (level.parent < 0) {
      if (++rowsRead_ >= header_.rowCount) LetGo();
      return;
    }
    // While nested rows remain, the next one starts at its row state. After the last one, the
    // parent's nested-table column is complete as well, so the loop goes on there.
    if (--level.nestedRows > 0) return;
    current_ = level.parent;
    levelIndex = level.parent;
  }
}

DSResult DSEXTRACT::GetFieldValue(std::uint32_t* length, void* value, int* status) {
  if (DSResult r = RowScope()) return r;
  if (value && (!length || *length < 1)) return DS_BAD_ARGUMENT;
  int st;
  FLDConv::Span span;
  if (DSResult r = PeekField(&st, &span)) return r;
  const int levelIndex = current_;
  PacketLevel& level = levels_[levelIndex];
  // Asking for the value or just the status uses up the item; asking for the length alone does
  // not.
  const bool move = value || status;

  if (level.nextValue == 0) {  // the row state
    if (length) *length = 1;
    if (value) *static_cast<std::uint8_t*>(value) = *span.data;
    if (status) *status = 0;
    if (move) {
      // Remembered because PeekField finds the status bytes of this row relative to it, even after
      // nested rows have moved pos_ far ahead.
      level.rowStart = pos_;
      // Must precede ValueDone, which may call LetGo and clear data_ and pos_.
      pos_ = static_cast<std::size_t>(span.next - data_);
      ValueDone(levelIndex);
    }
    return DS_OK;
  }

  const PacketColumn& column = level.columns[level.nextValue - 1];
  if (st == 0 && value && *length < span.length) {
    *length = static_cast<std::uint32_t>(span.length);
    return DS_BAD_ARGUMENT;
  }
  if (length) *length = static_cast<std::uint32_t>(span.length);
  if (status) *status = st;
  std::int32_t nestedRows = 0;
  if (st == 0 && column.nestedLevel >= 0) {
    std::memcpy(&nestedRows, span.data, 4);
    // A negative count is treated as no rows, and the caller sees 0.
    if (nestedRows < 0) nestedRows = 0;
    if (value) std::memcpy(value, &nestedRows, 4);
  } else if (st == 0 && value && span.length) {
    std::memcpy(value, span.data, span.length);
  }
  if (!move) return st == 1 ? DS_NULL_VALUE : DS_OK;

  pos_ = static_cast<std::size_t>(span.next - data_);
  if (nestedRows > 0) {
    // Each nested row takes at least its state byte, so a count above the bytes left cannot be
    // true.
    if (static_cast<std::uint64_t>(nestedRows) > size_ - pos_) return Fail(DS_BAD_PACKET);
    // The parent's nextValue stays on this column while the inner rows are read; ValueDone
    // advances it after the last of them.
    PacketLevel& inner = levels_[column.nestedLevel];
    inner.nextValue = 0;
    inner.nestedRows = nestedRows;
    current_ = column.nestedLevel;
  } else {
    ValueDone(levelIndex);
  }
  // DS_NULL_VALUE is not a failure here: the reader has already moved past the null.
  return st == 1 ? DS_NULL_VALUE : DS_OK;
}

DSResult DSEXTRACT::GetErrorString(DSResult code, std::string* text) const {
  if (!text) return DS_BAD_ARGUMENT;
  *text = PacketErrorText(code);
  return text->empty() ? DS_NO_ERROR_TEXT : DS_OK;
}

}  // namespace fennark
