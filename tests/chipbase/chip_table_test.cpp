/*
 * Drives ChipTable from two sides: loading and saving binary packets, and working on records in
 * memory. The packet tests build bytes with PacketBytes or DSDATAPACKET, load them, and compare
 * field values or saved bytes. The record tests start from four known chips and follow the current
 * record, the order, the filter and the edit state from one operation to the next. A table has to
 * be opened by CreateDataSet or LoadFromPacket first; a field is then set between Append, Insert
 * or Edit and the Post that stores it.
 */
#include "chipbase/chip_record.h"
#include "chipbase/chip_table.h"
#include "chipbase/packet_bytes.h"
#include "chipbase/packet_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace fennark {
namespace {

using test::Bytes;
using test::PacketBytes;

// Uses EXPECT_EQ because ASSERT_EQ cannot be used in a function that returns a value. After a
// failed save the caller therefore still goes on, with whatever the packet holds.
Bytes Save(ChipTable& table) {
  Bytes packet;
  EXPECT_EQ(table.SaveToPacket(packet), DS_OK);
  return packet;
}

// Reads by row index from 0, in the order and filter now in force, and leaves the current record
// where it is. Tests can therefore look at a whole column between two moves without disturbing
// what they check next.
std::vector<std::string> Column(ChipTable& table, const std::string& field) {
  std::vector<std::string> values;
  const int index = table.FindField(field);
  for (int i = 0; i < table.RecordCount(); ++i) values.push_back(table.AsStringAt(i, index));
  return values;
}

// A table of the program's own columns with the given chips (name, maker, size).
void MakeChips(ChipTable& table, const std::vector<std::tuple<std::string, std::string, double>>& chips) {
  table.CreateDataSet(TChipRecord::FieldDefs());
  // The chips are appended one by one, so the order of the list becomes the record order that
  // later tests expect.
  for (const auto& [name, maker, size] : chips) {
    TChipRecord chip;
    chip.chipText = name;
    chip.manuf = maker;
    chip.chipId = "ID_SPI1";
    chip.chipSize = size;
    chip.AppendTo(table);
  }
}

TEST(ChipTable, SavesTheExampleRowAndLoadsItBack) {
  ChipTable table;
  table.CreateDataSet(TChipRecord::FieldDefs());
  // Seven of the eight columns get a value. MANUF is left out and must come back as null, while
  // SIGNATURE is set to an empty text and must come back as present but empty.
  table.Append();
  table.FieldByName("CHIPTEXT").SetAsString("24C02");
  table.FieldByName("CHIPID").SetAsString("ID_24C02");
  table.FieldByName("CHIPSIZE").SetAsInteger(256);
  table.FieldByName("PAGESIZE").SetAsInteger(8);
  table.FieldByName("ERTIME").SetAsInteger(0);
  table.FieldByName("SIGNATURE").SetAsString("");
  table.FieldByName("FREQUENCY").SetAsInteger(1);
  table.Post();
  EXPECT_EQ(Save(table), test::WorkedExample());

  const Bytes packet = test::WorkedExample();
  ChipTable loaded;
  ASSERT_EQ(loaded.LoadFromPacket(packet.data(), packet.size()), DS_OK);
  EXPECT_EQ(loaded.RecordCount(), 1);
  EXPECT_EQ(loaded.ColumnDescCount(), 8u);
  EXPECT_TRUE(loaded.FieldByName("MANUF").IsNull());
  EXPECT_FALSE(loaded.FieldByName("SIGNATURE").IsNull());
  EXPECT_EQ(loaded.FieldByName("SIGNATURE").AsString(), "");
  // The lower-case name finds CHIPTEXT, so field lookup does not depend on case, unlike the search
  // for values in Locate.
  EXPECT_EQ(loaded.FieldByName("chiptext").AsString(), "24C02");
  EXPECT_EQ(loaded.FieldByName("CHIPSIZE").AsInteger(), 256);
  EXPECT_EQ(loaded.FieldByName("CHIPSIZE").AsString(), "256");
  EXPECT_EQ(loaded.FieldDef(0).width, 22);
  EXPECT_EQ(Save(loaded), packet);
}

// One string column of width 22 and one row holding the given value bytes.
Bytes StringPacket(const std::string& valueBytes, std::uint16_t width = 22) {
  PacketBytes p;
  // One column and one row. Two bytes stand ahead of the row's values, the row state and the field
  // status bits; both are 0 for an ordinary row whose value is present.
  p.Header(1, 1, 3).StringColumn("S", width).U16(0);
  p.U8(0).U8(0).Raw(valueBytes);
  return p.bytes;
}

TEST(ChipTable, StringValuesAsLoaded) {
  const std::string thirty(30, 'x');
  const struct {
    const char* what;
    // The value as it stands in the packet: a length byte, then that many bytes. Explicit counts
    // keep the zero bytes inside the literals, and "\x05" is split from "AB" because the hex
    // escape would otherwise take in both letters.
    std::string wire;
    std::uint16_t width;
    DSResult code;
    std::string text;
  } cases[] = {
      {"cut to the width", std::string(1, 30) + thirty, 22, DS_OK, std::string(22, 'x')},
      {"01 00 is the empty text", std::string("\x01\0", 2), 22, DS_OK, ""},
      {"00 is the empty text", std::string("\0", 1), 22, DS_OK, ""},
      {"up to the first 0 byte", std::string("\x05" "AB\0CD", 6), 22, DS_OK, "AB"},
      {"trailing blanks stay as loaded", "\x04" "AB  ", 22, DS_OK, "AB  "},
      {"259 bytes exceed the 258-byte buffer", "", 22, DS_BAD_ARGUMENT, ""},
  };
  for (const auto& c : cases) {
    Bytes packet = StringPacket(c.wire, c.width);
    // A one-byte length ends at 255, so this case builds its own packet with kString2, whose
    // length takes two bytes. The wire text in the table plays no part in it.
    if (c.code == DS_BAD_ARGUMENT) {
      PacketBytes p;
      p.Header(1, 1, 3).Column("S", ptype::kString2, 1).Width(22).U16(0);
      p.U8(0).U8(0).U16(259).Raw(std::string(259, 'y'));
      packet = p.bytes;
    }
    ChipTable table;
    ASSERT_EQ(table.LoadFromPacket(packet.data(), packet.size()), c.code) << c.what;
    // A refused load must leave the table closed and without fields, so there is no value left to
    // compare.
    if (c.code) {
      EXPECT_FALSE(table.Active()) << c.what;
      EXPECT_EQ(table.FieldCount(), 0) << c.what;
      continue;
    }
    EXPECT_FALSE(table.Fields(0).IsNull()) << c.what;
    EXPECT_EQ(table.Fields(0).AsString(), c.text) << c.what;
  }
}

TEST(ChipTable, RefusesPacketsItCannotLoad) {
  struct Case {
    const char* what;
    Bytes packet;
    DSResult code;
  };
  std::vector<Case> cases;
  // Wraps one column in a packet without rows, so that the result code can be put down to that
  // column. The callback has to add exactly one column, since the header announces 1.
  const auto single = [](std::function<void(PacketBytes&)> column, std::uint16_t params = 0) {
    PacketBytes p;
    p.Header(1, 0, 1);
    column(p);
    p.U16(params);
    return p.bytes;
  };
  cases.push_back({"no metadata", PacketBytes().Header(1, 0, 0).FloatColumn("A").U16(0).bytes, DS_NO_METADATA});
  cases.push_back({"no columns", PacketBytes().Header(0, 0, 1).U16(0).bytes, DS_BAD_PACKET});
  cases.push_back({"unknown signature", PacketBytes().Header(1, 0, 1, 24, 0x1996).FloatColumn("A").U16(0).bytes,
                   DS_BAD_PACKET});
  cases.push_back({"array column", single([](PacketBytes& p) { p.Column("A", 0x00820002, 0); }), DS_UNSUPPORTED_TYPE});
  cases.push_back({"integer of 3 bytes", single([](PacketBytes& p) { p.Column("A", 0x00010003, 0); }), DS_COLUMN_TABLE});
  cases.push_back({"float of 4 bytes", single([](PacketBytes& p) { p.Column("A", 0x00040004, 0); }), DS_COLUMN_TABLE});
  cases.push_back({"varying string without WIDTH", single([](PacketBytes& p) { p.Column("A", ptype::kString1, 0); }),
                   DS_BAD_ARGUMENT});
  cases.push_back({"SUBTYPE that is not a string",
                   single([](PacketBytes& p) { p.Column("A", ptype::kFloat8, 1).Param("SUBTYPE", 0x00020002).U16(1); }),
                   DS_BAD_ARGUMENT});
  cases.push_back({"param of an unknown type",
                   single([](PacketBytes& p) { p.Column("A", ptype::kFloat8, 1).Param("X", 0x00040004).U32(0); }),
                   DS_UNSUPPORTED_TYPE});
  {
    // The type is the array type that a loadable change log uses, but the count that follows it is
    // 0.
    PacketBytes p;
    p.Header(1, 0, 1).FloatColumn("A").U16(1).Param("CHANGE_LOG", 0x00820004).U32(0);
    cases.push_back({"CHANGE_LOG without entries", p.bytes, DS_BAD_ARGUMENT});
  }
  {
    // 0x00020002 is a single 16-bit value. The form that loads is 0x00820002, an array with a
    // count ahead of its entries.
    PacketBytes p;
    p.Header(1, 0, 1).FloatColumn("A").U16(1).Param("DEFAULT_ORDER", 0x00020002).U16(1);
    cases.push_back({"DEFAULT_ORDER that is not an array", p.bytes, DS_BAD_ARGUMENT});
  }
  {
    PacketBytes p;
    p.Header(1, 5, 1).FloatColumn("A").U16(0);
    // The four rows are complete, so the mismatch shows only when a fifth is looked for past the
    // last byte.
    for (int i = 0; i < 4; ++i) p.U8(0).U8(0).F64(i);
    cases.push_back({"5 rows said, 4 held", p.bytes, DS_BAD_PACKET});
  }
  for (const Case& c : cases) {
    ChipTable table;
    EXPECT_EQ(table.LoadFromPacket(c.packet.data(), c.packet.size()), c.code) << c.what;
    EXPECT_FALSE(table.Active()) << c.what;
  }
}

TEST(ChipTable, RowStatesAndChangeLogRows) {
  // States 0, 0x02 (deleted), 0x04 (inserted), 0x20; a change log; 3 rows said, 5 present.
  PacketBytes p;
  // The header gives 4 rows while the loop below writes five, so loading has to stop by the count
  // and not at the end of the bytes.
  p.Header(2, 4, 3).StringColumn("N", 10).FloatColumn("V");
  // The log is an array: its count 3 comes first, then the entries 1, 2 and 4.
  p.U16(1).Param("CHANGE_LOG", 0x00820004).U32(3).U32(1).U32(2).U32(4);
  const std::uint8_t states[] = {0x00, 0x02, 0x04, 0x20, 0x00};
  const char* names[] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5; ++i) {
    // Row "c" carries V unchanged (bit 3).
    p.U8(states[i]).U8(i == 2 ? 0x08 : 0x00).Var8(names[i]);
    // A field marked as unchanged has no bytes in the row. Writing V here as well would shift
    // everything read after it.
    if (i != 2) p.F64(i);
  }
  ChipTable table;
  ASSERT_EQ(table.LoadFromPacket(p.bytes.data(), p.bytes.size()), DS_OK);
  EXPECT_EQ(table.RecordCount(), 2) << "rows with 0x01, 0x02, 0x20 are no records";
  EXPECT_EQ(table.StoredRows().size(), 4u) << "the fifth row is past the row count";
  EXPECT_EQ(Column(table, "N"), (std::vector<std::string>{"a", "c"}));
  // The last record is "c", as "d" is hidden by its state and "e" was not loaded. Its V had no
  // bytes and so reads as null.
  table.Last();
  EXPECT_TRUE(table.FieldByName("V").IsNull());
  EXPECT_EQ(table.FieldByName("V").AsString(), "");

