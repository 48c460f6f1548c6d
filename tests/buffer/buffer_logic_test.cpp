/*
 * Exercises the commands on the chip image: load, save, compare, blank check, fill, swap, search,
 * checksum and the recent files. The bytes live twice, in state.DumpBuffer and in the view, and a
 * plain HexEditorUpdate copies the buffer into the view; edits made in the view stay there until a
 * command takes them over. Many tests therefore change one side and check both. Messages, boxes
 * and grid events end up in the fake host and lines in the log, so a command is judged by its data
 * and by what it says.
 */
#include "buffer/buffer_logic.h"

#include "buffer/crc.h"
#include "buffer/hex_document.h"
#include "buffer/intel_hex.h"
#include "buffer/search.h"
#include "buffer_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

namespace fennark {
namespace {

using namespace testing_buffer;

class BufferLogicTest : public ::testing::Test {
 protected:
  BufferState state;
  HexDocument view;
  FakeHost host;
  LogModel log;
  // Declared after the objects it is built from, since members are constructed in the order of
  // declaration.
  BufferLogic logic{state, view, host, log};
  ScratchDir dir;

  std::uint8_t* buf() { return state.DumpBuffer.data(); }
  // A copy, so it can be kept and compared after later commands have changed the view.
  std::vector<std::uint8_t> ViewBytes() const { return {view.Data(), view.Data() + view.DataSize()}; }
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> out;
    for (const LogLine& l : log.Lines()) out.push_back(l.text);
    return out;
  }
  // With both flags false the update reloads the view. The third argument asks for a compare and
  // the fourth for a blank check, and the tests below pass those directly.
  void Refresh() { logic.HexEditorUpdate(buf(), host.chip.ChipSize, false, false); }
  void SetRegs(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    state.StatReg1 = a;
    state.StatReg2 = b;
    state.StatReg3 = c;
  }
};

// Three status registers follow the image only when the auto-save format is 1 and the family is
// not ID_24C02: 256 + 3 = 259 bytes. Of the four cases one meets both conditions.
TEST_F(BufferLogicTest, LoadFormsOfTheView) {
  SetRegs(0x11, 0x22, 0x33);
  std::memcpy(buf(), Pattern(256).data(), 256);
  const struct {
    int format;
    const char* family;
    std::size_t size;
  } cases[] = {{0, "ID_SPI1", 256}, {1, "ID_24C02", 256}, {1, "ID_SPI25_18", 259}, {0, "ID_24C02", 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " format " + std::to_string(c.format));
    state.AutoSaveFormat = c.format;
    host.chip.ChipFamily = c.family;
    Refresh();
    const std::uint8_t edit = 0;
    // An edit between two refreshes shows that the second one really resets the view: modified
    // mark, undo history and change marks all go.
    view.WriteBytes(5, &edit, 1);
    EXPECT_EQ(state.BufferModified, 1);
    Refresh();
    EXPECT_EQ(state.BufferModified, 0);
    EXPECT_FALSE(view.CanUndo());
    EXPECT_FALSE(view.IsChanged(5));
    ASSERT_EQ(view.DataSize(), c.size);
    EXPECT_TRUE(std::equal(view.Data(), view.Data() + 256, Pattern(256).begin()));
    if (c.size == 259) {
      EXPECT_EQ(view.Data()[256], 0x11);
      EXPECT_EQ(ViewBytes().back(), 0x33);
    }
    // The offset is as wide as the last index needs: 255 is 0xFF with two digits, 258 is 0x102
    // with three.
    EXPECT_EQ(state.OffsetText, c.size == 259 ? "0x000" : "0x00");
  }
}

TEST_F(BufferLogicTest, BlankCheckReportsTheFirstByteAndContinuesTheScript) {
  Refresh();
  const std::vector<std::uint8_t> before = ViewBytes();
  const struct {
    std::vector<std::uint32_t> dirty;
    // Which step of a running script waits for the blank check. It is started even after an error
    // line, and with both flags set only the write is started.
    bool write, compare;
    std::vector<std::string> lines;
    std::vector<std::string> events;
  } cases[] = {
      {{}, false, false, {}, {}},
      {{}, true, false, {}, {"MmWrite"}},
      {{0}, false, true, {"Blank check error at the address: 0 (0x000000)"}, {"MmCompare"}},
      {{0x10, 0x20}, true, true, {"Blank check error at the address: 16 (0x000010)"}, {"MmWrite"}},
      {{255}, false, false, {"Blank check error at the address: 255 (0x0000FF)"}, {}},
      {{256}, false, false, {}, {}},  // behind the chip
  };
  for (const auto& c : cases) {
    // Fills more than the chip's 256 bytes, so the case with address 256 has exactly one
    // programmed byte, just outside the checked range.
    std::fill_n(buf(), 512, 0xFF);
    for (std::uint32_t a : c.dirty) buf()[a] = 0x7F;
    host.scWritePending = c.write;
    host.scComparePending = c.compare;
    host.events.clear();
    log.Clear();
    logic.HexEditorUpdate(buf(), 256, false, true);
    EXPECT_EQ(LogTexts(), c.lines);
    EXPECT_EQ(host.events, c.events);
    for (const LogLine& l : log.Lines()) EXPECT_EQ(l.color, clRed);
  }
  EXPECT_EQ(ViewBytes(), before) << "a blank check does not reload the view";
  // Language 0 selects the Russian texts.
  host.lang = 0;
  buf()[3] = 0;
  logic.HexEditorUpdate(buf(), 256, false, true);
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines().back().text, "Ошибка проверки по адресу: 3 (0x000003)");
}

