/*
 * Covers the way from a text such as "sim:24C02:file" to a working link, and the simulated chips
 * behind it. Most tests pass the text to MakeCh341Link, wrap the link in Ch341 and use the chip
 * through the library, then inspect the image and register files on disk. Files are read when a
 * link is made and written when the device is closed, so persistence tests use one link, close it,
 * and make a second from the same text. The registry tests check which maker builds a chip and
 * which sizes are refused, and the last test runs the probe program.
 */
#include "engine/link_factory.h"

#include "support/run_probe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/ch341.h"
#include "engine/sim/sim_adapter.h"
#include "engine/sim/sim_chips.h"
#include "engine/spi_commands.h"
#include "support/sim_rig.h"

namespace fennark {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A folder for one test, emptied first in case an earlier process with the same id left files. The
// name depends on the process id alone, so two of these must not exist at once in one process.
// Tests declare it first, so it is destroyed last, after the links that use files in it.
struct TempDir {
  TempDir() : path(fs::temp_directory_path() / ("fennark_link_" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

// A file that is missing reads as empty, so tests that care about the difference ask fs::exists.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MakeCh341Link, TextsThatNameALinkAndTextsThatDoNot) {
  // The link kind must match exactly, so "USB" is refused, but the chip name may be in either case
  // and is reported in its table spelling: 24c4096 gives 24C4096. A second colon must be followed
  // by an image name.
  struct Case {
    const char* text;
    const char* description;  // nullptr: refused
  } cases[] = {
      {"usb", "USB adapter"},
      {"sim:24C02", "simulated adapter with 24C02"},
      {"sim:24c4096", "simulated adapter with 24C4096"},
      {"USB", nullptr},
      {"", nullptr},
      {"sim:", nullptr},
      {"sim:24C03", nullptr},
      {"sim:24C02:", nullptr},
      {"simulated:24C02", nullptr},
  };
  for (const Case& c : cases) {
    // A new string per row, so a refusal cannot pass on the message of an earlier one.
    std::string error;
    std::unique_ptr<Ch341Link> link = MakeCh341Link(c.text, &error);
    if (c.description) {
      ASSERT_NE(link, nullptr) << c.text << ": " << error;
      EXPECT_EQ(link->Description(), c.description);
    } else {
      EXPECT_EQ(link, nullptr) << c.text;
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(MakeCh341Link, EveryBuiltInEepromWorksThroughTheLibrary) {
  for (std::uint8_t t = 0; t < kEepromTypeCount; ++t) {
    // Drops the three characters in front of the chip name, as in ID_24C02, which gives 24C02.
    const std::string name = std::string(EepromTypeIds[t]).substr(3);
    std::string error;
    Ch341 lib(MakeCh341Link("sim:" + name, &error));
    ASSERT_EQ(lib.CH341OpenDevice(0), Ch341::kHandle) << name << error;
    // Filled with 0, so the 0xFF bytes expected below must have come from the chip.
    Bytes bytes(64, 0);
    // Reads the last 64 bytes, from address 192 on a 256-byte part, so the highest address bits of
    // each size are used. The same t picks the name, the library's type and the form, which ties
    // the three tables to one order.
    ASSERT_TRUE(lib.CH341ReadEEPROM(0, t, EepromFormOf(t)->size - 64, 64, bytes.data())) << name;
    EXPECT_EQ(bytes, Bytes(64, 0xFF)) << name;
  }
}

TEST(MakeCh341Link, SpiPartsAnswerWithTheirIdentifier) {
  std::string error;
  Ch341 lib(MakeCh341Link("sim:w25q64fv", &error));
  EXPECT_EQ(lib.Link().Description(), "simulated adapter with W25Q64FV");
  ASSERT_EQ(lib.CH341OpenDevice(0), Ch341::kHandle) << error;
  ASSERT_TRUE(lib.CH341SetStream(0, 0x81));
  // 0x9F asks for the identifier; the three bytes after it only clock the answer out.
  Bytes frame = {0x9F, 0x00, 0x00, 0x00};
  ASSERT_TRUE(lib.CH341StreamSPI4(0, 0x80, 4, frame.data()));
  // The reply overwrites the frame in place. Its first byte was received while the command was
  // still going out and means nothing, so it is skipped.
  EXPECT_EQ(Bytes(frame.begin() + 1, frame.end()), (Bytes{0xEF, 0x40, 0x17}));
}

TEST(MakeCh341Link, TheImageFileKeepsTheChipAcrossRuns) {
  TempDir dir;
  // Linux names are bytes: a folder whose name is no UTF-8 works as any other.
  fs::create_directories(dir.path / "images \xff\xfe");
  // The same bytes as in the folder made above; the path must reach the file system without any
  // conversion.
  const fs::path image = dir.path / "images \xff\xfe" / "chip.bin";
  const std::string text = "sim:24C16:" + image.string();
  // 2048 bytes is the full size of a 24C16, so the whole image is compared.
  const Bytes data = testing::Pattern(2048, 9);
  {
    std::string error;
    Ch341 lib(MakeCh341Link(text, &error));
    EXPECT_EQ(lib.Link().Description(), "simulated adapter with 24C16, image " + image.string());
    ASSERT_EQ(lib.CH341OpenDevice(0), Ch341::kHandle) << error;
    Bytes blank(2048, 0);
    ASSERT_TRUE(lib.CH341ReadEEPROM(0, 4, 0, 2048, blank.data()));
    // With no image file yet, the chip starts erased.
    EXPECT_EQ(blank, Bytes(2048, 0xFF));
    ASSERT_TRUE(lib.CH341WriteEEPROM(0, 4, 0, 2048, data.data()));
    // A write changes only the chip in memory; the file appears when the device is closed.
    EXPECT_FALSE(fs::exists(image));
    lib.CH341CloseDevice(0);
  }
  EXPECT_EQ(ReadFile(image), data);
  // The image is the only entry in its folder: saving leaves no temporary file, and a part without
  // kept register bits gets no register file.
  EXPECT_EQ(std::distance(fs::directory_iterator(image.parent_path()), fs::directory_iterator()), 1);

  std::string error;
  // A second link from the same text has nothing but the file to get the data from.
  Ch341 again(MakeCh341Link(text, &error));
  ASSERT_EQ(again.CH341OpenDevice(0), Ch341::kHandle) << error;
  Bytes back(2048, 0);
  ASSERT_TRUE(again.CH341ReadEEPROM(0, 4, 0, 2048, back.data()));
  EXPECT_EQ(back, data);
}

std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// Reads one status register with the given command. buffer[0] is what came in during the command
// byte, buffer[1] the register. EXPECT is used because ASSERT cannot return from a function with a
// result.
std::uint8_t Register(Ch341& lib, std::uint8_t command) {
  std::uint8_t buffer[2] = {};
  EXPECT_TRUE(SpiReadStatusRegister(lib, 0, buffer, command));
  return buffer[1];
}

TEST(MakeCh341Link, TheImageKeepsTheNonVolatileRegisterBitsBesideItAcrossRuns) {
  TempDir dir;
  const fs::path image = dir.path / "w25.img";
  const fs::path registers = dir.path / "w25.img.status";
  const std::string text = "sim:W25Q64FV:" + image.string();
  const Bytes page(256, 0x5A);
  {
    std::string error;
    Ch341 lib(MakeCh341Link(text, &error));
    ASSERT_EQ(lib.CH341OpenDevice(0), Ch341::kHandle) << error;
    // Protection and the quad enable as a user sets them, then a volatile write (50 first),
    // which a real part forgets at power-off.
    ASSERT_TRUE(SpiWriteStatusRegister(lib, 0, 0x1C, 0x01));
    // 0x01, 0x31 and 0x11 write the first, second and third status register; 0x05, 0x35 and 0x15
    // read them back.
    ASSERT_TRUE(SpiWriteStatusRegister(lib, 0, 0x02, 0x31));
    ASSERT_TRUE(SpiWriteStatusRegister(lib, 0, 0x60, 0x11));
    ASSERT_TRUE(SpiWriteStatusRegisterSst(lib, 0, 0x00, 0x01));
    // The volatile write shows at once, while the stored value underneath is still 1C.
    EXPECT_EQ(Register(lib, 0x05), 0x00);
    lib.CH341CloseDevice(0);
  }
  // The three stored values in register order. The first is 1C and not the 00 just read, because
  // the volatile write is not kept.
  EXPECT_EQ(ReadText(registers), "1C 02 60\n");

  std::string error;
  Ch341 again(MakeCh341Link(text, &error));
  ASSERT_EQ(again.CH341OpenDevice(0), Ch341::kHandle) << error;
  // The cast to a reference throws if the link is no simulated adapter. It is needed for the
  // counters, which the link interface does not offer here.
  auto& sim = dynamic_cast<sim::SimAdapter&>(again.Link());
  EXPECT_EQ(Register(again, 0x05), 0x1C);
  EXPECT_EQ(Register(again, 0x35), 0x02);
  EXPECT_EQ(Register(again, 0x15), 0x60);
  // Protected: the program is dropped, and the status read after it shows so; unprotect has
  // something to do.
  ASSERT_TRUE(again.CH341SetStream(0, 0x83));
  EXPECT_FALSE(SpiPageProgram(again, 0, 0, page.data(), 256, sfSpi1));
  // The chip itself counted the dropped program, so the failure above came from the protection and
  // not from the transfer.
  EXPECT_EQ(sim.Counters().ignoredCommands, 1u);
  ASSERT_TRUE(SpiWriteStatusRegister(again, 0, 0x00, 0x01));
  ASSERT_TRUE(again.CH341SetStream(0, 0x83));
  ASSERT_TRUE(SpiPageProgram(again, 0, 0, page.data(), 256, sfSpi1));
  again.CH341CloseDevice(0);
  // Only the first register changed; the other two keep what the earlier link stored.
  EXPECT_EQ(ReadText(registers), "00 02 60\n");
  // Compares just the first 256 bytes, the page that was programmed, with the start of the image.
  EXPECT_TRUE(std::equal(page.begin(), page.end(), ReadFile(image).begin()));
}

TEST(MakeCh341Link, RegisterFilesOnlyForPartsThatKeepBitsAndADamagedOneIsRefused) {
  TempDir dir;
  // SST25VF parts come up protected whatever was set: nothing to keep, no file.
  {
    const fs::path image = dir.path / "sst.img";
    // Two runs on one image: the second would show whatever the first had managed to store.
    for (int run = 0; run < 2; ++run) {
      std::string error;
      Ch341 lib(MakeCh341Link("sim:SST25VF016B:" + image.string(), &error));
      ASSERT_EQ(lib.CH341OpenDevice(0), Ch341::kHandle) << error;
      // Expected in both runs, although the first clears the register before it closes.
      EXPECT_EQ(Register(lib, 0x05), 0x1C) << run;
      ASSERT_TRUE(SpiWriteStatusRegisterSst(lib, 0, 0x00, 0x01));
      lib.CH341CloseDevice(0);
    }
    EXPECT_TRUE(fs::exists(image));
    EXPECT_FALSE(fs::exists(dir.path / "sst.img.status"));
  }
  // A SPI EEPROM keeps its block-protect bits.
  {
    const fs::path image = dir.path / "25lc.img";
    for (int run = 0; run < 2; ++run) {
      std::string error;
      Ch341 lib(MakeCh341Link("sim:25LC512:" + image.string(), &error));
      ASSERT_EQ(lib.CH341OpenDevice(0), Ch341::kHandle) << error;
      // Blank on the first run; on the second, the 8C written by the first is back.
      EXPECT_EQ(Register(lib, 0x05), run == 0 ? 0x00 : 0x8C) << run;
      ASSERT_TRUE(SpiWriteStatusRegister(lib, 0, 0x8C, 0x01));
      lib.CH341CloseDevice(0);
    }
    // This part has one status register, so the file holds a single value.
    EXPECT_EQ(ReadText(dir.path / "25lc.img.status"), "8C\n");
  }
  // A register file that is not the chip's is refused and left as it is.
  for (const char* damaged : {"1C 00\n", "1C 00 6\n", "zz 00 00\n", "1C 00 60 00\n"}) {
    // The chip has three registers, and the four texts break that in turn: a value too few, a
    // value of one digit, a value that is not hexadecimal, and a value too many.
    const fs::path image = dir.path / "w.img";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the link is made.
    std::ofstream(dir.path / "w.img.status", std::ios::binary) << damaged;
    std::string error;
    EXPECT_EQ(MakeCh341Link("sim:W25Q64FV:" + image.string(), &error), nullptr) << damaged;
    EXPECT_NE(error.find("w.img.status"), std::string::npos) << error;
    // The refusal must not rewrite the file, so the user can still look at it or repair it.
    EXPECT_EQ(ReadText(dir.path / "w.img.status"), damaged);
  }
}

// An image or a register file that is no regular file would hold the start or be read without
// end: refused, with why.
TEST(MakeCh341Link, AnImageOrRegisterFileThatIsNoRegularFileIsRefused) {
  TempDir dir;
  const fs::path fifo = dir.path / "chip.img";
  // Opening a FIFO for reading blocks until someone writes to it, so a link that did not check the
  // file type first would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string error;
  EXPECT_EQ(MakeCh341Link("sim:24C02:" + fifo.string(), &error), nullptr);
  EXPECT_EQ(error, "image " + fifo.string() + ": Is a FIFO, not a regular file");

  // This time only the register file is a FIFO; the image does not exist, and the refusal must not
  // create it.
  const fs::path image = dir.path / "w.img";
  ASSERT_EQ(::mkfifo((dir.path / "w.img.status").c_str(), 0644), 0);
  EXPECT_EQ(MakeCh341Link("sim:W25Q64FV:" + image.string(), &error), nullptr);
  EXPECT_EQ(error, "register file " + (dir.path / "w.img.status").string() + ": Is a FIFO, not a regular file");
  EXPECT_FALSE(fs::exists(image));
}

TEST(MakeCh341Link, AnImageThatCannotBeSavedSaysWhy) {
  TempDir dir;
  // The folder "gone" is never made. A missing image is fine at the start, so the device opens and
  // the fault comes up only when closing tries to save.
  const std::string image = (dir.path / "gone" / "chip.bin").string();
  std::string error;
  Ch341 lib(MakeCh341Link("sim:24C02:" + image, &error));
  ASSERT_EQ(lib.CH341OpenDevice(0), Ch341::kHandle) << error;
  lib.CH341CloseDevice(0);
  // The reason is kept in the adapter and stays readable after the device is closed.
  auto* adapter = dynamic_cast<sim::SimAdapter*>(&lib.Link());
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->ImageSaveError(), image + ": No such file or directory");
}

TEST(MakeCh341Link, AnImageOfAnotherSizeIsRefusedAndLeftAlone) {
  TempDir dir;
  const fs::path image = dir.path / "other.bin";
  // 1000 bytes, where a 24C02 has 256.
  const Bytes other(1000, 0x42);
  std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(other.data()), 1000);
  std::string error;
  EXPECT_EQ(MakeCh341Link("sim:24C02:" + image.string(), &error), nullptr);
  // The message must give the size that was found, so the user can tell which file is wrong.
  EXPECT_NE(error.find("1000"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(image), other);
}

TEST(SimChipRegistry, ChipsAreMadeByTheMakerOfTheirFamily) {
  // A registry of its own rather than the shared instance, so the stub maker added below stays
  // inside this test.
  sim::SimChipRegistry registry;
  sim::RegisterEepromSimChips(registry);
  int made = 0;
  registry.AddMaker(
      ChipBus::Spi,
      [&](const sim::SimChipDesc&, const sim::SimClock& clock) {
        ++made;
        sim::SimChip chip;
        // A small I2C model is enough to make the chip count as present; the test looks at who was
        // asked, not at what was built.
        chip.i2c = std::make_unique<sim::SimEeprom24>(clock, 0, 8);
        return chip;
      },
      [](const sim::SimChipDesc& desc, int) { return desc.size < 0 ? std::string("refused") : std::string(); });
  sim::SimClock clock;
  // The family carries the _18 ending and still reaches the maker registered for the SPI bus.
  EXPECT_TRUE(registry.Make({"X", "ID_SPI3_18", 0, 0, 0, 1}, clock));
  EXPECT_EQ(made, 1);
  // What the family's check refuses is never made.
  EXPECT_EQ(registry.Fault({"X", "ID_SPI1", -1, 0, 0, 1}, 1), "refused");
  EXPECT_FALSE(registry.Make({"X", "ID_SPI1", -1, 0, 0, 1}, clock));
  // Still 1: the check runs before the maker is called.
  EXPECT_EQ(made, 1);
  // A 1.8 V part keeps its family's model.
  sim::SimChip low = registry.Make({"24C02", "ID_24C02_18", 256, 8, 0, 1}, clock);
  ASSERT_TRUE(low.i2c);
  EXPECT_EQ(low.i2c->Memory().size(), 256u);
  // The 24C02 came from the EEPROM maker, so the stub's count has not moved.
  EXPECT_EQ(made, 1);
  EXPECT_FALSE(registry.Make({"?", "ID_OTHER", 0, 0, 0, 1}, clock));
  EXPECT_EQ(registry.ChipNames().size(), kEepromTypeCount);
  // The shared instance has further chips besides the EEPROMs, which are all that this local one
  // knows.
  EXPECT_GT(sim::SimChipRegistry::Instance().ChipNames().size(), kEepromTypeCount);
  ASSERT_NE(registry.FindChip("24c1024"), nullptr);
  EXPECT_EQ(registry.FindChip("24c1024")->pageSize, 256u);
}

// Sizes a chip-table record gives the simulator are those a real part of its family can have;
// the rest is refused, with the reason, before anything is made (a page size of -1 or 1e9 would
// otherwise ask for gigabytes).
TEST(SimChipRegistry, SizesNoRealPartOfTheFamilyHasAreRefusedBeforeAnythingIsMade) {
  const struct {
    // In order: name, family, size, page size, signature and one further value. The rows sit at
    // the limits: 1000000000 is a whole number of 256-byte pages and fails only on the maximum,
    // while 96 fails for a 25LC512 because 65536 is no multiple of it. For a 24C01 the page limit
    // is the chip's own 128 bytes.
    sim::SimChipDesc desc;
    const char* fault;  // part of the English reason; "" when the part is made
  } cases[] = {
      {{"24C512", "ID_24C512", 65536, 128, 0, 1}, ""},
      {{"24C512", "ID_24C512", 65536, 0, 0, 1}, ""},  // the family's usual page
      {{"24C512", "ID_24C512", 65536, -1, 0, 1}, "page size -1, where a part of ID_24C512 has a power of two from 1 to 256"},
      {{"24C512", "ID_24C512", 65536, 1000000000, 0, 1}, "page size 1000000000"},
      {{"24C512", "ID_24C512", 65536, 96, 0, 1}, "page size 96"},
      {{"24C01", "ID_24C01", 128, 128, 0, 1}, ""},
      {{"24C01", "ID_24C01", 128, 256, 0, 1}, "page size 256, where a part of ID_24C01 has a power of two from 1 to 128"},
      {{"W25Q64FV", "ID_SPI1", 8 << 20, 256, 0xEF4017, 3}, ""},
      {{"W25Q64FV", "ID_SPI1", -1, 256, 0xEF4017, 3}, "size -1, where a flash part has whole 256-byte pages up to 268435456"},
      {{"W25Q64FV", "ID_SPI1", 1000000000, 256, 0xEF4017, 3}, "size 1000000000"},
      {{"W25Q64FV", "ID_SPI1", 8 << 20, 256, 0x1EF4017, 3}, "a signature of more than three bytes"},
      {{"25LC512", "ID_SPI2", 65536, 128, 0, 1}, ""},
      {{"25LC512", "ID_SPI2", 131072, 128, 0, 1}, "size 131072, where an SPI EEPROM of the family has 1 to 65536"},
      {{"25LC040", "ID_SPI22", 1024, 16, 0, 1}, "size 1024, where an SPI EEPROM of the family has 1 to 512"},
      {{"M95M04", "ID_SPI1", 512 * 1024, 512, 0, 1}, ""},
      {{"M95M04", "ID_SPI1", 1 << 20, 512, 0, 1}, "size 1048576"},
      {{"25LC512", "ID_SPI2", 65536, 1024, 0, 1}, "page size 1024, where an SPI EEPROM has whole pages of 1 to 512"},
      {{"25LC512", "ID_SPI2", 65536, 96, 0, 1}, "page size 96"},
      {{"25LC512", "ID_SPI2", 65536, -16, 0, 1}, "page size -16"},
      {{"?", "ID_OTHER", 1024, 16, 0, 1}, "the simulator has no model for the family ID_OTHER"},
  };
  const sim::SimChipRegistry& registry = sim::SimChipRegistry::Instance();
  sim::SimClock clock;
  for (const auto& c : cases) {
    const std::string what = c.desc.name + " " + std::to_string(c.desc.size) + "/" + std::to_string(c.desc.pageSize);
    // The second argument picks the language of the reason: 1 for English, 0 for Russian, as
    // checked after the loop.
    const std::string fault = registry.Fault(c.desc, 1);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "") << what;
      EXPECT_TRUE(registry.Make(c.desc, clock)) << what;
    } else {
      // A substring search, so a row may give just the telling part of the reason.
      EXPECT_NE(fault.find(c.fault), std::string::npos) << what << ": " << fault;
      // Make must refuse whatever Fault objects to, even for a caller that did not ask Fault
      // first.
      EXPECT_FALSE(registry.Make(c.desc, clock)) << what;
    }
  }
  EXPECT_EQ(registry.Fault({"24C512", "ID_24C512", 65536, -1, 0, 1}, 0),
            "размер страницы -1, а у микросхем ID_24C512 это степень двойки от 1 до 256");
  std::string error;
  EXPECT_EQ(MakeSimCh341Link({"24C512", "ID_24C512", 65536, -1, 0, 1}, "", &error), nullptr);
  // The link factory puts the chip's name in front of the registry's reason.
  EXPECT_EQ(error, "24C512: page size -1, where a part of ID_24C512 has a power of two from 1 to 256");
}

TEST(FennarkProbe, OpenAdapterSaysWhetherItOpenedOrWhyNot) {
  EXPECT_EQ(testing::RunProbe("open-adapter sim:W25Q64FV"),
            std::make_pair(0, std::string("Opened: simulated adapter with W25Q64FV\n")));
  // Exit code 2 stands for a link text that is refused, apart from 1 for an adapter that did not
  // open.
  EXPECT_EQ(testing::RunProbe("open-adapter sim:NOSUCHCHIP").first, 2);
  // The machine may or may not have an adapter plugged in: either answer is a whole one.
  const auto [code, out] = testing::RunProbe("open-adapter");
  if (code == 0) {
    EXPECT_EQ(out, "Opened: USB adapter\n");
  } else {
    EXPECT_EQ(code, 1) << out;
    // rfind from position 0 matches only at the very start, so this tests a prefix; the cause
    // after it depends on the machine.
    EXPECT_EQ(out.rfind("Not opened: USB adapter. Cause: ", 0), 0u) << out;
    // The failing libusb call must be named too, whichever it was.
    EXPECT_NE(out.find(" (libusb_"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace fennark
