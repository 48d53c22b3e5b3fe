/*
 * Converts between UTF-8 and UTF-16 one code point at a time, maps numeric locale identifiers to
 * installed C-library locales, and builds the case and class tables of the ANSI code page. Locale
 * lookup feeds both the code-page query and the wide comparison. A flag set by PrepareWideCompare
 * chooses whether comparison works on code points or on code-page bytes; until it is called, the
 * code-point form is used. The byte tables are built on first use, by converting each byte to
 * UTF-8, applying the library's case functions and converting back.
 */
#include "menus/SysUnicode.h"

#include "menus/SysCharsets.h"
#include "menus/SysInfo.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <atomic>
#include <mutex>

std::string WideToUtf8Text(std::u16string_view Wide) {
    return Utf16ToUtf8(Wide);
}

std::u16string Utf8TextToWide(std::string_view Utf8) {
    return Utf8ToUtf16(Utf8);
}

TCodePoint Utf8GetChar(std::string_view Text, std::size_t& Pos) {
    // NextUtf8Char advances Pos itself; the explicit bound check keeps Pos unmoved when it is at
    // or past the end.
    if (Pos >= Text.size()) return UCS4ReplacementCharacter;
    char32_t cp = 0;
    return NextUtf8Char(Text, Pos, cp) ? TCodePoint(cp) : UCS4ReplacementCharacter;
}

bool Utf8SetChar(std::span<char> Buffer, std::size_t& Pos, TCodePoint Ch) {
    std::string encoded;
    // Encoding into a temporary first lets the room check use the exact byte count, so a too-small
    // buffer gets nothing written.
    AppendUtf8(encoded, char32_t(Ch));
    // Pos is tested against the size first so that size minus Pos cannot wrap below zero.
    if (Pos > Buffer.size() || Buffer.size() - Pos < encoded.size()) return false;
    std::copy(encoded.begin(), encoded.end(), Buffer.begin() + std::ptrdiff_t(Pos));
    Pos += encoded.size();
    return true;
}

TCodePoint Utf16GetChar(std::u16string_view Text, std::size_t& Pos) {
    if (Pos >= Text.size()) return UCS4ReplacementCharacter;
    const TCodePoint unit = Text[Pos];
    // Example: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && Pos + 1 < Text.size() && Text[Pos + 1] >= 0xDC00 &&
        Text[Pos + 1] <= 0xDFFF) {
        const TCodePoint low = Text[Pos + 1];
        Pos += 2;
        return ((unit - 0xD800) << SurrogateShift) + (low - 0xDC00) + SurrogateBase;
    }
    ++Pos;
    // A lone high or low surrogate uses up exactly one unit.
    return unit >= 0xD800 && unit <= 0xDFFF ? UCS4ReplacementCharacter : unit;
}

bool Utf16SetChar(std::span<char16_t> Buffer, std::size_t& Pos, TCodePoint Ch) {
    // The substitution comes before the unit count, so a replaced value always takes one unit.
    if ((Ch >= 0xD800 && Ch <= 0xDFFF) || Ch > MaximumUTF16) Ch = UCS4ReplacementCharacter;
    const std::size_t units = Ch > MaximumUCS2 ? 2 : 1;
    if (Pos > Buffer.size() || Buffer.size() - Pos < units) return false;
    if (units == 1) {
        Buffer[Pos++] = char16_t(Ch);
    } else {
        // Example: 0x1F600 - 0x10000 = 0xF600; 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF
        // = 0x200 gives DE00.
        Buffer[Pos++] = char16_t(0xD800 + ((Ch - SurrogateBase) >> SurrogateShift));
        Buffer[Pos++] = char16_t(0xDC00 + ((Ch - SurrogateBase) & SurrogateMask));
    }
    return true;
}

