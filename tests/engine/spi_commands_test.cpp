#include "engine/spi_commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "engine/ch341.h"
#include "engine/sim/sim_spi_chip.h"
#include "engine/sim/sim_spi_support.h"
#include "support/sim_rig.h"
#include "support/spi_recorder.h"

namespace fennark {
namespace {

using testing::AttachSpi;
using testing::Bytes;
using testing::CountStarting;
using testing::OutBytes;
using testing::Pattern;
using testing::SimRig;
using testing::SpiSocket;

// Unlike the `Slice` in the simulator's test support, this one does not roll over: at + n must not
// pass the end of v, or the iterators are invalid. Callers assert the number of cycles first for
// that reason.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t at, std::size_t n) {
  return {v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

// The exchange is in place, so byte 0 of the buffer belongs to the command and the register value
// arrives in byte 1. A failed read is reported but does not stop the calling test.
std::uint8_t ReadRegister(Ch341& lib, std::uint8_t command) {
  std::uint8_t buffer[2] = {0, 0};
  EXPECT_TRUE(SpiReadStatusRegister(lib, 0, buffer, command));
  return buffer[1];
}

// Matching is exact and case-sensitive once a trailing "_18" is set aside. So "ID_SPI24_18" gives
// sfSpi24, while "ID_SPI1_1" and "ID_SPI11" give sfNone instead of falling back to the "ID_SPI1"
// they begin with. Null is a valid argument and also gives sfNone.
TEST(SpiFamilyOf, ExactNamesAndTheirLowVoltageTwins) {
  const struct {
    const char* text;
    TSpiFamily family;
  } cases[] = {{"ID_SPI1", sfSpi1},     {"ID_SPI2", sfSpi2},       {"ID_SPI22", sfSpi22},
               {"ID_SPI24", sfSpi24},   {"ID_SPI25", sfSpi25},     {"ID_SPI1_18", sfSpi1},
               {"ID_SPI24_18", sfSpi24}, {"ID_SPI25_18", sfSpi25}, {"ID_SPI3", sfNone},
               {"ID_SPI3_18", sfNone},  {"ID_SPI", sfNone},        {"ID_SPI11", sfNone},
               {"id_spi1", sfNone},     {"ID_SPI1_1", sfNone},     {"_18", sfNone},
               {"", sfNone},            {nullptr, sfNone}};
  // The last row holds a null pointer, which must not be streamed as a C string, hence the
  // substitute text in the message.
  for (const auto& c : cases) {
    EXPECT_EQ(SpiFamilyOf(c.text), c.family) << (c.text ? c.text : "null");
  }
}

TEST(SpiReadBlock, OneTransferPerFamilyWithTheDataAtTheBufferStart) {
  const struct {
    const char* chip;
    TSpiFamily family;
    std::uint32_t address;
    std::uint32_t n;
    // Opcode and address as sent. sfSpi22 has one address byte and carries address bit 8 in bit 3
    // of the opcode: 0x1F0 becomes 0B F0, while 0x0F0 stays 03 F0. sfSpi24 and sfSpi25 both read
    // with 13 and four address bytes.
    Bytes header;
  } cases[] = {
      {"W25Q64FV", sfSpi1, 0x12345, 2048, {0x03, 0x01, 0x23, 0x45}},
      {"25LC512", sfSpi2, 0x1234, 100, {0x03, 0x12, 0x34}},
      {"25LC040", sfSpi22, 0x1F0, 16, {0x0B, 0xF0}},
      {"25LC040", sfSpi22, 0x0F0, 16, {0x03, 0xF0}},
      {"W25Q256FV", sfSpi24, 0x01234567, 4096, {0x13, 0x01, 0x23, 0x45, 0x67}},
      {"S25FL256S", sfSpi25, 0x01FFFF00, 1, {0x13, 0x01, 0xFF, 0xFF, 0x00}},
  };
  for (const auto& c : cases) {
    SimRig rig;
    SpiSocket socket = AttachSpi(rig, c.chip);
    std::vector<std::uint8_t>& memory = socket.chip->Memory();
    const Bytes data = Pattern(c.n, c.address);
    // The array is filled directly, not through program commands, so the read under test is the
    // one cycle in the recording.
    std::copy(data.begin(), data.end(), memory.begin() + c.address);
    ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
    // The command and address share the caller's buffer with the data, so it needs kSpiMaxHeader
    // bytes beyond n. The 0x5C filler serves two checks: it would show up in the sent bytes if the
    // buffer leaked onto the bus, and it shows whether the bytes behind the data were restored.
    Bytes buffer(c.n + kSpiMaxHeader + 8, 0x5C);
    ASSERT_TRUE(SpiReadBlock(*rig.lib, 0, c.address, c.n, buffer.data(), c.family)) << c.chip;
    const auto cycles = socket.recorder->Cycles();
    ASSERT_EQ(cycles.size(), 1u) << c.chip;
    EXPECT_EQ(Slice(cycles[0].head, 0, c.header.size()), c.header) << c.chip;
    // While the chip answers the host sends all ones, not what the buffer held.
    const std::size_t sent = std::min(cycles[0].head.size(), c.header.size() + c.n);
    // The recorded head may be shorter than the cycle, so the comparison covers just the part that
    // was kept.
    EXPECT_EQ(Slice(cycles[0].head, c.header.size(), sent - c.header.size()),
              Bytes(sent - c.header.size(), 0xFF))
        << c.chip;
    // The length counts the whole cycle even where the head is cut short: 4 + 2048 = 2052 bytes
    // for the first row.
    EXPECT_EQ(cycles[0].length, c.header.size() + c.n) << c.chip;
    EXPECT_EQ(Slice(buffer, 0, c.n), data) << c.chip;
    // What the in-place frame ran over behind the data is as it was.
    EXPECT_EQ(Slice(buffer, c.n, kSpiMaxHeader + 8), Bytes(kSpiMaxHeader + 8, 0x5C)) << c.chip;
  }
}

TEST(SpiReadBlock, ABadLengthOrFamilyFailsWithoutATransfer) {
  SimRig rig;
  SpiSocket socket = AttachSpi(rig, "W25Q64FV");
  // Large enough for the oversized request as well: a four-byte header plus kSpiMaxBlock + 1 data
  // bytes still fits, so a missing length check would show up as a failed expectation and not as a
  // memory overrun.
  Bytes buffer(kSpiMaxBlock + 16);
  EXPECT_FALSE(SpiReadBlock(*rig.lib, 0, 0, 0, buffer.data(), sfSpi1));
  EXPECT_FALSE(SpiReadBlock(*rig.lib, 0, 0, kSpiMaxBlock + 1, buffer.data(), sfSpi1));
  EXPECT_FALSE(SpiReadBlock(*rig.lib, 0, 0, 16, buffer.data(), sfNone));
  // Stricter than looking at chip cycles alone: the arguments are rejected before even a
  // stream-mode request goes to the adapter.
  EXPECT_TRUE(rig.tap->Requests().empty());
  EXPECT_TRUE(socket.recorder->Cycles().empty());
}

TEST(SpiIdentifierReads, FramesAnswersAndStreamModes) {
  using Read = std::function<bool(Ch341&, std::uint8_t*)>;
  // The low two bits of modeBefore differ from those in the expected request. 9F, AB, 90 and 15 go
  // from 3 to 1 (0x83, then 0x61), 4B and 05 from 1 to 3 (0x81, then 0x63). With equal bits no
  // request would be sent and the check on the first request would see the SPI frame instead.
  const struct {
    const char* what;
    const char* chip;
    Read read;
    Bytes frameStart;
    std::size_t length;
    std::uint8_t modeBefore;  // the adapter's speed bits before, so that the set is sent
    Bytes set;                // the stream-mode request
    // Where the answer starts in the caller's buffer. The first four reads move it to the front,
    // but 4B and 05 leave it behind the bytes sent, so the unique ID is in bytes 5 to 12 of a
    // 13-byte frame.
    std::size_t answerAt;
    Bytes answer;             // empty: the chip's own answer to the same frame
  } cases[] = {
      {"9F", "W25Q64FV", [](Ch341& l, std::uint8_t* b) { return SpiReadJedecId(l, 0, b); },
       {0x9F}, 4, 0x83, {0xAA, 0x61, 0x00}, 0, {0xEF, 0x40, 0x17}},
      {"AB", "W25Q64FV", [](Ch341& l, std::uint8_t* b) { return SpiReadResId(l, 0, b); },
       {0xAB, 0, 0, 0}, 6, 0x83, {0xAA, 0x61, 0x00}, 0, {0x16, 0x16}},
      {"90", "W25Q64FV", [](Ch341& l, std::uint8_t* b) { return SpiReadRemsId(l, 0, b); },
       {0x90, 0, 0, 0}, 6, 0x83, {0xAA, 0x61, 0x00}, 0, {0xEF, 0x16}},
      {"15", "AT25F512B", [](Ch341& l, std::uint8_t* b) { return SpiReadId15(l, 0, b); },
       {0x15}, 3, 0x83, {0xAA, 0x61, 0x00}, 0, {0x1F, 0x65}},
      {"4B", "W25Q64FV", [](Ch341& l, std::uint8_t* b) { return SpiReadUniqueId(l, 0, b); },
       {0x4B, 0, 0, 0, 0}, 13, 0x81, {0xAA, 0x63, 0x00}, 5, {}},
      {"05", "W25Q64FV", [](Ch341& l, std::uint8_t* b) { return SpiReadStatusRegister(l, 0, b, 0x05); },
       {0x05}, 2, 0x81, {0xAA, 0x63, 0x00}, 1, {0x00}},
  };
  for (const auto& c : cases) {
    SimRig rig;
    SpiSocket socket = AttachSpi(rig, c.chip);
    ASSERT_TRUE(rig.lib->CH341SetStream(0, c.modeBefore));
    // Drops the request made by the setup call, so that request 0 below is the mode change made by
    // the read itself.
    rig.tap->Forget();
    Bytes buffer(16, 0xEE);
    ASSERT_TRUE(c.read(*rig.lib, buffer.data())) << c.what;
    EXPECT_EQ(OutBytes(rig.tap->Requests().at(0)), c.set) << c.what;
    const auto cycles = socket.recorder->Cycles();
    ASSERT_EQ(cycles.size(), 1u) << c.what;
    EXPECT_EQ(Slice(cycles[0].head, 0, c.frameStart.size()), c.frameStart) << c.what;
    // The answer bytes are clocked out with all ones, not with what the buffer held.
    EXPECT_EQ(Slice(cycles[0].head, c.frameStart.size(), c.length - c.frameStart.size()),
              Bytes(c.length - c.frameStart.size(), 0xFF))
        << c.what;
    EXPECT_EQ(cycles[0].length, c.length) << c.what;
    Bytes answer = c.answer;
    if (answer.empty()) {
      // The expected bytes come from the chip model by repeating the frame on it directly, past
      // the adapter. The recorded cycles were copied before this, so the extra cycle cannot
      // disturb them.
      Bytes frame = c.frameStart;
      frame.resize(c.length, 0xFF);
      answer = sim::test::Answer(sim::test::Cycle(*socket.chip, frame), c.answerAt);
    }
    EXPECT_EQ(Slice(buffer, c.answerAt, answer.size()), answer) << c.what;
  }
}

TEST(SpiStreamMode, IdentifierReadsGoOnWhenTheModeFailsEverythingElseStops) {
  SimRig rig;
  SpiSocket socket = AttachSpi(rig, "W25Q64FV");
  // Refuses requests that begin with 0xAA, the stream-mode command, and lets SPI transfers
  // through. An empty function lifts the refusal.
  const auto refuseModes = [&](bool on) {
    rig.tap->RefuseWhen(on ? [](const Ch341Request& r) { return OutBytes(r).at(0) == 0xAA; }
                           : std::function<bool(const Ch341Request&)>());
  };

  // The starting mode has to be set while modes are still accepted. It is 0x83 here because the
  // JEDEC read wants speed 1, which makes it attempt a change that can fail.
  ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
  refuseModes(true);
  rig.tap->Forget();
  Bytes id(4, 0);
  EXPECT_TRUE(SpiReadJedecId(*rig.lib, 0, id.data()));
  EXPECT_EQ(Slice(id, 0, 3), (Bytes{0xEF, 0x40, 0x17}));
  EXPECT_EQ(OutBytes(rig.tap->Requests().at(0)), (Bytes{0xAA, 0x61, 0x00}));  // tried

  // The calls below want speed 3, so the mode is moved to 1 first. Left at 3 they would have
  // nothing to change, and the refusal would not be met.
  refuseModes(false);
  ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x81));
  refuseModes(true);
  socket.recorder->Forget();
  Bytes buffer(16, 0);
  EXPECT_FALSE(SpiReadUniqueId(*rig.lib, 0, buffer.data()));
  EXPECT_FALSE(SpiReadStatusRegister(*rig.lib, 0, buffer.data(), 0x05));
  EXPECT_FALSE(SpiWriteStatusRegisters(*rig.lib, 0, 0x0000));
  EXPECT_FALSE(SpiWriteStatusRegister(*rig.lib, 0, 0x00, 0x01));
  EXPECT_FALSE(SpiWriteStatusRegisterSst(*rig.lib, 0, 0x00, 0x01));
  // The mode is settled before the first chip select, so a write that fails here has not even sent
  // its 06.
  EXPECT_TRUE(socket.recorder->Cycles().empty());
}

// The low byte of the value goes out first: 0x021C is sent as 01 1C 02, which puts 1C in the
// register read by 05 and 02 in the one read by 35. The 04 follows directly, with no status read
// in between.
TEST(SpiWriteStatusRegisters, BothRegistersInOneCycleWithoutWaiting) {
  SimRig rig;
  SpiSocket socket = AttachSpi(rig, "W25Q64FV");
  ASSERT_TRUE(SpiWriteStatusRegisters(*rig.lib, 0, 0x021C));
  EXPECT_EQ(socket.recorder->Heads(), (std::vector<Bytes>{{0x06}, {0x01, 0x1C, 0x02}, {0x04}}));
  EXPECT_EQ(ReadRegister(*rig.lib, 0x05), 0x1C);
  EXPECT_EQ(ReadRegister(*rig.lib, 0x35), 0x02);
}

// 06, the frames given, at least one status read, 04, and nothing else.
void ExpectWriteWithWait(const std::vector<Bytes>& heads, const std::vector<Bytes>& frames) {
  // The 3 stands for the 06, one status read and the 04. Without this bound the indexing below
  // could run past the end. A failed assertion leaves this helper but not the test that called it.
  ASSERT_GE(heads.size(), frames.size() + 3);
  EXPECT_EQ(heads.front(), Bytes{0x06});
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(heads[1 + i], frames[i]);
  // Covers what lies between the last given frame and the closing 04. With one frame and five
  // heads, those are entries 2 and 3.
  for (std::size_t i = 1 + frames.size(); i + 1 < heads.size(); ++i) EXPECT_EQ(heads[i].at(0), 0x05);
  EXPECT_EQ(heads.back(), Bytes{0x04});
}

TEST(SpiWriteStatusRegisterSst, EnableWriteStatusInACycleOfItsOwnReallyWrites) {
  SimRig rig;
  SpiSocket socket = AttachSpi(rig, "SST25VF016B");
  ASSERT_EQ(ReadRegister(*rig.lib, 0x05), 0x1C);  // protected at power-up
  // The register read above was recorded too, and the helper expects 06 to be the first head.
  socket.recorder->Forget();
  ASSERT_TRUE(SpiWriteStatusRegisterSst(*rig.lib, 0, 0x00, 0x01));
  ExpectWriteWithWait(socket.recorder->Heads(), {{0x50}, {0x01, 0x00}});
  EXPECT_EQ(ReadRegister(*rig.lib, 0x05), 0x00);
}

// The value comes before the command in the argument list. Commands 01, 31 and 11 write the
// registers that 05, 35 and 15 read back.
TEST(SpiWriteStatusRegister, EachRegisterWaitsUntilTheChipIsReady) {
  const struct {
    std::uint8_t command;
    std::uint8_t value;
    std::uint8_t readCommand;
  } cases[] = {{0x01, 0x1C, 0x05}, {0x31, 0x02, 0x35}, {0x11, 0x60, 0x15}};
  for (const auto& c : cases) {
    SimRig rig(1.0);  // the register write takes its 10 ms
    SpiSocket socket = AttachSpi(rig, "W25Q64FV");
    ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, c.value, c.command));
    const auto heads = socket.recorder->Heads();
    // The helper is content with a single status read. The count after it asks for five heads: 06,
    // the write frame, two or more reads, and 04.
    ExpectWriteWithWait(heads, {{c.command, c.value}});
    // Polled while the chip was busy, not once and done.
    EXPECT_GE(heads.size(), 5u) << int(c.command);
    EXPECT_EQ(ReadRegister(*rig.lib, c.readCommand), c.value) << int(c.command);
  }
}

