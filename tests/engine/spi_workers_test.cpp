#include "engine/spi_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>

#include "engine/ch341.h"
#include "engine/sim/sim_spi_eeprom.h"
#include "engine/sim/sim_spi_parts.h"
#include "engine/spi_commands.h"
#include "support/sim_rig.h"
#include "support/spi_recorder.h"

namespace fennark {
namespace {

using testing::AttachEmptySpi;
using testing::ClockMode;
using testing::AttachSpi;
using testing::Bytes;
using testing::CountStarting;
using testing::Pattern;
using testing::SimRig;
using testing::SpiCycle;
using testing::SpiSocket;
using testing::WorkerHarness;
using testing::WorkerRun;

// Parameters not set here keep their value-initialised state. The family may be nullptr, as in the
// 300-byte SST write, and the size may be smaller than the chip, which lets a test work on a short
// range.
TThreadParams Params(std::uint32_t size, std::uint16_t pageSize, const char* family) {
  TThreadParams p{};
  p.Size = size;
  p.PageSize = pageSize;
  p.ChipStr = family;
  return p;
}

// The count is asserted first because indexing an empty list would be undefined. ASSERT_EQ leaves
// only this helper, so the calling test carries on after a failure. Comparing the last message as
// well catches a late progress step, which the list of terminals would not show.
void ExpectOneTerminal(const WorkerRun& run, std::uint32_t msg, std::intptr_t lParam) {
  const auto terminals = run.Terminals();
  ASSERT_EQ(terminals.size(), 1u);
  EXPECT_EQ(terminals[0].Msg, msg);
  EXPECT_EQ(terminals[0].LParam, lParam);
  EXPECT_EQ(run.messages.back().Msg, msg);  // nothing after it
  EXPECT_EQ(run.messages.back().LParam, lParam);
}

// The worker failed: one WM_THREAD_ERROR, nothing after it; its address.
std::intptr_t ExpectOneError(const WorkerRun& run) {
  const auto terminals = run.Terminals();
  EXPECT_EQ(terminals.size(), 1u);
  // ASSERT_EQ cannot be used in a function that returns a value, hence the explicit return. Error
  // addresses here are expected to be 0 or more, so -1 also fails the caller's own comparison.
  if (terminals.size() != 1) return -1;
  EXPECT_EQ(terminals[0].Msg, WM_THREAD_ERROR);
  EXPECT_GE(terminals[0].LParam, 0);
  EXPECT_EQ(run.messages.back().Msg, WM_THREAD_ERROR);  // nothing after it
  return terminals[0].LParam;
}

// Compares a prefix because the two sides often differ in length: the dump buffer is longer than
// the chip, and many cases cover only part of a chip. Neither length is checked, so n must not
// exceed the size of a or b.
bool SameBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t n) {
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

// Keeps the cycles in bus order, so back() on the result is the last one sent with that opcode. A
// cycle with an empty head makes at(0) throw instead of being skipped.
std::vector<SpiCycle> Starting(const std::vector<SpiCycle>& cycles, std::uint8_t opcode) {
  std::vector<SpiCycle> out;
  for (const SpiCycle& c : cycles) {
    if (c.head.at(0) == opcode) out.push_back(c);
  }
  return out;
}

// Runs the erase worker; onTick (may be empty) runs while the worker waits in its send, with
// the number of ticks so far.
WorkerRun RunErase(WorkerHarness& h, const std::function<void(std::size_t)>& onTick) {
  EXPECT_TRUE(h.launcher.LaunchWithoutBlock(&EraseSpiThread, h.Context()));
  WorkerRun run;
  std::size_t ticks = 0;
  bool ended = false;
  // Limits the message loop: if no terminal message arrives within 20 seconds the loop ends and
  // the check on ended below reports it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    h.channel.Wait(std::chrono::milliseconds(50));
    h.channel.Drain([&](const TMessage& m) {
      run.messages.push_back(m);
      // Once set, ended stays set, even when later messages in the same drain are not terminal.
      ended = ended || testing::IsTerminal(m);
      // The counter is raised before the call, so the first tick passes 1. Testing onTick first
      // matters because callers may pass nullptr, and calling an empty std::function throws.
      if (m.Msg == WM_THREAD_PROGRESS && m.LParam == tsEraseTick && onTick) onTick(++ticks);
    });
  }
  EXPECT_TRUE(ended);
  h.launcher.WaitForWorkers();
  // The worker has finished by now, so this second drain collects whatever it posted after its
  // terminal message. Without it the checks for a trailing message could miss one.
  h.channel.Drain([&](const TMessage& m) { run.messages.push_back(m); });
  return run;
}

// The condition adds 1 or 0 per message, since && binds tighter than +=. Ticks are progress
// messages too, so the LParam has to be compared to tell them from the final progress code.
std::size_t Ticks(const WorkerRun& run) {
  std::size_t n = 0;
  for (const TMessage& m : run.messages) n += m.Msg == WM_THREAD_PROGRESS && m.LParam == tsEraseTick;
  return n;
}

// A whole round through the workers for every simulated part, in both clock modes: unprotect,
// read what the chip holds, erase, write, read back. Byte for byte, and the chip drops no
// command on the way.
class SpiWorkerRound : public ::testing::TestWithParam<std::tuple<std::size_t, ClockMode>> {};

TEST_P(SpiWorkerRound, ReadEraseWriteVerify) {
  const sim::SpiChipDescription& part = sim::SimSpiChipList()[std::get<0>(GetParam())];
  SimRig rig(std::get<1>(GetParam()));
  rig.tap->Keep(false);
  SpiSocket socket = AttachSpi(rig, part);
  std::vector<std::uint8_t>& memory = socket.chip->Memory();
  const auto size = static_cast<std::uint32_t>(memory.size());
  const char* family = part.family.c_str();
  const auto page = static_cast<std::uint16_t>(part.pageSize);
  const bool sst = part.family == "ID_SPI3";
  const auto* eeprom = dynamic_cast<const sim::SimSpiEeprom*>(socket.chip);
  ASSERT_TRUE(sst ? SpiWriteStatusRegisterSst(*rig.lib, 0, 0x00, 0x01)
                  : SpiWriteStatusRegister(*rig.lib, 0, 0x00, 0x01));
  WorkerHarness h(rig);

  const Bytes before = Pattern(size, 1);
  memory = before;
  WorkerRun read = h.Run(&ReadSpiThread, Params(size, page, family));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(read, WM_THREAD_PROGRESS, tsReadDone));
  EXPECT_EQ(read.Steps(), (size + 2047) / 2048);
  EXPECT_TRUE(SameBytes(h.dump, before, size));

