// The simulated adapter held against published measurements of real CH341A adapters on a
// W25Q32 (4 MiB): a read takes 33.0 to 38.4 s in every tool, flashrom's write 132.7 s and the
// fastest GUI tool's 97.5 s. The rows replay the simplest client's traffic, flashrom's: every
// SPI command is an exchange of its own, one OUT transfer of a 32-byte chip-select slot (release,
// two more releases as a pause, select) and the command's bytes in A8 packets, with the IN
// transfers queued while it streams; the chip select stays low until the next command's slot.
// Reads go 4 KiB a command. A write first reads the old contents so (a blank chip, which needs
// no erase), then programs each page: write enable, page program, and status reads until the
// chip is ready, each its own exchange.
// Counters besides those of sim_counters.h: published_s, the real figure, and off_pct, how far
// the model is from it (from the nearer end of a range); the write row also has read_s and
// program_s, the model's time for its two parts, and program_off_pct, the programming alone
// against the fastest GUI tool.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/ch341_link.h"
#include "engine/ch341_packets.h"
#include "engine/sim/sim_adapter.h"
#include "engine/sim/sim_spi_parts.h"
#include "sim_counters.h"

namespace fennark {
namespace {

using ch341::ReverseBits;

constexpr std::uint32_t kSize = 4 * 1024 * 1024;
constexpr std::uint32_t kReadChunk = 4096;
constexpr std::uint32_t kPage = 256;

// The chip-select slot that leads each command.
std::vector<std::uint8_t> CsSlot() {
  using namespace ch341;
  std::vector<std::uint8_t> slot = {kCmdUioStream, kUioOut | 0x37, kUioOut | 0x37, kUioOut | 0x37,
                                    kUioOut | 0x36, kUioEnd};
  slot.resize(kPacketSize, 0);
  return slot;
}

// A client on a W25Q32 that holds `content`, its pins set up as flashrom sets them at start.
struct Client {
  explicit Client(std::vector<std::uint8_t> content) : expected(std::move(content)) {
    auto part = sim::MakeSimSpiChip({"W25Q32FV", "ID_SPI1", kSize, kPage, 0xEF4016, 3}, sim.Clock());
    part->Memory() = expected;
    chip = &sim.SetSpi(std::move(part));
    sim.Open();
    // I2C stream at 100 kHz, then the pins driven: all high, D0-D5 outputs.
    Ch341Request start;
    start.out = {{ch341::kCmdI2cStream, ch341::kI2cSet | 1, ch341::kI2cEnd},
                 {ch341::kCmdUioStream, ch341::kUioOut | ch341::kUioIdle, ch341::kUioDir | ch341::kUioOutputs,
                  ch341::kUioEnd}};
    std::vector<std::uint8_t> none;
    sim.Exchange(start, none);
    sim.ResetCounters();
  }

  // One command: what it sends, then `readBytes` bytes read; those come back in `in`.
  bool Command(const std::vector<std::uint8_t>& send, std::size_t readBytes, std::vector<std::uint8_t>* in = nullptr) {
    std::vector<std::uint8_t> bytes(send.size() + readBytes, 0xFF);
    std::copy(send.begin(), send.end(), bytes.begin());
    for (std::uint8_t& b : bytes) b = ReverseBits(b);
    Ch341Request request;
    std::vector<std::uint8_t> out = CsSlot();
    ch341::AppendSpiPackets(bytes.data(), bytes.size(), out, request.in);
    request.out = {out};
    std::vector<std::uint8_t> reply;
    if (!sim.Exchange(request, reply) || reply.size() != bytes.size()) return false;
    if (in) {
      in->clear();
      for (std::size_t i = send.size(); i < reply.size(); ++i) in->push_back(ReverseBits(reply[i]));
    }
    return true;
  }

  // The whole chip, compared with what it holds.
  bool Read() {
    std::vector<std::uint8_t> data;
    for (std::uint32_t a = 0; a < kSize; a += kReadChunk) {
      if (!Command({0x03, std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)}, kReadChunk, &data) ||
          !std::equal(data.begin(), data.end(), expected.begin() + a)) {
        return false;
      }
    }
    return true;
  }

  // Every page of the (erased) chip with `data`, which it then holds.
  bool Program(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> program(4 + kPage);
    std::vector<std::uint8_t> status;
    for (std::uint32_t a = 0; a < kSize; a += kPage) {
      program = {0x02, std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)};
      program.insert(program.end(), data.begin() + a, data.begin() + a + kPage);
      if (!Command({0x06}, 0) || !Command(program, 0)) return false;
      do {
        if (!Command({0x05}, 1, &status)) return false;
      } while (status[0] & 0x01);
    }
    return chip->Memory() == data;
  }

  std::vector<std::uint8_t> expected;
  sim::SimAdapter sim;
  sim::SpiDevice* chip;
};

std::vector<std::uint8_t> Pattern() {
  std::vector<std::uint8_t> data(kSize);
  for (std::uint32_t i = 0; i < kSize; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + (i >> 12));
  return data;
}

// How far the model is from the published range, in percent; 0 inside it.
double OffPercent(double model, double low, double high) {
  if (model < low) return (model - low) / low * 100;
  if (model > high) return (model - high) / high * 100;
  return 0;
}

void BM_CalibrationFlashromRead4MiB(benchmark::State& state) {
  for (auto _ : state) {
    Client client(Pattern());
    if (!client.Read()) state.SkipWithError("read failed");
    const sim::SimCounters c = client.sim.Counters();
    bench::ReportSimCounters(state, c, kSize);
    state.counters["published_s"] = 33.0;  // to 38.4
    state.counters["off_pct"] = OffPercent(c.seconds, 33.0, 38.4);
  }
}
BENCHMARK(BM_CalibrationFlashromRead4MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CalibrationFlashromWrite4MiB(benchmark::State& state) {
  for (auto _ : state) {
    // A blank chip: flashrom reads it, finds nothing to erase, and programs it.
    Client client(std::vector<std::uint8_t>(kSize, 0xFF));
    if (!client.Read()) state.SkipWithError("read failed");
    const double read = client.sim.Seconds();
    if (!client.Program(Pattern())) state.SkipWithError("write failed");
    const sim::SimCounters c = client.sim.Counters();
    bench::ReportSimCounters(state, c, kSize);
    state.counters["read_s"] = read;
    state.counters["program_s"] = c.seconds - read;
    state.counters["published_s"] = 132.7;
    state.counters["off_pct"] = OffPercent(c.seconds, 132.7, 132.7);
    state.counters["program_off_pct"] = OffPercent(c.seconds - read, 97.5, 97.5);
  }
}
BENCHMARK(BM_CalibrationFlashromWrite4MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace fennark