TEST(SpiStatusRegisterWrites, EveryFormInBothClockModes) {
  using Write = std::function<bool(Ch341&)>;
  const struct {
    const char* what;
    const char* chip;
    Write write;
    // Register contents expected afterwards, which need not equal the value written: the
    // AT25DF041A reads 0x10 after a write of 0x00.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> reads;  // command, value
    std::uint64_t droppedInRealTime;
  } cases[] = {
      // Without a wait the 04 comes during a real write cycle and is dropped (the latch
      // clears at its end all the same); scaled down, the cycle is over by then.
      {"01 two bytes", "W25Q64FV", [](Ch341& l) { return SpiWriteStatusRegisters(l, 0, 0x021C); },
       {{0x05, 0x1C}, {0x35, 0x02}}, 1},
      {"01", "W25Q64FV", [](Ch341& l) { return SpiWriteStatusRegister(l, 0, 0x1C, 0x01); }, {{0x05, 0x1C}}, 0},
      {"31", "W25Q64FV", [](Ch341& l) { return SpiWriteStatusRegister(l, 0, 0x02, 0x31); }, {{0x35, 0x02}}, 0},
      {"11", "W25Q64FV", [](Ch341& l) { return SpiWriteStatusRegister(l, 0, 0x60, 0x11); }, {{0x15, 0x60}}, 0},
      {"01", "MX25L6405D", [](Ch341& l) { return SpiWriteStatusRegister(l, 0, 0x3C, 0x01); }, {{0x05, 0x3C}}, 0},
      {"01", "AT25DF041A", [](Ch341& l) { return SpiWriteStatusRegister(l, 0, 0x00, 0x01); }, {{0x05, 0x10}}, 0},
      {"50 01", "SST25VF016B", [](Ch341& l) { return SpiWriteStatusRegisterSst(l, 0, 0x00, 0x01); },
       {{0x05, 0x00}}, 0},
      {"01", "25LC512", [](Ch341& l) { return SpiWriteStatusRegister(l, 0, 0x8C, 0x01); }, {{0x05, 0x8C}}, 0},
  };
  for (testing::ClockMode mode : {testing::ClockMode::kModelTime, testing::ClockMode::kRealTime}) {
    for (const auto& c : cases) {
      const std::string what = std::string(c.chip) + " " + c.what + " " + testing::ClockModeName(mode);
      SimRig rig(mode);
      AttachSpi(rig, c.chip);
      ASSERT_TRUE(c.write(*rig.lib)) << what;
      // The two-byte form returns while a real write cycle may still be running, so the registers
      // are not compared until the chip reports ready.
      ASSERT_TRUE(SpiWaitReady(*rig.lib, 0)) << what;
      for (auto [command, value] : c.reads) EXPECT_EQ(ReadRegister(*rig.lib, command), value) << what;
      EXPECT_EQ(rig.sim->Counters().ignoredCommands,
                mode == testing::ClockMode::kRealTime ? c.droppedInRealTime : 0u)
          << what;
    }
  }
}

