// The command line and the adapter it picks.

#include "shell/app/program_link.h"

#include "app_rig.h"

#include <gtest/gtest.h>

namespace fennark {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The languages the texts are asked in: English, Russian, and neither (which speaks English).
constexpr int kEnglish = 1;
constexpr int kRussian = 0;
constexpr int kNeither = -1;

class CommandLine : public ::testing::Test {};

TEST_F(CommandLine, TheFirstArgumentThatIsNoOptionNamesTheDumpFile) {
  struct Case {
    std::vector<std::string> args;
    std::string dumpFile, simChip, simImage;
    bool simulated;
    std::string error;
  };
  const Case cases[] = {
      {{}, "", "", "", false, ""},
      {{"a.bin", "b.bin"}, "a.bin", "", "", false, ""},
      {{"--sim=W25Q64FV", "dump.BRG"}, "dump.BRG", "W25Q64FV", "", true, ""},
      {{"--sim=24C02:/tmp/x.img"}, "", "24C02", "/tmp/x.img", true, ""},
      {{"--sim="}, "", "", "", true, "--sim needs a chip name: --sim=CHIP or --sim=CHIP:IMAGE"},
      {{"--sim=24C02:"}, "", "24C02", "", true, "--sim=CHIP: names no image file"},
      // Qt's own options with their values are passed over; anything else that starts with "-" is
      // an unknown option, and the first fault is reported.
      {{"-style=fusion", "--frob", "-x", "dump.bin"}, "dump.bin", "", "", false, "unknown option: --frob"},
      {{"-platform", "offscreen", "dump.bin"}, "dump.bin", "", "", false, ""},
      {{"--style", "fusion", "-reverse", "-display", ":1", "-geometry", "9x9", "a.bin", "b.bin"},
       "a.bin", "", "", false, ""},
      {{"a.bin", "-stylesheet"}, "a.bin", "", "", false, ""},
      {{"-platform=offscreen"}, "", "", "", false, "unknown option: -platform=offscreen"},
      {{"-styles", "fusion"}, "fusion", "", "", false, "unknown option: -styles"},
      {{"--simulate=24C02"}, "", "", "", false, "unknown option: --simulate=24C02"},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine line = ParseCommandLine(c.args, kEnglish);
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
    const ParsedCommandLine line = ParseCommandLine({arg, "--bogus"}, kEnglish);
    EXPECT_TRUE(line.help) << arg;
    EXPECT_FALSE(line.version);
  }
  EXPECT_TRUE(ParseCommandLine({"--version"}, kEnglish).version);
  const std::string usage = UsageText(kEnglish);
  for (const char* part : {"Usage: fennark", "DUMP-FILE", "--sim=CHIP", "--sim=CHIP:IMAGE", "--help", "--version"})
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  EXPECT_EQ(UsageText(kRussian).rfind("Использование: fennark", 0), 0u);
  EXPECT_EQ(ParseCommandLine({"-x"}, kRussian).error, "неизвестный параметр: -x");
  EXPECT_EQ(VersionText().rfind("Fennark ", 0), 0u);
}

TEST_F(CommandLine, ALaterStartSaysWhatItHandedOverInTheInterfaceLanguage) {
  ParsedCommandLine sim = ParseCommandLine({"--sim=24C02:/tmp/x.img"}, kEnglish);
  const ParsedCommandLine plain = ParseCommandLine({}, kEnglish);
  const struct {
    int lang;
    const ParsedCommandLine& line;
    const char* file;
    bool handed;
    const char* text;
  } cases[] = {
      {1, plain, "/d/a.bin", true, "Fennark is already running: /d/a.bin was handed to it"},
      {1, plain, "", true, "Fennark is already running: its window was brought to the front"},
      {1, sim, "", true,
       "Fennark is already running: its window was brought to the front (--sim=24C02:/tmp/x.img was not taken "
       "over: the running Fennark keeps its adapter)"},
      {1, sim, "/d/a.bin", false, "the running Fennark does not answer: /d/a.bin was not handed over"},
      {1, plain, "", false, "the running Fennark does not answer: its window was not brought to the front"},
      {0, plain, "/d/a.bin", true, "Fennark уже запущен: файл /d/a.bin передан ему"},
      {0, sim, "", true,
       "Fennark уже запущен: его окно выведено на передний план (--sim=24C02:/tmp/x.img не принят: запущенный "
       "Fennark работает со своим адаптером)"},
      {0, plain, "/d/a.bin", false, "запущенный Fennark не отвечает: файл /d/a.bin не передан"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HandOverText(c.line, c.file, c.handed, c.lang), c.text);
  }
}

TEST(ProgramLink, TheSimulatedChipIsLookedUpOnceBeforeTheLinkIsMade) {
  ParsedCommandLine line = ParseCommandLine({"--sim=w25q64fv"}, kNeither);
  std::string error;
  ASSERT_TRUE(ResolveSimChip(line, testing::ShippedChipList(), kNeither, &error)) << error;
  ASSERT_TRUE(line.simDesc);
  EXPECT_EQ(line.simDesc->name, "W25Q64FV");
  // The link takes the chip found, without the chip list.
  std::string name;
  ASSERT_TRUE(MakeProgramLink(line, "/nonexistent/ChipList.dat", kNeither, &name, &error)) << error;
  EXPECT_EQ(name, "W25Q64FV");
  // Nothing to look up for the real adapter; an unknown chip is named.
  ParsedCommandLine usb = ParseCommandLine({}, kNeither);
  EXPECT_TRUE(ResolveSimChip(usb, testing::ShippedChipList(), kNeither, &error));
  ParsedCommandLine unknown = ParseCommandLine({"--sim=NO_SUCH_CHIP"}, kNeither);
  EXPECT_FALSE(ResolveSimChip(unknown, testing::ShippedChipList(), kNeither, &error));
  EXPECT_EQ(error, "No chip \"NO_SUCH_CHIP\" in the chip list or the simulator");
  EXPECT_FALSE(unknown.simDesc);
}

TEST(ProgramLink, ASimulatedChipComesFromTheChipListWhateverItsCase) {
  std::string error, name;
  auto link = MakeProgramLink(ParseCommandLine({"--sim=w25q64fv"}, kNeither), testing::ShippedChipList(), kNeither,
                              &name, &error);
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
  const struct {
    const char* arg;
    LinkFailure failure;
  } cases[] = {{"--sim=NO_SUCH_CHIP", LinkFailure::UnknownChip},
               {"--sim=", LinkFailure::CommandLine},
               {"--sim=24C02:", LinkFailure::CommandLine},
               {"--no-such-option", LinkFailure::CommandLine}};
  for (const auto& c : cases) {
    std::string error, name;
    LinkFailure failure = LinkFailure::None;
    EXPECT_FALSE(MakeProgramLink(ParseCommandLine({c.arg}, kNeither), testing::ShippedChipList(), kNeither, &name,
                                 &error, &failure))
        << c.arg;
    EXPECT_FALSE(error.empty()) << c.arg;
    EXPECT_EQ(failure, c.failure) << c.arg;
  }
  // The unknown chip is named in the interface language.
  for (const auto& [lang, text] : {std::pair{1, "No chip \"NO_SUCH_CHIP\" in the chip list or the simulator"},
                                   std::pair{0, "Чипа \"NO_SUCH_CHIP\" нет ни в списке чипов, ни в симуляторе"}}) {
    std::string error;
    MakeProgramLink(ParseCommandLine({"--sim=NO_SUCH_CHIP"}, lang), testing::ShippedChipList(), lang, nullptr, &error);
    EXPECT_EQ(error, text);
  }
}

// A record whose sizes no real part of its family has (pages of -1 or 1e9 bytes, a flash of
// 1e9 bytes) gives the simulated adapter with an empty socket and the red line that names the
// record; its image is left alone.
TEST(ProgramLink, ARecordNoRealPartMatchesGivesAnEmptySocketAndALineThatSaysWhy) {
  test::TempFolder dir;
  const std::string list = dir.File("ChipList.dat");
  testing::WriteChipList(list, {{"BADPAGE", "ID_24C512", "ACME", "", 65536, -1, 0, 1},
                                {"HUGEPAGE", "ID_24C512", "ACME", "", 65536, 1e9, 0, 1},
                                {"HUGEFLASH", "ID_SPI1", "ACME", "EF4017", 1e9, 256, 0, 3}});
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"BADPAGE", "page size -1, where a part of ID_24C512 has a power of two from 1 to 256"},
               {"HUGEPAGE", "page size 1000000000, where a part of ID_24C512 has a power of two from 1 to 256"},
               {"HUGEFLASH", "size 1000000000, where a flash part has whole 256-byte pages up to 268435456"}};
  for (const auto& c : cases) {
    const std::string image = dir.File(std::string(c.name) + ".img");
    std::string error, name, warning;
    LinkFailure failure = LinkFailure::None;
    auto link = MakeProgramLink(ParseCommandLine({std::string("--sim=") + c.name + ":" + image}, kEnglish), list,
                                kEnglish, &name, &error, &failure, &warning);
    ASSERT_TRUE(link) << c.name << ": " << error;
    EXPECT_EQ(failure, LinkFailure::None);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(link->Description(), "simulated adapter without a chip");
    EXPECT_EQ(warning, std::string("The chip list's record \"") + c.name + "\" cannot be simulated (" + c.reason +
                           "): the simulated adapter has no chip");
    // The adapter answers; nothing on its buses does.
    Ch341 lib(std::move(link));
    ASSERT_EQ(lib.CH341OpenDevice(0), Ch341::kHandle) << c.name;
    Bytes id = {0x9F, 0, 0, 0};
    ASSERT_TRUE(lib.CH341StreamSPI4(0, 0x80, 4, id.data()));
    EXPECT_EQ(id, (Bytes{0xFF, 0xFF, 0xFF, 0xFF})) << c.name;
    lib.CH341CloseDevice(0);
    EXPECT_FALSE(std::filesystem::exists(image)) << c.name;
  }
  // A record the simulator takes gives no line.
  std::string error, warning = "stale";
  ASSERT_TRUE(MakeProgramLink(ParseCommandLine({"--sim=24C02"}, kEnglish), testing::ShippedChipList(), kEnglish,
                              nullptr, &error, nullptr, &warning));
  EXPECT_EQ(warning, "");
}

