#include "shell/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fennark {
namespace {

constexpr const char* kSettingsFileName = "Fennark.ini";

// An empty folder becomes "/", and a folder that already ends in a separator gets no second one.
std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::string XdgFolder(const EnvLookup& env, const char* variable, const char* fallback) {
  // A relative value counts as unset, and so does a relative HOME; the password database and then
  // /tmp stand in for HOME.
  const char* value = env(variable);
  if (value && value[0] == '/') return WithSeparator(value);
  std::string home;
  if (const char* h = env("HOME"); h && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    home = "/tmp";
  }
  return WithSeparator(home) + fallback;
}

std::string ExecutableFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return WithSeparator(std::filesystem::current_path(ec).string());
  return WithSeparator(exe.parent_path().string());
}

}  // namespace

std::string FileLocations::FilePath(const std::string& subfolder, const std::string& fileName,
                                  FileUse use) const {
  const std::string& base =
      subfolder.empty() && fileName == kSettingsFileName ? settingsFolder : dataFolder;
  const std::string own = base + subfolder + fileName;
  if (use == FileUse::Read && !FileExists(own)) {
    for (const std::string& folder : shippedFolders) {
      const std::string shipped = folder + subfolder + fileName;
      if (FileExists(shipped)) return shipped;
    }
  }
  return own;
}

FileLocations ResolveFilePlaces(const std::string& programFolder, bool programFolderWritable,
                              const EnvLookup& env) {
  FileLocations places;
  places.programFolder = WithSeparator(programFolder);
  std::error_code ec;
  const std::string share =
      WithSeparator((std::filesystem::path(places.programFolder) / ".." / "share" / "fennark")
                        .lexically_normal()
                        .string());
  const bool installed = std::filesystem::is_directory(share, ec);
  places.portable = programFolderWritable && !installed;
  if (places.portable) {
    places.settingsFolder = places.programFolder;
    places.dataFolder = places.programFolder;
    return places;
  }
  places.settingsFolder = XdgFolder(env, "XDG_CONFIG_HOME", ".config/") + "fennark/";
  places.dataFolder = XdgFolder(env, "XDG_DATA_HOME", ".local/share/") + "fennark/";
  if (installed) places.shippedFolders.push_back(share);
  places.shippedFolders.push_back(places.programFolder);
  return places;
}

const FileLocations& FilePlaces() {
  static const FileLocations places = [] {
    const std::string folder = ExecutableFolder();
    return ResolveFilePlaces(folder, access(folder.c_str(), W_OK) == 0,
                             [](const char* name) { return std::getenv(name); });
  }();
  return places;
}

std::string FilePath(const std::string& subfolder, const std::string& fileName, FileUse use) {
  return FilePlaces().FilePath(subfolder, fileName, use);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string SettingsFilePath() { return FilePath("", kSettingsFileName); }

// The name differs from the settings file's, so this lands in the data folder, and no check is
// made that it exists.
std::string DefaultDumpFolder() { return FilePath("", "DumpsBackup"); }

}  // namespace fennark
