// Whole chips written and verified through the main window's logic in the default settings,
// on the model clock and with the real time between exchanges added to the clock and the chips'
// real busy times.

#include "app_rig.h"

#include <gtest/gtest.h>

#include <string>

namespace fennark {
namespace {

using testing::AppRig;
using testing::AppRigOptions;
using testing::Noise;

struct WriteCase {
  const char* chip;
  bool realTime;
};

std::string CaseName(const ::testing::TestParamInfo<WriteCase>& info) {
  return std::string(info.param.chip) + (info.param.realTime ? "_RealTime" : "_ModelTime");
}

class WriteFlow : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteFlow, WritesTheWholeChipAndTheCompareFindsNoDifference) {
  AppRigOptions o;
  o.chip = GetParam().chip;
  o.keepToRealTime = GetParam().realTime;
  if (o.keepToRealTime) o.busyScale = 1.0;  // a 24C02's 5 ms write cycle, a flash page's 0.7 ms
  AppRig rig(o);
  rig.Start();
  ASSERT_EQ(rig.context->Adapter().AckTestMode, 1);  // the default: the worker, not the fast path
  const std::vector<std::uint8_t> image = Noise(rig.Chip().size(), 31);
  rig.Hex().LoadFromStream(image.data(), image.size());

  rig.logic->MmWriteClick();
  rig.Pump(std::chrono::seconds(120));
  EXPECT_TRUE(rig.view.Logged("Writing completed,"));
  EXPECT_FALSE(rig.view.LoggedStart("Error in block"));
  EXPECT_EQ(rig.Chip(), image);

  rig.logic->MmCompareClick();
  rig.Pump(std::chrono::seconds(120));
  EXPECT_TRUE(rig.view.Logged("Differences 0"));
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

INSTANTIATE_TEST_SUITE_P(Chips, WriteFlow,
                         ::testing::Values(WriteCase{"24C02", false}, WriteCase{"24C02", true},
                                           WriteCase{"24C64", false}, WriteCase{"24C64", true},
                                           WriteCase{"W25Q16JV", false}, WriteCase{"W25Q16JV", true}),
                         CaseName);

}  // namespace
}  // namespace fennark
