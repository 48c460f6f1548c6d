#pragma once
// The log box of the main window: a read-only view of a LogModel that follows it line by line
// in the lines' colours, with its popup menu `PMLog` (select all, copy, clear, save to file).

#include "base/log.h"

#include <QPlainTextEdit>
#include <QString>

#include <memory>

class QAction;
class QMenu;

namespace fennark {

// The log's own save dialog and the box that reports a failed save.
class LogSaveDialog {
 public:
  struct Settings {
    QString filter;
    QString fileName;
    QString folder;  // without a trailing separator
    QString title;
  };

  virtual ~LogSaveDialog() = default;
  // The chosen path; empty when the user cancels.
  virtual QString Execute(QWidget* parent, const Settings& settings) = 0;
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
};

// The platform's save dialog (asks before overwriting) and an error box.
class QtLogSaveDialog : public LogSaveDialog {
 public:
  QString Execute(QWidget* parent, const Settings& settings) override;
  void ShowError(QWidget* parent, const QString& text) override;
};

class RELog : public QPlainTextEdit {
  Q_OBJECT

 public:
  // Shows the model's lines and follows its listener until destroyed.
  explicit RELog(LogModel& model, QWidget* parent = nullptr);
  ~RELog() override;

  // The popup items' captions: English for language 1, else the layout's Russian ones.
  void SetLanguage(int language);
  void SetSaveDialog(std::unique_ptr<LogSaveDialog> dialog);
  // The settings the save command opens its dialog with.
  static LogSaveDialog::Settings SaveDialogSettings();

  QMenu* PMLog() const { return pmLog_; }
  QAction* SelAll() const { return selAll_; }
  QAction* Cpy() const { return cpy_; }
  QAction* Clr() const { return clr_; }
  QAction* SavToFl() const { return savToFl_; }

  // The popup opens: Copy is offered only for a selection.
  void PMLogPopup();
  void SelAllClick();
  void CpyClick();
  void ClrClick();
  void SavToFlClick();

 signals:
  // Lines were added to the view (the window may move the focus here).
  void linesAppended();

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void ModelChanged(std::size_t first, std::size_t count);

  LogModel& model_;
  std::unique_ptr<LogSaveDialog> saveDialog_;
  std::size_t shown_ = 0;  // model lines in the view
  QMenu* pmLog_;
  QAction* selAll_;
  QAction* cpy_;
  QAction* clr_;
  QAction* savToFl_;
};

}  // namespace fennark
