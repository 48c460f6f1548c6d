#include "shell/ui/signal_close.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fennark {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pair[2] = {-1, -1};  // the handler writes to [1], the event loop reads [0]
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
volatile std::sig_atomic_t g_received = 0;

extern "C" void OnSignal(int signal) {
  // Only what a handler may do: one write, errno kept for the code it interrupted.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(g_pair[1], &byte, 1);
  errno = saved;
}

}  // namespace

SignalClose::SignalClose(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pair) != 0) return;
  notifier_ = new QSocketNotifier(g_pair[0], QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    ::sigaction(kSignals[i], &action, &g_previous[i]);
    // A signal the program was started to ignore (nohup) stays ignored.
    if (g_previous[i].sa_handler == SIG_IGN) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
}

SignalClose::~SignalClose() {
  if (!notifier_) return;
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
  delete notifier_;
  ::close(g_pair[0]);
  ::close(g_pair[1]);
  g_pair[0] = g_pair[1] = -1;
}

void SignalClose::Read() {
  unsigned char bytes[16];
  ssize_t n;
  int first = 0;
  while ((n = ::read(g_pair[0], bytes, sizeof bytes)) > 0) {
    if (!first) first = bytes[0];
  }
  // A second signal while the close runs changes nothing.
  if (!first || g_received) return;
  g_received = first;
  if (onSignal_) onSignal_(first);
}

int SignalClose::Received() { return g_received; }

void SignalClose::EndBySignal() {
  const int signal = g_received;
  if (!signal) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

const char* SignalClose::Name(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace fennark