TEST_F(BufferLogicTest, CompareListsTheDifferencesAndLeavesTheView) {
  std::memcpy(buf(), Pattern(256).data(), 256);
  host.chip.ChipSize = 0x500;
  // Noise takes the place of the pattern, so the buffer holds 0x500 bytes without a simple repeat.
  std::vector<std::uint8_t> file = Noise(0x500, 1);
  std::memcpy(buf(), file.data(), file.size());
  Refresh();  // the view holds the file
  logic.HexEditorUpdate(buf(), 0x500, true, false);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Differences 0"});
  // Without differences the grid is hidden and not filled again.
  EXPECT_EQ(host.events, std::vector<std::string>{"HideCompareGrid"});
  EXPECT_TRUE(state.CompareBuffer.empty());

  // The chip differs at three places.
  for (std::uint32_t a : {0x10u, 0x11u, 0x400u}) buf()[a] ^= 0xA5;
  host.events.clear();
  logic.HexEditorUpdate(buf(), 0x500, true, false);
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines().back().text, "Differences 3");
  EXPECT_EQ(log.Lines().back().color, clNavy);
  // The old grid is hidden first and then filled with the number of differences.
  EXPECT_EQ(host.events, (std::vector<std::string>{"HideCompareGrid", "UpdateCompareGrid 3"}));
  ASSERT_EQ(state.CompareBuffer.size(), 3u);
  // A compare must not reload the view, or the file's bytes would be lost and the next compare
  // would find nothing.
  EXPECT_EQ(ViewBytes(), file);

  auto hex2 = [](std::uint8_t b) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", b);
    return std::string(s);
  };
  // Row 0 is the header, and row 4 lies behind the last difference and is empty. "Buffer data" is
  // the view's byte and "Device data" the one just read into the buffer.
  const std::vector<std::vector<std::string>> rows = {
      {"", "Address", "Buffer data", "Device data"},
      {"1", "0x00000010", hex2(file[0x10]), hex2(buf()[0x10])},
      {"2", "0x00000011", hex2(file[0x11]), hex2(buf()[0x11])},
      {"3", "0x00000400", hex2(file[0x400]), hex2(buf()[0x400])},
      {"", "", "", ""},
  };
  for (int r = 0; r < 5; ++r)
    for (int col = 0; col < 4; ++col) EXPECT_EQ(logic.CompareGridCellText(col, r), rows[r][col]) << r << "," << col;

  // The grid row leads to its address: row 3 is 0x400, selected as a single byte with both ends
  // equal.
  logic.CompareGridSelectCell(3);
  EXPECT_EQ(view.SelStart(), 0x400u);
  EXPECT_EQ(view.SelEnd(), 0x400u);
  EXPECT_EQ(view.SelCount(), 1u);

  host.lang = 0;
  EXPECT_EQ(logic.CompareGridCellText(3, 0), "Данные чипа");
  // Repeats the compare without emptying the list first, so three more entries follow the three
  // that are there.
  logic.HexEditorUpdate(buf(), 0x500, true, false);
  EXPECT_EQ(log.Lines().back().text, "Несовпадений 3");
  // The list is emptied by the compare command, not here; each compare counts from 0.
  ASSERT_EQ(state.CompareBuffer.size(), 6u);
  EXPECT_EQ(state.CompareBuffer[5].Number, 2);

  host.compareViewVisible = true;
  // This command empties the list and hides the compare view together.
  logic.BitBtnClick();
  EXPECT_TRUE(state.CompareBuffer.empty());
  EXPECT_FALSE(host.compareViewVisible);
}

TEST_F(BufferLogicTest, CompareCountsBytesTheViewDoesNotHold) {
  Refresh();  // 256 bytes
  // The buffer is 4 bytes longer than the view. Addresses 256 to 259 count as differences whatever
  // they hold, and their "Buffer data" cell stays empty because the view has no byte for them.
  logic.HexEditorUpdate(buf(), 260, true, false);
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines().back().text, "Differences 4");
  ASSERT_FALSE(state.CompareBuffer.empty());
  EXPECT_EQ(state.CompareBuffer.front().Address, 256);
  EXPECT_EQ(logic.CompareGridCellText(2, 1), "");
}

// The compare and the blank check skip equal or erased words eight bytes at a time and look at
// single bytes only inside a word that differs: every position of a word must be found, and
// the bytes behind the last whole word.
struct PositionCase {
  const char* what;
  // The view may be longer than the chip's data: 259 against 256 is an image with the register
  // tail, which must not be compared.
  std::size_t viewSize, chipSize;  // what the view holds, what was read from the chip
  // Has to be in ascending order, because the tests compare it directly with the addresses found
  // and take its first element as the lowest.
  std::vector<std::size_t> at;     // bytes that differ (not erased), in address order
};

std::vector<PositionCase> PositionCases() {
  std::vector<PositionCase> cases;
  // Sixteen positions cover each byte of the first word and of the second, so a mistake in moving
  // on to the next word shows up as well.
  for (std::size_t k = 0; k < 16; ++k) cases.push_back({"one byte of two words", 64, 64, {k}});
  cases.push_back({"two bytes in one word", 64, 64, {3, 6}});
  cases.push_back({"first and last byte of a word", 64, 64, {8, 15}});
  cases.push_back({"a whole word", 64, 64, {16, 17, 18, 19, 20, 21, 22, 23}});
  // 61 bytes are seven whole words and 5 more bytes: index 55 ends the last word, 56 to 60 are
  // handled behind it.
  cases.push_back({"last byte of the last whole word", 61, 61, {55}});
  cases.push_back({"first byte behind the words", 61, 61, {56}});
  cases.push_back({"last byte of the buffer", 61, 61, {60}});
  cases.push_back({"last byte of the chip before the registers", 259, 256, {255}});
  cases.push_back({"last byte of the chip", 256, 256, {0, 255}});
  return cases;
}

// Used in the trace, so that a failure tells which positions were tested; many cases share the
// same description.
std::string CaseName(const PositionCase& c) {
  std::string at;
  for (std::size_t a : c.at) at += " " + std::to_string(a);
  return std::string(c.what) + ", at" + at;
}

TEST_F(BufferLogicTest, CompareFindsADifferenceAtEveryPositionOfAWord) {
  for (const PositionCase& c : PositionCases()) {
    SCOPED_TRACE(CaseName(c));
    const std::vector<std::uint8_t> shown = Noise(c.viewSize, 7);
    view.LoadFromStream(shown.data(), shown.size());
    // The chip starts as a copy of what the view shows, cut to the chip's size, so the positions
    // in the case are the only differences.
    std::vector<std::uint8_t> chip(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(c.chipSize));
    // One bit each, a different one at each position.
    for (std::size_t a : c.at) chip[a] ^= static_cast<std::uint8_t>(1u << (a % 8));
    // Emptied by hand, because a compare adds to the list and would keep the addresses of the case
    // before.
    state.CompareBuffer.clear();
    log.Clear();
    logic.HexEditorUpdate(chip.data(), chip.size(), true, false);
    std::vector<std::size_t> found;
    for (const ErrStruct& e : state.CompareBuffer) found.push_back(static_cast<std::size_t>(e.Address));
    // Compares the order as well as the addresses.
    EXPECT_EQ(found, c.at);
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Differences " + std::to_string(c.at.size())});
  }
}

