/*
 * Checks which parts of the window can be used in the busy, no device and ready states, first as a
 * table and then through the window itself. The table test reads each row with SwitchFor, where a
 * row can turn a component on or off or leave it alone. The fixture's tests apply modes with
 * ActivateControls and look at the view's enabled flags, so that the effect of one mode after
 * another shows, as well as the clearing of the script flags. The last test sets language, buffer
 * and adapter state by hand and reads the status bar texts made from them.
 */
#include "app_rig.h"

#include "shell/app/control_states.h"

#include <gtest/gtest.h>

namespace fennark {
namespace {

using testing::AppRig;

// The table, row by row: what busy, no device and ready do to each component.
TEST(ControlStates, TableHoldsEveryRowOfTheWindow) {
  // One expected row, with a sign for each of the three modes. The rows stand in the table's own
  // order, as they are compared by index.
  struct Row {
    Widget component;
    char busy, noDevice, ready;  // '+' on, '-' off, '=' unchanged
  };
  const Row expected[] = {
      {Widget::MmFopen, '-', '=', '+'},    {Widget::MmFsave, '-', '=', '+'},   {Widget::MmEdit, '-', '+', '+'},
      {Widget::MmBufer, '-', '+', '+'},    {Widget::MmOper, '-', '-', '+'},    {Widget::MmAutoSel, '-', '-', '+'},
      {Widget::MmSettings, '-', '=', '+'}, {Widget::MmChipSelect, '-', '=', '+'}, {Widget::ToolBar, '-', '=', '+'},
      {Widget::ToolBar1, '-', '=', '+'},   {Widget::SBId, '-', '-', '+'},      {Widget::SpiPanel, '-', '-', '+'},
      {Widget::SBRead, '=', '-', '+'},     {Widget::SBAutoSel, '=', '-', '+'}, {Widget::SBReadPopup, '=', '-', '+'},
      {Widget::SBWrite, '=', '-', '+'},    {Widget::SBCompare, '=', '-', '+'}, {Widget::SBScen, '=', '-', '+'},
  };
  // Turns a switch into the sign used above. What is neither On nor Off becomes '=', which is how
  // Keep reads.
  auto sign = [](Switch s) { return s == Switch::On ? '+' : s == Switch::Off ? '-' : '='; };
  const auto& table = ControlStateTable();
  // Must stop the test on a mismatch: the loop runs over the table's size and would otherwise
  // index past the end of the expected rows.
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].component, expected[i].component);
    EXPECT_EQ(sign(SwitchFor(table[i], acBusy)), expected[i].busy) << expected[i].component;
    EXPECT_EQ(sign(SwitchFor(table[i], acNoDevice)), expected[i].noDevice) << expected[i].component;
    EXPECT_EQ(sign(SwitchFor(table[i], acReady)), expected[i].ready) << expected[i].component;
    // A mode beyond the three, on either side, has to read as Keep in every row; that is why
    // applying one changes nothing.
    EXPECT_EQ(SwitchFor(table[i], 3), Switch::Keep);
    EXPECT_EQ(SwitchFor(table[i], -1), Switch::Keep);
  }
}

// Works on the rig without starting the window, so the enabled flags and script flags hold just
// what a test puts there before it applies a mode.
class ActivateControlsTest : public ::testing::Test {
 protected:
  // Writes the view's flags directly rather than through a mode, and only for components that have
  // a row in the table. This gives a known state from which a Keep can be told from a real switch.
  void SetAll(bool on) {
    for (const ControlState& row : ControlStateTable()) rig.view.enabled[row.component] = on;
  }
  void SetPending() {
    rig.Operate([](OperationState& s) {
      s.ScErasePending = s.ScCheckFFPending = s.ScWritePending = s.ScComparePending = 1;
    });
  }
  // Counts the flags still set, as each is 0 or 1 here: 4 means that a mode touched none of them,
  // 0 that it cleared them all.
  int Pending() const {
    const OperationState& s = rig.context->Operation();
    return s.ScErasePending + s.ScCheckFFPending + s.ScWritePending + s.ScComparePending;
  }
  AppRig rig;
};

