// The command line and the adapter it picks.

#include "shell/app/program_link.h"

#include "app_rig.h"

#include <gtest/gtest.h>

namespace fennark {
namespace {

TEST(CommandLine, TheFirstArgumentThatIsNoOptionNamesTheDumpFile) {
  struct Case {
    std::vector<std::string> args;
    std::string dumpFile, simChip, simImage;
    bool simulated, error;
  };
  const Case cases[] = {
      {{}, "", "", "", false, false},
      {{"a.bin", "b.bin"}, "a.bin", "", "", false, false},
      {{"-style=fusion", "--sim=W25Q64FV", "dump.BRG"}, "dump.BRG", "W25Q64FV", "", true, false},
      {{"--sim=24C02:/tmp/x.img"}, "", "24C02", "/tmp/x.img", true, false},
      {{"--sim="}, "", "", "", true, true},
      {{"--sim=24C02:"}, "", "24C02", "", true, true},
  };
  for (const Case& c : cases) {
    const TCommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.dumpFile, c.dumpFile);
    EXPECT_EQ(line.simChip, c.simChip);
    EXPECT_EQ(line.simImage, c.simImage);
    EXPECT_EQ(line.simulated, c.simulated);
    EXPECT_EQ(!line.error.empty(), c.error) << line.error;
  }
}

TEST(ProgramLink, ASimulatedChipComesFromTheChipListWhateverItsCase) {
  std::string error, name;
  auto link = MakeProgramLink(ParseCommandLine({"--sim=w25q64fv"}), testing::ShippedChipList(), &name, &error);
  ASSERT_TRUE(link) << error;
  EXPECT_EQ(name, "W25Q64FV");
  EXPECT_EQ(link->Description(), "simulated adapter with W25Q64FV");
  // The record's facts reach the simulated chip.
  const sim::SimChipDesc desc = testing::ShippedChip("W25Q64FV");
  EXPECT_EQ(desc.family, "ID_SPI1");
  EXPECT_EQ(desc.size, 8u << 20);
  EXPECT_EQ(desc.signature, 0xEF4017u);
  EXPECT_EQ(desc.statRegCount, 3);
}

TEST(ProgramLink, UnknownChipsAndBadArgumentsAreRefused) {
  for (const char* arg : {"--sim=NO_SUCH_CHIP", "--sim=", "--sim=24C02:"}) {
    std::string error, name;
    EXPECT_FALSE(MakeProgramLink(ParseCommandLine({arg}), testing::ShippedChipList(), &name, &error)) << arg;
    EXPECT_FALSE(error.empty()) << arg;
  }
}

TEST(ProgramLink, WithoutTheChipListTheSimulatorsOwnChipsStillServe) {
  std::string error, name;
  auto link = MakeProgramLink(ParseCommandLine({"--sim=24C02"}), "/nonexistent/ChipList.dat", &name, &error);
  ASSERT_TRUE(link) << error;
  EXPECT_EQ(name, "24C02");
}

}  // namespace
}  // namespace fennark
