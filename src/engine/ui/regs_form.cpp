/*
 * Builds the register dialog in code and connects it to logic_, which does the register work.
 * Three rows of eight check boxes stand for the bits of three registers, each row with a value
 * label. Clicks on boxes and buttons go to logic_, while the public setters change what the
 * widgets show. The constructor creates every widget before it calls FormCreate, and each showing
 * by the program calls FormShow first.
 */
#include "engine/ui/regs_form.h"

#include "base/ui/widget_style.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace fennark {
namespace {

struct RowLayout {
  const char* box;
  const char* caption;
  const char* label;
  int top;
};

// Highest bit first, as the captions read.
constexpr RowLayout kRowLayout[kRegsRows] = {
    {"GroupBox4", "S07 S06 S05 S04 S03 S02 WEL BUS", "LbStatReg", 21},
    {"GroupBox2", "S15 S14 S13 S12 S11 S10 S09 S08", "LbStatReg2", 62},
    {"GroupBox3", "S23 S22 S21 S20 S19 S18 S17 S16", "LbStatReg3", 103},
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// logic_ receives this form before any widget exists, so the setters must not be called until the
// body has filled Rows, Bits and Labels.
TFRegs::TFRegs(Ch341& lib, std::uint32_t deviceIndex, TFRegsHost& host, QWidget* parent)
    : QDialog(parent), logic_(lib, deviceIndex, host, *this) {
  setObjectName(QStringLiteral("FRegs"));
  setFont(WindowFont());
  setWindowTitle(QStringLiteral("Registers"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);

  QFont courier = CourierNewFont();
  courier.setPixelSize(13);
  QPalette navy = palette();
  navy.setColor(QPalette::WindowText, ToQColor(clNavy));

  GBStatReg = new QGroupBox(QStringLiteral("STATUS REGISTERS"), this);
  GBStatReg->setObjectName(QStringLiteral("GBStatReg"));
  GBStatReg->setGeometry(8, 4, 348, 203);
  GBStatReg->setFont(courier);
  GBStatReg->setPalette(navy);

  for (int row = 0; row < kRegsRows; ++row) {
    const RowLayout& r = kRowLayout[row];
    QGroupBox* box = new QGroupBox(QString::fromLatin1(r.caption), GBStatReg);
    box->setObjectName(QString::fromLatin1(r.box));
    box->setGeometry(16, r.top, 315, 34);
    Rows[row] = box;
    for (int i = 0; i < 8; ++i) {
      // Boxes are placed left to right from the highest bit: i = 0 is bit 7 at x = 14 with tag
      // 128, i = 7 is bit 0 at x = 238 with tag 1.
      const int bit = 7 - i;
      auto* b = new QCheckBox(box);
      b->setObjectName(QStringLiteral("Bit%1%2").arg(row + 1).arg(bit));
      b->setProperty("Tag", 1 << bit);
      b->setGeometry(14 + 32 * i, 19, 15, 14);
      Bits[row][bit] = b;
      // Captured by value along with row, because the loop variables are gone when a click
      // arrives.
      const auto tag = static_cast<std::uint8_t>(1 << bit);
      // The user's click only: a read that sets the box changes no register.
      connect(b, &QCheckBox::clicked, this, [this, row, tag](bool checked) {
        if (row == 0) logic_.Bit10Click(tag, checked);
        else if (row == 1) logic_.Bit20Click(tag, checked);
        else logic_.Bit30Click(tag, checked);
      });
    }
    auto* label = new QLabel(QStringLiteral("0x00"), box);
    label->setObjectName(QString::fromLatin1(r.label));
    label->setGeometry(265, 18, 40, 15);
    label->setFont(courier);
    label->setPalette(navy);
    Labels[row] = label;
  }
  // Busy and write-enable latch are the chip's own.
  Bits[0][1]->setEnabled(false);
  // Disabled on the box itself, so enabling the whole row later does not make it clickable: Qt
  // leaves explicitly disabled children disabled.
  Bits[0][0]->setEnabled(false);
  // Disabling a group box disables its eight boxes too; SetRowEnabled opens the row.
  Rows[1]->setEnabled(false);
  Rows[2]->setEnabled(false);

  auto button = [this](const char* name, const char* caption, int left) {
    auto* b = new QPushButton(QString::fromUtf8(caption), GBStatReg);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, 147, 95, 33);
    // Set explicitly, since the button would otherwise inherit the fixed-pitch font of the group
    // box.
    b->setFont(font());
    // Push buttons in a QDialog are auto-default, so without this Enter could press one, the write
    // button included.
    b->setAutoDefault(false);
    return b;
  };
  SBReadRegs = button("SBReadRegs", "Считать", 16);
  SBWriteRegs = button("SBWriteRegs", "Записать", 126);
  BBClose = button("BBClose", "Закрыть", 236);
  connect(SBReadRegs, &QPushButton::clicked, this, [this] { logic_.SBReadRegsClick(); });
  connect(SBWriteRegs, &QPushButton::clicked, this, [this] { logic_.SBWriteRegsClick(); });
  connect(BBClose, &QPushButton::clicked, this, &QDialog::accept);

  // Comes last because the setters use the widget pointers without checking them.
  logic_.FormCreate();
}

TFRegs::~TFRegs() = default;

void TFRegs::ShowModal() { exec(); }

void TFRegs::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, such as a restore after minimising, and
  // must not run FormShow again.
  if (!event->spontaneous()) logic_.FormShow();
  QDialog::showEvent(event);
}

void TFRegs::SetRowEnabled(int row, bool on) {
  if (row >= 0 && row < kRegsRows) Rows[row]->setEnabled(on);
}

// Positions outside the 3 by 8 grid are ignored. setChecked does not emit clicked, so a change
// made here never comes back to logic_ as a user's edit.
void TFRegs::SetBitChecked(int row, int bit, bool on) {
  if (row >= 0 && row < kRegsRows && bit >= 0 && bit < 8) Bits[row][bit]->setChecked(on);
}

void TFRegs::SetValueLabel(int row, const std::string& text) {
  if (row >= 0 && row < kRegsRows) Labels[row]->setText(Q(text));
}

void TFRegs::SetButtonCaptions(const std::string& read, const std::string& write, const std::string& close) {
  SBReadRegs->setText(Q(read));
  SBWriteRegs->setText(Q(write));
  BBClose->setText(Q(close));
}

}  // namespace fennark
