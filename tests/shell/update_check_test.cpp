/*
 * Checks the update check in two ways: first its pieces as plain functions from a value to a
 * result, text or log line, then the whole path over a real socket. In the second part a small
 * loopback server answers from its own thread, UpdateChecker fetches the reply, and the test
 * thread plays the user interface by running the tasks posted to FakeHost. Log lines, questions
 * asked and pages opened are then compared with what the reply calls for, and the temporary folder
 * must be empty. The checker refers to its host and log, so it is declared after them and goes
 * first.
 */
#include "shell/update_check.h"

#include "shell/ini_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace fennark {
namespace {

using test::TempFolder;

// Expected when no usable reply comes: a refused connection, a time-out, and also the statuses
// 301, 404 and 500.
const std::vector<std::string> kNoConnectionLines = {
    "Невозможно проверить доступные обновления,", "проверьте подключение к интернету."};
// Expected when a reply did arrive but is over the size limit or lacks what the check needs from
// [Info].
const std::vector<std::string> kBadInfoLines = {
    "Произошла ошибка во время проверки обновления.",
    "Информация об обновлении на сервере - некорректна."};

// Comparing texts through this helper also checks the colour: a line that is not red fails the
// test even if its text is right.
std::vector<std::string> LineTexts(const LogModel& log) {
  std::vector<std::string> out;
  for (const LogLine& line : log.Lines()) {
    EXPECT_EQ(line.color, clRed) << line.text;
    out.push_back(line.text);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The pieces on their own.

TEST(CheckResponseCode, ResultsAndLines) {
  // Only 200 gives 0 and leaves the log empty; the other rows give 1 and exactly two lines. 404
  // has a text of its own, while the rest show the number and its phrase, so 299, which has no
  // phrase, ends in a bare "- ".
  struct Case {
    int code;
    int result;
    std::vector<std::string> lines;
  } cases[] = {
      {200, 0, {}},
      {-1, 1, {"Произошла ошибка во время проверки обновления.", "Проверьте интернет-соединение."}},
      {404, 1, {"Произошла ошибка во время проверки обновления.",
                "Информация об обновлении отсутствует на сервере."}},
      {500, 1, {"Произошла ошибка во время проверки обновления.",
                "Ошибка 500 - Internal Server Error"}},
      {204, 1, {"Произошла ошибка во время проверки обновления.", "Ошибка 204 - No Content"}},
      {412, 1, {"Произошла ошибка во время проверки обновления.", "Ошибка 412 - Unless True"}},
      {299, 1, {"Произошла ошибка во время проверки обновления.", "Ошибка 299 - "}},
  };
  for (const Case& c : cases) {
    LogModel log;
    EXPECT_EQ(CheckResponseCode(c.code, log), c.result) << c.code;
    EXPECT_EQ(LineTexts(log), c.lines) << c.code;
  }
}

// A code without a phrase must give an empty string and not a null pointer, which EXPECT_STREQ
// tells apart. That is what lets the phrase be appended to a log line unchecked.
TEST(CheckResponseCode, ReasonPhrases) {
  struct Case {
    int code;
    const char* phrase;
  } cases[] = {
      {100, "Continue"}, {203, "Non-Authoritative Information"}, {302, "Moved Temporarily"},
      {305, "Use Proxy"}, {406, "None Acceptable"}, {407, "Proxy Authentication Required"},
      {504, "Gateway Timeout"}, {207, ""}, {418, ""}, {505, ""}, {0, ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(ReasonPhrase(c.code), c.phrase) << c.code;
}

TEST(UpdateInfo, ReadsTheInfoSection) {
  TMemIniFile ini;
  // Section and key names are matched without regard to case, and the blanks around "=" do not
  // count. The key under [Other] must not leak into the result, so Changes stays empty.
  ini.SetText(
      "[info]\r\nupdate version = 1.2.0.0\r\nUpdate File=Fennark-1.2.tar.gz\r\n"
      "Update Chiplist=10.06.2018.58\r\n[Other]\r\nUpdate Changes=not here\r\n");
  const UpdateInfo info = ReadUpdateInfo(ini);
  EXPECT_EQ(info.Version, "1.2.0.0");
  EXPECT_EQ(info.File, "Fennark-1.2.tar.gz");
  EXPECT_EQ(info.Changes, "");
  EXPECT_EQ(info.ChipList, "10.06.2018.58");
}

TEST(UpdateInfo, ChipListIsNewerOnlyWithLaterDateAndLargerNumber) {
  // The text is split at its last ".": "10.06.2018.58" is the date 10.06.2018 and the number 58.
  // Both parts must be larger than the local ones for true. A part that does not convert, on
  // either side, gives nullopt. Numbers may be negative (-3 is above -4) or hexadecimal (0x3A is
  // 58), but 99999999999 is too large to convert.
  struct Case {
    const char* server;
    const char* local;
    const char* format;
    std::optional<bool> newer;
  } cases[] = {
      {"10.06.2018.58", "09.05.2018.57", "dd.MM.yyyy", true},
      {"10.06.2018.57", "09.05.2018.57", "dd.MM.yyyy", false},  // later date, same number
      {"09.05.2018.58", "09.05.2018.57", "dd.MM.yyyy", false},  // larger number, same date
      {"01.01.2017.99", "09.05.2018.57", "dd.MM.yyyy", false},
      {"10.06.2018.58", "05/09/2018.57", "MM/dd/yyyy", true},   // the server's own form
      {"06/10/2018.58", "05/09/2018.57", "MM/dd/yyyy", true},
      {"10.06.2018.-3", "09.05.2018.-4", "dd.MM.yyyy", true},
      {"10.06.2018.0x3A", "09.05.2018.57", "dd.MM.yyyy", true},
      {"10.06.2018.58", "", "dd.MM.yyyy", std::nullopt},        // no chip list loaded
      {"junk", "09.05.2018.57", "dd.MM.yyyy", std::nullopt},
      {"10.06.2018", "09.05.2018.57", "dd.MM.yyyy", true},  // its number is 2018, after the last "."
      {"10.06.2018.5x", "09.05.2018.57", "dd.MM.yyyy", std::nullopt},
      {"10.06.2018.99999999999", "09.05.2018.57", "dd.MM.yyyy", std::nullopt},
  };
  for (const Case& c : cases) {
    // Comparing the optionals keeps "not newer" apart from "cannot tell": an empty optional does
    // not equal one that holds false.
    EXPECT_EQ(ChipListIsNewer(c.server, c.local, c.format), c.newer) << c.server << " / " << c.local;
  }
}

TEST(UpdateInfo, QuestionTexts) {
  // The fields are in the order Version, File, Changes, ChipList. Changes is empty here, so the
  // program question must leave out its whole line about changes, not show an empty one.
  UpdateInfo info{"1.2.0.0", "f", "", "10.06.2018.58"};
  const UpdateQuestion chip = ChipListQuestion(info);
  EXPECT_EQ(chip.text,
            "Доступна обновленная база данных микросхем ChipList.dat, \r\nверсия 10.06.2018.58"
            "\r\nПерейти на страницу загрузки?");
  EXPECT_EQ(chip.title, "Проверка обновления базы данных микросхем");

  const UpdateQuestion bare = ProgramQuestion(info);
  EXPECT_EQ(bare.text, "Обнаружена новая версия программы: 1.2.0.0\r\nПерейти на страницу загрузки?");
  EXPECT_EQ(bare.title, "Обновление программы до 1.2.0.0");

  info.Changes = "Faster SPI reads";
  EXPECT_EQ(ProgramQuestion(info).text,
            "Обнаружена новая версия программы: 1.2.0.0\r\nИзменения в версии: Faster SPI reads"
            "\r\nПерейти на страницу загрузки?");
}

TEST(UpdateInfo, TheQuestionsShowTheServersTextsCutToALengthABoxCanShow) {
  // One character but three bytes in UTF-8, so a limit counted in bytes would give other results
  // below.
  const std::string ell = "\u2026";
  auto repeat = [](const std::string& part, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += part;
    return s;
  };
  // A version may take 40 characters, the ellipsis included: 40 digits stay whole, while 41 become
  // 39 and the ellipsis. The Cyrillic row has 50 letters in 100 bytes and still keeps 39 letters,
  // so no letter is split in the middle.
  const struct {
    std::string version, shown;
  } versions[] = {
      {std::string(10000, '9'), std::string(39, '9') + ell},
      {std::string(40, '1'), std::string(40, '1')},
      {std::string(41, '1'), std::string(39, '1') + ell},
      {repeat("я", 50), repeat("я", 39) + ell},  // characters, not bytes
  };
  for (const auto& v : versions) {
    const UpdateInfo info{v.version, "f", "", v.version};
    EXPECT_EQ(ProgramQuestion(info).text, "Обнаружена новая версия программы: " + v.shown + "\r\nПерейти на страницу загрузки?");
    EXPECT_EQ(ProgramQuestion(info).title, "Обновление программы до " + v.shown);
    EXPECT_EQ(ChipListQuestion(info).text, "Доступна обновленная база данных микросхем ChipList.dat, \r\nверсия " + v.shown +
                                               "\r\nПерейти на страницу загрузки?");
  }
  // Two limits apply. The whole text is held to 400 characters: 79 times "word " is 395, then
  // "word" makes 399 and the ellipsis 400. A run without blanks is cut on its own once it reaches
  // 60 characters, to 59 and the ellipsis, and the text after it is kept, as the " b" shows.
  const struct {
    std::string changes, shown;
  } changes[] = {
      {repeat("word ", 200), repeat("word ", 79) + "word" + ell},  // 400 characters, the last "…"
      {"a " + std::string(100, 'x') + " b", "a " + std::string(59, 'x') + ell + " b"},
      {std::string(60, 'x'), std::string(59, 'x') + ell},
      {std::string(59, 'x'), std::string(59, 'x')},
  };
  for (const auto& c : changes) {
    const UpdateInfo info{"2.0", "f", c.changes, "x"};
    EXPECT_EQ(ProgramQuestion(info).text,
              "Обнаружена новая версия программы: 2.0\r\nИзменения в версии: " + c.shown + "\r\nПерейти на страницу загрузки?");
  }
}

// ---------------------------------------------------------------------------------------------
// End to end: a tiny HTTP server on 127.0.0.1, the check's thread, and this thread as the
// user-interface thread.

std::string Reply(int status, const std::string& reason, const std::string& body,
                  bool withLength = true) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  // Without the length the client learns the end of the body only from the closed connection, so
  // it cannot reject a large reply by its header.
  if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (status == 301) head += "Location: http://127.0.0.1:1/elsewhere\r\n";
  return head + "Connection: close\r\n\r\n" + body;
}

// Serves one connection at a time on its own thread. The test thread reads the counter as an
// atomic and the request line under the mutex; held_ has no lock because it belongs to the serving
// thread until that thread is joined.
class TinyHttpServer {
 public:
  // Answers every request with reply; a silent server reads the request and never answers.
  explicit TinyHttpServer(std::string reply, bool silent = false)
      : reply_(std::move(reply)), silent_(silent) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so parallel test runs do not collide; getsockname
    // below reads back the one chosen.
    addr.sin_port = 0;
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 8) != 0) {
      // A non-fatal failure, because the fatal assertions of the test library return from the
      // function and cannot be used in a constructor.
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the listener is ready. A client that connects before the thread's first
    // poll waits in the listen queue.
    thread_ = std::thread([this] { Serve(); });
  }
  ~TinyHttpServer() {
    // The order matters: the thread must have ended before held_ is read and the listener is
    // closed under it. An idle thread sees the flag within about 20 ms, the time-out of its poll.
    stop_ = true;
    thread_.join();
    for (int fd : held_) close(fd);
    close(listener_);
  }

  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/fennark/update/Update.inf";
  }
  int Requests() const { return requests_; }
  std::string LastRequestLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRequestLine_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The short time-out brings the loop back to stop_; a blocking accept would leave the
      // destructor waiting in join for ever.
      if (poll(&p, 1, 20) <= 0) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      std::string request;
      char buf[1024];
      // Reads up to the blank line that ends the headers, which may come in several pieces. The
      // size cap and the 2 second wait for each piece keep an odd client from holding the thread.
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 2000) <= 0) break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Without a line end find gives npos, and substr then takes the whole request, which may
        // be empty.
        lastRequestLine_ = request.substr(0, request.find("\r\n"));
      }
      // Counted after the request line is stored and before the reply is sent. So whoever sees the
      // new count also finds the line, and a client that has its reply has already been counted.
      ++requests_;
      if (silent_) {
        // The socket stays open until the destructor. Closing it here would end the client's wait
        // at once, and its time-out or cancelling would not be tried.
        held_.push_back(fd);
        continue;
      }
      std::size_t sent = 0;
      while (sent < reply_.size()) {
        // send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a client that
        // has hung up, as one may on an oversized reply, into an error return; otherwise SIGPIPE
        // could end the test process.
        const ssize_t n = send(fd, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the client stopped reading
        sent += static_cast<std::size_t>(n);
      }
      close(fd);
    }
  }

  const std::string reply_;
  const bool silent_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::string lastRequestLine_;
  std::vector<int> held_;
  std::thread thread_;
};

