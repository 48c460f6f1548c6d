#include "engine/sim/sim_adapter.h"

#include <gtest/gtest.h>

#include <libusb.h>

#include <functional>

#include "engine/ch341.h"
#include "engine/ch341_packets.h"
#include "engine/libusb_link.h"
#include "engine/sim/sim_spi_parts.h"
#include "engine/spi_commands.h"
#include "support/sim_rig.h"
#include "support/sim_usb.h"
#include "support/spi_recorder.h"

namespace fennark {
namespace {

using testing::AttachSpi;
using testing::ChipSpeed;
using testing::ClockMode;
using testing::Path;
using testing::Pattern;
using testing::SimRig;
using testing::SimUsb;
using Bytes = std::vector<std::uint8_t>;

// One chip-select cycle that reads `packets` A8 packets' worth from address 0 (03 and three
// address bytes first), as one OUT transfer and the release in a second. The adapter shifts
// the least significant bit first.
Ch341Request ReadCycle(std::size_t packets, bool queueIns) {
  Bytes data(packets * 31, 0xFF);
  data[0] = ch341::ReverseBits(0x03);
  std::fill_n(data.begin() + 1, 3, 0x00);
  Ch341Request request;
  Bytes out = ch341::SpiSelectPacket(0);
  ch341::AppendSpiPackets(data.data(), data.size(), out, request.in);
  request.out = {out, ch341::SpiReleasePacket()};
  if (!queueIns) request.in.clear();
  return request;
}

Ch341Request InsOnly(std::size_t packets) {
  Ch341Request request;
  request.in.assign(packets, 31);
  return request;
}

std::unique_ptr<sim::SimSpiChip> Flash(sim::SimAdapter& adapter, const Bytes& content) {
  auto chip = sim::MakeSimSpiChip(*sim::FindSimSpiChip("W25Q64FV"), adapter.Clock());
  std::copy(content.begin(), content.end(), chip->Memory().begin());
  return chip;
}

TEST(SimReplyBuffer, RepliesNoQueuedInTakesWaitInTheDeviceAFewOnlyMoreCrashIt) {
  for (std::size_t packets : {1, 4, 5, 40}) {
    SimRig rig;
    const Bytes content = Pattern(4096, 3);
    rig.sim->SetSpi(Flash(*rig.sim, content));
    Bytes reply;
    const bool held = packets <= sim::SimAdapter::kHeldReplies;
    EXPECT_EQ(rig.sim->Exchange(ReadCycle(packets, false), reply), held) << packets;
    EXPECT_EQ(rig.sim->Crashed(), !held) << packets;
    // The host reads afterwards what the device kept.
    reply.clear();
    EXPECT_EQ(rig.sim->Exchange(InsOnly(packets), reply), held) << packets;
    for (std::uint8_t& b : reply) b = ch341::ReverseBits(b);
    if (held) {
      EXPECT_EQ(Bytes(reply.begin() + 4, reply.end()),
                Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(packets * 31 - 4)));
    }
    // Crashed, the device answers nothing until it is plugged in again.
    reply.clear();
    EXPECT_EQ(rig.sim->Exchange(ReadCycle(2, true), reply), held) << packets;
    rig.sim->Unplug();
    rig.sim->Plug();
    ASSERT_TRUE(rig.sim->Open());
    reply.clear();
    EXPECT_TRUE(rig.sim->Exchange(ReadCycle(133, true), reply)) << packets;
    EXPECT_EQ(reply.size(), 133u * 31);
  }
}

// One command packet may ask for more replies than one packet holds (an I2C read takes up to 63
// bytes): the device sends them as full packets and a short last one, in order, to INs of one
// packet or of several, straight or through the libusb link.
TEST(SimReplyBuffer, AReplyLongerThanOnePacketComesWholeAndInOrder) {
  const struct {
    std::vector<std::uint8_t> reads;  // acknowledged reads of the packet, then one more byte
    std::uint32_t readStep;           // bytes of each IN transfer
  } cases[] = {
      {{31}, 32},  // 32 bytes: exactly one packet
      {{32}, 32},  // 33: one byte more
      {{63}, 32},
      {{63, 63, 63, 63}, 32},  // 253 bytes, eight packets
      {{63, 1}, 64},           // INs of two packets each
      {{63, 63}, 0x1000},      // one IN for everything
  };
  const Bytes memory = Pattern(256, 9);
  for (Path path : {Path::kDirect, Path::kUsb}) {
    for (const auto& c : cases) {
      std::size_t total = 1;
      for (std::uint8_t n : c.reads) total += n;
      SCOPED_TRACE(std::to_string(total) + " bytes in INs of " + std::to_string(c.readStep) +
                   (path == Path::kUsb ? " through the libusb link" : ""));
      SimRig rig(1e-3, path);
      rig.AddEeprom(1).Memory() = memory;
      // Address 0, then the reads, all in one command packet.
      Bytes packet = {ch341::kCmdI2cStream, ch341::kI2cStart, ch341::kI2cOut | 2, 0xA0, 0x00,
                      ch341::kI2cStart, ch341::kI2cOut | 1, 0xA1};
      for (std::uint8_t n : c.reads) packet.push_back(ch341::kI2cIn | n);
      packet.insert(packet.end(), {ch341::kI2cIn, ch341::kI2cStop, ch341::kI2cEnd});
      ASSERT_LE(packet.size(), ch341::kPacketSize);
      const std::uint32_t readTimes = static_cast<std::uint32_t>((total + c.readStep - 1) / c.readStep);
      Bytes reply(std::size_t{c.readStep} * readTimes, 0x5A);
      std::uint32_t got = 0;
      rig.sim->ResetCounters();
      ASSERT_TRUE(rig.lib->CH341WriteRead(0, static_cast<std::uint32_t>(packet.size()), packet.data(), c.readStep,
                                          readTimes, &got, reply.data()));
      ASSERT_EQ(got, total);
      EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(total), memory.begin()));
      EXPECT_EQ(rig.sim->Counters().packetsIn, (total + ch341::kPacketSize - 1) / ch341::kPacketSize);
      EXPECT_FALSE(rig.sim->Crashed());
    }
  }
}