  // With the change log kept, every stored row goes back with its state and CHANGE_LOG.
  const Bytes kept = Save(table);
  ChipTable again;
  ASSERT_EQ(again.LoadFromPacket(kept.data(), kept.size()), DS_OK);
  // All four stored rows survive the save, including "b" and "d", which RecordCount() leaves out.
  ASSERT_EQ(again.StoredRows().size(), 4u);
  EXPECT_EQ(again.StoredRows()[1]->state, 0x02);
  EXPECT_EQ(Save(again), kept);

  // Without it, only records, with state 0; the unchanged bit is written back.
  table.SetLogChanges(false);
  const Bytes merged = Save(table);
  PacketBytes rows;
  // Only "a" and "c" remain. The inserted state 0x04 of "c" becomes 0, but its status byte 0x08
  // stays, and V still takes no bytes.
  rows.U8(0).U8(0).Var8("a").F64(0).U8(0).U8(0x08).Var8("c");
  const PacketHeader h = PacketHeader::Parse(merged.data());
  EXPECT_EQ(h.rowCount, 2);
  EXPECT_EQ(Bytes(merged.begin() + h.rowDataOffset, merged.end()), rows.bytes);
  EXPECT_EQ(GetLE(&merged[h.rowDataOffset - 2], 2), 0u) << "no CHANGE_LOG: no dataset params";
}

