#include "chipbase/ui/chip_editor_panel.h"

#include "base/short_date.h"
#include "base/ui/widget_style.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace fennark {

namespace {

// Day 0 of the date values. It is in UTC so that each day has exactly 86400000 ms, with no
// daylight-saving jumps.
const QDateTime& Epoch() {
  static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  return epoch;
}

constexpr double kMsPerDay = 86400000.0;

// Places of the labelled edits (left, top), in component order.
constexpr int kEditPlaces[kEditorEdits][2] = {{26, 69},  {26, 109},  {170, 109}, {170, 149},
                                              {170, 69}, {26, 149}, {170, 189}, {26, 189}};

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

// The value counts days linearly, also below zero: 1.5 gives 1899-12-31 12:00 and -1.25 gives
// 1899-12-28 18:00. NaN and infinity give the epoch, since llround has no meaningful result for
// them.
QDateTime DateTimeFromValue(double value) {
  if (!std::isfinite(value)) return Epoch();
  return Epoch().addMSecs(static_cast<qint64>(std::llround(value * kMsPerDay)));
}

double ValueFromDateTime(const QDateTime& dateTime) {
  return static_cast<double>(Epoch().msecsTo(dateTime)) / kMsPerDay;
}

TChFormEditorPanel::TChFormEditorPanel(ChipDatabase& base, ChipEditorFiles files, int interfaceLang,
                                   std::function<void(const std::string&)> showException, QWidget* parent)
    : QWidget(parent),
      base_(base),
      editor_(base, *this, std::move(files), interfaceLang),
      showException_(std::move(showException)) {
  setObjectName(QStringLiteral("EditorPanel"));
  setGeometry(0, 0, 300, 405);
  editor_.RecordFilter = [&base](bool on) { base.RecordFilterOn = on ? 1 : 0; };

  Panel3 = new QWidget(this);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setGeometry(0, 0, 300, 41);
  const std::pair<QToolButton**, const char*> modes[] = {
      {&SpButtonNew, "SpButtonNew"}, {&SpButtonEdit, "SpButtonEdit"}, {&SpButtonDelete, "SpButtonDelete"}};
  const char* const captions[] = {"Новая", "Изменить", "Удалить"};
  for (int i = 0; i < 3; ++i) {
    QToolButton* button = new QToolButton(Panel3);
    button->setObjectName(QString::fromLatin1(modes[i].second));
    button->setText(Text(captions[i]));
    button->setCheckable(true);
    button->setGeometry(26 + i * 86, 8, 80, 26);
    *modes[i].first = button;
    connect(button, &QToolButton::clicked, this, [this, button] { ModeClicked(button); });
  }

  QPalette navy = palette();
  navy.setColor(QPalette::WindowText, ToQColor(clNavy));
  for (int i = 0; i < kEditorEdits; ++i) {
    QLineEdit* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(kEditorEditNames[i]));
    edit->setGeometry(kEditPlaces[i][0], kEditPlaces[i][1], 121, 21);
    edit->setReadOnly(i != 7);  // the layout leaves LEFreq writable until the first mode click
    QLabel* label = new QLabel(QString::fromLatin1(kEditorEditFields[i]), this);
    label->setGeometry(kEditPlaces[i][0], kEditPlaces[i][1] - 16, 121, 15);
    label->setPalette(navy);
    label->setBuddy(edit);
    LabeledEdits[i] = edit;
    EditLabels[i] = label;
  }

  QPalette stamp = navy;
  stamp.setColor(QPalette::Window, Qt::white);
  LbCurDate = new QLabel(this);
  LbCurDate->setObjectName(QStringLiteral("LbCurDate"));
  LbCurVer = new QLabel(this);
  LbCurVer->setObjectName(QStringLiteral("LbCurVer"));
  LbCurDate->setGeometry(26, 224, 121, 17);
  LbCurVer->setGeometry(170, 224, 121, 17);
  for (QLabel* label : {LbCurDate, LbCurVer}) {
    label->setAutoFillBackground(true);
    label->setPalette(stamp);
  }

  // The date shown in the user's short form (four-digit year); the value keeps its time of day.
  DateTimePicker = new QDateTimeEdit(this);
  DateTimePicker->setObjectName(QStringLiteral("DateTimePicker"));
  DateTimePicker->setGeometry(26, 264, 121, 22);
  DateTimePicker->setCalendarPopup(true);
  DateTimePicker->setTimeSpec(Qt::UTC);
  DateTimePicker->setDisplayFormat(QString::fromStdString(ShortDateFormat()));
  DateTimePicker->setMinimumDateTime(DateTimeFromValue(-693593));  // 0001-01-01
  DateTimePicker->setMaximumDateTime(DateTimeFromValue(2958465.99998843));  // 9999-12-31 23:59:59
  CSpinEdit = new QSpinBox(this);
  CSpinEdit->setObjectName(QStringLiteral("CSpinEdit"));
  CSpinEdit->setGeometry(170, 264, 121, 22);
  CSpinEdit->setRange(INT_MIN, INT_MAX);

  SpButtonOk = new QToolButton(this);
  SpButtonOk->setObjectName(QStringLiteral("SpButtonOk"));
  SpButtonOk->setText(Text("Выполнить"));
  SpButtonOk->setGeometry(102, 312, 96, 30);
  SpButtonOk->setEnabled(false);
  connect(SpButtonOk, &QToolButton::clicked, this, [this] { editor_.SpButtonOkClick(); });

