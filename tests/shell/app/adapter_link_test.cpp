// The adapter link and the I2C settings of the Settings menu.

#include "app_rig.h"

#include "engine/libusb_link.h"
#include "shell/ini_file.h"
#include "support/fake_usb.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fennark {
namespace {

using testing::AppRig;
using testing::AppRigOptions;
using testing::FakeUsb;
using testing::ScriptedView;

// Settings given here replace the rig's default text, so the language and chip are repeated. The
// extra text lands after the [Chip] section and therefore has to open its own section.
AppRigOptions WithSettings(const std::string& extra) {
  AppRigOptions o;
  o.settings = "[Lang]\nId=1\n[Chip]\nType=24C02\n" + extra;
  return o;
}

TEST(SlaveAddressMenu, EightColumnsOf32WithTheStoredAddressChecked) {
  const std::vector<MenuItemDesc> items = AdapterConnection::SlaveAddressMenu(0x50);
  ASSERT_EQ(items.size(), 256u);
  int breaks = 0, checked = 0;
  for (int v = 0; v < 256; ++v) {
    const MenuItemDesc& item = items[static_cast<std::size_t>(v)];
    char caption[8];
    std::snprintf(caption, sizeof caption, "0x%02X", v);
    EXPECT_EQ(item.caption, caption);
    EXPECT_EQ(item.tag, v);
    // A break falls on 0, 32, 64 and so on up to 224, the first item included, which makes the 256
    // / 32 = 8 breaks counted below.
    EXPECT_EQ(item.columnBreak, v % 32 == 0) << v;
    breaks += item.columnBreak;
    checked += item.checked;
  }
  EXPECT_EQ(breaks, 8);
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(items[0x50].checked);
  EXPECT_EQ(WidgetName(items[0xA0].name), "N0xA0");
}

TEST(SlaveAddress, StoredValuesCheckTheirItemOrNone) {
  struct Case {
    const char* stored;
    int address;
    // Kept apart from the address because the two can differ: a stored value out of range falls
    // back to 0xA0 for the bus, yet no item gets a check mark, not even the one for 0xA0.
    std::optional<Widget> checkedItem;  // none
  };
  // Plain digits are read as decimal, so 80 is 0x50, while a 0x prefix makes the value
  // hexadecimal. 300 and -1 lie outside 0 to 255. The empty case leaves an [I2C] section without
  // the key, and there the default does check its item.
  const Case cases[] = {{"", 0xA0, SlaveAddressItem(0xA0)}, {"SlaveAdr=80\n", 0x50, SlaveAddressItem(0x50)},
                        {"SlaveAdr=0xA8\n", 0xA8, SlaveAddressItem(0xA8)}, {"SlaveAdr=300\n", 0xA0, std::nullopt},
                        {"SlaveAdr=-1\n", 0xA0, std::nullopt}};
  for (const Case& c : cases) {
    AppRig rig(WithSettings(std::string("[I2C]\n") + c.stored));
    rig.Start();
    EXPECT_EQ(rig.context->Adapter().I2CSlaveAddress, c.address) << c.stored;
    int checked = 0;
    // Asks the view for the present state rather than reading item.checked, which holds only the
    // state the menu was built with.
    for (const MenuItemDesc& item : rig.view.slaveMenu) checked += rig.view.Checked(item.name);
    EXPECT_EQ(checked, c.checkedItem ? 1 : 0) << c.stored;
    if (c.checkedItem) {
      EXPECT_TRUE(rig.view.Checked(*c.checkedItem)) << c.stored;
    }
  }
}

TEST(SlaveAddress, ChoosingAnItemWritesTheSettingsAtOnce) {
  AppRig rig;
  rig.Start();
  rig.logic->N0x001Click(0xA8);
  // Reads the file afresh from disk, before any close, so the value (0xA8 is 168) must have been
  // written by the click itself. The default of -1 makes a missing key fail.
  EXPECT_EQ(TMemIniFile(rig.SettingsFile()).ReadInteger("I2C", "SlaveAdr", -1), 168);
  EXPECT_EQ(rig.context->Adapter().I2CSlaveAddress, 0xA8);
  EXPECT_TRUE(rig.view.Logged("I2C Slave Address = 0xA8"));
  EXPECT_TRUE(rig.view.Checked(SlaveAddressItem(0xA8)));
  EXPECT_FALSE(rig.view.Checked(SlaveAddressItem(0xA0)));
  // The rest of the file is left as it was, and the close does not write the address again.
  rig.logic->N0x001Click(0x50);
  rig.logic->FormCloseQuery();
  const TMemIniFile ini(rig.SettingsFile());
  EXPECT_EQ(ini.ReadInteger("I2C", "SlaveAdr", -1), 0x50);
  EXPECT_EQ(ini.ReadString("Chip", "Type", ""), "24C02");
}

TEST(SlaveAddress, ASettingsFileThatCannotBeWrittenIsReported) {
  AppRig rig;
  rig.Start();
  std::filesystem::remove(rig.SettingsFile());
  // A folder under the file's name makes the write fail for any user, whereas a read-only file
  // would still be writable for root.
  std::filesystem::create_directory(rig.SettingsFile());  // a folder in its place
  rig.logic->N0x001Click(0x52);
  // The choice holds for the running program even though it could not be saved; the failure shows
  // only in the error box.
  EXPECT_EQ(rig.context->Adapter().I2CSlaveAddress, 0x52);
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].icon, MsgIcon::Error);
}