TEST(ChipTable, KeepsParamsAndWritesThemBackInOrder) {
  PacketBytes p;
  p.Header(2, 1, 3);
  p.Column("NAME", 0x00090005, 3)  // a fixed 5-byte string: written back as varying, WIDTH 4
      .Param("TYPENAME", 0x00490001).Var8("chip")
      .Param("EMPTY", 0x00490001).U8(0)  // an empty param is passed over
      .Param("DECIMALS", 0x00020002).U16(2);
  p.Column("V", ptype::kFloat8, 0, 0x0004);
  p.U16(2).Param("ZETA", 0x00010004).U32(7).Param("ALPHA", 0x00490001).Var8("x");
  // A fixed string fills its 5 bytes with no length byte in front, and its text ends at the first
  // 0 byte.
  p.U8(0).U8(0).Raw(std::string("abc\0\0", 5)).F64(2.5);
  ChipTable table;
  ASSERT_EQ(table.LoadFromPacket(p.bytes.data(), p.bytes.size()), DS_OK);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "abc");
  EXPECT_EQ(table.FieldDef(0).width, 4);
  EXPECT_EQ(table.FieldDef(1).attributes, 0x0004);
  table.SetLogChanges(false);

  // NAME still has 3 params, because WIDTH fills the place of the dropped EMPTY, but they come out
  // as DECIMALS, WIDTH, TYPENAME whereas the input had TYPENAME first. The dataset params keep
  // ZETA ahead of ALPHA, so these are not sorted by name.
  PacketBytes expected;
  expected.Header(2, 1, 3);
  expected.Column("NAME", ptype::kString1, 3)
      .Param("DECIMALS", 0x00020002).U16(2)
      .Width(4)
      .Param("TYPENAME", 0x00490001).Var8("chip");
  expected.Column("V", ptype::kFloat8, 0, 0x0004);
  expected.U16(2).Param("ZETA", 0x00010004).U32(7).Param("ALPHA", 0x00490001).Var8("x");
  const std::size_t rows = expected.bytes.size();
  expected.U8(0).U8(0).Var8("abc").F64(2.5);
  // The header carries the offset of the first row, which is known only once the metadata is
  // complete. Setting one byte is enough as long as that offset stays below 256.
  expected.bytes[22] = static_cast<std::uint8_t>(rows);
  EXPECT_EQ(Save(table), expected.bytes);
}