  const std::pair<QPushButton**, const char*> exchange[] = {
      {&Button1, "Button1"}, {&Button2, "Button2"}, {&Button3, "Button3"}};
  const char* const exchangeCaptions[] = {"Load XLS", "Save XLS", "Save TXT"};
  const int lefts[] = {34, 119, 216};
  for (int i = 0; i < 3; ++i) {
    QPushButton* button = new QPushButton(QString::fromLatin1(exchangeCaptions[i]), this);
    button->setObjectName(QString::fromLatin1(exchange[i].second));
    button->setGeometry(lefts[i], 363, 75, 25);
    *exchange[i].first = button;
  }
  connect(Button1, &QPushButton::clicked, this, [this] { Busy([this] { editor_.Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Busy([this] { editor_.Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { editor_.Button3Click(); });
  LbExchange = new QLabel(this);
  LbExchange->setObjectName(QStringLiteral("LbExchange"));
  LbExchange->setGeometry(4, 389, 292, 16);
  LbExchange->setPalette(navy);

  ShowChipListStamp();
}

TChFormEditorPanel::~TChFormEditorPanel() = default;

// Reads base_ afresh at each call, replacing whatever the user had set in the picker and the
// version box.
void TChFormEditorPanel::ShowChipListStamp() {
  LbCurDate->setText(Text("Дата: " + FormatShortDate(base_.ChipListDate, ShortDateFormat())));
  LbCurVer->setText(Text("Версия: " + std::to_string(base_.ChipListVersion)));
  // The picker starts at the loaded list's date, so a save that does not touch it keeps it.
  DateTimePicker->setDateTime(DateTimeFromValue(base_.ChipListDate));
  CSpinEdit->setValue(base_.ChipListVersion);
}

// Runs after Qt has toggled the button. With New down, a click on Edit releases New, and the
// editor gets "SpButtonEdit" with false, true, false. Clicking a button that is down raises it, so
// all three states are false. setChecked does not emit clicked, so releasing the others does not
// lead back here.
void TChFormEditorPanel::ModeClicked(QToolButton* sender) {
  // One group that allows all buttons up: pressing one releases the others.
  for (QToolButton* b : {SpButtonNew, SpButtonEdit, SpButtonDelete})
    if (b != sender && sender->isChecked()) b->setChecked(false);
  editor_.SpButtonNewClick(sender->objectName().toStdString(), SpButtonNew->isChecked(), SpButtonEdit->isChecked(),
                           SpButtonDelete->isChecked());
}

// Override cursors stack, so each one set needs its own restore.
void TChFormEditorPanel::Busy(const std::function<void()>& work) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  work();
  QApplication::restoreOverrideCursor();
}

// index must be from 0 to kEditorEdits - 1; it is not checked here or in SetEditText.
std::string TChFormEditorPanel::EditText(int index) const { return LabeledEdits[index]->text().toStdString(); }

void TChFormEditorPanel::SetEditText(int index, const std::string& text) { LabeledEdits[index]->setText(Text(text)); }

void TChFormEditorPanel::SetEditsReadOnly(bool readOnly) {
  for (QLineEdit* edit : LabeledEdits) edit->setReadOnly(readOnly);
}

void TChFormEditorPanel::SetOkEnabled(bool enabled) { SpButtonOk->setEnabled(enabled); }

// Blocks until the user answers. Closing the box or pressing Escape counts as Cancel.
TChFormEditorView::Answer TChFormEditorPanel::Ask(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Warning, Text(caption), Text(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    default:
      return Answer::Cancel;
  }
}

// Uses the application's name as the caption, as the editor passes none.
void TChFormEditorPanel::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), Text(text), QMessageBox::Ok, this);
  box.exec();
}

void TChFormEditorPanel::ShowError(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Critical, Text(caption), Text(text), QMessageBox::Ok, this);
  box.exec();
}

// Hands the text to the callback given to the constructor, which must not be empty: calling an
// empty std::function throws.
void TChFormEditorPanel::ShowException(const std::string& text) { showException_(text); }

// The time of day stays in the fraction, although the picker shows only the date: noon adds 0.5.
double TChFormEditorPanel::PickerDateTime() const { return ValueFromDateTime(DateTimePicker->dateTime()); }

std::int32_t TChFormEditorPanel::SpinVersion() const { return CSpinEdit->value(); }

void TChFormEditorPanel::SetSpinVersion(std::int32_t version) { CSpinEdit->setValue(version); }

// Schedules a repaint of the whole window that holds the panel, since the panel has no pointer to
// the grid. Without a parent it does nothing.
void TChFormEditorPanel::RepaintGrid() {
  if (parentWidget() && parentWidget()->window()) parentWidget()->window()->update();
}

void TChFormEditorPanel::SetButton1Caption(const std::string& caption) { Button1->setText(Text(caption)); }

void TChFormEditorPanel::ShowExchangeResult(const std::string& text, const std::string& file) {
  // The counts and the file's name stay whole; a long folder is cut in its middle. The whole line
  // is the label's tip.
  const QString what = Text(text).isEmpty() ? QString() : Text(text) + QLatin1Char(' ');
  const QString path = Text(file);
  const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1), name = path.mid(folder.size());
  const QFontMetrics metrics = LbExchange->fontMetrics();
  const int width = LbExchange->width();
  // The parts' widths need not add up to the whole line's: narrowed until the line fits, and
  // cut at its end where even the counts and the name do not.
  QString shown;
  for (int room = width - metrics.horizontalAdvance(what) - metrics.horizontalAdvance(name);; room -= 2) {
    shown = what + metrics.elidedText(folder, Qt::ElideMiddle, std::max(0, room)) + name;
    if (metrics.horizontalAdvance(shown) <= width) break;
    if (room <= 0) {
      shown = metrics.elidedText(shown, Qt::ElideRight, width);
      break;
    }
  }
  LbExchange->setToolTip(what + path);
  LbExchange->setText(shown);
}

}  // namespace fennark
