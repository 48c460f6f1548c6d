#pragma once
// DSEXTRACT: walks a binary data packet front to back, in place, and hands out the column
// descriptions, the params of each column, the dataset params and the rows value by value.
// Every length, count and offset of the packet is checked against its end before it is used;
// a packet that points past its end is refused with DS_BAD_PACKET. Never throws.
//
// Call order: Open; until GetColumnDesc gives DS_END_OF_LIST: GetColumnDesc, then
// GetParamLength/GetParam until DS_END_OF_LIST (the column's params); then GetParam until
// DS_END_OF_LIST (the dataset params; a nested table's columns and dataset params come in
// between and are read by the same calls); then per row the row state and one GetFieldValue
// per column (a nested-table column's rows follow its count).

#include "chipbase/packet_format.h"

#include <vector>

namespace fennark {

class DSEXTRACT {
 public:
  enum class Phase { Closed, Columns, ColumnParams, DatasetParams, Rows, End, Broken };

  // The packet stays the caller's and must outlive the reading.
  DSResult Open(const std::uint8_t* packet, std::size_t size);
  // The rows of a further packet of the same columns, on a reader that has read the metadata.
  DSResult OpenRows(const std::uint8_t* packet, std::size_t size);
  DSResult GetColumnDesc(PacketColumnDesc* desc);
  // The next param's value length, without moving on.
  DSResult GetParamLength(std::uint32_t* length);
  // name must hold 256 bytes; length is the capacity of value on entry and the value's length
  // on return. The read moves on only when both name and value are given. At the end of a
  // scope it gives DS_END_OF_LIST and moves to the next scope.
  DSResult GetParam(char* name, std::uint32_t* type, std::uint32_t* length, void* value);
  // The next row value's length without moving on (0 for a null value).
  DSResult GetFieldLength(std::uint32_t* length);
  // length: capacity on entry, the value's length on return. status: 0 value, 1 null, 2 unchanged.
  DSResult GetFieldValue(std::uint32_t* length, void* value, int* status);
  DSResult GetErrorString(DSResult code, std::string* text) const;
  int GetXmlMode() const { return 0; }

  Phase CurrentPhase() const { return phase_; }
  const PacketHeader& Header() const { return header_; }
  // The level whose columns, params or rows are read now (0 = the top level).
  int CurrentLevel() const { return current_; }

 private:
  bool Has(std::size_t n) const { return pos_ <= size_ && size_ - pos_ >= n; }
  // A packet that points past its end: nothing more is read from it.
  DSResult Fail(DSResult code);
  DSResult ReadHeader(const std::uint8_t* packet, std::size_t size);
  DSResult EndScope();
  DSResult EnterDatasetParams();
  DSResult BeginRows();
  DSResult StartRows();
  DSResult ParamScope();
  DSResult RowScope();
  DSResult PeekParam(std::size_t* nameLength, std::uint32_t* type, FLDConv::Span* span);
  DSResult PeekField(int* status, FLDConv::Span* span);
  // A value of the current row of the level was read: moves on, completing rows upward.
  void ValueDone(int levelIndex);
  // The last row has been read: the packet is not touched again.
  void LetGo();

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  PacketHeader header_;
  Phase phase_ = Phase::Closed;
  DSResult failCode_ = DS_OK;
  bool tablesBuilt_ = false;
  std::vector<PacketLevel> levels_;
  int current_ = 0;
  std::uint32_t paramCount_ = 0;
  std::uint32_t paramIndex_ = 0;
  std::int64_t rowsRead_ = 0;
};

}  // namespace fennark