TEST(ChipTable, StringsOfWidthZeroSurviveASave) {
  PacketBytes p;
  // Neither column has room for text. W0 has width 0, and a fixed string gets a width one below
  // its size, so 1 byte gives 0 just as 5 bytes give 4.
  p.Header(2, 1, 3).StringColumn("W0", 0).Column("F1", 0x00090001, 0).U16(0);  // fixed, 1 byte
  p.U8(0).U8(0).Var8("dropped").Raw("x");
  ChipTable table;
  ASSERT_EQ(table.LoadFromPacket(p.bytes.data(), p.bytes.size()), DS_OK);
  EXPECT_EQ(table.Fields(0).AsString(), "");
  EXPECT_EQ(table.Fields(1).AsString(), "");
  // The first save already turns F1 into a varying string of width 0, so the packet compared below
  // is the one that must stay stable.
  const Bytes saved = Save(table);
  ChipTable again;
  ASSERT_EQ(again.LoadFromPacket(saved.data(), saved.size()), DS_OK);
  EXPECT_EQ(again.FieldDef(1).type, ptype::kString1);
  EXPECT_EQ(Save(again), saved);
}

TEST(ChipTable, LoadsEveryColumnKindAndWritesItBackUnchanged) {
  // Columns of every kind, a record column with two children and a nested table, written
  // with the packet writer and loaded twice: the second save equals the first.
  struct Col {
    const char* name;
    std::uint32_t type;
    std::string value;
  };
  const double pi = 3.25;
  std::string pib(8, '\0');
  // The double's own bytes serve as the field value, so R8 and DT rely on a host that stores
  // doubles in the packet's byte order.
  std::memcpy(pib.data(), &pi, 8);
  // Numbers are little-endian, as in a row: 34 12 reads as 0x1234, which is 4660, and FE in one
  // signed byte reads as -2.
  const std::vector<Col> cols = {
      {"I1", 0x00010001, "\xFE"},       {"I2", 0x00010002, std::string("\x34\x12", 2)},
      {"I4", 0x00010004, std::string("\xFF\xFF\xFF\xFF", 4)}, {"I8", 0x00010008, std::string(8, '\x01')},
      {"U2", 0x00020002, std::string("\xFF\xFF", 2)},        {"B2", 0x00030002, std::string("\x01\0", 2)},
      {"R8", 0x00040008, pib},          {"R10", 0x0004000A, std::string(10, '\0')},
      {"BCD", 0x00050022, std::string(18, '\x11')},          {"DATE", 0x00060004, std::string(4, '\x02')},
      {"TIME", 0x00070004, std::string(4, '\x03')},          {"DT", 0x00080008, pib},
      {"FIX", 0x00090004, "ab\0\0"},    {"UNI", 0x004A0002, std::string("h\0i\0", 4)},
      {"BLOB", 0x004B0004, std::string(300, 'B')},           {"BIN", 0x00100003, "xyz"},
      {"REF", 0x000F0002, "rf"},        {"TS", 0x00110010, std::string(16, '\x05')},
      {"FMT", 0x00120022, std::string(18, '\x22')},
  };
  DSDATAPACKET w;
  // The five extra columns are REC with its two children, KIDS, and KID inside it. Columns of a
  // nested table count here too.
  ASSERT_EQ(w.InitPacket(3, static_cast<std::uint16_t>(cols.size() + 5)), DS_OK);
  for (const Col& c : cols) {
    ASSERT_EQ(w.AddColumn(PacketColumnDesc(c.name, c.type)), DS_OK) << c.name;
    // The param belongs to the column added just before it, so the width has to be given before
    // the next AddColumn.
    if (std::string(c.name) == "UNI") {
      const std::uint8_t width[2] = {2, 0};
      ASSERT_EQ(w.AddParam(0, "WIDTH", ptype::kUInt16, 2, width), DS_OK);
    }
  }
  // The low word of the type is the number of columns that follow as children: 2 for REC here, 1
  // for KIDS below.
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("REC", 0x010C0000 | 2)), DS_OK);
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("REC.A", 0x00010004)), DS_OK);
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("REC.B", 0x00010004)), DS_OK);
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("KIDS", 0x050E0000 | 1)), DS_OK);
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("KID", 0x00010004)), DS_OK);
  // With 1 as the first argument the param goes to a dataset and not to a column. It is added
  // while KIDS is being described, so it is looked for among the nested table's params at the end.
  ASSERT_EQ(w.AddParam(1, "NESTED_PARAM", 0x00010004, 4, "\x09\0\0\0"), DS_OK);
  ASSERT_EQ(w.AddParam(1, nullptr, 0, 0, nullptr), DS_OK);
  const std::uint8_t state = 0;
  const std::int32_t kids = 2;
  // A row has to be written strictly in order: its state byte, then one value for each column as
  // declared, and for a nested table the row count followed by those rows.
  ASSERT_EQ(w.WriteFieldValue(0, 1, &state), DS_OK);
  for (const Col& c : cols) {
    ASSERT_EQ(w.WriteFieldValue(0, static_cast<std::int64_t>(c.value.size()), c.value.data()), DS_OK) << c.name;
  }
  ASSERT_EQ(w.WriteFieldValue(0, 0, ""), DS_OK);  // REC: no bytes of its own
  ASSERT_EQ(w.WriteFieldValue(0, 4, "\x0A\0\0\0"), DS_OK);
  // Status 1 with no data makes REC.B null, which is why its expected text is empty.
  ASSERT_EQ(w.WriteFieldValue(1, 0, nullptr), DS_OK);
  ASSERT_EQ(w.WriteFieldValue(0, 4, &kids), DS_OK);
  // The rows written here must be as many as the count of 2 just given, and each needs a state
  // byte of its own.
  for (const char* kid : {"\x01\0\0\0", "\x02\0\0\0"}) {
    ASSERT_EQ(w.WriteFieldValue(0, 1, &state), DS_OK);
    ASSERT_EQ(w.WriteFieldValue(0, 4, kid), DS_OK);
  }
  Bytes packet;
  ASSERT_EQ(w.FinishPacket(&packet), DS_OK);

  ChipTable table;
  ASSERT_EQ(table.LoadFromPacket(packet.data(), packet.size()), DS_OK);
  EXPECT_EQ(table.ColumnDescCount(), cols.size() + 5);
  EXPECT_EQ(table.RecordCount(), 1);
  // Kinds such as BCD, DATE and TS are not read as text here. For those the test rests on the two
  // saves being equal.
  const struct {
    const char* field;
    const char* text;
  } texts[] = {{"I1", "-2"}, {"I2", "4660"}, {"I4", "-1"}, {"U2", "65535"}, {"B2", "True"},
               {"R8", "3.25"}, {"DT", "3.25"}, {"FIX", "ab"}, {"UNI", "hi"}, {"BIN", "xyz"},
               {"REC.A", "10"}, {"REC.B", ""}};
  for (const auto& t : texts) EXPECT_EQ(table.FieldByName(t.field).AsString(), t.text) << t.field;
  EXPECT_EQ(table.FieldByName("R8").AsInteger(), 3);
  EXPECT_EQ(table.FieldByName("BLOB").AsString(), std::string(300, 'B'));

  // The first save is the yardstick, and not the writer's packet, because a fixed string such as
  // FIX is saved as a varying one and so changes once.
  const Bytes first = Save(table);
  ChipTable again;
  ASSERT_EQ(again.LoadFromPacket(first.data(), first.size()), DS_OK);
  // One fewer than the column descriptions, because KID is held in the nested table's own field
  // list.
  ASSERT_EQ(again.FieldCount(), static_cast<int>(cols.size() + 4));
  const auto& nested = again.FieldDef(again.FindField("KIDS"));
  ASSERT_TRUE(nested.nested);
  EXPECT_EQ(nested.nested->fields.at(0).name, "KID");
  EXPECT_EQ(nested.nested->datasetParams.at(0).name, "NESTED_PARAM");
  EXPECT_EQ(again.StoredRows().at(0)->cells.at(static_cast<std::size_t>(again.FindField("KIDS"))).nested.size(), 2u);
  EXPECT_EQ(Save(again), first);
}

