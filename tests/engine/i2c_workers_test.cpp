/*
 * Runs the I2C read and write workers against simulated EEPROMs and checks the messages they post,
 * the traffic the chip sees and the memory left behind. A test builds a SimRig, attaches a chip,
 * sets the page size on a WorkerHarness and passes a worker routine with a parameter block to Run,
 * which returns the progress steps and terminal messages as a WorkerRun. Progress is counted in
 * units: 32-byte blocks for a read, chip pages for a write. Where exact bus traffic matters, a
 * recording wrapper around the chip supplies it as short event strings. Failure addresses are also
 * compared with a byte-by-byte reference built here from the bus primitives.
 */
#include "engine/i2c_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "engine/eeprom_types.h"
#include "support/i2c_recorder.h"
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

// Page size in bytes, indexed by EEPROM type: type 1 has 8, type 4 has 16, type 9 has 128. The
// order must follow the type numbers, since the same entry configures both the simulated chip and
// the worker.
constexpr std::uint32_t kSimPages[kEepromTypeCount] = {8,  8,  16,  16,  16,  32, 32,
                                                        64, 64, 128, 256, 256, 256};

// Zeroes the fields it does not set, PageSize among them, because the tests give the worker its
// page size through the harness. The buffer must hold at least size bytes and stay alive until the
// run ends.
TThreadParams Params(std::uint32_t size, std::uint8_t type, const char* chip, std::uint8_t* buffer) {
  TThreadParams p{};
  p.Size = size;
  p.EepromType = type;
  p.ChipStr = chip;
  p.Buffer = buffer;
  return p;
}

// Requires a single terminal message with the given code and value, and requires it to be the last
// message of the run. A fatal assertion in here returns only from this helper, so callers wrap it
// in ASSERT_NO_FATAL_FAILURE to stop before they index the terminals themselves.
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

// Writes a pattern to the whole chip through the write worker, then reads it back through the read
// worker into a separate buffer, so a fault in one direction cannot be hidden by data already in
// the dump.
TEST_P(I2cWorkersEveryType, WritesAndReadsTheWholeChip) {
  const std::uint8_t type = std::get<0>(GetParam());
  const std::uint32_t size = EepromFormOf(type)->size;
  SimRig rig(std::get<1>(GetParam()));
  ASSERT_TRUE(rig.lib->CH341SetStream(0, 3));
  sim::SimEeprom24& chip = rig.AddEeprom(type, kSimPages[type]);
  WorkerHarness h(rig);
  // Must equal the page size given to the simulated chip above; the step count expected below is
  // derived from the same entry.
  h.pageSize = kSimPages[type];
  const Bytes data = Pattern(size, 100 + type);
  std::copy(data.begin(), data.end(), h.dump.begin());

  // Taken before the write, so the measured span covers both workers and is an upper bound for the
  // seconds that the read alone reports.
  const auto started = std::chrono::steady_clock::now();
  WorkerRun write = h.Run(&WriteI2cThread, Params(size, type, "24Cxx", h.dump.data()));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(write, WM_THREAD_PROGRESS, tsWriteDone));
  // One step for each page: 256 bytes in pages of 8 give 32 steps. The read below counts blocks of
  // 32 instead, which gives 8 for the same chip.
  EXPECT_EQ(write.Steps(), size / kSimPages[type]);
  EXPECT_EQ(chip.Memory(), data);

  Bytes back(h.dump.size(), 0);
  WorkerRun read = h.Run(&ReadI2cThread, Params(size, type, "24Cxx", back.data()));
  const std::chrono::duration<float> took = std::chrono::steady_clock::now() - started;
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(read, WM_THREAD_PROGRESS, tsReadDone));
  EXPECT_EQ(read.Steps(), size / 32);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  // The buffer began as zeros, so a nonzero byte just past the chip's size would mean the read ran
  // over its end.
  EXPECT_EQ(back[size], 0);
  // The elapsed seconds arrive as float bits.
  const float seconds = WParamToSeconds(read.Terminals()[0].WParam);
  EXPECT_GT(seconds, 0.0f);
  EXPECT_LE(seconds, took.count());
  EXPECT_EQ(rig.sim->Counters().ignoredCommands, 0u);
}