TEST(SimCounters, DroppedCommandsOfEveryChipOnTheAdapterFromTheLastReset) {
  SimRig rig;
  rig.AddEeprom(1);
  rig.sim->SetSpi(Flash(*rig.sim, {}));
  ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
  Bytes frame = {0x5C, 0, 0, 0, 0};  // an erase the part does not have
  ASSERT_TRUE(rig.lib->CH341StreamSPI4(0, 0x80, 5, frame.data()));
  // A page while the EEPROM is still writing the one before: sent raw, its device byte is
  // refused and the bytes that follow are lost.
  const Bytes raw = {0xAA, 0x74, 0x8A, 0xA0, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x75, 0x00};
  std::uint32_t length = static_cast<std::uint32_t>(raw.size());
  ASSERT_TRUE(rig.lib->CH341WriteData(0, raw.data(), &length));
  ASSERT_TRUE(rig.lib->CH341WriteData(0, raw.data(), &length));
  EXPECT_EQ(rig.sim->Counters().ignoredCommands, 1u);  // the SPI one; the EEPROM was ready
  rig.sim->Clock().busyScale = 1.0;
  ASSERT_TRUE(rig.lib->CH341WriteData(0, raw.data(), &length));
  ASSERT_TRUE(rig.lib->CH341WriteData(0, raw.data(), &length));
  EXPECT_EQ(rig.sim->Counters().ignoredCommands, 2u);
  rig.sim->ResetCounters();
  EXPECT_EQ(rig.sim->Counters().ignoredCommands, 0u);
  ASSERT_TRUE(rig.lib->CH341StreamSPI4(0, 0x80, 5, frame.data()));
  EXPECT_EQ(rig.sim->Counters().ignoredCommands, 1u);
}

