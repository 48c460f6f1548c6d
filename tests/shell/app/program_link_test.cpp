// The command line and the adapter it picks.

#include "shell/app/program_link.h"

#include "app_rig.h"

#include <gtest/gtest.h>

namespace fennark {
namespace {

// Checks how an argument list is parsed into a TCommandLine and how MakeProgramLink turns that
// into an adapter link, a resolved chip name, or an error text with its failure kind. A parse
// fault is carried in the TCommandLine and comes out of MakeProgramLink as
// TLinkFailure::CommandLine. The texts follow the global InterfaceLang: the fixture sets it to 1,
// English, before a test and puts it back to -1 after, so a test outside the fixture that changes
// it has to restore it itself.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { InterfaceLang = 1; }
  void TearDown() override { InterfaceLang = -1; }
};

TEST_F(CommandLine, TheFirstArgumentThatIsNoOptionNamesTheDumpFile) {
  struct Case {
    std::vector<std::string> args;
    std::string dumpFile, simChip, simImage;
    bool simulated;
    std::string error;
  };
  // A fault does not undo what was parsed: the two faulty --sim rows keep simulated true, so error
  // has to be looked at first. Parsing also goes on past a fault, as dump.bin is still taken after
  // two unknown options.
  const Case cases[] = {
      {{}, "", "", "", false, ""},
      {{"a.bin", "b.bin"}, "a.bin", "", "", false, ""},
      {{"--sim=W25Q64FV", "dump.BRG"}, "dump.BRG", "W25Q64FV", "", true, ""},
      {{"--sim=24C02:/tmp/x.img"}, "", "24C02", "/tmp/x.img", true, ""},
      {{"--sim="}, "", "", "", true, "--sim needs a chip name: --sim=CHIP or --sim=CHIP:IMAGE"},
      {{"--sim=24C02:"}, "", "24C02", "", true, "--sim=CHIP: names no image file"},
      // What Qt has not taken is no option of the program; the first fault is reported.
      {{"-style=fusion", "--frob", "dump.bin"}, "dump.bin", "", "", false, "unknown option: -style=fusion"},
      {{"--simulate=24C02"}, "", "", "", false, "unknown option: --simulate=24C02"},
  };
  for (const Case& c : cases) {
    const TCommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.dumpFile, c.dumpFile);
    EXPECT_EQ(line.simChip, c.simChip);
    EXPECT_EQ(line.simImage, c.simImage);
    EXPECT_EQ(line.simulated, c.simulated);
    EXPECT_EQ(line.error, c.error);
    EXPECT_FALSE(line.help || line.version);
  }
}

TEST_F(CommandLine, HelpAndVersion) {
  for (const char* arg : {"--help", "-h"}) {
    // The unknown option beside it must not keep the help request from being seen.
    const TCommandLine line = ParseCommandLine({arg, "--bogus"});
    EXPECT_TRUE(line.help) << arg;
    EXPECT_FALSE(line.version);
  }
  EXPECT_TRUE(ParseCommandLine({"--version"}).version);
  const std::string usage = UsageText();
  for (const char* part : {"Usage: fennark", "DUMP-FILE", "--sim=CHIP", "--sim=CHIP:IMAGE", "--help", "--version"})
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  InterfaceLang = 0;
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this prefix.
  EXPECT_EQ(UsageText().rfind("Использование: fennark", 0), 0u);
  EXPECT_EQ(ParseCommandLine({"-x"}).error, "неизвестный параметр: -x");
  EXPECT_EQ(VersionText().rfind("Fennark ", 0), 0u);
}

TEST(ProgramLink, ASimulatedChipComesFromTheChipListWhateverItsCase) {
  std::string error, name;
  auto link = MakeProgramLink(ParseCommandLine({"--sim=w25q64fv"}), testing::ShippedChipList(), &name, &error);
  ASSERT_TRUE(link) << error;
  // The name comes back in the chip list's spelling, not as typed.
  EXPECT_EQ(name, "W25Q64FV");
  EXPECT_EQ(link->Description(), "simulated adapter with W25Q64FV");
  // The record's facts reach the simulated chip.
  const sim::SimChipDesc desc = testing::ShippedChip("W25Q64FV");
  EXPECT_EQ(desc.family, "ID_SPI1");
  // 8u << 20 is 8,388,608 bytes.
  EXPECT_EQ(desc.size, 8u << 20);
  EXPECT_EQ(desc.signature, 0xEF4017u);
  EXPECT_EQ(desc.statRegCount, 3);
}

TEST(ProgramLink, UnknownChipsAndBadArgumentsAreRefused) {
  const struct {
    const char* arg;
    TLinkFailure failure;
  } cases[] = {{"--sim=NO_SUCH_CHIP", TLinkFailure::UnknownChip},
               {"--sim=", TLinkFailure::CommandLine},
               {"--sim=24C02:", TLinkFailure::CommandLine},
               {"--no-such-option", TLinkFailure::CommandLine}};
  for (const auto& c : cases) {
    std::string error, name;
    // Starts as None, so a refusal that leaves the failure kind unset fails the comparison below.
    TLinkFailure failure = TLinkFailure::None;
    EXPECT_FALSE(MakeProgramLink(ParseCommandLine({c.arg}), testing::ShippedChipList(), &name, &error, &failure))
        << c.arg;
    EXPECT_FALSE(error.empty()) << c.arg;
    EXPECT_EQ(failure, c.failure) << c.arg;
  }
  // The unknown chip is named in the interface language.
  for (const auto& [lang, text] : {std::pair{1, "No chip \"NO_SUCH_CHIP\" in the chip list or the simulator"},
                                   std::pair{0, "Чипа \"NO_SUCH_CHIP\" нет ни в списке чипов, ни в симуляторе"}}) {
    InterfaceLang = lang;
    std::string error;
    // The chip name may be passed as null and the failure kind left out; the error text is still
    // filled in.
    MakeProgramLink(ParseCommandLine({"--sim=NO_SUCH_CHIP"}), testing::ShippedChipList(), nullptr, &error);
    EXPECT_EQ(error, text);
  }
  // No fixture restores the language here, and later tests share the global.
  InterfaceLang = -1;
}

TEST(ProgramLink, WithoutTheChipListTheSimulatorsOwnChipsStillServe) {
  std::string error, name;
  // The path leads to no list, which alone must not fail the link as long as the simulator knows
  // the chip.
  auto link = MakeProgramLink(ParseCommandLine({"--sim=24C02"}), "/nonexistent/ChipList.dat", &name, &error);
  ASSERT_TRUE(link) << error;
  EXPECT_EQ(name, "24C02");
}

}  // namespace
}  // namespace fennark
