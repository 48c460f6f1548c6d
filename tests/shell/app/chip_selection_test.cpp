// Choosing the chip through the main window's logic: the chip window's command and the choice,
// the 1.8 V warning, the identifier commands and the SPI auto-select, against simulated parts
// that answer the identifier commands as the test needs. Every flow runs with the simulated
// adapter's clock on the modelled costs and with the real time between exchanges added.

#include "app_rig.h"

#include "engine/sim/sim_spi_flash.h"
#include "shell/ini_file.h"

#include <gtest/gtest.h>

namespace fennark {
namespace {

using testing::AppRig;
using testing::AppRigOptions;
using testing::ScriptedChipWindow;
using Lines = std::vector<std::string>;

// The chip list of these flows; names and identifiers as a chip list has them.
std::vector<TChipRecord> Chips(const std::vector<TChipRecord>& extra = {}) {
  // Several tests count these six records, so adding or renaming one changes their numbers: typing
  // "w25q" has to leave three names and "64" just one. The identifier of W25Q64FV is in lower
  // case, the others that contain letters are in upper case, and two records have none.
  std::vector<TChipRecord> list = {
      {"24C02", "ID_24C02", "COMMON", "", 256, 8, 0, 1},
      {"W25Q128FV", "ID_SPI1", "WINBOND", "EF4018", 16777216, 256, 768, 3},
      {"W25Q64FV", "ID_SPI1", "WINBOND", "ef4017", 8388608, 256, 768, 3},
      {"M25P80-old", "ID_SPI1", "ST", "1313", 1048576, 256, 0, 1},
      {"25LC080A", "ID_SPI2", "MICROCHIP", "", 1024, 16, 0, 1},
      {"W25Q20BW", "ID_SPI1_18", "WINBOND", "EF5012", 262144, 256, 256, 2},
  };
  // Extra records go behind the fixed six, so a test that passes two of them expects a table of
  // eight.
  list.insert(list.end(), extra.begin(), extra.end());
  return list;
}

// A flash part that answers the identifier commands with these bytes (jedec 0: 9F unanswered,
// so it reads all ones).
sim::SpiFlashPart Part(std::uint32_t jedec, std::vector<std::uint8_t> res = {}) {
  sim::SpiFlashPart part;
  part.name = "part";
  part.maker = sim::SpiMaker::kWinbond;
  // Far smaller than the flash records in the list, which does no harm here: the sizes the tests
  // expect come from the chosen record, not from the simulated part.
  part.size = 65536;
  part.jedecId = jedec;
  part.resId = std::move(res);
  return part;
}

// The bool parameter is handed to the rig as keepToRealTime, so every test body runs once with
// each clock setting and has to give the same log and state in both.
class ChipSelection : public ::testing::TestWithParam<bool> {
 protected:
  // The rig with the part in the socket; startChip is the active chip ([Chip] Type).
  AppRigOptions With(std::optional<sim::SpiFlashPart> part, const std::vector<TChipRecord>& extra = {},
                     const std::string& startChip = "24C02", sim::SpiFault fault = sim::SpiFault::kNone) {
    AppRigOptions o;
    o.chip = startChip;
    o.chipList = Chips(extra);
    o.keepToRealTime = GetParam();
    if (part) {
      // The part is copied into the lambda because the rig calls it later, when the argument of
      // With no longer exists. The clock comes from the rig at that time, and each call builds a
      // new flash with the fault already set.
      o.spiChip = [part = *part, fault](const sim::SimClock& clock) {
        auto flash = std::make_unique<sim::SimSpiFlash>(part, clock);
        flash->SetFault(fault);
        return flash;
      };
    } else {
      o.noChip = true;
    }
    return o;
  }

