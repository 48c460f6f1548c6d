#pragma once
// The QApplication of a window test binary, on the offscreen platform, for the whole run.

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

namespace fennark::test {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "fennark_ui_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const qtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Shows a top-level widget as the active window and gives it the keyboard focus, as the
// focus-bound colours and shortcuts need.
inline bool ShowFocused(QWidget& widget) {
  widget.show();
  widget.activateWindow();
  if (!QTest::qWaitForWindowActive(&widget)) return false;
  widget.setFocus();
  return widget.hasFocus();
}

}  // namespace fennark::test