TEST(SpiWaitReady, AStuckChipFailsEveryWaitAfterTheBoundInModelTime) {
  using Op = std::function<bool(Ch341&)>;
  const std::uint8_t page[4] = {1, 2, 3, 4};
  const struct {
    const char* what;
    Op op;
    bool endsWithWriteDisable;
  } cases[] = {
      {"wait", [](Ch341& l) { return SpiWaitReady(l, 0); }, false},
      {"page", [&](Ch341& l) { return SpiPageProgram(l, 0, 0, page, 4, sfSpi1); }, false},
      {"first word", [](Ch341& l) { return SpiAaiFirstWord(l, 0, 0, 1, 2); }, false},
      {"next word", [](Ch341& l) { return SpiAaiNextWord(l, 0, 1, 2); }, false},
      {"register", [](Ch341& l) { return SpiWriteStatusRegister(l, 0, 0, 0x01); }, true},
      {"sst register", [](Ch341& l) { return SpiWriteStatusRegisterSst(l, 0, 0, 0x01); }, true},
  };
  for (const auto& c : cases) {
    SimRig rig;
    SpiSocket socket = AttachSpi(rig, "W25Q64FV");
    socket.chip->SetFault(sim::SpiFault::kStuckBusy);
    ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
    const double start = rig.sim->Counters().seconds;
    EXPECT_FALSE(c.op(*rig.lib)) << c.what;
    const double waited = rig.sim->Counters().seconds - start;
    EXPECT_GE(waited, kSpiReadyLimitSeconds) << c.what;
    EXPECT_LT(waited, kSpiReadyLimitSeconds + 0.01) << c.what;
    const auto cycles = socket.recorder->Cycles();
    ASSERT_GT(CountStarting(cycles, {0x05}), 900u) << c.what;
    EXPECT_EQ(cycles.back().head == Bytes{0x04}, c.endsWithWriteDisable) << c.what;
  }
  // Without a wait the register pair reports what it sent.
  SimRig rig;
  AttachSpi(rig, "W25Q64FV").chip->SetFault(sim::SpiFault::kStuckBusy);
  EXPECT_TRUE(SpiWriteStatusRegisters(*rig.lib, 0, 0));
}

