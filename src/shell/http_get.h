#pragma once
// One HTTP GET into a file, on the calling thread, with a connect timeout, a total timeout and a
// cap on the size of the reply; another thread may cancel it at once.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

namespace fennark {

struct HttpGetOptions {
  long connectTimeoutMs = 10000;
  long totalTimeoutMs = 30000;
  std::size_t maxReplyBytes = 16 * 1024;  // an update notice is a few hundred bytes
};

enum class HttpGetStatus {
  Done,         // a reply arrived whole; see responseCode
  Failed,       // no connection, timeout, broken reply
  TooLarge,     // the reply was longer than maxReplyBytes; nothing more was read
  WriteFailed,  // the output file took fewer bytes than offered
  Cancelled,
};

struct HttpGetResult {
  HttpGetStatus status = HttpGetStatus::Failed;
  long responseCode = -1;  // -1 while no status line was received
  std::string error;       // what failed, for a person reading a trace
};

// The HTTP client: redirects are not followed, so a 3xx reply is an answer like any other.
class HttpGet {
 public:
  HttpGet();
  ~HttpGet();
  HttpGet(const HttpGet&) = delete;
  HttpGet& operator=(const HttpGet&) = delete;

  HttpGetResult Get(const std::string& url, std::FILE* out, const HttpGetOptions& options);

  // Any thread: a running Get returns Cancelled at once, and a later one does not start.
  void Cancel();

 private:
  static std::size_t OnData(char* data, std::size_t size, std::size_t count, void* self);

  void* easy_;
  void* multi_;
  std::atomic<bool> cancelled_{false};
  std::FILE* out_ = nullptr;
  std::size_t received_ = 0;
  std::size_t maxReplyBytes_ = 0;
  bool tooLarge_ = false;
  bool writeFailed_ = false;
};

}  // namespace fennark
