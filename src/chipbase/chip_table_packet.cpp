// The chip table's data packet: which params a loaded packet applies and which it keeps, how
// values are limited, which rows count as records, and every byte a save writes.

#include "base/ascii_case.h"
#include "chipbase/chip_table.h"
#include "chipbase/packet_reader.h"
#include "chipbase/packet_writer.h"

#include <algorithm>
#include <cstring>

namespace fennark {

namespace {

// Subtype names the table knows (applied and generated again); any other is kept.
bool KnownSubtype(const std::string& name) {
  static const char* const kKnown[] = {"MONEY", "AUTOINC", "BINARY", "TEXT", "FORMATTED",
                                       "GRAPHICS", "WIDETEXT", "GUID", "FIXED", "FIXEDWIDE",
                                       "HMEMO", "HBINARY", "BFILE", "OLE", "TYPEDBINARY"};
  const std::string u = AsciiUpper(name);
  return std::any_of(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return u == k; });
}

// An integer param value of 1, 2, 4 or 8 bytes; false for any other form.
bool ParamInteger(const KeptParam& p, std::int64_t* value) {
  const int code = ptype::Code(p.type);
  const std::size_t size = p.value.size();
  if (ptype::IsArray(p.type) || ptype::IsVarying(p.type)) return false;
  if (code != ptype::kInt && code != ptype::kUInt && code != ptype::kBool) return false;
  if (size != 1 && size != 2 && size != 4 && size != 8) return false;
  const std::uint64_t raw = GetLE(reinterpret_cast<const std::uint8_t*>(p.value.data()), size);
  if (code == ptype::kInt && size < 8) {
    const std::uint64_t sign = 1ull << (8 * size - 1);
    *value = static_cast<std::int64_t>((raw ^ sign) - sign);
  } else {
    *value = static_cast<std::int64_t>(raw);
  }
  return true;
}

// The kind of a column's type word; false for a type the table does not take.
bool KindOf(std::uint32_t type, FieldKind* kind) {
  switch (ptype::Code(type)) {
    case ptype::kInt: *kind = FieldKind::Integer; return true;
    case ptype::kUInt: *kind = FieldKind::Unsigned; return true;
    case ptype::kBool: *kind = FieldKind::Boolean; return true;
    case ptype::kFloat: *kind = ptype::Size(type) == 10 ? FieldKind::Extended : FieldKind::Float; return true;
    case ptype::kBcd: *kind = FieldKind::Bcd; return true;
    case ptype::kDate: *kind = FieldKind::Date; return true;
    case ptype::kTime: *kind = FieldKind::Time; return true;
    case ptype::kDateTime: *kind = FieldKind::DateTime; return true;
    case ptype::kString: *kind = FieldKind::String; return true;
    case ptype::kWideString: *kind = FieldKind::WideString; return true;
    case ptype::kBytes:
    case ptype::kBytesAlt: *kind = FieldKind::Bytes; return true;
    case ptype::kRecord: *kind = FieldKind::Record; return true;
    case ptype::kArrayCol: *kind = FieldKind::Array; return true;
    case ptype::kNested: *kind = FieldKind::Nested; return true;
    case ptype::kReference: *kind = FieldKind::Reference; return true;
    case ptype::kSqlTimeStamp: *kind = FieldKind::SqlTimeStamp; return true;
    case ptype::kFmtBcd: *kind = FieldKind::FmtBcd; return true;
    default: return false;
  }
}

bool HasWidthParam(FieldKind kind) {
  return kind == FieldKind::String || kind == FieldKind::WideString ||
         kind == FieldKind::Bytes || kind == FieldKind::Bcd || kind == FieldKind::FmtBcd;
}

// In a varying type the size is that of the length prefix, so 4 means values that may run far
// beyond the column's width. ReadRow does not hold these to valueLimit.
bool LongValues(const TFieldDef& f) { return ptype::IsVarying(f.type) && ptype::Size(f.type) == 4; }

// The bytes a value of the column takes in a record; 0 when nothing limits it here.
std::size_t StoredSize(const TFieldDef& f) {
  switch (f.kind) {
    case FieldKind::String: return static_cast<std::size_t>(f.width) + 1;
    case FieldKind::WideString: return (static_cast<std::size_t>(f.width) + 1) * 2;
    case FieldKind::Bytes:
      return ptype::IsVarying(f.type) ? static_cast<std::size_t>(f.width) : ptype::Size(f.type);
    default: {
      const auto conv = MakeConverter(f.type);
      return conv && conv->FixedSize() > 0 ? static_cast<std::size_t>(conv->FixedSize()) : 0;
    }
  }
}

std::size_t LargestStoredSize(const TableDef& def) {
  std::size_t n = 0;
  for (const TFieldDef& f : def.fields) {
    n = std::max(n, StoredSize(f));
    if (f.nested) n = std::max(n, LargestStoredSize(*f.nested));
  }
  return n;
}

}  // namespace