TEST(I2cSpeed, ASpeedItemReopensTheAdapterAndLogsTheNewSpeed) {
  AppRig rig;
  rig.Start();
  // The handler gets the speed as its argument: 2 checks the FAST item although the handler
  // carries the name of the LOW one.
  rig.logic->Mm_SPEED_LOWClick(2);
  EXPECT_EQ(rig.context->Adapter().I2CSpeed, 2);
  EXPECT_TRUE(rig.view.Checked(Widget::Mm_SPEED_FAST));
  EXPECT_FALSE(rig.view.Checked(Widget::Mm_SPEED_LOW));
  EXPECT_TRUE(rig.view.Logged("I2C bus frequency 400KHz"));
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));

  rig.sim->Unplug();
  // The removal is handled before the next click, so the last two lines checked below come from
  // the failed reopen and not from the unplugging.
  rig.HandleAdapterEvent();
  rig.logic->Mm_SPEED_LOWClick(3);
  const std::vector<LogLine>& lines = rig.view.Lines();
  // Guards the index below: size() is unsigned, so size() - 2 on a shorter log would wrap to a
  // huge number.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].text, "CH341 programmer not found!");
  EXPECT_EQ(lines[lines.size() - 2].color, clRed);
  EXPECT_EQ(lines.back().text,
            "Cause: no CH341A adapter (USB 1A86:5512) is plugged in (open: simulated adapter unplugged)");
  EXPECT_TRUE(rig.view.panels.lampRed);
  EXPECT_FALSE(rig.view.Enabled(Widget::SBRead));
}

TEST(I2cSpeed, AStoredSpeedOutsideTheItemsChecksNoneAndLogsNoSpeedText) {
  AppRig rig(WithSettings("[I2C]\nBdr=7\n"));
  rig.Start();
  // The items stand for speeds 0 to 3, so 7 matches none of them.
  for (int s = 0; s < 4; ++s) EXPECT_FALSE(rig.view.Checked(*SpeedItem(s)));
  // Logged compares whole lines, so this also proves that nothing follows the trailing space.
  EXPECT_TRUE(rig.view.Logged("I2C bus frequency "));
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));  // the stream mode took its low bits
}

TEST(I2cSpeed, RussianConnectionLine) {
  AppRigOptions o;
  o.settings = "[Lang]\nId=0\n[Chip]\nType=24C02\n[I2C]\nBdr=1\n";
  AppRig rig(o);
  rig.Start();
  // The comma and space end this line, and the frequency is a line of its own; as a single line,
  // neither exact match would succeed.
  EXPECT_TRUE(rig.view.Logged("Устройство CH341 подключено, "));
  EXPECT_TRUE(rig.view.Logged("Частота I2C 100KHz"));
}

TEST(AckTest, TheItemLogsItsNewStateEachTime) {
  AppRig rig;
  rig.Start();
  rig.logic->MmAckClick(false);
  EXPECT_EQ(rig.context->Adapter().AckTestMode, 0);
  EXPECT_EQ(rig.view.LastLine().text, "Selected mode \"No test ACK\"");
  rig.logic->MmAckClick(true);
  EXPECT_EQ(rig.context->Adapter().AckTestMode, 1);
  EXPECT_EQ(rig.view.LastLine().text, "Selected mode \"Test ACK\"");
  EXPECT_TRUE(rig.view.Checked(Widget::MmAck));
}

TEST(AdapterEvents, PullingAndPluggingFollowTheAdapter) {
  AppRig rig;
  rig.Start();
  rig.sim->Unplug();
  rig.HandleAdapterEvent();
  // The break leaves an empty line at the end of the log, so the text itself has to be searched
  // for instead of read from the last line.
  EXPECT_EQ(rig.view.LastLine().text, "");  // the removal line ends in a line break
  EXPECT_TRUE(rig.view.Logged("CH341 programmer removed"));
  EXPECT_EQ(rig.context->Adapter().DeviceHandle, -1);
  EXPECT_FALSE(rig.view.Enabled(Widget::SBRead));
  EXPECT_TRUE(rig.view.panels.lampRed);

  rig.sim->Plug();
  rig.HandleAdapterEvent();
  EXPECT_TRUE(rig.view.Enabled(Widget::SBRead));
  EXPECT_FALSE(rig.view.panels.lampRed);
}

