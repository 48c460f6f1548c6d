#include "engine/ch341.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "engine/ch341_packets.h"
#include "engine/sim/sim_chips.h"
#include "support/sim_rig.h"

namespace fennark {
namespace {

using testing::OutBytes;
using testing::Path;
using testing::Pattern;
using testing::SimRig;
using Bytes = std::vector<std::uint8_t>;

// An SPI device that answers each byte with the one before it, and records what it saw.
class EchoSpi : public sim::SpiDevice {
 public:
  // Clearing here and not in Deselect leaves the bytes of the latest chip-select cycle in seen
  // once the call has returned, so a test can compare them directly.
  void Select() override {
    ++selects;
    seen.clear();
  }
  void Deselect() override { ++deselects; }
  // The reply is fixed before the incoming byte is stored, which gives the delay of one byte:
  // sending 1, 2, 3 to a fresh device returns 0x5A, 1, 2. The stored byte outlives Deselect, so
  // the next cycle starts with it unless the test resets last.
  std::uint8_t Transfer(std::uint8_t mosi) override {
    seen.push_back(mosi);
    const std::uint8_t out = last;
    last = mosi;
    return out;
  }
  std::vector<std::uint8_t>& Memory() override { return seen; }
  int selects = 0;
  int deselects = 0;
  std::uint8_t last = 0x5A;
  Bytes seen;
};

TEST(Ch341Open, InitialisesTheAdapterAndRefusesWithoutOne) {
  SimRig rig;
  rig.lib->CH341CloseDevice(0);
  rig.tap->Forget();
  EXPECT_EQ(rig.lib->CH341OpenDevice(1), -1);
  EXPECT_EQ(rig.lib->CH341OpenDevice(0), Ch341::kHandle);
  const auto requests = rig.tap->Requests();
  ASSERT_EQ(requests.size(), 1u);
  Bytes expected = {0xAA, 0x61, 0x00};
  expected.resize(32, 0);
  expected.insert(expected.end(), {0xAB, 0xB7, 0x7F, 0x20});
  EXPECT_EQ(OutBytes(requests[0]), expected);

  rig.lib->CH341CloseDevice(0);
  rig.sim->Unplug();
  EXPECT_EQ(rig.lib->CH341OpenDevice(0), -1);
  Bytes buffer(4);
  EXPECT_FALSE(rig.lib->CH341StreamSPI4(0, 0x80, 4, buffer.data()));
}

TEST(Ch341SetStream, SendsTheSpeedAndKeepsTheBitOrder) {
  SimRig rig;
  auto& spi = static_cast<EchoSpi&>(rig.sim->SetSpi(std::make_unique<EchoSpi>()));
  // The two low bits of the mode are the speed and end up in the SET byte, 0x60 plus those bits:
  // 0x83 gives 0x63, and 0x05 gives 0x61 because bit 2 is dropped. Bit 7 picks the bit order and
  // is not sent: with it the device sees 0x01 unchanged, without it the reversed 0x80.
  struct Case {
    std::uint8_t mode;
    std::uint8_t set;       // the SET command sent
    std::uint8_t deviceSees;  // 0x01 sent by the host
  } cases[] = {{0x83, 0x63, 0x01}, {0x81, 0x61, 0x01}, {0x02, 0x62, 0x80}, {0x05, 0x61, 0x80}};
  for (const Case& c : cases) {
    rig.tap->Forget();
    ASSERT_TRUE(rig.lib->CH341SetStream(0, c.mode));
    EXPECT_EQ(OutBytes(rig.tap->Requests().at(0)), (Bytes{0xAA, c.set, 0x00})) << int(c.mode);
    Bytes buffer = {0x01};
    ASSERT_TRUE(rig.lib->CH341StreamSPI4(0, 0x80, 1, buffer.data()));
    EXPECT_EQ(spi.seen, Bytes{c.deviceSees}) << int(c.mode);
  }
}

TEST(Ch341SetStream, TheSpeedTheAdapterHasCostsNoRoundTripTheBitOrderStillFollows) {
  SimRig rig;
  auto& spi = static_cast<EchoSpi&>(rig.sim->SetSpi(std::make_unique<EchoSpi>()));
  // Opening left the adapter at speed 1 (the 0x61 of the open request), so the first 0x83 costs a
  // request. The next three steps stay at speed 3 and change at most the bit order, which costs
  // none; 0x81 returns to speed 1 and has to be sent.
  const struct {
    std::uint8_t mode;
    std::size_t requests;
    std::uint8_t deviceSees;  // 0x01 sent by the host
  } steps[] = {{0x83, 1, 0x01}, {0x83, 0, 0x01}, {0x03, 0, 0x80}, {0x83, 0, 0x01}, {0x81, 1, 0x01}};
  for (const auto& s : steps) {
    rig.tap->Forget();
    ASSERT_TRUE(rig.lib->CH341SetStream(0, s.mode));
    EXPECT_EQ(rig.tap->Requests().size(), s.requests) << int(s.mode);
    Bytes buffer = {0x01};
    ASSERT_TRUE(rig.lib->CH341StreamSPI4(0, 0x80, 1, buffer.data()));
    EXPECT_EQ(spi.seen, Bytes{s.deviceSees}) << int(s.mode);
  }
  // A closed device has no speed to keep.
  rig.lib->CH341CloseDevice(0);
  EXPECT_FALSE(rig.lib->CH341SetStream(0, 0x81));
}

TEST(Ch341StreamSpi4, OneChipSelectCycleFullDuplexInPlace) {
  SimRig rig;
  auto& spi = static_cast<EchoSpi&>(rig.sim->SetSpi(std::make_unique<EchoSpi>()));
  ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
  for (std::size_t length : {std::size_t{1}, std::size_t{4101}, std::size_t{9000}}) {
    const Bytes sent = Pattern(length, static_cast<std::uint32_t>(length));
    Bytes buffer = sent;
    const int selects = spi.selects;
    rig.tap->Forget();
    spi.last = 0x5A;
    ASSERT_TRUE(rig.lib->CH341StreamSPI4(0, 0x80, static_cast<std::uint32_t>(length), buffer.data()));
    EXPECT_EQ(spi.seen, sent) << length;
    EXPECT_EQ(spi.selects, selects + 1) << length;
    EXPECT_EQ(spi.deselects, spi.selects) << length;
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_TRUE(std::equal(buffer.begin() + 1, buffer.end(), sent.begin())) << length;
    // Up to a 4 KiB read with its header the transfer is one exchange.
    const auto requests = rig.tap->Requests();
    EXPECT_EQ(requests.size(), (length + ch341::kSpiBytesPerExchange - 1) / ch341::kSpiBytesPerExchange);
  }

  // The exact packets of a 40-byte cycle: the select, unpadded, then the A8 packets (every one
  // full but the last), and the release, each a transfer of its own.
  rig.tap->Forget();
  Bytes buffer(40, 0x80);
  ASSERT_TRUE(rig.lib->CH341StreamSPI4(0, 0x80, 40, buffer.data()));
  const Ch341Request r = rig.tap->Requests().at(0);
  ASSERT_EQ(r.out.size(), 3u);
  EXPECT_EQ(r.out[0], (Bytes{0xAB, 0xB7, 0xB7, 0xB7, 0xB6, 0x20}));
  ASSERT_EQ(r.out[1].size(), 32u + 10u);
  EXPECT_EQ(r.out[1][0], 0xA8);
  EXPECT_EQ(r.out[1][1], 0x01);  // 0x80 most significant bit first, reversed on the host
  EXPECT_EQ(r.out[1][32], 0xA8);
  EXPECT_EQ(r.out[2], (Bytes{0xAB, 0xB7, 0x20}));
  EXPECT_THAT(r.in, ::testing::ElementsAre(31, 9));
}

TEST(Ch341StreamSpi4, NoDeviceReadsAllOnesAndBadArgumentsFail) {
  SimRig rig;
  ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
  Bytes buffer = {0x9F, 0x00, 0x00, 0x00};
  ASSERT_TRUE(rig.lib->CH341StreamSPI4(0, 0x80, 4, buffer.data()));
  EXPECT_EQ(buffer, Bytes(4, 0xFF));
  rig.tap->Forget();
  EXPECT_FALSE(rig.lib->CH341StreamSPI4(0, 0x80, 0, buffer.data()));
  EXPECT_FALSE(rig.lib->CH341StreamSPI4(0, 0x83, 4, buffer.data()));
  EXPECT_FALSE(rig.lib->CH341StreamSPI4(1, 0x80, 4, buffer.data()));
  EXPECT_TRUE(rig.tap->Requests().empty());
}

// Records each chip-select cycle with the model time at its start and end.
class TimedSpi : public sim::SpiDevice {
 public:
  explicit TimedSpi(const sim::SimClock& clock) : clock_(clock) {}
  struct Cycle {
    Bytes bytes;
    double selected = 0;
    double released = 0;
  };
  void Select() override { cycles.push_back({{}, clock_.now, 0}); }
  void Deselect() override { cycles.back().released = clock_.now; }
  std::uint8_t Transfer(std::uint8_t mosi) override {
    cycles.back().bytes.push_back(mosi);
    return static_cast<std::uint8_t>(~mosi);
  }
  std::vector<std::uint8_t>& Memory() override { return none_; }
  std::vector<Cycle> cycles;