  // The log's lines from line `from` on.
  static Lines LinesSince(const AppRig& rig, std::size_t from) {
    // Only the text is copied, so colours need a separate check. With no line added since `from`
    // the result is empty, which is how tests show that a command logged nothing.
    Lines out;
    for (std::size_t i = from; i < rig.view.Lines().size(); ++i) out.push_back(rig.view.Lines()[i].text);
    return out;
  }
  static std::string StoredType(const AppRig& rig) {
    // The settings file is opened anew on each call, so this sees what has been written to it
    // rather than what the program holds in memory. The default "missing" keeps an absent key
    // apart from a stored name.
    return TMemIniFile(rig.SettingsFile()).ReadString("Chip", "Type", "missing");
  }
};

INSTANTIATE_TEST_SUITE_P(Clocks, ChipSelection, ::testing::Values(false, true),
                         testing::RealTimeParamName());

TEST_P(ChipSelection, AJedecIdWithOneRecordMakesItTheActiveChip) {
  AppRig rig(With(Part(0xEF4018, {0x17})));
  rig.Start();
  // Taken after Start, so lines logged while starting don't count; the other tests do the same.
  const std::size_t from = rig.view.Lines().size();
  rig.logic->MmAutoSelClick();
  // The capacity is the record's size in units of 1048576 bytes: 16777216 / 1048576 = 16, hence
  // 16Mx8. The OTP figure is the 768 of the same record.
  EXPECT_EQ(LinesSince(rig, from),
            (Lines{"Selected device: W25Q128FV,Capacity: 16Mx8", " OTP Size: 768x8", "Manufacturer: WINBOND"}));
  EXPECT_EQ(rig.context->ChipParams().ChipFamily, "ID_SPI1");
  EXPECT_EQ(rig.context->ChipParams().ChipSize, 16777216u);
  EXPECT_EQ(rig.Hex().DataSize(), 16777216u);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmSpi));
  // The file held 24C02 at the start, so the automatic choice is stored at once and not only when
  // the program closes.
  EXPECT_EQ(StoredType(rig), "W25Q128FV");
  EXPECT_EQ(rig.view.chipWindowsMade, 1);  // only the one of the start: no window opened
}

// The part has a single RES byte, 13, which is read twice and gives 1313. Padded to six digits it
// is 001313, which doesn't match the four-digit identifier in the record, so only the shorter
// second search can succeed.
TEST_P(ChipSelection, AJedecIdOfAllOnesFindsTheChipByItsResIdOnTheSecondSearch) {
  AppRig rig(With(Part(0, {0x13})));
  rig.Start();
  const std::size_t from = rig.view.Lines().size();
  rig.logic->MmAutoSelClick();
  // The first search (001313) finds nothing; the second (1313) finds the record.
  EXPECT_EQ(LinesSince(rig, from), (Lines{"Selected device: M25P80-old,Capacity: 1Mx8", " OTP Size: 0x8",
                                          "Manufacturer: ST", "", "Chip ID = 0x1313 (M25P80-old)"}));
  EXPECT_EQ(rig.context->ChipParams().ChipName, "M25P80-old");
  EXPECT_EQ(rig.view.ColorOf("Chip ID = 0x1313"), clNavy);
}

TEST_P(ChipSelection, ASilentSpiEepromIsSearchedForAsFfffWithoutAnError) {
  // Nothing answers, and the active chip is an SPI EEPROM: 00FFFF is searched, then FFFF.
  AppRig rig(With(std::nullopt, {{"25XX-SILENT", "ID_SPI2", "COMMON", "FFFF", 512, 16, 0, 1}}, "25LC080A"));
  rig.Start();
  const std::size_t from = rig.view.Lines().size();
  rig.logic->MmAutoSelClick();
  const Lines lines = LinesSince(rig, from);
  // An assertion that ends the test, since front() and back() on an empty vector are undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Selected device: 25XX-SILENT,Capacity: 512x8");
  EXPECT_EQ(lines.back(), "Chip ID = 0xFFFF (25XX-SILENT)");
  EXPECT_EQ(rig.view.FindLine("Device is defective"), -1);
}