TEST(AdapterEvents, AboutToBeRemovedAsksNothingButSaysSoAndOtherEventsDoNothing) {
  AppRig rig;
  rig.Start();
  // Taken after Start, whose own repaints must not count.
  const int repaints = rig.view.repaints;
  rig.logic->OnDeviceNotify(1);
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].text, "detected device will be pulled");
  EXPECT_EQ(rig.view.boxes[0].buttons, MsgButtons::Ok);
  // Counted after the first event, so that the comparison covers event 7 alone.
  const std::size_t lines = rig.view.Lines().size();
  rig.logic->OnDeviceNotify(7);
  EXPECT_EQ(rig.view.Lines().size(), lines);
  EXPECT_EQ(rig.view.repaints, repaints + 2);  // every event repaints the status bar
}

TEST(AdapterEvents, NoAdapterAtStart) {
  AppRig rig;
  // Unplugged before Start, so the very first attempt to open the adapter fails and no earlier
  // connection has enabled the controls.
  rig.sim->Unplug();
  rig.Start();
  EXPECT_TRUE(rig.view.Logged("CH341 programmer not found!"));
  EXPECT_EQ(rig.context->Adapter().DeviceHandle, -1);
  EXPECT_TRUE(rig.view.panels.lampRed);
  EXPECT_FALSE(rig.view.Enabled(Widget::MmOper));
  EXPECT_FALSE(rig.view.Enabled(Widget::SBRead));
}

// The simulated adapter taken away: the same two lines at start and at a reopen, in model time
// and with the real time between exchanges added to the clock.
class SimulatedAdapterCause : public ::testing::TestWithParam<bool> {};

TEST_P(SimulatedAdapterCause, TheNotFoundLineIsFollowedByWhy) {
  AppRigOptions o;
  // The parameter picks the clock: false for modelled time alone, true for real time added between
  // exchanges.
  o.keepToRealTime = GetParam();
  AppRig rig(o);
  rig.sim->Unplug();
  rig.Start();
  const std::string cause = "Cause: no CH341A adapter (USB 1A86:5512) is plugged in (open: simulated adapter unplugged)";
  const int notFound = rig.view.FindLine("CH341 programmer not found!");
  // FindLine gives -1 when the line is missing, and the next check makes sure a line follows it;
  // both stop the test before the index is used.
  ASSERT_GE(notFound, 0);
  ASSERT_LT(static_cast<std::size_t>(notFound) + 1, rig.view.Lines().size());
  EXPECT_EQ(rig.view.Line(notFound + 1).text, cause);
  EXPECT_EQ(rig.view.Line(notFound + 1).color, clRed);

  // Back again: no cause; the reopen's own line follows the arrival.
  rig.sim->Plug();
  rig.HandleAdapterEvent();
  EXPECT_NE(rig.view.LastLine().text, cause);
  EXPECT_TRUE(rig.view.Enabled(Widget::SBRead));
  // The cause line from the start is still in the log, so the count further down begins at this
  // position and sees only what the read adds.
  const std::size_t before = rig.view.Lines().size();
  rig.logic->MmReadClick();
  // The read runs on a worker; its closing line is in the log only once Pump has handled the
  // worker's messages to the end.
  rig.Pump();
  EXPECT_TRUE(rig.view.Logged("Reading completed,"));
  EXPECT_EQ(std::count_if(rig.view.Lines().begin() + static_cast<std::ptrdiff_t>(before), rig.view.Lines().end(),
                          [&](const LogLine& l) { return l.text == cause; }),
            0);
}

INSTANTIATE_TEST_SUITE_P(Clocks, SimulatedAdapterCause, ::testing::Values(false, true),
                         testing::RealTimeParamName());

