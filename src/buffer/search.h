#pragma once
// The search box's conversion of its text into the byte pattern, and the key filter for
// hexadecimal input shared with the fill box.

#include <cstdint>
#include <string>
#include <vector>

namespace fennark {

enum SearchMode { SearchHex = 0, SearchText = 1 };

// Hexadecimal: two digits a byte from the start, up to the end or the first pair that is not
// two digits (either case); a single last digit is dropped. Text: the edit's text (UTF-8) in
// the 8-bit code page the hex view shows, Windows-1251; a text with a character the code page
// lacks can match no bytes: the pattern is empty and *unmatchable is set.
std::vector<std::uint8_t> SearchPattern(const std::string& text, int mode, bool* unmatchable = nullptr);

// 0-15 for a hexadecimal digit of either case, -1 for any other character.
int HexDigitValue(char c);

// Upper-cases ASCII letters; a key that is not Esc, Enter, Backspace, 0-9 or A-F becomes 0.
void SetDig(char& key);

// Text that reaches the hexadecimal search edit other than by a key (pasted, dropped): each
// character through SetDig, as if typed, and only the digits kept.
std::string HexInputText(const std::string& text);

}  // namespace fennark
