#pragma once
// Answers the modal boxes and dialogs of a window test as they come up, one step each, in
// order, as a user would click them.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace fennark::test {

class ModalScript {
 public:
  using Step = std::function<void(QWidget* modal)>;
  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == last_.data() || next_ >= steps_.size()) return;
      last_ = modal;
      // Run outside this handler: a step may bring up a modal of its own (a dialog's overwrite
      // question), and a timer does not fire again inside its own handler.
      QTimer::singleShot(0, &timer_, [step = steps_[next_++], target = QPointer<QWidget>(modal)] {
        if (target) step(target);
      });
    });
    timer_.start(10);
  }
  std::size_t Done() const { return next_; }

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QPointer<QWidget> last_;
  QTimer timer_;
};

// A message box: its text and title noted, then the button clicked.
inline ModalScript::Step Click(QMessageBox::StandardButton button, QString* text = nullptr, QString* title = nullptr) {
  return [=](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr) << "no message box but " << modal->metaObject()->className();
    if (text) *text = box->text();
    if (title) *title = box->windowTitle();
    ASSERT_NE(box->button(button), nullptr);
    box->button(button)->click();
  };
}

// A file dialog: the folder it started in noted, the filter at that position of its list
// chosen, the path typed into its name box (selectFile leaves a box that has the focus alone),
// accepted as its Open or Save button does. What the dialog asks then is the next step's; a
// dialog still open after that (its own No, a step that failed) is cancelled, so no test hangs.
inline ModalScript::Step Choose(int position, const QString& path, QString* startedIn = nullptr) {
  return [=](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr) << "no file dialog but " << modal->metaObject()->className();
    if (startedIn) *startedIn = dialog->directory().absolutePath();
    ASSERT_LT(position, dialog->nameFilters().size());
    dialog->selectNameFilter(dialog->nameFilters().at(position));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(path);
    EXPECT_EQ(dialog->selectedNameFilter().simplified(), dialog->nameFilters().at(position).simplified());
    static_cast<QDialog*>(dialog)->accept();
    if (dialog->isVisible()) dialog->reject();
  };
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    QTest::qWait(5);
  }
  return done();
}

}  // namespace fennark::test
