// Probe commands of the programmer engine.
#include "probe.h"

#include "engine/adapter_cause.h"
#include "engine/ch341.h"
#include "engine/link_factory.h"

#include <cstdio>

namespace {

// Opens the adapter as the program does at start and says whether that worked, or why not.
int OpenAdapterCommand(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    std::fprintf(stderr, "usage: fennark-probe open-adapter [usb|sim:CHIP]\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<fennark::Ch341Link> link = fennark::MakeCh341Link(args.empty() ? "usb" : args[0], &error);
  if (!link) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const std::string description = link->Description();
  fennark::Ch341 lib(std::move(link));
  if (lib.CH341OpenDevice(0) != -1) {
    std::printf("Opened: %s\n", description.c_str());
    lib.CH341CloseDevice(0);
    return 0;
  }
  const std::string cause = fennark::AdapterCauseLine(lib.LastOpenFailure(), 1);
  std::printf("Not opened: %s%s%s\n", description.c_str(), cause.empty() ? "" : ". ", cause.c_str());
  return 1;
}

}  // namespace

FENNARK_PROBE_COMMAND("open-adapter", "[usb|sim:CHIP]   (opens the adapter; 1 and the cause when it cannot)",
                      OpenAdapterCommand);
