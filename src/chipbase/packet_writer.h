#pragma once
// DSDATAPACKET: builds one binary data packet in one buffer. Call order: InitPacket; per column
// AddColumn and at once its AddParam calls with area 0; the dataset params (AddParam area 1;
// those of a nested table closed by AddParam area 1 without a value); per row one
// WriteFieldValue for the row state and one per column; FinishPacket. Every operation reports
// through its result code and never throws; params given in another order are not detected.

#include "chipbase/packet_format.h"

#include <memory>
#include <vector>

namespace fennark {

class DSDATAPACKET {
 public:
  DSDATAPACKET();
  ~DSDATAPACKET();
  DSDATAPACKET(const DSDATAPACKET&) = delete;
  DSDATAPACKET& operator=(const DSDATAPACKET&) = delete;

  // version 0..3 (checked, not stored); columnCount counts every descriptor, nested ones too.
  DSResult InitPacket(int version, std::uint16_t columnCount);
  // A data-only packet: the columns are known for the row layout but not written.
  DSResult InitPacketWithColumns(int version, std::uint16_t columnCount, const PacketColumnDesc* descs);
  // area 0: a param of the column added last; area 1: a dataset param of the current level;
  // area 1 without a value ends the dataset params of the current level. For a varying type,
  // value begins with a length prefix of the type's width (skipped; the writer writes its own);
  // for an array type it holds the u32 count and the elements; for a fixed type it holds the
  // converter's size in bytes.
  DSResult AddParam(int area, const char* name, std::uint32_t type, std::uint32_t length,
                    const void* value);
  // Completes the packet and hands out a copy of it, sized to the packet.
  DSResult FinishPacket(std::vector<std::uint8_t>* packet);
  DSResult GetPacketSize(std::uint32_t* size) const;
  // status 0 with a value: the value (varying and array types: length bytes; fixed types the
  // converter's size, length ignored; a 4-byte prefix with a negative length writes the prefix
  // alone); status 1 or no value: null; status 2: unchanged. The first call of a row gives the
  // row state (status 0, one byte). For a nested-table column, value points at the i32 count
  // of nested rows that follow (-1: not known yet, filled in by EndNestedLevel).
  DSResult WriteFieldValue(int status, std::int64_t length, const void* value);
  DSResult AddColumn(const PacketColumnDesc& desc);
  DSResult Reset();
  DSResult GetColumnCount(std::uint32_t* count) const;
  DSResult GetColumnDescs(std::vector<PacketColumnDesc>* descs) const;
  DSResult GetErrorString(DSResult code, std::string* text) const;
  DSResult EndNestedLevel();
  // Only the binary form (mode 0) exists; any other mode is refused with DS_BAD_ARGUMENT.
  DSResult SetXmlMode(int mode);
  int GetXmlMode() const { return 0; }

  // The buffer's capacity, by its growth rule.
  std::size_t Capacity() const { return buffer_.Capacity(); }

 private:
  struct Level : PacketLevel {
    bool datasetCountOpen = false;
    std::size_t datasetCountPos = 0;
    std::size_t nestedCountPos = 0;  // a nested-row count to be filled in by EndNestedLevel
    std::int32_t nestedRowsWritten = 0;
  };

  void Clear();
  DSResult Start(int version, std::uint16_t columnCount, std::uint32_t flags);
  DSResult RegisterColumn(const PacketColumnDesc& desc, bool writeBytes);
  DSResult AppendMeta(const std::uint8_t* data, std::size_t n);
  DSResult OpenDatasetCount(Level& level);
  DSResult CloseMetadata();
  DSResult BuildColumnTables();
  // A value of the current row of the level was written: moves on, completing rows upward.
  void ValueDone(int levelIndex);
  void PutU16(std::size_t pos, std::uint16_t v) { PutLE(buffer_.At(pos), v, 2); }
  std::uint16_t GetU16(std::size_t pos) { return static_cast<std::uint16_t>(GetLE(buffer_.At(pos), 2)); }
  void StoreHeader();

  PacketBuffer buffer_;
  PacketHeader header_;
  bool initialized_ = false;
  bool writeRowOffset_ = true;  // false after Reset: its flags stay 0
  std::vector<Level> levels_;
  std::vector<PacketColumnDesc> descs_;
  int current_ = 0;
  std::size_t metaEnd_ = 0;       // end of the metadata written so far (before the placeholder)
  std::size_t paramCountPos_ = 0; // param count of the column added last
  bool hasColumn_ = false;
  bool metadataEnded_ = false;
  bool tablesBuilt_ = false;
  bool rowCompleted_ = false;
};

}  // namespace fennark
