#include "engine/libusb_link.h"

#include <libusb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace fennark {
namespace {

using Bytes = std::vector<std::uint8_t>;

// libusb as the link sees it, with a scripted adapter behind it. Transfers complete inside
// HandleEvents: OUT data reach the device, which queues reply packets for the INs; an IN that
// gets nothing times out after a few idle rounds, as the libusb timeout would end it.
class FakeUsb : public usb::Backend {
 public:
  enum class Out { Complete, Short, Error, Stall, TimedOut };

  // Configuration.
  int initResult = LIBUSB_SUCCESS;
  bool present = true;
  int kernelActive = 0;
  int detachResult = LIBUSB_SUCCESS;
  bool hasHotplug = true;
  Out out = Out::Complete;
  int inStatus = LIBUSB_TRANSFER_COMPLETED;  // for every IN that gets data
  int idleRoundsBeforeTimeout = 3;           // < 0: never
  // The adapter: the reply packets an OUT transfer causes.
  std::function<std::vector<Bytes>(const Bytes&)> device = [](const Bytes&) {
    return std::vector<Bytes>{};
  };

  // What happened.
  std::vector<std::string> calls;
  std::vector<Bytes> outs;
  std::vector<int> insQueuedWhenOutSubmitted;
  int cancels = 0;
  std::size_t Pending() {
    std::lock_guard<std::mutex> lock(mu_);
    return pending_.size();
  }

  int Init() override { return Log("init"), initResult; }
  bool HasHotplug() override { return hasHotplug; }
  int OpenDevice(std::uint16_t vid, std::uint16_t pid) override {
    Log("open");
    EXPECT_EQ(vid, 0x1A86);
    EXPECT_EQ(pid, 0x5512);
    return present ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
  }
  void CloseDevice() override { Log("close"); }
  int KernelDriverActive(int) override { return kernelActive; }
  int DetachKernelDriver(int) override { return Log("detach"), detachResult; }
  int AttachKernelDriver(int) override { return Log("attach"), LIBUSB_SUCCESS; }
  int ClaimInterface(int i) override { return Log("claim " + std::to_string(i)), LIBUSB_SUCCESS; }
  int ReleaseInterface(int) override { return Log("release"), LIBUSB_SUCCESS; }

  int Submit(usb::Transfer& t) override {
    std::lock_guard<std::mutex> lock(mu_);
    EXPECT_GT(t.timeoutMs, 0u);
    if (t.endpoint == LibusbLink::kEndpointOut) {
      insQueuedWhenOutSubmitted.push_back(static_cast<int>(
          std::count_if(pending_.begin(), pending_.end(),
                        [](usb::Transfer* p) { return p->endpoint == LibusbLink::kEndpointIn; })));
    }
    pending_.push_back(&t);
    return LIBUSB_SUCCESS;
  }
  int Cancel(usb::Transfer& t) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++cancels;
    cancelled_.insert(&t);
    return LIBUSB_SUCCESS;
  }

