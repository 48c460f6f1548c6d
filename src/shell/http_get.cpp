#include "shell/http_get.h"

#include "fennark_version.h"

#include <curl/curl.h>

#include <mutex>

namespace fennark {
namespace {

CURL* Easy(void* p) { return static_cast<CURL*>(p); }
CURLM* Multi(void* p) { return static_cast<CURLM*>(p); }

}  // namespace

HttpGet::HttpGet() {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
}

HttpGet::~HttpGet() {
  curl_multi_cleanup(Multi(multi_));
  curl_easy_cleanup(Easy(easy_));
}

void HttpGet::Cancel() {
  cancelled_ = true;
  if (multi_) curl_multi_wakeup(Multi(multi_));
}

std::size_t HttpGet::OnData(char* data, std::size_t size, std::size_t count, void* p) {
  auto* self = static_cast<HttpGet*>(p);
  const std::size_t n = size * count;
  if (self->received_ + n > self->maxReplyBytes_) {
    self->tooLarge_ = true;
    return 0;  // ends the transfer
  }
  if (std::fwrite(data, 1, n, self->out_) != n) {
    self->writeFailed_ = true;
    return 0;
  }
  self->received_ += n;
  return n;
}

HttpGetResult HttpGet::Get(const std::string& url, std::FILE* out,
                             const HttpGetOptions& options) {
  HttpGetResult result;
  if (!easy_ || !multi_) {
    result.error = "the HTTP client could not be created";
    return result;
  }
  out_ = out;
  received_ = 0;
  maxReplyBytes_ = options.maxReplyBytes;
  tooLarge_ = writeFailed_ = false;

  CURL* easy = Easy(easy_);
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(options.maxReplyBytes));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Fennark/" FENNARK_VERSION);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpGet::OnData);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);

  CURLcode code = CURLE_OK;
  bool finished = false;
  curl_multi_add_handle(Multi(multi_), easy);
  while (!cancelled_) {
    int running = 0;
    if (curl_multi_perform(Multi(multi_), &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(Multi(multi_), &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        code = msg->data.result;
        finished = true;
      }
    }
    if (finished || running == 0) break;
    curl_multi_poll(Multi(multi_), nullptr, 0, 1000, nullptr);
  }
  curl_multi_remove_handle(Multi(multi_), easy);

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  result.responseCode = status > 0 ? status : -1;
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

  if (cancelled_) {
    result.status = HttpGetStatus::Cancelled;
  } else if (tooLarge_ || code == CURLE_FILESIZE_EXCEEDED) {
    result.status = HttpGetStatus::TooLarge;
  } else if (writeFailed_) {
    result.status = HttpGetStatus::WriteFailed;
  } else if (finished && code == CURLE_OK) {
    result.status = HttpGetStatus::Done;
  } else if (!finished) {
    result.error = "the transfer did not finish";
  } else {
    result.error = errorText[0] ? errorText : curl_easy_strerror(code);
  }
  return result;
}

}  // namespace fennark