  if (eeprom && !eeprom->Part().chipErase) {
    // No erase instruction: the part is blanked by writing it.
    std::fill(h.dump.begin(), h.dump.begin() + size, 0xFF);
    ASSERT_NO_FATAL_FAILURE(
        ExpectOneTerminal(h.Run(&WriteSpiThread, Params(size, page, family)), WM_THREAD_PROGRESS, tsWriteDone));
  } else {
    WorkerRun erase = RunErase(h, nullptr);
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(erase, WM_THREAD_PROGRESS, tsEraseDone));
    EXPECT_GE(Ticks(erase), 1u);
  }
  EXPECT_EQ(memory, Bytes(size, 0xFF));

  const Bytes data = Pattern(size, 2);
  std::copy(data.begin(), data.end(), h.dump.begin());
  WorkerRun write = h.Run(sst ? &WriteSstThread : &WriteSpiThread, Params(size, page, family));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(write, WM_THREAD_PROGRESS, tsWriteDone));
  EXPECT_EQ(write.Steps(), size / (sst ? kSstChunk : page));
  EXPECT_TRUE(memory == data);

  std::fill(h.dump.begin(), h.dump.end(), 0x00);
  WorkerRun verify = h.Run(&ReadSpiThread, Params(size, page, family));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(verify, WM_THREAD_PROGRESS, tsReadDone));
  EXPECT_TRUE(SameBytes(h.dump, data, size));
  EXPECT_EQ(h.dump[size], 0x00);  // nothing read past the chip
  EXPECT_EQ(rig.sim->Counters().ignoredCommands, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPart, SpiWorkerRound,
    ::testing::Combine(::testing::Range<std::size_t>(0, sim::SimSpiChipList().size()),
                       ::testing::Values(ClockMode::kModelTime, ClockMode::kRealTime)),
    [](const ::testing::TestParamInfo<SpiWorkerRound::ParamType>& info) {
      std::string name = sim::SimSpiChipList()[std::get<0>(info.param)].name;
      // GoogleTest accepts only letters, digits and underscores in parameter names, so the dashes
      // of part names are replaced. The clock mode is appended to keep the two runs of one part
      // distinct.
      std::replace(name.begin(), name.end(), '-', '_');
      return name + "_" + testing::ClockModeName(std::get<1>(info.param));
    });

// The set-up frames, then read commands of up to 16 KiB under one chip select each, one
// progress step for every 2048-byte block (a shorter last one too).
TEST(ReadSpiThread, SetUpFramesAndCommandsOfEachFamily) {
  const struct {
    const char* family;
    const char* chip;
    std::uint32_t size;
    std::vector<Bytes> setUp;
    std::vector<Bytes> commands;  // command headers, in order
    std::vector<std::size_t> lengths;
    std::size_t steps;
  } cases[] = {
      {"ID_SPI1", "W25Q64FV", 1024, {}, {{0x03, 0, 0, 0}}, {1028}, 1},
      {"ID_SPI1", "W25Q64FV", 3000, {}, {{0x03, 0, 0, 0}}, {3004}, 2},
      {"ID_SPI1", "W25Q64FV", 40000, {}, {{0x03, 0, 0, 0}, {0x03, 0, 0x40, 0}, {0x03, 0, 0x80, 0}},
       {16388, 16388, 7236}, 20},
      {"ID_SPI3", "SST25VF040B", 4096, {}, {{0x03, 0, 0, 0}}, {4100}, 2},
      {"ID_SPI2", "25LC080A", 1024, {}, {{0x03, 0, 0}}, {1027}, 1},
      {"ID_SPI22", "25LC040", 512, {}, {{0x03, 0}}, {514}, 1},
      {"ID_SPI24", "W25Q256FV", 20480, {{0xB7}}, {{0x13, 0, 0, 0, 0}, {0x13, 0, 0, 0x40, 0}}, {16389, 4101}, 10},
      {"ID_SPI25", "S25FL256S", 4096, {{0xB9}, {0x17, 0x80}}, {{0x13, 0, 0, 0, 0}}, {4101}, 2},
  };
  for (const auto& c : cases) {
    SimRig rig;
    SpiSocket socket = AttachSpi(rig, c.chip);
    const Bytes content = Pattern(socket.chip->Memory().size(), c.size);
    socket.chip->Memory() = content;
    WorkerHarness h(rig);
    WorkerRun run = h.Run(&ReadSpiThread, Params(c.size, 256, c.family));
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsReadDone));
    EXPECT_EQ(run.Steps(), c.steps) << c.family << " " << c.size;
    const auto cycles = socket.recorder->Cycles();
    ASSERT_EQ(cycles.size(), c.setUp.size() + c.commands.size()) << c.family;
    for (std::size_t i = 0; i < c.setUp.size(); ++i) EXPECT_EQ(cycles[i].head, c.setUp[i]) << c.family;
    for (std::size_t i = 0; i < c.commands.size(); ++i) {
      const SpiCycle& command = cycles[c.setUp.size() + i];
      EXPECT_EQ(Bytes(command.head.begin(), command.head.begin() + c.commands[i].size()), c.commands[i]) << c.family;
      EXPECT_EQ(command.length, c.lengths[i]) << c.family << " command " << i;
    }
    EXPECT_TRUE(SameBytes(h.dump, content, c.size)) << c.family << " " << c.size;
    EXPECT_EQ(h.dump[c.size], 0xFF) << c.family;
  }
}

