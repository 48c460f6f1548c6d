// The folders' order: a file includes only its own folder and those below it (base < chipbase
// < engine, buffer < shell), a ui/ folder only base/ui beside the core folders, and shell/ui is
// the one place that puts the windows together.
//
// The program's central seam: the real adapter (the libusb link) and the simulated one
// (engine/sim) stand behind one Ch341Link. The simulator sits above the adapter library, the
// link factory above both (each a library of its own), and only the places that pick a link know
// the simulator.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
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
      {"engine", {"base", "chipbase"}},
      {"engine/sim", {"base", "chipbase", "engine"}},
      {"engine/link_factory", {"base", "chipbase", "engine", "engine/sim"}},
      {"buffer", {"base", "chipbase"}},
      {"shell", {"base", "chipbase", "engine", "buffer"}},
      {"shell/app", {"base", "chipbase", "engine", "engine/sim", "engine/link_factory", "buffer", "shell"}},
      {"base/ui", {"base"}},
      {"chipbase/ui", {"base", "chipbase", "base/ui"}},
      {"engine/ui", {"base", "chipbase", "engine", "base/ui"}},
      {"buffer/ui", {"base", "chipbase", "buffer", "base/ui"}},
      {"shell/ui",
       {"base", "chipbase", "engine", "engine/sim", "engine/link_factory", "buffer", "shell", "shell/app",
        "base/ui", "chipbase/ui", "engine/ui", "buffer/ui"}},
  };
  return allowed;
}

// The places that pick a link, the only ones beside engine/sim itself that include it.
const std::set<std::string>& LinkPickers() {
  static const std::set<std::string> pickers = {"engine/link_factory.h", "engine/link_factory.cpp",
                                                "shell/app/program_link.h", "shell/app/program_link.cpp"};
  return pickers;
}

// What the simulator knows of the adapter library: the link it stands behind, the packets it
// answers and the EEPROM types its chips are.
const std::set<std::string>& EngineSeenBySim() {
  static const std::set<std::string> seen = {"engine/ch341_link.h", "engine/ch341_packets.h",
                                             "engine/eeprom_types.h"};
  return seen;
}

bool IsLinkFactory(const std::string& path) {
  return path == "engine/link_factory.h" || path == "engine/link_factory.cpp";
}

// The place in the order that a quoted include names: "engine/ch341.h" is engine,
// "buffer/ui/x.h" buffer/ui, the link factory a place of its own; "" for a file of no folder
// (the generated headers).
std::string FolderOf(const std::string& include) {
  if (IsLinkFactory(include)) return "engine/link_factory";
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

// The place of a source file, by its path under src/: its folder, the link factory its own.
std::string PlaceOf(const std::string& file) {
  if (IsLinkFactory(file)) return "engine/link_factory";
  return fs::path(file).parent_path().generic_string();
}

// Calls each(file, include) for every quoted include of every source file under src/, both as
// paths under src/.
void ForEachInclude(const std::function<void(const std::string&, const std::string&)>& each) {
  const fs::path src = fs::path(FENNARK_SOURCE_DIR) / "src";
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string file = fs::relative(entry.path(), src).generic_string();
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, include)) each(file, m[1]);
    }
  }
}

TEST(Layers, EveryFolderIncludesOnlyTheFoldersBelowIt) {
  const fs::path src = fs::path(FENNARK_SOURCE_DIR) / "src";
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string folder = PlaceOf(fs::relative(entry.path(), src).generic_string());
    if (!Allowed().count(folder)) {
      if (folder.rfind("shell/ui", 0) == 0) continue;  // the main window's own subfolders
      ADD_FAILURE() << folder << " has no place in the order";
      continue;
    }
    ++files;
  }
  EXPECT_GT(files, 100);
  ForEachInclude([](const std::string& file, const std::string& include) {
    const std::string folder = PlaceOf(file);
    const std::string to = FolderOf(include);
    const auto rule = Allowed().find(folder);
    if (rule == Allowed().end() || to.empty() || to == folder || !Allowed().count(to)) return;
    EXPECT_TRUE(rule->second.count(to)) << file << " includes " << include;
  });
}

TEST(Layers, OnlyThePickersOfALinkKnowTheSimulatorAndItKnowsOnlyTheLinkOfTheEngine) {
  std::set<std::string> pickersSeen;
  ForEachInclude([&](const std::string& file, const std::string& include) {
    const std::string folder = PlaceOf(file);
    const std::string to = FolderOf(include);
    if (to == "engine/sim" && folder != "engine/sim") {
      EXPECT_TRUE(LinkPickers().count(file)) << file << " includes " << include << ", and picks no link";
      pickersSeen.insert(file);
    }
    if (folder == "engine/sim" && to == "engine") {
      EXPECT_TRUE(EngineSeenBySim().count(include)) << file << " includes " << include;
    }
  });
  // Each picker does name the simulator: the list holds no place that has stopped picking.
  EXPECT_EQ(pickersSeen, LinkPickers());
}

}  // namespace
}  // namespace fennark