// Range excludes its upper bound, so the types run from 0 to 12, each under both clocks. The
// generated names combine the type's id with the clock, which keeps them unique, as the test
// framework requires.
INSTANTIATE_TEST_SUITE_P(Types, I2cWorkersEveryType,
                         ::testing::Combine(::testing::Range<std::uint8_t>(0, 13),
                                            ::testing::Values(ClockMode::kModelTime, ClockMode::kRealTime)),
                         [](const ::testing::TestParamInfo<I2cWorkersEveryType::ParamType>& info) {
                           return std::string(EepromTypeIds[std::get<0>(info.param)]) + "_" +
                                  testing::ClockModeName(std::get<1>(info.param));
                         });

// What the chip saw of the last block of a read.
std::vector<std::string> LastBlock(testing::RecordingI2c& bus) {
  // Walks back from the end until two STARTs are passed, because a block holds two: one before the
  // address phase and one before the read device byte. With fewer than two recorded, the walk
  // stops at index 0 and the whole list is returned.
  const auto events = testing::Describe(bus.Events());
  std::size_t start = events.size();
  for (std::size_t starts = 0; start > 0 && starts < 2;) starts += events[--start] == "S";
  return {events.begin() + static_cast<std::ptrdiff_t>(start), events.end()};
}

std::vector<std::string> Repeat(std::size_t n, const std::string& event) { return std::vector<std::string>(n, event); }

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Checks that address bits which do not fit the word address go into the device byte. For type 4
// at 0x5A0 the upper part is 5, shifted left once to 0x0A, so the device byte is 0xAA and the word
// address 0xA0. For type 10 at 0x1FFE0 bit 16 gives 0xA2, followed by two word address bytes. The
// read device byte is the same value with its lowest bit set.
TEST(ReadI2cThread, AddressPhaseBytesOfBlockBitParts) {
  struct Case {
    std::uint8_t type;
    std::uint32_t address;
    std::vector<std::string> head;  // START, the address phase, START and the read byte
  } cases[] = {
      {4, 0x5A0, {"S", "W AA", "W A0", "S", "W AB"}},
      {10, 0x1FFE0, {"S", "W A2", "W FF", "W E0", "S", "W A3"}},
  };
  for (const Case& c : cases) {
    SimRig rig;
    testing::RecordingI2c& bus = testing::AddRecordedEeprom(rig, c.type);
    WorkerHarness h(rig);
    // The size ends 32 bytes after the address under test, which makes that address the start of
    // the last block, the one LastBlock returns.
    WorkerRun run = h.Run(&ReadI2cThread, Params(c.address + 32, c.type, "", h.dump.data()));
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsReadDone));
    EXPECT_EQ(LastBlock(bus), Join({c.head, Repeat(31, "R"), {"R nack", "P"}})) << int(c.type);
  }
}

// The steps are the size divided by 32, rounded up, and the last byte of a block is the one the
// master does not acknowledge. A size of 100 takes 4 blocks, the last with 4 bytes: 3 acknowledged
// and 1 not. A size of 33 leaves a single byte, so nothing is acknowledged in its last block.
TEST(ReadI2cThread, ASizeThatIsNoMultipleOfTheBlockReadsItsTail) {
  struct Case {
    std::uint32_t size;
    std::size_t steps;
    std::size_t lastAcknowledged;  // bytes of the last block the master acknowledges
  } cases[] = {{100, 4, 3}, {33, 2, 0}, {1, 1, 0}, {31, 1, 30}, {64, 2, 31}};
  for (const Case& c : cases) {
    SimRig rig;
    testing::RecordingI2c& bus = testing::AddRecordedEeprom(rig, 1);
    bus.Memory() = Pattern(256, c.size);
    WorkerHarness h(rig);
    // The filler shows whether the worker touches the byte just after the requested size.
    Bytes buffer(h.dump.size(), 0x11);
    WorkerRun run = h.Run(&ReadI2cThread, Params(c.size, 1, "24C02", buffer.data()));
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsReadDone));
    EXPECT_EQ(run.Steps(), c.steps) << c.size;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.size, bus.Memory().begin())) << c.size;
    EXPECT_EQ(buffer[c.size], 0x11) << c.size;
    // Subtracting 1 first keeps exact multiples right: 64 gives 32, the start of its second block,
    // where 64 / 32 * 32 would point past the data. For 100 the result is 96.
    const std::uint32_t last = (c.size - 1) / 32 * 32;
    EXPECT_EQ(LastBlock(bus),
              Join({{"S", "W A0", "W " + testing::Hex(last), "S", "W A1"},
                    Repeat(c.lastAcknowledged, "R"),
                    {"R nack", "P"}}))
        << c.size;
  }
}

