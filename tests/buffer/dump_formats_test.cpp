#include "buffer/dump_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fennark {
namespace {

using Filters = std::vector<std::string>;

// The dialogs list the formats in the table's order, with the same filters in either interface
// language.
TEST(DumpFormats, TheDialogsFiltersInBothLanguages) {
  EXPECT_EQ(OpenDialogFilters(), (Filters{"Binary  (*.BIN)", "PonyProg Files  (*.E2P)", "Intel Hex  (*.HEX)",
                                          "Bin + Register Files (*.BRG)", "All Files (*)"}));
  EXPECT_EQ(SaveDialogFilters(), (Filters{"Binary  (*.BIN)", "Intel Hex  (*.HEX)", "Bin + Register Files (*.BRG)"}));
  // What a filter index stands for, and what the save of each writes.
  const struct {
    bool save;
    int index;
    const char* ext;  // nullptr: no format
  } cases[] = {{false, 1, ".BIN"}, {false, 2, ".E2P"}, {false, 3, ".HEX"}, {false, 4, ".BRG"}, {false, 5, ""},
               {false, 0, nullptr}, {false, 6, nullptr}, {true, 1, ".BIN"}, {true, 2, ".HEX"}, {true, 3, ".BRG"},
               {true, 4, nullptr}, {true, -1, nullptr}};
  for (const auto& c : cases) {
    const DumpFormat* f = c.save ? SaveDialogFormat(c.index) : OpenDialogFormat(c.index);
    ASSERT_EQ(f != nullptr, c.ext != nullptr) << c.save << " " << c.index;
    if (f) {
      EXPECT_STREQ(f->ext, c.ext) << c.save << " " << c.index;
    }
  }
  EXPECT_STREQ(AutoSaveDumpFormat(0).ext, ".BIN");
  EXPECT_STREQ(AutoSaveDumpFormat(1).ext, ".BRG");
}

}  // namespace
}  // namespace fennark
