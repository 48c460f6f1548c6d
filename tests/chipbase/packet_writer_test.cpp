/*
 * Drives DSDATAPACKET through the calls that build a packet and checks the bytes, the header
 * fields or the refusals. The order is fixed: InitPacket with the column count, each column
 * followed by its params, then for each row the state byte and one value per column, and
 * FinishPacket at the end. The writer keeps track of the current column, row and nested level, so
 * a call is right or wrong depending on those before it. Some packets are read back with DSEXTRACT
 * to show that both sides agree.
 */
#include "chipbase/packet_reader.h"
#include "chipbase/packet_writer.h"
#include "chipbase/packet_bytes.h"

#include <gtest/gtest.h>

namespace fennark {
namespace {

using test::Bytes;

// The state byte each row begins with; it is written by its own WriteFieldValue call before the
// first column.
const std::uint8_t kState0 = 0;

Bytes Finish(DSDATAPACKET& w) {
  Bytes packet;
  // EXPECT and not ASSERT, since a gtest ASSERT can only be used in a function that returns void.
  EXPECT_EQ(w.FinishPacket(&packet), DS_OK);
  return packet;
}

// Adds the width to the column added last; the first argument 0 means the column, 1 the dataset.
// The value is laid out low byte first, so 22 becomes hex 16 00.
DSResult AddWidth(DSDATAPACKET& w, std::uint16_t width) {
  std::uint8_t v[2] = {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8)};
  return w.AddParam(0, "WIDTH", ptype::kUInt16, 2, v);
}

TEST(PacketWriter, WritesTheChipTableExampleByteForByte) {
  DSDATAPACKET w;
  ASSERT_EQ(w.SetXmlMode(0), DS_OK);
  // The 8 is a promise: rows are refused until that many columns have been added, and so is a
  // ninth column.
  ASSERT_EQ(w.InitPacket(3, 8), DS_OK);
  const struct {
    const char* name;
    bool text;
  } columns[] = {{"CHIPTEXT", true}, {"CHIPID", true},  {"CHIPSIZE", false}, {"PAGESIZE", false},
                 {"ERTIME", false},  {"MANUF", true},   {"SIGNATURE", true}, {"FREQUENCY", false}};
  for (const auto& c : columns) {
    ASSERT_EQ(w.AddColumn(PacketColumnDesc(c.name, c.text ? ptype::kString1 : ptype::kFloat8)), DS_OK);
    if (c.text) {
      ASSERT_EQ(AddWidth(w, 22), DS_OK);
    }
  }
  ASSERT_EQ(w.AddParam(1, nullptr, 0, 0, nullptr), DS_OK);  // adds nothing at the top level
  const double size = 256, page = 8, otp = 0, regs = 1;
  // The arguments are status, length and value. The state takes one byte and has to be given with
  // status 0.
  ASSERT_EQ(w.WriteFieldValue(0, 1, &kState0), DS_OK);
  ASSERT_EQ(w.WriteFieldValue(0, 5, "24C02"), DS_OK);
  ASSERT_EQ(w.WriteFieldValue(0, 8, "ID_24C02"), DS_OK);
  ASSERT_EQ(w.WriteFieldValue(0, 8, &size), DS_OK);
  ASSERT_EQ(w.WriteFieldValue(0, 0, &page), DS_OK);  // a float takes its 8 bytes whatever the length
  ASSERT_EQ(w.WriteFieldValue(0, 3, &otp), DS_OK);
  ASSERT_EQ(w.WriteFieldValue(0, 0, nullptr), DS_OK);  // no value: null
  ASSERT_EQ(w.WriteFieldValue(0, 1, ""), DS_OK);       // empty text: 01 00
  ASSERT_EQ(w.WriteFieldValue(0, 8, &regs), DS_OK);
  std::uint32_t length = 0;
  ASSERT_EQ(w.GetPacketSize(&length), DS_OK);
  // 205 bytes of header and metadata plus 52 for the row: 3 for state and status, 6 and 9 for the
  // texts, 24 for three floats, 2 for the empty text and 8 for the last float.
  EXPECT_EQ(length, 257u);
  EXPECT_EQ(Finish(w), test::WorkedExample());
}

TEST(PacketWriter, TableWithoutRowsPointsTheRowOffsetAtItsEnd) {
  DSDATAPACKET w;
  ASSERT_EQ(w.InitPacket(3, 1), DS_OK);
  std::uint32_t length = 0;
  ASSERT_EQ(w.GetPacketSize(&length), DS_OK);
  // The header's 24 bytes are counted from the start, before any column is added.
  EXPECT_EQ(length, 24u);
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("N", ptype::kFloat8)), DS_OK);
  const Bytes packet = Finish(w);
  const PacketHeader h = PacketHeader::Parse(packet.data());
  EXPECT_EQ(h.rowCount, 0);
  EXPECT_EQ(h.flags, 3u);
  // The row offset is filled in although no row follows, and so equals the packet size, 36.
  EXPECT_EQ(h.rowDataOffset, packet.size());
  EXPECT_EQ(packet.size(), 24u + 10u + 2u);  // descriptor, dataset-param count
}

