// The data packet reader: the chip table's load, a save and reload of what it took, and a raw
// walk of the reader's calls in an order the input picks.

#include "chipbase/chip_table.h"
#include "chipbase/packet_reader.h"

#include <cstdio>
#include <cstdlib>

using namespace fennark;

namespace {

// Aborting, unlike returning, makes the fuzzer report the input as a failure.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "chip_packet: %s\n", what);
    std::abort();
  }
}

// Drives DSEXTRACT directly, without the call order a table load would keep, so calls also arrive
// in phases they do not belong to. An error result does not stop the walk.
void RawWalk(const std::uint8_t* data, std::size_t size) {
  DSEXTRACT r;
  if (r.Open(data, size)) return;
  std::uint8_t value[512];
  char name[256];
  for (std::size_t i = 0; i < 4096; ++i) {
    // Mixing in the step number varies the calls even for tiny inputs: a single zero byte gives
    // picks 0, 1, 2 and so on up to 255, then repeats.
    const std::uint8_t pick = size ? data[(i * 131) % size] ^ static_cast<std::uint8_t>(i) : 0;
    const std::uint32_t capacity = pick & 0x40 ? 8 : sizeof value;
    // length goes in as the room in value and comes back as the size, so it is reset on each step.
    // With bit 0x40 set only 8 bytes are offered, which tests values too long for their target.
    std::uint32_t length = capacity;
    std::uint32_t type;
    int status;
    PacketColumnDesc desc;
    DSResult rc;
    switch (pick % 6) {
      case 0: rc = r.GetColumnDesc(&desc); break;
      case 1: rc = r.GetParamLength(&length); break;
      case 2: rc = r.GetParam(name, &type, &length, value); break;
      case 3: rc = r.GetParam(nullptr, nullptr, nullptr, nullptr); break;
      case 4: rc = r.GetFieldLength(&length); break;
      default: rc = r.GetFieldValue(&length, value, &status); break;
    }
    const bool copied = pick % 6 == 2 || pick % 6 == 5;
    if (copied && (rc == DS_OK || rc == DS_NULL_VALUE)) Check(length <= capacity, "a value longer than its target");
    if (r.CurrentPhase() == DSEXTRACT::Phase::End || r.CurrentPhase() == DSEXTRACT::Phase::Broken) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ChipTable table;
  if (table.LoadFromPacket(data, size) == DS_OK) {
    const int records = table.RecordCount();
    std::vector<std::uint8_t> saved;
    Check(table.SaveToPacket(saved) == DS_OK, "a loaded table must save");
    ChipTable again;
    Check(again.LoadFromPacket(saved.data(), saved.size()) == DS_OK, "a saved packet must load");
    Check(again.RecordCount() == records, "the records survive a save");
    again.SetLogChanges(false);
    std::vector<std::uint8_t> merged, second;
    Check(again.SaveToPacket(merged) == DS_OK, "a merged save");
    ChipTable third;
    Check(third.LoadFromPacket(merged.data(), merged.size()) == DS_OK, "a merged packet must load");
    third.SetLogChanges(false);
    Check(third.SaveToPacket(second) == DS_OK && second == merged, "saving is stable");
  }
  RawWalk(data, size);
  return 0;
}