TEST(I2cWorkers, AFailingByteNamesItsAddress) {
  {
    SimRig rig;
    rig.AddEeprom(1).RefuseAt(0x40);
    WorkerHarness h(rig);
    WorkerRun run = h.Run(&ReadI2cThread, Params(256, 1, "24C02", h.dump.data()));
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_ERROR, 0x40));
    // The blocks at 0x00 and 0x20 completed before the one at 0x40 was refused.
    EXPECT_EQ(run.Steps(), 2u);
    EXPECT_EQ(run.Terminals()[0].WParam, 0u);
  }
  {
    SimRig rig;
    sim::SimEeprom24& chip = rig.AddEeprom(4, 16);
    chip.RefuseAt(18);  // the third byte of the second page
    WorkerHarness h(rig);
    h.pageSize = 16;
    WorkerRun run = h.Run(&WriteI2cThread, Params(2048, 4, "24C16", h.dump.data()));
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_ERROR, 18));
    // Only the page at 0 to 15 counts as a step. The error carries 18, the refused byte itself,
    // and not 16, where its page starts.
    EXPECT_EQ(run.Steps(), 1u);
  }
  {
    // The address phase of a page fails: the error names the page start.
    SimRig rig;
    rig.AddEeprom(4, 16).RefuseAt(0x40);
    WorkerHarness h(rig);
    h.pageSize = 16;
    WorkerRun run = h.Run(&WriteI2cThread, Params(2048, 4, "24C16", h.dump.data()));
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_ERROR, 0x40));
  }
}

// 100 bytes in pages of 8 make 12 full pages and one of 4 bytes, hence 13 steps and 13 write
// cycles. The byte at 100 must stay 0xFF, which shows the short page was not padded.
TEST(WriteI2cThread, WritesPagesOfTheChipsPageSizeAndAShorterLastPage) {
  SimRig rig;
  testing::RecordingI2c& bus = testing::AddRecordedEeprom(rig, 1, 8);
  auto& chip = static_cast<sim::SimEeprom24&>(bus.Inner());
  WorkerHarness h(rig);
  h.pageSize = 8;
  const Bytes data = Pattern(100, 3);
  std::copy(data.begin(), data.end(), h.dump.begin());
  TThreadParams p = Params(100, 1, "24C02", h.dump.data());
  p.PageSize = 64;  // the block's own page size is not the one used
  WorkerRun run = h.Run(&WriteI2cThread, p);
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsWriteDone));
  EXPECT_EQ(run.Steps(), 13u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), chip.Memory().begin()));
  EXPECT_EQ(chip.Memory()[100], 0xFF);
  EXPECT_EQ(chip.WriteCycles(), 13u);
  // What the chip saw: per page START, the device byte, the word address and the page's
  // bytes, each acknowledged, then STOP; 10 ms of the adapter's wait pass before the next.
  const auto events = bus.Events();
  std::vector<std::string> expected;
  for (std::uint32_t page = 0; page < 100; page += 8) {
    expected.insert(expected.end(), {"S", "W A0", "W " + testing::Hex(page)});
    for (std::uint32_t i = page; i < std::min(page + 8, 100u); ++i) expected.push_back("W " + testing::Hex(data[i]));
    expected.push_back("P");
  }
  EXPECT_EQ(testing::Describe(events), expected);
  // Time of the latest STOP; the negative start value keeps the first START from being measured
  // against a STOP that never happened. Thirteen pages therefore give 12 gaps, and the wait after
  // the thirteenth is checked against the adapter's clock after the loop.
  double stop = -1;
  std::size_t cycles = 0;
  for (const testing::I2cEvent& e : events) {
    if (e.kind == 'P') stop = e.at;
    if (e.kind == 'S' && stop >= 0) {
      EXPECT_GE(e.at - stop, 0.010);
      ++cycles;
    }
  }
  EXPECT_EQ(cycles, 12u);
  // The last write cycle is over before the worker reports.
  EXPECT_GE(rig.sim->Counters().seconds - stop, 0.010);
}

