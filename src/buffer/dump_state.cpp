#include "buffer/dump_state.h"

#include <QString>

#include <filesystem>
#include <system_error>

namespace fennark {

void AddToHistory(std::vector<std::string>& history, const std::string& path) {
  const QString wanted = QString::fromStdString(path);
  for (const std::string& entry : history)
    if (QString::fromStdString(entry).compare(wanted, Qt::CaseInsensitive) == 0) return;
  history.insert(history.begin(), path);
  if (history.size() > HistoryMax) history.erase(history.begin() + HistoryMax);
}

std::string HistoryCaption(std::size_t index, const std::string& path) {
  return "&" + std::to_string(index) + ": " + path;
}

std::string AutoDumpName(const std::string& folder, const std::string& chipName, const std::string& ext) {
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  base += chipName;
  auto exists = [](const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::u8path(p), ec);
  };
  std::string name = base + ext;
  for (unsigned n = 1; exists(name); ++n) name = base + " (" + std::to_string(n) + ")" + ext;
  return name;
}

std::string UpperExt(const std::string& path) {
  const std::string ext = std::filesystem::u8path(path).extension().u8string();
  return QString::fromStdString(ext).toUpper().toStdString();
}

}  // namespace fennark
