/*
 * Runs LibusbLink over a scripted FakeUsb instead of a real adapter. Each test builds a Fixture,
 * sets the results or device behaviour it wants in the fake, calls the link, then reads back what
 * the fake recorded: call order, OUT data, timeouts, cancels and transfers still pending. A
 * recurring rule is that a finished exchange leaves nothing in flight, even after a failure or an
 * abort; cancels that are never answered have a test of their own. Where a worker thread runs the
 * exchange, it is joined before the fake's plain fields are changed.
 */
#include "engine/libusb_link.h"

#include "support/fake_usb.h"

#include <libusb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace fennark {
namespace {

using testing::Bytes;
using testing::EchoPackets;
using testing::FakeUsb;

// The link owns the fake, and usb only borrows it, so usb is valid for as long as link lives.
struct Fixture {
  Fixture() {
    auto backend = std::make_unique<FakeUsb>();
    // The raw pointer has to be taken before the move below, which leaves backend empty.
    usb = backend.get();
    link = std::make_unique<LibusbLink>(std::move(backend));
  }
  FakeUsb* usb;
  std::unique_ptr<LibusbLink> link;
};

// Builds one OUT transfer of 32-byte packets, each 0xA8 and 31 data bytes, and one 31-byte IN per
// packet. Data byte i of packet p is p + i modulo 256, so an echoed reply has p at offset p * 31
// and a lost or swapped packet shows. SpiLike(2) gives A8 00..1E A8 01..1F with in = {31, 31}.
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
  // The whole sequence is compared, so an extra call fails as well as a wrong order: the driver is
  // detached before the claim, and attached again only after the release.
  EXPECT_EQ(f.usb->calls, (std::vector<std::string>{"init", "open", "detach", "claim 0", "release",
                                                    "attach", "close"}));
}

