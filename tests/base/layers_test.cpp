// The folders' order: a file includes only its own folder and those below it (base < chipbase
// < engine, buffer < shell), a ui/ folder only base/ui beside the core folders, and shell/ui is
// the one place that puts the windows together.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace fennark {
namespace {

namespace fs = std::filesystem;

// What each folder may include, beside itself.
const std::map<std::string, std::set<std::string>>& Allowed() {
  static const std::map<std::string, std::set<std::string>> allowed = {
      {"base", {}},
      {"chipbase", {"base"}},
      {"engine", {"base", "chipbase", "engine/sim"}},
      {"engine/sim", {"base", "chipbase", "engine"}},
      {"buffer", {"base", "chipbase"}},
      {"shell", {"base", "chipbase", "engine", "buffer"}},
      {"shell/app", {"base", "chipbase", "engine", "engine/sim", "buffer", "shell"}},
      {"base/ui", {"base"}},
      {"chipbase/ui", {"base", "chipbase", "base/ui"}},
      {"engine/ui", {"base", "chipbase", "engine", "base/ui"}},
      {"buffer/ui", {"base", "chipbase", "buffer", "base/ui"}},
      {"shell/ui",
       {"base", "chipbase", "engine", "engine/sim", "buffer", "shell", "shell/app", "base/ui", "chipbase/ui",
        "engine/ui", "buffer/ui"}},
  };
  return allowed;
}

// The folder a quoted include names: "engine/ch341.h" is engine, "buffer/ui/x.h" buffer/ui;
// "" for a file of no folder (the generated headers).
std::string FolderOf(const std::string& include) {
  const std::size_t slash = include.find('/');
  if (slash == std::string::npos) return "";
  const std::string top = include.substr(0, slash);
  const std::size_t next = include.find('/', slash + 1);
  if (next != std::string::npos) {
    const std::string sub = include.substr(slash + 1, next - slash - 1);
    if (sub == "ui" || sub == "app" || sub == "sim") return top + "/" + sub;
  }
  return top;
}

TEST(Layers, EveryFolderIncludesOnlyTheFoldersBelowIt) {
  const fs::path src = fs::path(FENNARK_SOURCE_DIR) / "src";
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string folder = fs::relative(entry.path().parent_path(), src).generic_string();
    const auto rule = Allowed().find(folder);
    if (rule == Allowed().end()) {
      if (folder.rfind("shell/ui", 0) == 0) continue;  // the main window's own subfolders
      ADD_FAILURE() << folder << " has no place in the order";
      continue;
    }
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string to = FolderOf(m[1]);
      if (to.empty() || to == folder || !Allowed().count(to)) continue;
      EXPECT_TRUE(rule->second.count(to)) << entry.path().generic_string() << " includes " << m[1];
    }
  }
  EXPECT_GT(files, 100);
}

}  // namespace
}  // namespace fennark
