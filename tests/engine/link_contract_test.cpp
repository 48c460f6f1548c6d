// What every link under the adapter library promises, run against each of them: the simulated
// adapter, the libusb link over scripted libusb, and the test wrappers in front of the
// simulated adapter.

#include "engine/ch341_link.h"
#include "engine/libusb_link.h"
#include "engine/sim/sim_adapter.h"
#include "support/fake_usb.h"
#include "support/gate_link.h"
#include "support/sim_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

namespace fennark {
namespace {

using testing::Bytes;

struct LinkUnderTest {
  std::unique_ptr<Ch341Link> link;
  std::function<void()> unplug;  // the next Open finds no adapter
  std::function<double()> clock;  // the time line Seconds() follows
};

struct Maker {
  const char* name;
  LinkUnderTest (*make)();
};

void PrintTo(const Maker& maker, std::ostream* os) { *os << maker.name; }

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The simulated adapter on its model clock alone, so that the clock is no wall clock.
std::unique_ptr<sim::SimAdapter> ModelClockSim() {
  auto adapter = std::make_unique<sim::SimAdapter>();
  return adapter;
}

template <typename Wrapper>
LinkUnderTest Wrapped() {
  auto adapter = ModelClockSim();
  sim::SimAdapter* sim = adapter.get();
  return {std::make_unique<Wrapper>(std::move(adapter)), [sim] { sim->Unplug(); },
          [sim] { return sim->Seconds(); }};
}

const Maker kMakers[] = {
    {"SimulatedAdapter",
     [] {
       auto adapter = ModelClockSim();
       sim::SimAdapter* sim = adapter.get();
       return LinkUnderTest{std::move(adapter), [sim] { sim->Unplug(); }, [sim] { return sim->Clock().now; }};
     }},
    {"LibusbLinkOverFakeUsb",
     [] {
       auto backend = std::make_unique<testing::FakeUsb>();
       testing::FakeUsb* usb = backend.get();
       usb->device = testing::NoChipPackets;
       return LinkUnderTest{std::make_unique<LibusbLink>(std::move(backend)), [usb] { usb->present = false; },
                            &SteadySeconds};
     }},
    {"RecordingLink", &Wrapped<testing::RecordingLink>},
    {"GateLink", &Wrapped<testing::GateLink>},
};

// A8 packets of n data bytes each, in one OUT transfer; every packet but the last is full.
Ch341Request SpiPackets(std::initializer_list<std::size_t> sizes, std::initializer_list<std::uint16_t> in) {
  Ch341Request request;
  Bytes out;
  for (std::size_t n : sizes) {
    out.push_back(0xA8);
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(i));
  }
  request.out.push_back(out);
  request.in = in;
  return request;
}

class LinkContract : public ::testing::TestWithParam<Maker> {
 protected:
  LinkUnderTest u = GetParam().make();
  Ch341Link& link = *u.link;
};

TEST_P(LinkContract, AnExchangeAppendsTheAdaptersAnswer) {
  std::vector<std::uint8_t> reply = {0x55};
  EXPECT_FALSE(link.Exchange(SpiPackets({8}, {8}), reply));  // not open yet
  ASSERT_TRUE(link.Open());
  reply = {0x55};
  ASSERT_TRUE(link.Exchange(SpiPackets({8}, {8}), reply));
  Bytes expected(9, 0xFF);
  expected[0] = 0x55;
  EXPECT_EQ(reply, expected);
}

TEST_P(LinkContract, AShortPacketEndsItsInTransfer) {
  ASSERT_TRUE(link.Open());
  // 31 and 4 data bytes come back as two short packets: each ends an IN transfer of 64.
  std::vector<std::uint8_t> reply;
  ASSERT_TRUE(link.Exchange(SpiPackets({31, 4}, {64, 64}), reply));
  EXPECT_EQ(reply, Bytes(35, 0xFF));
}

TEST_P(LinkContract, AbortRefusesExchangesUntilTheNextOpen) {
  ASSERT_TRUE(link.Open());
  link.Abort();
  std::vector<std::uint8_t> reply;
  EXPECT_FALSE(link.Exchange(SpiPackets({4}, {4}), reply));
  EXPECT_FALSE(link.Exchange(SpiPackets({4}, {4}), reply));
  link.Close();
  ASSERT_TRUE(link.Open());
  EXPECT_TRUE(link.Exchange(SpiPackets({4}, {4}), reply));
  EXPECT_EQ(reply, Bytes(4, 0xFF));
}

TEST_P(LinkContract, SecondsFollowTheLinksOwnClock) {
  ASSERT_TRUE(link.Open());
  std::vector<std::uint8_t> reply;
  for (int i = 0; i < 3; ++i) {
    const double start = link.Seconds();
    ASSERT_TRUE(link.Exchange(SpiPackets({31}, {31}), reply));
    const double before = u.clock();
    const double now = link.Seconds();
    const double after = u.clock();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    EXPECT_LE(start, now);
  }
}

TEST_P(LinkContract, AFailedOpenSaysWhy) {
  ASSERT_TRUE(link.Open());
  EXPECT_EQ(link.OpenFailure().cause, LinkOpenFailure::Cause::None);
  link.Close();
  u.unplug();
  EXPECT_FALSE(link.Open());
  const LinkOpenFailure failure = link.OpenFailure();
  EXPECT_EQ(failure.cause, LinkOpenFailure::Cause::NoAdapter);
  EXPECT_FALSE(failure.step.empty());
  EXPECT_FALSE(failure.error.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryLink, LinkContract, ::testing::ValuesIn(kMakers),
                         [](const ::testing::TestParamInfo<Maker>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fennark