// An unknown type, or a write with a page size of 0, must be rejected before the first request
// reaches the adapter. A chip is attached all the same, so the error cannot be put down to an
// empty bus.
TEST(I2cWorkers, NothingToAddressOrNoPageSizeFailsAtZeroWithoutTraffic) {
  struct Case {
    WorkerRoutine routine;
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
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_ERROR, 0));
    EXPECT_TRUE(rig.tap->Requests().empty());
  }
}

// Two chips share the bus with different contents, so the data read tells which one answered. The
// chip name alone moves the run to 0xA8 although the harness says 0xA0; the second run, with
// another name on the same harness, must reach 0xA0 again.
TEST(I2cWorkers, Pca24s08IsAddressedAt0xA8AndTheChosenBaseStays) {
  SimRig rig;
  sim::SimEeprom24& pca = rig.AddEeprom(3, 16, 0xA8);
  sim::SimEeprom24& other = rig.AddEeprom(3, 16, 0xA0);
  pca.Memory() = Pattern(1024, 1);
  other.Memory() = Pattern(1024, 2);
  WorkerHarness h(rig);
  h.slaveAddress = 0xA0;
  WorkerRun run = h.Run(&ReadI2cThread, Params(1024, 3, "PCA24S08", h.dump.data()));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsReadDone));
  EXPECT_TRUE(std::equal(pca.Memory().begin(), pca.Memory().end(), h.dump.begin()));

  run = h.Run(&ReadI2cThread, Params(1024, 3, "24C08", h.dump.data()));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsReadDone));
  EXPECT_TRUE(std::equal(other.Memory().begin(), other.Memory().end(), h.dump.begin()));

  std::fill(h.dump.begin(), h.dump.begin() + 1024, 0x5C);
  run = h.Run(&WriteI2cThread, Params(1024, 3, "PCA24S08", h.dump.data()));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, tsWriteDone));
  EXPECT_EQ(pca.Memory(), Bytes(1024, 0x5C));
  // The write to 0xA8 must leave the neighbour at 0xA0 as it was.
  EXPECT_EQ(other.Memory(), Pattern(1024, 2));
}

TEST(I2cWorkers, ACancelEndsTheWorkerWithOnlyItsCancellationCode) {
  for (WorkerRoutine routine : {&ReadI2cThread, &WriteI2cThread}) {
    SimRig rig;
    rig.AddEeprom(9);
    WorkerHarness h(rig);
    h.pageSize = 128;
    // The cancel lands inside the 40th exchange: the worker must stop at its next poll.
    int exchanges = 0;
    // A full run here needs 2048 blocks or 512 pages, so a cancel in the 40th exchange lands well
    // before the work could finish by itself.
    WorkerRun run =
        h.RunCancelledInExchange(routine, Params(65536, 9, "24C512", h.dump.data()), 40, &exchanges);
    const std::intptr_t code = routine == &ReadI2cThread ? tsReadAborted : tsWriteAborted;
    ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_PROGRESS, code));
    EXPECT_EQ(run.Terminals()[0].WParam, 0u);
    // A unit to an exchange: the worker stops before the next, sending only the STOP (and
    // write cycle) it owes the chip.
    EXPECT_GE(exchanges, 40);
    EXPECT_LE(exchanges, 41);
    EXPECT_LE(run.Steps(), 40u);
    // After the cancel the worker is gone: a second cancel finds nobody.
    EXPECT_FALSE(PostThreadMessage(h.launcher.ThreadId, WM_THREAD_CANCEL, 0, 0));
  }
}

