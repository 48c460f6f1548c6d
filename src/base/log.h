#pragma once
// The program's running report: coloured lines, appended only, cleared on request.
// The model belongs to the user-interface thread; other threads hand their lines over to it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fennark {

// Colours are 0x00BBGGRR values, as the log view paints them.
using TColor = std::uint32_t;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clNavy = 0x800000;

struct LogLine {
  std::string text;  // UTF-8, without the line break
  TColor color;
};

// " 4096 (0x001000)": the suffix a line gets for a number of 0 or more; "" for a negative one.
std::string LogNumberSuffix(std::int64_t number);

// Where the core layers send their lines: the main window's PrintLog in the program,
// a LogModel (or a recording fake) in tests.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void PrintLog(const std::string& text, TColor color, std::int64_t number = -1) = 0;
};

// Drops every line: for loads and saves whose lines nobody reads.
class NullLog : public LogSink {
 public:
  void PrintLog(const std::string&, TColor, std::int64_t = -1) override {}
};

class LogModel : public LogSink {
 public:
  // Called after lines were appended (first index, count) or after Clear (0, 0).
  using Listener = std::function<void(std::size_t first, std::size_t count)>;

  // Appends text (plus the number suffix when number >= 0) in colour; an embedded line break
  // ("\n", "\r\n" or a lone "\r") starts a further line, and every such line takes the colour.
  void PrintLog(const std::string& text, TColor color, std::int64_t number = -1) override;
  void Clear();

  const std::vector<LogLine>& Lines() const { return lines_; }
  // The whole text as the view shows it: lines joined by "\n".
  std::string Text() const;

  // Writes every line ended by CR LF; an existing file is replaced.
  // Returns false (and leaves no partial file under the name) when the file cannot be written,
  // with the system's reason in *reason when given.
  bool SaveToFile(const std::string& path, std::string* reason = nullptr) const;

  void SetListener(Listener listener) { listener_ = std::move(listener); }

 private:
  std::vector<LogLine> lines_;
  Listener listener_;
};

}  // namespace fennark
