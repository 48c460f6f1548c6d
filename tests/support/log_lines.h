#pragma once
// Finding a line in the program's log by how it starts: log lines often end in figures (times,
// sizes) that a test cannot know.

#include "base/log.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace fennark::test {

// The index of the first line from `from` on that starts with prefix, -1 when none does.
inline int FindLine(const LogModel& log, const std::string& prefix, std::size_t from = 0) {
  const auto& lines = log.Lines();
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].text.compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
  return -1;
}

// Line i of the log (an index FindLine gave, or one after it), or a test failure rather than a
// crash when the log has no such line; the missing line reads as empty and in no colour.
inline LogLine LineAt(const LogModel& log, long long i) {
  const auto& lines = log.Lines();
  if (i >= 0 && static_cast<std::size_t>(i) < lines.size()) return lines[static_cast<std::size_t>(i)];
  ADD_FAILURE() << "the log has no line " << i << " (it has " << lines.size() << ")";
  return {"", 0xFFFFFFFF};
}

// The log's last line, likewise.
inline LogLine LastLine(const LogModel& log) {
  return LineAt(log, static_cast<long long>(log.Lines().size()) - 1);
}

}  // namespace fennark::test