  int HandleEvents(int, int* completed) override {
    std::vector<std::pair<usb::Transfer*, int>> done;
    std::vector<std::pair<bool, const void*>> hotplug;
    {
      std::lock_guard<std::mutex> lock(mu_);
      hotplug.swap(hotplugQueue_);
      // OUT transfers reach the device first; their replies feed the INs in order.
      for (usb::Transfer* t : std::vector<usb::Transfer*>(pending_)) {
        if (t->endpoint != LibusbLink::kEndpointOut) continue;
        int status = LIBUSB_TRANSFER_COMPLETED;
        t->actualLength = t->length;
        if (cancelled_.count(t)) {
          status = LIBUSB_TRANSFER_CANCELLED;
          t->actualLength = 0;
        } else if (out == Out::Short) {
          t->actualLength = t->length - 1;
        } else if (out != Out::Complete) {
          status = out == Out::Error ? LIBUSB_TRANSFER_ERROR
                   : out == Out::Stall ? LIBUSB_TRANSFER_STALL
                                       : LIBUSB_TRANSFER_TIMED_OUT;
          t->actualLength = 0;
        }
        if (status == LIBUSB_TRANSFER_COMPLETED) {
          const Bytes data(t->buffer, t->buffer + t->actualLength);
          outs.push_back(data);
          for (Bytes& packet : device(data)) replies_.push_back(std::move(packet));
        }
        Remove(t);
        done.emplace_back(t, status);
      }
      for (usb::Transfer* t : std::vector<usb::Transfer*>(pending_)) {
        if (cancelled_.count(t)) {
          t->actualLength = 0;
          Remove(t);
          done.emplace_back(t, LIBUSB_TRANSFER_CANCELLED);
          continue;
        }
        if (replies_.empty()) break;  // INs complete in order
        Bytes packet = std::move(replies_.front());
        replies_.pop_front();
        int status = inStatus;
        if (packet.size() > static_cast<std::size_t>(t->length)) {
          status = LIBUSB_TRANSFER_OVERFLOW;
          packet.resize(t->length);
        }
        std::copy(packet.begin(), packet.end(), t->buffer);
        t->actualLength = static_cast<int>(packet.size());
        Remove(t);
        done.emplace_back(t, status);
      }
      if (done.empty() && !pending_.empty() && idleRoundsBeforeTimeout >= 0 &&
          ++idle_ > idleRoundsBeforeTimeout) {
        usb::Transfer* t = pending_.front();
        t->actualLength = 0;
        Remove(t);
        done.emplace_back(t, LIBUSB_TRANSFER_TIMED_OUT);
      }
      if (!done.empty()) idle_ = 0;
    }
    for (auto [t, status] : done) {
      t->status = status;
      t->done(*t);
    }
    for (auto [arrived, device] : hotplug) hotplugFn_(arrived, device);
    if (done.empty() && hotplug.empty() && !(completed && *completed)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return LIBUSB_SUCCESS;
  }

  void Interrupt() override {}

  int RegisterHotplug(std::uint16_t, std::uint16_t, HotplugFn fn) override {
    Log("hotplug");
    hotplugFn_ = std::move(fn);
    for (const void* device : presentDevices) hotplugFn_(true, device);
    return LIBUSB_SUCCESS;
  }
  void DeregisterHotplug() override {}

  // Delivered on the thread that handles events next.
  void Hotplug(bool arrived, const void* device) {
    std::lock_guard<std::mutex> lock(mu_);
    hotplugQueue_.emplace_back(arrived, device);
  }
  std::vector<const void*> presentDevices;

 private:
  void Log(std::string call) {
    std::lock_guard<std::mutex> lock(logMu_);
    calls.push_back(std::move(call));
  }
  void Remove(usb::Transfer* t) {
    pending_.erase(std::find(pending_.begin(), pending_.end(), t));
    cancelled_.erase(t);
  }

  std::mutex mu_;
  std::mutex logMu_;
  std::vector<usb::Transfer*> pending_;
  std::set<usb::Transfer*> cancelled_;
  std::deque<Bytes> replies_;
  std::vector<std::pair<bool, const void*>> hotplugQueue_;
  HotplugFn hotplugFn_;
  int idle_ = 0;
};

struct Fixture {
  Fixture() {
    auto backend = std::make_unique<FakeUsb>();
    usb = backend.get();
    link = std::make_unique<LibusbLink>(std::move(backend));
  }
  FakeUsb* usb;
  std::unique_ptr<LibusbLink> link;
};

// An adapter that answers every command packet with as many bytes as it asks for (A8 style).
std::vector<Bytes> EchoPackets(const Bytes& out) {
  std::vector<Bytes> replies;
  for (std::size_t at = 0; at < out.size(); at += 32) {
    const std::size_t n = std::min<std::size_t>(32, out.size() - at);
    replies.emplace_back(out.begin() + at + 1, out.begin() + at + n);
  }
  return replies;
}

Ch341Request SpiLike(std::size_t packets) {
  Ch341Request r;
  Bytes out;
  for (std::size_t p = 0; p < packets; ++p) {
    out.push_back(0xA8);
    for (int i = 0; i < 31; ++i) out.push_back(static_cast<std::uint8_t>(p + i));
  }
  r.out.push_back(out);
  r.in.assign(packets, 31);
  return r;
}

TEST(LibusbLink, OpenDetachesTheKernelDriverAndCloseGivesItBack) {
  Fixture f;
  f.usb->kernelActive = 1;
  ASSERT_TRUE(f.link->Open());
  f.link->Close();
  EXPECT_EQ(f.usb->calls, (std::vector<std::string>{"init", "open", "detach", "claim 0", "release",
                                                    "attach", "close"}));
}

TEST(LibusbLink, OpenOutcomes) {
  struct Case {
    const char* what;
    int init, kernel, detach;
    bool present, opens;
  } cases[] = {
      {"no driver bound", LIBUSB_SUCCESS, 0, LIBUSB_SUCCESS, true, true},
      {"driver gone meanwhile", LIBUSB_SUCCESS, 1, LIBUSB_ERROR_NOT_FOUND, true, true},
      {"driver will not let go", LIBUSB_SUCCESS, 1, LIBUSB_ERROR_BUSY, true, false},
      {"no adapter", LIBUSB_SUCCESS, 0, LIBUSB_SUCCESS, false, false},
      {"no USB access", LIBUSB_ERROR_OTHER, 0, LIBUSB_SUCCESS, true, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.usb->initResult = c.init;
    f.usb->kernelActive = c.kernel;
    f.usb->detachResult = c.detach;
    f.usb->present = c.present;
    EXPECT_EQ(f.link->Open(), c.opens) << c.what;
    f.link->Close();
    const auto& calls = f.usb->calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "attach"), 0) << c.what;
    if (c.opens) EXPECT_EQ(calls.back(), "close") << c.what;
  }
}