TEST_P(ChipSelection, ThreeMatchesOpenAWindowWithOnlyThemAndClosingItKeepsTheChip) {
  // With W25Q128FV of the fixed list these make three records for one identifier. One is written
  // in lower case, so the test also fails if the search starts to heed case.
  const std::vector<TChipRecord> sameId = {{"W25Q128BV", "ID_SPI1", "WINBOND", "EF4018", 16777216, 256, 768, 2},
                                           {"W25Q128JV", "ID_SPI1", "WINBOND", "ef4018", 16777216, 256, 768, 3}};
  AppRig rig(With(Part(0xEF4018), sameId));
  rig.Start();
  Lines shown;
  bool nameBoxOn = true;
  rig.view.onChipWindowShow = [&](ScriptedChipWindow& w) {
    ChipTable& t = w.Form().Base().ClientDataSet;
    // The names are read while the window is open, because the filter is gone after it closes.
    // They are expected in name order, although W25Q128FV comes first in the list.
    for (int i = 0; i < t.RecordCount(); ++i) shown.push_back(t.AsStringAt(i, t.FindField("CHIPTEXT")));
    nameBoxOn = w.edit1Enabled;
  };
  const std::size_t from = rig.view.Lines().size();
  rig.logic->MmAutoSelClick();
  EXPECT_EQ(shown, (Lines{"W25Q128BV", "W25Q128FV", "W25Q128JV"}));
  EXPECT_FALSE(nameBoxOn);
  // One window from the start and one from this command.
  EXPECT_EQ(rig.view.chipWindowsMade, 2);
  // Closed without a choice: the chip, the stored name and the log stay as they were, and the
  // table is no longer filtered for the next user of it.
  EXPECT_EQ(rig.context->ChipParams().ChipFamily, "ID_24C02");
  EXPECT_EQ(rig.context->ChipParams().ChipSize, 256u);
  EXPECT_EQ(StoredType(rig), "24C02");
  EXPECT_TRUE(LinesSince(rig, from).empty());
  EXPECT_EQ(rig.context->ChipBase().IdFilterMode, 0);
  EXPECT_FALSE(rig.context->ChipBase().ClientDataSet.Filtered());
  EXPECT_EQ(rig.context->ChipBase().ClientDataSet.RecordCount(), 8);

  // Once more, choosing one of them.
  rig.view.onChipWindowShow = [](ScriptedChipWindow& w) {
    // Choose takes the record the table stands on, so the cursor has to be moved first.
    w.Form().Base().ClientDataSet.Locate("CHIPTEXT", "W25Q128JV");
    w.Choose();
  };
  rig.logic->MmAutoSelClick();
  EXPECT_EQ(rig.context->ChipParams().ChipName, "W25Q128JV");
  EXPECT_EQ(StoredType(rig), "W25Q128JV");
  EXPECT_EQ(rig.context->ChipBase().ClientDataSet.RecordCount(), 8);
}

// The data line is held low, so the identifier reads as 000000. That ends the command silently:
// neither the unknown-device line nor the defective-device line appears, and the chip stays.
TEST_P(ChipSelection, AJedecIdOfZerosEndsTheCommandWithoutALine) {
  AppRig rig(With(Part(0xEF4018, {0x17}), {}, "24C02", sim::SpiFault::kMisoLow));
  rig.Start();
  const std::size_t from = rig.view.Lines().size();
  rig.logic->MmAutoSelClick();
  EXPECT_TRUE(LinesSince(rig, from).empty());
  EXPECT_EQ(rig.context->ChipParams().ChipName, "24C02");
}

TEST_P(ChipSelection, AnIdInNoRecordIsLoggedAsUnknownWithTheIdReadAgain) {
  for (const int lang : {1, 0}) {
    // A new rig for each language, because the failed search leaves its filter on the table and
    // would carry over into the next pass.
    AppRig rig(With(Part(0xC84016, {0x15})));
    rig.Start();
    rig.context->Language().Use(lang);
    const std::size_t from = rig.view.Lines().size();
    rig.logic->MmAutoSelClick();
    EXPECT_EQ(LinesSince(rig, from),
              Lines{lang ? "Chip ID = 0xC84016 (Unknown device)" : "Chip ID = 0xC84016 (Неизвестный чип)"});
    EXPECT_EQ(rig.context->ChipParams().ChipName, "24C02");
    EXPECT_EQ(rig.context->ChipBase().IdFilterMode, 1);  // the table stays filtered by the last search
    // The RES byte 15 read twice gives 1515, the text of the last search, while the logged line
    // still shows the JEDEC identifier C84016.
    EXPECT_EQ(rig.context->ChipBase().IdFilterText, "1515");
  }
}