// Differs from a timeout: when the status read itself fails, the register writes do not send the
// closing 04, since the adapter no longer answers.
TEST(SpiWaitReady, AFailedReadEndsTheWaitAndNothingMoreIsSent) {
  const struct {
    const char* what;
    std::function<bool(Ch341&)> op;
  } cases[] = {
      {"wait", [](Ch341& l) { return SpiWaitReady(l, 0); }},
      {"register", [](Ch341& l) { return SpiWriteStatusRegister(l, 0, 0, 0x01); }},
      {"sst register", [](Ch341& l) { return SpiWriteStatusRegisterSst(l, 0, 0, 0x01); }},
  };
  for (const auto& c : cases) {
    SimRig rig;
    AttachSpi(rig, "W25Q64FV").chip->SetFault(sim::SpiFault::kStuckBusy);
    ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
    // The mode request must be forgotten and the countdown started after it, or it would be
    // counted among the six. At 0x83 the speed is already the one the register writes want, so
    // they add no mode request of their own.
    rig.tap->Forget();
    rig.sim->UnplugAfter(5);
    EXPECT_FALSE(c.op(*rig.lib)) << c.what;
    // Five exchanges went through, the sixth failed, and it was the last.
    EXPECT_EQ(rig.tap->Requests().size(), 6u) << c.what;
  }
}