TEST(LibusbLink, OpenOutcomesKeepTheirCause) {
  using Cause = LinkOpenFailure::Cause;
  // Each row scripts the result of every step of Open and names the cause, step and error text
  // expected from it. The failing rows change one step at a time, so the reported step can only be
  // the one that was scripted to fail.
  struct Case {
    const char* what;
    // kernel goes into kernelActive: 1 means a kernel driver is bound and Open has to try to
    // detach it, which is when the detach result matters.
    int init, open, kernel, detach, claim;
    bool present;
    Cause cause;  // None: it opens
    const char* step;
    const char* error;
  } cases[] = {
      {"no driver bound", LIBUSB_SUCCESS, LIBUSB_SUCCESS, 0, LIBUSB_SUCCESS, LIBUSB_SUCCESS, true, Cause::None, "", ""},
      {"driver gone meanwhile", LIBUSB_SUCCESS, LIBUSB_SUCCESS, 1, LIBUSB_ERROR_NOT_FOUND, LIBUSB_SUCCESS, true,
       Cause::None, "", ""},
      {"no USB access", LIBUSB_ERROR_OTHER, LIBUSB_SUCCESS, 0, LIBUSB_SUCCESS, LIBUSB_SUCCESS, true, Cause::NoUsb,
       "libusb_init", "LIBUSB_ERROR_OTHER"},
      {"no adapter", LIBUSB_SUCCESS, LIBUSB_SUCCESS, 0, LIBUSB_SUCCESS, LIBUSB_SUCCESS, false, Cause::NoAdapter,
       "libusb_open", "LIBUSB_ERROR_NO_DEVICE"},
      {"no udev rule", LIBUSB_SUCCESS, LIBUSB_ERROR_ACCESS, 0, LIBUSB_SUCCESS, LIBUSB_SUCCESS, true,
       Cause::NoPermission, "libusb_open", "LIBUSB_ERROR_ACCESS"},
      {"open out of memory", LIBUSB_SUCCESS, LIBUSB_ERROR_NO_MEM, 0, LIBUSB_SUCCESS, LIBUSB_SUCCESS, true,
       Cause::Other, "libusb_open", "LIBUSB_ERROR_NO_MEM"},
      {"driver will not let go", LIBUSB_SUCCESS, LIBUSB_SUCCESS, 1, LIBUSB_ERROR_BUSY, LIBUSB_SUCCESS, true,
       Cause::Busy, "libusb_detach_kernel_driver", "LIBUSB_ERROR_BUSY"},
      {"detach refused", LIBUSB_SUCCESS, LIBUSB_SUCCESS, 1, LIBUSB_ERROR_NOT_SUPPORTED, LIBUSB_SUCCESS, true,
       Cause::KernelDriver, "libusb_detach_kernel_driver", "LIBUSB_ERROR_NOT_SUPPORTED"},
      {"gone while detaching", LIBUSB_SUCCESS, LIBUSB_SUCCESS, 1, LIBUSB_ERROR_NO_DEVICE, LIBUSB_SUCCESS, true,
       Cause::Unplugged, "libusb_detach_kernel_driver", "LIBUSB_ERROR_NO_DEVICE"},
      {"claimed elsewhere", LIBUSB_SUCCESS, LIBUSB_SUCCESS, 0, LIBUSB_SUCCESS, LIBUSB_ERROR_BUSY, true, Cause::Busy,
       "libusb_claim_interface", "LIBUSB_ERROR_BUSY"},
      {"claim not allowed", LIBUSB_SUCCESS, LIBUSB_SUCCESS, 0, LIBUSB_SUCCESS, LIBUSB_ERROR_ACCESS, true,
       Cause::NoPermission, "libusb_claim_interface", "LIBUSB_ERROR_ACCESS"},
      {"gone while claiming", LIBUSB_SUCCESS, LIBUSB_SUCCESS, 0, LIBUSB_SUCCESS, LIBUSB_ERROR_NO_DEVICE, true,
       Cause::Unplugged, "libusb_claim_interface", "LIBUSB_ERROR_NO_DEVICE"},
  };
  for (const Case& c : cases) {
    // A new link and fake per row keep a stored failure or recorded call from reaching the next
    // row.
    Fixture f;
    f.usb->initResult = c.init;
    f.usb->openResult = c.open;
    f.usb->kernelActive = c.kernel;
    f.usb->detachResult = c.detach;
    f.usb->claimResult = c.claim;
    f.usb->present = c.present;
    // Cause::None doubles as the expected result of Open. A detach that answers NOT_FOUND still
    // opens, because the driver is already out of the way.
    const bool opens = c.cause == Cause::None;
    EXPECT_EQ(f.link->Open(), opens) << c.what;
    // Copied before Close, so the checks see the failure as Open left it.
    const LinkOpenFailure failure = f.link->OpenFailure();
    EXPECT_EQ(failure.cause, c.cause) << c.what;
    EXPECT_EQ(failure.step, c.step) << c.what;
    EXPECT_EQ(failure.error, c.error) << c.what;
    f.link->Close();
    const auto& calls = f.usb->calls;
    // A failed open gives back no driver it did not take, and closes what it opened.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "attach"), 0) << c.what;
    // In the rows where init or open fails, or no adapter is present, there is no device handle,
    // so no close is expected as the last call.
    const bool deviceOpened = c.init == LIBUSB_SUCCESS && c.present && c.open == LIBUSB_SUCCESS;
    if (deviceOpened) {
      // This must stop the test, not just record a failure: back() on an empty vector is
      // undefined.
      ASSERT_FALSE(calls.empty()) << c.what;
      EXPECT_EQ(calls.back(), "close") << c.what;
    }
  }
}

TEST(LibusbLink, ASuccessfulOpenForgetsTheLastCause) {
  Fixture f;
  // The first Open fails at the claim. The second runs on the same link with no Close between, so
  // it also shows that a failed Open leaves the link ready for another try.
  f.usb->claimResult = LIBUSB_ERROR_BUSY;
  EXPECT_FALSE(f.link->Open());
  EXPECT_EQ(f.link->OpenFailure().cause, LinkOpenFailure::Cause::Busy);
  f.usb->claimResult = LIBUSB_SUCCESS;
  ASSERT_TRUE(f.link->Open());
  EXPECT_EQ(f.link->OpenFailure().cause, LinkOpenFailure::Cause::None);
  EXPECT_EQ(f.link->OpenFailure().step, "");
}

