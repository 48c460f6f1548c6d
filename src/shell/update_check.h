#pragma once
// The update check: Update.inf is fetched from the update server on a thread of its own
// (`TUpdateThread`, one at a time), its entries are compared with the chip database's version
// text and the program's version, and the user is asked whether to open the download page.
// Every text of the check is Russian only, whatever the interface language.

#include "base/log.h"
#include "shell/http_get.h"
#include "shell/versions.h"

#include "fennark_update_urls.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace fennark {

class TMemIniFile;

// Build-time settings (CMake cache variables of the same names with the FENNARK_ prefix).
inline const char* const UpdateFileUrl = FENNARK_UPDATE_FILE_URL;
inline const char* const DownloadPageUrl = FENNARK_DOWNLOAD_PAGE_URL;

// The reason phrase of an HTTP status code; "" for codes without one.
const char* ReasonPhrase(int code);

// 0 for 200; otherwise logs its red line and returns 1. -1 means the client holds no code.
int CheckResponseCode(int code, LogSink& log);

// Section [Info] of Update.inf; a missing key reads as "".
struct UpdateInfo {
  std::string Version;   // "Update Version"
  std::string File;      // "Update File"
  std::string Changes;   // "Update Changes"
  std::string ChipList;  // "Update Chiplist"
};
UpdateInfo ReadUpdateInfo(const TMemIniFile& ini);

// Whether the server's chip list is newer than the local one: a later date (its first ten
// characters, in dateFormat or the server's own "dd.MM.yyyy") and a larger number (the text
// after its last "."). None when a date or a number does not convert.
std::optional<bool> ChipListIsNewer(const std::string& serverText, const std::string& localText,
                                    const std::string& dateFormat);

struct UpdateQuestion {
  std::string text;
  std::string title;
};
// The server's texts in them are cut to a length a message box shows: a version or chip-list
// text to 40 characters, the changes to 400 with no word longer than 60 ("…" where cut).
UpdateQuestion ChipListQuestion(const UpdateInfo& info);
UpdateQuestion ProgramQuestion(const UpdateInfo& info);

// What the check works with once Update.inf is read.
struct UpdateDecisionInputs {
  std::string programVersion;       // ProgramVersionText
  std::string chipListVersionText;  // the copy made when the check started
  std::string dateFormat;           // the short date format of chipListVersionText
  std::string downloadPageUrl;
};

// The end of the check: the red line for an incomplete Update.inf, else the chip-list question
// when the server's chip list is newer (No ends the check), then the program question when its
// version is newer; Yes opens the download page. A chip-list text that does not convert ends
// the check without a word.
void EvaluateUpdateInfo(const UpdateInfo& info, const UpdateDecisionInputs& inputs,
                        LogSink& log, const std::function<bool(const UpdateQuestion&)>& ask,
                        const std::function<void(const std::string& url)>& openPage);

// What the check needs of the program; the main window implements it.
class UpdateHost {
 public:
  virtual ~UpdateHost() = default;
  // Any thread: queues task to run on the user-interface thread later (never inside this call).
  virtual void PostToUiThread(std::function<void()> task) = 0;
  // UI thread: a Yes/No question with the information icon, owned by the application so the
  // main window stays usable. The texts come partly from the server: show them as plain text.
  // answered runs once, on the UI thread, with true for Yes; a box closed otherwise is a No.
  virtual void AskYesNo(const std::string& text, const std::string& title,
                        std::function<void(bool yes)> answered) = 0;
  // UI thread: opens the address in the user's web browser.
  virtual void OpenInBrowser(const std::string& url) = 0;
  // UI thread: the chip database's version text as it is now (ChipListVersionText).
  virtual std::string ChipListVersionText() const = 0;
};

struct UpdateCheckOptions {
  std::string programVersion = ProgramFileVersion();
  std::string downloadPageUrl = DownloadPageUrl;
  std::string tempFolder;  // empty: the user's temporary folder ($TMPDIR, else /tmp)
  std::string dateFormat;  // empty: ShortDateFormat()
  HttpGetOptions http;
};

class UpdateChecker {
 public:
  // log is the main window's log; it is only touched on the user-interface thread.
  UpdateChecker(UpdateHost& host, LogSink& log, UpdateCheckOptions options = {});
  // Stops a running check at once (its transfer is cancelled, an open question counts as No)
  // and waits for its thread, so nothing of it outlives the window.
  ~UpdateChecker();
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // UI thread: starts a check of the file at url unless one is running; returns at once.
  void StartUpdateCheck(const std::string& url);
  // UI thread: a check thread exists and has not finished.
  bool UpdateCheckRunning() const { return UpdateCheckRunning_; }

 private:
  struct Shared;
  class TUpdateThread;

  // UI thread, after the thread body has ended however it ended.
  void UpdateThreadTerminate();

  UpdateHost& host_;
  LogSink& log_;
  UpdateCheckOptions options_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  bool UpdateCheckRunning_ = false;
};

}  // namespace fennark