namespace {

// Locale identifiers of the languages and regions the C library names
// language_REGION; a language without its region takes its first row.
struct TLocaleName {
    unsigned Id;
    const char* Name;
};
// Row order matters for the language-only fallback. For example, 0x180C has no row, so the second
// pass matches 0x040C and picks fr_FR.
constexpr TLocaleName LocaleNames[] = {
    {0x040C, "fr_FR"}, {0x080C, "fr_BE"}, {0x0C0C, "fr_CA"}, {0x100C, "fr_CH"}, {0x140C, "fr_LU"},
    {0x0409, "en_US"}, {0x0809, "en_GB"}, {0x0C09, "en_AU"}, {0x1009, "en_CA"}, {0x0407, "de_DE"},
    {0x0807, "de_CH"}, {0x0C07, "de_AT"}, {0x0410, "it_IT"}, {0x0810, "it_CH"}, {0x0C0A, "es_ES"},
    {0x080A, "es_MX"}, {0x0413, "nl_NL"}, {0x0813, "nl_BE"}, {0x0816, "pt_PT"}, {0x0416, "pt_BR"},
    {0x0403, "ca_ES"}, {0x0419, "ru_RU"}, {0x0422, "uk_UA"}, {0x0415, "pl_PL"}, {0x0405, "cs_CZ"},
    {0x041B, "sk_SK"}, {0x040E, "hu_HU"}, {0x0418, "ro_RO"}, {0x041D, "sv_SE"}, {0x0406, "da_DK"},
    {0x0414, "nb_NO"}, {0x040B, "fi_FI"}, {0x0408, "el_GR"}, {0x041F, "tr_TR"}, {0x040D, "he_IL"},
    {0x0401, "ar_SA"}, {0x0411, "ja_JP"}, {0x0412, "ko_KR"}, {0x0804, "zh_CN"}, {0x0404, "zh_TW"},
    {0x041E, "th_TH"}, {0x042A, "vi_VN"},
};

// The installed locale of a language and region, in UTF-8 when it has that.
const TSystemLocale* InstalledLocale(const char* name) {
    // The UTF-8 form of a locale is preferred over the plain name.
    if (const TSystemLocale* l = FindSystemLocale(std::string(name) + ".UTF-8")) return l;
    return FindSystemLocale(name);
}

std::atomic<bool> GWideCalls{true};

std::u32string CodePoints(std::u16string_view text) {
    std::u32string out;
    // Each code point takes at least one unit, so the text length bounds the output.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();)
        out.push_back(char32_t(Utf16GetChar(text, pos)));
    return out;
}

} // namespace

const TSystemLocale* LocaleOfIdentifier(unsigned Locale) {
    if (Locale == 0 || Locale == LOCALE_USER_DEFAULT || Locale == LOCALE_SYSTEM_DEFAULT)
        return UserLocale();
    if (Locale == LOCALE_INVARIANT) {
        if (const TSystemLocale* l = FindSystemLocale("C.UTF-8")) return l;
        return UserLocale();
    }
    // Bits above the low 16 are ignored. Each pass moves on to the next row when a name is not
    // installed.
    for (const TLocaleName& row : LocaleNames)
        if (row.Id == (Locale & 0xFFFF))
            if (const TSystemLocale* l = InstalledLocale(row.Name)) return l;
    // The low 10 bits hold the language, so this pass matches any region of it.
    for (const TLocaleName& row : LocaleNames)
        if ((row.Id & 0x3FF) == (Locale & 0x3FF))
            if (const TSystemLocale* l = InstalledLocale(row.Name)) return l;
    return UserLocale();
}

unsigned LocaleCodePage(unsigned Locale) {
    const unsigned codePage = CodePageOfCharset(LocaleCharset(LocaleOfIdentifier(Locale)));
    // A character set with no code page gives 0, which falls back to 1252.
    return codePage ? codePage : SystemAnsiCodePage;
}

int WideCompareText(std::u16string_view A, std::u16string_view B, unsigned Locale) {
    const TSystemLocale* locale = LocaleOfIdentifier(Locale);
    // Both texts are converted to code points whichever path follows.
    const std::u32string a = CodePoints(A), b = CodePoints(B);
    return GWideCalls ? LocaleCompare(locale, a, b, true) : LocaleCompareBytes(locale, a, b, true);
}

