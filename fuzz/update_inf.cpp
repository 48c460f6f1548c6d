// Update.inf as the update server might send it, through the reader and the version rules.
#include "base/log.h"
#include "shell/ini_file.h"
#include "shell/update_check.h"
#include "shell/versions.h"

#include <cstdint>
#include <cstdlib>
#include <string>


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fennark;
  TMemIniFile ini;
  ini.SetText(std::string(reinterpret_cast<const char*>(data), size));
  const UpdateInfo info = ReadUpdateInfo(ini);

  for (const char* local : {"1.0.0.0", "", "2,5", "1.0beta"}) {
    const int r = CompareVersions(info.Version, local);
    if (r < -1 || r > 1) std::abort();
    if ((r == 0) != (info.Version == local)) std::abort();
  }
  if (CompareVersions(info.Version, info.Version) != 0) std::abort();
  const int ab = CompareVersions(info.Version, info.Changes);
  const int ba = CompareVersions(info.Changes, info.Version);
  // Both ways "newer" is impossible while both split at the same delimiter.
  const bool sameDelimiter = (info.Version.find('.') == std::string::npos) ==
                             (info.Changes.find('.') == std::string::npos);
  if (sameDelimiter && ab == 1 && ba == 1) std::abort();

  for (const char* format : {"dd.MM.yyyy", "MM/dd/yyyy", "yyyy-MM-dd"}) {
    ChipListIsNewer(info.ChipList, "09.05.2018.57", format);
    ChipListIsNewer("09.05.2018.57", info.ChipList, format);
  }

  fennark::NullLog log;
  int asked = 0;
  EvaluateUpdateInfo(
      info, {"1.0.0.0", "09.05.2018.57", "dd.MM.yyyy", "https://fennark.example.org/download"}, log,
      [&](const UpdateQuestion&) { return ++asked % 2 == 1; }, [](const std::string&) {});
  if (asked > 2) std::abort();
  return 0;
}
