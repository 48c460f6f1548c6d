#include "shell/update_check.h"

#include "base/short_date.h"
#include "shell/ini_file.h"

#include <QString>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace fennark {
namespace {

// The file name is appended straight after the line break.
constexpr const char* kFileAccessError = "Произошла ошибка во время доступа к файлу:\r\n";
// Also logged when the server does reply, but with a code outside 2xx.
constexpr const char* kNoConnection =
    "Невозможно проверить доступные обновления,\r\nпроверьте подключение к интернету.";
constexpr const char* kBadUpdateInfo =
    "Произошла ошибка во время проверки обновления.\rИнформация об обновлении на сервере - "
    "некорректна.";
constexpr const char* kCheckFailed = "Произошла ошибка во время проверки обновления.";
constexpr const char* kGoToDownloadPage = "\r\nПерейти на страницу загрузки?";

// The server's texts as the questions show them: a version or a chip-list text of any length,
// or a word without a break in the changes, would draw a box wider than the screen.
constexpr int kShownVersionLength = 40;
constexpr int kShownChangesLength = 400;
constexpr int kShownWordLength = 60;

// At most max characters (not bytes: a cut never splits one), the last of them "…" when cut.
QString Cut(const QString& text, int max) {
  return text.size() <= max ? text : text.left(max - 1) + QChar(0x2026);
}

std::string ShownVersion(const std::string& text) {
  return Cut(QString::fromStdString(text), kShownVersionLength).toStdString();
}

std::string ShownChanges(const std::string& text) {
  QString shown;
  int run = 0;  // characters since the last blank
  for (const QChar c : Cut(QString::fromStdString(text), kShownChangesLength)) {
    run = c.isSpace() ? 0 : run + 1;
    if (run < kShownWordLength) shown += c;
    else if (run == kShownWordLength) shown += QChar(0x2026);
  }
  return shown.toStdString();
}

// The caller's format is tried first, so a text that fits both formats is read by the caller's.
// "25.12.2023.17" is cut to "25.12.2023" before parsing.
std::optional<std::int64_t> ChipListDate(const std::string& text, const std::string& format) {
  const std::string first = text.substr(0, 10);
  if (auto day = ParseShortDate(first, format)) return day;
  return ParseShortDate(first, kServerDateFormat);
}

// "25.12.2023.17" gives 17. Without a dot the whole text has to convert.
std::optional<std::int32_t> ChipListNumber(const std::string& text) {
  const std::size_t dot = text.rfind('.');
  return StrToInt(dot == std::string::npos ? text : text.substr(dot + 1, 255));
}

// A relative TMPDIR is ignored, so the file's place never depends on the working folder.
std::string UserTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

}  // namespace