TEST_F(BufferLogicTest, BlankCheckFindsTheFirstByteNotErasedAtEveryPositionOfAWord) {
  for (const PositionCase& c : PositionCases()) {
    SCOPED_TRACE(CaseName(c));
    std::vector<std::uint8_t> chip(c.chipSize, 0xFF);
    // Odd addresses lose the highest bit (0x7F) and even ones the lowest (0xFE), so a check that
    // looks at just part of each byte would be noticed.
    for (std::size_t a : c.at) chip[a] = a % 2 ? 0x7F : 0xFE;  // one bit programmed
    log.Clear();
    logic.HexEditorUpdate(chip.data(), chip.size(), false, true);
    // Only the first address is reported, however many bytes are programmed: {16 ... 23} gives a
    // single line with 16.
    const std::size_t first = c.at.front();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%06zX", first);
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Blank check error at the address: " + std::to_string(first) +
                                                   " (" + hex + ")"});
  }
}

// One digit is a whole value ("A" fills 0x0A) and text that is no number fills 0. An empty text or
// a running worker leaves the bytes alone.
TEST_F(BufferLogicTest, FillAndKeyFilter) {
  const struct {
    const char* text;
    bool worker;
    int expect;  // -1: nothing filled
  } cases[] = {{"A", false, 0x0A}, {"5a", false, 0x5A}, {"", false, -1}, {"FF", true, -1}, {"G1", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // 0x33 is none of the values filled in, so untouched bytes can be recognised, also behind the
    // chip.
    std::fill_n(buf(), 512, 0x33);
    Refresh();
    host.workerRunning = c.worker;
    logic.FillBufClick(c.text);
    // Expected in all five cases, including the two in which no byte is filled.
    EXPECT_EQ(state.BufferModified, 1);
    const int want = c.expect < 0 ? 0x33 : c.expect;
    EXPECT_EQ(buf()[0], want);
    EXPECT_EQ(buf()[255], want);
    EXPECT_EQ(buf()[256], 0x33) << "only the chip's bytes";
    // The view has to follow the buffer, not just the buffer change.
    EXPECT_EQ(view.Data()[255], want);
  }

  const struct {
    char in, out;
  } keys[] = {{'a', 'A'}, {'f', 'F'}, {'9', '9'}, {'g', 0}, {'G', 0}, {' ', 0}, {27, 27}, {13, 13}, {8, 8}, {'-', 0}};
  // SetDig changes the key in place: hexadecimal digits become upper case, Escape, Enter and
  // Backspace pass, and 0 means that the key is swallowed.
  for (const auto& k : keys) {
    char key = k.in;
    SetDig(key);
    EXPECT_EQ(key, k.out) << int(k.in);
  }
}

TEST_F(BufferLogicTest, SwappingTwiceRestoresBytesAndMark) {
  const std::vector<std::uint8_t> p = Pattern(256);
  std::memcpy(buf(), p.data(), 256);
  Refresh();
  // Swaps the two bytes of each pair: p[0] and p[1] change places, and so do p[254] and p[255].
  // The buffer and the view both show it.
  logic.MmSwapClick();
  EXPECT_EQ(state.BufferModified, 1);
  EXPECT_EQ(buf()[0], p[1]);
  EXPECT_EQ(buf()[1], p[0]);
  EXPECT_EQ(view.Data()[254], p[255]);
  logic.MmSwapClick();
  // The second swap takes the mark back, since the image is again the one that was loaded.
  EXPECT_EQ(state.BufferModified, 0);
  EXPECT_TRUE(std::equal(p.begin(), p.end(), buf()));
  EXPECT_EQ(ViewBytes(), p);
}

TEST_F(BufferLogicTest, CheckSumOfWhatTheViewShows) {
  state.AutoSaveFormat = 1;  // the register tail is not part of the sum
  SetRegs(1, 2, 3);
  // The digits 1 to 9 are the usual check input for CRCs, with the known results 0xBB3D and
  // 0xCBF43926.
  std::memcpy(buf(), "123456789", 9);
  host.chip.ChipSize = 9;
  Refresh();
  // 9 image bytes and 3 registers. The sums below match the 9 alone, so the chip size sets the
  // range and not the size of the view.
  ASSERT_EQ(view.DataSize(), 12u);
  logic.CheckSum();
  EXPECT_EQ(state.CheckSumText, "Check Sum: CRC16 = 0xBB3D, CRC32 = 0xCBF43926");
  EXPECT_EQ(LogTexts(), std::vector<std::string>{state.CheckSumText});

  const std::uint8_t edit = 'x';
  // Changes only the view: the buffer still starts with '1', and the sum is expected over
  // "x23456789".
  view.WriteBytes(0, &edit, 1);  // an edit not yet written counts
  logic.CheckSum();
  EXPECT_EQ(state.CheckSumText, "Check Sum: CRC16 = 0x" + [&] {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", CRC16(9, reinterpret_cast<const std::uint8_t*>("x23456789")));
    return std::string(s);
  }() + ", CRC32 = 0x" + [&] {
    char s[12];
    std::snprintf(s, sizeof s, "%08X", CRC32(9, reinterpret_cast<const std::uint8_t*>("x23456789")));
    return std::string(s);
  }());

  // In compare mode and in blank check mode no sum is made: the old text is cleared and nothing is
  // logged.
  for (bool compare : {true, false}) {
    host.compareMode = compare;
    host.blankCheckMode = !compare;
    log.Clear();
    logic.CheckSum();
    EXPECT_EQ(state.CheckSumText, "");
    EXPECT_TRUE(log.Lines().empty());
  }
  host.blankCheckMode = false;
  // An empty range gives 0 for both sums, and the text is still shown.
  host.chip.ChipSize = 0;
  logic.CheckSum();
  EXPECT_EQ(state.CheckSumText, "Check Sum: CRC16 = 0x0000, CRC32 = 0x00000000");
}

// Hexadecimal text is read in pairs up to the first pair that is not valid: "0A1" drops its single
// last digit, "12 34" ends at the space after 0x12, and "1G34" gives nothing at all.
TEST_F(BufferLogicTest, SearchPatterns) {
  const struct {
    const char* text;
    int mode;
    std::vector<std::uint8_t> pattern;
  } cases[] = {
      {"0A1", SearchHex, {0x0A}},     {"1", SearchHex, {}},           {"", SearchHex, {}},
      {"DEADbeef", SearchHex, {0xDE, 0xAD, 0xBE, 0xEF}},              {"12 34", SearchHex, {0x12}},
      {"1G34", SearchHex, {}},        {"abc", SearchText, {'a', 'b', 'c'}},
      // The text as the view shows bytes: Windows-1251.
      {"Дамп 1", SearchText, {0xC4, 0xE0, 0xEC, 0xEF, ' ', '1'}},
  };
  for (const auto& c : cases) {
    // Starts as true, so the call has to reset it. An empty pattern from incomplete digits is thus
    // told apart from text that cannot match; the check further down starts from false for the
    // opposite reason.
    bool unmatchable = true;
    EXPECT_EQ(SearchPattern(c.text, c.mode, &unmatchable), c.pattern) << c.text;
    EXPECT_FALSE(unmatchable) << c.text;
  }
  bool unmatchable = false;
  EXPECT_TRUE(SearchPattern("a日b", SearchText, &unmatchable).empty());
  EXPECT_TRUE(unmatchable) << "a character the code page lacks matches no byte";

  // Pasted into the hexadecimal edit: each character as the key filter takes it.
  EXPECT_EQ(HexInputText("0a 1B-zz\tc9\xD0\x94"), "0A1BC9");
}

TEST_F(BufferLogicTest, SearchContinuesBehindEachFind) {
  std::fill_n(buf(), 256, 0);
  // "ABC" stands before "abc", so a search that ignored case would stop at 0 instead of 3.
  std::memcpy(buf(), "ABCabc", 6);
  std::memcpy(buf() + 100, "abc", 3);
  std::memcpy(buf() + 254, "ab", 2);  // cut off by the end of the chip
  state.AutoSaveFormat = 1;
  // The view then holds 'a', 'b' and 'c' at 254 to 256, but 256 is a register. A search over the
  // whole view would report a match that the chip does not contain.
  SetRegs('c', 0, 0);  // the BRG tail would complete the last one
  Refresh();
  ASSERT_EQ(view.DataSize(), 259u);

  logic.SBFindClick("abc", SearchText);
  EXPECT_EQ(view.SelStart(), 3u);
  EXPECT_EQ(view.SelEnd(), 5u);
  // The offset shown is that of the end of the selection, 5, and not its start.
  EXPECT_EQ(state.OffsetText, "0x005");
  // The same call again goes on behind the selected match and gets to 100.
  logic.SBFindClick("abc", SearchText);
  EXPECT_EQ(view.SelStart(), 100u);
  EXPECT_TRUE(host.messages.empty());
  // The third search finds nothing up to the chip's end and does not wrap round to 3, so the
  // message comes.
  logic.SBFindClick("abc", SearchText);
  EXPECT_EQ(host.messages, std::vector<std::string>{"abc Не найдено."});

  // Nothing selected: a match at the cursor is found.
  view.SetCursorPos(0);
  logic.SBFindClick("41", SearchHex);
  EXPECT_EQ(view.SelStart(), 0u);
  EXPECT_EQ(view.SelCount(), 1u);
  view.SetCursorPos(0);
  logic.SBFindClick("ABc", SearchText);
  EXPECT_EQ(host.messages.size(), 2u) << "the text search is exact in case";
  logic.SBFindClick("4", SearchHex);  // a single digit searches nothing and says nothing
  EXPECT_EQ(host.messages.size(), 2u);
}

TEST_F(BufferLogicTest, LoadBinAndBrg) {
  host.chip.ChipSize = 256;
  const struct {
    std::size_t fileSize;
    const char* ext;
    bool warn;
  } cases[] = {{256, ".BIN", false}, {255, ".BIN", true}, {257, ".BIN", true},
               {259, ".BRG", false}, {256, ".BRG", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fileSize) + c.ext);
    // 0xEE marks the bytes a load did not write; the one just behind the file is checked below.
    std::fill_n(buf(), 512, 0xEE);
    const std::vector<std::uint8_t> data = Noise(c.fileSize, static_cast<std::uint32_t>(c.fileSize));
    const std::string path = dir.File(std::string("dump") + c.ext);
    WriteFile(path, data);
    log.Clear();
    logic.LoadBin(path, c.ext);
    // The lines of a load in order: an empty one, the file with its size, the warning if the sizes
    // differ, and the checksum.
    std::vector<std::string> want = {"", "Loaded file dump" + std::string(c.ext) + " " + std::to_string(c.fileSize) + " bytes"};
    // A .BRG file is expected to be 259 bytes, image and registers, so 256 bytes are right for
    // .BIN and draw the warning for .BRG.
    if (c.warn) want.push_back("File size differs from size of the device!");
    want.push_back(state.CheckSumText);
    EXPECT_EQ(LogTexts(), want);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buf()));
    EXPECT_EQ(buf()[c.fileSize], 0xEE) << "a shorter file leaves the rest";
    const bool brg = std::string(c.ext) == ".BRG";
    EXPECT_EQ(view.DataSize(), brg ? 259u : 256u);
    if (brg) {
      // The registers are taken from the end of the file, not from a fixed offset: a .BRG file of
      // 256 bytes gives its bytes 253 to 255.
      EXPECT_EQ(state.StatReg1, data[c.fileSize - 3]);
      EXPECT_EQ(state.StatReg3, data.back());
    }
  }

  // A .BRG file while the BRG form applies to an SPI chip: image, file registers, registers.
  state.AutoSaveFormat = 1;
  const std::vector<std::uint8_t> data = Noise(259, 4);
  WriteFile(dir.File("r.brg"), data);
  logic.LoadBin(dir.File("r.brg"), ".BRG");
  // 256 image bytes, the 3 registers as the file holds them, and the 3 from the state. The last
  // two groups agree because loading set the state from the file.
  ASSERT_EQ(view.DataSize(), 262u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), view.Data()));
  EXPECT_EQ(view.Data()[259], data[256]);
  EXPECT_EQ(view.Data()[261], data[258]);

  host.lang = 0;
  // The extension passed in decides, not the name: r.brg is read here as a plain image, and its
  // 259 bytes do not fit the chip's 256.
  logic.LoadBin(dir.File("r.brg"), ".BIN");
  ASSERT_GE(log.Lines().size(), 3u);
  // Counted from the end, as earlier loads have left their lines in the log: the last line is the
  // checksum, before it the warning, and before that the file.
  EXPECT_EQ(log.Lines()[log.Lines().size() - 3].text, "Загружен файл r.brg 259 байт");
  EXPECT_EQ(log.Lines()[log.Lines().size() - 2].text, "Размер файла не совпадает с размером чипа!");

  logic.LoadBin(dir.File("none.bin"), ".BIN");
  EXPECT_EQ(host.messages,
            std::vector<std::string>{"Can not open file " + dir.File("none.bin") + ": No such file or directory"});
}