 private:
  const sim::SimClock& clock_;
  Bytes none_;
};

TEST(Ch341StreamSpiBatch, CyclesAndTheirWaitsInOneExchange) {
  for (std::uint8_t mode : {std::uint8_t{0x83}, std::uint8_t{0x03}}) {
    SimRig rig;
    auto& spi = static_cast<TimedSpi&>(rig.sim->SetSpi(std::make_unique<TimedSpi>(rig.sim->Clock())));
    ASSERT_TRUE(rig.lib->CH341SetStream(0, mode));
    rig.tap->Forget();
    const Bytes long40 = Pattern(40, 3);
    SpiBatch batch;
    EXPECT_EQ(batch.Cycle({0x05, 0xFF}), 0u);
    batch.Wait(100e-6);
    EXPECT_EQ(batch.Cycle(long40.data(), long40.size()), 1u);
    batch.Wait(5e-3);  // more delays than one UIO packet holds
    batch.Cycle({0x9F});
    batch.Wait(20e-6);
    ASSERT_TRUE(rig.lib->StreamSpiBatch(0, 0x80, batch));

    // One round trip; for each cycle a transfer of its select and its wait before it, and one
    // of its SPI packets, whose last is short; and one that releases the chip select and makes
    // the last wait.
    const auto requests = rig.tap->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].out.size(), 7u);
    EXPECT_THAT(requests[0].in, ::testing::ElementsAre(2, 31, 9, 1));
    // The chip sees the bytes as queued, in the bit order of the mode.
    const auto order = [&](Bytes bytes) {
      if (!(mode & 0x80)) {
        for (std::uint8_t& b : bytes) b = ch341::ReverseBits(b);
      }
      return bytes;
    };
    ASSERT_EQ(spi.cycles.size(), 3u);
    EXPECT_EQ(spi.cycles[0].bytes, order({0x05, 0xFF}));
    EXPECT_EQ(spi.cycles[1].bytes, order(long40));
    EXPECT_EQ(spi.cycles[2].bytes, order({0x9F}));
    // The waits pass with the chip deselected, on the chip's clock.
    const double gap1 = spi.cycles[1].selected - spi.cycles[0].released;
    const double gap2 = spi.cycles[2].selected - spi.cycles[1].released;
    EXPECT_GE(gap1, 100e-6);
    EXPECT_LT(gap1, 110e-6);
    EXPECT_GE(gap2, 5e-3);
    EXPECT_LT(gap2, 5.1e-3);
    EXPECT_GE(rig.sim->Counters().seconds - spi.cycles[2].released, 20e-6);
    // Each cycle's bytes are replaced by those received, in the bit order of the mode.
    for (std::size_t i = 0; i < batch.Cycles(); ++i) {
      const auto& sent = spi.cycles[i].bytes;
      ASSERT_EQ(sent.size(), batch.Length(i)) << i;
      for (std::size_t k = 0; k < batch.Length(i); ++k) {
        const std::uint8_t received = static_cast<std::uint8_t>(~sent[k]);
        const std::uint8_t expected = mode & 0x80 ? received : ch341::ReverseBits(received);
        ASSERT_EQ(batch.Bytes(i)[k], expected) << i << " " << k;
      }
    }
  }
}

