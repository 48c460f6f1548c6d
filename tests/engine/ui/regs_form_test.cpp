// The real status-register window on the offscreen platform, over a simulated flash chip.

#include "engine/ui/regs_form.h"

#include "engine/ch341.h"
#include "engine/spi_commands.h"
#include "support/qt_app.h"
#include "support/sim_rig.h"
#include "support/spi_recorder.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace fennark {
namespace {

using testing::AttachSpi;
using testing::RecordingLog;
using testing::SimRig;
using testing::SpiSocket;

// Stands in for the main window: it supplies the language, the number of registers, the chip
// family and the log, and it owns the register bytes that the form edits.
class Host : public TFRegsHost {
 public:
  int InterfaceLang() const override { return lang; }
  int StatRegCount() const override { return count; }
  std::string ChipFamily() const override { return "ID_SPI1"; }
  // Returned by reference, so the form writes its values straight into regs, where the tests look
  // for them.
  std::uint8_t& StatReg(int row) override { return regs[row]; }
  LogSink& Log() override { return log; }

  int lang = 1;
  int count = 3;
  // 0xEE differs from each value set up in the chip, so a byte the form never touched can be told
  // from one it read.
  std::uint8_t regs[3] = {0xEE, 0xEE, 0xEE};
  RecordingLog log;
};

// Reads the simulated chip directly, past the form. Commands 0x05, 0x35 and 0x15 pick registers 1,
// 2 and 3, and the register's value is the second byte of the answer.
std::uint8_t ChipRegister(SimRig& rig, std::uint8_t command) {
  std::uint8_t r[2] = {};
  EXPECT_TRUE(SpiReadStatusRegister(*rig.lib, 0, r, command));
  return r[1];
}

class RegsForm : public ::testing::Test {
 protected:
  void SetUp() override {
    socket = AttachSpi(rig, "W25Q64FV");
    // The three registers get different values, so a row that reads or shows the wrong one fails.
    // Write commands 0x01, 0x31 and 0x11 match rows 0, 1 and 2.
    ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, 0x0C, 0x01));  // BP1 BP0
    ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, 0x02, 0x31));  // QE
    ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, 0x60, 0x11));  // drive strength
  }
  SimRig rig;
  SpiSocket socket;
  Host host;
};

TEST_F(RegsForm, ShowingReadsTheChipsRegistersIntoLabelsAndBoxes) {
  TFRegs form(*rig.lib, 0, host);
  EXPECT_EQ(form.windowTitle(), "Registers");
  EXPECT_EQ(form.SBReadRegs->text(), "Read");
  EXPECT_EQ(form.BBClose->text(), "Close");
  EXPECT_FALSE(form.Rows[1]->isEnabled());  // until the show enables them for the chip
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.size(), QSize(TFRegs::kClientWidth, TFRegs::kClientHeight));
  EXPECT_TRUE(form.Rows[1]->isEnabled());
  EXPECT_TRUE(form.Rows[2]->isEnabled());
  const std::uint8_t expected[3] = {0x0C, 0x02, 0x60};
  const char* labels[3] = {"0x0C", "0x02", "0x60"};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(form.Labels[row]->text(), labels[row]) << row;
    // Setting the boxes changed no register: they hold what the chip gave.
    EXPECT_EQ(host.regs[row], expected[row]) << row;
    // The second index is the bit number: 0x0C has bits 2 and 3 set, so in row 0 just those two
    // boxes are checked.
    for (int bit = 0; bit < 8; ++bit)
      EXPECT_EQ(form.Bits[row][bit]->isChecked(), ((expected[row] >> bit) & 1) != 0) << row << "/" << bit;
  }
  EXPECT_EQ(form.Bits[0][3]->objectName(), "Bit13");
  // The tag holds the bit's weight and not its number: bit 3 gives 1 << 3 = 8.
  EXPECT_EQ(form.Bits[0][3]->property("Tag").toInt(), 8);
  EXPECT_FALSE(form.Bits[0][0]->isEnabled());  // busy
  EXPECT_FALSE(form.Bits[0][1]->isEnabled());  // write-enable latch
  EXPECT_TRUE(host.log.lines.empty());
}

TEST_F(RegsForm, ClickingABoxChangesTheLabelAndWriteTheChip) {
  TFRegs form(*rig.lib, 0, host);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Clearing weight 0x08 turns 0x0C into 0x04.
  QTest::mouseClick(form.Bits[0][3], Qt::LeftButton);  // BP1 off
  EXPECT_FALSE(form.Bits[0][3]->isChecked());
  EXPECT_EQ(form.Labels[0]->text(), "0x04");
  // Setting weight 0x80 turns 0x60 into 0xE0.
  QTest::mouseClick(form.Bits[2][7], Qt::LeftButton);  // register 3, bit 7 on
  EXPECT_EQ(form.Labels[2]->text(), "0xE0");
  EXPECT_EQ(ChipRegister(rig, 0x05), 0x0C) << "nothing written before Write";
  // Write sends all three rows, so the untouched second register must come back as 0x02.
  QTest::mouseClick(form.SBWriteRegs, Qt::LeftButton);
  EXPECT_EQ(ChipRegister(rig, 0x05), 0x04);
  EXPECT_EQ(ChipRegister(rig, 0x35), 0x02);
  EXPECT_EQ(ChipRegister(rig, 0x15), 0xE0);
  // Read shows the chip again.
  ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, 0x1C, 0x01));
  // The chip was changed behind the form's back, from 0x04 to 0x1C, so the label and the bit 4 box
  // can be right only after a fresh read.
  QTest::mouseClick(form.SBReadRegs, Qt::LeftButton);
  EXPECT_EQ(form.Labels[0]->text(), "0x1C");
  EXPECT_TRUE(form.Bits[0][4]->isChecked());
  QTest::mouseClick(form.BBClose, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(RegsForm, RussianCaptionsUnlessTheLanguageIsOneAndRowsByCount) {
  host.lang = -1;
  host.count = 1;
  TFRegs form(*rig.lib, 0, host);
  EXPECT_EQ(form.SBReadRegs->text(), "Считать");
  EXPECT_EQ(form.SBWriteRegs->text(), "Записать");
  EXPECT_EQ(form.BBClose->text(), "Закрыть");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_FALSE(form.Rows[1]->isEnabled());
  EXPECT_FALSE(form.Rows[2]->isEnabled());
  // The chip holds 0x02 here and the host 0xEE. A label of 0x00 beside an unchanged host byte
  // shows that a row beyond the count is neither read nor stored.
  EXPECT_EQ(form.Labels[1]->text(), "0x00");
  EXPECT_EQ(host.regs[1], 0xEE);
}

}  // namespace
}  // namespace fennark
