#pragma once
// The program's command line and the adapter it chooses: the real CH341A over USB, or, when
// asked with --sim=CHIP[:IMAGE], the simulated adapter with that chip, looked up in the chip
// table (so any chip of ChipList.dat works) or among the simulator's own chips.

#include "chipbase/chip_table.h"
#include "engine/ch341_link.h"
#include "engine/sim/sim_chips.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fennark {

struct ParsedCommandLine {
  std::string simChip;   // --sim=CHIP: the chip's name; "" for the real adapter
  std::string simImage;  // --sim=CHIP:IMAGE: the file that keeps the chip's content
  std::string simArgument;  // the --sim argument as given
  bool simulated = false;
  // The simulated chip once ResolveSimChip has found it.
  std::optional<sim::SimChipDesc> simDesc;
  bool help = false;     // --help or -h
  bool version = false;  // --version
  // The dump file: the first argument that is not an option.
  std::string dumpFile;
  std::string error;  // what was wrong with the arguments, in the interface language
};

// args without the program's name, as the system passes them, before the window toolkit has
// seen them: Qt's own options (-platform NAME, -style=NAME, ...) and their values are passed
// over, so that the whole command line is judged where no display is too. Any other argument
// that starts with "-" is an unknown option: an error, said in the interface language.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, int language);

// What --help prints: the options and the dump-file argument, in the interface language.
std::string UsageText(int language);
// What --version prints.
std::string VersionText();

// Why no link was made.
enum class LinkFailure {
  None,
  CommandLine,  // the arguments are wrong
  UnknownChip,  // the simulated chip is neither in the chip list nor in the simulator
  Adapter,      // the adapter (or the simulated chip's image) cannot be used
};

// The simulated chip of the table's current record.
sim::SimChipDesc SimChipDescOfRecord(ChipTable& table);
// The chip name, case ignored: a record of the table first, else a chip the simulator knows.
std::optional<sim::SimChipDesc> FindSimChip(ChipTable& table, const std::string& name);

// The --sim chip looked up as MakeProgramLink looks it up, kept in commandLine.simDesc; false
// with *error (in the interface language) when neither the chip list nor the simulator knows it.
// True with nothing to do for the real adapter.
bool ResolveSimChip(ParsedCommandLine& commandLine, const std::string& chipListFile, int language, std::string* error);

// What a start that found Fennark running prints on standard error: the file it handed over
// ("" for none), and the --sim the running instance does not take over. handed: the running
// instance took it; otherwise it did not answer. In the interface language.
std::string HandOverText(const ParsedCommandLine& commandLine, const std::string& handedFile, bool handed, int language);

// The link the command line asks for (the chip of ResolveSimChip when it ran, else looked up
// here); chipListFile is read for a simulated chip's record, and
// *simChipName gets that chip's name as the table spells it. nullptr with *error set (and
// *failure saying why) when the simulated chip is unknown or its image cannot be used. A
// record whose sizes no real part of its family has gives the simulated adapter without a
// chip, and *startWarning the red line that names the record and says why ("" otherwise). The
// texts are in the interface language.
std::unique_ptr<Ch341Link> MakeProgramLink(const ParsedCommandLine& commandLine, const std::string& chipListFile,
                                           int language, std::string* simChipName, std::string* error,
                                           LinkFailure* failure = nullptr, std::string* startWarning = nullptr);

// Why the simulated chip's image could not be saved as the link closed ("PATH: reason"); "" for
// a saved image, none kept, or the real adapter.
std::string SimImageSaveError(const Ch341Link& link);

}  // namespace fennark
