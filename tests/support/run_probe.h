#pragma once
// Runs the built fennark-probe with its arguments: the exit code and everything it printed.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace fennark::testing {

inline std::pair<int, std::string> RunProbe(const std::string& args) {
  const std::string command = FENNARK_BIN_DIR "/fennark-probe " + args + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  std::array<char, 256> buf;
  while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace fennark::testing
