/*
 * Checks the message layer between worker threads and a window: numbers and float packing first,
 * then WindowChannel, then the per-thread queues that carry a cancel the other way. In the channel
 * tests a worker thread posts or sends while the test thread plays the window and calls Drain. The
 * tests of blocking sends first Wait for the message to be queued, so what follows meets a sender
 * that is already inside SendMessage.
 */
#include "engine/thread_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace fennark {
namespace {

TEST(ThreadMessages, NumbersAndCodes) {
  EXPECT_EQ(WM_THREAD_PROGRESS, 0x401u);
  EXPECT_EQ(WM_THREAD_ERROR, 0x402u);
  EXPECT_EQ(WM_THREAD_CANCEL, 0x405u);
  EXPECT_EQ(tsEraseAborted, -6);
  EXPECT_EQ(tsEraseTick, 2);
  const TThreadParams zero{};
  EXPECT_EQ(zero.Size, 0u);
  EXPECT_EQ(zero.ChipStr, nullptr);
  EXPECT_EQ(zero.Buffer, nullptr);
}

TEST(ThreadMessages, SecondsTravelAsFloatBits) {
  // 1.5 is 1.1 in binary with exponent 0: the biased exponent 127 gives 0x3F800000 and the half
  // sets the top fraction bit, 0x400000, together 0x3FC00000.
  EXPECT_EQ(SecondsToWParam(1.5f), 0x3FC00000u);
  EXPECT_EQ(WParamToSeconds(0x3FC00000u), 1.5f);
  // A conversion by value would cut 0.000004 down to 0; carrying the bits brings the same float
  // back.
  EXPECT_EQ(WParamToSeconds(SecondsToWParam(0.000004f)), 0.000004f);
}

TEST(WindowChannel, PostedMessagesArriveInOrderAndWakeTheReceiver) {
  WindowChannel channel;
  std::atomic<int> wakeups{0};
  channel.SetWakeup([&] { ++wakeups; });
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) channel.PostMessage(WM_THREAD_PROGRESS, 0, i);
  });
  worker.join();
  std::vector<std::intptr_t> got;
  EXPECT_EQ(channel.Drain([&](const TMessage& m) { got.push_back(m.LParam); }), 100u);
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
  // The wakeup runs once per posted message, not once per batch, even though nothing was drained
  // in between.
  EXPECT_EQ(wakeups.load(), 100);
  EXPECT_FALSE(channel.Wait(std::chrono::milliseconds(1)));
}

TEST(WindowChannel, SendWaitsUntilTheMessageWasHandled) {
  WindowChannel channel;
  std::atomic<bool> returned{false};
  std::atomic<bool> handled{false};
  std::thread worker([&] {
    EXPECT_TRUE(channel.SendMessage(WM_THREAD_PROGRESS, 0, tsEraseTick));
    EXPECT_TRUE(handled.load());
    returned = true;
  });
  ASSERT_TRUE(channel.Wait(std::chrono::seconds(5)));
  // The pause gives a sender that returns too early the time to set the flag; without it the check
  // below could pass by luck.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());
  channel.Drain([&](const TMessage& m) {
    EXPECT_EQ(m.LParam, tsEraseTick);
    handled = true;
  });
  worker.join();
  EXPECT_TRUE(returned.load());
}

TEST(WindowChannel, AHandlerMayDrainAgainAndOrderHolds) {
  WindowChannel channel;
  for (int i = 0; i < 3; ++i) channel.PostMessage(WM_THREAD_PROGRESS, 0, i);
  std::vector<std::intptr_t> got;
  std::function<void(const TMessage&)> handler = [&](const TMessage& m) {
    // Recorded before the nested Drain, so 0 stands ahead of whatever the inner call delivers, and
    // got must read 0, 1, 2 whichever level hands over the rest.
    got.push_back(m.LParam);
    if (m.LParam == 0) channel.Drain(handler);  // the window processes its messages
  };
  channel.Drain(handler);
  EXPECT_EQ(got, (std::vector<std::intptr_t>{0, 1, 2}));
}

TEST(WindowChannel, ClosingLetsAWaitingSenderGo) {
  WindowChannel channel;
  std::thread worker([&] { EXPECT_FALSE(channel.SendMessage(WM_THREAD_PROGRESS, 0, tsEraseTick)); });
  ASSERT_TRUE(channel.Wait(std::chrono::seconds(5)));
  channel.Close();
  worker.join();
  EXPECT_FALSE(channel.PostMessage(WM_THREAD_PROGRESS, 0, 0));
}

// A stop inside the handling of a sent message lets its sender go before the handler ends; the
// channel stays open, and a message handled only later is not released early.
TEST(WindowChannel, ReleaseLetsTheSenderOfTheMessageBeingHandledGo) {
  WindowChannel channel;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    EXPECT_TRUE(channel.SendMessage(WM_THREAD_PROGRESS, 0, tsEraseTick));
    returned = true;
  });
  ASSERT_TRUE(channel.Wait(std::chrono::seconds(5)));
  bool releasedWhileHandling = false;
  channel.Drain([&](const TMessage&) {
    channel.ReleaseSenders();
    // The deadline turns a sender that is never released into a failed check instead of a handler
    // that spins forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!returned && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    releasedWhileHandling = returned;
  });
  worker.join();
  EXPECT_TRUE(releasedWhileHandling);

  std::atomic<bool> second{false};
  std::thread next([&] {
    EXPECT_TRUE(channel.SendMessage(WM_THREAD_PROGRESS, 0, tsEraseTick));
    second = true;
  });
  ASSERT_TRUE(channel.Wait(std::chrono::seconds(5)));
  channel.ReleaseSenders();  // nothing is being handled: the queued message waits
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(second.load());
  channel.Drain([](const TMessage&) {});
  next.join();
  EXPECT_TRUE(second.load());
}

TEST(ThreadQueues, CancelReachesOnlyARunningWorker) {
  EXPECT_FALSE(PostThreadMessage(0, WM_THREAD_CANCEL, 0, 0));
  auto queue = std::make_shared<ThreadQueue>();
  const std::uint32_t id = RegisterThreadQueue(queue);
  EXPECT_NE(id, 0u);
  EXPECT_FALSE(queue->Peek(WM_THREAD_CANCEL));
  // Another message goes in ahead of the cancel, so Peek has to pick by number and leave the
  // earlier one queued.
  EXPECT_TRUE(PostThreadMessage(id, WM_USER + 9, 0, 0));
  EXPECT_TRUE(PostThreadMessage(id, WM_THREAD_CANCEL, 0, 0));
  TMessage m{};
  EXPECT_TRUE(queue->Peek(WM_THREAD_CANCEL, &m));
  EXPECT_EQ(m.Msg, WM_THREAD_CANCEL);
  EXPECT_FALSE(queue->Peek(WM_THREAD_CANCEL));  // taken out
  EXPECT_TRUE(queue->Peek(WM_USER + 9));
  UnregisterThreadQueue(id);
  EXPECT_FALSE(PostThreadMessage(id, WM_THREAD_CANCEL, 0, 0));
  // Registering the same queue again gives a new id, so a cancel sent to an old id cannot hit a
  // later worker.
  EXPECT_NE(RegisterThreadQueue(queue), id);
}

}  // namespace
}  // namespace fennark