const char* ReasonPhrase(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Moved Temporarily";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "None Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Unless True";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// Execute calls this after its own 2xx test, so there a 204, for example, ends the check with "204
// - No Content" in the log.
int CheckResponseCode(int code, LogSink& log) {
  if (code == 200) return 0;
  if (code == -1) {
    log.PrintLog(std::string(kCheckFailed) + "\r\nПроверьте интернет-соединение.", clRed);
  } else if (code == 404) {
    log.PrintLog(std::string(kCheckFailed) + "\r\nИнформация об обновлении отсутствует на сервере.",
                 clRed);
  } else {
    log.PrintLog(std::string(kCheckFailed) + "\nОшибка " + std::to_string(code) + " - " +
                     ReasonPhrase(code),
                 clRed);
  }
  return 1;
}

UpdateInfo ReadUpdateInfo(const TMemIniFile& ini) {
  UpdateInfo info;
  info.Version = ini.ReadString("Info", "Update Version", "");
  info.File = ini.ReadString("Info", "Update File", "");
  info.Changes = ini.ReadString("Info", "Update Changes", "");
  info.ChipList = ini.ReadString("Info", "Update Chiplist", "");
  return info;
}

// Both parts must grow: against a local "01.02.2024.15", a server text "03.02.2024.15" gives false
// because 15 is not above 15. False and nullopt differ for EvaluateUpdateInfo, which goes on to
// the program's version after false but stops after nullopt.
std::optional<bool> ChipListIsNewer(const std::string& serverText, const std::string& localText,
                                    const std::string& dateFormat) {
  const auto serverDate = ChipListDate(serverText, dateFormat);
  const auto localDate = ChipListDate(localText, dateFormat);
  if (!serverDate || !localDate) return std::nullopt;
  const auto serverNumber = ChipListNumber(serverText);
  const auto localNumber = ChipListNumber(localText);
  if (!serverNumber || !localNumber) return std::nullopt;
  return *serverDate > *localDate && *serverNumber > *localNumber;
}

UpdateQuestion ChipListQuestion(const UpdateInfo& info) {
  return {"Доступна обновленная база данных микросхем ChipList.dat, \r\nверсия " + ShownVersion(info.ChipList) +
              kGoToDownloadPage,
          "Проверка обновления базы данных микросхем"};
}

UpdateQuestion ProgramQuestion(const UpdateInfo& info) {
  const std::string version = ShownVersion(info.Version);
  std::string text = "Обнаружена новая версия программы: " + version;
  if (!info.Changes.empty()) text += "\r\nИзменения в версии: " + ShownChanges(info.Changes);
  return {text + kGoToDownloadPage, "Обновление программы до " + version};
}

void EvaluateUpdateInfo(const UpdateInfo& info, const UpdateDecisionInputs& inputs,
                        LogSink& log, const std::function<bool(const UpdateQuestion&)>& ask,
                        const std::function<void(const std::string& url)>& openPage) {
  if (info.Version.empty() || info.File.empty() || info.ChipList.empty()) {
    log.PrintLog(kBadUpdateInfo, clRed);
    return;
  }
  const std::optional<bool> chipListNewer =
      ChipListIsNewer(info.ChipList, inputs.chipListVersionText, inputs.dateFormat);
  if (!chipListNewer) return;
  if (*chipListNewer) {
    if (!ask(ChipListQuestion(info))) return;
    openPage(inputs.downloadPageUrl);
  }
  if (CompareVersions(info.Version, inputs.programVersion) > 0 && ask(ProgramQuestion(info))) {
    openPage(inputs.downloadPageUrl);
  }
}

// What the check's thread and the user-interface thread share. Tasks posted to the UI thread
// hold it too, so they find out there that the check object is gone.
struct UpdateChecker::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> stopping{false};
  std::optional<bool> answer;
  HttpGet* http = nullptr;
};

class UpdateChecker::TUpdateThread {
 public:
  TUpdateThread(UpdateChecker& check, std::string url, std::string chipListVersionText)
      : check_(check),
        shared_(check.shared_),
        options_(check.options_),
        url_(std::move(url)),
        chipListVersionText_(std::move(chipListVersionText)) {}

  // The thread's whole life: the body, then the completion handler on the UI thread.
  void Run() {
    try {
      Execute();
    } catch (...) {
      // A failure of the check itself ends it quietly, like a text that does not convert.
    }
    PostToCheck([](UpdateChecker& check) { check.UpdateThreadTerminate(); });
  }

 private:
  // Hands the line over to the user-interface thread.
  class PostedLog : public LogSink {
   public:
    explicit PostedLog(TUpdateThread& thread) : thread_(thread) {}
    void PrintLog(const std::string& text, TColor color, std::int64_t number = -1) override {
      thread_.PostToCheck([text, color, number](UpdateChecker& check) {
        check.log_.PrintLog(text, color, number);
      });
    }

   private:
    TUpdateThread& thread_;
  };

  // The temporary file of the check, removed on every way out.
  struct TempFile {
    std::string name;
    bool created = false;
    std::FILE* file = nullptr;
    ~TempFile() {
      Close();
      Remove();
    }
    // fclose writes out what is still buffered, so a full disk may show only here. A second call
    // finds no file and returns true.
    bool Close() {
      const bool ok = !file || std::fclose(file) == 0;
      file = nullptr;
      return ok;
    }
    void Remove() {
      // Without a successful mkstemp the name is not a file of ours and must not be deleted.
      if (created) unlink(name.c_str());
      created = false;
    }
  };