void PrepareWideCompare() {
    PrepareWideCompare(SystemFacts().IsWinNT);
}

void PrepareWideCompare(bool WideCalls) {
    ReadUserLocale();
    GWideCalls = WideCalls;
}

namespace {

// The byte's character as one code point of the code page.
char32_t CodePageChar(unsigned byte) {
    // One byte is converted on its own. A conversion that yields no code point reads as '?'.
    const char b = char(byte);
    const std::string utf8 = AnsiToUtf8(std::string_view(&b, 1));
    std::size_t pos = 0;
    char32_t cp = 0;
    return NextUtf8Char(utf8, pos, cp) ? cp : U'?';
}

// The byte whose character is the case mapping of this byte's, when the
// code page holds it; else the byte itself.
std::uint8_t MapByte(unsigned byte, std::string (*map)(std::string_view)) {
    const char b = char(byte);
    const std::string mapped = Utf8ToAnsi(map(AnsiToUtf8(std::string_view(&b, 1))));
    // Keeps the byte when the mapped character takes other than one byte, or when it becomes '?'
    // because the code page cannot hold it.
    if (mapped.size() != 1 || (mapped[0] == '?' && byte != '?')) return std::uint8_t(byte);
    return std::uint8_t(mapped[0]);
}

// The classes of the characters the code page holds (ASCII, Latin-1 and the
// typographic and letter extras of 0x80..0x9F).
std::uint16_t Classify(char32_t c, std::uint8_t lower, std::uint8_t upper, unsigned byte) {
    std::uint16_t t = C1_DEFINED;
    // Classification is by code point, not byte. A 1252 byte in 0x80..0x9F whose character is
    // typographic is therefore not a control.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        t |= C1_CNTRL;
        if (c >= 0x09 && c <= 0x0D) t |= C1_SPACE;
        if (c == 0x09) t |= C1_BLANK;
        return t;
    }
    if (c == 0x20 || c == 0xA0) return t | C1_SPACE | C1_BLANK;
    if (c >= '0' && c <= '9') return t | C1_DIGIT | C1_XDIGIT;
    if (c == 0xB2 || c == 0xB3 || c == 0xB9) return t | C1_DIGIT | C1_PUNCT;
    // A letter has another case in the code page, or is one of the lower-case
    // letters that have none there (feminine and masculine ordinals, sharp s,
    // micro sign, florin).
    const bool caselessLower = c == 0xAA || c == 0xBA || c == 0xDF || c == 0xB5 || c == 0x192;
    // Example: 'A' lowers to 0x61, which differs from 0x41, so it is upper and alpha.
    if (lower != byte) t |= C1_UPPER | C1_ALPHA;
    if (upper != byte || caselessLower) t |= C1_LOWER | C1_ALPHA;
    // Whatever is left after the earlier returns and is not a letter counts as punctuation.
    if (!(t & C1_ALPHA)) t |= C1_PUNCT;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) t |= C1_XDIGIT;
    return t;
}

TCharTables BuildCharTables() {
    TCharTables tables;
    for (unsigned b = 0; b < 256; ++b) {
        tables.LowerMap[b] = MapByte(b, AnsiLowerCase);
        tables.UpperMap[b] = MapByte(b, AnsiUpperCase);
        tables.CharType[b] = Classify(CodePageChar(b), tables.LowerMap[b], tables.UpperMap[b], b);
    }
    for (unsigned b = 0; b < 256; ++b) {
        const std::uint16_t t = tables.CharType[b];
        // A byte marked both upper and lower takes its lower form. For example, 'a' (0x61) swaps
        // to 0x41.
        tables.SwapMap[b] = t & C1_UPPER   ? tables.LowerMap[b]
                            : t & C1_LOWER ? tables.UpperMap[b]
                                           : std::uint8_t(b);
    }
    return tables;
}

} // namespace

const TCharTables& CharTables() {
    // Plain arrays: nothing to destroy at exit.
    static const TCharTables tables = BuildCharTables();
    return tables;
}