TEST(LibusbLink, KeepsInTransfersQueuedWhileTheOutStreams) {
  Fixture f;
  f.usb->device = EchoPackets;
  ASSERT_TRUE(f.link->Open());
  const Ch341Request request = SpiLike(133);  // a 4 KiB read with its header
  std::vector<std::uint8_t> reply;
  ASSERT_TRUE(f.link->Exchange(request, reply));
  EXPECT_EQ(f.usb->insQueuedWhenOutSubmitted, std::vector<int>{LibusbLink::kInFlight});
  ASSERT_EQ(reply.size(), 133u * 31);
  for (std::size_t p = 0; p < 133; ++p) EXPECT_EQ(reply[p * 31], static_cast<std::uint8_t>(p));
  EXPECT_EQ(f.usb->Pending(), 0u);
  ASSERT_EQ(f.usb->outs.size(), 1u);
  EXPECT_EQ(f.usb->outs[0], request.out[0]);
}

TEST(LibusbLink, AShortInTransferBringsWhatCameAndIsNoFailure) {
  Fixture f;
  f.usb->device = [](const Bytes&) { return std::vector<Bytes>{{0x00}, {1, 2, 3}}; };
  ASSERT_TRUE(f.link->Open());
  Ch341Request request;
  request.out.push_back({0xAA, 0x80, 0xA0, 0x00});
  request.in = {32, 32};
  std::vector<std::uint8_t> reply;
  ASSERT_TRUE(f.link->Exchange(request, reply));
  EXPECT_EQ(reply, (Bytes{0x00, 1, 2, 3}));
}