TEST(SpiAaiWriteBlock, OneEnableOneDisableAndAWordFrameForEveryTwoBytes) {
  const struct {
    std::uint32_t address;
    std::uint32_t n;
    std::size_t words;
  } cases[] = {{0x1000, 256, 128}, {0x2000, 44, 22}, {0x3000, 45, 23}, {0x4000, 1, 1}};
  for (const auto& c : cases) {
    SimRig rig;
    SpiSocket socket = AttachSpi(rig, "SST25VF016B");
    ASSERT_TRUE(SpiWriteStatusRegisterSst(*rig.lib, 0, 0x00, 0x01));
    std::vector<std::uint8_t>& memory = socket.chip->Memory();
    memory[c.address + c.n] = 0x12;  // programmed earlier: the padding leaves it
    socket.recorder->Forget();
    const Bytes data = Pattern(c.n, c.n);
    ASSERT_TRUE(SpiAaiWriteBlock(*rig.lib, 0, c.address, data.data(), c.n)) << c.n;

    // After 04 a status read and a read of the last word; the status reads around the block
    // (the chip's readiness before it, the measure of its first word, the check) aside.
    std::vector<testing::SpiCycle> cycles;
    for (const auto& cycle : socket.recorder->Cycles()) {
      if (cycle.head != Bytes{0x05, 0xFF}) cycles.push_back(cycle);
    }
    ASSERT_GE(cycles.size(), 3u);
    const std::uint32_t last = c.address + ((c.n - 1) & ~1u);
    EXPECT_EQ(cycles.back().head, (Bytes{0x03, static_cast<std::uint8_t>(last >> 16), static_cast<std::uint8_t>(last >> 8),
                                         static_cast<std::uint8_t>(last), 0xFF, 0xFF}))
        << c.n;
    cycles.pop_back();
    EXPECT_EQ(socket.recorder->Cycles().end()[-2].head, (Bytes{0x05, 0xFF})) << c.n;
    EXPECT_EQ(cycles.front().head, Bytes{0x06}) << c.n;
    EXPECT_EQ(cycles.back().head, Bytes{0x04}) << c.n;
    EXPECT_EQ(CountStarting(cycles, {0x06}), 1u) << c.n;
    EXPECT_EQ(CountStarting(cycles, {0x04}), 1u) << c.n;
    std::vector<Bytes> words;
    for (const auto& cycle : cycles) {
      if (cycle.head[0] == 0xAD) words.push_back(cycle.head);
    }
    ASSERT_EQ(words.size(), c.words) << c.n;
    const std::uint8_t second = c.n > 1 ? data[1] : 0xFF;
    EXPECT_EQ(words[0], (Bytes{0xAD, static_cast<std::uint8_t>(c.address >> 16),
                               static_cast<std::uint8_t>(c.address >> 8),
                               static_cast<std::uint8_t>(c.address), data[0], second}));
    for (std::size_t w = 1; w < words.size(); ++w) {
      const std::uint8_t d1 = 2 * w + 1 < c.n ? data[2 * w + 1] : 0xFF;
      EXPECT_EQ(words[w], (Bytes{0xAD, data[2 * w], d1})) << c.n << " word " << w;
    }
    EXPECT_EQ(Slice(memory, c.address, c.n), data) << c.n;
    EXPECT_EQ(memory[c.address + c.n], 0x12) << c.n;
  }
}

