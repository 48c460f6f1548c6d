#pragma once
// The system facts the about box lists: the operating system from os-release with the kernel
// release and the machine's bitness, the processor from cpuinfo, RAM and swap from meminfo.
// The files are read from the places given, so that tests can point them at fixtures.

#include <string>
#include <vector>

namespace fennark {

struct SystemSources {
  // The first of these that can be read is the operating system's identification.
  std::vector<std::string> osReleaseFiles = {"/etc/os-release", "/usr/lib/os-release"};
  std::string cpuInfoFile = "/proc/cpuinfo";
  std::string memInfoFile = "/proc/meminfo";
  std::string kernelRelease;  // uname's release, "6.1.0-18-amd64"
  std::string machine;        // uname's machine, "x86_64"

  // This machine's: the usual files and uname.
  static SystemSources ThisMachine();
};

// One os-release value (quotes and backslash escapes taken off); "" when the key is missing.
std::string OsReleaseValue(const std::string& text, const std::string& key);

// "64-bit", "32-bit", or "" for a machine name the program does not know.
std::string MachineBitness(const std::string& machine);

// The operating system: PRETTY_NAME ("Linux" when no os-release gives one), ", 64-bit" or
// ", 32-bit", and " (kernel " + release + ")".
std::string GetOSDisplayString(const SystemSources& sources);

// "\nProcessor: " + the first "model name" (each run of blanks in it one blank) + "; ", or, in
// its place, "cannot open key with processor data; " when cpuinfo cannot be read and "cannot
// read processor data; " when it names no processor.
std::string GetHardwareInfoString(const SystemSources& sources);

// "\nRAM: " + MemTotal + " MB\nSwap: " + SwapTotal + " MB\n", each in whole MiB; a value
// meminfo does not give reads "unknown" in place of its number and " MB".
std::string GetMemoryInfoString(const SystemSources& sources);

// What the box shows of the program beside the system.
struct AboutProgramFacts {
  std::string chipListVersionText;  // ChipListVersionText
  std::string usbLibraryVersion;    // "1.0.26.11724"
  std::string adapterInUse;         // "USB adapter", "simulated adapter with 24C02"
};

// Everything the box's text area shows, one entry per line, as each text added becomes one or
// more lines: the operating system, the processor, the memory, the chip list's version, an
// empty line, then the USB library and the adapter in use.
std::vector<std::string> AboutBoxLines(const SystemSources& sources, const AboutProgramFacts& program);

}  // namespace fennark
