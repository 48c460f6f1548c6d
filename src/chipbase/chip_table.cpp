/*
 * Implements an in-memory table with a cursor, a filter, sorting and one pending edit. rows_ owns
 * the records, while view_ holds plain pointers to the visible ones in display order and current_
 * is an index into it, so a change to rows_ must be followed by RebuildView. Edit and Insert work
 * on a separate row in editRow_; TField writes go there, and Post moves it into rows_. Operations
 * that need a settled table call CheckBrowseMode first, which posts or drops a pending edit.
 * Listeners and the scroll handler run last, when the new state is complete.
 */
#include "chipbase/chip_table.h"

#include "base/ascii_case.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace fennark {

namespace {

// The kinds CellNumber can turn into a double; CompareCells orders these by value and the rest by
// bytes.
bool IsNumberKind(FieldKind kind) {
  switch (kind) {
    case FieldKind::Integer: case FieldKind::Unsigned: case FieldKind::Boolean:
    case FieldKind::Float: case FieldKind::Extended: case FieldKind::Date:
    case FieldKind::Time: case FieldKind::DateTime:
      return true;
    default:
      return false;
  }
}

// Date and Time cells hold integers, whereas DateTime holds the bytes of a double and is left out.
bool IsIntegerKind(FieldKind kind) {
  return kind == FieldKind::Integer || kind == FieldKind::Unsigned ||
         kind == FieldKind::Boolean || kind == FieldKind::Date || kind == FieldKind::Time;
}

std::int64_t CellInteger(const TFieldDef& def, const TableCell& cell) {
  const std::size_t size = std::min<std::size_t>(cell.bytes.size(), 8);
  const std::uint64_t raw = GetLE(reinterpret_cast<const std::uint8_t*>(cell.bytes.data()), size);
  if (def.kind == FieldKind::Unsigned || size == 0 || size == 8) return static_cast<std::int64_t>(raw);
  // Sign extension for short cells: the single byte FF is raw 255, 255 xor 128 is 127, and 127 -
  // 128 gives -1. Size 0 had to leave earlier, since the shift count would be negative, and 8
  // bytes need no extension.
  const std::uint64_t sign = 1ull << (8 * size - 1);
  return static_cast<std::int64_t>((raw ^ sign) - sign);
}

double CellNumber(const TFieldDef& def, const TableCell& cell) {
  if (cell.status != kCellValue) return 0;
  if (def.kind == FieldKind::Float || def.kind == FieldKind::DateTime) {
    double d = 0;
    // A cell of any other size keeps the 0 instead of being read past its end.
    if (cell.bytes.size() == 8) std::memcpy(&d, cell.bytes.data(), 8);
    return d;
  }
  if (def.kind == FieldKind::Extended) {
#if LDBL_MANT_DIG == 64
    // With a 64-bit mantissa, long double is the 80-bit format whose value fills the first 10
    // bytes; the rest is padding.
    long double e = 0;
    if (cell.bytes.size() == 10) std::memcpy(&e, cell.bytes.data(), 10);
    return static_cast<double>(e);
#else
    return 0;
#endif
  }
  return static_cast<double>(CellInteger(def, cell));
}

std::string FormatFloat(double d) {
  char buf[64];
  // 15 significant digits hide binary rounding noise, so 0.1 + 0.2 prints as 0.3. to_chars ignores
  // the locale, so the decimal sign is a point that from_chars reads back.
  const auto result = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
  return std::string(buf, result.ptr);
}

std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Rounds half to even and keeps the result within 32 bits.
std::int32_t RoundToInt32(double d) {
  // Examples: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor -3, which is odd, so it gives -2. NaN
  // becomes 0. The limits are tested before the cast because casting a double out of range is
  // undefined.
  if (std::isnan(d)) return 0;
  const double f = std::floor(d);
  const double diff = d - f;
  double r = f;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0)) r = f + 1;
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// Keeps the low bytes in two's complement: -1 in 2 bytes is FF FF, which CellInteger reads back as
// -1.
std::string FixedBytes(std::int64_t value, std::size_t size) {
  std::string bytes(size, '\0');
  PutLE(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint64_t>(value), size);
  return bytes;
}

