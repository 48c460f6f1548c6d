// The about box's system facts, read from fixture files in place of os-release, cpuinfo and
// meminfo.

#include "shell/system_info.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fennark {
namespace {

// The second processor has another model name, so taking the last match instead of the first would
// show.
constexpr const char* kCpuInfo =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "model name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\n"
    "flags\t\t: fpu vme\n"
    "\n"
    "processor\t: 1\n"
    "model name\t: Second Processor\n";

// SwapCached precedes SwapTotal and holds 0, so a search for a mere "Swap" prefix would report the
// wrong figure.
constexpr const char* kMemInfo =
    "MemTotal:       16318160 kB\n"
    "MemFree:         1234567 kB\n"
    "SwapCached:            0 kB\n"
    "SwapTotal:        999420 kB\n"
    "SwapFree:         999420 kB\n";

// The folder starts out empty. Each test writes just the files it needs, and a file left out
// stands for one that cannot be opened.
class SystemInfo : public ::testing::Test {
 protected:
  SystemSources Sources() const {
    SystemSources s;
    // The order counts: the first file that opens is used, and the second is tried only when the
    // first does not open.
    s.osReleaseFiles = {dir.File("etc-os-release"), dir.File("usr-lib-os-release")};
    s.cpuInfoFile = dir.File("cpuinfo");
    s.memInfoFile = dir.File("meminfo");
    s.kernelRelease = "6.1.0-18-amd64";
    s.machine = "x86_64";
    return s;
  }
  test::TempFolder dir;
};

TEST_F(SystemInfo, OperatingSystemFromTheFirstOsReleaseThatCanBeRead) {
  // Only the second candidate exists at this point, so the search has to move on to it.
  test::WriteFile(dir.File("usr-lib-os-release"), "NAME=Other\nPRETTY_NAME='Fallback OS 1'\n");
  EXPECT_EQ(GetOSDisplayString(Sources()), "Fallback OS 1, 64-bit (kernel 6.1.0-18-amd64)");
  test::WriteFile(dir.File("etc-os-release"), "# comment\nNAME=\"Debian GNU/Linux\"\n"
                                              "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
  EXPECT_EQ(GetOSDisplayString(Sources()), "Debian GNU/Linux 12 (bookworm), 64-bit (kernel 6.1.0-18-amd64)");
  // One that can be read but names nothing stops the search, as os-release's own rule says.
  test::WriteFile(dir.File("etc-os-release"), "ID=custom\n");
  SystemSources s = Sources();
  // A machine of unknown width adds no bitness, so with no name and no kernel release either, the
  // plain fallback is all that remains.
  s.machine = "riscv128";
  s.kernelRelease = "";
  EXPECT_EQ(GetOSDisplayString(s), "Linux");
}

// Covers both quote styles, backslash escapes inside double quotes, and blanks or a carriage
// return around the assignment. A commented line or a longer key that merely begins with
// PRETTY_NAME does not match, and of two assignments the first is taken.
TEST(OsRelease, ValuesAsTheShellReadsThem) {
  struct Case {
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME=Plain\n", "Plain"},
      {"PRETTY_NAME='Single \"quoted\"'\n", "Single \"quoted\""},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME \\\\\"\n", "Say \"hi\" $HOME \\"},
      {"  PRETTY_NAME=\"Indented\"  \r\n", "Indented"},
      {"#PRETTY_NAME=\"Commented\"\nNAME=x\n", ""},
      {"PRETTY_NAME_EXTRA=\"Other key\"\n", ""},
      {"NAME=x\nPRETTY_NAME=\"Later line\"\nPRETTY_NAME=\"Second\"\n", "Later line"},
  };
  for (const Case& c : cases) EXPECT_EQ(OsReleaseValue(c.text, "PRETTY_NAME"), c.value) << c.text;
}

// A machine that is not recognised gives an empty text rather than a guess, which lets the display
// string leave the bitness out.
TEST(OsRelease, BitnessOfTheMachine) {
  struct Case {
    const char* machine;
    const char* bits;
  };
  const Case cases[] = {{"x86_64", "64-bit"}, {"aarch64", "64-bit"}, {"ppc64le", "64-bit"}, {"s390x", "64-bit"},
                        {"i686", "32-bit"},   {"armv7l", "32-bit"},  {"", ""},              {"pdp11", ""}};
  for (const Case& c : cases) EXPECT_EQ(MachineBitness(c.machine), c.bits) << c.machine;
}

TEST_F(SystemInfo, ProcessorIsTheFirstModelNameWhateverItsLength) {
  test::WriteFile(dir.File("cpuinfo"), kCpuInfo);
  // The leading line break and the closing "; " belong to the text. AboutBoxLines relies on that
  // break for the blank line above the processor.
  EXPECT_EQ(GetHardwareInfoString(Sources()), "\nProcessor: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz; ");
  // Far longer than a usual model name, to show that nothing is cut to a fixed size.
  const std::string longName(300, 'X');
  test::WriteFile(dir.File("cpuinfo"), "processor\t: 0\nmodel name\t: " + longName + "\n");
  EXPECT_EQ(GetHardwareInfoString(Sources()), "\nProcessor: " + longName + "; ");
  // A name padded with blanks reads with one between its words.
  test::WriteFile(dir.File("cpuinfo"), "model name\t: Intel(R) Xeon(R) CPU           E5-2680 v2 \t @ 2.80GHz\n");
  EXPECT_EQ(GetHardwareInfoString(Sources()), "\nProcessor: Intel(R) Xeon(R) CPU E5-2680 v2 @ 2.80GHz; ");
}

TEST_F(SystemInfo, ProcessorThatCannotBeFound) {
  // No cpuinfo exists yet, which gives a different message from a file that opens but holds no
  // usable name.
  EXPECT_EQ(GetHardwareInfoString(Sources()), "\nProcessor: cannot open key with processor data; ");
  // An ARM board's cpuinfo, say: no model name.
  test::WriteFile(dir.File("cpuinfo"), "processor\t: 0\nBogoMIPS\t: 48.00\nCPU part\t: 0xd08\n");
  EXPECT_EQ(GetHardwareInfoString(Sources()), "\nProcessor: cannot read processor data; ");
  // A name made of blanks counts as no name.
  test::WriteFile(dir.File("cpuinfo"), "model name\t:   \n");
  EXPECT_EQ(GetHardwareInfoString(Sources()), "\nProcessor: cannot read processor data; ");
}

TEST_F(SystemInfo, MemoryInWholeMiB) {
  test::WriteFile(dir.File("meminfo"), kMemInfo);
  // 16318160 kB is 15935.7 MiB, 999420 kB 975.99 MiB: the remainder is dropped.
  EXPECT_EQ(GetMemoryInfoString(Sources()), "\nRAM: 15935 MB\nSwap: 975 MB\n");
  // 1023 / 1024 is 0 in whole numbers. Zero is a known amount, so a machine without swap reads "0
  // MB" and not "unknown".
  test::WriteFile(dir.File("meminfo"), "MemTotal:  1023 kB\nSwapTotal:  0 kB\n");
  EXPECT_EQ(GetMemoryInfoString(Sources()), "\nRAM: 0 MB\nSwap: 0 MB\n");
  // The number is too large for 64 bits and is reported as unknown instead of wrapping round.
  // SwapTotal is missing altogether and ends the same way.
  test::WriteFile(dir.File("meminfo"), "MemTotal: 99999999999999999999999 kB\n");
  EXPECT_EQ(GetMemoryInfoString(Sources()), "\nRAM: unknown\nSwap: unknown\n");
  std::filesystem::remove(dir.File("meminfo"));
  EXPECT_EQ(GetMemoryInfoString(Sources()), "\nRAM: unknown\nSwap: unknown\n");
}

// Each text is split at its line breaks. "\nRAM: 15935 MB\nSwap: 975 MB\n" becomes an empty line
// and two filled ones, and its closing break adds no further empty line before the chip list
// version.
TEST_F(SystemInfo, TheBoxLinesInTheirOrderEachTextBreakingIntoLines) {
  test::WriteFile(dir.File("etc-os-release"), "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  test::WriteFile(dir.File("cpuinfo"), kCpuInfo);
  test::WriteFile(dir.File("meminfo"), kMemInfo);
  const std::vector<std::string> expected = {
      "Debian GNU/Linux 12 (bookworm), 64-bit (kernel 6.1.0-18-amd64)",
      "",
      "Processor: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz; ",
      "",
      "RAM: 15935 MB",
      "Swap: 975 MB",
      "ChipList.dat version: 07.08.2026.1",
      "",
      "libusb-1.0 Information:",
      "File Version: 1.0.26.11724",
      "Adapter in use: USB adapter",
  };
  EXPECT_EQ(AboutBoxLines(Sources(), {"07.08.2026.1", "1.0.26.11724", "USB adapter"}), expected);
}

// Runs against the machine's own files, so it checks only what holds on any Linux host and leaves
// the swap and processor texts alone.
TEST(SystemInfoOfThisMachine, NamesTheKernelAndReadsTheRealFiles) {
  const SystemSources s = SystemSources::ThisMachine();
  EXPECT_FALSE(s.kernelRelease.empty());
  EXPECT_FALSE(s.machine.empty());
  // This machine has memory, whatever it names its processor.
  EXPECT_EQ(GetMemoryInfoString(s).find("RAM: unknown"), std::string::npos);
}

}  // namespace
}  // namespace fennark
