#include "chipbase/ui/chip_form.h"

#include "base/ui/widget_style.h"
#include "chipbase/ui/chip_editor_panel.h"
#include "chipbase/ui/chip_table_model.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>

namespace fennark {

// Hands the keys of any control of the window to FormKeyUp first. The press counts as well as
// the release: a quick Ctrl+Alt+E often lets go of Ctrl or Alt before E.
class TChForm::KeyPreview : public QObject {
 public:
  explicit KeyPreview(TChForm* form) : QObject(form), form_(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool isKey = event->type() == QEvent::KeyRelease || event->type() == QEvent::KeyPress;
    // The filter sits on the application, so it sees keys for every window, and for objects that
    // are not widgets, which must be ruled out before the cast. A key that a control ignores
    // travels on to its parents and may pass here again; FormKeyUp can take the repeat.
    if (isKey && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == form_) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!key->isAutoRepeat()) form_->FormKeyUp(key);
    }
    // The key is only watched: the control still receives it.
    return false;
  }

 private:
  TChForm* form_;
};

TChForm::TChForm(ChipDatabase& base, TChFormHost& host, QWidget* parent)
    : QDialog(parent), logic_(base, host, *this) {
  setObjectName(QStringLiteral("ChForm"));
  setFont(WindowFont());
  setWindowTitle(QStringLiteral("Выбор микросхемы"));
  // A dialog border: a title and a close box, no resizing.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kLayoutWidth, kLayoutHeight);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(3, 4, 680, 41);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setAutoFillBackground(true);
  QPalette shadow = Panel1->palette();
  shadow.setColor(QPalette::Window, shadow.color(QPalette::Mid));
  Panel1->setPalette(shadow);

  Edit1 = new QLineEdit(Panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(115, 9, 121, 21);
  QPalette face = Edit1->palette();
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  Edit1->setPalette(face);

  SpeedButton2 = new QToolButton(Panel1);
  SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
  SpeedButton2->setGeometry(680 - 4 - 33, 4, 33, 33);
  SpeedButton2->setCheckable(true);
  SpeedButton2->setAutoRaise(true);
  SpeedButton2->hide();

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setGeometry(1, 52, 370, 408);
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);

  Model = new ChipTableModel(base, [&host] { return host.InterfaceLang(); }, this);
  DBGrid = new QTableView(this);
  DBGrid->setObjectName(QStringLiteral("DBGrid"));
  DBGrid->setGeometry(5, 56, 361, 350);
  DBGrid->setModel(Model);
  DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid->setSortingEnabled(false);  // a title click goes to DBGridTitleClick
  DBGrid->setWordWrap(false);
  QHeaderView* titles = DBGrid->horizontalHeader();
  titles->setSectionsClickable(true);
  titles->setHighlightSections(false);
  titles->setSectionResizeMode(QHeaderView::Interactive);
  titles->setDefaultAlignment(Qt::AlignCenter);
  for (int c = 0; c < kChipColumnCount; ++c) DBGrid->setColumnWidth(c, ChipColumns[c].width);
  QHeaderView* indicator = DBGrid->verticalHeader();
  indicator->setSectionResizeMode(QHeaderView::Fixed);
  indicator->setDefaultSectionSize(DBGrid->fontMetrics().height() + 4);
  indicator->setFixedWidth(12);
  DBGrid->viewport()->installEventFilter(this);

  SBChoose = new QToolButton(this);
  SBChoose->setObjectName(QStringLiteral("SBChoose"));
  SBChoose->setGeometry(129, 419, 96, 30);
  SBChoose->setText(QStringLiteral("Выбрать"));
  SBChoose->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  SBChoose->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  Panel2 = new QFrame(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setGeometry(376, 51, 300, 405);
  Editor = new TChFormEditorPanel(base, host.EditorFiles(), host.InterfaceLang(),
                                [&host](const std::string& text) { host.ShowException(text); }, Panel2);
  logic_.SetEditor(&Editor->Editor());

  SpeedButton2->setToolTip(QString::fromUtf8(TChFormEditor::ToggleHint(false)));
  SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  SpeedButton2->setIconSize(QSize(20, 20));
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  // The window previews the keys released in any of its controls.
  qApp->installEventFilter(new KeyPreview(this));

  // The name box first: a shown window puts the focus there.
  setTabOrder(Edit1, DBGrid);
  setTabOrder(DBGrid, SBChoose);
  Edit1->installEventFilter(this);

  connect(Edit1, &QLineEdit::textChanged, this, [this] { logic_.Edit1Change(); });
  connect(SBChoose, &QToolButton::clicked, this, [this] { logic_.SBChooseClick(); });
  connect(DBGrid, &QTableView::doubleClicked, this, [this] { logic_.SBChooseClick(); });
  connect(titles, &QHeaderView::sectionClicked, this, [this](int column) { logic_.DBGridTitleClick(column); });
  connect(DBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this, &host](const QModelIndex& current) {
            if (showingRecord_ || !current.isValid()) return;
            try {
              logic_.Base().ClientDataSet.SetRecNo(current.row() + 1);
            } catch (const std::exception& e) {
              host.ShowException(e.what());
            }
          });
  connect(Model, &ChipTableModel::CurrentRecordChanged, this, [this](int row) { ShowCurrentRecord(row); });
  ShowCurrentRecord(Model->CurrentRow());
}

TChForm::~TChForm() = default;

// Gets presses and releases alike. Nothing in this class hides the button again once it is shown.
void TChForm::FormKeyUp(QKeyEvent* event) {
  const Qt::KeyboardModifiers m = event->modifiers();
  if (TChFormEditor::RevealsToggle(event->key(), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier)))
    SpeedButton2->show();
}

