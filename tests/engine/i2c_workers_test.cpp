/*
 * Runs the I2C read and write worker threads against simulated EEPROMs and checks the messages
 * they post, the chip's memory and the requests on the wire. WorkerHarness starts a worker with a
 * parameter block and returns its messages as a WorkerRun, in which exactly one terminal message
 * must appear, and appear last: a done code, an aborted code or the address that failed. Page size
 * and slave address come from the harness, not from the block. The last test calls the bus helpers
 * directly, to pin down how acknowledges and read lengths are judged.
 */
#include "engine/i2c_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "engine/eeprom_types.h"
#include "support/sim_rig.h"

namespace fennark {
namespace {

using testing::ClockMode;
using testing::OutBytes;
using testing::Pattern;
using testing::SimRig;
using testing::WorkerHarness;
using testing::WorkerRun;
using Bytes = std::vector<std::uint8_t>;

// Indexed by EEPROM type. The same value sets up the simulated chip and the harness, so one step
// of the writer fills one chip page.
constexpr std::uint32_t kSimPages[kEepromTypeCount] = {8,  8,  16,  16,  16,  32, 32,
                                                        64, 64, 128, 256, 256, 256};

// Fields not set here stay zero. The block borrows the chip string and the buffer, so both must
// outlive the run.
TThreadParams Params(std::uint32_t size, std::uint8_t type, const char* chip, std::uint8_t* buffer) {
  TThreadParams p{};
  p.Size = size;
  p.EepromType = type;
  p.ChipStr = chip;
  p.Buffer = buffer;
  return p;
}

std::uint32_t Ceil(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

// The meaning of lParam depends on msg: with WM_THREAD_PROGRESS it is the done or aborted code,
// with WM_THREAD_ERROR the chip address at which the worker failed.
void ExpectOneTerminal(const WorkerRun& run, std::uint32_t msg, std::intptr_t lParam) {
  const auto terminals = run.Terminals();
  ASSERT_EQ(terminals.size(), 1u);
  EXPECT_EQ(terminals[0].Msg, msg);
  EXPECT_EQ(terminals[0].LParam, lParam);
  // Nothing follows the terminal message.
  EXPECT_EQ(run.messages.back().Msg, msg);
  EXPECT_EQ(run.messages.back().LParam, lParam);
}

// Both clock modes, byte for byte, and the chip drops nothing it is sent.
class I2cWorkersEveryType : public ::testing::TestWithParam<std::tuple<std::uint8_t, ClockMode>> {};

TEST_P(I2cWorkersEveryType, WritesAndReadsTheWholeChip) {
  const std::uint8_t type = std::get<0>(GetParam());
  const std::uint32_t size = EepromFormOf(type)->size;
  SimRig rig(std::get<1>(GetParam()));
  ASSERT_TRUE(rig.lib->CH341SetStream(0, 3));
  sim::SimEeprom24& chip = rig.AddEeprom(type, kSimPages[type]);
  WorkerHarness h(rig);
  h.pageSize = kSimPages[type];
  const Bytes data = Pattern(size, 100 + type);
  std::copy(data.begin(), data.end(), h.dump.begin());

  // Taken before the write, so the measured span covers both runs and is an upper bound for the
  // seconds that the read reports about itself.
  const auto started = std::chrono::steady_clock::now();
  WorkerRun write = h.Run(&WriteI2cThread, Params(size, type, "24Cxx", h.dump.data()));
  ExpectOneTerminal(write, WM_THREAD_PROGRESS, tsWriteDone);
  // The writer reports one step per page and the reader below one per 32 bytes: a 128-byte chip
  // with pages of 8 gives 16 steps, then 4.
  EXPECT_EQ(write.Steps(), size / kSimPages[type]);
  EXPECT_EQ(chip.Memory(), data);

  // The buffer is larger than the chip, so the zero checked at back[size] shows that the reader
  // stops at the end.
  Bytes back(h.dump.size(), 0);
  WorkerRun read = h.Run(&ReadI2cThread, Params(size, type, "24Cxx", back.data()));
  const std::chrono::duration<float> took = std::chrono::steady_clock::now() - started;
  ExpectOneTerminal(read, WM_THREAD_PROGRESS, tsReadDone);
  EXPECT_EQ(read.Steps(), size / 32);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  EXPECT_EQ(back[size], 0);
  // The elapsed seconds arrive as float bits.
  const float seconds = WParamToSeconds(read.Terminals()[0].WParam);
  EXPECT_GT(seconds, 0.0f);
  EXPECT_LE(seconds, took.count());
  EXPECT_EQ(rig.sim->Counters().ignoredCommands, 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, I2cWorkersEveryType,
                         ::testing::Combine(::testing::Range<std::uint8_t>(0, 13),
                                            ::testing::Values(ClockMode::kModelTime, ClockMode::kRealTime)),
                         [](const ::testing::TestParamInfo<I2cWorkersEveryType::ParamType>& info) {
                           return std::string(EepromTypeIds[std::get<0>(info.param)]) + "_" +
                                  testing::ClockModeName(std::get<1>(info.param));
                         });

// The requests of the last read block: START, address phase, START, read byte, 31 + 1 bytes,
// STOP, each a library call of its own.
std::vector<Bytes> LastBlock(testing::RecordingLink& tap) {
  const auto requests = tap.Requests();
  std::vector<Bytes> out;
  // Nine requests make up a block with a two-byte word address. A part with a one-byte address
  // needs eight, so its list begins with the STOP of the block before. The minimum keeps the
  // iterator inside the vector when fewer requests were recorded.
  for (auto it = requests.end() - std::min<std::size_t>(requests.size(), 9); it != requests.end(); ++it) {
    out.push_back(OutBytes(*it));
  }
  return out;
}

TEST(ReadI2cThread, AddressPhaseBytesOfBlockBitParts) {
  // Address bits that do not fit the word address move into the device byte, above its read bit.
  // For type 4, 0x5A0 is block 5 and offset 0xA0: 0xA0 plus 5 shifted left by one gives 0xAA, and
  // 0xAB for reading. For type 10, 0x1FFE0 has bit 16 set, which gives 0xA2 and 0xA3, followed by
  // 0xFF and 0xE0.
  struct Case {
    std::uint8_t type;
    std::uint32_t address;
    std::vector<Bytes> requests;
  } cases[] = {
      {4, 0x5A0,
       {{0xAA, 0x75, 0x00}, {0xAA, 0x74, 0x00}, {0xAA, 0x80, 0xAA, 0x00}, {0xAA, 0x80, 0xA0, 0x00},
        {0xAA, 0x74, 0x00}, {0xAA, 0x80, 0xAB, 0x00}, {0xAA, 0xDF, 0x00}, {0xAA, 0xC0, 0x00},
        {0xAA, 0x75, 0x00}}},
      {10, 0x1FFE0,
       {{0xAA, 0x74, 0x00}, {0xAA, 0x80, 0xA2, 0x00}, {0xAA, 0x80, 0xFF, 0x00},
        {0xAA, 0x80, 0xE0, 0x00}, {0xAA, 0x74, 0x00}, {0xAA, 0x80, 0xA3, 0x00},
        {0xAA, 0xDF, 0x00}, {0xAA, 0xC0, 0x00}, {0xAA, 0x75, 0x00}}},
  };
  for (const Case& c : cases) {
    SimRig rig;
    rig.AddEeprom(c.type);
    WorkerHarness h(rig);
    // A size of address + 32 makes the block at the wanted address the last one read.
    WorkerRun run = h.Run(&ReadI2cThread, Params(c.address + 32, c.type, "", h.dump.data()));
    ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsReadDone);
    EXPECT_EQ(LastBlock(*rig.tap), c.requests) << int(c.type);
  }
}

TEST(ReadI2cThread, ASizeThatIsNoMultipleOfTheBlockReadsItsTail) {
  // The last byte of a block is read on its own with 0xC0, the rest before it in one acknowledged
  // read. Size 100 leaves a tail of 4, so 0xC3 reads three bytes first. Sizes 33 and 1 leave a
  // tail of one byte: there is no acknowledged read, and the device byte 0xA1 comes directly
  // before 0xC0.
  struct Case {
    std::uint32_t size;
    std::size_t steps;
    Bytes lastRead;  // the acknowledged read of the last block
  } cases[] = {{100, 4, {0xAA, 0xC3, 0x00}}, {33, 2, {}}, {1, 1, {}}, {31, 1, {0xAA, 0xDE, 0x00}},
               {64, 2, {0xAA, 0xDF, 0x00}}};
  for (const Case& c : cases) {
    SimRig rig;
    sim::SimEeprom24& chip = rig.AddEeprom(1);
    chip.Memory() = Pattern(256, c.size);
    WorkerHarness h(rig);
    Bytes buffer(h.dump.size(), 0x11);
    WorkerRun run = h.Run(&ReadI2cThread, Params(c.size, 1, "24C02", buffer.data()));
    ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsReadDone);
    EXPECT_EQ(run.Steps(), c.steps) << c.size;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.size, chip.Memory().begin())) << c.size;
    EXPECT_EQ(buffer[c.size], 0x11) << c.size;
    const auto last = LastBlock(*rig.tap);
    const std::size_t n = last.size();
    EXPECT_EQ(last[n - 1], (Bytes{0xAA, 0x75, 0x00})) << c.size;
    EXPECT_EQ(last[n - 2], (Bytes{0xAA, 0xC0, 0x00})) << c.size;
    EXPECT_EQ(last[n - 3], c.lastRead.empty() ? (Bytes{0xAA, 0x80, 0xA1, 0x00}) : c.lastRead) << c.size;
  }
}