TEST_F(BufferLogicTest, WhatIsNoRegularFileOrFailsToReadIsRefusedAndTheBufferStays) {
  std::memcpy(buf(), Pattern(256).data(), 256);
  Refresh();
  const std::uint8_t edit = 0xA5;
  view.WriteBytes(0, &edit, 1);  // the user's edit, not saved yet
  // The view has the edit and the buffer does not, so they are compared with different
  // expectations. A refused load may neither reload the view nor write to the buffer.
  std::vector<std::uint8_t> shown = Pattern(256);
  shown[0] = edit;
  const std::string fifo = dir.File("pipe.bin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(dir.File("folder.bin"));
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {
      {fifo, fifo + ": Is a FIFO, not a regular file"},  // would block the window for good
      {dir.File("folder.bin"), dir.File("folder.bin") + ": Is a directory"},
      {"/dev/zero", "/dev/zero: Is a device, not a regular file"},
      // A regular file whose reading fails.
      {"/proc/self/mem", "/proc/self/mem: Input/output error"},
  };
  const std::size_t lines = log.Lines().size();
  for (const Case& c : cases) {
    // Each path goes through all three load commands. LoadBin reports by message and the other two
    // by error box.
    for (int command = 0; command < 3; ++command) {
      host.messages.clear();
      host.errorBoxes.clear();
      if (command == 0) logic.LoadBin(c.path, ".BIN");
      if (command == 1) logic.LoadE2P(c.path);
      if (command == 2) logic.LoadIntelHex(c.path);
      const std::vector<std::string>& said = command == 0 ? host.messages : host.errorBoxes;
      ASSERT_EQ(said.size(), 1u) << c.path << " command " << command;
      // This path can be opened and fails only when it is read, hence the other verb in the text.
      const bool read = c.path == "/proc/self/mem";
      EXPECT_EQ(said[0], (read ? "Can not read file " : "Can not open file ") + c.why) << command;
      EXPECT_EQ(ViewBytes(), shown) << c.path << " command " << command;
      EXPECT_TRUE(std::equal(buf(), buf() + 256, Pattern(256).begin())) << c.path << " command " << command;
    }
  }
  EXPECT_EQ(log.Lines().size(), lines) << "nothing was loaded";
}

TEST_F(BufferLogicTest, LoadE2PAndIntelHexThroughTheCommands) {
  logic.LoadE2P(DataPath("ponyprog_2402.e2p"));
  EXPECT_TRUE(host.errorBoxes.empty());
  EXPECT_EQ(ViewBytes(), Pattern(256, 7, 3));
  ASSERT_GE(log.Lines().size(), 3u);
  EXPECT_EQ(log.Lines()[1].text, "Loaded file ponyprog_2402.e2p 256 bytes");
  // A search that may match only at position 0 is a test for the beginning of the line; the CRC32
  // behind it is left open.
  EXPECT_EQ(log.Lines()[2].text.rfind("Check Sum: CRC16 = 0x1B6A, ", 0), 0u);  // the data CRC of the file

  // No data at all, and more data than the chip: both load what the file has, with the
  // size warning; the view shows the chip's bytes.
  for (const std::size_t size : {std::size_t{0}, std::size_t{300}}) {
    WriteFile(dir.File("s.e2p"), MakeE2P(Pattern(size)));
    log.Clear();
    logic.LoadE2P(dir.File("s.e2p"));
    ASSERT_GE(LogTexts().size(), 3u);
    EXPECT_EQ(LogTexts()[1], "Loaded file s.e2p " + std::to_string(size) + " bytes");
    EXPECT_EQ(LogTexts()[2], "File size differs from size of the device!");
    EXPECT_EQ(view.DataSize(), 256u);
  }
  EXPECT_TRUE(std::equal(view.Data(), view.Data() + 256, Pattern(300).begin()));
  // All 300 bytes reach the buffer although the view shows 256.
  EXPECT_EQ(buf()[299], Pattern(300)[299]);

  std::string broken = ReadFile(DataPath("ponyprog_2402.e2p"));
  // One flipped bit is enough for the CRC check to refuse the file.
  broken[200] ^= 1;
  WriteFile(dir.File("b.e2p"), broken);
  // Taken before the damaged files are loaded, to show that neither of them writes even a part of
  // its data into the buffer.
  const std::vector<std::uint8_t> before(buf(), buf() + 1024);
  logic.LoadE2P(dir.File("b.e2p"));
  EXPECT_EQ(host.errorBoxes, std::vector<std::string>{"CRC error in file " + dir.File("b.e2p")});
  EXPECT_TRUE(std::equal(before.begin(), before.end(), buf()));

  // The bytes 01, 00, 00, 00 and 42 add up to 0x43, so the checksum has to be BD. With BC the
  // record is refused, and the same record with BD loads further down.
  WriteFile(dir.File("bad.hex"), ":0100000042BC\r\n:00000001FF\r\n");
  logic.LoadIntelHex(dir.File("bad.hex"));
  ASSERT_FALSE(host.errorBoxes.empty());
  EXPECT_EQ(host.errorBoxes.back(), "Intel HEX format error in file " + dir.File("bad.hex"));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), buf()));
  WriteFile(dir.File("ok.hex"), ":0100000042BD\r\n:00000001FF\r\n");
  log.Clear();
  logic.LoadIntelHex(dir.File("ok.hex"));
  EXPECT_EQ(buf()[0], 0x42);
  EXPECT_EQ(view.Data()[0], 0x42);
  // Still the two boxes of the damaged files; the good file adds none.
  EXPECT_EQ(host.errorBoxes.size(), 2u);
  // Said like any load, with the bytes its records reach; no size warning, as a HEX file may
  // cover part of a chip.
  ASSERT_GE(log.Lines().size(), 3u);
  EXPECT_EQ(LogTexts()[1], "Loaded file ok.hex 1 bytes");
  EXPECT_EQ(log.Lines()[1].color, clNavy);
  EXPECT_EQ(LogTexts()[2].rfind("Check Sum: ", 0), 0u);
  // One data byte at address 0x00FF. The size reported is how far the records reach, 256 bytes,
  // and not how many they hold.
  WriteFile(dir.File("far.hex"), ":020000040000FA\r\n:0100FF0042BE\r\n:00000001FF\r\n");
  log.Clear();
  host.lang = 0;
  logic.LoadIntelHex(dir.File("far.hex"));
  ASSERT_GE(log.Lines().size(), 2u);
  EXPECT_EQ(LogTexts()[1], "Загружен файл far.hex 256 байт");
}

