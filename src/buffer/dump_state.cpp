#include "buffer/dump_state.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fennark {

bool SameHistoryEntry(const std::string& a, const std::string& b) { return a == b; }

void AddToHistory(std::vector<std::string>& history, const std::string& path) {
  for (const std::string& entry : history)
    if (SameHistoryEntry(entry, path)) return;
  history.insert(history.begin(), path);
  if (history.size() > HistoryMax) history.erase(history.begin() + HistoryMax);
}

std::string HistoryCaption(std::size_t index, const std::string& path) {
  return "&" + std::to_string(index) + ": " + path;
}

std::string AutoDumpName(const std::string& folder, const std::string& chipName, const std::string& ext) {
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  // A chip name is the maintainer's free text: it must not lead out of the dump folder or hide
  // the file, so separators and a leading point become "_" here (the table keeps the name).
  std::string name = chipName;
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\\', '_');
  if (!name.empty() && name.front() == '.') name.front() = '_';
  base += name;
  auto exists = [](const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::u8path(p), ec);
  };
  std::string path = base + ext;
  for (unsigned n = 1; exists(path); ++n) path = base + " (" + std::to_string(n) + ")" + ext;
  return path;
}

std::string UpperExt(const std::string& path) {
  const std::string ext = std::filesystem::u8path(path).extension().u8string();
  return QString::fromStdString(ext).toUpper().toStdString();
}

}  // namespace fennark
