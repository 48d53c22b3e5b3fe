#pragma once
// The C library's locales: the user's (as the environment names it) and
// named ones, with the two things the system library asks of them, the
// character set they encode text in and the order they sort text in.
//
// Locales are read here independently of the process's own setlocale, so a
// library or a toolkit changing that never changes what these answer.
#include <string>
#include <string_view>

// A locale of the C library; made once per name and kept for the process's
// life, so pointers to it never dangle.
struct TSystemLocale;

// The user's locale, from LC_ALL, then each category's own variable, then
// LANG. Read on first use and again by ReadUserLocale (after the
// environment changed). Never null: without a usable setting it is the
// "C" locale.
const TSystemLocale* UserLocale();
void ReadUserLocale();

// The installed locale of that name ("fr_FR.UTF-8", "de_DE", ...); nullptr
// when the system has none.
const TSystemLocale* FindSystemLocale(const std::string& Name);

// The name of the locale's character set as the C library gives it
// ("UTF-8", "ISO-8859-15", "ANSI_X3.4-1968", ...).
std::string LocaleCharset(const TSystemLocale* Locale);

// Compares two texts of code points in the locale's collation order: <0, 0
// or >0. IgnoreCase compares the locale's lower-case forms.
int LocaleCompare(const TSystemLocale* Locale, std::u32string_view A, std::u32string_view B,
                  bool IgnoreCase);

// Compares two texts through the locale's own 8-bit character set: each is
// converted to it (a character the set cannot hold becomes "?") and the
// bytes are compared in the locale's collation order. IgnoreCase as above.
int LocaleCompareBytes(const TSystemLocale* Locale, std::u32string_view A, std::u32string_view B,
                       bool IgnoreCase);
