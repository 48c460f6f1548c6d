// ChipList.dat as the start-up loads it: inflate, date and version, the packet.

#include "chipbase/chip_list.h"

#include <cstdio>

using namespace fennark;

namespace {
class NullLog : public LogSink {
 public:
  void PrintLog(const std::string&, TColor, std::int64_t) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = size ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
  if (!file) return 0;
  TChipBase base;
  NullLog log;
  base.LoadChipList(file, "24C02", log);
  std::fclose(file);
  base.ChipListVersionText();
  return 0;
}