// Each column takes two status bits, so the number of bytes is the column count divided by four,
// rounded up: 5 columns need 2.
TEST(PacketWriter, StatusBytesPerFourColumns) {
  const struct {
    std::uint16_t columns;
    std::size_t statusBytes;
  } cases[] = {{1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}};
  for (const auto& c : cases) {
    DSDATAPACKET w;
    ASSERT_EQ(w.InitPacket(3, c.columns), DS_OK);
    for (int i = 0; i < c.columns; ++i)
      ASSERT_EQ(w.AddColumn(PacketColumnDesc("C" + std::to_string(i), ptype::kFloat8)), DS_OK);
    std::uint32_t before = 0;
    // Writing the state also sets aside the status bytes, so the size taken next already includes
    // them; the nulls below only change bits in them.
    ASSERT_EQ(w.WriteFieldValue(0, 1, &kState0), DS_OK);
    ASSERT_EQ(w.GetPacketSize(&before), DS_OK);
    for (int i = 0; i < c.columns; ++i) ASSERT_EQ(w.WriteFieldValue(1, 0, nullptr), DS_OK);
    const Bytes packet = Finish(w);
    const std::size_t rowStart = PacketHeader::Parse(packet.data()).rowDataOffset;
    // The state byte and the status bytes: for 9 columns 1 + 3 = 4.
    EXPECT_EQ(before - rowStart, 1 + c.statusBytes) << c.columns;
    EXPECT_EQ(packet.size(), before) << "null values take no bytes";
    // Every column's null bit is set: 01 per column, packed four to a byte.
    for (int i = 0; i < c.columns; ++i)
      EXPECT_TRUE(packet[rowStart + 1 + i / 4] & (1u << ((i % 4) * 2))) << c.columns << " col " << i;
  }
}