  void Execute() {
    PostedLog log(*this);
    TempFile temp;
    const std::string folder = options_.tempFolder.empty() ? UserTempFolder() : options_.tempFolder;
    temp.name = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + "UpdateXXXXXX";
    const int fd = mkstemp(temp.name.data());
    temp.created = fd >= 0;
    if (fd >= 0) temp.file = fdopen(fd, "wb");
    if (!temp.file) {
      if (fd >= 0) close(fd);
      log.PrintLog(kFileAccessError + temp.name, clRed);
      return;
    }

    HttpGetResult result;
    {
      HttpGet http;
      {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->stopping) return;
        shared_->http = &http;
      }
      result = http.Get(url_, temp.file, options_.http);
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->http = nullptr;
    }
    const bool closed = temp.Close();
    const bool success2xx = result.responseCode >= 200 && result.responseCode <= 299;
    switch (result.status) {
      case HttpGetStatus::Cancelled:
        return;
      case HttpGetStatus::WriteFailed:
        log.PrintLog(kFileAccessError + temp.name, clRed);
        return;
      case HttpGetStatus::TooLarge:
        log.PrintLog(success2xx ? kBadUpdateInfo : kNoConnection, clRed);
        return;
      case HttpGetStatus::Failed:
        log.PrintLog(kNoConnection, clRed);
        return;
      case HttpGetStatus::Done:
        break;
    }
    // Like the platform's client, a reply outside 2xx counts as a failed GET.
    if (!success2xx) {
      log.PrintLog(kNoConnection, clRed);
      return;
    }
    if (!closed) {
      log.PrintLog(kFileAccessError + temp.name, clRed);
      return;
    }
    if (CheckResponseCode(static_cast<int>(result.responseCode), log) != 0) return;

    const UpdateInfo info = ReadUpdateInfo(TMemIniFile(temp.name));
    temp.Remove();

    const UpdateDecisionInputs inputs{
        options_.programVersion, chipListVersionText_,
        options_.dateFormat.empty() ? ShortDateFormat() : options_.dateFormat,
        options_.downloadPageUrl};
    EvaluateUpdateInfo(
        info, inputs, log, [this](const UpdateQuestion& q) { return Ask(q); },
        [this](const std::string& url) {
          PostToCheck([url](UpdateChecker& check) { check.host_.OpenInBrowser(url); });
        });
  }

  // Puts the question on the UI thread and waits for its answer (No when the check stops).
  bool Ask(const UpdateQuestion& question) {
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->answer.reset();
    }
    std::shared_ptr<Shared> shared = shared_;
    PostToCheck([question, shared](UpdateChecker& check) {
      check.host_.AskYesNo(question.text, question.title, [shared](bool yes) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->answer = yes;
        shared->changed.notify_all();
      });
    });
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->answer.has_value() || shared_->stopping; });
    return !shared_->stopping && *shared_->answer;
  }

  // Runs task on the UI thread, unless the check object is gone by then. The host outlives the
  // thread: the check object waits for it.
  template <typename Task>
  void PostToCheck(Task task) {
    std::shared_ptr<Shared> shared = shared_;
    UpdateChecker* check = &check_;
    check_.host_.PostToUiThread([shared, check, task]() {
      if (!shared->stopping) task(*check);
    });
  }

  UpdateChecker& check_;
  std::shared_ptr<Shared> shared_;
  const UpdateCheckOptions options_;
  const std::string url_;
  const std::string chipListVersionText_;
};

UpdateChecker::UpdateChecker(UpdateHost& host, LogSink& log, UpdateCheckOptions options)
    : host_(host), log_(log), options_(std::move(options)), shared_(std::make_shared<Shared>()) {}

UpdateChecker::~UpdateChecker() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    if (shared_->http) shared_->http->Cancel();
  }
  shared_->changed.notify_all();
  if (thread_.joinable()) thread_.join();
}

void UpdateChecker::StartUpdateCheck(const std::string& url) {
  if (UpdateCheckRunning_) return;
  auto body = std::make_shared<TUpdateThread>(*this, url, host_.ChipListVersionText());
  UpdateCheckRunning_ = true;
  thread_ = std::thread([body] { body->Run(); });
}

void UpdateChecker::UpdateThreadTerminate() {
  // The body has ended; its thread is at its last step, so this waits no time.
  if (thread_.joinable()) thread_.join();
  UpdateCheckRunning_ = false;
}

}  // namespace fennark