// Gives the sorts a consistent order for any content: nulls come first and equal each other, and
// NaN comes after all numbers. Without the NaN rule the comparison would contradict itself, which
// std::stable_sort does not allow.
int CompareCells(const TFieldDef& def, const TableCell& a, const TableCell& b, bool ignoreCase) {
  const bool an = a.status != kCellValue, bn = b.status != kCellValue;
  if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
  if (IsNumberKind(def.kind)) {
    const double x = CellNumber(def, a), y = CellNumber(def, b);
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) == std::isnan(y) ? 0 : (std::isnan(x) ? 1 : -1);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const std::size_t n = std::min(a.bytes.size(), b.bytes.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes from 0x80 up, such as Cyrillic letters in Windows-1251, sort
    // after ASCII even where char is signed. Case is ignored for ASCII letters alone.
    const unsigned char x = static_cast<unsigned char>(ignoreCase ? AsciiUpper(a.bytes[i]) : a.bytes[i]);
    const unsigned char y = static_cast<unsigned char>(ignoreCase ? AsciiUpper(b.bytes[i]) : b.bytes[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is the beginning of the other, the shorter one comes first.
  return a.bytes.size() == b.bytes.size() ? 0 : (a.bytes.size() < b.bytes.size() ? -1 : 1);
}

// Null and empty text both come out as an empty string; use IsNull to tell them apart. String
// cells return their stored bytes without conversion, while WideString cells are converted to
// UTF-8.
std::string CellAsString(const TFieldDef& def, const TableCell& cell) {
  if (cell.status != kCellValue) return {};
  switch (def.kind) {
    case FieldKind::String:
    case FieldKind::Bytes:
    case FieldKind::Reference:
      return cell.bytes;
    case FieldKind::WideString:
      return QString::fromUtf16(reinterpret_cast<const char16_t*>(cell.bytes.data()),
                                static_cast<qsizetype>(cell.bytes.size() / 2))
          .toStdString();
    case FieldKind::Boolean:
      return CellInteger(def, cell) ? "True" : "False";
    case FieldKind::Float:
    case FieldKind::Extended:
    case FieldKind::DateTime:
      return FormatFloat(CellNumber(def, cell));
    default:
      if (IsIntegerKind(def.kind)) return std::to_string(CellInteger(def, cell));
      return {};
  }
}

// Gives -1 when the type has no converter, so the result must not be taken for a size unchecked.
std::int64_t FixedSizeOf(const TFieldDef& def) {
  const auto conv = MakeConverter(def.type);
  return conv ? conv->FixedSize() : -1;
}

}  // namespace

// ---- field definitions ----

TFieldDef TFieldDef::MakeString(const std::string& name, int width) {
  TFieldDef def;
  def.name = name;
  def.type = width >= 254 ? ptype::kString2 : ptype::kString1;
  def.kind = FieldKind::String;
  def.width = width;
  def.hasWidth = true;
  return def;
}

TFieldDef TFieldDef::MakeFloat(const std::string& name) {
  TFieldDef def;
  def.name = name;
  def.type = ptype::kFloat8;
  def.kind = FieldKind::Float;
  return def;
}

// ---- fields ----

const TFieldDef& TField::Def() const { return table_->def_.fields.at(index_); }

// A TField holds the table and a column index, not a row, so it follows the cursor. With no active
// row the field counts as null, and the readers below return empty text or 0.
bool TField::IsNull() const {
  const TableRow* row = table_->ActiveRow();
  return !row || row->cells.at(index_).status != kCellValue;
}

std::string TField::AsString() const {
  const TableRow* row = table_->ActiveRow();
  return row ? CellAsString(Def(), row->cells.at(index_)) : std::string();
}

std::int32_t TField::AsInteger() const {
  const TableRow* row = table_->ActiveRow();
  if (!row) return 0;
  const TableCell& cell = row->cells.at(index_);
  if (cell.status != kCellValue) return 0;
  const TFieldDef& def = Def();
  // Floats are rounded half to even and limited to 32 bits, so a stored 3000000000 reads as
  // 2147483647.
  if (IsNumberKind(def.kind)) return RoundToInt32(CellNumber(def, cell));
  if (def.kind == FieldKind::String) {
    const std::string text = Trimmed(cell.bytes);
    std::int32_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text has to be used up: " 12 " gives 12, while "12x", an empty text or a number
    // beyond 32 bits throws.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
      throw EDatabaseError("'" + cell.bytes + "' is not a valid integer value");
    return v;
  }
  throw EDatabaseError("Field '" + def.name + "' cannot be read as an integer");
}

double TField::AsFloat() const {
  const TableRow* row = table_->ActiveRow();
  if (!row) return 0;
  const TableCell& cell = row->cells.at(index_);
  if (cell.status != kCellValue) return 0;
  const TFieldDef& def = Def();
  if (IsNumberKind(def.kind)) return CellNumber(def, cell);
  if (def.kind == FieldKind::String) {
    const std::string text = Trimmed(cell.bytes);
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
      throw EDatabaseError("'" + cell.bytes + "' is not a valid floating point value");
    return v;
  }
  throw EDatabaseError("Field '" + def.name + "' cannot be read as a number");
}

// The gate for cell writes: it throws outside edit and insert mode, and it sets modified_, by
// which CheckBrowseMode chooses between Post and Cancel. The setters call it after their checks,
// so a refused value leaves cell and flag as they were.
TableCell& TField::WritableCell() {
  TableRow* row = table_->EditRow();
  table_->modified_ = true;
  return row->cells.at(index_);
}

void TField::Clear() {
  TableCell& cell = WritableCell();
  cell.status = kCellNull;
  cell.bytes.clear();
  cell.nested.clear();
}

void TField::SetAsString(const std::string& value) {
  const TFieldDef& def = Def();
  if (def.kind == FieldKind::String) {
    std::string text = value;
    // The cut comes before the stripping, so spaces bared by the cut go too: with width 5, "abcd
    // ef" becomes "abcd " and then "abcd". The width counts bytes.
    if (def.width > 0 && text.size() > static_cast<std::size_t>(def.width)) text.resize(def.width);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    TableCell& cell = WritableCell();
    // An empty text is stored as a value here, not as null; for the number kinds below it clears
    // the cell.
    cell.status = kCellValue;
    cell.bytes = std::move(text);
    return;
  }
  if (!IsNumberKind(def.kind) || def.kind == FieldKind::Extended)
    throw EDatabaseError("Field '" + def.name + "' cannot be modified");
  const std::string text = Trimmed(value);
  if (text.empty()) {
    Clear();
    return;
  }
  if (def.kind == FieldKind::Boolean) {
    if (SameIgnoringAsciiCase(text, "True") || text == "1") return SetAsInteger(1);
    if (SameIgnoringAsciiCase(text, "False") || text == "0") return SetAsInteger(0);
    throw EDatabaseError("'" + value + "' is not a valid boolean value");
  }
  if (IsIntegerKind(def.kind)) {
    // Parsed as 64 bits instead of going through SetAsInteger, which would limit wide integer
    // fields to 32 bits.
    std::int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
      throw EDatabaseError("'" + value + "' is not a valid integer value");
    TableCell& cell = WritableCell();
    cell.status = kCellValue;
    cell.bytes = FixedBytes(v, static_cast<std::size_t>(FixedSizeOf(def)));
    return;
  }
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size())
    throw EDatabaseError("'" + value + "' is not a valid floating point value");
  SetAsFloat(v);
}

void TField::SetAsInteger(std::int32_t value) {
  const TFieldDef& def = Def();
  if (def.kind == FieldKind::String) return SetAsString(std::to_string(value));
  if (IsIntegerKind(def.kind)) {
    TableCell& cell = WritableCell();
    cell.status = kCellValue;
    // Booleans are stored as 0 or 1, whatever nonzero number was given.
    const std::int64_t v = def.kind == FieldKind::Boolean ? (value != 0) : value;
    cell.bytes = FixedBytes(v, static_cast<std::size_t>(FixedSizeOf(def)));
    return;
  }
  // Float and DateTime fields are stored there; the remaining kinds throw there.
  SetAsFloat(value);
}

void TField::SetAsFloat(double value) {
  const TFieldDef& def = Def();
  if (def.kind == FieldKind::String) return SetAsString(FormatFloat(value));
  // Whole-number fields take the rounded value, so 2.5 is stored as 2. SetAsInteger handles these
  // kinds itself, so the two methods do not call each other in a circle.
  if (IsIntegerKind(def.kind)) return SetAsInteger(RoundToInt32(value));
  if (def.kind != FieldKind::Float && def.kind != FieldKind::DateTime)
    throw EDatabaseError("Field '" + def.name + "' cannot be modified");
  TableCell& cell = WritableCell();
  cell.status = kCellValue;
  cell.bytes.assign(8, '\0');
  std::memcpy(cell.bytes.data(), &value, 8);
}

// ---- table ----

ChipTable::ChipTable() = default;
ChipTable::~ChipTable() = default;

// Drops structure, rows and any pending edit. Listeners, the filter and its switch, the scroll
// handler and indexField_ are left alone, so they apply to the next table loaded. Nobody is told
// here; the callers send Change::Reset.
void ChipTable::Reset() {
  def_ = TableDef{};
  rows_.clear();
  view_.clear();
  current_ = -1;
  eof_ = bof_ = true;
  state_ = TDataSetState::Inactive;
  modified_ = false;
  editRow_.reset();
  editTarget_ = nullptr;
  insertBefore_ = nullptr;
  logChanges_ = true;
  changeLog_.reset();
  autoIncValue_.reset();
  fieldLinks_.reset();
  defaultOrder_.clear();
}

void ChipTable::CreateDataSet(std::vector<TFieldDef> fields) {
  Reset();
  def_.fields = std::move(fields);
  state_ = TDataSetState::Browse;
  RebuildView(nullptr);
  Notify(Change::Reset);
  DoAfterScroll();
}

void ChipTable::Close() {
  Reset();
  Notify(Change::Reset);
}

std::uint32_t ChipTable::ColumnDescCount() const {
  // Counts a nested table's columns on top of the field that holds them: 3 fields, one of them
  // with 2 nested columns, make 5. It is a std::function because the lambda calls itself.
  std::function<std::uint32_t(const TableDef&)> count = [&](const TableDef& def) {
    std::uint32_t n = 0;
    for (const TFieldDef& f : def.fields) n += 1 + (f.nested ? count(*f.nested) : 0);
    return n;
  };
  return count(def_);
}

// The first match wins when names differ only in ASCII case.
int ChipTable::FindField(const std::string& name) const {
  for (std::size_t i = 0; i < def_.fields.size(); ++i)
    if (SameIgnoringAsciiCase(def_.fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

TField ChipTable::FieldByName(const std::string& name) {
  const int index = FindField(name);
  if (index < 0) throw EDatabaseError("Field '" + name + "' not found");
  return TField(*this, index);
}

TField ChipTable::Fields(int index) {
  if (index < 0 || index >= FieldCount()) throw EDatabaseError("Field index out of range");
  return TField(*this, index);
}

void ChipTable::CheckActive() const {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

// The order matters: while a filter callback runs, fields have to show the row being tested, even
// if an edit is open. Next comes the pending edit, then the row under the cursor.
const TableRow* ChipTable::ActiveRow() const {
  if (filterRow_) return filterRow_;
  if (editRow_) return editRow_.get();
  return current_ >= 0 ? view_[current_] : nullptr;
}

TableRow* ChipTable::EditRow() {
  if (!editRow_) throw EDatabaseError("Dataset not in edit or insert mode");
  return editRow_.get();
}

TableRow ChipTable::BlankRow() const {
  TableRow row;
  row.cells.resize(def_.fields.size());
  return row;
}

std::vector<TableRow*> ChipTable::DefaultOrder() const {
  std::vector<TableRow*> order;
  order.reserve(rows_.size());
  for (const auto& row : rows_) order.push_back(row.get());
  if (!defaultOrder_.empty()) {
    std::stable_sort(order.begin(), order.end(), [&](const TableRow* a, const TableRow* b) {
      for (const std::uint16_t key : defaultOrder_) {
        // A key packs three things: the low 14 bits are the column counted from 1, 0x4000 ignores
        // case and 0x8000 reverses the order. 0x8002 is the second column, descending. A key with
        // column 0 wraps to a huge index and is skipped by the next line.
        const std::size_t column = (key & 0x3FFF) - 1u;
        if (column >= def_.fields.size()) continue;
        int c = CompareCells(def_.fields[column], a->cells[column], b->cells[column], key & 0x4000);
        if (key & 0x8000) c = -c;
        if (c) return c < 0;
      }
      return false;
    });
  }
  return order;
}

// keep is the row that should stay current. It is compared as a pointer and not read, so null is
// allowed and means no preference.
void ChipTable::RebuildView(const TableRow* keep) {
  view_.clear();
  for (TableRow* row : DefaultOrder()) {
    // These rows stay in rows_ but are not shown.
    if (row->state & kChangeLogOnlyStates) continue;
    if (filtered_ && onFilterRecord_) {
      bool accept = true;
      filterRow_ = row;
      try {
        onFilterRecord_(*this, accept);
      } catch (...) {
        // Must be cleared on this way out too, or later field reads would still go to the tested
        // row.
        filterRow_ = nullptr;
        throw;
      }
      filterRow_ = nullptr;
      if (!accept) continue;
    }
    view_.push_back(row);
  }
  const int index = FindField(indexField_);
  if (index >= 0) {
    const TFieldDef& def = def_.fields[index];
    // A stable sort on top of the default order: rows with equal index values keep that order
    // among themselves.
    std::stable_sort(view_.begin(), view_.end(), [&](const TableRow* a, const TableRow* b) {
      return CompareCells(def, a->cells[index], b->cells[index], false) < 0;
    });
  }
  const auto it = std::find(view_.begin(), view_.end(), keep);
  // If keep is gone or filtered out, the first row becomes current; an empty view gives -1.
  current_ = it != view_.end() ? static_cast<int>(it - view_.begin()) : (view_.empty() ? -1 : 0);
  eof_ = bof_ = view_.empty();
}

// Since the loop runs over a copy, a listener removed during the round is still called for this
// change.
void ChipTable::Notify(Change change) {
  const auto listeners = listeners_;  // a listener may remove itself
  for (const auto& entry : listeners) entry.second(change);
}

void ChipTable::DoAfterScroll() {
  Notify(Change::Scroll);
  // Active is tested after the listeners ran, because one of them may have closed the table.
  if (afterScroll_ && Active()) afterScroll_(*this);
}

// Callers set eof_ and bof_ beforehand, so the handlers already see the new flags. No event is
// sent when the position stays the same.
void ChipTable::MoveTo(int index) {
  const int before = current_;
  current_ = index;
  if (current_ != before) DoAfterScroll();
}

// Post may sort the row elsewhere and change current_, so callers have to take positions and row
// pointers after this call, not before.
void ChipTable::CheckBrowseMode() {
  CheckActive();
  if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) {
    if (modified_) Post();
    else Cancel();
  }
}

void ChipTable::SetRecNo(int recNo) {
  CheckBrowseMode();
  // recNo counts from 1. A number out of range leaves the cursor alone, but a pending edit has
  // already been settled.
  if (recNo < 1 || recNo > RecordCount()) return;
  eof_ = bof_ = false;
  MoveTo(recNo - 1);
}

void ChipTable::First() {
  CheckBrowseMode();
  bof_ = true;
  eof_ = view_.empty();
  if (!view_.empty()) MoveTo(0);
}

// eof_ turns true on the step beyond the last row, not on reaching it. With 2 rows the first call
// moves to row 2 and the second sets eof_ and stays there, so a loop until eof_ handles both rows.
void ChipTable::Next() {
  CheckBrowseMode();
  bof_ = false;
  if (current_ + 1 < RecordCount()) {
    eof_ = false;
    MoveTo(current_ + 1);
  } else {
    eof_ = true;
  }
}

void ChipTable::Prior() {
  CheckBrowseMode();
  eof_ = false;
  if (current_ > 0) {
    bof_ = false;
    MoveTo(current_ - 1);
  } else {
    bof_ = true;
  }
}

void ChipTable::Last() {
  CheckBrowseMode();
  eof_ = true;
  bof_ = view_.empty();
  if (!view_.empty()) MoveTo(RecordCount() - 1);
}

// Searches the visible rows in display order for an exact, case-sensitive match of the text form.
// Rows hidden by the filter are not found, and without a match the cursor does not move.
bool ChipTable::Locate(const std::string& field, const std::string& value) {
  CheckBrowseMode();
  const int index = FieldByName(field).index_;
  const TFieldDef& def = def_.fields[index];
  for (int i = 0; i < RecordCount(); ++i) {
    const TableCell& cell = view_[i]->cells[index];
    // The status test keeps a null cell from matching an empty value.
    if (cell.status == kCellValue && CellAsString(def, cell) == value) {
      eof_ = bof_ = false;
      MoveTo(i);
      return true;
    }
  }
  return false;
}

void ChipTable::SetIndexFieldNames(const std::string& field) {
  // Checked before anything changes, so the old order survives the exception. On a closed table
  // the name is just stored; if a later table lacks that field, RebuildView skips the index sort.
  if (!field.empty() && Active()) FieldByName(field);  // an unknown field is an error
  if (Active()) CheckBrowseMode();
  indexField_ = field;
  if (!Active()) return;
  const TableRow* keep = current_ >= 0 ? view_[current_] : nullptr;
  RebuildView(keep);
  Notify(Change::Data);
  DoAfterScroll();
}

void ChipTable::SetFiltered(bool on) {
  if (Active()) CheckBrowseMode();
  filtered_ = on;
  if (Active()) Refresh();
}

// Runs the filter again over the stored rows, which is needed after its criteria change, and keeps
// the current row if it still passes.
void ChipTable::Refresh() {
  CheckBrowseMode();
  const TableRow* keep = current_ >= 0 ? view_[current_] : nullptr;
  RebuildView(keep);
  Notify(Change::Data);
  DoAfterScroll();
}

void ChipTable::BeginInsert(bool append) {
  CheckBrowseMode();
  insertBefore_ = nullptr;
  // A place for the new row matters only in an unsorted table; elsewhere the sort decides it. Null
  // means the end of rows_.
  if (!append && indexField_.empty() && defaultOrder_.empty() && current_ >= 0)
    insertBefore_ = view_[current_];
  editRow_ = std::make_unique<TableRow>(BlankRow());
  editTarget_ = nullptr;
  state_ = TDataSetState::Insert;
  modified_ = false;
  Notify(Change::State);
  // current_ has not moved, but the fields now show the blank row, so scroll handlers have to run.
  DoAfterScroll();
}

void ChipTable::Insert() { BeginInsert(false); }
void ChipTable::Append() { BeginInsert(true); }

void ChipTable::Edit() {
  CheckActive();
  if (state_ != TDataSetState::Browse || current_ < 0) return;
  editTarget_ = view_[current_];
  // Editing a copy lets Cancel simply drop it. editTarget_ stays valid meanwhile because each row
  // is a separate heap object owned by rows_.
  editRow_ = std::make_unique<TableRow>(*editTarget_);
  state_ = TDataSetState::Edit;
  modified_ = false;
  Notify(Change::State);
}

void ChipTable::Post() {
  CheckActive();
  if (state_ == TDataSetState::Browse) return;
  const TableRow* posted = nullptr;
  if (state_ == TDataSetState::Insert) {
    // With insertBefore_ null no row matches, so the search ends at rows_.end() and the row is
    // appended.
    auto it = std::find_if(rows_.begin(), rows_.end(),
                           [&](const std::unique_ptr<TableRow>& r) { return r.get() == insertBefore_; });
    posted = rows_.insert(it, std::move(editRow_))->get();
  } else {
    *editTarget_ = std::move(*editRow_);
    posted = editTarget_;
  }
  // The edit state is cleared before the rebuild and the events, so handlers find the table in
  // Browse and may start another edit.
  editRow_.reset();
  editTarget_ = nullptr;
  insertBefore_ = nullptr;
  state_ = TDataSetState::Browse;
  modified_ = false;
  // The posted row stays current wherever the sort puts it; if the filter now hides it, the first
  // row becomes current.
  RebuildView(posted);
  Notify(Change::Data);
  Notify(Change::State);
  DoAfterScroll();
}

void ChipTable::Cancel() {
  CheckActive();
  if (state_ == TDataSetState::Browse) return;
  const bool wasInsert = state_ == TDataSetState::Insert;
  editRow_.reset();
  editTarget_ = nullptr;
  insertBefore_ = nullptr;
  state_ = TDataSetState::Browse;
  modified_ = false;
  Notify(Change::State);
  // Dropping an insert brings the former row back into the fields, which counts as a scroll;
  // dropping an edit stays on the same row.
  if (wasInsert) DoAfterScroll();
}

void ChipTable::Delete() {
  CheckActive();
  // A row not yet posted is not in rows_, so deleting it means discarding it.
  if (state_ == TDataSetState::Insert) return Cancel();
  if (state_ == TDataSetState::Edit) Cancel();
  if (current_ < 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  const TableRow* doomed = view_[current_];
  const int position = current_;
  // Chosen while view_ is still valid: with rows A, B, C, deleting B goes to C, and deleting C
  // goes to B.
  const TableRow* next = position + 1 < RecordCount() ? view_[position + 1]
                                                  : (position > 0 ? view_[position - 1] : nullptr);
  // From here until RebuildView, view_ still holds the pointer to the freed row and must not be
  // used.
  rows_.erase(std::find_if(rows_.begin(), rows_.end(),
                           [&](const std::unique_ptr<TableRow>& r) { return r.get() == doomed; }));
  RebuildView(next);
  Notify(Change::Data);
  DoAfterScroll();
}

// Swaps in other rows under the existing field definitions, so each row must have a cell per
// field. A pending edit is dropped, not posted, and the change log goes because it belongs to the
// old rows.
void ChipTable::TakeRows(std::vector<std::unique_ptr<TableRow>> rows) {
  editRow_.reset();
  editTarget_ = nullptr;
  insertBefore_ = nullptr;
  state_ = TDataSetState::Browse;
  modified_ = false;
  rows_ = std::move(rows);
  changeLog_.reset();
  RebuildView(nullptr);
  Notify(Change::Reset);
  DoAfterScroll();
}

void ChipTable::EmptyDataSet() {
  CheckActive();
  TakeRows({});
}

void ChipTable::ReplaceRows(ChipTable& source) {
  CheckActive();
  // Settles the source's pending edit first, so a modified row is posted and moves along with the
  // rest.
  source.CheckBrowseMode();
  const auto& mine = def_.fields;
  const auto& theirs = source.def_.fields;
  // Same fields means the same count, order, names without regard to ASCII case, and types; widths
  // are not compared. A mismatch throws before any row has moved.
  const bool same = mine.size() == theirs.size() &&
                    std::equal(mine.begin(), mine.end(), theirs.begin(), [](const TFieldDef& a, const TFieldDef& b) {
                      return SameIgnoringAsciiCase(a.name, b.name) && a.type == b.type;
                    });
  if (!same) throw EDatabaseError("The records to take have other fields");
  std::vector<std::unique_ptr<TableRow>> taken = std::move(source.rows_);
  source.rows_.clear();
  // The source's view_ still points at the rows just taken and has to be emptied before its
  // listeners run.
  source.RebuildView(nullptr);
  source.Notify(Change::Reset);
  TakeRows(std::move(taken));
}

// Reads by position in the view without moving the cursor. It shows posted values: a pending edit
// is not visible here, unlike through TField.
std::string ChipTable::AsStringAt(int index, int field) const {
  if (index < 0 || index >= RecordCount()) return {};
  return CellAsString(def_.fields.at(field), view_[index]->cells.at(field));
}

bool ChipTable::IsNullAt(int index, int field) const {
  if (index < 0 || index >= RecordCount()) return true;
  return view_[index]->cells.at(field).status != kCellValue;
}

int ChipTable::AddListener(Listener listener) {
  // The id is handed out once and kept by the caller for RemoveListener; removing an unknown id
  // does nothing.
  listeners_.emplace_back(nextListenerId_, std::move(listener));
  return nextListenerId_++;
}

void ChipTable::RemoveListener(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [&](const auto& entry) { return entry.first == id; }),
                   listeners_.end());
}

// Includes rows that the filter or their state keeps out of the view, in stored order and without
// sorting. The pointers hold until those rows are deleted or replaced.
std::vector<const TableRow*> ChipTable::StoredRows() const {
  std::vector<const TableRow*> rows;
  for (const auto& row : rows_) rows.push_back(row.get());
  return rows;
}

}  // namespace fennark