// The real adapter's link over scripted libusb: every failure it can be made to give leaves the
// not-found line followed by one line that says why, in plain words and with libusb's names.
TEST(AdapterCause, EachLibusbFailureIsExplainedAfterTheNotFoundLine) {
  // One scripted failure per case, applied to a fake that otherwise works. lang 1 expects the
  // English text and 0 the Russian one. The cause names the step that failed and its result, so
  // the same error code can read differently: ACCESS ends in libusb_open in one case and in
  // libusb_claim_interface in another.
  struct Case {
    const char* what;
    std::function<void(FakeUsb&)> setUp;
    int lang;
    const char* cause;
  } cases[] = {
      {"no USB", [](FakeUsb& u) { u.initResult = LIBUSB_ERROR_OTHER; }, 1,
       "Cause: USB devices cannot be reached on this system (libusb_init: LIBUSB_ERROR_OTHER)"},
      {"no adapter", [](FakeUsb& u) { u.present = false; }, 1,
       "Cause: no CH341A adapter (USB 1A86:5512) is plugged in (libusb_open: LIBUSB_ERROR_NO_DEVICE)"},
      {"no udev rule", [](FakeUsb& u) { u.openResult = LIBUSB_ERROR_ACCESS; }, 1,
       "Cause: no permission to use the adapter: the udev rule of the README is missing, or you are not yet in "
       "the plugdev group (log in again after joining it) (libusb_open: LIBUSB_ERROR_ACCESS)"},
      {"open fails otherwise", [](FakeUsb& u) { u.openResult = LIBUSB_ERROR_NO_MEM; }, 1,
       "Cause: the adapter cannot be opened (libusb_open: LIBUSB_ERROR_NO_MEM)"},
      {"driver busy",
       [](FakeUsb& u) {
         // The kernel driver has to count as active for its detaching to matter, so both fields
         // are set. BUSY at this step gives the same advice as BUSY at the claim; only the call
         // named in brackets differs.
         u.kernelActive = 1;
         u.detachResult = LIBUSB_ERROR_BUSY;
       },
       1, "Cause: another program holds the adapter; close it and try again (libusb_detach_kernel_driver: "
          "LIBUSB_ERROR_BUSY)"},
      {"driver stays",
       [](FakeUsb& u) {
         // The same step with another code: NOT_SUPPORTED blames the kernel's driver, not another
         // program.
         u.kernelActive = 1;
         u.detachResult = LIBUSB_ERROR_NOT_SUPPORTED;
       },
       1, "Cause: the kernel's ch341 driver would not let go of the adapter (libusb_detach_kernel_driver: "
          "LIBUSB_ERROR_NOT_SUPPORTED)"},
      {"claimed by another program", [](FakeUsb& u) { u.claimResult = LIBUSB_ERROR_BUSY; }, 1,
       "Cause: another program holds the adapter; close it and try again (libusb_claim_interface: "
       "LIBUSB_ERROR_BUSY)"},
      {"claim not allowed", [](FakeUsb& u) { u.claimResult = LIBUSB_ERROR_ACCESS; }, 1,
       "Cause: no permission to use the adapter: the udev rule of the README is missing, or you are not yet in "
       "the plugdev group (log in again after joining it) (libusb_claim_interface: LIBUSB_ERROR_ACCESS)"},
      {"pulled while claiming", [](FakeUsb& u) { u.claimResult = LIBUSB_ERROR_NO_DEVICE; }, 1,
       "Cause: the adapter went away while it was being opened (libusb_claim_interface: LIBUSB_ERROR_NO_DEVICE)"},
      {"set-up packet refused", [](FakeUsb& u) { u.out = FakeUsb::Out::Error; }, 1,
       "Cause: the adapter does not answer; plug it in again (set-up exchange: no answer)"},
      {"no udev rule, Russian", [](FakeUsb& u) { u.openResult = LIBUSB_ERROR_ACCESS; }, 0,
       "Причина: нет прав на работу с адаптером: не установлено правило udev из README, или вы ещё не в группе "
       "plugdev (после добавления войдите в систему заново) (libusb_open: LIBUSB_ERROR_ACCESS)"},
  };
  for (const Case& c : cases) {
    auto backend = std::make_unique<FakeUsb>();
    // The script is set before the fake is moved into the link, because the test has no pointer to
    // it afterwards.
    c.setUp(*backend);
    // The library owns the link and the link owns the fake. The context and the logic below refer
    // to the library and the view, so they are declared after them and destroyed first.
    Ch341 lib(std::make_unique<LibusbLink>(std::move(backend)));
    test::TempFolder dir;
    TFMainOptions options;
    options.Files = {dir.File("Fennark.ini"), dir.File("ChipList.dat"), dir.File("DumpsBackup"), {}};
    ScriptedView view;
    MainContext context(lib, view, options);
    // Set by hand, since no settings file is written here, and before InitDevice, because its
    // lines are logged in the language then in use.
    context.Language().Use(c.lang);
    TFMainLogic logic(context);
    // Called directly, without FormCreate or FormShow, so the log holds only the lines of this one
    // attempt and their number can be checked exactly.
    logic.InitDevice();
    const std::vector<LogLine>& lines = view.Lines();
    ASSERT_EQ(lines.size(), 2u) << c.what;
    EXPECT_EQ(lines[0].text, c.lang ? "CH341 programmer not found!" : "Устройство CH341 не обнаружено!") << c.what;
    EXPECT_EQ(lines[1].text, c.cause) << c.what;
    EXPECT_EQ(lines[1].color, clRed) << c.what;
    EXPECT_EQ(context.Adapter().DeviceHandle, -1) << c.what;
    EXPECT_TRUE(view.panels.lampRed) << c.what;
  }
}

}  // namespace
}  // namespace fennark