TEST(I2cWorkers, AFailingByteNamesItsAddress) {
  {
    SimRig rig;
    rig.AddEeprom(1).RefuseAt(0x40);
    WorkerHarness h(rig);
    // The blocks at 0 and 0x20 succeed, which makes two steps, and the third starts on the refused
    // address.
    WorkerRun run = h.Run(&ReadI2cThread, Params(256, 1, "24C02", h.dump.data()));
    ExpectOneTerminal(run, WM_THREAD_ERROR, 0x40);
    EXPECT_EQ(run.Steps(), 2u);
    EXPECT_EQ(run.Terminals()[0].WParam, 0u);
  }
  {
    SimRig rig;
    sim::SimEeprom24& chip = rig.AddEeprom(4, 16);
    // Page 0 to 15 is complete and counts as one step; the error then names byte 18 itself, not
    // the start of its page at 16.
    chip.RefuseAt(18);  // the third byte of the second page
    WorkerHarness h(rig);
    h.pageSize = 16;
    WorkerRun run = h.Run(&WriteI2cThread, Params(2048, 4, "24C16", h.dump.data()));
    ExpectOneTerminal(run, WM_THREAD_ERROR, 18);
    EXPECT_EQ(run.Steps(), 1u);
  }
  {
    // The address phase of a page fails: the error names the page start.
    SimRig rig;
    rig.AddEeprom(4, 16).RefuseAt(0x40);
    WorkerHarness h(rig);
    h.pageSize = 16;
    WorkerRun run = h.Run(&WriteI2cThread, Params(2048, 4, "24C16", h.dump.data()));
    ExpectOneTerminal(run, WM_THREAD_ERROR, 0x40);
  }
}

