#include "shell/settings.h"

#include "buffer/dump_state.h"
#include "shell/ini_file.h"

#include <QString>

#include <algorithm>

namespace fennark {
namespace {

// Key numbers start at 1, while the list's indexes start at 0.
std::string HistKey(int i) { return "Hist" + std::to_string(i); }

std::vector<std::string> LoadHistoryList(const TMemIniFile& ini, const FileExistsFn& exists) {
  std::vector<std::string> list;
  // A missing key or a vanished file is skipped without ending the loop, so gaps in the numbering
  // do no harm.
  for (int i = 1; i <= kHistoryKeys; ++i) {
    std::string path = ini.ReadString("History", HistKey(i), "");
    if (!path.empty() && exists(path)) list.push_back(std::move(path));
  }
  // Case-insensitive order for the eye; a repeat is what opening a file counts as one.
  std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    // Paths that differ only in case compare equal here, so byte order decides. Without that,
    // "B.bin", "b.bin", "B.bin" could stay interleaved and the two identical entries would not be
    // neighbours.
    const int c = QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  // std::unique compares neighbours only, so the sort has to come first.
  list.erase(std::unique(list.begin(), list.end(), SameHistoryEntry), list.end());
  return list;
}

}  // namespace

ProgramSettings ReadStartSettings(const std::string& iniPath, const std::string& defaultDumpFolder,
                            const FileExistsFn& exists) {
  const TMemIniFile ini(iniPath);
  ProgramSettings s;
  s.DumpFolder = ini.ReadString("Window", "DumpDir", defaultDumpFolder);
  s.AutoSaveFormat = ini.ReadInteger("FileExt", "Ext", s.AutoSaveFormat);
  s.I2CSpeed = ini.ReadInteger("I2C", "Bdr", s.I2CSpeed);
  s.SlaveAdr = ini.ReadInteger("I2C", "SlaveAdr", s.SlaveAdr);
  s.AckTestMode = ini.ReadBool("I2C", "Chack", s.AckTestMode);
  s.ChipName = ini.ReadString("Chip", "Type", s.ChipName);
  s.ScErase = ini.ReadBool("Scen", "ScErase", s.ScErase);
  s.ScCheckFF = ini.ReadBool("Scen", "ScCheckFF", s.ScCheckFF);
  s.ScWrite = ini.ReadBool("Scen", "ScWrite", s.ScWrite);
  s.ScCompare = ini.ReadBool("Scen", "ScCompare", s.ScCompare);
  s.CheckUpdateOnStart = ini.ReadBool("Update", "CheckUpdate", s.CheckUpdateOnStart);
  s.InterfaceLang = ini.ReadInteger("Lang", "Id", s.InterfaceLang);
  s.MainLeft = ini.ReadInteger("Window", "MainLeft", s.MainLeft);
  s.MainTop = ini.ReadInteger("Window", "MainTop", s.MainTop);
  s.History = LoadHistoryList(ini, exists);
  return s;
}

void WriteCloseSettings(const std::string& iniPath, const ProgramSettings& s) {
  TMemIniFile ini(iniPath);
  ini.WriteInteger("FileExt", "Ext", s.AutoSaveFormat);
  ini.WriteInteger("I2C", "Bdr", s.I2CSpeed);
  ini.WriteBool("I2C", "Chack", s.AckTestMode);
  ini.WriteBool("Scen", "ScErase", s.ScErase);
  ini.WriteBool("Scen", "ScCheckFF", s.ScCheckFF);
  ini.WriteBool("Scen", "ScWrite", s.ScWrite);
  ini.WriteBool("Scen", "ScCompare", s.ScCompare);
  ini.WriteBool("Update", "CheckUpdate", s.CheckUpdateOnStart);
  ini.WriteInteger("Lang", "Id", s.InterfaceLang);
  ini.WriteString("Window", "DumpDir", s.DumpFolder);
  ini.WriteInteger("Window", "MainLeft", s.MainLeft);
  ini.WriteInteger("Window", "MainTop", s.MainTop);
  ini.EraseSection("History");
  for (std::size_t i = 0; i < s.History.size(); ++i) {
    ini.WriteString("History", HistKey(static_cast<int>(i) + 1), s.History[i]);
  }
  ini.UpdateFile();
}

void WriteSlaveAdr(const std::string& iniPath, int slaveAdr) {
  TMemIniFile ini(iniPath);
  ini.WriteInteger("I2C", "SlaveAdr", slaveAdr);
  ini.UpdateFile();
}

void WriteChipType(const std::string& iniPath, const std::string& chipName) {
  TMemIniFile ini(iniPath);
  ini.WriteString("Chip", "Type", chipName);
  ini.UpdateFile();
}

ChipWindowSettings ReadChipWindowSettings(const std::string& iniPath) {
  const TMemIniFile ini(iniPath);
  ChipWindowSettings s;
  s.Top = ini.ReadInteger("Window", "ChBaseTop", s.Top);
  s.Left = ini.ReadInteger("Window", "ChBaseLeft", s.Left);
  s.ChipName = ini.ReadString("Chip", "Type", s.ChipName);
  return s;
}

void WriteChipWindowPlace(const std::string& iniPath, int top, int left) {
  TMemIniFile ini(iniPath);
  ini.WriteInteger("Window", "ChBaseTop", top);
  ini.WriteInteger("Window", "ChBaseLeft", left);
  ini.UpdateFile();
}

}  // namespace fennark