TEST(ChipTable, DefaultOrderParamOrdersTheRecords) {
  PacketBytes p;
  p.Header(2, 3, 3).StringColumn("N", 10).FloatColumn("V");
  // 0x8002 joins the descending bit 0x8000 with column number 2, counted from 1. The U32 ahead of
  // it is the number of entries in the array.
  p.U16(1).Param("DEFAULT_ORDER", 0x00820002).U32(1).U16(0x8002);  // V descending
  // A not-a-number value orders after every number, so the order is the same whatever the
  // rows' order in the packet.
  for (const auto& [n, v] : std::vector<std::pair<std::string, double>>{
           {"low", 1}, {"nan", std::nan("")}, {"high", 3}, {"mid", 2}})
    p.U8(0).U8(0).Var8(n).F64(v);
  // The header was made for 3 rows and four were written, so the low byte of the row count is
  // corrected; otherwise "mid" would not be loaded.
  p.bytes[14] = 4;  // rows
  ChipTable table;
  ASSERT_EQ(table.LoadFromPacket(p.bytes.data(), p.bytes.size()), DS_OK);
  EXPECT_EQ(Column(table, "N"), (std::vector<std::string>{"nan", "high", "mid", "low"}));
  table.SetLogChanges(false);
  ChipTable reloaded;
  const Bytes saved = Save(table);
  ASSERT_EQ(reloaded.LoadFromPacket(saved.data(), saved.size()), DS_OK);
  // Row 0 is "nan": ordering after every number puts it first when the order is descending, so
  // "high" is at index 1.
  EXPECT_EQ(reloaded.StoredRows().at(1)->cells.at(0).bytes, "high") << "saved in the default order";
  EXPECT_EQ(reloaded.Def().datasetParams.at(0).name, "DEFAULT_ORDER") << "and the param is kept";
}

