// SIGTERM, SIGINT and SIGHUP close the program as its close does, without a question: a real
// process of the built program for each signal, and the window of this process with its real
// handler while a question is up.

#include "shell/ui/signal_close.h"

#include "buffer/ui/hex_editor.h"
#include "shell/ini_file.h"
#include "shell/ui/main_window.h"
#include "support/modal_script.h"
#include "support/qt_app.h"
#include "support/temp_folder.h"
#include "program_process.h"
#include "sim_window.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace fennark {
namespace {

class ClosingSignal : public test::ProgramCopy, public ::testing::WithParamInterface<int> {};

TEST_P(ClosingSignal, WritesTheSettingsAndEndsByTheSignal) {
  // A key the program does not know survives the close.
  test::WriteFile(SettingsFile(), "[Lang]\nId=1\n[Kept]\nMine=7\n");
  auto program = Start({"--sim=W25Q16JV"});
  ASSERT_TRUE(program->WaitFor("Selected device: W25Q16JV")) << program->err;
  program->Signal(GetParam());
  ASSERT_TRUE(program->WaitForEnd()) << "the program did not end";
  // Ended by the signal itself, as the shell and the session expect.
  EXPECT_EQ(program->process->exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(program->process->exitCode(), GetParam());
  const TMemIniFile ini(SettingsFile());
  EXPECT_EQ(ini.ReadString("Window", "DumpDir", ""), dir.File("bin/DumpsBackup"));
  EXPECT_EQ(ini.ReadInteger("Window", "MainLeft", -1), 0);
  EXPECT_EQ(ini.ReadInteger("Lang", "Id", -1), 1);
  EXPECT_EQ(ini.ReadInteger("Kept", "Mine", 0), 7);
  // An unchanged buffer: nothing was lost, so nothing is said.
  EXPECT_EQ(program->err.find("not saved"), std::string::npos) << program->err;
}

INSTANTIATE_TEST_SUITE_P(, ClosingSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(SignalClose::Name(info.param)).substr(3);
                         });

// The close ends every event loop of this process, and new ones return at once until the
// application's own loop has run again: it runs once, briefly, so later tests have loops.
void RunTheApplicationLoopOnce() {
  QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  QEventLoop loop;
  QElapsedTimer timer;
  timer.start();
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_GE(timer.elapsed(), 20) << "event loops still end at once";
}

TEST(SignalCloseInWindow, ASignalWhileTheCloseQuestionIsUpClosesWithoutSavingAndSaysSo) {
  test::TempFolder dir;
  test::WriteFile(dir.File("Fennark.ini"), "[Lang]\nId=1\n");
  test::SimWindow sim;
  sim.Start(dir, "--sim=24C02");
  TFMain* window = sim.window.get();
  ASSERT_TRUE(test::WaitForLogLine(*window, "Selected device: 24C02"));
  window->Hex().setFocus();
  QTest::keyClicks(&window->Hex(), "AB");
  ASSERT_EQ(window->PanelText(1), QStringLiteral("Buffer modified!"));

  SignalClose handler([window](int signal) { window->CloseWithoutQuestions(SignalClose::Name(signal)); });
  QString question;
  // The question is left unanswered: the signal comes instead.
  test::ModalScript script({[&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) question = box->text();
    std::raise(SIGTERM);
  }});
  ::testing::internal::CaptureStderr();
  window->close();
  const std::string err = ::testing::internal::GetCapturedStderr();
  RunTheApplicationLoopOnce();

  EXPECT_EQ(script.Done(), 1u) << "no Save As dialog";
  EXPECT_EQ(question, QStringLiteral("Buffer was modified, save changes?"));
  EXPECT_EQ(SignalClose::Received(), SIGTERM);
  EXPECT_FALSE(window->isVisible());
  EXPECT_NE(err.find("fennark: SIGTERM: the modified buffer was not saved"), std::string::npos) << err;
  const TMemIniFile ini(dir.File("Fennark.ini"));
  EXPECT_EQ(ini.ReadString("Window", "DumpDir", ""), dir.File("DumpsBackup"));
  EXPECT_FALSE(sim.lib->CH341SetStream(0, 1)) << "the adapter is closed";
  sim.Stop();
}

}  // namespace
}  // namespace fennark