TEST(ReadSpiThread, A32MiBChipIn16384Blocks) {
  SimRig rig;
  rig.tap->Keep(false);
  SpiSocket socket = AttachEmptySpi(rig);
  WorkerHarness h(rig);
  WorkerRun run = h.Run(&ReadSpiThread, Params(32u << 20, 256, "ID_SPI24"));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsReadDone));
  EXPECT_EQ(run.Steps(), 16384u);
  const auto commands = Starting(socket.recorder->Cycles(), 0x13);
  ASSERT_EQ(commands.size(), 2048u);
  EXPECT_EQ(commands.back().head, (Bytes{0x13, 0x01, 0xFF, 0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(commands.back().length, 5u + kSpiReadCommand);
}

TEST(ReadSpiThread, NothingToReadOrNoRoomFailsWithoutTraffic) {
  const struct {
    std::uint32_t size;
    std::size_t room;
  } cases[] = {{0, 0x2100000}, {0x2000000, 0x2000000}, {4096, 4096 + kSpiMaxHeader - 1}};
  for (const auto& c : cases) {
    SimRig rig;
    AttachSpi(rig, "W25Q64FV");
    WorkerHarness h(rig);
    WorkerContext context = h.Context();
    context.DumpBufferSize = c.room;
    ASSERT_TRUE(h.launcher.Launch(&ReadSpiThread, context,
                                  [&](TThreadParams& p) { p = Params(c.size, 256, "ID_SPI1"); }));
    WorkerRun run = h.Finish();
    EXPECT_EQ(ExpectOneError(run), 0) << c.size;
    EXPECT_TRUE(rig.tap->Requests().empty()) << c.size;
  }
}

TEST(WriteSpiThread, PageSizeZeroOnlyDisablesWrites) {
  SimRig rig;
  SpiSocket socket = AttachSpi(rig, "W25Q64FV");
  WorkerHarness h(rig);
  // Zeros differ from the blank chip's 0xFF, so a page programmed by mistake would show in the
  // memory check below.
  std::fill(h.dump.begin(), h.dump.begin() + 4096, 0x00);
  WorkerRun run = h.Run(&WriteSpiThread, Params(4096, 0, "ID_SPI1"));
  EXPECT_EQ(ExpectOneError(run), 0);
  EXPECT_EQ(run.Steps(), 0u);
  EXPECT_EQ(socket.recorder->Heads(), std::vector<Bytes>{{0x04}});
  EXPECT_EQ(socket.chip->Memory()[0], 0xFF);
}

TEST(WriteSpiThread, PagesWithAShorterLastOneAndB7BeforeEveryPageOfFamily4) {
  const struct {
    const char* family;
    const char* chip;
    std::uint32_t size;
    std::uint16_t page;
    std::vector<std::uint32_t> lengths;  // of the program frames
    std::size_t enter4Byte;
  } cases[] = {
      {"ID_SPI1", "W25Q64FV", 1000, 256, {260, 260, 260, 236}, 0},
      {"ID_SPI24", "W25Q256FV", 1024, 256, {261, 261, 261, 261}, 4},
      {"ID_SPI22", "25LC040", 40, 16, {18, 18, 10}, 0},
  };
  for (const auto& c : cases) {
    SimRig rig;
    SpiSocket socket = AttachSpi(rig, c.chip);
    WorkerHarness h(rig);
    const Bytes data = Pattern(c.size, c.size);
    std::copy(data.begin(), data.end(), h.dump.begin());
    WorkerRun run = h.Run(&WriteSpiThread, Params(c.size, c.page, c.family));
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsWriteDone));
    EXPECT_EQ(run.Steps(), c.lengths.size()) << c.family;
    EXPECT_TRUE(SameBytes(socket.chip->Memory(), data, c.size)) << c.family;
    EXPECT_EQ(socket.chip->Memory()[c.size], 0xFF) << c.family;

    const auto cycles = socket.recorder->Cycles();
    std::vector<std::uint32_t> lengths;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
      const std::uint8_t op = cycles[i].head.at(0);
      if (op != 0x02 && op != 0x0A) continue;
      lengths.push_back(static_cast<std::uint32_t>(cycles[i].length));
      // Each page: 06, [B7], the program frame.
      const std::size_t back = c.enter4Byte ? 2 : 1;
      ASSERT_GE(i, back);
      EXPECT_EQ(cycles[i - back].head, Bytes{0x06}) << c.family;
      if (c.enter4Byte) {
        EXPECT_EQ(cycles[i - 1].head, Bytes{0xB7}) << c.family;
      }
    }
    EXPECT_EQ(lengths, c.lengths) << c.family;
    EXPECT_EQ(CountStarting(cycles, {0xB7}), c.enter4Byte) << c.family;
    EXPECT_EQ(CountStarting(cycles, {0x04}), 0u) << c.family;  // none after a completed write
  }
}