TEST(ChipTable, AsIntegerRoundsHalfToEven) {
  // Ties go to the even neighbour, so 254.5 gives 254, 255.5 gives 256 and -2.5 gives -2. Values
  // outside 32 bits stop at the limit and do not wrap: 1e12 gives 2147483647. The lowest value is
  // written as a subtraction because 2147483648 does not fit an int.
  const struct {
    double stored;
    std::int32_t expected;
  } cases[] = {{255.6, 256}, {254.5, 254}, {255.5, 256}, {0.5, 0}, {-1.5, -2}, {-2.5, -2},
               {33554432, 33554432}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
  ChipTable table;
  table.CreateDataSet({TFieldDef::MakeFloat("V")});
  for (const auto& c : cases) {
    table.Append();
    table.Fields(0).SetAsFloat(c.stored);
    table.Post();
    EXPECT_EQ(table.Fields(0).AsInteger(), c.expected) << c.stored;
  }
  table.Append();
  // In a number column an empty text stores null, unlike in a string column, where it is a value.
  // A null still reads as 0 or as an empty text, so only IsNull() tells it from a stored 0.
  table.Fields(0).SetAsString("");
  table.Post();
  EXPECT_TRUE(table.Fields(0).IsNull());
  EXPECT_EQ(table.Fields(0).AsInteger(), 0);
  EXPECT_EQ(table.Fields(0).AsString(), "");
}

TEST(ChipTable, StoringValues) {
  ChipTable table;
  table.CreateDataSet(TChipRecord::FieldDefs());
  EXPECT_THROW(table.FieldByName("CHIPTEXT").SetAsString("x"), EDatabaseError) << "not editing";
  table.Append();
  TField text = table.FieldByName("CHIPTEXT");
  // The text is cut to the width of 22 first and loses its trailing blanks afterwards. Of 21
  // letters plus "  bc" the cut leaves the letters and one blank, and the trim then removes that
  // blank; the other way round it would remain. Leading blanks stay.
  const struct {
    std::string value, stored;
  } texts[] = {{"  AB  ", "  AB"}, {std::string(21, 'a') + "  bc", std::string(21, 'a')},
               {std::string(30, 'z'), std::string(22, 'z')}, {"", ""}};
  for (const auto& t : texts) {
    text.SetAsString(t.value);
    EXPECT_EQ(text.AsString(), t.stored) << t.value;
  }
  EXPECT_FALSE(text.IsNull()) << "an empty text is not null";
  TField size = table.FieldByName("CHIPSIZE");
  // A number column ignores the blanks around the digits, but it refuses text that is not wholly a
  // number, such as "4K".
  size.SetAsString(" 4096 ");
  EXPECT_EQ(size.AsInteger(), 4096);
  EXPECT_THROW(size.SetAsString("4K"), EDatabaseError);
  EXPECT_EQ(size.AsInteger(), 4096) << "a refused text changes nothing";
  EXPECT_THROW(table.FieldByName("NOSUCH"), EDatabaseError);
  table.FieldByName("CHIPID").SetAsInteger(12);
  EXPECT_EQ(table.FieldByName("CHIPID").AsString(), "12");
  table.Post();
  EXPECT_EQ(table.RecordCount(), 1);
}

// Opens each test with four chips whose record order differs from every sorted order used below.
// The scroll handler is set after the chips are added, so scrolls counts only the moves that a
// test makes.
class ChipTableRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeChips(table, {{"W25Q64", "WINBOND", 8388608}, {"24C02", "ATMEL", 256},
                      {"MX25L1605", "MXIC", 2097152}, {"25LC1024", "MICROCHIP", 131072}});
    scrolls = 0;
    table.SetAfterScroll([this](ChipTable&) { ++scrolls; });
  }
  std::vector<std::string> Names() { return Column(table, "CHIPTEXT"); }

  ChipTable table;
  int scrolls = 0;
};

