/*
 * Dispatches the first argument to a subcommand in a table that static Registrar objects fill
 * before main runs, and falls back to a usage list with exit code 2.
 */
#include "probe.h"

#include <cstdio>
#include <map>

namespace fennark::probe {
namespace {

struct Entry {
  const char* usage;
  Command command;
};

// The function-local static is built on first use, so registrars may run in any order across
// files.
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> commands;
  return commands;
}

}  // namespace

Registrar::Registrar(const char* name, const char* usage, Command command) {
  Commands()[name] = Entry{usage, command};
}

}  // namespace fennark::probe

int main(int argc, char** argv) {
  using namespace fennark::probe;
  if (argc >= 2) {
    auto it = Commands().find(argv[1]);
    if (it != Commands().end()) {
      return it->second.command(std::vector<std::string>(argv + 2, argv + argc));
    }
  }
  std::fprintf(stderr, "usage: fennark-probe COMMAND ARGS\n");
  for (const auto& [name, entry] : Commands()) {
    std::fprintf(stderr, "  fennark-probe %s %s\n", name.c_str(), entry.usage);
  }
  return 2;
}