TEST(WriteSstThread, Size300WritesAFullChunkAndTheRest) {
  SimRig rig;
  SpiSocket socket = AttachSpi(rig, "SST25VF040B");
  ASSERT_TRUE(SpiWriteStatusRegisterSst(*rig.lib, 0, 0x00, 0x01));
  socket.recorder->Forget();
  WorkerHarness h(rig);
  const Bytes data = Pattern(300, 9);
  std::copy(data.begin(), data.end(), h.dump.begin());
  WorkerRun run = h.Run(&WriteSstThread, Params(300, 0, nullptr));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsWriteDone));
  EXPECT_EQ(run.Steps(), 2u);
  EXPECT_TRUE(SameBytes(socket.chip->Memory(), data, 300));
  EXPECT_EQ(socket.chip->Memory()[300], 0xFF);
  const auto cycles = socket.recorder->Cycles();
  EXPECT_EQ(CountStarting(cycles, {0xAD}), 128u + 22u);
  EXPECT_EQ(CountStarting(cycles, {0xAD, 0x00, 0x01, 0x00}), 1u);  // the second chunk's start
  EXPECT_EQ(CountStarting(cycles, {0x06}), 2u);
  EXPECT_EQ(CountStarting(cycles, {0x04}), 2u);
}

TEST(EraseSpiThread, EveryPollWaitsForItsTickAndTheChipEndsBlank) {
  SimRig rig;
  SpiSocket socket = AttachSpi(rig, "W25Q64FV");
  socket.chip->Memory() = Pattern(socket.chip->Memory().size(), 4);
  WorkerHarness h(rig);
  std::vector<std::size_t> pollsAtTick;
  WorkerRun run = RunErase(h, [&](std::size_t) {
    pollsAtTick.push_back(CountStarting(socket.recorder->Cycles(), {0x05}));
  });
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsEraseDone));
  EXPECT_EQ(run.messages.size(), Ticks(run) + 1);
  // The worker reads the status again only once its tick has been handled.
  ASSERT_GE(pollsAtTick.size(), 2u);
  for (std::size_t i = 0; i < pollsAtTick.size(); ++i) EXPECT_EQ(pollsAtTick[i], i + 1);
  const auto heads = socket.recorder->Heads();
  ASSERT_GE(heads.size(), 3u);
  EXPECT_EQ(heads[0], Bytes{0x06});
  EXPECT_EQ(heads[1], Bytes{0xC7});
  EXPECT_EQ(heads.back(), Bytes{0x04});
  EXPECT_EQ(heads.size(), 3 + pollsAtTick.size());
  EXPECT_EQ(socket.chip->Memory(), Bytes(socket.chip->Memory().size(), 0xFF));
}

TEST(EraseSpiThread, AProtectedChipThatDoesNotStartTheEraseIsAnError) {
  SimRig rig;
  SpiSocket socket = AttachSpi(rig, "W25Q64FV");
  ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, 0x1C, 0x01));  // BP2-BP0: the whole array
  const Bytes content = Pattern(socket.chip->Memory().size(), 7);
  socket.chip->Memory() = content;
  socket.recorder->Forget();
  WorkerHarness h(rig);
  WorkerRun run = RunErase(h, nullptr);
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_ERROR, -1));
  EXPECT_EQ(Ticks(run), 0u);
  const std::vector<Bytes> heads = socket.recorder->Heads();
  ASSERT_EQ(heads.size(), 4u);  // 06, C7, one status read, 04
  EXPECT_EQ(heads[0], Bytes{0x06});
  EXPECT_EQ(heads[1], Bytes{0xC7});
  EXPECT_EQ(heads[2].at(0), 0x05);
  EXPECT_EQ(heads[3], Bytes{0x04});
  EXPECT_TRUE(socket.chip->Memory() == content);
}

TEST(EraseSpiThread, ACancelEndsThePollingWithoutWriteDisable) {
  SimRig rig;
  SpiSocket socket = AttachSpi(rig, "W25Q64FV");
  socket.chip->SetFault(sim::SpiFault::kStuckBusy);  // would poll without end
  WorkerHarness h(rig);
  constexpr std::size_t kCancelAt = 5;
  WorkerRun run = RunErase(h, [&](std::size_t tick) {
    if (tick == kCancelAt) PostThreadMessage(h.launcher.ThreadId, WM_THREAD_CANCEL, 0, 0);
  });
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsEraseAborted));
  const auto cycles = socket.recorder->Cycles();
  EXPECT_LE(CountStarting(cycles, {0x05}), kCancelAt + 1);
  EXPECT_EQ(CountStarting(cycles, {0x04}), 0u);
}