// With 4096 bytes in units of 32 there are 128 blocks or pages, so losing the adapter after 40
// falls inside the transfer. The exact address is left open and only bounded: above 0, since some
// units got through, and below the chip's size.
TEST(I2cWorkers, AnUnplugMidwayEndsWithExactlyOneError) {
  for (WorkerRoutine routine : {&ReadI2cThread, &WriteI2cThread}) {
    SimRig rig;
    rig.AddEeprom(5);
    WorkerHarness h(rig);
    h.pageSize = 32;
    rig.sim->UnplugAfter(40);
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
    // The flag is read before it is cleared, so only the first write after a START is refused. The
    // next START arms it again.
    const bool ack = !first_;
    first_ = false;
    return ack;
  }
  std::uint8_t Read(bool) override { return 0xFF; }
  std::vector<std::uint8_t>& Memory() override { return memory_; }

 private:
  bool first_ = false;
  // Stays empty; it exists only to give Memory something to return a reference to.
  std::vector<std::uint8_t> memory_;
};

// Type 5 sends a device byte and two word address bytes. The device refuses the first of them, yet
// I2cSendAddress still succeeds, because it reports the acknowledge of the last byte. A lone
// I2cWriteByte after a START has no later byte to cover for it and fails.
TEST(I2cSendAddress, TheLastBytesAcknowledgeDecides) {
  SimRig rig;
  rig.sim->AddI2c(std::make_unique<FirstByteRefused>());
  EXPECT_TRUE(I2cStart(*rig.lib, 0));
  EXPECT_TRUE(I2cSendAddress(*rig.lib, 0, 0xA0, 0x1234, 5));
  // One request for the START and three for the address bytes: a refused byte does not cut the
  // sequence short.
  EXPECT_EQ(rig.tap->Requests().size(), 4u);  // every byte sent
  EXPECT_TRUE(I2cStart(*rig.lib, 0));
  EXPECT_FALSE(I2cWriteByte(*rig.lib, 0, 0xA0));

  SimRig empty;
  EXPECT_TRUE(I2cStart(*empty.lib, 0));
  EXPECT_FALSE(I2cSendAddress(*empty.lib, 0, 0xA0, 0x12, 1));
  std::uint8_t out[32];
  // Lengths of 0 and 33 are refused; 32 is the largest accepted here. That read succeeds with no
  // device attached, since the master gives the acknowledges while reading, and an undriven bus
  // reads as 0xFF.
  EXPECT_FALSE(I2cReadBytes(*empty.lib, 0, 0, out));
  EXPECT_FALSE(I2cReadBytes(*empty.lib, 0, 33, out));
  EXPECT_TRUE(I2cReadBytes(*empty.lib, 0, 32, out));
  EXPECT_EQ(out[31], 0xFF);
}

}  // namespace
}  // namespace fennark

