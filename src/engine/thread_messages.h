#pragma once
// The worker message protocol: the parameter block a worker gets, its status codes, the window
// messages it posts (or sends) to the main window and the cancel message it finds in its own
// thread queue.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace fennark {

constexpr std::uint32_t WM_USER = 0x400;
constexpr std::uint32_t WM_THREAD_PROGRESS = WM_USER + 1;
constexpr std::uint32_t WM_THREAD_ERROR = WM_USER + 2;
constexpr std::uint32_t WM_THREAD_CANCEL = WM_USER + 5;

// The LParam of WM_THREAD_PROGRESS.
enum TThreadStatus : std::int32_t {
  tsProgressReset = 0,
  tsProgressStep = 1,
  tsEraseTick = 2,
  tsReadDone = -1,
  tsWriteDone = -2,
  tsReadAborted = -3,
  tsWriteAborted = -4,
  tsEraseDone = -5,
  tsEraseAborted = -6,
};

// The block a worker gets as its argument; every field a launcher does not set reads 0.
struct TThreadParams {
  std::uint32_t Size;
  std::uint16_t PageSize;
  const char* ChipStr;
  std::uint8_t EepromType;
  std::uint8_t* Buffer;
};

struct TMessage {
  std::uint32_t Msg;
  std::uintptr_t WParam;
  std::intptr_t LParam;
};

// The elapsed seconds of tsReadDone and tsWriteDone travel as the bits of a 32-bit float.
std::uintptr_t SecondsToWParam(float seconds);
float WParamToSeconds(std::uintptr_t wParam);

// Where a worker reports: the main window.
class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Queued; returns at once. False when the target is gone.
  virtual bool PostMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
  // Returns once the receiver has handled the message. False when the target is gone.
  virtual bool SendMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// The main window's queue. Workers post and send from their threads; the user-interface thread
// takes the messages in order with Drain. The window wakes its thread from the wake-up
// callback (which runs on the posting thread) and drains there; a test drains with Wait.
class WindowChannel : public MessageTarget {
 public:
  using Handler = std::function<void(const TMessage&)>;

  ~WindowChannel() override { Close(); }

  bool PostMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
  bool SendMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

  void SetWakeup(std::function<void()> wakeup);
  // Handles every message queued, one after the other; a handler may drain again (the
  // window processes its messages during long work). Returns the count handled.
  std::size_t Drain(const Handler& handler);
  // True once a message is queued, false when the time passed first.
  bool Wait(std::chrono::milliseconds timeout);
  // No more messages: senders waiting are let go, later posts fail.
  void Close();
  // Lets the senders of the messages being handled now go at once, the channel staying open:
  // a stop on this thread, inside the handling of a sent message (an erase tick lets the window
  // run its events), must not wait for a worker that waits for that handling to end.
  void ReleaseSenders();

 private:
  struct Entry {
    TMessage message;
    bool handled = false;
  };
  bool Queue(const std::shared_ptr<Entry>& entry);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Entry>> queue_;
  std::vector<std::shared_ptr<Entry>> handling_;  // taken by Drain, handler still running
  std::function<void()> wakeup_;
  bool closed_ = false;
};

// A worker's own message queue.
class ThreadQueue {
 public:
  void Post(const TMessage& message);
  // Takes the first message numbered msg out of the queue; false when there is none.
  bool Peek(std::uint32_t msg, TMessage* out = nullptr);

 private:
  std::mutex mu_;
  std::deque<TMessage> queue_;
};

// Worker queues by thread id (ids count from 1 and are never used twice).
std::uint32_t RegisterThreadQueue(std::shared_ptr<ThreadQueue> queue);
void UnregisterThreadQueue(std::uint32_t threadId);
// False, and nothing happens, when no running worker has that id (0 included).
bool PostThreadMessage(std::uint32_t threadId, std::uint32_t msg, std::uintptr_t wParam,
                       std::intptr_t lParam);

}  // namespace fennark
