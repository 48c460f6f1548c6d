#include "chipbase/calc_spreadsheet.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fennark {

extern const char* const kCalcBridgeScript;

namespace {

// soffice's first start in a fresh profile takes seconds, longer on a loaded machine.
constexpr auto kStartTimeout = std::chrono::seconds(180);
constexpr auto kCallTimeout = std::chrono::seconds(120);
constexpr auto kCloseTimeout = std::chrono::seconds(60);

}  // namespace

// The bridge process: JSON lines to its stdin, JSON lines from its stdout. It runs in a process
// group of its own, so that soffice goes with it when it has to be killed.
class CalcSpreadsheet::Bridge {
 public:
  ~Bridge() { Kill(); }

  bool Start(const std::string& python, std::string& error) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return SetError(error, "pipe");
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return SetError(error, "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    std::string script = kCalcBridgeScript;
    std::string dashC = "-c", pythonArg = python;
    char* argv[] = {pythonArg.data(), dashC.data(), script.data(), nullptr};
    const int rc = ::posix_spawnp(&pid_, python.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      Kill();
      errno = rc;
      return SetError(error, python.c_str());
    }
    return true;
  }

  // One request line out; false when the bridge is gone.
  bool Send(const QByteArray& line) {
    // A bridge that died must not take the program with it through SIGPIPE.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const char* p = line.constData();
    std::size_t left = static_cast<std::size_t>(line.size());
    bool ok = true;
    while (left > 0) {
      const ssize_t n = ::write(toChild_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    if (!ok) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
  }

  // The next answer line; false on end of stream or timeout.
  bool Receive(QByteArray& line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const int eol = buffer_.indexOf('\n');
      if (eol >= 0) {
        line = buffer_.left(eol);
        buffer_.remove(0, eol + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{fromChild_, POLLIN, 0};
      const int r = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
      if (r < 0 && errno != EINTR) return false;
      if (r <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<qsizetype>(n));
    }
  }

  // Waits for the bridge to end by itself, then makes sure it has.
  void Finish(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ::usleep(20000);
    }
    Kill();
  }

  void Kill() {
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
    toChild_ = fromChild_ = -1;
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
  }

 private:
  static bool SetError(std::string& error, const char* what) {
    error = std::string(what) + ": " + std::strerror(errno);
    return false;
  }

  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  QByteArray buffer_;
};

namespace {

QJsonValue ToJson(const CellValue& cell) {
  switch (cell.kind) {
    case CellValue::Kind::Number:
      return cell.number;
    case CellValue::Kind::Text:
      if (!cell.text.empty()) return QString::fromStdString(cell.text);
      [[fallthrough]];
    default:
      return QJsonValue::Null;
  }
}

CellValue FromJson(const QJsonValue& v) {
  CellValue cell;
  if (v.isDouble()) {
    cell.kind = CellValue::Kind::Number;
    cell.number = v.toDouble();
  } else if (v.isString()) {
    cell.kind = CellValue::Kind::Text;
    cell.text = v.toString().toStdString();
  } else if (v.isObject()) {
    cell.kind = CellValue::Kind::Error;
  }
  return cell;
}

}  // namespace

CalcSpreadsheet::CalcSpreadsheet(std::vector<std::string> pythons) : pythons_(std::move(pythons)) {}

CalcSpreadsheet::~CalcSpreadsheet() { Close(); }

Spreadsheet::OpenResult CalcSpreadsheet::Open(const std::string& path) {
  Close();
  error_.clear();
  for (const std::string& python : pythons_) {
    auto bridge = std::make_unique<Bridge>();
    std::string why;
    QByteArray line;
    if (!bridge->Start(python, why)) {
      error_ = why;
      continue;
    }
    if (!bridge->Receive(line, kStartTimeout)) {
      error_ = python + ": the LibreOffice bridge did not start";
      continue;
    }
    const QJsonObject ready = QJsonDocument::fromJson(line).object();
    if (!ready.value("ok").toBool()) {
      error_ = ready.value("text").toString().toStdString();
      continue;
    }
    bridge_ = std::move(bridge);
    break;
  }
  if (!bridge_) return OpenResult::NoProgram;
  try {
    Call({{"op", "open"}, {"path", QString::fromStdString(path)}});
  } catch (const SpreadsheetError& e) {
    error_ = e.what();
    Close();
    return OpenResult::NoWorkbook;
  }
  return OpenResult::Opened;
}

QJsonObject CalcSpreadsheet::Call(const QJsonObject& request) {
  if (!bridge_) throw SpreadsheetError("No workbook is open");
  QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact);
  line.append('\n');
  QByteArray answer;
  if (!bridge_->Send(line) || !bridge_->Receive(answer, kCallTimeout)) {
    bridge_.reset();  // killed with its soffice
    blocks_.clear();
    pending_.clear();
    throw SpreadsheetError(error_ = "LibreOffice Calc stopped answering");
  }
  QJsonObject reply = QJsonDocument::fromJson(answer).object();
  if (!reply.value("ok").toBool())
    throw SpreadsheetError(reply.value("text").toString("LibreOffice Calc refused the call").toStdString());
  return reply;
}

void CalcSpreadsheet::CheckPosition(int row, int column) const {
  if (row < 1 || column < 1) throw SpreadsheetError("Cell (" + std::to_string(row) + ", " +
                                                    std::to_string(column) + ") does not exist");
}

int CalcSpreadsheet::UsedRowCount() {
  Flush();
  return Call({{"op", "rows"}}).value("rows").toInt();
}

CellValue CalcSpreadsheet::Cell(int row, int column) {
  CheckPosition(row, column);
  const auto written = pending_.find({row, column});
  if (written != pending_.end()) return written->second;
  const int rowBlock = (row - 1) / kBlockRows, columnBlock = (column - 1) / kBlockColumns;
  auto block = blocks_.find({rowBlock, columnBlock});
  if (block == blocks_.end()) {
    const QJsonArray lines = Call({{"op", "read"},
                                   {"row", rowBlock * kBlockRows},
                                   {"col", columnBlock * kBlockColumns},
                                   {"rows", kBlockRows},
                                   {"cols", kBlockColumns}})
                                 .value("cells")
                                 .toArray();
    std::vector<CellValue> cells(kBlockRows * kBlockColumns);
    for (int r = 0; r < kBlockRows && r < lines.size(); ++r) {
      const QJsonArray line = lines[r].toArray();
      for (int c = 0; c < kBlockColumns && c < line.size(); ++c) cells[r * kBlockColumns + c] = FromJson(line[c]);
    }
    block = blocks_.emplace(std::make_pair(rowBlock, columnBlock), std::move(cells)).first;
  }
  return block->second[((row - 1) % kBlockRows) * kBlockColumns + (column - 1) % kBlockColumns];
}

void CalcSpreadsheet::SetCellText(int row, int column, const std::string& text) {
  CheckPosition(row, column);
  CellValue cell;
  if (!text.empty()) {
    cell.kind = CellValue::Kind::Text;
    cell.text = text;
  }
  pending_[{row, column}] = std::move(cell);
}

void CalcSpreadsheet::SetCellNumber(int row, int column, double value) {
  CheckPosition(row, column);
  CellValue cell;
  cell.kind = CellValue::Kind::Number;
  cell.number = value;
  pending_[{row, column}] = std::move(cell);
}

// Sends the gathered writes as rectangles: runs of neighbouring columns, merged down over rows
// that have the same run.
void CalcSpreadsheet::Flush() {
  if (pending_.empty()) return;
  struct Rect {
    int row, column, width;
    QJsonArray lines;
  };
  std::vector<Rect> rects;
  for (auto it = pending_.begin(); it != pending_.end();) {
    const int row = it->first.first, first = it->first.second;
    QJsonArray line;
    int last = first - 1;
    while (it != pending_.end() && it->first.first == row && it->first.second == last + 1) {
      line.append(ToJson(it->second));
      ++last;
      ++it;
    }
    const int width = last - first + 1;
    if (!rects.empty() && rects.back().column == first && rects.back().width == width &&
        rects.back().row + rects.back().lines.size() == row) {
      rects.back().lines.append(line);
    } else {
      QJsonArray lines;
      lines.append(line);
      rects.push_back({row, first, width, lines});
    }
  }
  pending_.clear();
  blocks_.clear();
  for (const Rect& rect : rects)
    Call({{"op", "write"}, {"row", rect.row - 1}, {"col", rect.column - 1}, {"cells", rect.lines}});
}

void CalcSpreadsheet::ClearRowsFrom(int row) {
  CheckPosition(row, 1);
  Flush();
  blocks_.clear();
  Call({{"op", "clear"}, {"row", row - 1}});
}

void CalcSpreadsheet::Save() {
  Flush();
  Call({{"op", "save"}});
}

void CalcSpreadsheet::Close() {
  pending_.clear();
  blocks_.clear();
  if (!bridge_) return;
  QByteArray line;
  if (bridge_->Send("{\"op\":\"close\"}\n")) bridge_->Receive(line, kCloseTimeout);
  bridge_->Finish(kCloseTimeout);
  bridge_.reset();
}

}  // namespace fennark