TEST(WriteI2cThread, WritesPagesOfTheChipsPageSizeAndAShorterLastPage) {
  SimRig rig;
  sim::SimEeprom24& chip = rig.AddEeprom(1, 8);
  WorkerHarness h(rig);
  h.pageSize = 16;  // two chip pages a step
  h.pageSize = 8;
  // One hundred bytes in pages of 8 are twelve full pages and one of 4, hence 13 steps, write
  // cycles and waits. Byte 100 must stay 0xFF, because filling the last page up to 8 would
  // overwrite data beyond the requested size.
  const Bytes data = Pattern(100, 3);
  std::copy(data.begin(), data.end(), h.dump.begin());
  TThreadParams p = Params(100, 1, "24C02", h.dump.data());
  p.PageSize = 64;  // the block's own page size is not the one used
  WorkerRun run = h.Run(&WriteI2cThread, p);
  ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsWriteDone);
  EXPECT_EQ(run.Steps(), 13u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), chip.Memory().begin()));
  EXPECT_EQ(chip.Memory()[100], 0xFF);
  EXPECT_EQ(chip.WriteCycles(), 13u);
  // Each page is followed by the adapter's 10 ms wait.
  std::size_t waits = 0;
  for (const auto& r : rig.tap->Requests()) waits += OutBytes(r) == Bytes{0xAA, 0x5A, 0x00};
  EXPECT_EQ(waits, 13u);
}