namespace fennark {
namespace {

// The byte-by-byte path of the bus layer's primitives, one library call for each command as
// before the blocks and pages went to the adapter whole: the address of the first failure, or
// -1 when everything was acknowledged.
std::int64_t ByteByByteRead(Ch341& lib, std::uint8_t type, std::uint32_t size) {
  // A failure returns the start of the current block, not the byte inside it, and sends no STOP.
  // The bytes read are dropped, as only the address of the failure is compared.
  const EepromForm& form = *EepromFormOf(type);
  for (std::uint32_t a = 0; a < size; a += 32) {
    const std::uint32_t n = std::min(32u, size - a);
    std::uint8_t block[32];
    I2cStart(lib, 0);
    if (!I2cSendAddress(lib, 0, 0xA0, a, type)) return a;
    I2cStart(lib, 0);
    if (!I2cWriteByte(lib, 0, EepromReadByte(form, 0xA0, a))) return a;
    // The last byte is read separately so that it goes unacknowledged, which ends the chip's
    // output. A block of one byte skips I2cReadBytes, which would report failure for a length of
    // 0.
    if ((n > 1 && !I2cReadBytes(lib, 0, n - 1, block)) || !I2cReadLastByte(lib, 0, block + n - 1)) return a;
    I2cStop(lib, 0);
  }
  return -1;
}

// Unlike the read, a refused data byte returns its own address. Only the inner loop advances i, so
// page must be greater than 0, and since i starts at 0 each page begins on a page boundary.
std::int64_t ByteByByteWrite(Ch341& lib, std::uint8_t type, const Bytes& data, std::uint32_t page) {
  const auto size = static_cast<std::uint32_t>(data.size());
  for (std::uint32_t i = 0; i < size;) {
    I2cStart(lib, 0);
    if (!I2cSendAddress(lib, 0, 0xA0, i, type)) return i;
    for (const std::uint32_t end = std::min(i + page, size); i < end; ++i) {
      if (!I2cWriteByte(lib, 0, data[i])) return i;
    }
    I2cStop(lib, 0);
    // Gives the chip time for the write cycle started by the STOP; it would not acknowledge the
    // next page's device byte while still busy.
    if (!lib.CH341SetDelaymS(0, 10)) return i;
  }
  return -1;
}

// The worker's result as an address: the error's, or -1 for a completed run.
std::int64_t Outcome(const WorkerRun& run) {
  // A run without a terminal message, or one ending in a code other than done, yields -2. Neither
  // reference function can return that, so the comparison fails as well. An error at address 0
  // stays distinct from a completed run, which is -1.
  const auto terminals = run.Terminals();
  EXPECT_EQ(terminals.size(), 1u);
  if (terminals.empty()) return -2;
  if (terminals[0].Msg == WM_THREAD_ERROR) return terminals[0].LParam;
  const bool done = terminals[0].LParam == tsReadDone || terminals[0].LParam == tsWriteDone;
  EXPECT_TRUE(done);
  return done ? -1 : -2;
}

// The expected addresses come from the reference functions, not from literals. With the device
// that refuses the first byte after each START, the two directions differ: the write passes its
// address phase and completes with -1, while the read fails at 0, because the read device byte is
// itself the first byte after the second START.
TEST(I2cWorkers, ABytesNotAcknowledgedInsideABlockOrPageNamesTheAddressTheByteByBytePathNames) {
  struct Case {
    std::uint8_t type;
    std::uint32_t page;
    std::int64_t refuseAt;  // -1: a device that refuses the first byte after each START
  } cases[] = {
      {1, 8, 0},    {1, 8, 5},    {1, 8, 8},     {1, 8, 255},  {1, 8, 64},
      {4, 16, 18},  {4, 16, 0x5A0}, {4, 16, 0x7FF},
      {5, 32, 33},  {5, 32, 4095},
      {9, 128, 127}, {9, 128, 128}, {9, 128, 300}, {9, 128, 0x8000},
      {9, 128, -1},
  };
  for (const Case& c : cases) {
    const std::uint32_t size = EepromFormOf(c.type)->size;
    const Bytes data = Pattern(size, c.type);
    const auto attach = [&](SimRig& rig) {
      if (c.refuseAt < 0) {
        rig.sim->AddI2c(std::make_unique<FirstByteRefused>());
      } else {
        rig.AddEeprom(c.type, c.page).RefuseAt(static_cast<std::uint32_t>(c.refuseAt));
      }
    };
    const std::string what = std::string(EepromTypeIds[c.type]) + " at " + std::to_string(c.refuseAt);

    // Four separate rigs, so that memory, refusals and command counters of one path cannot affect
    // another.
    SimRig oldRead, oldWrite, newRead, newWrite;
    attach(oldRead);
    attach(oldWrite);
    attach(newRead);
    attach(newWrite);
    const std::int64_t read = ByteByByteRead(*oldRead.lib, c.type, size);
    const std::int64_t write = ByteByByteWrite(*oldWrite.lib, c.type, data, c.page);

    WorkerHarness reader(newRead);
    EXPECT_EQ(Outcome(reader.Run(&ReadI2cThread, Params(size, c.type, "24Cxx", reader.dump.data()))), read)
        << what << " read";
    WorkerHarness writer(newWrite);
    writer.pageSize = c.page;
    std::copy(data.begin(), data.end(), writer.dump.begin());
    EXPECT_EQ(Outcome(writer.Run(&WriteI2cThread, Params(size, c.type, "24Cxx", writer.dump.data()))), write)
        << what << " write";
    // The byte-by-byte path wrote as far as it got; the pages' path leaves the same.
    if (c.refuseAt >= 0) {
      // Equal counts mean both paths left the simulated chip with the same number of commands it
      // did not act on.
      EXPECT_EQ(newWrite.sim->Counters().ignoredCommands, oldWrite.sim->Counters().ignoredCommands) << what;
    }
  }
}

// An EEPROM programs its page buffer on STOP, so ending a refused page with one would commit a
// partial page. The refusal at 128 + 40 = 168 falls in the second page; one step, one STOP and one
// write cycle all belong to the first.
TEST(I2cWorkers, AFailedPageEndsWithoutTheStopThatWouldProgramIt) {
  SimRig rig;
  testing::RecordingI2c& bus = testing::AddRecordedEeprom(rig, 9, 128);
  auto& chip = static_cast<sim::SimEeprom24&>(bus.Inner());
  chip.RefuseAt(128 + 40);
  WorkerHarness h(rig);
  h.pageSize = 128;
  std::fill(h.dump.begin(), h.dump.begin() + 65536, 0x00);
  WorkerRun run = h.Run(&WriteI2cThread, Params(65536, 9, "24C512", h.dump.data()));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(run, WM_THREAD_ERROR, 168));
  EXPECT_EQ(run.Steps(), 1u);
  const auto events = testing::Describe(bus.Events());
  // The first page with its STOP, the second up to its last byte and no STOP after it.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::count(events.begin(), events.end(), "P"), 1);
  EXPECT_NE(events.back(), "P");
  EXPECT_EQ(chip.WriteCycles(), 1u);
}

// A 24C512 written and read back with the ACK test, through the libusb link on the simulated
// adapter, with typical and slow chips in both clock modes.
class AckTestOverUsb : public ::testing::TestWithParam<std::tuple<testing::ChipSpeed, ClockMode>> {};

// Covers the same round trip over the USB path, where the chip's speed varies too. 65536 bytes
// make 512 pages of 128 on the way in and 2048 blocks of 32 on the way back.
TEST_P(AckTestOverUsb, A24C512WritesAndReadsBackByteForByte) {
  SimRig rig(std::get<1>(GetParam()), std::get<0>(GetParam()), testing::Path::kUsb);
  ASSERT_TRUE(rig.lib->CH341SetStream(0, 2));
  sim::SimEeprom24& chip = rig.AddEeprom(9, 128);
  WorkerHarness h(rig);
  h.pageSize = 128;
  const Bytes data = Pattern(65536, 77);
  std::copy(data.begin(), data.end(), h.dump.begin());
  WorkerRun write = h.Run(&WriteI2cThread, Params(65536, 9, "24C512", h.dump.data()));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(write, WM_THREAD_PROGRESS, tsWriteDone));
  EXPECT_EQ(write.Steps(), 512u);
  EXPECT_EQ(chip.Memory(), data);
  EXPECT_EQ(chip.WriteCycles(), 512u);

  Bytes back(h.dump.size(), 0);
  WorkerRun read = h.Run(&ReadI2cThread, Params(65536, 9, "24C512", back.data()));
  ASSERT_NO_FATAL_FAILURE(ExpectOneTerminal(read, WM_THREAD_PROGRESS, tsReadDone));
  EXPECT_EQ(read.Steps(), 2048u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  // A page sent while the chip was still busy would show up here as an ignored command, even if
  // the data happened to match.
  EXPECT_EQ(rig.sim->Counters().ignoredCommands, 0u);
  EXPECT_FALSE(rig.sim->Crashed());
}

INSTANTIATE_TEST_SUITE_P(SpeedsAndClocks, AckTestOverUsb,
                         ::testing::Combine(::testing::Values(testing::ChipSpeed::kTypical, testing::ChipSpeed::kSlow),
                                            ::testing::Values(ClockMode::kModelTime, ClockMode::kRealTime)),
                         [](const auto& info) { return testing::SpeedAndClockName(info.param); });

}  // namespace
}  // namespace fennark