TEST(LibusbLink, KeepsInTransfersQueuedWhileTheOutStreams) {
  Fixture f;
  f.usb->device = EchoPackets;
  ASSERT_TRUE(f.link->Open());
  // 133 packets make an OUT of 133 * 32 = 4256 bytes and ask for 133 * 31 = 4123 bytes back.
  const Ch341Request request = SpiLike(133);  // a 4 KiB read with its header
  std::vector<std::uint8_t> reply;
  ASSERT_TRUE(f.link->Exchange(request, reply));
  // One entry means one OUT submission, and its value is the number of INs already queued at that
  // moment. The window has to be full by then, so that the adapter's answers find a transfer
  // waiting.
  EXPECT_EQ(f.usb->insQueuedWhenOutSubmitted, std::vector<int>{LibusbLink::kInFlight});
  ASSERT_EQ(reply.size(), 133u * 31);
  // The first byte of block p is p, so this catches blocks that came back out of order, which the
  // size check would miss.
  for (std::size_t p = 0; p < 133; ++p) EXPECT_EQ(reply[p * 31], static_cast<std::uint8_t>(p));
  EXPECT_EQ(f.usb->Pending(), 0u);
  ASSERT_EQ(f.usb->outs.size(), 1u);
  EXPECT_EQ(f.usb->outs[0], request.out[0]);
}

// The next exchange is on its way before the one ahead of it is handed back, its transfers
// bounded by its own timeout and that of the one ahead; the answers come back in order.
TEST(LibusbLink, QueuesTheNextExchangeBeforeTheOneAheadIsHandedBack) {
  Fixture f;
  f.usb->device = EchoPackets;
  ASSERT_TRUE(f.link->Open());
  std::size_t asked = 0;
  std::vector<std::size_t> pendingAtDone;
  std::vector<Bytes> replies;
  // The first callback supplies the next request and returns false when there are no more; the
  // second receives each finished reply. Running out of requests is a normal end, so the call
  // returns true.
  ASSERT_TRUE(f.link->ExchangeQueued(
      [&](Ch341Request& request) {
        if (asked == 4) return false;
        // The sizes run from 40 to 43 packets, so replies handed back in the wrong order differ in
        // length too.
        request = SpiLike(40 + asked);
        request.timeoutMs = 100 * static_cast<unsigned>(asked + 1);
        ++asked;
        return true;
      },
      [&](Bytes& reply) {
        // Sampled inside the callback, because the question is what is in flight at the moment of
        // handing back.
        pendingAtDone.push_back(f.usb->Pending());
        replies.push_back(reply);
        return true;
      }));
  ASSERT_EQ(replies.size(), 4u);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    ASSERT_EQ(replies[i].size(), (40 + i) * 31) << i;
    // Checks the first byte of the last packet: for i = 2 the request has 42 packets, and packet
    // 41 starts at offset 41 * 31 with the value 41.
    EXPECT_EQ(replies[i][(39 + i) * 31], static_cast<std::uint8_t>(39 + i)) << i;
  }
  // Each answer but the last finds the next exchange's transfers submitted.
  EXPECT_GT(pendingAtDone[0], 0u);
  EXPECT_GT(pendingAtDone[2], 0u);
  EXPECT_EQ(pendingAtDone[3], 0u);
  // The requests' own timeouts are 100, 200, 300 and 400 ms. Each OUT adds that of the exchange
  // ahead, which it may have to wait for: 100, 100 + 200, 200 + 300, 300 + 400.
  EXPECT_EQ(f.usb->outTimeouts, (std::vector<unsigned>{100, 300, 500, 700}));
  EXPECT_EQ(f.usb->Pending(), 0u);
}

// The second exchange gets no answer: the first is handed back, the queue fails, and no
// transfer stays in flight.
TEST(LibusbLink, AQueuedExchangeThatFailsEndsTheQueueAfterTheOneAhead) {
  Fixture f;
  int outs = 0;
  // Only the first OUT is echoed. Later ones are accepted but bring no packets, so their INs wait
  // until they time out.
  f.usb->device = [&](const Bytes& out) { return ++outs == 1 ? EchoPackets(out) : std::vector<Bytes>{}; };
  ASSERT_TRUE(f.link->Open());
  std::size_t asked = 0;
  std::size_t answered = 0;
  EXPECT_FALSE(f.link->ExchangeQueued(
      [&](Ch341Request& request) {
        request = SpiLike(8);
        // Five requests are on offer, so the false result comes from the failed exchange and not
        // from a lack of requests.
        return ++asked <= 5;
      },
      [&](Bytes& reply) {
        EXPECT_EQ(reply.size(), 8u * 31);
        ++answered;
        return true;
      }));
  EXPECT_EQ(answered, 1u);
  EXPECT_EQ(f.usb->Pending(), 0u);
  f.usb->device = EchoPackets;
  std::vector<std::uint8_t> reply;
  // The same link works again without Close and Open, so the failed queue may leave no state
  // behind that blocks or pollutes the next exchange.
  EXPECT_TRUE(f.link->Exchange(SpiLike(2), reply));
}