TEST_P(ChipSelection, AnEmptySocketIsReportedUnlessTheChipIsAnSpiEeprom) {
  for (const int lang : {1, 0}) {
    AppRig rig(With(std::nullopt));
    rig.Start();
    rig.context->Language().Use(lang);
    const std::size_t from = rig.view.Lines().size();
    rig.logic->MmAutoSelClick();
    // The English message is preceded by an empty line, the Russian one is not, so the two lists
    // differ in length.
    const Lines expected = lang ? Lines{"", "Device is defective or not installed!"}
                                : Lines{"Чип неисправен или не установлен!"};
    EXPECT_EQ(LinesSince(rig, from), expected);
    EXPECT_EQ(rig.view.LastLine().color, clRed);
    EXPECT_EQ(rig.context->ChipParams().ChipName, "24C02");
  }
}

TEST_P(ChipSelection, FailedTransfersReadAsNoAnswerNeverAsStaleBytes) {
  AppRig rig(With(Part(0xEF4018, {0x17})));
  rig.Start();
  std::size_t from = rig.view.Lines().size();
  // The part itself is sound and would answer EF4018. The count is set once for all three commands
  // below, so it must stay larger than the exchanges they make together; otherwise the later ones
  // would read real bytes.
  rig.gate->FailNext(1000);
  rig.logic->MmAutoSelClick();
  EXPECT_EQ(LinesSince(rig, from), (Lines{"Ошибка чтения сигнатгры!", "", "Device is defective or not installed!"}));
  EXPECT_EQ(rig.context->ChipParams().ChipName, "24C02");

  from = rig.view.Lines().size();
  rig.logic->SBIdClick();
  // Failed reads count as all ones. JEDEC has three bytes and fills six digits; RES and REMS have
  // two and are padded to 00FFFF.
  EXPECT_EQ(LinesSince(rig, from), (Lines{"Ошибка чтения сигнатгры!", "", "JEDEC ID(9F) = 0xFFFFFF",
                                          "RES ID(AB) = 0x00FFFF", "REMS ID(90) = 0x00FFFF", ""}));
  from = rig.view.Lines().size();
  rig.logic->UID1Click();
  EXPECT_EQ(LinesSince(rig, from), Lines{"Unique ID = FFFFFFFFFFFFFFFF"});
}

TEST_P(ChipSelection, ReadIdLogsTheThreeIdentifiersAndReadUidTheEightBytesInOrder) {
  sim::SpiFlashPart part = Part(0xEF4018, {0x17});
  part.remsId = {0xEF, 0x17};
  // Eight different bytes in rising order, so a reversed, shifted or repeated read would show in
  // the logged text.
  part.uniqueId = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  AppRig rig(With(part));
  rig.Start();
  std::size_t from = rig.view.Lines().size();
  rig.logic->SBIdClick();
  EXPECT_EQ(LinesSince(rig, from), (Lines{"", "JEDEC ID(9F) = 0xEF4018", "RES ID(AB) = 0x001717",
                                          "REMS ID(90) = 0x00EF17", ""}));
  EXPECT_EQ(rig.view.ColorOf("JEDEC ID(9F)"), clNavy);
  from = rig.view.Lines().size();
  rig.logic->UID1Click();
  EXPECT_EQ(LinesSince(rig, from), Lines{"Unique ID = 0102030405060708"});
  EXPECT_EQ(rig.context->ChipParams().ChipName, "24C02");  // only logged
}

TEST_P(ChipSelection, TheNarrowButtonsPopTheirMenusUpUnderTheButtonsToTheirLeft) {
  AppRig rig(With(std::nullopt));
  rig.Start();
  rig.logic->SBAutoSelClick();
  rig.logic->SBReadPopupClick();
  using Popup = std::pair<Widget, Widget>;
  // Each pair is the menu and the button it opens under, which is the neighbour and not the narrow
  // button that was clicked.
  EXPECT_EQ(rig.view.popups, (std::vector<Popup>{{Widget::PMAutoSel, Widget::SBChip}, {Widget::PMRead, Widget::SBId}}));
  // The control states reach the commands of this window.
  for (const Widget c : {Widget::MmAutoSel, Widget::SBId, Widget::SBAutoSel, Widget::SBReadPopup})
    EXPECT_TRUE(rig.view.Enabled(c)) << c;
}

// ---- the chip window ----