// An address where nothing listens: a port that was free a moment ago.
std::string RefusingUrl() {
  // The port is bound but never listened on, and then released, so a connection to it is refused
  // at once instead of timing out.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/fennark/update/Update.inf";
}

// The program's side: a queue of tasks that this thread runs as the user-interface thread, and
// questions answered from a script.
class FakeHost : public UpdateHost {
 public:
  // May be called from any thread, so the queue is locked and the waiting test thread is woken.
  // The other members have no lock: they are for the thread that runs the tasks.
  void PostToUiThread(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_all();
  }
  void AskYesNo(const std::string& text, const std::string& title,
                std::function<void(bool)> answered) override {
    // Recorded before the answer is given, because the answer may lead straight to the next
    // question, and asked must keep their order.
    asked.push_back({text, title});
    if (holdAnswers) {
      held.push_back(std::move(answered));
    } else {
      // When the script has run out the answer is No, so an unexpected extra question cannot open
      // a page. The index moves on before the callback runs, so a question asked from inside it
      // gets the next answer.
      answered(nextAnswer < answers.size() && answers[nextAnswer++]);
    }
  }
  void OpenInBrowser(const std::string& url) override { opened.push_back(url); }
  std::string ChipListVersionText() const override { return chipListVersionText; }

  // Runs posted tasks until pred holds (checked after each task); false after a long wait,
  // which only a hanging check would need.
  template <typename Pred>
  bool RunUntil(Pred pred) {
    // One deadline for the whole wait, not a new one for each task.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition also covers a task that was queued before the wait began, whose
        // notification is already past.
        if (!posted_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return false;
        // The task is moved out and runs after the lock is released. It may post another task, and
        // locking the same mutex again on this thread would deadlock.
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }
  bool RunUntilFinished(const UpdateChecker& check) {
    return RunUntil([&] { return !check.UpdateCheckRunning(); });
  }
  // Runs what is queued now: tasks that arrive after their check object is gone.
  void RunQueued() {
    // The queue is swapped out so that the tasks run without the lock. A task posted by one of
    // them stays queued and is not run by this call.
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

  // The local chip list in the end-to-end tests: a reply with 09.05.2018.57 is not newer, one with
  // 10.06.2018.58 is newer in both parts.
  std::string chipListVersionText = "09.05.2018.57";
  std::vector<bool> answers;
  std::size_t nextAnswer = 0;
  // Keeps the callbacks in held instead of answering, as a question box does while the user has
  // not yet clicked.
  bool holdAnswers = false;
  std::vector<UpdateQuestion> asked;
  std::vector<std::function<void(bool)>> held;
  std::vector<std::string> opened;

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

constexpr const char* kDownloadPage = "https://fennark.example.org/download";

UpdateCheckOptions TestOptions(const TempFolder& temp, long totalTimeoutMs = 5000) {
  UpdateCheckOptions options;
  options.programVersion = "1.0.0.0";
  options.downloadPageUrl = kDownloadPage;
  options.tempFolder = temp.Path().string();
  options.dateFormat = "dd.MM.yyyy";
  options.http.connectTimeoutMs = 5000;
  options.http.totalTimeoutMs = totalTimeoutMs;
  options.http.maxReplyBytes = 4096;
  return options;
}

std::string UpdateInf(const std::string& version, const std::string& chipList,
                      const std::string& changes = "") {
  return "[Info]\r\nUpdate Version=" + version + "\r\nUpdate File=Fennark-" + version +
         ".tar.gz\r\nUpdate Changes=" + changes + "\r\nUpdate Chiplist=" + chipList + "\r\n";
}

const std::string kChipTitle = "Проверка обновления базы данных микросхем";
// Names the version, so it matches only the replies that offer 1.2.0.0.
const std::string kProgramTitle = "Обновление программы до 1.2.0.0";

// One server reply and all that may follow from it; opened counts how often the download page is
// opened.
struct EndToEndCase {
  const char* name;
  std::string reply;  // empty: nothing listens
  bool silent;
  std::vector<bool> answers;
  std::vector<std::string> lines;
  std::vector<std::string> titles;
  std::size_t opened;
};

TEST(UpdateCheckEndToEnd, RepliesGiveTheirLinesQuestionsAndNoTemporaryFile) {
  const std::string newerChipList = UpdateInf("1.0.0.0", "10.06.2018.58");
  const std::string newerProgram = UpdateInf("1.2.0.0", "09.05.2018.57", "Faster SPI reads");
  const std::string bothNewer = UpdateInf("1.2.0.0", "10.06.2018.58");
  // Twice the reply limit. It is sent with and without its length, so the limit must hold for the
  // announced size and for the bytes as they arrive.
  const std::string big(8192, ';');
  // With both newer, the chip list is asked about first, and No ends the check before the program
  // question. A chip list text that does not convert ends it silently even though the program is
  // newer; the scripted Yes there would expose a question. 404 and 500 give the connection lines
  // here, not those of CheckResponseCode, while 204 does get its own.
  const EndToEndCase cases[] = {
      {"newer chip list, Yes", Reply(200, "OK", newerChipList), false, {true}, {}, {kChipTitle}, 1},
      {"newer program, Yes", Reply(200, "OK", newerProgram), false, {true}, {}, {kProgramTitle}, 1},
      {"newer program, No", Reply(200, "OK", newerProgram), false, {false}, {}, {kProgramTitle}, 0},
      {"both newer, Yes Yes", Reply(200, "OK", bothNewer), false, {true, true}, {},
       {kChipTitle, kProgramTitle}, 2},
      {"both newer, No to the chip list", Reply(200, "OK", bothNewer), false, {false}, {},
       {kChipTitle}, 0},
      {"nothing newer", Reply(200, "OK", UpdateInf("1.0.0.0", "09.05.2018.57")), false, {}, {}, {},
       0},
      {"chip list that does not convert", Reply(200, "OK", UpdateInf("1.2.0.0", "soon.58")), false,
       {true}, {}, {}, 0},
      {"404", Reply(404, "Not Found", "<h1>Not Found</h1>"), false, {}, kNoConnectionLines, {}, 0},
      {"500", Reply(500, "Internal Server Error", ""), false, {}, kNoConnectionLines, {}, 0},
      {"301 not followed", Reply(301, "Moved Permanently", ""), false, {}, kNoConnectionLines, {},
       0},
      {"204", Reply(204, "No Content", ""), false, {},
       {"Произошла ошибка во время проверки обновления.", "Ошибка 204 - No Content"}, {}, 0},
      {"200 without [Info]", Reply(200, "OK", "<html>parked domain</html>"), false, {},
       kBadInfoLines, {}, 0},
      {"200 without Update File", Reply(200, "OK", "[Info]\nUpdate Version=2.0\nUpdate Chiplist=x\n"),
       false, {}, kBadInfoLines, {}, 0},
      {"oversized, announced", Reply(200, "OK", big), false, {}, kBadInfoLines, {}, 0},
      {"oversized, unannounced", Reply(200, "OK", big, false), false, {}, kBadInfoLines, {}, 0},
      {"refused connection", "", false, {}, kNoConnectionLines, {}, 0},
      {"server that never answers", "-", true, {}, kNoConnectionLines, {}, 0},
  };
  for (const EndToEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    std::optional<TinyHttpServer> server;
    // An empty reply means no server at all. The silent case therefore needs some text, "-",
    // though it is never sent.
    if (!c.reply.empty()) server.emplace(c.reply, c.silent);
    FakeHost host;
    host.answers = c.answers;
    LogModel log;
    // The silent server is given 300 ms, since that case can end only by the time-out. The checker
    // is declared last, so it is destroyed before the log, host, server and folder it works with.
    UpdateChecker check(host, log, TestOptions(temp, c.silent ? 300 : 5000));
    check.StartUpdateCheck(server ? server->Url() : RefusingUrl());
    // The check counts as running as soon as it is started, before this thread has run any task
    // for it.
    EXPECT_TRUE(check.UpdateCheckRunning());
    ASSERT_TRUE(host.RunUntilFinished(check));

    EXPECT_EQ(LineTexts(log), c.lines);
    std::vector<std::string> titles;
    for (const UpdateQuestion& q : host.asked) titles.push_back(q.title);
    EXPECT_EQ(titles, c.titles);
    // Compares number and address at once: each opening must go to the page set in the options,
    // not to anything named in the reply.
    EXPECT_EQ(host.opened, std::vector<std::string>(c.opened, kDownloadPage));
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
    if (server) {
      // Exactly one request: a failed status must not lead to another try at this server.
      EXPECT_EQ(server->Requests(), 1);
      EXPECT_EQ(server->LastRequestLine(), "GET /fennark/update/Update.inf HTTP/1.1");
    }
  }
}

TEST(UpdateCheckEndToEnd, ProgramQuestionCarriesTheChanges) {
  TempFolder temp;
  TinyHttpServer server(Reply(200, "OK", UpdateInf("1.2.0.0", "09.05.2018.57", "Faster SPI")));
  FakeHost host;
  LogModel log;
  UpdateChecker check(host, log, TestOptions(temp));
  check.StartUpdateCheck(server.Url());
  ASSERT_TRUE(host.RunUntilFinished(check));
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(host.asked[0].text,
            "Обнаружена новая версия программы: 1.2.0.0\r\nИзменения в версии: Faster SPI"
            "\r\nПерейти на страницу загрузки?");
}

TEST(UpdateCheckEndToEnd, OneCheckAtATime) {
  TempFolder temp;
  TinyHttpServer server(Reply(404, "Not Found", ""));
  FakeHost host;
  LogModel log;
  UpdateChecker check(host, log, TestOptions(temp));
  check.StartUpdateCheck(server.Url());
  // Must be ignored while the first check runs: one request and one pair of lines follow, not two.
  check.StartUpdateCheck(server.Url());  // the about box during the start-up check
  ASSERT_TRUE(host.RunUntilFinished(check));
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_EQ(LineTexts(log), kNoConnectionLines);

  // Once finished, a new check may start.
  check.StartUpdateCheck(server.Url());
  ASSERT_TRUE(host.RunUntilFinished(check));
  EXPECT_EQ(server.Requests(), 2);
  // The log is not cleared between checks, so the two runs leave two pairs of lines.
  EXPECT_EQ(log.Lines().size(), 4u);
}

TEST(UpdateCheckEndToEnd, NoTemporaryFolderGivesTheFileAccessLine) {
  TempFolder temp;
  FakeHost host;
  LogModel log;
  UpdateCheckOptions options = TestOptions(temp);
  // The folder does not exist, so the check cannot create its file. The address would refuse the
  // connection as well, but only the file access lines are expected, so the file problem must be
  // the one reported.
  options.tempFolder = temp.File("missing");
  UpdateChecker check(host, log, options);
  check.StartUpdateCheck(RefusingUrl());
  ASSERT_TRUE(host.RunUntilFinished(check));
  const std::vector<std::string> lines = LineTexts(log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Произошла ошибка во время доступа к файлу:");
  // The last six characters of the file name are left out of the comparison; what stands before
  // them must be the folder and "Update".
  EXPECT_EQ(lines[1].substr(0, lines[1].size() - 6), temp.File("missing") + "/Update");
}

TEST(UpdateCheckEndToEnd, ClosingDuringAnOpenQuestionEndsTheCheck) {
  TempFolder temp;
  TinyHttpServer server(Reply(200, "OK", UpdateInf("1.2.0.0", "10.06.2018.58")));
  FakeHost host;
  // Both the chip list and the program are newer in this reply, so an answer that still took
  // effect would show up as an opened page or a second question.
  host.holdAnswers = true;
  LogModel log;
  {
    UpdateChecker check(host, log, TestOptions(temp));
    check.StartUpdateCheck(server.Url());
    ASSERT_TRUE(host.RunUntil([&] { return !host.asked.empty(); }));
  }  // the window closes with the question still open
  ASSERT_FALSE(host.held.empty());
  // The callback outlives its checker, so it must notice that the checker is gone before it
  // touches it. The answer is Yes because No would open nothing in either case.
  host.held.front()(true);  // a late answer reaches nothing
  host.RunQueued();
  EXPECT_EQ(host.asked.size(), 1u);
  EXPECT_TRUE(host.opened.empty());
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
}

TEST(UpdateCheckEndToEnd, ClosingDuringTheTransferEndsTheCheck) {
  TempFolder temp;
  TinyHttpServer server("-", true);
  FakeHost host;
  LogModel log;
  {
    // The limit of 60 seconds is longer than the wait below, so the transfer cannot time out by
    // itself before the checker is destroyed.
    UpdateChecker check(host, log, TestOptions(temp, 60000));
    check.StartUpdateCheck(server.Url());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the server has read the request, so that the close falls within the transfer and
    // not before it. RunUntil would not do here: it looks at its condition again only after a
    // posted task, and a silent server gives no reason for one.
    while (server.Requests() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(server.Requests(), 1);
  }  // cancels the transfer instead of waiting for its timeout
  // Tasks posted before or during the close may still be queued. Running them now must neither
  // reach the destroyed checker nor write to the log.
  host.RunQueued();
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
}

}  // namespace
}  // namespace fennark