// Locate compares the whole value: neither other case nor a leading part matches. A failed search
// leaves the current record alone, which callers can rely on. Number columns are matched by text
// too, as "256" finds 24C02.
TEST_F(ChipTableRecords, LocateIsExactAndCaseSensitive) {
  table.First();
  EXPECT_FALSE(table.Locate("CHIPTEXT", "w25q64"));
  EXPECT_FALSE(table.Locate("CHIPTEXT", "W25Q6"));
  EXPECT_EQ(table.RecNo(), 1) << "the current record stays";
  EXPECT_TRUE(table.Locate("CHIPTEXT", "MX25L1605"));
  EXPECT_EQ(table.RecNo(), 3);
  EXPECT_EQ(table.FieldByName("MANUF").AsString(), "MXIC");
  EXPECT_TRUE(table.Locate("CHIPSIZE", "256"));
  EXPECT_EQ(table.FieldByName("CHIPTEXT").AsString(), "24C02");
  // Only a lower bound, from the two successful searches that moved to another record; how often
  // First() or a failed search reports is left open.
  EXPECT_GE(scrolls, 2);
}

TEST_F(ChipTableRecords, IndexOrdersByOneField) {
  // Moves off the last chip added, so the checks below show that the current record is kept by
  // identity when the order changes.
  table.Locate("CHIPTEXT", "MX25L1605");
  table.SetIndexFieldNames("CHIPTEXT");
  EXPECT_EQ(Names(), (std::vector<std::string>{"24C02", "25LC1024", "MX25L1605", "W25Q64"}));
  EXPECT_EQ(table.FieldByName("CHIPTEXT").AsString(), "MX25L1605") << "the current record stays";
  EXPECT_EQ(table.RecNo(), 3);
  // As text, "131072" and "2097152" would both come ahead of "256". The expected list starts with
  // 24C02, which proves a comparison by value.
  table.SetIndexFieldNames("CHIPSIZE");  // by number, not by text
  EXPECT_EQ(Names(), (std::vector<std::string>{"24C02", "25LC1024", "MX25L1605", "W25Q64"}));
  table.SetIndexFieldNames("MANUF");
  EXPECT_EQ(Names(), (std::vector<std::string>{"24C02", "25LC1024", "MX25L1605", "W25Q64"}));
  // An empty name drops the index and brings back the record order, so sorting has not moved the
  // stored records.
  table.SetIndexFieldNames("");
  EXPECT_EQ(Names(), (std::vector<std::string>{"W25Q64", "24C02", "MX25L1605", "25LC1024"}));
  EXPECT_THROW(table.SetIndexFieldNames("NOSUCH"), EDatabaseError);
}

TEST_F(ChipTableRecords, FilterIsAskedAfreshForEveryRecord) {
  int asked = 0;
  std::string wanted = "25";
  // The handler reads the record being judged through the table's own fields, so FieldByName must
  // refer to that record during the call and not to the current one.
  table.SetOnFilterRecord([&](ChipTable& t, bool& accept) {
    ++asked;
    accept = t.FieldByName("CHIPTEXT").AsString().find(wanted) != std::string::npos;
  });
  table.SetFiltered(true);
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(Names(), (std::vector<std::string>{"W25Q64", "MX25L1605", "25LC1024"}));
  EXPECT_EQ(table.RecordCount(), 3);
  // Changing the captured text has no effect by itself; the filter has to be switched off and on
  // again. That asks once more for each of the four records, which makes 8, while switching off
  // and reading the names ask nothing.
  wanted = "C0";
  table.SetFiltered(false);
  table.SetFiltered(true);
  EXPECT_EQ(asked, 8);
  EXPECT_EQ(Names(), (std::vector<std::string>{"24C02"}));
  EXPECT_FALSE(table.Locate("CHIPTEXT", "W25Q64")) << "filtered out";
  table.SetFiltered(false);
  EXPECT_EQ(table.RecordCount(), 4);
  EXPECT_EQ(asked, 8);
}

TEST_F(ChipTableRecords, WalksFromFirstToEof) {
  std::vector<std::string> seen;
  for (table.First(); !table.Eof(); table.Next()) seen.push_back(table.FieldByName("CHIPTEXT").AsString());
  EXPECT_EQ(seen, Names());
  // The loop has left the table at its end. Going to a record by number, counted from 1, must
  // clear Eof as well.
  table.SetRecNo(2);
  EXPECT_EQ(table.FieldByName("CHIPTEXT").AsString(), "24C02");
  EXPECT_FALSE(table.Eof());
}

