/*
 * Turns each message into one or more coloured lines, kept in order in a single vector that
 * viewing and saving both read. PrintLog appends and Clear empties; both then call the listener,
 * if set, with the range that changed. Saving passes the whole text to SafeFileWriter in one
 * write.
 */
#include "base/log.h"

#include "base/safe_file.h"

#include <cinttypes>
#include <cstdio>

namespace fennark {

std::string LogNumberSuffix(std::int64_t number) {
  if (number < 0) return {};
  char buf[64];
  // Six hex digits are a minimum, not a limit: 16777216 prints as 0x1000000.
  std::snprintf(buf, sizeof buf, " %" PRId64 " (0x%06" PRIX64 ")", number,
                static_cast<std::uint64_t>(number));
  return buf;
}

void LogModel::PrintLog(const std::string& text, TColor color, std::int64_t number) {
  const std::string full = text + LogNumberSuffix(number);
  const std::size_t first = lines_.size();
  // CR LF, a lone CR and a lone LF each end a line, as the log box shows them.
  std::size_t start = 0;
  for (;;) {
    // Text that ends in a line break leaves an empty last line: "a\n" gives "a" and "".
    const std::size_t nl = full.find_first_of("\r\n", start);
    if (nl == std::string::npos) {
      lines_.push_back({full.substr(start), color});
      break;
    }
    lines_.push_back({full.substr(start, nl - start), color});
    start = nl + (full.compare(nl, 2, "\r\n") == 0 ? 2 : 1);
  }
  // Told once per message, after all its lines are in.
  if (listener_) listener_(first, lines_.size() - first);
}

void LogModel::Clear() {
  lines_.clear();
  if (listener_) listener_(0, 0);
}

std::string LogModel::Text() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i) out += '\n';
    out += lines_[i].text;
  }
  return out;
}

bool LogModel::SaveToFile(const std::string& path, std::string* reason) const {
  std::string text;
  for (const LogLine& line : lines_) text.append(line.text).append("\r\n");
  SafeFileWriter file;
  if (file.Open(path) && file.Write(text.data(), text.size()) && file.Commit()) return true;
  if (reason) *reason = file.Reason();
  return false;
}

}  // namespace fennark
