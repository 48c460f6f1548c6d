// fennark-probe packet FILE: loads a bare data packet into the chip table.
// fennark-probe chiplist FILE: loads a ChipList.dat.

#include "probe.h"

#include "base/regular_file.h"
#include "chipbase/chip_list.h"

#include <cstdio>

namespace fennark::probe {
namespace {


int Packet(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::printf("usage: fennark-probe packet FILE\n");
    return 1;
  }
  std::FILE* in = OpenRegularFile(args[0], "rb", nullptr);
  if (!in) {
    std::printf("error cannot open %s\n", args[0].c_str());
    return 1;
  }
  // The ceiling of a chip list's content holds for a bare packet as well.
  std::vector<std::uint8_t> bytes(kChipListContentLimit + 1);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
  std::fclose(in);
  if (bytes.size() > kChipListContentLimit) {
    std::printf("error %s holds more than %zu bytes\n", args[0].c_str(), kChipListContentLimit);
    return 1;
  }
  ChipTable table;
  const DSResult r = table.LoadFromPacket(bytes.data(), bytes.size());
  if (r) {
    std::printf("error 0x%04X\n", r);
    return 1;
  }
  std::printf("ok columns=%u rows=%d\n", table.ColumnDescCount(), table.RecordCount());
  return 0;
}

int ChipList(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::printf("usage: fennark-probe chiplist FILE\n");
    return 1;
  }
  ChipDatabase base;
  NullLog log;
  const ChipListLoad load = base.LoadChipList(args[0], "", log);
  if (load.outcome != ChipListLoad::Outcome::Loaded) {
    std::printf("%s\n", load.message.c_str());
    return 1;
  }
  std::printf("ok version=%d rows=%d\n", base.ChipListVersion, base.ClientDataSet.RecordCount());
  return 0;
}

}  // namespace

FENNARK_PROBE_COMMAND("packet", "FILE", Packet);
FENNARK_PROBE_COMMAND("chiplist", "FILE", ChipList);

}  // namespace fennark::probe