TEST(Ch341StreamSpiBatch, BadBatchesFailWithoutATransferAndAFailedOneFails) {
  SimRig rig;
  SpiBatch empty;
  EXPECT_FALSE(rig.lib->StreamSpiBatch(0, 0x80, empty));
  SpiBatch one;
  one.Cycle({0x05, 0xFF});
  EXPECT_FALSE(rig.lib->StreamSpiBatch(0, 0x00, one));
  EXPECT_FALSE(rig.lib->StreamSpiBatch(0, 0x83, one));
  EXPECT_FALSE(rig.lib->StreamSpiBatch(1, 0x80, one));
  SpiBatch huge;
  const Bytes big(Ch341::kMaxSpiBatchBytes / 2 + 1, 0);
  huge.Cycle(big.data(), big.size());
  huge.Cycle(big.data(), big.size());
  EXPECT_FALSE(rig.lib->StreamSpiBatch(0, 0x80, huge));
  EXPECT_TRUE(rig.tap->Requests().empty());
  rig.tap->RefuseWhen([](const Ch341Request&) { return true; });
  EXPECT_FALSE(rig.lib->StreamSpiBatch(0, 0x80, one));
}

// The chip sees the stream's time pass inside the exchange: a page program is still running
// after a wait shorter than its program time and over after a longer one, typical or slow.
TEST(Ch341StreamSpiBatch, AChipInsideOneExchangeIsBusyForItsProgramTime) {
  for (const bool slow : {false, true}) {
    SimRig rig(1.0);
    rig.sim->Clock().slowChips = slow;
    rig.sim->Attach(sim::SimChipRegistry::Instance().Make(*sim::SimChipRegistry::Instance().FindChip("W25Q64FV"),
                                                          rig.sim->Clock()));
    ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
    rig.sim->ResetCounters();
    const double program = slow ? 0.003 : 0.0007;
    Bytes page = {0x02, 0x00, 0x10, 0x00};
    page.resize(4 + 256, 0x00);
    SpiBatch batch;
    batch.Cycle({0x06});
    batch.Cycle(page.data(), page.size());
    batch.Wait(program * 0.9);
    const std::size_t before = batch.Cycle({0x05, 0xFF});
    batch.Wait(program * 0.2);
    const std::size_t after = batch.Cycle({0x05, 0xFF});
    ASSERT_TRUE(rig.lib->StreamSpiBatch(0, 0x80, batch));
    EXPECT_EQ(batch.Bytes(before)[1] & 0x03, 0x03) << slow;  // busy, latch set
    EXPECT_EQ(batch.Bytes(after)[1] & 0x03, 0x00) << slow;
    EXPECT_EQ(rig.sim->Counters().roundTrips, 1u);
    EXPECT_EQ(rig.sim->Counters().ignoredCommands, 0u);
  }
}