// Without an index the new record takes the place ahead of the current one. Under an index its
// place on screen comes from its value, so it is put at the end of the record order: AAA sorts
// first but is stored last.
TEST_F(ChipTableRecords, InsertGoesBeforeTheCurrentRecordInRecordOrder) {
  table.Locate("CHIPTEXT", "MX25L1605");
  table.Insert();
  EXPECT_EQ(table.State(), ChipTable::TDataSetState::Insert);
  table.FieldByName("CHIPTEXT").SetAsString("NEW1");
  table.Post();
  EXPECT_EQ(Names(), (std::vector<std::string>{"W25Q64", "24C02", "NEW1", "MX25L1605", "25LC1024"}));
  EXPECT_EQ(table.FieldByName("CHIPTEXT").AsString(), "NEW1");

  table.SetIndexFieldNames("CHIPTEXT");
  table.Insert();
  table.FieldByName("CHIPTEXT").SetAsString("AAA");
  table.Post();
  EXPECT_EQ(table.FieldByName("CHIPTEXT").AsString(), "AAA");
  table.SetIndexFieldNames("");
  ASSERT_FALSE(Names().empty());
  EXPECT_EQ(Names().back(), "AAA") << "inserted under an index: at the end";

  // With the change log off only records are written, and the reload shows that they are saved in
  // record order.
  table.SetLogChanges(false);
  const Bytes saved = Save(table);
  ChipTable reloaded;
  ASSERT_EQ(reloaded.LoadFromPacket(saved.data(), saved.size()), DS_OK);
  EXPECT_EQ(Column(reloaded, "CHIPTEXT"),
            (std::vector<std::string>{"W25Q64", "24C02", "NEW1", "MX25L1605", "25LC1024", "AAA"}));
}

TEST_F(ChipTableRecords, UntouchedInsertionIsDiscardedByTheNextOperation) {
  table.First();
  table.Insert();
  // The pending insertion has no field set, so starting another one drops it without a trace. Were
  // it posted instead, an empty name would show up in the list.
  table.Append();
  table.FieldByName("CHIPTEXT").SetAsString("LAST");
  // Edit() during an insertion must not start over, or the name LAST set just before would be
  // lost.
  table.Edit();  // already editing: nothing changes
  table.Post();
  EXPECT_EQ(Names(), (std::vector<std::string>{"W25Q64", "24C02", "MX25L1605", "25LC1024", "LAST"}));
  table.Insert();
  table.Next();  // a move discards it too
  EXPECT_EQ(table.RecordCount(), 5);
  EXPECT_EQ(table.State(), ChipTable::TDataSetState::Browse);
}

// Cancel brings back the values from before Edit, and Post keeps the new ones. After Delete the
// following record becomes current, or the one before it when the last was deleted, so a current
// record exists as long as any remains.
TEST_F(ChipTableRecords, EditPostCancelDelete) {
  table.Locate("CHIPTEXT", "24C02");
  table.Edit();
  table.FieldByName("MANUF").SetAsString("MICROCHIP");
  table.Cancel();
  EXPECT_EQ(table.FieldByName("MANUF").AsString(), "ATMEL");
  table.Edit();
  table.FieldByName("MANUF").SetAsString("ST");
  table.Post();
  EXPECT_EQ(table.FieldByName("MANUF").AsString(), "ST");

  table.Delete();
  EXPECT_EQ(Names(), (std::vector<std::string>{"W25Q64", "MX25L1605", "25LC1024"}));
  EXPECT_EQ(table.FieldByName("CHIPTEXT").AsString(), "MX25L1605") << "the next record";
  table.Last();
  table.Delete();
  EXPECT_EQ(table.FieldByName("CHIPTEXT").AsString(), "MX25L1605") << "the one before the last";

  // On an empty table Edit and Post do nothing and fields read as empty or 0, but Delete throws.
  // Callers therefore need a check for records ahead of Delete only.
  table.EmptyDataSet();
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(table.RecNo(), 0);
  table.Edit();
  EXPECT_EQ(table.State(), ChipTable::TDataSetState::Browse) << "no record to edit";
  table.Post();
  EXPECT_EQ(table.RecordCount(), 0) << "nothing stored";
  EXPECT_THROW(table.Delete(), EDatabaseError);
  EXPECT_EQ(table.FieldByName("CHIPTEXT").AsString(), "");
  EXPECT_EQ(table.FieldByName("CHIPSIZE").AsInteger(), 0);
}

TEST_F(ChipTableRecords, ListenersHearChanges) {
  std::vector<ChipTable::Change> heard;
  const int id = table.AddListener([&](ChipTable::Change change) { heard.push_back(change); });
  table.First();
  table.Edit();
  table.FieldByName("MANUF").SetAsString("X");
  table.Post();
  // The calls from First() to Post() account for all five expected notices, the closing Scroll
  // included. Last() runs after the listener is removed and must add none.
  table.RemoveListener(id);
  table.Last();
  using C = ChipTable::Change;
  EXPECT_EQ(heard, (std::vector<C>{C::Scroll, C::State, C::Data, C::State, C::Scroll}));
}

// A closed table reports a failed save by its result code but refuses an edit by throwing, so
// callers have to handle both. Asking for the number of records is allowed and gives 0.
TEST(ChipTable, ClosedTableNeitherSavesNorEdits) {
  ChipTable table;
  Bytes packet;
  EXPECT_EQ(table.SaveToPacket(packet), DS_NOT_ALLOWED);
  EXPECT_THROW(table.Append(), EDatabaseError);
  EXPECT_EQ(table.RecordCount(), 0);
}

}  // namespace
}  // namespace fennark
