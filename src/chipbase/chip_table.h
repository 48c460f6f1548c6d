#pragma once
// The in-memory chip table (the program's client dataset): its fields come from the loaded data
// packet (the program declares none), its rows keep their state and per-column null/unchanged
// status, and the params a packet brings are kept to be written back. A current record, a
// record order (default order, or by one field), a filter callback asked afresh for every
// record, and Insert/Append/Edit/Post/Delete as a data-aware grid and an editor use them.
// Strings are 8-bit bytes as stored (Windows-1251 in ChipList.dat).
//
// The table records no change log of its own edits: a packet's change log is kept while
// LogChanges is on and written back with the rows as stored; with LogChanges off (as the
// program sets it right after loading) a save writes the current records only.

#include "chipbase/memory_stream.h"
#include "chipbase/packet_format.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fennark {

// The dataset's own errors: a missing field, a value a field cannot take, an operation the
// table's state does not allow.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FieldKind {
  String, WideString, Bytes, Integer, Unsigned, Boolean, Float, Extended, Bcd, Date, Time,
  DateTime, Record, Array, Nested, Reference, SqlTimeStamp, FmtBcd
};

// A param as the packet holds it: for a varying type the payload without its length prefix,
// for an array type the u32 count and the elements, for a fixed type its bytes.
struct KeptParam {
  std::string name;
  std::uint32_t type = 0;
  std::string value;
};

struct TableDef;

struct TFieldDef {
  std::string name;
  std::uint32_t type = 0;  // the packet type word as loaded
  std::uint16_t attributes = 0;
  FieldKind kind = FieldKind::String;
  int width = 0;  // for strings the most bytes a value keeps
  bool hasWidth = false;  // a width was declared (always, for a string column)
  int decimals = 0;
  std::string subtype;
  bool calculated = false;
  std::vector<KeptParam> params;    // kept from the packet, written back after the generated ones
  std::shared_ptr<TableDef> nested;  // the columns of a nested-table column

  // A string column of width bytes, or a float column, as the program defines them.
  static TFieldDef MakeString(const std::string& name, int width);
  static TFieldDef MakeFloat(const std::string& name);
};

struct TableDef {
  std::vector<TFieldDef> fields;
  std::vector<KeptParam> datasetParams;  // kept, in packet order
};

constexpr std::uint8_t kCellValue = 0, kCellNull = 1, kCellUnchanged = 2;

struct TableRow;
struct TableCell {
  std::uint8_t status = kCellNull;
  std::string bytes;          // the value (a string's text, a float's 8 bytes, ...)
  std::vector<TableRow> nested;   // rows of a nested-table column
};
struct TableRow {
  std::uint8_t state = 0;
  std::vector<TableCell> cells;
};

// Row-state bits that mark a row kept for the change log only, not a record of the table.
constexpr std::uint8_t kChangeLogOnlyStates = 0x01 | 0x02 | 0x20;

class ChipTable;

// A field of the current record (or of the record a filter callback is asked about).
class TField {
 public:
  TField(ChipTable& table, int index) : table_(&table), index_(index) {}
  const TFieldDef& Def() const;
  const std::string& FieldName() const { return Def().name; }
  bool IsNull() const;
  // Null reads "" and 0. AsInteger rounds a float half to even.
  std::string AsString() const;
  std::int32_t AsInteger() const;
  double AsFloat() const;
  // A string is cut to the field's width and loses its trailing blanks; "" for a number field
  // makes it null. A text a number field cannot take raises EDatabaseError.
  void SetAsString(const std::string& value);
  void SetAsInteger(std::int32_t value);
  void SetAsFloat(double value);
  void Clear();

 private:
  friend class ChipTable;
  TableCell& WritableCell();
  ChipTable* table_;
  int index_;
};

class ChipTable {
 public:
  enum class TDataSetState { Inactive, Browse, Edit, Insert };
  // What a view of the table must refresh: everything, the rows shown, the current record,
  // or the editing state.
  enum class Change { Reset, Data, Scroll, State };
  using FilterRecordFn = std::function<void(ChipTable&, bool& accept)>;
  using AfterScrollFn = std::function<void(ChipTable&)>;
  using Listener = std::function<void(Change)>;

  ChipTable();
  ~ChipTable();
  ChipTable(const ChipTable&) = delete;
  ChipTable& operator=(const ChipTable&) = delete;