struct PacketLoad {
  DSEXTRACT reader;
  TableDef top;
  std::vector<TableDef*> levels;  // the table definition of each reader level
  std::optional<KeptParam> changeLog, autoIncValue, fieldLinks;
  std::vector<std::uint16_t> defaultOrder;
  // The starting value is a floor: Run raises it once the columns are known and before the first
  // row is read.
  std::size_t valueLimit = 258;

  // Reads the params of the current scope until the list ends.
  DSResult ReadParams(std::vector<KeptParam>* params) {
    for (;;) {
      std::uint32_t length = 0;
      DSResult r = reader.GetParamLength(&length);
      if (r == DS_END_OF_LIST) return reader.GetParam(nullptr, nullptr, nullptr, nullptr);
      if (r) return r;
      char name[256];
      KeptParam p;
      p.value.resize(std::max<std::uint32_t>(length, 1));
      std::uint32_t capacity = static_cast<std::uint32_t>(p.value.size());
      r = reader.GetParam(name, &p.type, &capacity, p.value.data());
      if (r) return r;
      p.value.resize(capacity);
      if (p.value.empty()) continue;  // an empty param is passed over
      p.name = name;
      params->push_back(std::move(p));
    }
  }

  DSResult ApplyColumnParams(TFieldDef& f, std::vector<KeptParam> params) {
    for (KeptParam& p : params) {
      const std::string name = AsciiUpper(p.name);
      std::int64_t v = 0;
      if (name == "WIDTH" || name == "ELEMENTS") {
        if (!ParamInteger(p, &v) || v < 0 || v > 0xFFFF) return DS_BAD_ARGUMENT;
        f.width = static_cast<int>(v);
        f.hasWidth = true;
        if (name == "ELEMENTS") f.params.push_back(std::move(p));  // no generated form of its own
      } else if (name == "DECIMALS") {
        if (!ParamInteger(p, &v) || v < 0 || v > 0xFFFF) return DS_BAD_ARGUMENT;
        f.decimals = static_cast<int>(v);
      } else if (name == "SUBTYPE") {
        if (ptype::Code(p.type) != ptype::kString) return DS_BAD_ARGUMENT;
        const std::string subtype(p.value.c_str());
        if (KnownSubtype(subtype)) f.subtype = subtype;
        else f.params.push_back(std::move(p));
      } else if (name == "CALCULATED") {
        if (!ParamInteger(p, &v)) return DS_BAD_ARGUMENT;
        f.calculated = v != 0;
      } else {
        f.params.push_back(std::move(p));
      }
    }
    if (f.kind == FieldKind::String && !f.hasWidth) {
      if (ptype::IsVarying(f.type)) return DS_BAD_ARGUMENT;
      f.width = std::max<int>(0, static_cast<int>(ptype::Size(f.type)) - 1);
      f.hasWidth = true;
    }
    return DS_OK;
  }

  DSResult ApplyDatasetParams(std::vector<KeptParam> params) {
    for (KeptParam& p : params) {
      const std::string name = AsciiUpper(p.name);
      if (name == "CHANGE_LOG") {
        if (!ptype::IsArray(p.type) || ptype::Code(p.type) != ptype::kUInt ||
            ptype::Size(p.type) != 4 || p.value.size() < 4 ||
            GetLE(reinterpret_cast<const std::uint8_t*>(p.value.data()), 4) == 0)
          return DS_BAD_ARGUMENT;
        changeLog = std::move(p);
      } else if (name == "AUTOINCVALUE") {
        autoIncValue = std::move(p);
      } else if (name == "MD_FIELDLINKS") {
        fieldLinks = std::move(p);
      } else if (name == "DEFAULT_ORDER" || name == "UNIQUE_KEY" || name == "PRIMARY_KEY") {
        if (!ptype::IsArray(p.type)) return DS_BAD_ARGUMENT;
        if (name == "DEFAULT_ORDER" && ptype::Size(p.type) == 2) {
          const auto* v = reinterpret_cast<const std::uint8_t*>(p.value.data());
          const std::uint64_t count = GetLE(v, 4);
          for (std::uint64_t i = 0; i < count; ++i)
            defaultOrder.push_back(static_cast<std::uint16_t>(GetLE(v + 4 + 2 * i, 2)));
        }
        top.datasetParams.push_back(std::move(p));
      } else {
        top.datasetParams.push_back(std::move(p));
      }
    }
    return DS_OK;
  }