// Each case gets its own writer, set up for two columns. Only the result of the last call in a
// case is compared; the calls before it bring the writer to the state in question.
TEST(PacketWriter, RefusesWhatTheFormatForbids) {
  const double one = 1;
  struct Case {
    const char* what;
    std::function<DSResult(DSDATAPACKET&)> call;
    DSResult expected;
  } cases[] = {
      {"InitPacket version above 3", [](DSDATAPACKET& w) { return w.InitPacket(4, 1); }, DS_BAD_PACKET},
      {"column named RowState",
       [](DSDATAPACKET& w) { return w.AddColumn(PacketColumnDesc("RowState", ptype::kFloat8)); }, DS_NOT_ALLOWED},
      {"column named ROWSTATE",
       [](DSDATAPACKET& w) { return w.AddColumn(PacketColumnDesc("ROWSTATE", ptype::kFloat8)); }, DS_OK},
      {"type code above 18",
       [](DSDATAPACKET& w) { return w.AddColumn(PacketColumnDesc("X", ptype::Make(19, 4))); }, DS_NOT_ALLOWED},
      {"more columns than declared",
       [](DSDATAPACKET& w) {
         // A and B use up the two declared columns, so it is C that is refused.
         w.AddColumn(PacketColumnDesc("A", ptype::kFloat8));
         w.AddColumn(PacketColumnDesc("B", ptype::kFloat8));
         return w.AddColumn(PacketColumnDesc("C", ptype::kFloat8));
       }, DS_NOT_ALLOWED},
      {"param of an unsupported type",
       [](DSDATAPACKET& w) {
         w.AddColumn(PacketColumnDesc("A", ptype::kFloat8));
         return w.AddParam(0, "P", ptype::Make(ptype::kFloat, 4), 4, "abcd");
       }, DS_UNSUPPORTED_TYPE},
      {"row state without a value",
       [](DSDATAPACKET& w) {
         // Both columns are added first so that an incomplete column table cannot be the reason
         // for the refusal.
         w.AddColumn(PacketColumnDesc("A", ptype::kFloat8));
         w.AddColumn(PacketColumnDesc("B", ptype::kFloat8));
         return w.WriteFieldValue(0, 1, nullptr);
       }, DS_BAD_ARGUMENT},
      {"row state given as null",
       [](DSDATAPACKET& w) {
         w.AddColumn(PacketColumnDesc("A", ptype::kFloat8));
         w.AddColumn(PacketColumnDesc("B", ptype::kFloat8));
         // Status 1 means null. The value pointer is valid here, so it is the status alone that is
         // refused.
         return w.WriteFieldValue(1, 1, &kState0);
       }, DS_BAD_ARGUMENT},
      {"a row before all columns were added",
       [](DSDATAPACKET& w) {
         // One of two declared columns is still to come, so the row cannot begin yet.
         w.AddColumn(PacketColumnDesc("A", ptype::kFloat8));
         return w.WriteFieldValue(0, 1, &kState0);
       }, DS_COLUMN_TABLE},
      {"param after the first completed row",
       [&](DSDATAPACKET& w) {
         w.AddColumn(PacketColumnDesc("A", ptype::kFloat8));
         w.AddColumn(PacketColumnDesc("B", ptype::kFloat8));
         // The state and both floats complete a row; after that the metadata is closed and a WIDTH
         // can no longer be added.
         w.WriteFieldValue(0, 1, &kState0);
         w.WriteFieldValue(0, 8, &one);
         w.WriteFieldValue(0, 8, &one);
         return AddWidth(w, 5);
       }, DS_NOT_ALLOWED},
      {"a 1-byte prefix cannot hold 300 bytes",
       [](DSDATAPACKET& w) {
         w.AddColumn(PacketColumnDesc("A", ptype::kString1));
         w.AddColumn(PacketColumnDesc("B", ptype::kFloat8));
         w.WriteFieldValue(0, 1, &kState0);
         // One byte can give a length of 255 at most; the text is refused, not cut.
         return w.WriteFieldValue(0, 300, std::string(300, 'x').data());
       }, DS_BAD_ARGUMENT},
      {"EndNestedLevel without a nested table", [](DSDATAPACKET& w) { return w.EndNestedLevel(); },
       DS_NOT_ALLOWED},
      {"Reset without columns", [](DSDATAPACKET& w) { return w.Reset(); }, DS_NOT_ALLOWED},
      {"FinishPacket without a target", [](DSDATAPACKET& w) { return w.FinishPacket(nullptr); },
       DS_BAD_ARGUMENT},
      {"XML mode", [](DSDATAPACKET& w) { return w.SetXmlMode(1); }, DS_BAD_ARGUMENT},
  };
  for (Case& c : cases) {
    DSDATAPACKET w;
    ASSERT_EQ(w.InitPacket(3, 2), DS_OK);
    EXPECT_EQ(c.call(w), c.expected) << c.what;
  }
}

// The type is refused without leaving the param's name or any other part of it behind, so the
// packet can still be continued.
TEST(PacketWriter, RefusedParamAddsNothing) {
  DSDATAPACKET w;
  ASSERT_EQ(w.InitPacket(3, 1), DS_OK);
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("A", ptype::kFloat8)), DS_OK);
  std::uint32_t before = 0, after = 0;
  w.GetPacketSize(&before);
  EXPECT_EQ(w.AddParam(0, "P", ptype::Make(ptype::kDateTime, 4), 4, "abcd"), DS_UNSUPPORTED_TYPE);
  w.GetPacketSize(&after);
  EXPECT_EQ(before, after);
}

// The major version in the header follows from the column type: every writer here is given 3 in
// InitPacket, yet the headers say 1 or 2.
TEST(PacketWriter, CompositeTypesRaiseTheMajorVersion) {
  for (const auto& [type, major] : std::vector<std::pair<std::uint32_t, int>>{
           {ptype::kFloat8, 1}, {ptype::kString2, 1}, {0x010C0000, 2}, {ptype::Make(17, 16), 2}}) {
    DSDATAPACKET w;
    ASSERT_EQ(w.InitPacket(3, 1), DS_OK);
    ASSERT_EQ(w.AddColumn(PacketColumnDesc("A", type)), DS_OK);
    EXPECT_EQ(PacketHeader::Parse(Finish(w).data()).majorVersion, major) << std::hex << type;
  }
}