void TChForm::SpeedButton2Click() {
  const bool down = SpeedButton2->isChecked();
  SetFormWidth(TChFormEditor::WindowWidth(down));
  SpeedButton2->setToolTip(QString::fromUtf8(TChFormEditor::ToggleHint(down)));
  SpeedButton2->setIcon(style()->standardIcon(down ? QStyle::SP_ArrowLeft : QStyle::SP_ArrowRight));
}

// Blocks until done() ends the dialog. The result code is dropped, so the caller cannot tell a
// choice from a cancel by it.
void TChForm::ShowModal() { exec(); }

void TChForm::done(int result) {
  // The logic is told while the window is still up, because QDialog::done hides it. A call on a
  // hidden window skips this step.
  if (isVisible()) logic_.FormCloseQuery();
  QDialog::done(result);
}

void TChForm::showEvent(QShowEvent* event) {
  // A spontaneous show comes from the window system, such as a restore after minimising, and must
  // not start the form afresh.
  if (!event->spontaneous()) {
    logic_.FormShow();
    Editor->ShowChipListStamp();
  }
  QDialog::showEvent(event);
}

void TChForm::keyPressEvent(QKeyEvent* event) {
  // Enter chooses, from the name box as from the grid; Escape closes without a choice.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Reached when the focused control leaves Enter unhandled. Returning here keeps QDialog from
    // clicking a default button as well.
    logic_.SBChooseClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Only Edit1 and the grid's viewport are watched. The focus event goes on to Edit1, while a wheel
// event that was used stops here.
bool TChForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::FocusIn) logic_.Edit1Enter();
  if (watched == DBGrid->viewport() && event->type() == QEvent::Wheel)
    return OnScrollMessage(static_cast<QWheelEvent*>(event));
  return QDialog::eventFilter(watched, event);
}

bool TChForm::OnScrollMessage(QWheelEvent* event) {
  const int distance = event->angleDelta().y();
  // Without the focus, or with a purely sideways turn, the event is left to the grid's ordinary
  // scrolling.
  if (!DBGrid->hasFocus() || distance == 0) return false;
  // Fine-grained wheels send parts of a notch; a row moves for each whole one.
  wheelRest_ += distance;
  // A step is 120 units. With 50 left over, a turn of 80 makes 130: one Up key is sent and 10 stay
  // for the next event. A turn of -250 from zero sends two Down keys and keeps -10.
  while (wheelRest_ >= QWheelEvent::DefaultDeltasPerStep || wheelRest_ <= -QWheelEvent::DefaultDeltasPerStep) {
    const bool forward = wheelRest_ > 0;
    wheelRest_ += forward ? -QWheelEvent::DefaultDeltasPerStep : QWheelEvent::DefaultDeltasPerStep;
    QKeyEvent key(QEvent::KeyPress, forward ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(DBGrid, &key);
  }
  // Taken even when no whole notch was reached, or the grid would scroll by the same turn too.
  event->accept();
  return true;
}

void TChForm::ShowCurrentRecord(int row) {
  // setCurrentIndex and clear send currentRowChanged before they return, so the flag must cover
  // both branches.
  showingRecord_ = true;
  if (row >= 0 && row < Model->rowCount()) {
    // Keeps the user's column. With no current cell the column is -1, which becomes 0.
    const int column = std::max(DBGrid->currentIndex().column(), 0);
    const QModelIndex index = Model->index(row, column);
    DBGrid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    DBGrid->scrollTo(index);
  } else {
    // No current record, as in an empty table: clear drops the current cell along with the
    // selection.
    DBGrid->selectionModel()->clear();
  }
  showingRecord_ = false;
}

// ---- TChFormView ----

void TChForm::SetFormWidth(int width) {
  // The size is fixed, so a plain resize could not change it; the limits have to move too.
  setFixedSize(width, kLayoutHeight);
  // Panel1 spans the window and the toggle keeps to its right end, narrow or wide.
  Panel1->setGeometry(3, 4, width - 5, 41);
  // Runs after the panel has its new width. At 685 the panel is 680 wide and the button lands at
  // 643, as in the constructor.
  SpeedButton2->move(Panel1->width() - 4 - SpeedButton2->width(), 4);
}

void TChForm::SetCaptions(const std::string& caption, const std::string& chooseCaption) {
  // Both strings are read as UTF-8.
  setWindowTitle(QString::fromStdString(caption));
  SBChoose->setText(QString::fromStdString(chooseCaption));
}

// The place is the client area's: a window that is not mapped yet has no frame to measure, so
// placing it by its frame would put it a title bar higher each time it is opened.
void TChForm::SetFormPos(int left, int top) { setGeometry(left, top, width(), height()); }

// Measures the client area, as SetFormPos sets it, so a stored position comes back unshifted. Both
// pointers must be valid.
void TChForm::GetFormPos(int* left, int* top) const {
  *left = geometry().x();
  *top = geometry().y();
}

void TChForm::RepaintGrid() {
  // The titles and the cells are separate widgets, and each needs its own repaint.
  Model->RepaintTitles();
  DBGrid->viewport()->update();
}

void TChForm::SetEdit1Enabled(bool on) { Edit1->setEnabled(on); }

std::string TChForm::Edit1Text() const { return Edit1->text().toStdString(); }

// accept leads to done(), so closing from the logic also runs FormCloseQuery.
void TChForm::CloseForm() { accept(); }

bool TChForm::IsActiveForm() const { return isActiveWindow(); }

bool TChForm::IsFormVisible() const { return isVisible(); }

}  // namespace fennark