TEST(SpiWorkers, ACancelEndsWithOnlyTheCancellationCode) {
  const struct {
    WorkerRoutine routine;
    std::intptr_t code;
  } cases[] = {{&ReadSpiThread, tsReadAborted}, {&WriteSpiThread, tsWriteAborted}, {&WriteSstThread, tsWriteAborted}};
  for (const auto& c : cases) {
    SimRig rig;
    rig.tap->Keep(false);
    SpiSocket socket = AttachSpi(rig, c.routine == &WriteSstThread ? "SST25VF016B" : "W25Q128FV");
    WorkerHarness h(rig);
    // The cancel lands inside the 40th exchange: the worker must stop at its next poll.
    int exchanges = 0;
    const auto size = static_cast<std::uint32_t>(socket.chip->Memory().size());
    WorkerRun run = h.RunCancelledInExchange(c.routine, Params(size, 256, "ID_SPI1"), 40, &exchanges);
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, c.code));
    EXPECT_EQ(run.Terminals()[0].WParam, 0u);
    // No unit goes out after the 40th exchange: only the page write's 04 follows it.
    EXPECT_EQ(exchanges, c.routine == &WriteSpiThread ? 41 : 40);
    EXPECT_LE(run.Steps(), 40u * kSpiPagesPerExchange);
    EXPECT_GT(run.Steps(), 0u);
    if (c.routine == &WriteSpiThread) {
      const auto cycles = socket.recorder->Cycles();
      ASSERT_FALSE(cycles.empty());
      EXPECT_EQ(cycles.back().head, Bytes{0x04});
    }
  }
}

TEST(SpiWorkers, UnplugAndStuckBusyEndWithExactlyOneTerminalMessage) {
  enum Fault { kUnplug, kStuck };
  const struct {
    const char* what;
    WorkerRoutine routine;
    Fault fault;
    std::uint32_t unit;  // 0: the erase, whose error has no address
  } cases[] = {
      {"read, unplug", &ReadSpiThread, kUnplug, 2048},
      {"write, unplug", &WriteSpiThread, kUnplug, 256},
      {"sst, unplug", &WriteSstThread, kUnplug, 256},
      {"erase, unplug", &EraseSpiThread, kUnplug, 0},
      {"write, stuck", &WriteSpiThread, kStuck, 256},
      {"sst, stuck", &WriteSstThread, kStuck, 256},
  };
  for (const auto& c : cases) {
    SimRig rig(1.0);  // real busy times: the erase is still running when the adapter goes
    SpiSocket socket = AttachSpi(rig, c.routine == &WriteSstThread ? "SST25VF040B" : "M25P16");
    if (c.routine == &WriteSstThread) {
      ASSERT_TRUE(SpiWriteStatusRegisterSst(*rig.lib, 0, 0x00, 0x01));
    }
    if (c.fault == kStuck) socket.chip->SetFault(sim::SpiFault::kStuckBusy);
    if (c.fault == kUnplug) rig.sim->UnplugAfter(40);
    WorkerHarness h(rig);
    WorkerRun run = c.routine == &EraseSpiThread
                        ? RunErase(h, nullptr)
                        : h.Run(c.routine, Params(static_cast<std::uint32_t>(socket.chip->Memory().size()),
                                                  256, "ID_SPI1"));
    if (c.unit == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_ERROR, -1));
    } else {
      // The error names the first unit that was not done.
      EXPECT_EQ(ExpectOneError(run), static_cast<std::intptr_t>(run.Steps() * c.unit)) << c.what;
    }
    // Each exchange carries at most a few units: the run ended long before the chip's end.
    EXPECT_LT(run.Steps(), 40u * kSpiPagesPerExchange) << c.what;
    if (c.fault == kStuck) {
      EXPECT_EQ(run.Steps(), 0u) << c.what;
    }
  }
}

// The chip takes the last page and then stays busy past the wait's bound: the error names that
// exchange's page, not the chip's start.
TEST(WriteSpiThread, AChipThatStaysBusyAfterTheLastPageNamesThatPage) {
  SimRig rig(1.0);
  SpiSocket socket = AttachSpi(rig, "W25Q64FV");
  const Bytes data = Pattern(512, 3);
  ASSERT_NE(data[0], 0xFF);
  // Once the first page is on the chip, a program takes seconds.
  rig.tap->RefuseWhen([&](const Ch341Request&) {
    if (socket.chip->Memory()[0] == data[0]) rig.sim->Clock().busyScale = 5000;
    return false;
  });
  WorkerHarness h(rig);
  std::copy(data.begin(), data.end(), h.dump.begin());
  WorkerRun run = h.Run(&WriteSpiThread, Params(512, 256, "ID_SPI1"));
  rig.tap->RefuseWhen(nullptr);
  EXPECT_EQ(ExpectOneError(run), 256);
  EXPECT_EQ(run.Steps(), 2u);
}