// The row offset has only two bytes in the header. A dataset param of 66000 bytes pushes the rows
// past 65535, so the offset stays 0 and the flags are 1, not 3.
TEST(PacketWriter, LongMetadataLeavesTheRowOffsetUnset) {
  DSDATAPACKET w;
  ASSERT_EQ(w.InitPacket(3, 1), DS_OK);
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("A", ptype::kFloat8)), DS_OK);
  std::string big(4 + 66000, 'p');
  ASSERT_EQ(w.AddParam(1, "BIG", ptype::Make(ptype::kBytes, 4, ptype::kVarying),
                       static_cast<std::uint32_t>(big.size()), big.data()), DS_OK);
  const double v = 2;
  ASSERT_EQ(w.WriteFieldValue(0, 1, &kState0), DS_OK);
  ASSERT_EQ(w.WriteFieldValue(0, 8, &v), DS_OK);
  const Bytes packet = Finish(w);
  const PacketHeader h = PacketHeader::Parse(packet.data());
  EXPECT_EQ(h.flags, 1u);
  EXPECT_EQ(h.rowDataOffset, 0);
  EXPECT_EQ(h.rowCount, 1);
  EXPECT_GT(packet.size(), 65535u);
}

TEST(PacketWriter, NestedRowsCountedWhenTheCountWasNotKnown) {
  // Outer: ID, KIDS (nested: NAME), TAIL; the nested count is filled in by EndNestedLevel.
  DSDATAPACKET w;
  // The 4 counts the columns of both levels: ID, KIDS, NAME and TAIL.
  ASSERT_EQ(w.InitPacket(3, 4), DS_OK);
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("ID", ptype::kFloat8)), DS_OK);
  // The low part of the type says how many of the columns that follow belong to the nested table,
  // here one.
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("KIDS", 0x050E0000 | 1)), DS_OK);
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("NAME", ptype::kString1)), DS_OK);
  ASSERT_EQ(w.AddParam(1, nullptr, 0, 0, nullptr), DS_OK);  // ends the nested dataset params
  // TAIL belongs to the outer table again, because the nested table's params were closed just
  // before.
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("TAIL", ptype::kFloat8)), DS_OK);
  const double id = 7, tail = 9;
  const std::int32_t unknown = -1;
  ASSERT_EQ(w.WriteFieldValue(0, 1, &kState0), DS_OK);
  ASSERT_EQ(w.WriteFieldValue(0, 8, &id), DS_OK);
  // The value of a nested-table column is its row count in 4 bytes; -1 says that it is not known
  // yet. The nested rows come next, before TAIL.
  ASSERT_EQ(w.WriteFieldValue(0, 4, &unknown), DS_OK);
  for (const char* name : {"a", "b"}) {
    ASSERT_EQ(w.WriteFieldValue(0, 1, &kState0), DS_OK);
    // After the state of row b its NAME is still missing, so the level cannot be closed. The
    // refusal changes nothing, and the row is completed below.
    if (*name == 'b') {
      EXPECT_EQ(w.EndNestedLevel(), DS_NOT_ALLOWED) << "in the middle of a nested row";
    }
    ASSERT_EQ(w.WriteFieldValue(0, 1, name), DS_OK);
  }
  // Puts the count of 2 where the -1 was given and goes back to the outer row, which still waits
  // for TAIL.
  ASSERT_EQ(w.EndNestedLevel(), DS_OK);
  ASSERT_EQ(w.WriteFieldValue(0, 8, &tail), DS_OK);
  const Bytes packet = Finish(w);
  // The header counts outer rows only; the two nested ones are in the field of KIDS.
  EXPECT_EQ(PacketHeader::Parse(packet.data()).rowCount, 1);

  // The packet reads back with the count 2 in the outer row.
  DSEXTRACT r;
  ASSERT_EQ(r.Open(packet.data(), packet.size()), DS_OK);
  PacketColumnDesc desc;
  char name[256];
  std::uint32_t type, length;
  int columns = 0;
  // A pass in which GetColumnDesc gives no column still has dataset params to close, those of the
  // nested or of the outer table, so the inner loop runs either way.
  while (r.CurrentPhase() != DSEXTRACT::Phase::Rows) {
    if (r.GetColumnDesc(&desc) == DS_OK) ++columns;
    // This works only because no column here has a param: without a value target GetParam would
    // return DS_OK for the same param again and again.
    while (r.GetParam(name, &type, &length, nullptr) == DS_OK) {
    }
  }
  EXPECT_EQ(columns, 4);
  std::uint8_t buffer[16];
  int status;
  double d;
  std::int32_t count = 0;
  length = 16;
  ASSERT_EQ(r.GetFieldValue(&length, buffer, &status), DS_OK);  // state
  length = 8;
  ASSERT_EQ(r.GetFieldValue(&length, &d, &status), DS_OK);
  EXPECT_EQ(d, 7);
  length = 4;
  ASSERT_EQ(r.GetFieldValue(&length, &count, &status), DS_OK);
  EXPECT_EQ(count, 2);
  // The nested rows come in the same stream of values, right after their count, each with its own
  // state before NAME.
  for (char expected : {'a', 'b'}) {
    length = 16;
    ASSERT_EQ(r.GetFieldValue(&length, buffer, &status), DS_OK);
    length = 16;
    ASSERT_EQ(r.GetFieldValue(&length, buffer, &status), DS_OK);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(buffer[0], expected);
  }
  length = 8;
  ASSERT_EQ(r.GetFieldValue(&length, &d, &status), DS_OK);
  EXPECT_EQ(d, 9);
  length = 8;
  EXPECT_EQ(r.GetFieldValue(&length, &d, &status), DS_END_OF_LIST);
}

