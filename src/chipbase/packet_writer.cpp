/*
 * Builds the packet front to back in buffer_, while header_ keeps the header fields and is stored
 * over the buffer's start after they change. Metadata comes first: metaEnd_ marks its end, and two
 * placeholder bytes may trail it until CloseMetadata cuts them off. After that, values are
 * appended row by row, and current_ together with the level's nextValue decides which value is
 * expected next. levels_ holds the top table at index 0, and nested tables lead back to their
 * outer one through parent.
 */
#include "chipbase/packet_writer.h"

#include <cstring>

namespace fennark {

DSDATAPACKET::DSDATAPACKET() = default;
DSDATAPACKET::~DSDATAPACKET() = default;

// Puts every field except buffer_ back to its starting state; Start empties the buffer itself.
// initialized_ stays false until Start succeeds, so after a failed start columns, params and rows
// are refused.
void DSDATAPACKET::Clear() {
  header_ = PacketHeader{};
  initialized_ = false;
  writeRowOffset_ = true;
  levels_.clear();
  descs_.clear();
  current_ = 0;
  metaEnd_ = 0;
  paramCountPos_ = 0;
  hasColumn_ = false;
  metadataEnded_ = false;
  tablesBuilt_ = false;
  rowCompleted_ = false;
}

void DSDATAPACKET::StoreHeader() { header_.Store(buffer_.At(0)); }

DSResult DSDATAPACKET::Start(int version, std::uint16_t columnCount, std::uint32_t flags) {
  if (version < 0 || version > 3) return DS_BAD_PACKET;
  Clear();
  if (DSResult r = buffer_.Init()) return r;
  header_.columnCount = columnCount;
  header_.flags = flags;
  // The header's room must exist before StoreHeader writes at offset 0; everything later is
  // appended behind it.
  buffer_.AppendZeros(kPacketHeaderSize);
  StoreHeader();
  metaEnd_ = kPacketHeaderSize;
  Level top;
  top.columnCount = columnCount;
  levels_.push_back(std::move(top));
  initialized_ = true;
  return DS_OK;
}

DSResult DSDATAPACKET::InitPacket(int version, std::uint16_t columnCount) {
  return Start(version, columnCount, kPacketHasMetadata);
}

DSResult DSDATAPACKET::InitPacketWithColumns(int version, std::uint16_t columnCount,
                                             const PacketColumnDesc* descs) {
  if (columnCount > 0 && !descs) return DS_BAD_ARGUMENT;
  if (DSResult r = Start(version, columnCount, 0)) return r;
  for (std::uint16_t i = 0; i < columnCount; ++i) {
    if (DSResult r = RegisterColumn(descs[i], false)) return r;
  }
  // Registering may have ended inside a nested level, but rows start at the top one. With no
  // metadata written, they start right behind the header.
  current_ = 0;
  metadataEnded_ = true;
  header_.rowDataOffset = kPacketHeaderSize;
  header_.flags |= kPacketRowOffsetValid;
  StoreHeader();
  return DS_OK;
}

// Metadata is kept with a u16 0 after it (the buffer then ends at metaEnd_ + 2): it stands as
// the dataset-param count until the next descriptor or param is written over it.
DSResult DSDATAPACKET::AppendMeta(const std::uint8_t* data, std::size_t n) {
  buffer_.Truncate(metaEnd_);
  if (DSResult r = buffer_.Append(data, n)) return r;
  metaEnd_ += n;
  return buffer_.AppendZeros(2);
}

// Turns the two placeholder bytes into the level's real count by moving metaEnd_ past them. Once
// open, the count is left alone, so a level gets only one. No new placeholder is added here:
// callers append one, write a descriptor next or cut the buffer at metaEnd_.
DSResult DSDATAPACKET::OpenDatasetCount(Level& level) {
  if (level.datasetCountOpen) return DS_OK;
  buffer_.Truncate(metaEnd_);
  if (DSResult r = buffer_.AppendZeros(2)) return r;
  level.datasetCountOpen = true;
  level.datasetCountPos = metaEnd_;
  metaEnd_ += 2;
  return DS_OK;
}

DSResult DSDATAPACKET::RegisterColumn(const PacketColumnDesc& desc, bool writeBytes) {
  // Full levels are left before the column is placed. A nested level whose dataset params were
  // never closed gets its count here, zero if it had none, so that the next descriptor does not
  // land where the count belongs. A full top level refuses the column.
  while (levels_[current_].columnsDone >= levels_[current_].columnCount) {
    const int parent = levels_[current_].parent;
    if (parent < 0) return DS_NOT_ALLOWED;
    if (writeBytes) {
      if (DSResult r = OpenDatasetCount(levels_[current_])) return r;
    }
    current_ = parent;
  }
  if (descs_.size() >= header_.columnCount) return DS_NOT_ALLOWED;
  const std::string name = desc.Name();
  if (name == "RowState") return DS_NOT_ALLOWED;
  const int code = ptype::Code(desc.type);
  const bool nested = code == ptype::kNested;
  const std::uint32_t nestedCount = ptype::Size(desc.type);
  if (nested) {
    const Level& level = levels_[current_];
    if (levels_.size() >= static_cast<std::size_t>(kMaxPacketLevels)) return DS_NOT_ALLOWED;
    // The nested columns must fit behind this one in the level: with 5 columns and 2 done, a
    // nested table may have at most 5 - 2 - 1 = 2. The loop above guarantees columnsDone <
    // columnCount, so the subtraction cannot wrap.
    if (nestedCount > level.columnCount - level.columnsDone - 1) return DS_NOT_ALLOWED;
  }
  if (writeBytes) {
    std::uint8_t bytes[1 + 31 + 8];
    bytes[0] = static_cast<std::uint8_t>(name.size());
    std::memcpy(bytes + 1, name.data(), name.size());
    std::uint8_t* p = bytes + 1 + name.size();
    PutLE(p, desc.type, 4);
    PutLE(p + 4, desc.attributes, 2);
    PutLE(p + 6, 0, 2);
    if (DSResult r = AppendMeta(bytes, name.size() + 9)) return r;
    // The descriptor ends with its own param count, still 0. For the name "ID" it takes 1 + 2 + 8
    // = 11 bytes with the count at offset 9, which AddParam raises in place.
    paramCountPos_ = metaEnd_ - 2;
  }
  if (code > 18) return DS_NOT_ALLOWED;
  // Codes 12 to 18 need at least major version 2 in the header; a higher one is never lowered.
  if (code >= 12 && header_.majorVersion < 2) {
    header_.majorVersion = 2;
    StoreHeader();
  }
  descs_.push_back(desc);
  hasColumn_ = true;
  current_ = AddLevelColumn(levels_, current_, desc.type);
  return DS_OK;
}

DSResult DSDATAPACKET::AddColumn(const PacketColumnDesc& desc) {
  if (!initialized_ || metadataEnded_) return DS_NOT_ALLOWED;
  return RegisterColumn(desc, true);
}

// Appends name, type and converted value at metaEnd_, then raises the u16 count the param belongs
// to. The count is touched only after the value is written, so a refused param is not counted.
DSResult DSDATAPACKET::AddParam(int area, const char* name, std::uint32_t type,
                                std::uint32_t length, const void* value) {
  if (!initialized_ || metadataEnded_ || rowCompleted_) return DS_NOT_ALLOWED;
  if (area == 1 && !value) {
    Level& level = levels_[current_];
    // The top level has no outer level to return to; its count is settled by CloseMetadata.
    if (level.parent < 0) return DS_OK;
    if (DSResult r = OpenDatasetCount(level)) return r;
    current_ = level.parent;
    // Appending nothing restores the placeholder behind the count.
    return AppendMeta(nullptr, 0);
  }
  if (area != 0 && area != 1) return DS_BAD_ARGUMENT;
  const std::size_t nameLength = name ? std::strlen(name) : 0;
  if (nameLength > 255) return DS_BAD_ARGUMENT;
  // The marker bit is dropped only to find the converter; the type is written below as it was
  // passed.
  const auto conv = MakeConverter(type & ~ptype::kParamMarker);
  if (!conv) return DS_UNSUPPORTED_TYPE;
  if (area == 0 && !hasColumn_) return DS_NOT_ALLOWED;
  if (!value) return DS_BAD_ARGUMENT;

  const auto* payload = static_cast<const std::uint8_t*>(value);
  std::int64_t payloadLength = length;
  // length includes the caller's prefix: with a width of 2 and a length of 7, the payload starts 2
  // bytes in and is 5 bytes long.
  if (ptype::IsVarying(type) && !ptype::IsArray(type)) {
    const std::uint32_t width = ptype::Size(type);
    if (length < width) return DS_BAD_ARGUMENT;
    payload += width;
    payloadLength -= width;
  } else if (conv->FixedSize() > static_cast<std::int64_t>(length)) {
    return DS_BAD_ARGUMENT;
  }

  std::size_t countPos = paramCountPos_;
  if (area == 1) {
    if (DSResult r = OpenDatasetCount(levels_[current_])) return r;
    countPos = levels_[current_].datasetCountPos;
  }
  // One more would wrap the u16 count to 0.
  if (GetU16(countPos) == 0xFFFF) return DS_NOT_ALLOWED;

  const std::size_t start = metaEnd_;
  buffer_.Truncate(start);
  std::uint8_t head[1 + 255 + 4];
  head[0] = static_cast<std::uint8_t>(nameLength);
  if (nameLength) std::memcpy(head + 1, name, nameLength);
  PutLE(head + 1 + nameLength, type, 4);
  DSResult r = buffer_.Append(head, nameLength + 5);
  if (!r) r = conv->Write(buffer_, payload, payloadLength);
  if (r) {
    // Drops the half-written param and puts the placeholder back, so metadata can go on from the
    // same metaEnd_.
    buffer_.Truncate(start);
    buffer_.AppendZeros(2);
    return r;
  }
  metaEnd_ = buffer_.Size();
  PutU16(countPos, static_cast<std::uint16_t>(GetU16(countPos) + 1));
  return buffer_.AppendZeros(2);
}

// Requires every level to have exactly its declared number of columns before the row layout is
// worked out. The result is kept, so the call in each WriteFieldValue costs next to nothing.
DSResult DSDATAPACKET::BuildColumnTables() {
  if (tablesBuilt_) return DS_OK;
  for (Level& level : levels_) {
    if (level.columns.size() != level.columnCount || !BuildColumnTable(level)) return DS_COLUMN_TABLE;
  }
  tablesBuilt_ = true;
  return DS_OK;
}

// Ends the metadata: nested levels left open are closed, the top level's dataset-param count
// is fixed, and the rows start right after it.
DSResult DSDATAPACKET::CloseMetadata() {
  while (current_ != 0) {
    Level& level = levels_[current_];
    if (DSResult r = OpenDatasetCount(level)) return r;
    current_ = level.parent;
  }
  if (DSResult r = OpenDatasetCount(levels_[0])) return r;
  // Cuts off a placeholder left by the last param; otherwise two stray bytes would stand before
  // the first row.
  buffer_.Truncate(metaEnd_);
  metadataEnded_ = true;
  // rowDataOffset has 16 bits. With longer metadata it stays 0 and the valid flag is not set.
  if (writeRowOffset_ && metaEnd_ <= 0xFFFF) {
    header_.rowDataOffset = static_cast<std::uint16_t>(metaEnd_);
    header_.flags |= kPacketRowOffsetValid;
  }
  StoreHeader();
  return DS_OK;
}

// nextValue 0 stands for the row state and 1 to columnCount for the columns. With 2 columns it
// goes 0, 1, 2 and, on reaching 3, back to 0 for the next row. Finishing the last nested row also
// finishes the nested-table column outside it, which may end that row too, hence the loop.
void DSDATAPACKET::ValueDone(int levelIndex) {
  for (;;) {
    Level& level = levels_[levelIndex];
    if (++level.nextValue <= level.columnCount) return;
    level.nextValue = 0;
    if (level.parent < 0) {
      header_.rowCount++;
      rowCompleted_ = true;
      StoreHeader();
      return;
    }
    // With an unknown count, rows are only tallied; the level stays current until EndNestedLevel.
    if (level.nestedRows < 0) {
      level.nestedRowsWritten++;
      return;
    }
    if (--level.nestedRows > 0) return;
    current_ = level.parent;
    levelIndex = level.parent;
  }
}

DSResult DSDATAPACKET::WriteFieldValue(int status, std::int64_t length, const void* value) {
  if (!initialized_) return DS_NOT_ALLOWED;
  if (descs_.size() > header_.columnCount) return DS_NOT_ALLOWED;
  if (!metadataEnded_) {
    // A nested level still open must first be ended by AddParam with area 1 and no value. The
    // column check comes before CloseMetadata, so a refusal leaves the metadata open for the
    // missing columns.
    if (current_ != 0) return DS_COLUMN_TABLE;
    if (DSResult r = BuildColumnTables()) return r;
    if (DSResult r = CloseMetadata()) return r;
  }
  if (DSResult r = BuildColumnTables()) return r;

  const int levelIndex = current_;
  Level& level = levels_[levelIndex];
  if (level.nextValue == 0) {
    if (status != 0 || !value) return DS_BAD_ARGUMENT;
    // A row starts with its state byte, then status bytes shared by four columns each, so 5
    // columns take (5 + 3) / 4 = 2. rowStart is kept because later values set bits in them.
    level.rowStart = buffer_.Size();
    if (DSResult r = buffer_.Append(value, 1)) return r;
    if (DSResult r = buffer_.AppendZeros((level.columnCount + 3) / 4)) {
      buffer_.Truncate(level.rowStart);
      return r;
    }
    ValueDone(levelIndex);
    return DS_OK;
  }

  const PacketColumn& column = level.columns[level.nextValue - 1];
  std::uint8_t& statusByte = *buffer_.At(level.rowStart + column.statusIndex);
  // Unchanged and null columns only set their bits and add no bytes to the row. Status 2 wins even
  // without a value; any other status without a value counts as null.
  if (status == 2) {
    statusByte |= column.unchangedMask;
  } else if (status == 1 || !value) {
    statusByte |= column.nullMask;
  } else if (status != 0) {
    return DS_BAD_ARGUMENT;
  } else if (column.nestedLevel >= 0) {
    std::int32_t count;
    std::memcpy(&count, value, 4);
    Level& inner = levels_[column.nestedLevel];
    const std::size_t countPos = buffer_.Size();
    // -1 writes 0 for now, to be filled in later. 0 and other negative counts also write 0, but no
    // rows follow and the column is done at once.
    const std::int32_t written = count < 0 ? 0 : count;
    std::uint8_t bytes[4];
    PutLE(bytes, static_cast<std::uint32_t>(written), 4);
    if (DSResult r = buffer_.Append(bytes, 4)) return r;
    if (count == -1 || count > 0) {
      inner.nextValue = 0;
      inner.nestedRows = count == -1 ? -1 : count;
      inner.nestedRowsWritten = 0;
      inner.nestedCountPos = countPos;
      current_ = column.nestedLevel;
      // ValueDone is not called yet: the outer column counts as written only when its nested rows
      // are complete.
      return DS_OK;
    }
  } else if (DSResult r = column.conv->Write(buffer_, static_cast<const std::uint8_t*>(value), length)) {
    return r;
  }
  ValueDone(levelIndex);
  return DS_OK;
}

// Only for a level opened with count -1 and standing between rows; a known count ends by itself in
// ValueDone. After two rows, 2 is written over the 0 at nestedCountPos. No rows at all is allowed
// and leaves 0.
DSResult DSDATAPACKET::EndNestedLevel() {
  if (!initialized_ || current_ == 0) return DS_NOT_ALLOWED;
  Level& level = levels_[current_];
  if (level.nestedRows >= 0 || level.nextValue != 0) return DS_NOT_ALLOWED;
  PutLE(buffer_.At(level.nestedCountPos), static_cast<std::uint32_t>(level.nestedRowsWritten), 4);
  level.nestedRows = 0;
  const int parent = level.parent;
  current_ = parent;
  // Completes the nested-table column in the outer row, as ValueDone does for a known count.
  ValueDone(parent);
  return DS_OK;
}

// Without any row the metadata is still open and is closed here. The buffer is only copied, so
// more rows may follow and a later call hands out the longer packet.
DSResult DSDATAPACKET::FinishPacket(std::vector<std::uint8_t>* packet) {
  if (!packet) return DS_BAD_ARGUMENT;
  if (!initialized_) return DS_NOT_ALLOWED;
  if (!metadataEnded_) {
    if (DSResult r = CloseMetadata()) return r;
  }
  StoreHeader();
  try {
    packet->assign(buffer_.Data(), buffer_.Data() + buffer_.Size());
  } catch (const std::bad_alloc&) {
    return DS_OUT_OF_MEMORY;
  }
  return DS_OK;
}

// Counts the bytes written so far, including the placeholder while metadata is open.
DSResult DSDATAPACKET::GetPacketSize(std::uint32_t* size) const {
  if (!size) return DS_BAD_ARGUMENT;
  *size = static_cast<std::uint32_t>(buffer_.Size());
  return DS_OK;
}

// Starts a data-only packet with the columns already registered: rows follow the header directly,
// with flags and row offset at 0. Checking the columns first keeps the current packet intact if
// they are incomplete. Columns and params are then refused until a new InitPacket.
DSResult DSDATAPACKET::Reset() {
  if (!initialized_ || !hasColumn_) return DS_NOT_ALLOWED;
  if (DSResult r = BuildColumnTables()) return r;
  if (DSResult r = buffer_.Init()) return r;
  header_.rowCount = 0;
  header_.flags = 0;
  header_.rowDataOffset = 0;
  buffer_.AppendZeros(kPacketHeaderSize);
  StoreHeader();
  for (Level& level : levels_) {
    level.nextValue = 0;
    level.nestedRows = 0;
    level.nestedRowsWritten = 0;
  }
  current_ = 0;
  metaEnd_ = kPacketHeaderSize;
  metadataEnded_ = true;
  writeRowOffset_ = false;
  rowCompleted_ = false;
  return DS_OK;
}

// Gives the descriptors registered so far, which may be fewer than the declared count.
DSResult DSDATAPACKET::GetColumnCount(std::uint32_t* count) const {
  if (!count) return DS_BAD_ARGUMENT;
  *count = static_cast<std::uint32_t>(descs_.size());
  return DS_OK;
}

DSResult DSDATAPACKET::GetColumnDescs(std::vector<PacketColumnDesc>* descs) const {
  if (!descs) return DS_BAD_ARGUMENT;
  *descs = descs_;
  return DS_OK;
}

DSResult DSDATAPACKET::GetErrorString(DSResult code, std::string* text) const {
  if (!text) return DS_BAD_ARGUMENT;
  *text = PacketErrorText(code);
  // A code without a text still sets *text, to an empty string.
  return text->empty() ? DS_NO_ERROR_TEXT : DS_OK;
}

DSResult DSDATAPACKET::SetXmlMode(int mode) { return mode == 0 ? DS_OK : DS_BAD_ARGUMENT; }

}  // namespace fennark
