/*
 * Walks every Widget value below kWidgetCount to prove the names are filled in and distinct, then
 * spot checks the families reached through an index: history items, slave addresses and speeds.
 */
#include "shell/main_widgets.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fennark {
namespace {

// Every widget has a name of its own, and the families are named as the layout names them.
TEST(MainWidgets, EveryWidgetHasItsOwnLayoutName) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < kWidgetCount; ++i) {
    const std::string& name = WidgetName(static_cast<Widget>(i));
    EXPECT_FALSE(name.empty()) << i;
    // The second member of insert's result is false when the name is already in the set, so a
    // repeat fails at the later of the two widgets.
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  EXPECT_EQ(WidgetName(Widget::mFile), "mFile");
  EXPECT_EQ(WidgetName(Widget::SavToFl), "SavToFl");
  EXPECT_EQ(WidgetName(HistItem(0)), "Hist1");
  EXPECT_EQ(WidgetName(HistItem(HistoryMax - 1)), "Hist10");
  EXPECT_EQ(WidgetName(SlaveAddressItem(0x00)), "N0x00");
  EXPECT_EQ(WidgetName(SlaveAddressItem(0xA8)), "N0xA8");
  EXPECT_EQ(WidgetName(SlaveAddressItem(0x1FF)), "N0xFF");  // the low byte
  // The address items close the enumeration. A widget added behind them breaks this line.
  EXPECT_EQ(static_cast<std::size_t>(SlaveAddressItem(0xFF)), kWidgetCount - 1);
  EXPECT_EQ(KindOf(HistItem(4)), WidgetKind::Item);
  EXPECT_EQ(KindOf(SlaveAddressItem(0x50)), WidgetKind::CheckItem);

  const char* const speeds[] = {"Mm_SPEED_LOW", "Mm_SPEED_NORMAL", "Mm_SPEED_FAST", "Mm_SPEED_HIGH"};
  for (int speed = 0; speed < 4; ++speed) {
    // ASSERT rather than EXPECT, because the lines below dereference the result, which is empty
    // outside 0 to 3.
    ASSERT_TRUE(SpeedItem(speed)) << speed;
    EXPECT_EQ(WidgetName(*SpeedItem(speed)), speeds[speed]);
    EXPECT_EQ(KindOf(*SpeedItem(speed)), WidgetKind::CheckItem);
  }
  EXPECT_FALSE(SpeedItem(-1));
  EXPECT_FALSE(SpeedItem(4));
}

}  // namespace
}  // namespace fennark