  DSResult ReadMetadata() {
    levels.push_back(&top);
    for (;;) {
      const int level = reader.CurrentLevel();
      PacketColumnDesc desc;
      DSResult r = reader.GetColumnDesc(&desc);
      if (r == DS_OK) {
        TFieldDef f;
        f.name = desc.Name();
        f.type = desc.type;
        f.attributes = desc.attributes;
        if (ptype::IsArray(desc.type) || !KindOf(desc.type, &f.kind)) return DS_UNSUPPORTED_TYPE;
        if (f.kind == FieldKind::Nested) {
          f.nested = std::make_shared<TableDef>();
          levels.push_back(f.nested.get());
        }
        std::vector<KeptParam> params;
        r = ReadParams(&params);
        if (r != DS_END_OF_LIST) return r;
        if (DSResult a = ApplyColumnParams(f, std::move(params))) return a;
        levels[level]->fields.push_back(std::move(f));
        continue;
      }
      if (r != DS_END_OF_LIST) return r;
      // The dataset params of the level now current.
      const int datasetLevel = reader.CurrentLevel();
      if (datasetLevel == 0 && top.fields.empty()) return DS_BAD_PACKET;
      std::vector<KeptParam> params;
      r = ReadParams(&params);
      if (r != DS_END_OF_LIST) return r;
      if (datasetLevel == 0) {
        if (DSResult a = ApplyDatasetParams(std::move(params))) return a;
      } else {
        auto& kept = levels[datasetLevel]->datasetParams;
        std::move(params.begin(), params.end(), std::back_inserter(kept));
      }
      const auto phase = reader.CurrentPhase();
      if (phase == DSEXTRACT::Phase::Rows || phase == DSEXTRACT::Phase::End) return DS_OK;
    }
  }

  DSResult ReadRow(const TableDef& def, TableRow* row) {
    std::uint8_t state = 0;
    std::uint32_t length = 1;
    int status = 0;
    if (DSResult r = reader.GetFieldValue(&length, &state, &status)) return r;
    row->state = state;
    row->cells.resize(def.fields.size());
    std::string buffer;
    for (std::size_t j = 0; j < def.fields.size(); ++j) {
      const TFieldDef& f = def.fields[j];
      TableCell& cell = row->cells[j];
      std::uint32_t needed = 0;
      if (DSResult r = reader.GetFieldLength(&needed)) return r;
      if (needed > valueLimit && !LongValues(f)) return DS_BAD_ARGUMENT;
      buffer.resize(std::max<std::uint32_t>(needed, 4));
      length = static_cast<std::uint32_t>(buffer.size());
      const DSResult r = reader.GetFieldValue(&length, buffer.data(), &status);
      if (r == DS_NULL_VALUE) {
        cell.status = kCellNull;
        continue;
      }
      if (r) return r;
      if (status == 2) {
        cell.status = kCellUnchanged;
        continue;
      }
      cell.status = kCellValue;
      if (f.kind == FieldKind::Nested) {
        std::int32_t count;
        std::memcpy(&count, buffer.data(), 4);
        cell.nested.resize(count > 0 ? count : 0);
        for (TableRow& inner : cell.nested) {
          if (DSResult n = ReadRow(*f.nested, &inner)) return n;
        }
        continue;
      }
      cell.bytes.assign(buffer.data(), length);
      if (f.kind == FieldKind::String) {
        if (cell.bytes.size() > static_cast<std::size_t>(f.width)) cell.bytes.resize(f.width);
        cell.bytes.resize(std::strlen(cell.bytes.c_str()));
      }
    }
    return DS_OK;
  }