TEST(SpiWorkers, AWrongFamilyShowsInTheData) {
  const struct {
    const char* what;
    const char* chip;
    const char* family;  // the record's family, not the chip's
    WorkerRoutine routine;
    std::uint32_t size;
    std::uint16_t page;
  } cases[] = {
      // 9-bit EEPROM read with two address bytes: the data come one byte late.
      {"25LC040 as ID_SPI2", "25LC040", "ID_SPI2", &ReadSpiThread, 512, 16},
      // Not a Spansion part: B9 puts it into deep power-down and nothing answers.
      {"W25Q64FV as ID_SPI25", "W25Q64FV", "ID_SPI25", &ReadSpiThread, 4096, 256},
      // SST word-program part written by page program: one byte of each page is taken.
      {"SST25VF040B as ID_SPI1", "SST25VF040B", "ID_SPI1", &WriteSpiThread, 4096, 256},
      // Two-byte EEPROM written with three address bytes.
      {"25LC512 as ID_SPI1", "25LC512", "ID_SPI1", &WriteSpiThread, 4096, 128},
  };
  for (const auto& c : cases) {
    SimRig rig;
    SpiSocket socket = AttachSpi(rig, c.chip);
    if (std::string(c.chip).rfind("SST", 0) == 0) {
      ASSERT_TRUE(SpiWriteStatusRegisterSst(*rig.lib, 0, 0, 0x01));
    }
    std::vector<std::uint8_t>& memory = socket.chip->Memory();
    const bool read = c.routine == &ReadSpiThread;
    if (read) memory = Pattern(memory.size(), 5);
    WorkerHarness h(rig);
    const Bytes data = Pattern(c.size, 6);
    if (!read) std::copy(data.begin(), data.end(), h.dump.begin());
    WorkerRun run = h.Run(c.routine, Params(c.size, c.page, c.family));
    // The worker ends normally; the compare of the data tells.
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, read ? tsReadDone : tsWriteDone));
    if (read) {
      EXPECT_FALSE(SameBytes(h.dump, memory, c.size)) << c.what;
    } else {
      EXPECT_FALSE(SameBytes(memory, data, c.size)) << c.what;
    }
  }
}

}  // namespace
}  // namespace fennark

namespace fennark {
namespace {

using testing::ChipSpeed;
using testing::Path;

// Whole writes through the libusb link on the simulated adapter (its queued INs meet the
// device's small reply buffer), with typical and with slow chips at their full busy times,
// byte for byte, and no command reaches the chip while it is busy.
class WritesOverUsb : public ::testing::TestWithParam<ChipSpeed> {};

TEST_P(WritesOverUsb, A16MiBPageWriteAndA2MiBSstWriteVerify) {
  const struct {
    const char* chip;
    const char* family;
    WorkerRoutine routine;
    std::size_t steps;
    std::size_t roundTrips;  // at the most: a round trip carries several pages or a whole block
  } cases[] = {
      {"W25Q128FV", "ID_SPI1", &WriteSpiThread, 65536, 65536 / kSpiPagesPerExchange + 50},
      {"SST25VF016B", "ID_SPI3", &WriteSstThread, 8192, 8192 + 50},
  };
  for (const auto& c : cases) {
    SimRig rig(1.0, Path::kUsb);
    rig.sim->Clock().slowChips = GetParam() == ChipSpeed::kSlow;
    rig.tap->Keep(false);
    SpiSocket socket = AttachSpi(rig, c.chip);
    ASSERT_TRUE(c.routine == &WriteSstThread ? SpiWriteStatusRegisterSst(*rig.lib, 0, 0x00, 0x01)
                                             : SpiWriteStatusRegister(*rig.lib, 0, 0x00, 0x01));
    std::vector<std::uint8_t>& memory = socket.chip->Memory();
    const auto size = static_cast<std::uint32_t>(memory.size());
    WorkerHarness h(rig);
    const Bytes data = Pattern(size, 21);
    std::copy(data.begin(), data.end(), h.dump.begin());
    WorkerRun run = h.Run(c.routine, Params(size, 256, c.family));
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsWriteDone));
    EXPECT_EQ(run.Steps(), c.steps) << c.chip;
    EXPECT_TRUE(memory == data) << c.chip;
    EXPECT_EQ(rig.sim->Counters().ignoredCommands, 0u) << c.chip;
    EXPECT_FALSE(rig.sim->Crashed()) << c.chip;
    EXPECT_LE(rig.sim->Counters().roundTrips, c.roundTrips) << c.chip;
  }
}

INSTANTIATE_TEST_SUITE_P(Speeds, WritesOverUsb, ::testing::Values(ChipSpeed::kTypical, ChipSpeed::kSlow),
                         [](const auto& info) { return std::string(testing::ChipSpeedName(info.param)); });

// Whole chips through the libusb link on the simulated adapter, in both clock modes: a read,
// a page write while the chip turns slow and back, and an SST word write with the chip at its
// datasheet maximum from the middle on, each byte for byte and read back, the queued exchanges
// behind a handful of round trips.
class WorkersOverUsb : public ::testing::TestWithParam<ClockMode> {};