// The library through the libusb link on the simulated device: the link's own queuing of its
// IN transfers meets the device's small reply buffer.
TEST(SimUsb, TheLibusbLinkKeepsItsInsQueuedSoLongReadsAndPageWritesComeThrough) {
  for (ClockMode mode : {ClockMode::kModelTime, ClockMode::kRealTime}) {
    SimRig rig(mode, ChipSpeed::kTypical, Path::kUsb);
    std::vector<std::uint8_t>& memory = AttachSpi(rig, "W25Q64FV").chip->Memory();
    const Bytes content = Pattern(64 * 1024, 5);
    std::copy(content.begin(), content.end(), memory.begin());
    ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
    Bytes block(kSpiMaxBlock + kSpiMaxHeader);
    for (std::uint32_t address : {0u, 4096u, 0x8123u}) {
      ASSERT_TRUE(SpiReadBlock(*rig.lib, 0, address, kSpiMaxBlock, block.data(), sfSpi1))
          << testing::ClockModeName(mode) << " " << address;
      EXPECT_TRUE(std::equal(block.begin(), block.begin() + kSpiMaxBlock, content.begin() + address));
    }

    ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, 0x00, 0x01));
    std::fill(memory.begin(), memory.begin() + 4096, 0xFF);
    const Bytes data = Pattern(4096, 6);
    for (std::uint32_t page = 0; page < 4096; page += 256) {
      ASSERT_TRUE(SpiPageProgram(*rig.lib, 0, page, data.data() + page, 256, sfSpi1));
    }
    EXPECT_TRUE(std::equal(data.begin(), data.end(), memory.begin())) << testing::ClockModeName(mode);
    const sim::SimCounters counters = rig.sim->Counters();
    EXPECT_EQ(counters.ignoredCommands, 0u);
    EXPECT_FALSE(rig.sim->Crashed());
  }
}

usb::Transfer Transfer(unsigned char endpoint, Bytes& data, std::function<void(usb::Transfer&)> done) {
  usb::Transfer t;
  t.endpoint = endpoint;
  t.buffer = data.data();
  t.length = static_cast<int>(data.size());
  t.timeoutMs = 1000;
  t.done = std::move(done);
  return t;
}

// A host that posts its INs only once the OUT has gone, as a link that lost its queuing would.
TEST(SimUsb, InsPostedAfterTheOutGetWhatTheDeviceHeldOrNothing) {
  for (std::size_t packets : {4, 5}) {
    auto adapter = std::make_unique<sim::SimAdapter>();
    Bytes content = Pattern(4096, 1);
    content[0] = 0x12;
    adapter->SetSpi(Flash(*adapter, content));
    ASSERT_TRUE(adapter->Open());
    SimUsb usb(std::move(adapter));
    // The pins driven first, as the library's open does.
    std::vector<Bytes> outData = {{ch341::kCmdUioStream, ch341::kUioOut | ch341::kUioIdle,
                                   ch341::kUioDir | ch341::kUioOutputs, ch341::kUioEnd}};
    for (const Bytes& out : ReadCycle(packets, true).out) outData.push_back(out);
    std::vector<usb::Transfer> outs(outData.size());
    int completed = 0;
    int finished = 0;
    const auto count = [&](usb::Transfer&) { ++finished; };
    for (std::size_t i = 0; i < outs.size(); ++i) {
      outs[i] = Transfer(LibusbLink::kEndpointOut, outData[i], count);
      ASSERT_EQ(usb.Submit(outs[i]), LIBUSB_SUCCESS);
    }
    while (finished < static_cast<int>(outs.size())) usb.HandleEvents(10, &completed);
    // Beyond what it holds the device crashes while the OUT streams and takes no more.
    const bool held = packets <= sim::SimAdapter::kHeldReplies;
    const int expected = held ? LIBUSB_TRANSFER_COMPLETED : LIBUSB_TRANSFER_TIMED_OUT;
    for (std::size_t i = 1; i < outs.size(); ++i) EXPECT_EQ(outs[i].status, expected) << packets;

    std::vector<usb::Transfer> ins(packets);
    std::vector<Bytes> inData(packets, Bytes(31));
    finished = 0;
    for (std::size_t i = 0; i < packets; ++i) {
      ins[i] = Transfer(LibusbLink::kEndpointIn, inData[i], count);
      ASSERT_EQ(usb.Submit(ins[i]), LIBUSB_SUCCESS);
    }
    while (finished < static_cast<int>(packets)) usb.HandleEvents(10, &completed);
    for (const usb::Transfer& t : ins) EXPECT_EQ(t.status, expected) << packets;
    if (held) {
      EXPECT_EQ(ch341::ReverseBits(inData[0][4]), 0x12) << "the first byte read";
    }
    EXPECT_EQ(usb.Sim().Crashed(), !held);
  }
}

}  // namespace
}  // namespace fennark
