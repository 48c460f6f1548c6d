#include "shell/ui/log_view.h"

#include "base/ui/path_text.h"
#include "base/ui/widget_style.h"
#include "shell/paths.h"
#include "shell/ui/layout_text.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextCursor>

namespace fennark {

QString QtLogSaveDialog::Execute(QWidget* parent, const Settings& settings) {
  QFileDialog dialog(parent, settings.title, settings.folder, settings.filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(settings.fileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void QtLogSaveDialog::ShowError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QStringLiteral("Error"), text);
}

// The model is held by reference and must outlive the view, whose destructor still calls it.
RELog::RELog(LogModel& model, QWidget* parent)
    : QPlainTextEdit(parent), model_(model), saveDialog_(std::make_unique<QtLogSaveDialog>()) {
  setObjectName(QStringLiteral("RELog"));
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QFont font = CourierNewFont();
  font.setPointSize(9);
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::Text, ToQColor(clNavy));
  // The selection stays visible while another control has the focus.
  pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
               pal.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(pal);

  pmLog_ = new QMenu(this);
  pmLog_->setObjectName(QStringLiteral("PMLog"));
  auto item = [this](const char* name, const QKeySequence& shortcut, void (RELog::*handler)()) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    // The shortcuts act while the log has the focus.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, handler);
    // Adding the action to the widget makes its shortcut work while the menu is closed; adding it
    // to the menu only shows it there.
    addAction(action);
    pmLog_->addAction(action);
    return action;
  };
  selAll_ = item("SelAll", QKeySequence(Qt::CTRL | Qt::Key_A), &RELog::SelAllClick);
  cpy_ = item("Cpy", QKeySequence(Qt::CTRL | Qt::Key_C), &RELog::CpyClick);
  pmLog_->addSeparator()->setObjectName(QStringLiteral("N8"));
  clr_ = item("Clr", QKeySequence(Qt::Key_Delete), &RELog::ClrClick);
  savToFl_ = item("SavToFl", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), &RELog::SavToFlClick);
  connect(pmLog_, &QMenu::aboutToShow, this, &RELog::PMLogPopup);
  SetLanguage(0);

  model_.SetListener([this](std::size_t first, std::size_t count) { ModelChanged(first, count); });
  // Lines logged before the listener was set raised no call here, so they are fetched once by
  // hand.
  if (!model_.Lines().empty()) ModelChanged(0, model_.Lines().size());
}

// The listener captures this, so it has to go before the view does; a later log line would
// otherwise call into a destroyed object.
RELog::~RELog() { model_.SetListener(nullptr); }

void RELog::SetLanguage(int language) {
  selAll_->setText(LayoutText(Widget::SelAll, language));
  cpy_->setText(LayoutText(Widget::Cpy, language));
  clr_->setText(LayoutText(Widget::Clr, language));
  savToFl_->setText(LayoutText(Widget::SavToFl, language));
}

void RELog::SetSaveDialog(std::unique_ptr<LogSaveDialog> dialog) { saveDialog_ = std::move(dialog); }

void RELog::ModelChanged(std::size_t first, std::size_t count) {
  if (first == 0 && count == 0) {  // cleared
    clear();
    shown_ = 0;
    return;
  }
  // Every line the view does not have yet, which also covers lines logged before it existed.
  const std::vector<LogLine>& lines = model_.Lines();
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  for (; shown_ < lines.size(); ++shown_) {
    // An empty document already has one block, and the first line goes into it; a break before it
    // would leave a blank line on top.
    if (shown_ > 0) cursor.insertBlock();
    QTextCharFormat format;
    format.setForeground(ToQColor(lines[shown_].color));
    cursor.insertText(QString::fromStdString(lines[shown_].text), format);
  }
  cursor.endEditBlock();
  // The newest line comes into view; the user's selection stays where it is.
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  emit linesAppended();
}

void RELog::PMLogPopup() { cpy_->setEnabled(textCursor().hasSelection()); }

void RELog::SelAllClick() { selectAll(); }

void RELog::CpyClick() { copy(); }

void RELog::ClrClick() { model_.Clear(); }

LogSaveDialog::Settings RELog::SaveDialogSettings() {
  QString folder = PathText(FilePath("", ""));
  if (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  return {QStringLiteral("Текстовый файл (*.txt)"), QStringLiteral("Fennark_Log.txt"), folder,
          QStringLiteral("Сохранение Log файла")};
}

void RELog::SavToFlClick() {
  const QString path = saveDialog_->Execute(this, SaveDialogSettings());
  if (path.isEmpty()) return;
  std::string reason;
  if (!model_.SaveToFile(PathBytes(path), &reason))
    saveDialog_->ShowError(this, QStringLiteral("Cannot create file \"%1\". %2")
                                     .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(reason)));
}

void RELog::contextMenuEvent(QContextMenuEvent* e) { pmLog_->exec(e->globalPos()); }

}  // namespace fennark