TEST(Ch341StreamI2cBatch, AcknowledgesAndBytesComeBackInTheOrderOfTheCommands) {
  SimRig rig;
  sim::SimEeprom24& chip = rig.AddEeprom(1);
  chip.Memory() = Pattern(256, 8);
  ch341::I2cStream s;
  s.Start();
  s.WriteChecked(0xA0);
  s.WriteChecked(0x10);
  s.Start();
  s.WriteChecked(0xA1);
  s.Read(40);
  s.ReadLast();
  s.Stop();
  s.Start();
  s.WriteChecked(0xA6);  // no chip there
  s.Stop();
  Bytes reply;
  ASSERT_TRUE(rig.lib->StreamI2cBatch(0, s, reply));
  ASSERT_EQ(reply.size(), s.ReplyBytes());
  EXPECT_EQ(rig.tap->Requests().size(), 1u);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), (Bytes{0x00, 0x00, 0x00}));
  EXPECT_TRUE(std::equal(reply.begin() + 3, reply.begin() + 3 + 41, chip.Memory().begin() + 0x10));
  EXPECT_EQ(reply.back() & ch341::kI2cNack, ch341::kI2cNack);

  ch341::I2cStream empty;
  EXPECT_FALSE(rig.lib->StreamI2cBatch(0, empty, reply));
}

TEST(Ch341WriteRead, ReturnsWhatCameBackAndFailsWhenNothingComes) {
  SimRig rig;
  rig.AddEeprom(1);
  // A start, one byte sent with its acknowledge reported (0x80 0xA0), one byte read (0xC0) and a
  // stop: two bytes come back. The same array is input and output, so the replies overwrite the
  // commands. The 99 in got shows that the call stores the count itself.
  std::uint8_t buffer[32] = {0xAA, 0x74, 0x80, 0xA0, 0xC0, 0x75, 0x00};
  std::uint32_t got = 99;
  ASSERT_TRUE(rig.lib->CH341WriteRead(0, 7, buffer, 32, 1, &got, buffer));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(buffer[0], 0x00);  // acknowledged
  EXPECT_EQ(buffer[1], 0xFF);  // blank chip

  // Stream commands that answer nothing: the IN transfer times out.
  std::uint8_t start[32] = {0xAA, 0x74, 0x00};
  // A lone start makes the adapter return nothing. The call has to fail and also set got to 0,
  // which still holds 2 from the exchange above.
  EXPECT_FALSE(rig.lib->CH341WriteRead(0, 3, start, 32, 1, &got, start));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(rig.lib->CH341WriteRead(0, 3, start, 0, 1, &got, start));

  std::uint32_t length = 3;
  std::uint8_t stop[3] = {0xAA, 0x75, 0x00};
  EXPECT_TRUE(rig.lib->CH341WriteData(0, stop, &length));
  EXPECT_EQ(length, 3u);
}

TEST(Ch341Delay, TheAdapterWaitsInItsStream) {
  SimRig rig;
  const double before = rig.sim->Counters().seconds;
  ASSERT_TRUE(rig.lib->CH341SetDelaymS(0, 10));
  EXPECT_EQ(OutBytes(rig.tap->Requests().at(0)), (Bytes{0xAA, 0x5A, 0x00}));
  EXPECT_NEAR(rig.sim->Counters().seconds - before,
              0.010 + sim::SimAdapter::kRoundTrip + ch341::UsbTransactionSeconds(3), 1e-9);
}

// Paced, besides, no exchange returns before real time has reached its modelled end.
TEST(SimClock, WithRealTimeTheClockNeverStepsBackAndTheHostsWaitsPassForTheChip) {
  for (sim::SimClockMode mode : {sim::SimClockMode::kRealTimeAdded, sim::SimClockMode::kPaced}) {
    SimRig rig;
    rig.sim->SetClockMode(mode);
    const auto start = std::chrono::steady_clock::now();
    rig.sim->ResetCounters();
    const auto real = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const auto expectPaced = [&](int i) {
      if (mode == sim::SimClockMode::kPaced) {
        EXPECT_GE(real(), rig.sim->Seconds()) << "exchange " << i;
      }
    };
    // Exchanges that cost more model time than they take and waits of the host between them,
    // interleaved: the clock moves on by both, never back.
    double last = rig.sim->Seconds();
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(rig.lib->CH341SetDelaymS(0, 10));
      expectPaced(i);
      const double now = rig.sim->Seconds();
      EXPECT_GE(now - last, 0.010 + sim::SimAdapter::kRoundTrip - 1e-9) << "exchange " << i;
      last = now;
      if (i % 4 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(rig.lib->CH341SetDelaymS(0, 1));
        expectPaced(i);
        EXPECT_GE(rig.sim->Seconds() - last, 0.020 + 0.001) << "the host's wait before exchange " << i;
        last = rig.sim->Seconds();
      }
    }
  }
}

// Notes the model clock at every bus event of the SPI chip select.
class ClockProbe : public sim::SpiDevice {
 public:
  explicit ClockProbe(const sim::SimClock& clock) : clock_(clock) {}
  void Select() override { Note(); }
  void Deselect() override { Note(); }
  std::uint8_t Transfer(std::uint8_t) override {
    Note();
    return 0xFF;
  }
  std::vector<std::uint8_t>& Memory() override { return none_; }

  double last = -1;
  int events = 0;
  int backwards = 0;
  double shortestStep = 1e9;  // between two events

 private:
  void Note() {
    if (events++ > 0) shortestStep = std::min(shortestStep, clock_.now - last);
    if (clock_.now < last) ++backwards;
    last = clock_.now;
  }
  const sim::SimClock& clock_;
  std::vector<std::uint8_t> none_;
};

