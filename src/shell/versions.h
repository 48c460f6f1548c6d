#pragma once
// Version texts: the program's own and the comparison of two of them.

#include <string>
#include <string_view>

namespace fennark {

// The program's file version (the build's project version, "1.0.0.0").
std::string ProgramFileVersion();

// 1 when version A is newer than B, -1 when it is not, 0 when the texts are identical.
// The parts (split at "." when A holds one, else at ",") are read as C's "%i%s" reads them: a
// leading integer ("0x" hexadecimal, a leading 0 octal) and a suffix; a number beats none, a
// bare number beats the same number with a suffix, suffixes compare byte by byte, whole.
// Numbers too large for 64 bits count as the largest one.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace fennark