  // ---- structure ----
  // An open, empty table with these fields.
  void CreateDataSet(std::vector<TFieldDef> fields);
  void Close();
  bool Active() const { return state_ != TDataSetState::Inactive; }
  // Reads one packet; replaces fields and rows and opens the table. On failure the table is
  // closed, without fields or rows, and the code says why.
  DSResult LoadFromPacket(const std::uint8_t* data, std::size_t size);
  // The packet from the stream's position to its end.
  DSResult LoadFromStream(TMemoryStream& stream);
  // Appends the packet of the current fields and rows (a pending edit is posted first).
  DSResult SaveToPacket(std::vector<std::uint8_t>& packet);
  DSResult SaveToStream(TMemoryStream& stream);
  // Column descriptors of the loaded packet, nested and child columns included.
  std::uint32_t ColumnDescCount() const;

  int FieldCount() const { return static_cast<int>(def_.fields.size()); }
  const TFieldDef& FieldDef(int index) const { return def_.fields.at(index); }
  const TableDef& Def() const { return def_; }
  int FindField(const std::string& name) const;  // -1 when missing; names ignore case
  TField FieldByName(const std::string& name);   // raises EDatabaseError when missing
  TField Fields(int index);

  bool LogChanges() const { return logChanges_; }
  void SetLogChanges(bool on) { logChanges_ = on; }

  // ---- records ----
  int RecordCount() const { return static_cast<int>(view_.size()); }
  bool IsEmpty() const { return view_.empty(); }
  int RecNo() const { return current_ + 1; }  // 0 without a current record
  void SetRecNo(int recNo);
  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  // Moves to the first record (in the current order) whose field equals value exactly, case
  // included; the current record stays when none does.
  bool Locate(const std::string& field, const std::string& value);
  // "" = record order; else the name of the one field that orders the records.
  void SetIndexFieldNames(const std::string& field);
  const std::string& IndexFieldNames() const { return indexField_; }
  void SetFiltered(bool on);
  bool Filtered() const { return filtered_; }
  void SetOnFilterRecord(FilterRecordFn fn) { onFilterRecord_ = std::move(fn); }
  void SetAfterScroll(AfterScrollFn fn) { afterScroll_ = std::move(fn); }
  // Asks the filter again for every record.
  void Refresh();

  // ---- editing ----
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  void Insert();  // a blank record before the current one
  void Append();  // a blank record at the end
  void Edit();    // nothing happens without a current record
  void Post();
  void Cancel();
  void Delete();  // raises EDatabaseError on an empty table
  void EmptyDataSet();
  // Takes every record of source, which must have the same fields, in place of this table's
  // records (a pending edit here is dropped, one in source posted); source is left empty.
  void ReplaceRows(ChipTable& source);

  // ---- views ----
  // Values of the record at position index (0-based) of the current order, without moving.
  std::string AsStringAt(int index, int field) const;
  bool IsNullAt(int index, int field) const;
  int AddListener(Listener listener);
  void RemoveListener(int id);

  // Every stored row with its state, change-log rows included, in storage order.
  std::vector<const TableRow*> StoredRows() const;

 private:
  friend class TField;

  void CheckActive() const;
  void CheckBrowseMode();
  const TableRow* ActiveRow() const;
  TableRow* EditRow();
  TableRow BlankRow() const;
  std::vector<TableRow*> DefaultOrder() const;
  void RebuildView(const TableRow* keep);
  void MoveTo(int index);
  void Notify(Change change);
  void DoAfterScroll();
  void Reset();
  void BeginInsert(bool append);
  // These rows in place of the table's, any pending edit dropped.
  void TakeRows(std::vector<std::unique_ptr<TableRow>> rows);

  TableDef def_;
  std::vector<std::unique_ptr<TableRow>> rows_;  // storage order
  std::vector<TableRow*> view_;                  // the records shown, in the current order
  int current_ = -1;
  bool eof_ = true;
  bool bof_ = true;
  TDataSetState state_ = TDataSetState::Inactive;
  bool modified_ = false;
  std::unique_ptr<TableRow> editRow_;
  TableRow* editTarget_ = nullptr;       // the row an Edit changes
  const TableRow* insertBefore_ = nullptr;  // where an Insert goes; null = at the end
  const TableRow* filterRow_ = nullptr;  // the row a filter callback is asked about
  bool logChanges_ = true;
  std::string indexField_;
  bool filtered_ = false;
  FilterRecordFn onFilterRecord_;
  AfterScrollFn afterScroll_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextListenerId_ = 1;
  // Dataset params the table applies and generates again on save.
  std::optional<KeptParam> changeLog_, autoIncValue_, fieldLinks_;
  std::vector<std::uint16_t> defaultOrder_;  // DEFAULT_ORDER column numbers with their flags
};

}  // namespace fennark