TEST(SimClock, TheClockTheChipSeesNeverStepsBackHoweverRealTimeAndCostsInterleave) {
  using sim::SimClockMode;
  for (SimClockMode mode : {SimClockMode::kModel, SimClockMode::kPaced, SimClockMode::kRealTimeAdded}) {
    SimRig rig;
    rig.sim->SetClockMode(mode);
    auto& probe = static_cast<ClockProbe&>(rig.sim->SetSpi(std::make_unique<ClockProbe>(rig.sim->Clock())));
    // Cheap exchanges flat out (the model runs ahead of real time), dear ones (stream delays,
    // long transfers over several exchanges), the host's waits (real time runs ahead), and a
    // second thread that exchanges at the same time.
    std::atomic<bool> stop{false};
    std::thread other([&] {
      while (!stop) {
        Bytes status = {0x05, 0xFF};
        EXPECT_TRUE(rig.lib->CH341StreamSPI4(0, 0x80, 2, status.data()));
        // Paced, its exchanges hold the library for their time: room for the main thread.
        if (mode == SimClockMode::kPaced) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::uint32_t x = 12345;
    double before = rig.sim->Seconds();
    const int steps = mode == SimClockMode::kPaced ? 30 : 300;  // paced, each takes its time
    for (int i = 0; i < steps; ++i) {
      x = x * 1103515245u + 12345u;
      double cost = sim::SimAdapter::kRoundTrip;
      switch ((x >> 16) % 5) {
        case 0:
        case 1: {
          Bytes frame(3, 0xFF);
          ASSERT_TRUE(rig.lib->CH341StreamSPI4(0, 0x80, 3, frame.data()));
          break;
        }
        case 2: {
          const unsigned ms = 1 + (x >> 8) % 15;
          ASSERT_TRUE(rig.lib->CH341SetDelaymS(0, ms));
          cost += ms / 1000.0;
          break;
        }
        case 3: {
          Bytes frame(10000, 0xFF);  // three exchanges
          ASSERT_TRUE(rig.lib->CH341StreamSPI4(0, 0x80, 10000, frame.data()));
          cost = 3 * sim::SimAdapter::kRoundTrip + 10000 * 8 / ch341::kSpiBitRate;
          break;
        }
        default:
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          cost = 0;
          break;
      }
      const double now = rig.sim->Seconds();
      // At least the modelled cost of what was done (the other thread's exchanges add more).
      EXPECT_GE(now - before, cost - 1e-9) << "step " << i;
      before = now;
    }
    stop = true;
    other.join();
    EXPECT_GT(probe.events, 1000);
    EXPECT_EQ(probe.backwards, 0) << "mode " << static_cast<int>(mode);
  }
}

// Every bulk transaction costs its bus time at full speed, in series with what the device does
// with it: 10,000 small OUT packets in one exchange, each toggling the chip select, straight and
// through the libusb link on the stand-in, in every clock mode.
TEST(SimClock, TenThousandSmallOutPacketsCostTheirBusTimeAndTheClockNeverStepsBack) {
  constexpr int kPackets = 10000;
  const double usb = ch341::UsbTransactionSeconds(3);
  const double each = usb + ch341::kUioInstructionSeconds;
  for (Path path : {Path::kDirect, Path::kUsb}) {
    for (sim::SimClockMode mode : {sim::SimClockMode::kModel, sim::SimClockMode::kRealTimeAdded,
                                   sim::SimClockMode::kPaced}) {
      const std::string what = std::string(path == Path::kUsb ? "usb " : "direct ") + std::to_string(static_cast<int>(mode));
      SimRig rig(1e-3, path);
      rig.sim->SetClockMode(mode);
      auto& probe = static_cast<ClockProbe&>(rig.sim->SetSpi(std::make_unique<ClockProbe>(rig.sim->Clock())));
      Ch341Request request;
      for (int i = 0; i < kPackets; ++i) {
        const std::uint8_t pins = i % 2 ? ch341::kUioIdle : ch341::kUioIdle & ~1;
        request.out.push_back({ch341::kCmdUioStream, static_cast<std::uint8_t>(ch341::kUioOut | pins), ch341::kUioEnd});
      }
      const auto start = std::chrono::steady_clock::now();
      rig.sim->ResetCounters();
      Bytes reply;
      ASSERT_TRUE(rig.tap->Exchange(request, reply)) << what;
      const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const sim::SimCounters c = rig.sim->Counters();
      EXPECT_EQ(c.packetsOut, static_cast<std::uint64_t>(kPackets)) << what;
      EXPECT_NEAR(c.usbSeconds, kPackets * usb, 1e-9) << what;
      const double modelled = sim::SimAdapter::kRoundTrip + kPackets * each;
      if (mode == sim::SimClockMode::kModel) {
        EXPECT_NEAR(c.seconds, modelled, 1e-9) << what;
      } else {
        EXPECT_GE(c.seconds, modelled - 1e-9) << what;  // and the real time before the exchange
      }
      if (mode == sim::SimClockMode::kPaced) {
        EXPECT_GE(real, c.seconds) << what;
      }
      EXPECT_EQ(probe.events, kPackets) << what;
      EXPECT_EQ(probe.backwards, 0) << what;
      EXPECT_GE(probe.shortestStep, each - 1e-12) << what;
    }
  }
}

// Paced, a long exchange waits for its modelled end; an abort ends the wait at once, and the
// exchange fails, as one whose transfers were cancelled.
TEST(SimClock, AnAbortEndsAPacedWait) {
  SimRig rig;
  rig.sim->SetClockMode(sim::SimClockMode::kPaced);
  Bytes stream = {ch341::kCmdI2cStream};
  stream.insert(stream.end(), 30, ch341::kI2cDelayMs | 15);  // 450 ms a packet
  stream.push_back(ch341::kI2cEnd);
  Ch341Request request;
  for (int i = 0; i < 20; ++i) request.out.push_back(stream);  // 9 s modelled
  std::thread abort([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.sim->Abort();
  });
  const auto start = std::chrono::steady_clock::now();
  Bytes reply;
  EXPECT_FALSE(rig.sim->Exchange(request, reply));
  abort.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_GE(rig.sim->Seconds(), 9.0) << "the work was modelled all the same";
}

// Exchanges queued one behind the other wait for one round trip in all. On the model clock
// they cost their own work alone; with real time added, a quick host costs nothing more, and
// a host slower than the bus makes the adapter wait for it, one turn after the other.
TEST(SimClock, QueuedExchangesWaitForOneRoundTripAndForAHostSlowerThanTheBus) {
  constexpr int kExchanges = 6;
  ch341::I2cStream stream;
  stream.DelayMs(10);
  const Ch341Request request = stream.Finish(1);
  const double each = 0.010 + ch341::UsbTransactionSeconds(3);
  const struct {
    sim::SimClockMode mode;
    int hostMs;  // the host's turn after each answer
  } cases[] = {{sim::SimClockMode::kModel, 30}, {sim::SimClockMode::kRealTimeAdded, 0},
               {sim::SimClockMode::kRealTimeAdded, 30}};
  for (const auto& c : cases) {
    SimRig rig;
    rig.sim->SetClockMode(c.mode);
    rig.sim->ResetCounters();
    int queued = 0;
    ASSERT_TRUE(rig.sim->ExchangeQueued(
        [&](Ch341Request& r) {
          if (queued == kExchanges) return false;
          ++queued;
          r = request;
          return true;
        },
        [&](Bytes&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(c.hostMs));
          return true;
        }));
    const sim::SimCounters counters = rig.sim->Counters();
    EXPECT_EQ(counters.roundTrips, 1u) << c.hostMs;
    const double work = sim::SimAdapter::kRoundTrip + kExchanges * each;
    if (c.mode == sim::SimClockMode::kModel) {
      EXPECT_NEAR(counters.seconds, work, 1e-9);
    } else if (c.hostMs == 0) {
      EXPECT_GE(counters.seconds, work - 1e-9);
    } else {
      // From the second answer on each request waits for the host's turn before it: the last
      // one starts no earlier than four turns after the first answer.
      EXPECT_GE(counters.seconds, sim::SimAdapter::kRoundTrip + 2 * each + (kExchanges - 2) * c.hostMs * 1e-3);
    }
  }
}

struct EepromCase {
  std::uint8_t type;
  std::uint32_t chipPage;
};

// Both clock modes, byte for byte, and no page is sent to a chip still in its write cycle.
class Ch341Eeprom : public ::testing::TestWithParam<std::tuple<EepromCase, testing::ClockMode>> {};

TEST_P(Ch341Eeprom, WholeChipWriteAndReadBack) {
  const EepromCase c = std::get<0>(GetParam());
  SimRig rig(std::get<1>(GetParam()));
  ASSERT_TRUE(rig.lib->CH341SetStream(0, 2));
  sim::SimEeprom24& chip = rig.AddEeprom(c.type, c.chipPage);
  const std::uint32_t size = EepromFormOf(c.type)->size;
  const Bytes data = Pattern(size, c.type);
  ASSERT_TRUE(rig.lib->CH341WriteEEPROM(0, c.type, 0, size, data.data()));
  EXPECT_EQ(chip.Memory(), data);
  // The smaller of the chip's page and the library's page sets the number of write cycles: the 128
  // bytes of type 0 in pages of 8 make 16.
  EXPECT_EQ(chip.WriteCycles(), size / std::min(c.chipPage, std::uint32_t{EepromFormOf(c.type)->writePage}));

  rig.tap->Forget();
  Bytes back(size, 0);
  ASSERT_TRUE(rig.lib->CH341ReadEEPROM(0, c.type, 0, size, back.data()));
  EXPECT_EQ(back, data);
  // Large exchanges: one ready poll, then one exchange per 4 KiB.
  EXPECT_LE(rig.tap->Requests().size(), 1 + (size + 4095) / 4096);

  // A part of the chip from an odd address.
  Bytes part(100, 0);
  ASSERT_TRUE(rig.lib->CH341ReadEEPROM(0, c.type, size - 100, 100, part.data()));
  EXPECT_TRUE(std::equal(part.begin(), part.end(), data.end() - 100));
  EXPECT_EQ(rig.sim->Counters().ignoredCommands, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Types, Ch341Eeprom,
    ::testing::Combine(::testing::Values(EepromCase{0, 8}, EepromCase{1, 16}, EepromCase{3, 16},
                                         EepromCase{4, 16}, EepromCase{5, 32}, EepromCase{9, 128},
                                         EepromCase{10, 256}, EepromCase{11, 256}, EepromCase{12, 256}),
                       ::testing::Values(testing::ClockMode::kModelTime, testing::ClockMode::kRealTime)),
    [](const ::testing::TestParamInfo<Ch341Eeprom::ParamType>& info) {
      return std::string(EepromTypeIds[std::get<0>(info.param).type]) + "_page" +
             std::to_string(std::get<0>(info.param).chipPage) + "_" +
             testing::ClockModeName(std::get<1>(info.param));
    });

TEST(Ch341Eeprom, ThePacketsOfAWholeReadAndOfAPageWrite) {
  SimRig rig;
  rig.AddEeprom(0);
  Bytes buffer(128);
  ASSERT_TRUE(rig.lib->CH341ReadEEPROM(0, 0, 0, 128, buffer.data()));
  auto requests = rig.tap->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Is the chip there? Then the whole chip in one exchange.
  EXPECT_EQ(OutBytes(requests[0]), (Bytes{0xAA, 0x74, 0x80, 0xA0, 0x75, 0x00}));
  // The 128 bytes are read as three blocks of 32 (0xE0), one of 31 (0xDF) and a single last byte
  // (0xC0), which an I2C reader leaves unacknowledged to end the read. The first packet also
  // carries the address phase: a start, 0xA0 and word address 0, then a repeated start with 0xA1.
  Bytes read = {0xAA, 0x74, 0x82, 0xA0, 0x00, 0x74, 0x81, 0xA1, 0xE0, 0x00};
  read.resize(32, 0);
  for (int i = 0; i < 2; ++i) {
    Bytes more = {0xAA, 0xE0, 0x00};
    more.resize(32, 0);
    read.insert(read.end(), more.begin(), more.end());
  }
  read.insert(read.end(), {0xAA, 0xDF, 0xC0, 0x75, 0x00});
  EXPECT_EQ(OutBytes(requests[1]), read);

  rig.tap->Forget();
  Bytes data(128);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(rig.lib->CH341WriteEEPROM(0, 0, 0, 128, data.data()));
  requests = rig.tap->Requests();
  // Sixteen pages in one exchange, two to a packet, each with its device byte checked and
  // followed by the 5 ms write-cycle wait; then the poll that the last cycle is over.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].in, std::vector<std::uint16_t>(8, 2));
  // 0x89 sends nine bytes, the word address and eight of data. A page takes 15 bytes from its
  // start to its wait, so two pages with the leading 0xAA and the closing 0x00 fill the 32-byte
  // packet exactly.
  Bytes first = {0xAA, 0x74, 0x80, 0xA0, 0x89, 0x00, 0, 1, 2, 3, 4, 5, 6, 7, 0x75, 0x55,
                 0x74, 0x80, 0xA0, 0x89, 0x08, 8, 9, 10, 11, 12, 13, 14, 15, 0x75, 0x55, 0x00};
  EXPECT_EQ(Bytes(requests[0].out[0].begin(), requests[0].out[0].begin() + 32), first);
  EXPECT_EQ(requests[0].out[0].size(), 8u * 32);
  EXPECT_EQ(OutBytes(requests[1]), (Bytes{0xAA, 0x74, 0x80, 0xA0, 0x75, 0x00}));
}

TEST(Ch341Eeprom, ASlowWriteCycleIsWaitedFor) {
  // A part that needs 8 ms per page: the pages it refuses are sent again.
  SimRig rig(1.6);
  sim::SimEeprom24& chip = rig.AddEeprom(5, 32);
  const Bytes data = Pattern(4096, 7);
  ASSERT_TRUE(rig.lib->CH341WriteEEPROM(0, 5, 0, 4096, data.data()));
  EXPECT_EQ(chip.Memory(), data);
  EXPECT_FALSE(chip.Busy());
}

// A part of the chip at an odd start and length: the first and the last page are partial, and
// a chip with the type's smallest page wraps whatever crosses its page end onto the page's
// start. Pages, blocks (device-byte bits) and the 4 KiB of one exchange are split where they
// end, not a page or a block after the start.
TEST(Ch341Eeprom, PartsAtAnUnalignedStartAndLengthWriteAndReadOnlyTheirBytes) {
  const struct {
    std::uint8_t type;
    std::uint32_t address, length;
  } cases[] = {
      {1, 3, 22},          // 24C02, 8-byte pages: ends inside a page
      {1, 7, 2},           // one byte each side of a page end
      {1, 250, 6},         // up to the chip's end
      {2, 0xF9, 0x100},    // 24C04, 16-byte pages: across the block bit a8
      {4, 0x3F7, 0x3FB},   // 24C16: across four block ends
      {6, 4090, 4100},     // 24C64, 32-byte pages: across two exchanges
      {9, 0xFF81, 0x7F},   // 24C512, 128-byte pages: to the chip's end
      {10, 0xFFF0, 0x125}, // 24C1024: across the 64 KiB block (a16 in the device byte)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(EepromTypeIds[c.type]) + " at " + std::to_string(c.address) + ", " +
                 std::to_string(c.length) + " bytes");
    SimRig rig;
    sim::SimEeprom24& chip = rig.AddEeprom(c.type, EepromFormOf(c.type)->writePage);
    const Bytes before = Pattern(chip.Memory().size(), c.type);
    chip.Memory() = before;
    const Bytes data = Pattern(c.length, 100u + c.type);
    std::int64_t failedAt = -2;
    ASSERT_TRUE(rig.lib->CH341WriteEEPROM(0, c.type, c.address, c.length, data.data(), &failedAt)) << failedAt;
    Bytes expected = before;
    std::copy(data.begin(), data.end(), expected.begin() + c.address);
    EXPECT_TRUE(chip.Memory() == expected) << "the bytes around the part stay, the part is written in place";
    EXPECT_EQ(rig.sim->Counters().ignoredCommands, 0u);

    // Read back, whatever the write did, into a buffer with guards: the part's bytes exactly.
    chip.Memory() = expected;
    Bytes back(c.length + 2, 0x5A);
    ASSERT_TRUE(rig.lib->CH341ReadEEPROM(0, c.type, c.address, c.length, back.data() + 1));
    EXPECT_EQ(back.front(), 0x5A);
    EXPECT_EQ(back.back(), 0x5A);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + 1));
  }
}

