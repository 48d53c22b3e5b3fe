#pragma once
// The character sets the system library knows by name: each with its
// preferred name, its other names and the number of its code page.
#include <span>
#include <string_view>

struct TCharsetInfo {
    const char* Name;
    const char* Aliases; // comma-separated
    unsigned CodePage;
};

std::span<const TCharsetInfo> CharsetTable();

// The row of a character-set name or alias. Names match without regard to
// case, hyphens, underscores, dots and blanks, so "iso88591", "ISO_8859-1"
// and "ISO-8859-1" are one set. nullptr for an unknown name.
const TCharsetInfo* FindCharset(std::string_view Name);
// Its code page, 0 for an unknown name.
unsigned CodePageOfCharset(std::string_view Name);