  DSResult Run(const std::uint8_t* data, std::size_t size, std::vector<std::unique_ptr<TableRow>>* rows) {
    if (DSResult r = reader.Open(data, size)) return r;
    if (!(reader.Header().flags & kPacketHasMetadata)) return DS_NO_METADATA;
    if (DSResult r = ReadMetadata()) return r;
    valueLimit = std::max<std::size_t>(258, LargestStoredSize(top));
    while (reader.CurrentPhase() == DSEXTRACT::Phase::Rows) {
      auto row = std::make_unique<TableRow>();
      if (DSResult r = ReadRow(top, row.get())) return r;
      rows->push_back(std::move(row));
    }
    return DS_OK;
  }
};

DSResult ChipTable::LoadFromPacket(const std::uint8_t* data, std::size_t size) {
  PacketLoad load;
  std::vector<std::unique_ptr<TableRow>> rows;
  DSResult r;
  try {
    r = load.Run(data, size, &rows);
  } catch (const std::bad_alloc&) {
    r = DS_OUT_OF_MEMORY;
  }
  Reset();
  if (r) {
    Notify(Change::Reset);
    return r;
  }
  def_ = std::move(load.top);
  rows_ = std::move(rows);
  changeLog_ = std::move(load.changeLog);
  autoIncValue_ = std::move(load.autoIncValue);
  fieldLinks_ = std::move(load.fieldLinks);
  defaultOrder_ = std::move(load.defaultOrder);
  state_ = TDataSetState::Browse;
  if (FindField(indexField_) < 0) indexField_.clear();
  RebuildView(nullptr);
  Notify(Change::Reset);
  DoAfterScroll();
  return DS_OK;
}

DSResult ChipTable::LoadFromStream(TMemoryStream& stream) {
  const std::size_t start = std::min(stream.Position(), stream.Size());
  stream.SetPosition(stream.Size());
  return LoadFromPacket(stream.Data() + start, stream.Size() - start);
}

// ---- saving ----

namespace {

struct PacketSave {
  DSDATAPACKET writer;
  bool logChanges = false;

  static std::uint32_t SaveType(const TFieldDef& f, std::uint32_t descendants) {
    if (f.kind == FieldKind::String) return f.width >= 254 ? ptype::kString2 : ptype::kString1;
    if (f.kind == FieldKind::Float) return ptype::kFloat8;
    if (f.kind == FieldKind::Nested) return (f.type & ~ptype::kSizeMask) | (descendants & ptype::kSizeMask);
    return f.type;
  }

  static std::uint32_t Descendants(const TableDef& def) {
    std::uint32_t n = 0;
    for (const TFieldDef& f : def.fields) n += 1 + (f.nested ? Descendants(*f.nested) : 0);
    return n;
  }

  DSResult AddU16Param(const char* name, int value) {
    std::uint8_t v[2];
    PutLE(v, static_cast<std::uint16_t>(value), 2);
    return writer.AddParam(0, name, ptype::kUInt16, 2, v);
  }

  DSResult AddKept(int area, const KeptParam& p) {
    std::string value = p.value;
    if (ptype::IsVarying(p.type) && !ptype::IsArray(p.type)) value.insert(0, ptype::Size(p.type), '\0');
    return writer.AddParam(area, p.name.c_str(), p.type, static_cast<std::uint32_t>(value.size()),
                           value.data());
  }

  DSResult WriteColumns(const TableDef& def) {
    for (const TFieldDef& f : def.fields) {
      const std::uint32_t descendants = f.nested ? Descendants(*f.nested) : 0;
      if (DSResult r = writer.AddColumn(PacketColumnDesc(f.name, SaveType(f, descendants), f.attributes)))
        return r;
      if (!f.subtype.empty()) {
        std::string value(2, '\0');
        value += f.subtype;
        value += '\0';
        if (DSResult r = writer.AddParam(0, "SUBTYPE", ptype::kString2,
                                         static_cast<std::uint32_t>(value.size()), value.data()))
          return r;
      }
      if (f.decimals != 0 && f.kind != FieldKind::Record && f.kind != FieldKind::Array) {
        if (DSResult r = AddU16Param("DECIMALS", f.decimals)) return r;
      }
      if (HasWidthParam(f.kind) && f.hasWidth) {
        if (DSResult r = AddU16Param("WIDTH", f.width)) return r;
      }
      if (f.calculated) {
        if (DSResult r = AddU16Param("CALCULATED", 1)) return r;
      }
      for (const KeptParam& p : f.params) {
        if (DSResult r = AddKept(0, p)) return r;
      }
      if (f.nested) {
        if (DSResult r = WriteColumns(*f.nested)) return r;
        for (const KeptParam& p : f.nested->datasetParams) {
          if (DSResult r = AddKept(1, p)) return r;
        }
        if (DSResult r = writer.AddParam(1, nullptr, 0, 0, nullptr)) return r;
      }
    }
    return DS_OK;
  }