TEST_P(WorkersOverUsb, WholeChipsByteForByteWhileTheChipTurnsSlow) {
  const struct {
    const char* chip;
    const char* family;
    WorkerRoutine write;
    int slowFrom, slowTo;  // the write's exchanges between which the chip is at its slowest
    bool dropsCommands;    // pages that meet it busy as it turns slow are dropped and sent again
  } cases[] = {
      {"W25Q64FV", "ID_SPI1", &WriteSpiThread, 300, 900, true},
      {"SST25VF016B", "ID_SPI3", &WriteSstThread, 3000, 1 << 30, false},
  };
  for (const auto& c : cases) {
    SimRig rig(GetParam(), testing::ChipSpeed::kTypical, testing::Path::kUsb);
    rig.tap->Keep(false);
    SpiSocket socket = AttachSpi(rig, c.chip);
    const bool sst = c.write == &WriteSstThread;
    ASSERT_TRUE(sst ? SpiWriteStatusRegisterSst(*rig.lib, 0, 0x00, 0x01) : SpiWriteStatusRegister(*rig.lib, 0, 0x00, 0x01));
    std::vector<std::uint8_t>& memory = socket.chip->Memory();
    const auto size = static_cast<std::uint32_t>(memory.size());
    const Bytes content = Pattern(size, 61);
    memory = content;
    WorkerHarness h(rig);

    rig.sim->ResetCounters();
    WorkerRun read = h.Run(&ReadSpiThread, Params(size, 256, c.family));
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(read, WM_THREAD_PROGRESS, tsReadDone));
    EXPECT_EQ(read.Steps(), size / 2048) << c.chip;
    EXPECT_TRUE(SameBytes(h.dump, content, size)) << c.chip;
    EXPECT_LE(rig.sim->Counters().roundTrips, 3u) << c.chip;

    std::fill(memory.begin(), memory.end(), 0xFF);
    const Bytes data = Pattern(size, 62);
    std::copy(data.begin(), data.end(), h.dump.begin());
    int exchanges = 0;
    rig.tap->RefuseWhen([&](const Ch341Request&) {
      ++exchanges;
      if (exchanges == c.slowFrom) rig.sim->Clock().slowChips = true;
      if (exchanges == c.slowTo) rig.sim->Clock().slowChips = false;
      return false;
    });
    rig.sim->ResetCounters();
    WorkerRun write = h.Run(c.write, Params(size, 256, c.family));
    rig.tap->RefuseWhen(nullptr);
    rig.sim->Clock().slowChips = false;
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(write, WM_THREAD_PROGRESS, tsWriteDone));
    EXPECT_EQ(write.Steps(), size / 256) << c.chip;
    EXPECT_GT(exchanges, std::min(c.slowTo, 2 * c.slowFrom)) << c.chip << ": the chip turned slow in the write";
    EXPECT_TRUE(memory == data) << c.chip;
    if (!c.dropsCommands) {
      EXPECT_EQ(rig.sim->Counters().ignoredCommands, 0u) << c.chip;
    }
    EXPECT_LE(rig.sim->Counters().roundTrips, 20u) << c.chip;
    EXPECT_FALSE(rig.sim->Crashed()) << c.chip;

    std::fill(h.dump.begin(), h.dump.end(), 0x00);
    WorkerRun verify = h.Run(&ReadSpiThread, Params(size, 256, c.family));
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(verify, WM_THREAD_PROGRESS, tsReadDone));
    EXPECT_TRUE(SameBytes(h.dump, data, size)) << c.chip;
  }
}

INSTANTIATE_TEST_SUITE_P(Clocks, WorkersOverUsb, ::testing::Values(ClockMode::kModelTime, ClockMode::kRealTime),
                         [](const auto& info) { return std::string(testing::ClockModeName(info.param)); });

// The chip takes longer than the wait the writer has learned (it turns slow in the middle of
// the write): the pages that met it busy are found and sent again, none counts unwritten.
TEST(WriteSpiThread, AChipBusyLongerThanTheWaitHasItsPagesWrittenAgain) {
  for (ClockMode mode : {ClockMode::kModelTime, ClockMode::kRealTime}) {
    SimRig rig(1.0);  // the chip's own times in both modes
    rig.sim->SetClockMode(mode == ClockMode::kRealTime ? sim::SimClockMode::kRealTimeAdded : sim::SimClockMode::kModel);
    SpiSocket socket = AttachSpi(rig, "W25Q64FV");
    constexpr std::uint32_t kSize = 256 * 1024;
    WorkerHarness h(rig);
    const Bytes data = Pattern(kSize, 31);
    std::copy(data.begin(), data.end(), h.dump.begin());
    int exchanges = 0;
    rig.tap->RefuseWhen([&](const Ch341Request&) {
      ++exchanges;
      if (exchanges == 30) rig.sim->Clock().slowChips = true;
      if (exchanges == 60) rig.sim->Clock().slowChips = false;
      return false;
    });
    WorkerRun run = h.Run(&WriteSpiThread, Params(kSize, 256, "ID_SPI1"));
    rig.tap->RefuseWhen(nullptr);
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsWriteDone));
    EXPECT_EQ(run.Steps(), kSize / 256);
    EXPECT_TRUE(SameBytes(socket.chip->Memory(), data, kSize)) << testing::ClockModeName(mode);
    // Programs met the busy chip and were dropped, and went out again.
    EXPECT_GT(rig.sim->Counters().ignoredCommands, 0u);
    const auto programs = Starting(socket.recorder->Cycles(), 0x02);
    EXPECT_GT(programs.size(), kSize / 256);
  }
}

// A chip that ignores programs while it is ready (its array protected) has no page written.
TEST(WriteSpiThread, AProtectedChipWritesNothingAndTheWriteFails) {
  for (const char* chip : {"W25Q64FV", "25LC512", "AT25DF041A"}) {
    SimRig rig;
    SpiSocket socket = AttachSpi(rig, chip);
    if (std::string(chip) != "AT25DF041A") {
      ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, 0x0C, 0x01));
    }
    WorkerHarness h(rig);
    std::fill(h.dump.begin(), h.dump.begin() + 4096, 0x00);
    const char* family = std::string(chip) == "25LC512" ? "ID_SPI2" : "ID_SPI1";
    WorkerRun run = h.Run(&WriteSpiThread, Params(4096, 128, family));
    EXPECT_EQ(ExpectOneError(run), 0) << chip;
    EXPECT_EQ(run.Steps(), 0u) << chip;
    const auto cycles = socket.recorder->Cycles();
    ASSERT_FALSE(cycles.empty()) << chip;
    EXPECT_EQ(cycles.back().head, Bytes{0x04}) << chip;
    EXPECT_EQ(socket.chip->Memory()[0], 0xFF) << chip;
  }
}

