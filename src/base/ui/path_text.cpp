/*
 * Converts paths between the program's byte strings and Qt's strings and URLs. Going to Qt is a
 * plain decode; coming back, a component with U+FFFD is replaced by the first directory entry that
 * decodes to the same text, so that step reads the disk.
 */
#include "base/ui/path_text.h"

#include <QFile>

#include <dirent.h>

namespace fennark {
namespace {

// The entry of folder whose name Qt shows as text; "" when there is none.
std::string EntryShownAs(const std::string& folder, const QString& text) {
  std::string found;
  if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (QFile::decodeName(entry->d_name) == text) {
        found = entry->d_name;
        break;
      }
    }
    ::closedir(dir);
  }
  return found;
}

}  // namespace

QString PathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string PathBytes(const QString& path) {
  if (!path.contains(QChar::ReplacementCharacter)) return QFile::encodeName(path).toStdString();
  std::string bytes;
  const QStringList parts = path.split(QLatin1Char('/'));
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (i > 0) bytes += '/';
    const QString& part = parts[i];
    std::string name = QFile::encodeName(part).toStdString();
    if (part.contains(QChar::ReplacementCharacter)) {
      // The folder is the part already rebuilt, in real bytes, without its final slash: "/a/"
      // gives "/a", "/" stays. A relative path's first component is looked up in ".".
      const std::string folder = i == 0 ? std::string() : (bytes.size() == 1 ? "/" : bytes.substr(0, bytes.size() - 1));
      const std::string entry = EntryShownAs(folder, part);
      // With no matching entry the encoded text stays, as for a file yet to be created.
      if (!entry.empty()) name = entry;
    }
    bytes += name;
  }
  return bytes;
}

QUrl PathUrl(const std::string& path) {
  return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

}  // namespace fennark
