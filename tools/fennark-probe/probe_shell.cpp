// Probe commands of the application shell.
#include "probe.h"

#include "shell/versions.h"

#include <cstdio>

namespace {

int CompareVersionsCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: fennark-probe compare-versions A B\n");
    return 2;
  }
  // The verdict goes to stdout while the exit code stays 0 for any comparison, so scripts must
  // read the printed number. Exit code 2 means wrong usage.
  std::printf("%d\n", fennark::CompareVersions(args[0], args[1]));
  return 0;
}

}  // namespace

FENNARK_PROBE_COMMAND("compare-versions", "A B   (1: A is newer, 0: identical, -1: not newer)",
                      CompareVersionsCommand);