TEST_F(BufferLogicTest, SaveAsInEachFormat) {
  host.chip.ChipSize = 256;
  SetRegs(0xA1, 0xB2, 0xC3);
  std::memcpy(buf(), Pattern(256).data(), 256);
  Refresh();
  const std::uint8_t edit[2] = {0x55, 0x66};
  // The edit is in the view only, so a save that wrote the buffer as it stands would miss it.
  view.WriteBytes(10, edit, 2);
  std::vector<std::uint8_t> image = Pattern(256);
  image[10] = 0x55;
  image[11] = 0x66;

  const struct {
    // 1 writes the plain image, 2 Intel HEX and 3 the image with registers. The extension is added
    // when the name has none, and "e.bin" keeps its own. With ID_24C02 the third form has no
    // registers and stays at 256 bytes.
    int filter;
    const char* family;
    const char* chosen;
    const char* written;
    std::size_t size;
  } cases[] = {
      {1, "ID_SPI1", "a", "a.BIN", 256},        {3, "ID_SPI1", "b", "b.BRG", 259},
      {3, "ID_24C02", "c", "c.BRG", 256},       {2, "ID_SPI1", "d", "d.HEX", 256},
      {1, "ID_SPI1", "e.bin", "e.bin", 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    host.chip.ChipFamily = c.family;
    log.Clear();
    const SaveResult r = logic.SaveAs(dir.File(c.chosen), c.filter);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, dir.File(c.written));
    // The file and its size on the disk (a HEX file's text, not the image) are logged.
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(LogTexts()[1], "Saved file " + r.path + " " + std::to_string(fs::file_size(r.path)) + " bytes");
    EXPECT_EQ(log.Lines()[1].color, clNavy);
    // Saving with registers needs another format for the moment; if it stayed, the next refresh
    // would add the tail to the view. The failed saves below check the same.
    EXPECT_EQ(state.AutoSaveFormat, 0) << "the auto-save format is restored";
    std::vector<std::uint8_t> got;
    if (c.filter == 2) {
      // The reader may place a record anywhere in the image, so it gets a buffer of the full image
      // size. It is cut afterwards to the length the reader reports.
      got.assign(IntelHexImageSize, 0);
      std::uint32_t n = 0;
      ASSERT_EQ(ReadIntelHex(r.path.c_str(), got.data(), &n), 1);
      got.resize(n);
    } else {
      got = ReadBytes(r.path);
    }
    ASSERT_EQ(got.size(), c.size);
    // The comparison covers the 256 image bytes; registers behind them are checked separately.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), got.begin())) << "the view's edits are saved";
    if (c.size == 259) {
      EXPECT_EQ(got[256], 0xA1);
      EXPECT_EQ(got[258], 0xC3);
    }
  }

  log.Clear();
  const SaveResult failed = logic.SaveAs(dir.File("missing/x"), 3);
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.error.empty());
  EXPECT_EQ(state.AutoSaveFormat, 0);
  EXPECT_FALSE(logic.SaveAs(dir.File("missing/x"), 2).ok);

  // A filter the save does not know, or no name, writes nothing and fails; the edit stays unsaved.
  view.WriteBytes(0, edit, 1);
  for (int filter : {0, 4, -1}) {
    const SaveResult unknown = logic.SaveAs(dir.File("u"), filter);
    EXPECT_FALSE(unknown.ok) << filter;
    EXPECT_EQ(unknown.error, "Unknown file type (filter " + std::to_string(filter) + "): nothing was saved");
  }
  const SaveResult unnamed = logic.SaveAs("", 1);
  EXPECT_FALSE(unnamed.ok);
  EXPECT_FALSE(unnamed.error.empty());
  // Checks the bare name and each extension a save might have added.
  for (const char* name : {"u", "u.BIN", "u.HEX", "u.BRG"}) EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
  EXPECT_TRUE(view.Modified());
  EXPECT_EQ(state.AutoSaveFormat, 0);
  for (const std::string& line : LogTexts()) EXPECT_EQ(line.find("Saved file"), std::string::npos) << "nothing was saved";
}

