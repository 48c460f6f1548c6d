#pragma once
// The search box's conversion of its text into the byte pattern, and the key filter for
// hexadecimal input shared with the fill box.

#include <cstdint>
#include <string>
#include <vector>

namespace fennark {

enum SearchMode { SearchHex = 0, SearchText = 1 };

// Hexadecimal: two digits a byte from the start, up to the end or the first pair that is not
// two digits (either case); a single last digit is dropped. Text: the bytes as they are.
std::vector<std::uint8_t> SearchPattern(const std::string& text, int mode);

// 0-15 for a hexadecimal digit of either case, -1 for any other character.
int HexDigitValue(char c);

// Upper-cases ASCII letters; a key that is not Esc, Enter, Backspace, 0-9 or A-F becomes 0.
void SetDig(char& key);

}  // namespace fennark