TEST(I2cWorkers, NothingToAddressOrNoPageSizeFailsAtZeroWithoutTraffic) {
  // An unknown type gives no way to form an address, and a page size of 0 gives the writer nothing
  // to advance by. Both must end in an error before the first START.
  struct Case {
    TWorkerRoutine routine;
    std::uint8_t type;
    std::uint32_t page;
  } cases[] = {{&ReadI2cThread, kEepromTypeUnknown, 8},
               {&WriteI2cThread, kEepromTypeUnknown, 8},
               {&WriteI2cThread, 1, 0}};
  for (const Case& c : cases) {
    SimRig rig;
    rig.AddEeprom(1);
    WorkerHarness h(rig);
    h.pageSize = c.page;
    WorkerRun run = h.Run(c.routine, Params(256, c.type, "24C02", h.dump.data()));
    ExpectOneTerminal(run, WM_THREAD_ERROR, 0);
    EXPECT_TRUE(rig.tap->Requests().empty());
  }
}

TEST(I2cWorkers, Pca24s08IsAddressedAt0xA8AndTheChosenBaseStays) {
  SimRig rig;
  // Both chips sit on one bus with different contents, so the data read tells which one answered.
  // The chip name PCA24S08 overrides the harness's 0xA0 for that run; the second run, under
  // another name, shows that the override did not stick.
  sim::SimEeprom24& pca = rig.AddEeprom(3, 16, 0xA8);
  sim::SimEeprom24& other = rig.AddEeprom(3, 16, 0xA0);
  pca.Memory() = Pattern(1024, 1);
  other.Memory() = Pattern(1024, 2);
  WorkerHarness h(rig);
  h.slaveAddress = 0xA0;
  WorkerRun run = h.Run(&ReadI2cThread, Params(1024, 3, "PCA24S08", h.dump.data()));
  ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsReadDone);
  EXPECT_TRUE(std::equal(pca.Memory().begin(), pca.Memory().end(), h.dump.begin()));

  run = h.Run(&ReadI2cThread, Params(1024, 3, "24C08", h.dump.data()));
  ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsReadDone);
  EXPECT_TRUE(std::equal(other.Memory().begin(), other.Memory().end(), h.dump.begin()));

  // The fill value differs from both patterns, so a write that reached the wrong chip would show
  // in its memory.
  std::fill(h.dump.begin(), h.dump.begin() + 1024, 0x5C);
  run = h.Run(&WriteI2cThread, Params(1024, 3, "PCA24S08", h.dump.data()));
  ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsWriteDone);
  EXPECT_EQ(pca.Memory(), Bytes(1024, 0x5C));
  EXPECT_EQ(other.Memory(), Pattern(1024, 2));
}