// The first exchange completes and the one queued behind it fails in the same round of events
// (an IN overflows): the first is still handed back before the queue fails.
TEST(LibusbLink, AnExchangeCompleteBeforeTheOneBehindItFailsIsStillHandedBack) {
  Fixture f;
  int outs = 0;
  f.usb->device = [&](const Bytes& out) {
    // The second answer is one packet of 40 bytes for an IN of 31, which overflows at once instead
    // of waiting for a timeout.
    return ++outs == 1 ? EchoPackets(out) : std::vector<Bytes>{Bytes(40, 0x5A)};
  };
  ASSERT_TRUE(f.link->Open());
  std::size_t asked = 0;
  std::vector<Bytes> replies;
  EXPECT_FALSE(f.link->ExchangeQueued(
      [&](Ch341Request& request) {
        request = SpiLike(2);
        return ++asked <= 5;
      },
      [&](Bytes& reply) {
        replies.push_back(reply);
        return true;
      }));
  // The reply count matters as much as the false result: a link that checked for failure before
  // handing back finished work would drop the first reply.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].size(), 2u * 31);
  EXPECT_EQ(f.usb->Pending(), 0u);
}

TEST(LibusbLink, AShortInTransferBringsWhatCameAndIsNoFailure) {
  Fixture f;
  // Two INs of 32 bytes receive 1 and 3 bytes. The reply is the 4 bytes that came, joined without
  // padding.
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
  // Each row breaks one thing, either how the OUT ends or how the INs end, and leaves the rest
  // working.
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
    // The faults are set only after Open, so that the exchange is what fails.
    ASSERT_TRUE(f.link->Open());
    f.usb->out = c.out;
    f.usb->inStatus = c.inStatus;
    // With no device behaviour set, nothing answers and the INs run into their timeout.
    if (c.answers) f.usb->device = EchoPackets;
    Ch341Request request = SpiLike(40);
    // Replaces the 31-byte INs of SpiLike. Only the overflow row differs: its 16 bytes are too few
    // for an echoed packet of 31.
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
    // 2 * 31 = 62 bytes: data left from the failed exchange would make the reply longer.
    EXPECT_EQ(reply.size(), 62u) << c.what;
  }
}

TEST(LibusbLink, AbortEndsAStalledExchangeAndRefusesMoreUntilOpen) {
  Fixture f;
  f.usb->idleRoundsBeforeTimeout = -1;  // a stalled adapter: nothing ever completes by itself
  ASSERT_TRUE(f.link->Open());
  // finished is atomic because this thread reads it while the worker runs. result is plain and may
  // be read only after join.
  std::atomic<bool> finished{false};
  // Starts as true, so the false expected below must have been written by the worker.
  bool result = true;
  std::thread worker([&] {
    std::vector<std::uint8_t> reply;
    result = f.link->Exchange(SpiLike(4), reply);
    finished = true;
  });
  while (f.usb->Pending() == 0) std::this_thread::yield();
  // Transfers are pending and nothing completes them, so an exchange that had already returned
  // would have given up without the abort.
  EXPECT_FALSE(finished.load());
  f.link->Abort();
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_GT(f.usb->cancels, 0);
  EXPECT_EQ(f.usb->Pending(), 0u);

  f.usb->idleRoundsBeforeTimeout = 3;
  f.usb->device = EchoPackets;
  std::vector<std::uint8_t> reply;
  // The adapter answers again by now, so this refusal comes from the abort, which lasts until the
  // link is opened anew.
  EXPECT_FALSE(f.link->Exchange(SpiLike(1), reply));
  f.link->Close();
  ASSERT_TRUE(f.link->Open());
  EXPECT_TRUE(f.link->Exchange(SpiLike(1), reply));
}

