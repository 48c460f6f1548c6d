#pragma once
// Where the program keeps its files on Linux.
//
// A build tree or a portable copy (a program folder the user may write, with no installed
// share/fennark beside it) keeps everything beside the program, as the program always did.
// An installed program (<prefix>/bin/fennark with <prefix>/share/fennark) or one in a folder the
// user may not write keeps Fennark.ini in $XDG_CONFIG_HOME/fennark and its data (ChipList.dat,
// the dump folder, the workbook) in $XDG_DATA_HOME/fennark; a file the user does not have yet
// is read from the shipped copy (<prefix>/share/fennark, then the program folder).

#include <functional>
#include <string>
#include <vector>

namespace fennark {

enum class FileUse {
  Write,  // the user's own place, whether the file exists or not
  Read,   // the user's file when there is one, else a shipped copy, else the user's place
};

struct FileLocations {
  std::string programFolder;   // folder of the executable, with its trailing separator
  std::string settingsFolder;  // with trailing separator: Fennark.ini
  std::string dataFolder;      // with trailing separator: every other file of the program
  std::vector<std::string> shippedFolders;  // read-only copies, searched in this order
  bool portable = false;       // everything lives beside the program

  // The folder that holds fileName, its trailing separator, then subfolder and fileName
  // (no separator is put between these two).
  std::string FilePath(const std::string& subfolder, const std::string& fileName,
                       FileUse use = FileUse::Write) const;
};

using EnvLookup = std::function<const char*(const char* name)>;

// Decides the places for a program in programFolder (with trailing separator).
FileLocations ResolveFilePlaces(const std::string& programFolder, bool programFolderWritable,
                              const EnvLookup& env);

// The places of this process, decided once from the executable's folder and the environment.
const FileLocations& FilePlaces();

// TFMain::FilePath: the one place that decides where a file of the program lives.
std::string FilePath(const std::string& subfolder, const std::string& fileName,
                     FileUse use = FileUse::Write);

// SettingsFile: Fennark.ini.
std::string SettingsFilePath();

// A file (not a folder) of that name exists.
bool FileExists(const std::string& path);

// The default dump folder: the data folder without its trailing separator + "/DumpsBackup".
std::string DefaultDumpFolder();

}  // namespace fennark
