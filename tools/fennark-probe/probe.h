#pragma once
#include <string>
#include <vector>

namespace fennark::probe {

// One subcommand: gets the arguments after its name, prints one line, returns the exit code.
using Command = int (*)(const std::vector<std::string>& args);

struct Registrar {
  Registrar(const char* name, const char* usage, Command command);
};

}  // namespace fennark::probe

// FENNARK_PROBE_COMMAND(name, usage, function) registers a subcommand from its own file.
#define FENNARK_PROBE_CONCAT2(a, b) a##b
#define FENNARK_PROBE_CONCAT(a, b) FENNARK_PROBE_CONCAT2(a, b)
#define FENNARK_PROBE_COMMAND(name, usage, fn) \
  static ::fennark::probe::Registrar FENNARK_PROBE_CONCAT(probe_registrar_, __LINE__)(name, usage, fn)