TEST(LibusbLink, FailedTransfersFailTheExchangeAndLeaveNothingInFlight) {
  struct Case {
    const char* what;
    FakeUsb::Out out;
    int inStatus;
    bool answers;       // the adapter sends replies
    int inSize;         // size of each IN transfer
  } cases[] = {
      {"OUT taken short", FakeUsb::Out::Short, LIBUSB_TRANSFER_COMPLETED, true, 31},
      {"OUT error", FakeUsb::Out::Error, LIBUSB_TRANSFER_COMPLETED, true, 31},
      {"OUT stall", FakeUsb::Out::Stall, LIBUSB_TRANSFER_COMPLETED, true, 31},
      {"OUT timed out", FakeUsb::Out::TimedOut, LIBUSB_TRANSFER_COMPLETED, true, 31},
      {"IN error", FakeUsb::Out::Complete, LIBUSB_TRANSFER_ERROR, true, 31},
      {"IN gone", FakeUsb::Out::Complete, LIBUSB_TRANSFER_NO_DEVICE, true, 31},
      {"IN times out", FakeUsb::Out::Complete, LIBUSB_TRANSFER_COMPLETED, false, 31},
      {"IN overflow", FakeUsb::Out::Complete, LIBUSB_TRANSFER_COMPLETED, true, 16},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.link->Open());
    f.usb->out = c.out;
    f.usb->inStatus = c.inStatus;
    if (c.answers) f.usb->device = EchoPackets;
    Ch341Request request = SpiLike(40);
    request.in.assign(40, static_cast<std::uint16_t>(c.inSize));
    std::vector<std::uint8_t> reply;
    EXPECT_FALSE(f.link->Exchange(request, reply)) << c.what;
    EXPECT_EQ(f.usb->Pending(), 0u) << c.what;

    // The link stays usable.
    f.usb->out = FakeUsb::Out::Complete;
    f.usb->inStatus = LIBUSB_TRANSFER_COMPLETED;
    f.usb->device = EchoPackets;
    reply.clear();
    EXPECT_TRUE(f.link->Exchange(SpiLike(2), reply)) << c.what;
    EXPECT_EQ(reply.size(), 62u) << c.what;
  }
}

TEST(LibusbLink, AbortEndsAStalledExchangeAndRefusesMoreUntilOpen) {
  Fixture f;
  f.usb->idleRoundsBeforeTimeout = -1;  // a stalled adapter: nothing ever completes by itself
  ASSERT_TRUE(f.link->Open());
  std::atomic<bool> finished{false};
  bool result = true;
  std::thread worker([&] {
    std::vector<std::uint8_t> reply;
    result = f.link->Exchange(SpiLike(4), reply);
    finished = true;
  });
  while (f.usb->Pending() == 0) std::this_thread::yield();
  EXPECT_FALSE(finished.load());
  f.link->Abort();
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_GT(f.usb->cancels, 0);
  EXPECT_EQ(f.usb->Pending(), 0u);

  f.usb->idleRoundsBeforeTimeout = 3;
  f.usb->device = EchoPackets;
  std::vector<std::uint8_t> reply;
  EXPECT_FALSE(f.link->Exchange(SpiLike(1), reply));
  f.link->Close();
  ASSERT_TRUE(f.link->Open());
  EXPECT_TRUE(f.link->Exchange(SpiLike(1), reply));
}

TEST(LibusbLink, ArrivalAndRemovalOncePerDeviceOnTheLinksThread) {
  Fixture f;
  const int present = 0, other = 0;
  f.usb->presentDevices = {&present};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::uint32_t> events;
  std::vector<std::thread::id> threads;
  f.link->SetEventHandler([&](std::uint32_t event) {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back(event);
    threads.push_back(std::this_thread::get_id());
    cv.notify_all();
  });
  auto waitFor = [&](std::size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= n; });
  };
  // Reported again after the enumeration, and twice on arrival: each counts once.
  f.usb->Hotplug(true, &present);
  f.usb->Hotplug(true, &other);
  f.usb->Hotplug(true, &other);
  f.usb->Hotplug(false, &present);
  f.usb->Hotplug(false, &present);
  ASSERT_TRUE(waitFor(2));
  f.link->SetEventHandler(nullptr);
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(events, (std::vector<std::uint32_t>{kEventArrived, kEventRemoved}));
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(LibusbLink, NoHotplugSupportMeansNoEvents) {
  Fixture f;
  f.usb->hasHotplug = false;
  f.link->SetEventHandler([](std::uint32_t) { ADD_FAILURE() << "no event expected"; });
  f.usb->Hotplug(true, f.usb);
  f.link->SetEventHandler(nullptr);
  const auto& calls = f.usb->calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "hotplug"), 0);
}

}  // namespace
}  // namespace fennark
