#pragma once
// Waiting for the real window's log to show a line, while the window runs.

#include "shell/ui/main_window.h"

#include "support/log_lines.h"

#include <QTest>

#include <chrono>
#include <string>

namespace fennark::test {

// Lets the window run until its log has a line that starts with prefix, for timeout at most.
inline bool WaitForLogLine(TFMain& window, const std::string& prefix,
                           std::chrono::seconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (FindLine(window.Log(), prefix) < 0 && std::chrono::steady_clock::now() < deadline) QTest::qWait(5);
  return FindLine(window.Log(), prefix) >= 0;
}

}  // namespace fennark::test