TEST_F(ActivateControlsTest, NoDeviceAfterBusyKeepsFilesSettingsAndToolBarsOffUntilReady) {
  SetAll(true);
  rig.context->ActivateControls(acBusy);
  // No device has no say over the settings, chip selection and tool bars, so they keep the off
  // that busy gave them. From ready, the same mode would leave them on; the order of the two calls
  // is what is tested.
  rig.context->ActivateControls(acNoDevice);
  for (const Widget c : {Widget::MmSettings, Widget::MmChipSelect, Widget::ToolBar, Widget::ToolBar1})
    EXPECT_FALSE(rig.view.Enabled(c)) << c;
  // These two have an explicit on for no device, so a buffer can still be edited without an
  // adapter.
  for (const Widget c : {Widget::MmEdit, Widget::MmBufer}) EXPECT_TRUE(rig.view.Enabled(c)) << c;
  // The buttons stayed on through busy, which leaves them as they are; it is no device that turns
  // them off.
  for (const Widget c : {Widget::MmOper, Widget::SpiPanel, Widget::SBRead, Widget::SBWrite, Widget::SBCompare})
    EXPECT_FALSE(rig.view.Enabled(c)) << c;
  rig.context->ActivateControls(acReady);
  for (const Widget c : {Widget::MmSettings, Widget::MmChipSelect, Widget::ToolBar, Widget::ToolBar1, Widget::MmOper,
                         Widget::SpiPanel, Widget::SBRead, Widget::SBWrite, Widget::SBCompare, Widget::MmEdit,
                         Widget::MmBufer})
    EXPECT_TRUE(rig.view.Enabled(c)) << c;
}

TEST_F(ActivateControlsTest, BusyLeavesTheReadWriteCompareButtonsAsTheyAre) {
  SetAll(true);
  rig.context->ActivateControls(acBusy);
  for (const Widget c : {Widget::SBRead, Widget::SBWrite, Widget::SBCompare}) EXPECT_TRUE(rig.view.Enabled(c)) << c;
  // The second round starts from off. With the first alone, a busy mode that turned the buttons on
  // would pass as well.
  SetAll(false);
  rig.context->ActivateControls(acBusy);
  for (const Widget c : {Widget::SBRead, Widget::SBWrite, Widget::SBCompare}) EXPECT_FALSE(rig.view.Enabled(c)) << c;
}

TEST_F(ActivateControlsTest, ReadyClearsTheScriptFlagsOtherModesLeaveThem) {
  for (std::int32_t mode : {std::int32_t{acBusy}, std::int32_t{acNoDevice}, 3, -1}) {
    // Set again for each mode, so that a flag cleared by one mode cannot hide behind the next.
    SetPending();
    rig.context->ActivateControls(mode);
    EXPECT_EQ(Pending(), 4) << mode;
  }
  SetPending();
  rig.context->ActivateControls(acReady);
  EXPECT_EQ(Pending(), 0);
}

TEST_F(ActivateControlsTest, AModeOutsideTheThreeChangesNothing) {
  SetAll(true);
  // A copy of the whole map, so a component that is switched, or newly added, by either call shows
  // up in the comparison.
  const auto before = rig.view.enabled;
  rig.context->ActivateControls(3);
  rig.context->ActivateControls(-1);
  EXPECT_EQ(rig.view.enabled, before);
}

// The owner-painted panels of the status bar.
TEST_F(ActivateControlsTest, StatusPanelsFollowLanguageModifiedMarkAndAdapter) {
  // One language, modified mark and adapter handle with the texts they must give. The handle has
  // three meanings: 1 is an open adapter, -1 one that was not found and the only case with a red
  // lamp, 0 one not opened yet.
  struct Case {
    int lang;
    std::uint8_t modified;
    std::int32_t handle;
    const char* modifiedText;
    const char* offsetPrefix;
    bool red;
    const char* lampHint;
  };
  const Case cases[] = {
      {0, 1, 1, "Буфер изменён!", "Смещение: ", false, "Устройство CH341 подключено"},
      {1, 1, -1, "Buffer modified!", "Offset ", true, "CH341 programmer not found"},
      // -1 speaks English; before the first open the lamp is lime
      {-1, 0, 0, "", "Offset ", false, "CH341 programmer not opened yet"},
  };
  for (const Case& c : cases) {
    rig.context->Language().Use(c.lang);
    rig.context->Buffer().BufferModified = c.modified;
    // The buffer keeps the bare number and the panel puts the prefix of the current language
    // before it, so a language switch needs no new offset text. The checksum text is passed on
    // unchanged.
    rig.context->Buffer().OffsetText = "0x1F";
    rig.context->Buffer().CheckSumText = "Check Sum: x";
    rig.context->Adapter().DeviceHandle = c.handle;
    const StatusBarTexts p = rig.context->StatusPanels();
    EXPECT_EQ(p.modified, c.modifiedText);
    EXPECT_EQ(p.offset, std::string(c.offsetPrefix) + "0x1F");
    EXPECT_EQ(p.checksum, "Check Sum: x");
    EXPECT_EQ(p.lampRed, c.red);
    EXPECT_EQ(p.lampHint, c.lampHint);
  }
}

}  // namespace
}  // namespace fennark