TEST(Ch341Eeprom, FailsWithoutAChipOrAKnownType) {
  SimRig rig;
  Bytes buffer(256, 0x11);
  // Neither a chip address nor the -1 that stands for none reached, so a call that leaves the
  // value untouched is noticed.
  std::int64_t failedAt = -2;
  EXPECT_FALSE(rig.lib->CH341ReadEEPROM(0, 1, 16, 240, buffer.data(), &failedAt));
  EXPECT_EQ(failedAt, 16) << "where the chip was addressed";
  EXPECT_EQ(buffer, Bytes(256, 0x11));
  EXPECT_FALSE(rig.lib->CH341WriteEEPROM(0, 1, 0, 256, buffer.data()));

  rig.AddEeprom(1);
  rig.tap->Forget();
  EXPECT_FALSE(rig.lib->CH341WriteEEPROM(0, kEepromTypeUnknown, 0, 256, buffer.data(), &failedAt));
  EXPECT_EQ(failedAt, -1) << "no chip address was reached";
  // Type 1 holds 256 bytes: one byte too many and a start just past the end are both refused
  // before anything is sent.
  EXPECT_FALSE(rig.lib->CH341ReadEEPROM(0, 1, 0, 257, buffer.data()));
  EXPECT_FALSE(rig.lib->CH341ReadEEPROM(0, 1, 256, 1, buffer.data()));
  EXPECT_TRUE(rig.tap->Requests().empty());
}