TEST_P(ChipSelection, TheWindowOpensAnewFiltersByTheNewestWindowsNameAndStoresTheChoiceAtOnce) {
  AppRig rig(With(std::nullopt));
  rig.Start();
  rig.context->ChipBase().IdFilterMode = 1;  // left by an automatic selection
  rig.view.compareVisible = true;
  std::vector<int> counts;
  rig.view.onChipWindowShow = [&](ScriptedChipWindow& w) {
    ChipTable& t = w.Form().Base().ClientDataSet;
    // Six records prove that the identifier filter set above was dropped before the window showed;
    // the counts also prove that the handler ran at all.
    counts.push_back(t.RecordCount());
    EXPECT_TRUE(w.edit1Enabled);
    EXPECT_EQ(w.width, 380);
    EXPECT_EQ(w.caption, "Device selection");
    EXPECT_EQ(w.chooseCaption, "Choose");
    EXPECT_EQ(t.FieldByName("CHIPTEXT").AsString(), "24C02");  // on the stored chip
    w.Type("w25q");
    counts.push_back(t.RecordCount());
  };
  rig.logic->MmChipSelect2Click();
  EXPECT_FALSE(rig.view.compareVisible);
  EXPECT_EQ(rig.context->ChipBase().IdFilterMode, 0);
  EXPECT_EQ(counts, (std::vector<int>{6, 3}));
  EXPECT_EQ(rig.context->ChipParams().ChipName, "24C02");  // closed without choosing

  // The next window starts empty; the table asks it, not the one before.
  rig.view.onChipWindowShow = [&](ScriptedChipWindow& w) {
    ChipTable& t = w.Form().Base().ClientDataSet;
    // Six again: had the table still asked the first window, its "w25q" would have left three.
    counts.push_back(t.RecordCount());
    w.Type("64");
    counts.push_back(t.RecordCount());
    w.Choose();
  };
  const std::size_t from = rig.view.Lines().size();
  rig.logic->MmChipSelect2Click();
  EXPECT_EQ(rig.view.chipWindowsMade, 3);
  EXPECT_EQ(counts, (std::vector<int>{6, 3, 6, 1}));
  EXPECT_EQ(LinesSince(rig, from),
            (Lines{"Selected device: W25Q64FV,Capacity: 8Mx8", " OTP Size: 768x8", "Manufacturer: WINBOND"}));
  EXPECT_EQ(rig.context->ChipParams().ChipFamily, "ID_SPI1");
  EXPECT_EQ(rig.Hex().DataSize(), 8388608u);
  EXPECT_TRUE(rig.view.visible.at(Widget::SpiPanel));
  EXPECT_EQ(StoredType(rig), "W25Q64FV");
  EXPECT_TRUE(rig.view.boxes.empty());
}

TEST_P(ChipSelection, ChoosingInAnEmptyListChoosesNothing) {
  AppRig rig(With(std::nullopt));
  rig.Start();
  bool stillOpen = false;
  rig.view.onChipWindowShow = [&](ScriptedChipWindow& w) {
    w.Type("no such chip");
    w.Choose();
    // Read inside the handler, while the window is still up, since the command returns only after
    // it has closed.
    stillOpen = w.visible;
  };
  rig.logic->MmChipSelect2Click();
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(rig.context->ChipParams().ChipFamily, "ID_24C02");
  EXPECT_EQ(rig.context->ChipParams().ChipSize, 256u);
  EXPECT_EQ(StoredType(rig), "24C02");
}

TEST_P(ChipSelection, TheWindowKeepsItsPlace) {
  AppRig rig(With(std::nullopt));
  rig.Start();
  std::vector<std::pair<int, int>> places;
  rig.view.onChipWindowShow = [&](ScriptedChipWindow& w) {
    // The place is noted before the window is moved, so the second pair shows where the stored
    // position put the new window.
    places.emplace_back(w.left, w.top);
    w.left = 150;
    w.top = 90;
  };
  rig.logic->MmChipSelect2Click();
  const TMemIniFile ini(rig.SettingsFile());
  EXPECT_EQ(ini.ReadInteger("Window", "ChBaseTop", -1), 90);
  EXPECT_EQ(ini.ReadInteger("Window", "ChBaseLeft", -1), 150);
  rig.logic->MmChipSelect2Click();
  EXPECT_EQ(places, (std::vector<std::pair<int, int>>{{0, 0}, {150, 90}}));
}