TEST(I2cWorkers, ACancelEndsTheWorkerWithOnlyItsCancellationCode) {
  for (TWorkerRoutine routine : {&ReadI2cThread, &WriteI2cThread}) {
    SimRig rig;
    rig.AddEeprom(9);
    WorkerHarness h(rig);
    h.pageSize = 128;
    // The cancel lands inside the 40th exchange: the worker must stop at its next poll.
    int exchanges = 0;
    WorkerRun run =
        h.RunCancelledInExchange(routine, Params(65536, 9, "24C512", h.dump.data()), 40, &exchanges);
    const std::intptr_t code = routine == &ReadI2cThread ? tsReadAborted : tsWriteAborted;
    ExpectOneTerminal(run, WM_THREAD_PROGRESS, code);
    EXPECT_EQ(run.Terminals()[0].WParam, 0u);
    // Each unit takes several exchanges, so at most one finishes after the cancel.
    EXPECT_GE(exchanges, 40);
    // With at least three exchanges to a step, 40 exchanges complete at most 13 steps, and the one
    // under way at the cancel may still finish: 14.
    EXPECT_LE(run.Steps(), 40u / 3 + 1);
    // After the cancel the worker is gone: a second cancel finds nobody.
    EXPECT_FALSE(PostThreadMessage(h.launcher.ThreadId, WM_THREAD_CANCEL, 0, 0));
  }
}

TEST(I2cWorkers, AnUnplugMidwayEndsWithExactlyOneError) {
  for (TWorkerRoutine routine : {&ReadI2cThread, &WriteI2cThread}) {
    SimRig rig;
    rig.AddEeprom(5);
    WorkerHarness h(rig);
    h.pageSize = 32;
    // The unplug has to land inside the transfer. Reading 4096 bytes takes 128 blocks of about
    // nine requests, well over 500, so the failing address lies strictly between the start and the
    // end.
    rig.sim->UnplugAfter(500);
    WorkerRun run = h.Run(routine, Params(4096, 5, "24C32", h.dump.data()));
    const auto terminals = run.Terminals();
    ASSERT_EQ(terminals.size(), 1u);
    EXPECT_EQ(terminals[0].Msg, WM_THREAD_ERROR);
    EXPECT_GT(terminals[0].LParam, 0);
    EXPECT_LT(terminals[0].LParam, 4096);
    EXPECT_EQ(run.messages.back().Msg, WM_THREAD_ERROR);
  }
}

// Acknowledges everything but the first byte after each START.
class FirstByteRefused : public sim::I2cDevice {
 public:
  void Start() override { first_ = true; }
  void Stop() override {}
  bool Write(std::uint8_t) override {
    const bool ack = !first_;
    first_ = false;
    return ack;
  }
  std::uint8_t Read(bool) override { return 0xFF; }
  std::vector<std::uint8_t>& Memory() override { return memory_; }

 private:
  bool first_ = false;
  std::vector<std::uint8_t> memory_;
};

TEST(I2cSendAddress, TheLastBytesAcknowledgeDecides) {
  SimRig rig;
  rig.sim->AddI2c(std::make_unique<FirstByteRefused>());
  EXPECT_TRUE(I2cStart(*rig.lib, 0));
  // The device byte is refused and the two word address bytes are acknowledged, yet the call
  // succeeds, since it goes by the last acknowledge. Four requests are the START and these three
  // bytes. The lone byte sent below is first and last at once, so its refusal counts.
  EXPECT_TRUE(I2cSendAddress(*rig.lib, 0, 0xA0, 0x1234, 5));
  EXPECT_EQ(rig.tap->Requests().size(), 4u);  // every byte sent
  EXPECT_TRUE(I2cStart(*rig.lib, 0));
  EXPECT_FALSE(I2cWriteByte(*rig.lib, 0, 0xA0));

  SimRig empty;
  EXPECT_TRUE(I2cStart(*empty.lib, 0));
  EXPECT_FALSE(I2cSendAddress(*empty.lib, 0, 0xA0, 0x12, 1));
  std::uint8_t out[32];
  // One call reads 1 to 32 bytes; 0 and 33 are refused. A read from an empty bus still succeeds
  // and yields 0xFF, so an absent chip shows in the address phase and not here.
  EXPECT_FALSE(I2cReadBytes(*empty.lib, 0, 0, out));
  EXPECT_FALSE(I2cReadBytes(*empty.lib, 0, 33, out));
  EXPECT_TRUE(I2cReadBytes(*empty.lib, 0, 32, out));
  EXPECT_EQ(out[31], 0xFF);
}

}  // namespace
}  // namespace fennark