// The bus time of the next word's packets covers the word program where the datasheet's
// maximum allows: typical and slow parts get no wait in the stream (each word's select is the
// bare six bytes) and nothing meets them busy. A part slower than that, three times its
// maximum, shows it at its first word and waits for the rest. Blocks come back in order, the
// exchanges after the first block queued behind one round trip.
TEST(SpiAaiWriter, NoWaitWhereTheBusCoversTheWordAndTheRestForASlowerChip) {
  const struct {
    double busyScale;
    bool slow;
    bool waits;
  } cases[] = {{1.0, false, false}, {1.0, true, false}, {3.0, true, true}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.busyScale) + (c.slow ? " slow" : "");
    SimRig rig(c.busyScale);
    rig.sim->Clock().slowChips = c.slow;
    SpiSocket socket = AttachSpi(rig, "SST25VF040B");
    ASSERT_TRUE(SpiWriteStatusRegisterSst(*rig.lib, 0, 0x00, 0x01));
    ASSERT_TRUE(SpiWaitReady(*rig.lib, 0));
    rig.tap->Forget();
    rig.sim->ResetCounters();
    constexpr std::uint32_t kSize = 4096;
    const Bytes data = Pattern(kSize, 71);
    SpiAaiWriter writer(*rig.lib, 0);
    std::uint32_t writtenTo = 0;
    std::vector<std::uint32_t> ends;
    ASSERT_TRUE(writer.Write(
        0, data.data(), kSize,
        [&](std::uint32_t end) {
          ends.push_back(end);
          return true;
        },
        &writtenTo))
        << what;
    EXPECT_EQ(writtenTo, kSize) << what;
    ASSERT_EQ(ends.size(), kSize / kSpiAaiBlock) << what;
    for (std::size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(ends[i], (i + 1) * kSpiAaiBlock) << what;
    EXPECT_EQ(Slice(socket.chip->Memory(), 0, kSize), data) << what;
    EXPECT_EQ(rig.sim->Counters().ignoredCommands, 0u) << what;
    // A status read, the measured first word, the rest of its block, then the queue.
    EXPECT_LE(rig.sim->Counters().roundTrips, 4u) << what;
    std::size_t waitingSelects = 0;
    for (const Ch341Request& request : rig.tap->Requests()) {
      for (const Bytes& out : request.out) waitingSelects += out.at(0) == 0xAB && out.size() > 6;
    }
    if (c.waits) {
      EXPECT_GE(writer.WaitSeconds(), 30e-6 - 18e-6) << what;
      EXPECT_GT(waitingSelects, kSize / 4) << what;
    } else {
      EXPECT_EQ(writer.WaitSeconds(), 0.0) << what;
      EXPECT_EQ(waitingSelects, 0u) << what;
    }
  }
}