TEST_P(ChipSelection, TheSimulatedChipOfTheRunStaysTheOneTheWindowOpensOn) {
  AppRigOptions o = With(Part(0xEF4018));
  o.startChip = "W25Q128FV";  // --sim=W25Q128FV; [Chip] Type holds 24C02
  AppRig rig(o);
  rig.Start();
  std::vector<std::string> onShow;
  rig.view.onChipWindowShow = [&](ScriptedChipWindow& w) {
    onShow.push_back(w.Form().Base().ClientDataSet.FieldByName("CHIPTEXT").AsString());
  };
  rig.logic->MmChipSelect2Click();
  EXPECT_EQ(rig.context->ChipParams().ChipName, "W25Q128FV");
  EXPECT_EQ(rig.context->ChipParams().ChipFamily, "ID_SPI1");
  // Once the user has chosen, the window follows the stored choice.
  rig.view.onChipWindowShow = [&](ScriptedChipWindow& w) {
    w.Form().Base().ClientDataSet.Locate("CHIPTEXT", "M25P80-old");
    w.Choose();
  };
  rig.logic->MmChipSelect2Click();
  rig.view.onChipWindowShow = [&](ScriptedChipWindow& w) {
    onShow.push_back(w.Form().Base().ClientDataSet.FieldByName("CHIPTEXT").AsString());
  };
  rig.logic->MmChipSelect2Click();
  EXPECT_EQ(onShow, (std::vector<std::string>{"W25Q128FV", "M25P80-old"}));
}

TEST_P(ChipSelection, TheLowVoltageWarningComesOnlyWithAChoiceInTheWindow) {
  for (const int lang : {1, 0}) {
    // At start: no warning.
    AppRigOptions o = With(Part(0xEF5012), {}, "W25Q20BW");
    o.settings = "[Lang]\nId=" + std::to_string(lang) + "\n[Chip]\nType=W25Q20BW\n";
    AppRig rig(o);
    rig.Start();
    EXPECT_EQ(rig.context->ChipParams().ChipFamily, "ID_SPI1_18");
    EXPECT_TRUE(rig.view.boxes.empty());

    // A single match of the automatic selection: no warning.
    rig.logic->MmChipSelect2Click();  // back to another chip first
    rig.view.onChipWindowShow = [](ScriptedChipWindow& w) {
      w.Form().Base().ClientDataSet.Locate("CHIPTEXT", "24C02");
      w.Choose();
    };
    rig.logic->MmChipSelect2Click();
    rig.logic->MmAutoSelClick();
    EXPECT_EQ(rig.context->ChipParams().ChipName, "W25Q20BW");
    EXPECT_TRUE(rig.view.boxes.empty());

    // Chosen in the window: the warning, before the selection line.
    rig.view.onChipWindowShow = [](ScriptedChipWindow& w) {
      w.Type("20BW");
      w.Choose();
    };
    rig.logic->MmChipSelect2Click();
    // Ends the test if there is no box, because the first one is read next.
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    const testing::AskedBox& box = rig.view.boxes[0];
    EXPECT_EQ(box.text, lang ? "The supply voltage of this chip is 1.8V" : "Данный чип имеет питане 1,8V");
    EXPECT_EQ(box.caption, lang ? "Warning!" : "Внимание!");
    EXPECT_EQ(box.icon, MsgIcon::Warning);
    EXPECT_EQ(box.buttons, MsgButtons::Ok);
    // logLines is the number of log lines when the box came up. Finding the selection line at
    // exactly that index, say 7 with seven lines before, shows that it was the first line written
    // after the warning.
    const int selected = rig.view.FindLine(lang ? "Selected device: W25Q20BW" : "Выбран чип: W25Q20BW",
                                           static_cast<int>(box.logLines));
    EXPECT_EQ(selected, static_cast<int>(box.logLines));
    EXPECT_EQ(rig.context->ChipParams().ChipFamily, "ID_SPI1_18");  // chosen all the same
  }
}

}  // namespace
}  // namespace fennark
