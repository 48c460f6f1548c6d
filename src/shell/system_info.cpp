#include "shell/system_info.h"

#include "base/regular_file.h"

#include <sys/utsname.h>

#include <cstdint>
#include <optional>
#include <sstream>

namespace fennark {
namespace {

// The whole file; none when it cannot be read. (The /proc files tell no size: read to the end.)
std::optional<std::string> ReadText(const std::string& path) {
  constexpr std::size_t kLimit = std::size_t{16} << 20;  // far more than these files hold
  std::string text;
  if (ReadRegularFile(path, kLimit, &text, nullptr) != ReadFileOutcome::Read) return std::nullopt;
  return text;
}

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  const std::size_t first = s.find_first_not_of(blanks);
  // Text of blanks only ends here, so the find_last_not_of below has a character to find.
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The value after "key<blanks>:" on the first line that has that key, trimmed.
std::optional<std::string> ColonValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The split is at the first colon, so a value may hold colons itself. Trimming the key part
    // lets "model name\t: X" match "model name".
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || Trim(line.substr(0, colon)) != key) continue;
    return Trim(line.substr(colon + 1));
  }
  return std::nullopt;
}

// Whole MiB + " MB" of a meminfo value in kB; "unknown" when there is no number.
std::string MiBText(const std::optional<std::string>& value) {
  // Reads the leading digits and stops at the first other character: "16316412 kB" gives 16316412,
  // and dividing by 1024 drops the fraction, for "15933 MB".
  std::uint64_t kb = 0;
  std::size_t i = 0;
  for (; value && i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i) {
    // Up to this limit kb * 10 + 9 still fits in 64 bits; a larger number is reported as unknown
    // instead of wrapping round.
    if (kb > (UINT64_MAX - 9) / 10) return "unknown";
    kb = kb * 10 + static_cast<std::uint64_t>((*value)[i] - '0');
  }
  // No digit was read: the value is absent, empty or starts with something else. A real "0 kB"
  // passes and reads "0 MB".
  if (i == 0) return "unknown";
  return std::to_string(kb / 1024) + " MB";
}

// A text added to the box: one line per line break, a break at the very end adding none.
void AddLines(std::vector<std::string>& lines, const std::string& text) {
  // "\nRAM: 1 MB\nPagefile: 0 MB\n" becomes three entries: an empty one, the RAM line and the
  // Pagefile line. An empty text still adds one empty entry.
  std::size_t start = 0;
  for (;;) {
    const std::size_t brk = text.find('\n', start);
    if (brk == std::string::npos) {
      if (start < text.size() || start == 0) lines.push_back(text.substr(start));
      return;
    }
    lines.push_back(text.substr(start, brk - start));
    start = brk + 1;
    if (start == text.size()) return;
  }
}

}  // namespace

SystemSources SystemSources::ThisMachine() {
  SystemSources s;
  utsname u{};
  // When uname fails both strings stay empty, and GetOSDisplayString leaves out the bitness and
  // the kernel.
  if (uname(&u) == 0) {
    s.kernelRelease = u.release;
    s.machine = u.machine;
  }
  return s;
}

std::string OsReleaseValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || Trim(line.substr(0, eq)) != key) continue;
    const std::string raw = Trim(line.substr(eq + 1));
    // Shell-style: quoted in "..." or '...', with backslash escapes outside single quotes.
    std::string value;
    // Holds the quote character that is open, or 0 outside quotes. The other kind of quote inside
    // is plain text, so "it's" in double quotes keeps its apostrophe.
    char quote = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
        // Takes the next character as it is, so an escaped quote does not close the string: "A
        // \"B\"" gives A "B". A backslash at the very end is kept as text.
        value += raw[++i];
      } else {
        value += c;
      }
    }
    return value;
  }
  return {};
}

std::string MachineBitness(const std::string& machine) {
  static const char* const bits64[] = {"x86_64", "amd64", "aarch64", "arm64", "ppc64", "ppc64le", "s390x",
                                       "riscv64", "mips64", "loongarch64", "sparc64", "alpha", "ia64"};
  static const char* const bits32[] = {"i386", "i486", "i586", "i686", "x86", "ppc", "s390", "riscv32", "mips",
                                       "sparc", "m68k"};
  // Names must match in full, and this list has to be tried before the "arm" prefix below, which
  // would otherwise call "arm64" 32-bit.
  for (const char* m : bits64)
    if (machine == m) return "64-bit";
  for (const char* m : bits32)
    if (machine == m) return "32-bit";
  if (machine.compare(0, 3, "arm") == 0) return "32-bit";  // armv6l, armv7l, armv8l
  return {};
}

std::string GetOSDisplayString(const SystemSources& sources) {
  std::string name;
  for (const std::string& file : sources.osReleaseFiles) {
    if (const std::optional<std::string> text = ReadText(file)) {
      name = OsReleaseValue(*text, "PRETTY_NAME");
      // The first readable file decides, even when it has no PRETTY_NAME; the next one is not
      // consulted and the name falls back to "Linux".
      break;
    }
  }
  // What os-release itself gives when it names nothing.
  if (name.empty()) name = "Linux";
  // With no name found, machine "x86_64" and release "6.1.0-18-amd64", the result is "Linux,
  // 64-bit (kernel 6.1.0-18-amd64)".
  const std::string bits = MachineBitness(sources.machine);
  if (!bits.empty()) name += ", " + bits;
  if (!sources.kernelRelease.empty()) name += " (kernel " + sources.kernelRelease + ")";
  return name;
}

std::string GetHardwareInfoString(const SystemSources& sources) {
  std::string text;
  const std::optional<std::string> cpuinfo = ReadText(sources.cpuInfoFile);
  if (!cpuinfo) {
    text = "cannot open key with processor data; ";
  } else if (const std::optional<std::string> model = ColonValue(*cpuinfo, "model name"); model && !model->empty()) {
    // Some names pad with runs of blanks ("Intel(R) Xeon(R) CPU           E5-2680"): one each.
    for (const char c : *model) {
      const bool blank = c == ' ' || c == '\t';
      if (!blank || text.empty() || text.back() != ' ') text += blank ? ' ' : c;
    }
    text += "; ";
  } else {
    text = "cannot read processor data; ";
  }
  return "\nProcessor: " + text;
}

std::string GetMemoryInfoString(const SystemSources& sources) {
  const std::string meminfo = ReadText(sources.memInfoFile).value_or("");
  return "\nRAM: " + MiBText(ColonValue(meminfo, "MemTotal")) + "\nSwap: " + MiBText(ColonValue(meminfo, "SwapTotal")) +
         "\n";
}

std::vector<std::string> AboutBoxLines(const SystemSources& sources, const AboutProgramFacts& program) {
  std::vector<std::string> lines;
  AddLines(lines, GetOSDisplayString(sources));
  AddLines(lines, GetHardwareInfoString(sources));
  AddLines(lines, GetMemoryInfoString(sources));
  AddLines(lines, "ChipList.dat version: " + program.chipListVersionText);
  lines.emplace_back();
  // In place of the vendor library's version block: the USB library and the adapter behind it.
  AddLines(lines, "libusb-1.0 Information:\nFile Version: " + program.usbLibraryVersion + "\nAdapter in use: " +
                      program.adapterInUse);
  return lines;
}

}  // namespace fennark