TEST(PacketWriter, KnownNestedCountReturnsToTheOuterRowByItself) {
  DSDATAPACKET w;
  // Outer: KIDS alone; nested: N.
  ASSERT_EQ(w.InitPacket(3, 2), DS_OK);
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("KIDS", 0x050E0000 | 1)), DS_OK);
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("N", ptype::kFloat8)), DS_OK);
  // The one nested column is there, but its table is still open; AddParam with a null name closes
  // it, and then rows can begin.
  EXPECT_EQ(w.WriteFieldValue(0, 1, &kState0), DS_COLUMN_TABLE) << "the nested level is still current";
  ASSERT_EQ(w.AddParam(1, nullptr, 0, 0, nullptr), DS_OK);
  const std::int32_t two = 2, zero = 0;
  const double v = 1;
  ASSERT_EQ(w.WriteFieldValue(0, 1, &kState0), DS_OK);
  // With the count given, the writer knows that the second nested row is the last and returns to
  // the outer row without EndNestedLevel.
  ASSERT_EQ(w.WriteFieldValue(0, 4, &two), DS_OK);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(w.WriteFieldValue(0, 1, &kState0), DS_OK);
    ASSERT_EQ(w.WriteFieldValue(0, 8, &v), DS_OK);
  }
  EXPECT_EQ(w.EndNestedLevel(), DS_NOT_ALLOWED);  // back on the outer row, which is complete
  ASSERT_EQ(w.WriteFieldValue(0, 1, &kState0), DS_OK);
  ASSERT_EQ(w.WriteFieldValue(0, 4, &zero), DS_OK);  // no nested rows: the outer row is done
  // The 2 are the outer rows, one with two nested rows and one with none.
  EXPECT_EQ(PacketHeader::Parse(Finish(w).data()).rowCount, 2);
}

TEST(PacketWriter, BufferGrowsAlternatelyBy32KiBAndByItsCapacity) {
  DSDATAPACKET w;
  ASSERT_EQ(w.InitPacket(3, 1), DS_OK);
  EXPECT_EQ(w.Capacity(), 32768u);
  ASSERT_EQ(w.AddColumn(PacketColumnDesc("A", ptype::kFloat8)), DS_OK);
  // The two bytes in front make room for the length that a varying type with a 2-byte prefix
  // carries.
  const std::string value(2 + 40000, 'v');
  const std::uint32_t type = ptype::Make(ptype::kBytes, 2, ptype::kVarying);
  std::vector<std::size_t> capacities;
  // The params bring the bytes in use to about 40000, 80000, 120000 and 160000. The third still
  // fits in 145536 and leaves the capacity alone; the fourth makes it grow by 40000 to 185536.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(w.AddParam(0, "V", type, static_cast<std::uint32_t>(value.size()), value.data()), DS_OK);
    capacities.push_back(w.Capacity());
  }
  // 32768 + max(40000, 32 KiB); + max(40000, 72768); + max(40000, 32 KiB); still room.
  EXPECT_EQ(capacities, (std::vector<std::size_t>{72768, 145536, 145536, 185536}));
}

