#pragma once
// Finding a line in the program's log by how it starts: log lines often end in figures (times,
// sizes) that a test cannot know.

#include "base/log.h"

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

}  // namespace fennark::test