// The adapter goes in the middle of an exchange that carries several units (a long read
// command, pages, a block of words), straight and through the libusb link: exactly one
// terminal message, an error, the removal reaches the library's notification, and every unit
// counted is on the chip (or, read, in the buffer).
TEST(SpiWorkers, AnUnplugInsideABatchedExchangeEndsOnceAndIsReported) {
  const struct {
    const char* chip;
    const char* family;
    WorkerRoutine routine;
    std::uint32_t unit;
    std::uint64_t packets;  // OUT packets before the adapter goes
  } cases[] = {
      {"W25Q64FV", "ID_SPI1", &ReadSpiThread, 2048, 1700},
      {"W25Q64FV", "ID_SPI1", &WriteSpiThread, 256, 2000},
      {"W25Q64FV", "ID_SPI1", &WriteSpiThread, 256, 2013},
      {"SST25VF016B", "ID_SPI3", &WriteSstThread, 256, 3000},
  };
  for (const Path path : {Path::kDirect, Path::kUsb}) {
    for (const auto& c : cases) {
      const std::string what = std::string(c.chip) + " " + std::to_string(c.packets) + (path == Path::kUsb ? " usb" : "");
      SimRig rig(1e-3, path);
      SpiSocket socket = AttachSpi(rig, c.chip);
      if (c.routine == &WriteSstThread) {
        ASSERT_TRUE(SpiWriteStatusRegisterSst(*rig.lib, 0, 0x00, 0x01));
      }
      std::mutex mu;
      std::vector<std::uint32_t> events;
      ASSERT_TRUE(rig.lib->CH341SetDeviceNotify(0, nullptr, [&](std::uint32_t event) {
        std::lock_guard<std::mutex> lock(mu);
        events.push_back(event);
      }));
      WorkerHarness h(rig);
      constexpr std::uint32_t kSize = 1u << 20;
      const bool read = c.routine == &ReadSpiThread;
      const Bytes data = Pattern(kSize, 41);
      std::copy(data.begin(), data.end(), read ? socket.chip->Memory().begin() : h.dump.begin());
      rig.sim->UnplugAfterPackets(c.packets);
      WorkerRun run = h.Run(c.routine, Params(kSize, 256, c.family));
      const std::size_t counted = run.Steps();
      EXPECT_EQ(ExpectOneError(run), static_cast<std::intptr_t>(counted * c.unit)) << what;
      EXPECT_GT(counted, 0u) << what;
      EXPECT_LT(counted, kSize / c.unit) << what;
      EXPECT_TRUE(SameBytes(read ? h.dump : socket.chip->Memory(), data, counted * c.unit)) << what;
      // The libusb stand-in has no hotplug: only the straight link reports the removal.
      if (path == Path::kUsb) {
        rig.lib->CH341SetDeviceNotify(0, nullptr, nullptr);
        continue;
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (;;) {
        {
          std::lock_guard<std::mutex> lock(mu);
          if (!events.empty() || std::chrono::steady_clock::now() > deadline) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::lock_guard<std::mutex> lock(mu);
      EXPECT_EQ(events, std::vector<std::uint32_t>{kEventRemoved}) << what;
      rig.lib->CH341SetDeviceNotify(0, nullptr, nullptr);
    }
  }
}

}  // namespace
}  // namespace fennark

namespace fennark {
namespace {

// The chip turns slower than the wait its first word showed. A little slower, and nothing is
// lost; much slower (longer than the wait and the bus time of the next word's packets
// together), and words meet it busy: the first block that does not read back ends the write,
// and no block that does not hold its data is counted.
TEST(WriteSstThread, AChipSlowerThanTheWaitIsFoundAndNoBadBlockCounts) {
  for (const double slower : {1.5, 10.0}) {
    SimRig rig(1.0);
    SpiSocket socket = AttachSpi(rig, "SST25VF040B");
    ASSERT_TRUE(SpiWriteStatusRegisterSst(*rig.lib, 0, 0x00, 0x01));
    WorkerHarness h(rig);
    constexpr std::uint32_t kSize = 64 * 1024;
    const Bytes data = Pattern(kSize, 51);
    std::copy(data.begin(), data.end(), h.dump.begin());
    int exchanges = 0;
    rig.tap->RefuseWhen([&](const Ch341Request&) {
      if (++exchanges == 20) rig.sim->Clock().busyScale = slower;
      return false;
    });
    WorkerRun run = h.Run(&WriteSstThread, Params(kSize, 256, "ID_SPI3"));
    rig.tap->RefuseWhen(nullptr);
    const std::size_t counted = run.Steps();
    EXPECT_TRUE(SameBytes(socket.chip->Memory(), data, counted * 256)) << slower;
    if (slower < 2) {
      ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsWriteDone));
      EXPECT_EQ(counted, kSize / 256);
    } else {
      EXPECT_EQ(ExpectOneError(run), static_cast<std::intptr_t>(counted * 256));
      EXPECT_LT(counted, kSize / 256);
      EXPECT_FALSE(SameBytes(socket.chip->Memory(), data, (counted + 1) * 256));
    }
  }
}

}  // namespace
}  // namespace fennark