TEST(PacketWriter, DataOnlyPacketsReadOnTheFirstPacketsColumns) {
  const PacketColumnDesc descs[] = {PacketColumnDesc("NAME", ptype::kString1),
                                    PacketColumnDesc("N", ptype::kFloat8)};
  DSDATAPACKET full;
  ASSERT_EQ(full.InitPacket(3, 2), DS_OK);
  for (const auto& d : descs) ASSERT_EQ(full.AddColumn(d), DS_OK);
  // This packet holds the columns and no rows; the reader takes its column table from here.
  const Bytes first = Finish(full);

  DSDATAPACKET rowsOnly;
  // The columns are handed over at once and not written to the packet, so a row can begin straight
  // away.
  ASSERT_EQ(rowsOnly.InitPacketWithColumns(3, 2, descs), DS_OK);
  const double v = 5;
  ASSERT_EQ(rowsOnly.WriteFieldValue(0, 1, &kState0), DS_OK);
  ASSERT_EQ(rowsOnly.WriteFieldValue(0, 2, "ab"), DS_OK);
  ASSERT_EQ(rowsOnly.WriteFieldValue(0, 8, &v), DS_OK);
  const Bytes second = Finish(rowsOnly);
  // Flags 2 without the 1 means no metadata, and the rows start directly after the 24-byte header.
  EXPECT_EQ(PacketHeader::Parse(second.data()).flags, 2u);
  EXPECT_EQ(PacketHeader::Parse(second.data()).rowDataOffset, 24);

  // Reset drops the row and keeps the columns: what is left is a bare header that still counts 2
  // columns.
  ASSERT_EQ(rowsOnly.Reset(), DS_OK);
  const Bytes third = Finish(rowsOnly);
  EXPECT_EQ(third.size(), 24u);
  EXPECT_EQ(PacketHeader::Parse(third.data()).flags, 0u);
  EXPECT_EQ(PacketHeader::Parse(third.data()).columnCount, 2);

  DSEXTRACT r;
  EXPECT_EQ(r.OpenRows(second.data(), second.size()), DS_NOT_ALLOWED) << "no metadata read yet";
  ASSERT_EQ(r.Open(first.data(), first.size()), DS_OK);
  PacketColumnDesc desc;
  // The metadata has to be read to its end before rows of another packet can be opened. As the
  // first packet has no rows, the reader goes from the dataset params straight to End.
  while (r.GetColumnDesc(&desc) == DS_OK) {
    while (r.GetParam(nullptr, nullptr, nullptr, nullptr) == DS_OK) {
    }
  }
  while (r.CurrentPhase() != DSEXTRACT::Phase::End) ASSERT_EQ(r.GetParam(nullptr, nullptr, nullptr, nullptr), DS_END_OF_LIST);
  ASSERT_EQ(r.OpenRows(second.data(), second.size()), DS_OK);
  std::uint8_t buffer[8];
  std::uint32_t length = 8;
  int status;
  ASSERT_EQ(r.GetFieldValue(&length, buffer, &status), DS_OK);
  length = 8;
  ASSERT_EQ(r.GetFieldValue(&length, buffer, &status), DS_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "ab");
  // The second packet's N is still unread; OpenRows may be called in the middle of a row and
  // starts afresh on the new packet.
  ASSERT_EQ(r.OpenRows(third.data(), third.size()), DS_OK);
  EXPECT_EQ(r.GetFieldValue(&length, buffer, &status), DS_END_OF_LIST);
}

TEST(PacketWriter, ErrorTexts) {
  DSDATAPACKET w;
  std::string text;
  EXPECT_EQ(w.GetErrorString(DS_BAD_PACKET, &text), DS_OK);
  EXPECT_FALSE(text.empty());
  // text still holds the message of the call before, so the empty check shows that an unknown code
  // clears it.
  EXPECT_EQ(w.GetErrorString(0x1234, &text), DS_NO_ERROR_TEXT);
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace fennark