TEST_F(BufferLogicTest, OpenDropAndRecentFiles) {
  const std::vector<std::uint8_t> raw = Noise(256, 2);
  // Random bytes under a .hex name show which ways of opening go by the extension: those that do
  // must refuse this file.
  WriteFile(dir.File("a.hex"), raw);  // not Intel HEX text at all
  WriteFile(dir.File("b.Brg"), Noise(259, 3));
  WriteFile(dir.File("c.hex"), ":0100000042BD\r\n:00000001FF\r\n");

  logic.OpenFile(dir.File("a.hex"), 5);  // all files: raw bytes
  EXPECT_EQ(ViewBytes(), raw);
  // The extension is kept in upper case.
  EXPECT_EQ(state.CurrentFileExt, ".HEX");
  // The extension in mixed case is recognised here: 259 bytes are shown and the last one becomes
  // register 3.
  logic.OpenFile(dir.File("b.Brg"), 1);
  EXPECT_EQ(view.DataSize(), 259u);
  EXPECT_EQ(state.StatReg3, Noise(259, 3)[258]);
  host.compareViewVisible = true;
  // A leftover difference and a visible compare view belong to the old image, so loading another
  // file has to clear both.
  state.CompareBuffer.push_back({1, 0});
  logic.DropFile(dir.File("c.hex"));
  EXPECT_FALSE(host.compareViewVisible);
  EXPECT_TRUE(state.CompareBuffer.empty());
  EXPECT_EQ(view.Data()[0], 0x42);
  // Newest first. Opening and dropping both add to the list.
  ASSERT_EQ(state.HistoryList,
            (std::vector<std::string>{dir.File("c.hex"), dir.File("b.Brg"), dir.File("a.hex")}));
  EXPECT_EQ(HistoryCaption(0, state.HistoryList[0]), "&0: " + dir.File("c.hex"));

  // The recent list: in order, not reordered by opening from it.
  logic.Hist1Click(2);
  EXPECT_EQ(host.errorBoxes, std::vector<std::string>{"Intel HEX format error in file " + dir.File("a.hex")})
      << ".HEX from the list is read as Intel HEX";
  EXPECT_EQ(view.Data()[0], 0x42) << "the buffer is unchanged";
  ASSERT_FALSE(state.HistoryList.empty());
  EXPECT_EQ(state.HistoryList[0], dir.File("c.hex"));
  logic.Hist1Click(1);
  EXPECT_EQ(view.Data()[0], Noise(259, 3)[0]);

  // From here on the view must keep the content of b.Brg, whichever way a file is asked for, and
  // the list must not grow either.
  host.workerRunning = true;
  logic.Hist1Click(1);
  logic.Hist1Click(0);
  logic.DropFile(dir.File("a.hex"));
  EXPECT_EQ(view.DataSize(), 259u);
  EXPECT_EQ(view.Data()[0], Noise(259, 3)[0]) << "nothing loads while a worker uses the buffer";
  EXPECT_EQ(state.HistoryList.size(), 3u);
}

