#pragma once
// Fennark.ini: every key the program keeps, with its default. The main window reads the file
// once at start (ReadStartSettings) and writes it once at close (WriteCloseSettings); the slave
// address, the chosen chip and the chip window's place are written at once by their commands.
// Every call opens its own in-memory copy and writes it back whole, so keys the program does not
// know survive.

#include <functional>
#include <string>
#include <vector>

namespace fennark {

struct ProgramSettings {
  std::string DumpFolder;          // [Window] DumpDir, default: the default dump folder
  int AutoSaveFormat = 0;          // [FileExt] Ext: 0 BIN, 1 BRG
  int I2CSpeed = 0;                // [I2C] Bdr: 0 20 kHz, 1 100 kHz, 2 400 kHz, 3 750 kHz
  int SlaveAdr = 0xA0;             // [I2C] SlaveAdr: read at start, written only at once
  bool AckTestMode = true;         // [I2C] Chack
  std::string ChipName = "24C01";  // [Chip] Type: read at start, written only at once
  bool ScErase = false;            // [Scen] ScErase, ScCheckFF, ScWrite, ScCompare:
  bool ScCheckFF = false;          //   the check marks of the script items
  bool ScWrite = false;
  bool ScCompare = false;
  bool CheckUpdateOnStart = true;  // [Update] CheckUpdate
  int InterfaceLang = -1;          // [Lang] Id: -1 no choice stored
  int MainLeft = 0;                // [Window] MainLeft, MainTop: the main window's place
  int MainTop = 0;
  // HistoryList: the recent files, [History] Hist1 first. The start reads Hist1..Hist10 and keeps
  // the entries whose file exists, in case-insensitive text order, a repeated path once; the
  // close erases the section and writes Hist1..HistN in the list's order.
  std::vector<std::string> History;
};

constexpr int kHistoryKeys = 10;

using FileExistsFn = std::function<bool(const std::string& path)>;

// Reads every key of the start-up, a missing file or key giving its default; exists tells which
// recent files are still there (FileExists in the program).
ProgramSettings ReadStartSettings(const std::string& iniPath, const std::string& defaultDumpFolder,
                            const FileExistsFn& exists);

// Writes the keys of the close: everything but SlaveAdr and ChipName; [History] is erased and
// rewritten as Hist1..HistN. Throws FileError when the file cannot be written.
void WriteCloseSettings(const std::string& iniPath, const ProgramSettings& settings);

// The immediate writes; each throws FileError when the file cannot be written.
void WriteSlaveAdr(const std::string& iniPath, int slaveAdr);              // [I2C] SlaveAdr
void WriteChipType(const std::string& iniPath, const std::string& chipName);  // [Chip] Type

// The chip window's keys: read when it is shown, its place written when it closes.
struct ChipWindowSettings {
  int Top = 0;                     // [Window] ChBaseTop
  int Left = 0;                    // [Window] ChBaseLeft
  std::string ChipName = "24C01";  // [Chip] Type
};
ChipWindowSettings ReadChipWindowSettings(const std::string& iniPath);
void WriteChipWindowPlace(const std::string& iniPath, int top, int left);

}  // namespace fennark
