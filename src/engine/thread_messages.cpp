#include "engine/thread_messages.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace fennark {

std::uintptr_t SecondsToWParam(float seconds) {
  std::uint32_t bits;
  // Copies the bit pattern, not the number: 1.0f becomes 0x3F800000, where a cast would give 1 and
  // lose fractions.
  std::memcpy(&bits, &seconds, sizeof bits);
  return bits;
}

float WParamToSeconds(std::uintptr_t wParam) {
  const auto bits = static_cast<std::uint32_t>(wParam);
  float seconds;
  std::memcpy(&seconds, &bits, sizeof seconds);
  return seconds;
}

bool WindowChannel::Queue(const std::shared_ptr<Entry>& entry) {
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    queue_.push_back(entry);
    // Copied under the lock but called after it is released, so the callback may drain or post
    // without deadlocking on mu_.
    wakeup = wakeup_;
  }
  cv_.notify_all();
  if (wakeup) wakeup();
  return true;
}

bool WindowChannel::PostMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
  return Queue(std::make_shared<Entry>(Entry{{msg, wParam, lParam}}));
}

bool WindowChannel::SendMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
  auto entry = std::make_shared<Entry>(Entry{{msg, wParam, lParam}});
  if (!Queue(entry)) return false;
  std::unique_lock<std::mutex> lock(mu_);
  // The thread that drains must not wait here, as nobody would be left to mark the entry handled.
  // Close also ends the wait.
  cv_.wait(lock, [&] { return entry->handled || closed_; });
  return entry->handled;
}

void WindowChannel::SetWakeup(std::function<void()> wakeup) {
  std::lock_guard<std::mutex> lock(mu_);
  wakeup_ = std::move(wakeup);
}

std::size_t WindowChannel::Drain(const Handler& handler) {
  std::size_t count = 0;
  for (;;) {
    std::shared_ptr<Entry> entry;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (queue_.empty()) return count;
      entry = std::move(queue_.front());
      queue_.pop_front();
      handling_.push_back(entry);
    }
    // Handled also when the handler throws: its sender must not wait for ever.
    struct Done {
      WindowChannel& channel;
      const std::shared_ptr<Entry>& entry;
      ~Done() {
        {
          std::lock_guard<std::mutex> lock(channel.mu_);
          entry->handled = true;
          auto& h = channel.handling_;
          h.erase(std::find(h.begin(), h.end(), entry));
        }
        channel.cv_.notify_all();
      }
    } done{*this, entry};
    handler(entry->message);
    ++count;
  }
}

bool WindowChannel::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
}

void WindowChannel::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    // Unhandled messages are dropped; a waiting sender still shares ownership of its entry, so
    // reading handled stays valid.
    queue_.clear();
  }
  cv_.notify_all();
}

void WindowChannel::ReleaseSenders() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& entry : handling_) entry->handled = true;
  }
  cv_.notify_all();
}

void ThreadQueue::Post(const TMessage& message) {
  std::lock_guard<std::mutex> lock(mu_);
  queue_.push_back(message);
}

bool ThreadQueue::Peek(std::uint32_t msg, TMessage* out) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->Msg == msg) {
      if (out) *out = *it;
      queue_.erase(it);
      return true;
    }
  }
  return false;
}

namespace {

struct Queues {
  std::mutex mu;
  std::uint32_t lastId = 0;
  std::map<std::uint32_t, std::shared_ptr<ThreadQueue>> byId;
};

Queues& AllQueues() {
  static Queues queues;
  return queues;
}

}  // namespace

std::uint32_t RegisterThreadQueue(std::shared_ptr<ThreadQueue> queue) {
  Queues& q = AllQueues();
  std::lock_guard<std::mutex> lock(q.mu);
  // Incremented before use, so the first id is 1 and 0 can mean no worker.
  const std::uint32_t id = ++q.lastId;
  q.byId[id] = std::move(queue);
  return id;
}

void UnregisterThreadQueue(std::uint32_t threadId) {
  Queues& q = AllQueues();
  std::lock_guard<std::mutex> lock(q.mu);
  q.byId.erase(threadId);
}

bool PostThreadMessage(std::uint32_t threadId, std::uint32_t msg, std::uintptr_t wParam,
                       std::intptr_t lParam) {
  Queues& q = AllQueues();
  std::lock_guard<std::mutex> lock(q.mu);
  const auto it = q.byId.find(threadId);
  if (it == q.byId.end()) return false;
  it->second->Post({msg, wParam, lParam});
  return true;
}

}  // namespace fennark