// The command line, a hand-over, a drop and the recent files read a file by its extension, in
// either case; a name no format claims is the image's bytes.
TEST_F(BufferLogicTest, LoadDumpFileReadsByTheExtension) {
  const std::vector<std::uint8_t> image = Noise(256, 31);
  // Written by the program's own writer, so the text decodes to exactly this image.
  ASSERT_EQ(WriteIntelHex(dir.File("image.hex").c_str(), image.data(), 256), 1);
  const std::string hexText = ReadFile(dir.File("image.hex"));
  const std::vector<std::uint8_t> e2p = MakeE2P(image);
  const std::vector<std::uint8_t> brg = Noise(259, 32);
  const struct {
    const char* name;
    std::vector<std::uint8_t> content;
    // The .brg content is shown with its registers, all 259 bytes. Under .bin or without an
    // extension the same content fills the chip's 256 bytes only, and h.txt shows the HEX text
    // itself as bytes.
    std::vector<std::uint8_t> shown;  // what the view shows afterwards
  } cases[] = {
      {"a.hex", {hexText.begin(), hexText.end()}, image},
      {"b.HeX", {hexText.begin(), hexText.end()}, image},
      {"c.e2p", e2p, image},
      {"d.E2P", e2p, image},
      {"e.Brg", brg, brg},
      {"f.bin", brg, {brg.begin(), brg.begin() + 256}},
      {"g", brg, {brg.begin(), brg.begin() + 256}},
      {"h.txt", {hexText.begin(), hexText.begin() + 256}, {hexText.begin(), hexText.begin() + 256}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Refresh();
    WriteFile(dir.File(c.name), c.content);
    EXPECT_TRUE(logic.LoadDumpFile(dir.File(c.name)));
    EXPECT_EQ(ViewBytes(), c.shown);
  }
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.errorBoxes.empty());
}

// Reported in a red line instead of a box, a failed load changes nothing either.
TEST_F(BufferLogicTest, AFailedLoadCanBeReportedInTheLog) {
  std::memcpy(buf(), Pattern(256).data(), 256);
  Refresh();
  // Three kinds of failure: the file cannot be opened, its CRC is wrong, and its text is no HEX
  // record.
  std::string damaged = ReadFile(DataPath("ponyprog_2402.e2p"));
  damaged[200] ^= 1;
  WriteFile(dir.File("damaged.e2p"), damaged);
  WriteFile(dir.File("text.hex"), "not a record\r\n");
  const struct {
    std::string path, line;
  } cases[] = {
      {dir.File("none.bin"), "Can not open file " + dir.File("none.bin") + ": No such file or directory"},
      {dir.File("damaged.e2p"), "CRC error in file " + dir.File("damaged.e2p")},
      {dir.File("text.hex"), "Intel HEX format error in file " + dir.File("text.hex")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    log.Clear();
    EXPECT_FALSE(logic.LoadDumpFile(c.path, LoadFailureReport::LogLine));
    // Exactly one line: neither the lines of a successful load nor a checksum may follow.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, c.line);
    EXPECT_EQ(log.Lines()[0].color, clRed);
    EXPECT_EQ(ViewBytes(), Pattern(256));
  }
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.errorBoxes.empty());
}

// Records that all lie above the 32 MiB image, or no data record at all: the old image is not
// the file's, so nothing is loaded and no checksum claims it was.
TEST_F(BufferLogicTest, AnIntelHexFileWithNoDataForTheBufferLoadsNothing) {
  std::memcpy(buf(), Pattern(256).data(), 256);
  Refresh();
  const std::uint8_t edit = 0xA5;
  view.WriteBytes(0, &edit, 1);
  std::vector<std::uint8_t> shown = Pattern(256);
  shown[0] = edit;
  // The first file sets the upper address to 0x0200, so its byte lands at 0x02000000, which is 32
  // MiB and the first address outside the image. Its second block lies near the top of the 32-bit
  // range. The other file has just the end record.
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"high.hex", ":020000040200F8\r\n:0100000042BD\r\n:02000004FFFFFC\r\n:0100100042AD\r\n:00000001FF\r\n"},
      {"empty.hex", ":00000001FF\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.File(c.name), std::string(c.text));
    for (const int lang : {1, 0}) {
      host.lang = lang;
      log.Clear();
      // Both files are well-formed, so this is not a format error: the result is false with a red
      // line, and no error box is opened.
      EXPECT_FALSE(logic.LoadIntelHex(dir.File(c.name)));
      ASSERT_EQ(log.Lines().size(), 1u);
      EXPECT_EQ(log.Lines()[0].text, lang ? "The file " + dir.File(c.name) + " holds no data for the buffer: nothing was loaded"
                                          : "Файл " + dir.File(c.name) + " не содержит данных для буфера: ничего не загружено");
      EXPECT_EQ(log.Lines()[0].color, clRed);
      // As with other refused loads, the edited view and the unedited buffer are checked
      // separately.
      EXPECT_EQ(ViewBytes(), shown);
      EXPECT_TRUE(view.Modified()) << "the edit stays";
      EXPECT_TRUE(std::equal(buf(), buf() + 256, Pattern(256).begin()));
    }
  }
  EXPECT_TRUE(host.errorBoxes.empty());
}

TEST(History, TenEntriesARepeatKeepsItsPlaceOtherCaseIsAnotherFile) {
  std::vector<std::string> h;
  // New entries go to the front, so f9 is at 0, f3 at 6 and f0 at 9.
  for (int i = 0; i < 10; ++i) AddToHistory(h, "/d/f" + std::to_string(i) + ".bin");
  ASSERT_EQ(h.size(), 10u);
  AddToHistory(h, "/d/f3.bin");
  ASSERT_EQ(h.size(), 10u);
  EXPECT_EQ(h[6], "/d/f3.bin") << "a repeat keeps its place";
  AddToHistory(h, "/d/F3.BIN");
  EXPECT_EQ(h[0], "/d/F3.BIN") << "other case names another file";
  // F3.BIN pushed out f0. The two Cyrillic names below push out f1 and f2, which leaves f3 last.
  EXPECT_EQ(h[9], "/d/f1.bin") << "the 11th entry was dropped";
  AddToHistory(h, "/d/Дамп.bin");
  AddToHistory(h, "/d/дамп.bin");
  ASSERT_EQ(h.size(), 10u);
  EXPECT_EQ(h[0], "/d/дамп.bin");
  EXPECT_EQ(h[1], "/d/Дамп.bin");
  EXPECT_EQ(h[9], "/d/f3.bin");
}

