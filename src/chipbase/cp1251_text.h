#pragma once
// The table's Windows-1251 bytes as Qt text, for chipbase's own sources and its windows only:
// the other chipbase headers stay free of Qt.

#include <QString>

#include <string>

namespace fennark {

// Byte by byte through one table decoded once, since the filter and the grid decode names by
// the thousand. A byte the code page leaves unassigned (0x98) reads as the system's decoder
// reads it; without a Windows-1251 decoder the bytes read as Latin-1.
QString Cp1251ToQString(const std::string& bytes);

}  // namespace fennark