TEST(SpiPageProgram, TheProgramFrameOfEachFamily) {
  const struct {
    const char* chip;
    TSpiFamily family;
    std::uint32_t address;
    std::uint32_t n;
    std::vector<Bytes> before;  // the cycles before the program frame
    Bytes header;
  } cases[] = {
      {"W25Q64FV", sfSpi1, 0x012300, 256, {{0x06}}, {0x02, 0x01, 0x23, 0x00}},
      {"25LC512", sfSpi2, 0x1280, 128, {{0x06}}, {0x02, 0x12, 0x80}},
      {"25LC040", sfSpi22, 0x1F0, 16, {{0x06}}, {0x0A, 0xF0}},
      {"25LC040", sfSpi22, 0x0F0, 16, {{0x06}}, {0x02, 0xF0}},
      {"W25Q256FV", sfSpi24, 0x01234500, 256, {{0x06}, {0xB7}}, {0x02, 0x01, 0x23, 0x45, 0x00}},
      {"S25FL256S", sfSpi25, 0x01FFFF00, 256, {{0x06}}, {0x12, 0x01, 0xFF, 0xFF, 0x00}},
  };
  for (const auto& c : cases) {
    SimRig rig;
    SpiSocket socket = AttachSpi(rig, c.chip);
    ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
    const Bytes data = Pattern(c.n, c.address);
    ASSERT_TRUE(SpiPageProgram(*rig.lib, 0, c.address, data.data(), c.n, c.family)) << c.chip;
    auto cycles = socket.recorder->Cycles();
    // First a status read: whether the chip is ready for the 06.
    ASSERT_FALSE(cycles.empty());
    EXPECT_EQ(cycles.front().head, (Bytes{0x05, 0xFF})) << c.chip;
    cycles.erase(cycles.begin());
    ASSERT_GT(cycles.size(), c.before.size() + 1) << c.chip;
    for (std::size_t i = 0; i < c.before.size(); ++i) EXPECT_EQ(cycles[i].head, c.before[i]) << c.chip;
    const testing::SpiCycle& program = cycles[c.before.size()];
    EXPECT_EQ(Slice(program.head, 0, c.header.size()), c.header) << c.chip;
    EXPECT_EQ(program.length, c.header.size() + c.n) << c.chip;
    EXPECT_EQ(cycles.back().head.at(0), 0x05) << c.chip;  // waited
    EXPECT_EQ(Slice(socket.chip->Memory(), c.address, c.n), data) << c.chip;
  }
}

TEST(SpiPageProgram, APageOutsideTheFrameFailsWithoutATransfer) {
  SimRig rig;
  SpiSocket socket = AttachSpi(rig, "W25Q64FV");
  // One byte longer than the largest page, so the oversized call has real data behind its whole
  // length.
  const Bytes data(kSpiMaxPage + 1, 0);
  EXPECT_FALSE(SpiPageProgram(*rig.lib, 0, 0, data.data(), 0, sfSpi1));
  EXPECT_FALSE(SpiPageProgram(*rig.lib, 0, 0, data.data(), kSpiMaxPage + 1, sfSpi1));
  EXPECT_FALSE(SpiPageProgram(*rig.lib, 0, 0, data.data(), 16, sfNone));
  EXPECT_TRUE(socket.recorder->Cycles().empty());
}

}  // namespace
}  // namespace fennark