TEST(Ch341Notify, RemovalAndArrivalComeOnTheLibrarysThread) {
  SimRig rig;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::uint32_t, std::thread::id>> events;
  EXPECT_FALSE(rig.lib->CH341SetDeviceNotify(0, "dev", [](std::uint32_t) {}));
  ASSERT_TRUE(rig.lib->CH341SetDeviceNotify(0, nullptr, [&](std::uint32_t event) {
    std::lock_guard<std::mutex> lock(mu);
    events.emplace_back(event, std::this_thread::get_id());
    cv.notify_all();
  }));
  auto waitFor = [&](std::size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= n; });
  };

  // Two exchanges still pass and the third meets the missing adapter. Opening keeps failing until
  // Plug(), and the reopen is tried after the arrival event has come in.
  rig.sim->UnplugAfter(2);
  EXPECT_TRUE(rig.lib->CH341SetDelaymS(0, 1));
  EXPECT_TRUE(rig.lib->CH341SetDelaymS(0, 1));
  EXPECT_FALSE(rig.lib->CH341SetDelaymS(0, 1));
  ASSERT_TRUE(waitFor(1));
  rig.lib->CH341CloseDevice(0);
  EXPECT_EQ(rig.lib->CH341OpenDevice(0), -1);
  rig.sim->Plug();
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(rig.lib->CH341OpenDevice(0), Ch341::kHandle);

  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, kEventRemoved);
  EXPECT_EQ(events[1].first, kEventArrived);
  EXPECT_NE(events[0].second, std::this_thread::get_id());
}

TEST(Ch341Close, ClosingWhileAnotherThreadTransfersIsSafe) {
  SimRig rig;
  rig.AddEeprom(9);
  std::atomic<int> calls{0};
  std::atomic<bool> closed{false};
  std::atomic<int> failuresAfterClose{0};
  std::thread worker([&] {
    Bytes buffer(64);
    while (failuresAfterClose < 20) {
      const bool wasClosed = closed.load();
      const bool ok = rig.lib->CH341ReadEEPROM(0, 9, 0, 64, buffer.data());
      if (wasClosed) {
        EXPECT_FALSE(ok);
      }
      if (wasClosed && !ok) ++failuresAfterClose;
      ++calls;
    }
  });
  while (calls < 50) std::this_thread::yield();
  rig.lib->CH341CloseDevice(0);
  closed = true;
  worker.join();
  EXPECT_EQ(failuresAfterClose.load(), 20);
}

}  // namespace
}  // namespace fennark
