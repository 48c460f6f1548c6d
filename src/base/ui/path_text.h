#pragma once
// Linux paths are bytes, Qt's names are Unicode: a name that is no UTF-8 cannot travel through
// a QString and back. The program keeps its paths as bytes; these two meet Qt at its edge.

#include <QString>
#include <QUrl>

#include <string>

namespace fennark {

// For the screen and for a dialog's start: bytes that are no UTF-8 show as U+FFFD.
QString PathText(const std::string& path);

// The bytes of a path a dialog (or the user) gave. A component that reached Qt as U+FFFD is
// looked up among the entries of its folder, so a file chosen beside a folder whose name is no
// UTF-8 is still found.
std::string PathBytes(const QString& path);

// A file: URL that keeps every byte of the path.
QUrl PathUrl(const std::string& path);

}  // namespace fennark