TEST(AutoDumpName, FirstFreeName) {
  ScratchDir dir;
  const std::string folder = dir.Path().string();
  const std::string names[] = {"24C02.BIN", "24C02 (1).BIN", "24C02 (2).BIN"};
  for (const std::string& name : names) {
    // Only a name is chosen here, nothing is created. The file has to be written before the next
    // call can give a different name.
    const std::string path = AutoDumpName(folder, "24C02", ".BIN");
    EXPECT_EQ(path, folder + "/" + name);
    WriteFile(path, "x");
  }
  // A gap is filled again: the lowest free number counts, not the highest one used.
  fs::remove(folder + "/24C02 (1).BIN");
  EXPECT_EQ(AutoDumpName(folder, "24C02", ".BIN"), folder + "/24C02 (1).BIN");
  // A slash at the end of the folder is not doubled.
  EXPECT_EQ(AutoDumpName(folder + "/", "24C02", ".BRG"), folder + "/24C02.BRG");
}

TEST(AutoDumpName, NameCannotLeaveTheFolder) {
  ScratchDir dir;
  const std::string folder = dir.Path().string();
  // Both kinds of slash become '_', and so does a leading dot: ".." turns into "_." and with the
  // extension into "_..BIN". Dots inside a name stay, so "25Q64.v2" is not taken for a name with
  // an extension.
  const std::pair<const char*, const char*> cases[] = {
      {"../../etc/x", "_._.._etc_x.BIN"}, {"/abs", "_abs.BIN"}, {"a\\b", "a_b.BIN"},
      {".hidden", "_hidden.BIN"}, {"..", "_..BIN"}, {"25Q64.v2", "25Q64.v2.BIN"}};
  for (const auto& [chip, file] : cases) {
    const std::string path = AutoDumpName(folder, chip, ".BIN");
    EXPECT_EQ(path, folder + "/" + file) << chip;
    // Checks the point of the replacements directly: the file lies in the folder itself.
    EXPECT_EQ(fs::path(path).parent_path(), dir.Path()) << chip;
  }
}

TEST_F(BufferLogicTest, DumpCopyAfterARead) {
  host.chip.ChipName = "W25Q80";
  state.AutoSaveFormat = 1;
  SetRegs(1, 2, 3);
  Refresh();
  const std::uint8_t edit = 0;
  // The edit makes the document modified, so the checks below show that a successful copy clears
  // the marks.
  view.WriteBytes(0, &edit, 1);
  const SaveResult first = logic.SaveDumpCopy(dir.Path().string());
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.path, dir.File("W25Q80.BRG"));
  EXPECT_EQ(ReadBytes(first.path).size(), 259u);
  EXPECT_EQ(view.FileName(), first.path);
  EXPECT_FALSE(view.Modified());
  EXPECT_FALSE(view.CanUndo());
  EXPECT_FALSE(view.IsChanged(0));
  EXPECT_EQ(state.BufferModified, 0);
  // The first copy is kept, as the second one gets the next free name.
  EXPECT_EQ(logic.SaveDumpCopy(dir.Path().string()).path, dir.File("W25Q80 (1).BRG"));
  EXPECT_FALSE(logic.SaveDumpCopy(dir.File("missing")).ok);
  // The failed copy into the missing folder has not changed the document's file name.
  EXPECT_EQ(view.FileName(), dir.File("W25Q80 (1).BRG"));
}

TEST(HexDocument, EditsUndoSelectionAndFind) {
  HexDocument doc;
  int changes = 0, moves = 0;
  doc.OnChange = [&] { ++changes; };
  doc.OnSelectionChanged = [&] { ++moves; };
  const std::vector<std::uint8_t> p = Pattern(0x1234);
  doc.LoadFromStream(p.data(), p.size());
  // Loading reports one change and one move of the selection.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(moves, 1);
  // 0x1234 bytes end at index 0x1233, so offsets have four digits.
  EXPECT_EQ(doc.OffsetText(0x1A), "0x001A");

  const std::uint8_t a[3] = {1, 2, 3}, b[2] = {9, 9};
  doc.WriteBytes(10, a, 3);
  // Overlaps the first write: bytes 10 to 12 are now 1, 9, 9.
  doc.WriteBytes(11, b, 2);
  // Starts on the last byte, so one of the three bytes is written and the size stays the same.
  doc.WriteBytes(0x1233, a, 3);  // clipped at the end
  EXPECT_EQ(doc.DataSize(), p.size());
  EXPECT_TRUE(doc.Modified());
  EXPECT_TRUE(doc.IsChanged(12));
  EXPECT_FALSE(doc.IsChanged(13));
  EXPECT_EQ(doc.Data()[12], 9);
  doc.Undo();
  // Two steps back take away the clipped write and then the overlapping one. Byte 11 is 2 again,
  // still changed from the loaded data, because the first write remains.
  doc.Undo();
  EXPECT_EQ(doc.Data()[11], 2);
  EXPECT_TRUE(doc.IsChanged(11));
  EXPECT_FALSE(doc.IsChanged(0x1233));
  doc.Undo();
  EXPECT_FALSE(doc.Modified());
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(doc.IsChanged(10));
  EXPECT_TRUE(std::equal(p.begin(), p.end(), doc.Data()));

  // A selection made backwards keeps its direction, so the start can be larger than the end. Both
  // ends belong to it: 10 to 20 are 11 bytes.
  doc.SetSelection(20, 10);
  EXPECT_EQ(doc.SelStart(), 20u);
  EXPECT_EQ(doc.SelEnd(), 10u);
  EXPECT_EQ(doc.SelCount(), 11u);
  // A position behind the end is moved to the last byte, and setting the cursor drops the
  // selection.
  doc.SetCursorPos(99999);
  EXPECT_EQ(doc.GetCursorPos(), p.size() - 1);
  EXPECT_EQ(doc.SelCount(), 0u);

  const std::uint8_t* at = p.data() + 0x1000;
  EXPECT_EQ(doc.Find(at, 4, 0, p.size() - 1) % 256, 0x1000 % 256) << "the pattern repeats every 256 bytes";
  // The last index belongs to the range: 4 bytes from 0x1000 end at 0x1003, so 0x1002 is one too
  // few.
  EXPECT_EQ(doc.Find(at, 4, 0x1000, 0x1003), 0x1000);
  EXPECT_EQ(doc.Find(at, 4, 0x1000, 0x1002), -1) << "the match must end by the last index";
  // The next repeat would start at 0x1100, just behind this range.
  EXPECT_EQ(doc.Find(at, 4, 0x1001, 0x10FF), -1);
  // An empty pattern matches nowhere, rather than at the start.
  EXPECT_EQ(doc.Find(at, 0, 0, 100), -1);
}

}  // namespace
}  // namespace fennark
