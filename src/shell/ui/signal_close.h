#pragma once
// SIGTERM, SIGINT and SIGHUP (the session ends, kill, Ctrl+C in the terminal) as an orderly
// close. The handler only writes the signal's number into a socket pair; the event loop reads
// it and runs the close on the user-interface thread.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace fennark {

class SignalClose : public QObject {
 public:
  // Installs the handlers; onSignal runs on this thread, once, for the first signal.
  explicit SignalClose(std::function<void(int signal)> onSignal);
  // Puts the handlers back as they were.
  ~SignalClose() override;
  SignalClose(const SignalClose&) = delete;
  SignalClose& operator=(const SignalClose&) = delete;

  // The signal whose close ran, 0 when none did.
  static int Received();
  // After everything is closed: ends the process by the signal that closed it, as the shell and
  // the session expect of a program they signalled. Returns when no signal closed it.
  static void EndBySignal();

  // "SIGTERM", "SIGINT", "SIGHUP".
  static const char* Name(int signal);

 private:
  void Read();

  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace fennark