  bool Written(const TableRow& row) const { return logChanges || !(row.state & kChangeLogOnlyStates); }

  DSResult WriteRow(const TableDef& def, const TableRow& row) {
    const std::uint8_t state = logChanges ? row.state : 0;
    if (DSResult r = writer.WriteFieldValue(0, 1, &state)) return r;
    for (std::size_t j = 0; j < def.fields.size(); ++j) {
      const TFieldDef& f = def.fields[j];
      const TableCell& cell = row.cells[j];
      DSResult r = DS_OK;
      if (cell.status == kCellNull) {
        r = writer.WriteFieldValue(1, 0, nullptr);
      } else if (cell.status == kCellUnchanged) {
        r = writer.WriteFieldValue(2, 0, nullptr);
      } else if (f.kind == FieldKind::Nested) {
        const std::int32_t count = static_cast<std::int32_t>(
            std::count_if(cell.nested.begin(), cell.nested.end(), [&](const TableRow& n) { return Written(n); }));
        r = writer.WriteFieldValue(0, 4, &count);
        for (const TableRow& inner : cell.nested) {
          if (!r && Written(inner)) r = WriteRow(*f.nested, inner);
        }
      } else if (f.kind == FieldKind::String && cell.bytes.empty()) {
        static const char kEmpty[1] = {0};
        r = writer.WriteFieldValue(0, 1, kEmpty);
      } else {
        std::string bytes = cell.bytes;
        const auto conv = MakeConverter(SaveType(f, 0));
        if (conv && conv->FixedSize() >= 0) bytes.resize(static_cast<std::size_t>(conv->FixedSize()), '\0');
        r = writer.WriteFieldValue(0, static_cast<std::int64_t>(bytes.size()), bytes.data());
      }
      if (r) return r;
    }
    return DS_OK;
  }
};

}  // namespace

DSResult ChipTable::SaveToPacket(std::vector<std::uint8_t>& packet) {
  if (!Active()) return DS_NOT_ALLOWED;
  CheckBrowseMode();
  PacketSave save;
  save.logChanges = logChanges_;
  if (DSResult r = save.writer.SetXmlMode(0)) return r;
  if (DSResult r = save.writer.InitPacket(3, static_cast<std::uint16_t>(ColumnDescCount()))) return r;
  if (DSResult r = save.WriteColumns(def_)) return r;

  bool wroteDatasetParam = false;
  for (const auto* p : {logChanges_ ? &changeLog_ : nullptr, &autoIncValue_, &fieldLinks_}) {
    if (!p || !*p) continue;
    if (DSResult r = save.AddKept(1, **p)) return r;
    wroteDatasetParam = true;
  }
  for (const KeptParam& p : def_.datasetParams) {
    if (DSResult r = save.AddKept(1, p)) return r;
    wroteDatasetParam = true;
  }
  if (!wroteDatasetParam) {
    if (DSResult r = save.writer.AddParam(1, nullptr, 0, 0, nullptr)) return r;
  }

  std::vector<TableRow*> order;
  if (logChanges_) {
    for (const auto& row : rows_) order.push_back(row.get());
  } else {
    order = DefaultOrder();
  }
  for (const TableRow* row : order) {
    if (!save.Written(*row)) continue;
    if (DSResult r = save.WriteRow(def_, *row)) return r;
  }
  return save.writer.FinishPacket(&packet);
}

DSResult ChipTable::SaveToStream(TMemoryStream& stream) {
  std::vector<std::uint8_t> packet;
  if (DSResult r = SaveToPacket(packet)) return r;
  if (stream.Write(packet.data(), packet.size()) != packet.size()) return DS_OUT_OF_MEMORY;
  return DS_OK;
}

}  // namespace fennark