namespace fennark {
namespace {

// The first exchange measures the chip with one page; from then on eight pages go to an
// exchange and the wait settles at the chip's program time, typical or slow, with no command
// meeting the chip busy.
TEST(SpiPageWriter, MeasuresTheChipWithItsFirstPageThenCarriesEightPagesAnExchange) {
  const struct {
    const char* chip;
    TSpiFamily family;
    std::uint32_t page;
    double typical, slow;  // the part's program time
  } cases[] = {
      {"W25Q64FV", sfSpi1, 256, 0.0007, 0.003},
      {"MX25L6405D", sfSpi1, 256, 0.0014, 0.005},
      {"S25FL256S", sfSpi25, 256, 0.00025, 0.00075},
      {"25LC512", sfSpi2, 128, 0.005, 0.005},
  };
  for (const auto& c : cases) {
    for (const bool slow : {false, true}) {
      const std::string what = std::string(c.chip) + (slow ? " slow" : "");
      SimRig rig(1.0);
      rig.sim->Clock().slowChips = slow;
      SpiSocket socket = AttachSpi(rig, c.chip);
      ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
      rig.tap->Forget();
      constexpr std::uint32_t kPages = 64;
      const Bytes data = Pattern(kPages * c.page, 12);
      SpiPageWriter writer(*rig.lib, 0, c.family);
      EXPECT_EQ(writer.Capacity(), 1u);
      std::uint32_t next = 0;
      while (next < kPages) {
        SpiPage pages[kSpiPagesPerExchange];
        std::size_t count = 0;
        for (; count < writer.Capacity() && next < kPages; ++count, ++next) {
          pages[count] = {next * c.page, data.data() + next * c.page, c.page};
        }
        bool written[kSpiPagesPerExchange];
        ASSERT_TRUE(writer.Program(pages, count, written)) << what;
        for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(written[i]) << what << " page " << next;
      }
      EXPECT_EQ(writer.Capacity(), kSpiPagesPerExchange);
      EXPECT_EQ(rig.tap->Requests().size(), 1 + (kPages - 1 + kSpiPagesPerExchange - 1) / kSpiPagesPerExchange)
          << what;
      EXPECT_EQ(Slice(socket.chip->Memory(), 0, data.size()), data) << what;
      EXPECT_EQ(rig.sim->Counters().ignoredCommands, 0u) << what;
      const double program = slow ? c.slow : c.typical;
      // The first status read comes some 13 µs after the wait.
      EXPECT_LE(writer.WaitSeconds(), program + 0.000015) << what;
      EXPECT_GE(writer.WaitSeconds(), program - 0.00005) << what;
    }
  }
}

// Status reads tell a page the chip was too busy for (it ignored the 06 and the program) from
// one it took, and the 06 that met a busy chip at the start of a write.
TEST(SpiPageWriter, APageThatMetTheChipBusyIsToBeSentAgain) {
  SimRig rig(1.0);
  SpiSocket socket = AttachSpi(rig, "W25Q64FV");
  ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
  // Still busy with a register write when the first page comes.
  ASSERT_TRUE(SpiWriteStatusRegisters(*rig.lib, 0, 0x0000));
  const std::uint64_t ignored = rig.sim->Counters().ignoredCommands;  // the 04 right after it
  const Bytes data = Pattern(256, 13);
  SpiPageWriter writer(*rig.lib, 0, sfSpi1);
  const SpiPage page{0x1000, data.data(), 256};
  bool written = true;
  ASSERT_TRUE(writer.Program(&page, 1, &written));
  EXPECT_FALSE(written);
  EXPECT_EQ(Slice(socket.chip->Memory(), 0x1000, 256), Bytes(256, 0xFF));
  EXPECT_EQ(rig.sim->Counters().ignoredCommands - ignored, 2u);  // the 06 and the program
  // The chip is ready when Program returns: the page goes now.
  ASSERT_TRUE(writer.Program(&page, 1, &written));
  EXPECT_TRUE(written);
  EXPECT_EQ(Slice(socket.chip->Memory(), 0x1000, 256), data);
}

// A stream whose first page meets the chip still busy: that page goes again, alone, and
// measures the chip; the rest then go eight to an exchange with two status reads a page, not
// with the measuring reads of the first.
TEST(SpiPageWriter, AStreamWhoseFirstPageMetTheChipBusyMeasuresItWithThePageSentAgain) {
  SimRig rig(1.0);
  SpiSocket socket = AttachSpi(rig, "W25Q64FV");
  ASSERT_TRUE(rig.lib->CH341SetStream(0, 0x83));
  ASSERT_TRUE(SpiWriteStatusRegisters(*rig.lib, 0, 0x0000));  // busy when the first page comes
  socket.recorder->Forget();
  constexpr std::uint32_t kPages = 64;
  const Bytes data = Pattern(kPages * 256, 14);
  SpiPageWriter writer(*rig.lib, 0, sfSpi1);
  std::deque<std::uint32_t> again;
  std::uint32_t next = 0;
  std::size_t refused = 0;
  ASSERT_TRUE(writer.Stream(
      [&](SpiPage* pages, std::size_t capacity) {
        std::size_t count = 0;
        for (; count < capacity && (!again.empty() || next < kPages); ++count) {
          std::uint32_t n = next;
          if (!again.empty()) {
            n = again.front();
            again.pop_front();
          } else {
            ++next;
          }
          pages[count] = {n * 256, data.data() + n * 256, 256};
        }
        return count;
      },
      [&](const SpiPage* pages, std::size_t count, const bool* written) {
        for (std::size_t i = 0; i < count; ++i) {
          if (!written[i]) {
            ++refused;
            again.push_back(pages[i].address / 256);
          }
        }
        return true;
      }));
  EXPECT_EQ(refused, 1u);
  EXPECT_EQ(writer.Capacity(), kSpiPagesPerExchange) << "the chip was measured";
  EXPECT_EQ(Slice(socket.chip->Memory(), 0, data.size()), data);
  // The two exchanges of the first page and the waits after them measure; the other pages
  // carry a few reads each, whatever the leading reads and polls add.
  EXPECT_LT(CountStarting(socket.recorder->Cycles(), {0x05}), 3 * 48 + 4 * kPages);
}

}  // namespace
}  // namespace fennark
