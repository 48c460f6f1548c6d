/*
 * Turns an adapter text into a link, or into a null pointer and an error text. The text is split
 * into chip name and image file name, and the name is looked up in the chip registry. The chip is
 * then built on a new simulated adapter, which owns it, and is filled from the image file and the
 * register file beside it. Only after both loads have succeeded is the adapter told to keep the
 * image, so a refused file is not written back.
 */
#include "engine/link_factory.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "base/regular_file.h"
#include "engine/libusb_link.h"
#include "engine/sim/sim_adapter.h"

namespace fennark {

namespace {

// Returns null so that a caller can report and leave in one statement; error itself may be null.
std::unique_ptr<Ch341Link> Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return nullptr;
}

// The register file's line: as many two-digit hex bytes as the chip keeps registers.
bool ParseRegisters(const std::string& text, std::size_t count, std::vector<std::uint8_t>* out) {
  // Splits at any white space, so "02 1C" and a line end give 0x02 and 0x1C; "2" and "0x02" are
  // refused by their length.
  std::istringstream in(text);
  std::string word;
  out->clear();
  while (in >> word) {
    // The length test must come first, since word[1] is read after it; the two digit tests keep
    // std::stoul from throwing below.
    if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
        !std::isxdigit(static_cast<unsigned char>(word[1]))) {
      return false;
    }
    out->push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return out->size() == count;
}

// More than any simulated chip holds (32 MiB at most): a file past it is read no further.
constexpr std::size_t kImageFileLimit = std::size_t{64} << 20;
constexpr std::size_t kRegisterFileLimit = 4096;

}  // namespace

std::unique_ptr<Ch341Link> MakeCh341Link(const std::string& text, std::string* error) {
  if (text == "usb") return std::make_unique<LibusbLink>(usb::MakeLibusbBackend());
  const std::string prefix = "sim:";
  if (text.compare(0, prefix.size(), prefix) != 0) {
    return Fail(error, "unknown adapter \"" + text + "\" (usb or sim:CHIP[:IMAGE])");
  }
  // The search starts behind the prefix and stops at the first colon, so "sim:CHIP:a:b" gives the
  // chip "CHIP" and the image "a:b". Without a second colon the length passed to substr is huge
  // and is cut at the end of the text.
  const std::size_t colon = text.find(':', prefix.size());
  const std::string name = text.substr(prefix.size(), colon - prefix.size());
  const std::string image = colon == std::string::npos ? std::string() : text.substr(colon + 1);

  const sim::SimChipDesc* desc = sim::SimChipRegistry::Instance().FindChip(name);
  if (!desc) return Fail(error, "no simulated chip \"" + name + "\"");
  if (colon != std::string::npos && image.empty()) return Fail(error, "empty image file name");
  return MakeSimCh341Link(*desc, image, error);
}

std::unique_ptr<Ch341Link> MakeSimCh341Link(const sim::SimChipDesc& desc, const std::string& image,
                                            std::string* error) {
  const sim::SimChipRegistry& registry = sim::SimChipRegistry::Instance();
  if (const std::string fault = registry.Fault(desc, 1); !fault.empty()) return Fail(error, desc.name + ": " + fault);
  auto adapter = std::make_unique<sim::SimAdapter>();
  // The adapter owns the chip from here on; memory only points into it and is valid as long as the
  // adapter keeps that chip.
  sim::SimMemory* memory = adapter->Attach(registry.Make(desc, adapter->Clock()));
  if (!memory) return Fail(error, desc.name + ": the simulator could not make it");
  std::string description = "simulated adapter with " + desc.name;
  if (!image.empty()) {
    std::string content, why;
    const ReadFileOutcome imageRead = ReadRegularFile(image, kImageFileLimit, &content, &why);
    if (imageRead == ReadFileOutcome::Failed) return Fail(error, "image " + why);
    if (imageRead == ReadFileOutcome::Read) {
      // An image of another size belongs to another chip: never overwrite it.
      if (content.size() != memory->Memory().size()) {
        return Fail(error, "image " + image + " holds " + std::to_string(content.size()) +
                               " bytes, the chip " + std::to_string(memory->Memory().size()));
      }
      memory->Memory().assign(content.begin(), content.end());
    }
    // The non-volatile register bits live beside the image; without the file the chip comes
    // up as from the factory.
    const std::size_t kept = memory->NonVolatileRegisters().size();
    // SaveImage takes the name from the same function, so what it writes is found again here.
    const std::string registerFile = sim::SimAdapter::RegisterFileOf(image);
    if (kept > 0) {
      std::string text;
      const ReadFileOutcome registers = ReadRegularFile(registerFile, kRegisterFileLimit, &text, &why);
      if (registers == ReadFileOutcome::Failed) return Fail(error, "register file " + why);
      if (registers == ReadFileOutcome::Read) {
        std::vector<std::uint8_t> bits;
        if (!ParseRegisters(text, kept, &bits)) {
          return Fail(error, "register file " + registerFile + " does not hold the " +
                                 std::to_string(kept) + " status registers of " + desc.name);
        }
        memory->SetNonVolatileRegisters(bits);
      }
    }
    adapter->KeepImage(image, memory);
    description += ", image " + image;
  }
  adapter->SetDescription(description);
  return adapter;
}

}  // namespace fennark