TEST(ProgramLink, AnImageThatCouldNotBeSavedIsToldAfterTheClose) {
  test::TempFolder dir;
  const std::string image = dir.File("gone/chip.bin");
  std::string error;
  Ch341 lib(MakeProgramLink(ParseCommandLine({"--sim=24C02:" + image}, kNeither), testing::ShippedChipList(), kNeither,
                            nullptr, &error));
  ASSERT_EQ(lib.CH341OpenDevice(0), Ch341::kHandle) << error;
  lib.CH341CloseDevice(0);
  EXPECT_EQ(SimImageSaveError(lib.Link()), image + ": No such file or directory");
  // The real adapter keeps no image.
  const auto usb = MakeProgramLink(ParseCommandLine({}, kNeither), testing::ShippedChipList(), kNeither, nullptr, &error);
  ASSERT_TRUE(usb) << error;
  EXPECT_EQ(SimImageSaveError(*usb), "");
}

TEST(ProgramLink, WithoutTheChipListTheSimulatorsOwnChipsStillServe) {
  std::string error, name;
  auto link =
      MakeProgramLink(ParseCommandLine({"--sim=24C02"}, kNeither), "/nonexistent/ChipList.dat", kNeither, &name, &error);
  ASSERT_TRUE(link) << error;
  EXPECT_EQ(name, "24C02");
}

}  // namespace
}  // namespace fennark