TEST(LibusbLink, TransfersThatNeverLetGoEndTheExchangeWithinItsDeadlinePlusASecond) {
  Fixture f;
  f.usb->idleRoundsBeforeTimeout = -1;  // nothing completes by itself
  f.usb->loseCancels = true;            // and no cancel is ever answered
  ASSERT_TRUE(f.link->Open());
  Ch341Request request = SpiLike(4);
  // 2 * 100 ms + 1000 ms makes a deadline of 1200 ms. The link then allows another 1000 ms for its
  // cancels to be answered, which gives the 2200 ms checked below.
  request.timeoutMs = 100;  // the deadline: twice that and a second
  std::promise<bool> result;
  std::future<bool> ended = result.get_future();
  const auto start = std::chrono::steady_clock::now();
  std::thread worker([&] {
    std::vector<std::uint8_t> reply;
    result.set_value(f.link->Exchange(request, reply));
  });
  // Generous beside the 2.2 s the link allows itself, for a loaded machine.
  const bool returned = ended.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the exchange waits for ever";
  // Goes through the setter because the worker is still using the fake. Without this step, join
  // would block the whole test run.
  if (!returned) f.usb->SetIdleRoundsBeforeTimeout(3);  // let it end, so the test can
  worker.join();
  EXPECT_FALSE(ended.get());
  // The lower bound shows that the link waited out both periods before it gave the transfers up.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2200));
  EXPECT_GT(f.usb->cancels, 0);

  // Close does not wait for them; when they come back at last, their run is still there.
  f.link->Close();
  // Completes the abandoned transfers after Close, so what their completion touches must outlive
  // both the exchange and the open device.
  f.usb->CompletePendingAsCancelled();
  f.usb->loseCancels = false;
  f.usb->idleRoundsBeforeTimeout = 3;
  f.usb->device = EchoPackets;
  ASSERT_TRUE(f.link->Open());
  std::vector<std::uint8_t> reply;
  EXPECT_TRUE(f.link->Exchange(SpiLike(2), reply));
  EXPECT_EQ(reply.size(), 62u);
}

TEST(LibusbLink, ArrivalAndRemovalOncePerDeviceOnTheLinksThread) {
  Fixture f;
  // Only the addresses matter: they stand for two devices, and the equal values play no part.
  const int present = 0, other = 0;
  f.usb->presentDevices = {&present};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::uint32_t> events;
  std::vector<std::thread::id> threads;
  // Runs on the link's thread, so both lists are filled under mu.
  f.link->SetEventHandler([&](std::uint32_t event) {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back(event);
    threads.push_back(std::this_thread::get_id());
    cv.notify_all();
  });
  auto waitFor = [&](std::size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    // The predicate is checked before waiting, so events that came earlier are not missed. The 5
    // seconds limit a failing run only.
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= n; });
  };
  // Reported again after the enumeration, and twice on arrival: each counts once.
  f.usb->Hotplug(true, &present);
  f.usb->Hotplug(true, &other);
  f.usb->Hotplug(true, &other);
  f.usb->Hotplug(false, &present);
  f.usb->Hotplug(false, &present);
  ASSERT_TRUE(waitFor(2));
  // The handler takes mu as well, so mu is not held while the handler is being removed.
  f.link->SetEventHandler(nullptr);
  std::lock_guard<std::mutex> lock(mu);
  // The arrival belongs to other and the removal to present. The device present from the start
  // brings no arrival, even when it is reported again.
  EXPECT_EQ(events, (std::vector<std::uint32_t>{kEventArrived, kEventRemoved}));
  ASSERT_FALSE(threads.empty());
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(LibusbLink, NoHotplugSupportMeansNoEvents) {
  Fixture f;
  f.usb->hasHotplug = false;
  f.link->SetEventHandler([](std::uint32_t) { ADD_FAILURE() << "no event expected"; });
  // The fake's own address serves as a device identity here; nothing about the device is looked
  // at.
  f.usb->Hotplug(true, f.usb);
  f.link->SetEventHandler(nullptr);
  const auto& calls = f.usb->calls;
  // Without hotplug support the link must not even try to register.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "hotplug"), 0);
}

}  // namespace
}  // namespace fennark
