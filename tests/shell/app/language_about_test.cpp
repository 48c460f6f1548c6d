// The language items, the about button and the about box's update button, on the window logic.

#include "app_rig.h"

#include "shell/ini_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fennark {
namespace {

using testing::AppRig;
using testing::AppRigOptions;

AppRigOptions WithLanguage(int stored) {
  AppRigOptions o;
  o.settings = "[Lang]\nId=" + std::to_string(stored) + "\n[Chip]\nType=24C02\n";
  return o;
}

constexpr const char* kRussianPrompt = "Язык интерфейса изменён, требуется перезапустить программу.\nПродолжить?";
constexpr const char* kEnglishPrompt =
    "Interface language was changed, you must restart application.          Click Yes to continue";

struct SwitchCase {
  const char* name;
  int stored;       // [Lang] Id at start
  int inUse;        // the language in use when the item is clicked
  int tag;          // the item clicked: 0 MmRus, 1 MmEng
  bool russianPrompt;
};

class LanguageSwitch : public ::testing::TestWithParam<SwitchCase> {};

// The prompt speaks the language being left, and the new value is in use before it is asked.
TEST_P(LanguageSwitch, AsksInTheLanguageBeingLeftWithTheNewValueAlreadyInUse) {
  const SwitchCase c = GetParam();
  AppRig rig(WithLanguage(c.stored));
  rig.Start();
  rig.context->Language().Use(c.inUse);
  rig.view.boxes.clear();
  rig.view.answers = {MsgAnswer::No};
  rig.logic->MmRusClick(c.tag);
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  const testing::AskedBox& box = rig.view.boxes[0];
  EXPECT_EQ(box.text, c.russianPrompt ? kRussianPrompt : kEnglishPrompt);
  EXPECT_EQ(box.caption, c.russianPrompt ? "Смена языка интерфейса" : "Changing interface language");
  EXPECT_EQ(box.icon, MsgIcon::Warning);
  EXPECT_EQ(box.buttons, MsgButtons::YesNo);
  EXPECT_EQ(box.interfaceLang, c.tag);
  EXPECT_EQ(rig.context->Language().InterfaceLang(), c.tag);
}

INSTANTIATE_TEST_SUITE_P(, LanguageSwitch,
                         ::testing::Values(SwitchCase{"RussianToEnglish", 0, 0, 1, true},
                                           SwitchCase{"EnglishToRussian", 1, 1, 0, false},
                                           // neither: the English prompt
                                           SwitchCase{"NeitherToRussian", 1, -1, 0, false},
                                           SwitchCase{"StoredAboveOneToRussian", 2, 2, 0, false},
                                           // the language in use still asks
                                           SwitchCase{"RussianToRussian", 0, 0, 0, true},
                                           SwitchCase{"EnglishToEnglish", 1, 1, 1, false}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST(LanguageSwitchAnswer, YesEndsTheProgramAsExitDoesAndTheCloseStoresTheNewLanguage) {
  for (const int tag : {0, 1}) {
    AppRig rig(WithLanguage(1 - tag));
    rig.Start();
    rig.view.onClose = [&] { rig.logic->FormCloseQuery(); };
    rig.view.answers = {MsgAnswer::Yes};
    rig.logic->MmRusClick(tag);
    EXPECT_EQ(rig.view.closes, 1);
    EXPECT_TRUE(rig.view.terminated);
    EXPECT_EQ(TMemIniFile(rig.SettingsFile()).ReadInteger("Lang", "Id", 99), tag);
    // The final call has let the adapter go.
    EXPECT_FALSE(rig.lib->CH341SetStream(0, 1));
  }
}

TEST(LanguageSwitchAnswer, YesWithAModifiedBufferStillOffersToSaveIt) {
  AppRig rig(WithLanguage(0));
  rig.Start();
  rig.context->Buffer().BufferModified = true;
  rig.view.onClose = [&] { rig.logic->FormCloseQuery(); };
  rig.view.answers = {MsgAnswer::Yes, MsgAnswer::No};
  rig.logic->MmRusClick(1);
  ASSERT_EQ(rig.view.boxes.size(), 2u);
  // The save question follows the new language already.
  EXPECT_EQ(rig.view.boxes[1].text, "Buffer was modified, save changes?");
  EXPECT_TRUE(rig.view.terminated);
}

TEST(LanguageSwitchAnswer, NoChangesOnlyTheValueInUse) {
  AppRig rig(WithLanguage(0));
  rig.Start();
  const std::string storedBefore = test::ReadFile(rig.SettingsFile());
  const auto captionsBefore = rig.view.captions;
  rig.view.answers = {MsgAnswer::No};
  rig.logic->MmRusClick(1);
  EXPECT_EQ(rig.view.closes, 0);
  EXPECT_FALSE(rig.view.terminated);
  EXPECT_EQ(rig.context->Language().InterfaceLang(), 1);
  EXPECT_EQ(test::ReadFile(rig.SettingsFile()), storedBefore);
  EXPECT_EQ(rig.view.captions, captionsBefore);  // the menus keep the old language
  EXPECT_EQ(rig.context->Language().EscHint(), "(Нажмите Esc для отмены операции)");
  // A text picked where it is used follows the new value at once.
  rig.logic->MmAckClick(true);
  EXPECT_TRUE(rig.view.LoggedStart("Selected mode \"Test ACK\""));
  // The adapter is still there.
  EXPECT_TRUE(rig.lib->CH341SetStream(0, 1));
  // The next close stores it.
  rig.logic->FormCloseQuery();
  EXPECT_EQ(TMemIniFile(rig.SettingsFile()).ReadInteger("Lang", "Id", 99), 1);
}

TEST(AboutButton, ClosesTheCompareViewBeforeTheBoxOpens) {
  AppRig rig;
  rig.Start();
  rig.view.compareVisible = true;
  rig.logic->SBAboutClick();
  EXPECT_EQ(rig.view.aboutBoxes, 1);
  EXPECT_FALSE(rig.view.compareVisibleAtAbout);
  EXPECT_FALSE(rig.view.compareVisible);
  EXPECT_EQ(rig.logic->AdapterInUse(), "simulated adapter with 24C02");
}

TEST(UpdateAddress, WithoutOneTheStartDoesNotCheckAndTheAboutButtonSaysSo) {
  AppRigOptions o;
  o.updateFileUrl = "";
  AppRig rig(o);
  rig.Start();
  EXPECT_FALSE(rig.logic->UpdateCheckRunning());
  const std::size_t lines = rig.view.Lines().size();
  rig.logic->ChUpdButtonClick();
  EXPECT_FALSE(rig.logic->UpdateCheckRunning());
  ASSERT_EQ(rig.view.Lines().size(), lines + 1);
  EXPECT_EQ(rig.view.LastLine().text, "This build has no update address: it cannot check for updates.");
  EXPECT_EQ(rig.view.LastLine().color, clNavy);
  for (const LogLine& l : rig.view.Lines()) EXPECT_NE(l.color, clRed) << l.text;
}

TEST(UpdateAddress, TheAboutButtonStartsOneCheckAtATime) {
  AppRig rig;
  rig.Start();
  // The start's own check is out; let it end.
  ASSERT_TRUE(rig.logic->UpdateCheckRunning());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (rig.logic->UpdateCheckRunning() && std::chrono::steady_clock::now() < deadline) {
    rig.view.RunPosted();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(rig.logic->UpdateCheckRunning());
  const auto failures = [&] {
    int n = 0;
    for (const LogLine& l : rig.view.Lines()) n += l.text == "Невозможно проверить доступные обновления,";
    return n;
  };
  const int before = failures();
  rig.logic->ChUpdButtonClick();
  EXPECT_TRUE(rig.logic->UpdateCheckRunning());
  rig.logic->ChUpdButtonClick();  // while it runs: nothing
  while (rig.logic->UpdateCheckRunning() && std::chrono::steady_clock::now() < deadline) {
    rig.view.RunPosted();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(failures(), before + 1);
}

}  // namespace
}  // namespace fennark
