/*
 * Maps character-set names to code page numbers using one constant table of preferred names,
 * comma-separated aliases and code pages. FindCharset folds the query once and walks the rows in
 * order. For each row, NamesSet compares the folded query with the row's folded name and then with
 * each folded alias, and the first row that matches wins. CodePageOfCharset is FindCharset reduced
 * to a number.
 */
#include "menus/SysCharsets.h"

#include <cctype>
#include <string>

namespace {

// Row order settles any tie: if a folded query equals names in two rows, the earlier row is
// returned. The array is static, so row pointers from FindCharset stay valid for the whole run.
constexpr TCharsetInfo Charsets[] = {
    {"UTF-8", "utf8", 65001},
    {"UTF-7", "unicode-1-1-utf-7,csUnicode11UTF7", 65000},
    {"UTF-16LE", "UTF-16,UCS-2LE,unicode", 1200},
    {"UTF-16BE", "UCS-2BE,unicodeFFFE", 1201},
    {"UTF-32LE", "UTF-32", 12000},
    {"UTF-32BE", "", 12001},
    {"US-ASCII",
     "ANSI_X3.4-1968,ANSI_X3.4-1986,ASCII,ISO646-US,ISO_646.irv:1991,us,IBM367,cp367,csASCII,"
     "iso-ir-6",
     20127},
    {"ISO-8859-1", "ISO_8859-1,latin1,l1,IBM819,CP819,iso-ir-100,csISOLatin1", 28591},
    {"ISO-8859-2", "ISO_8859-2,latin2,l2,iso-ir-101,csISOLatin2", 28592},
    {"ISO-8859-3", "ISO_8859-3,latin3,l3,iso-ir-109,csISOLatin3", 28593},
    {"ISO-8859-4", "ISO_8859-4,latin4,l4,iso-ir-110,csISOLatin4", 28594},
    {"ISO-8859-5", "ISO_8859-5,cyrillic,iso-ir-144,csISOLatinCyrillic", 28595},
    {"ISO-8859-6", "ISO_8859-6,arabic,ECMA-114,iso-ir-127,csISOLatinArabic", 28596},
    {"ISO-8859-7", "ISO_8859-7,greek,greek8,ELOT_928,ECMA-118,iso-ir-126,csISOLatinGreek", 28597},
    {"ISO-8859-8", "ISO_8859-8,hebrew,iso-ir-138,csISOLatinHebrew", 28598},
    {"ISO-8859-9", "ISO_8859-9,latin5,l5,iso-ir-148,csISOLatin5", 28599},
    {"ISO-8859-10", "ISO_8859-10,latin6,l6,iso-ir-157,csISOLatin6", 28600},
    {"ISO-8859-11", "ISO_8859-11", 28601},
    {"ISO-8859-13", "ISO_8859-13,latin7,l7", 28603},
    {"ISO-8859-14", "ISO_8859-14,latin8,l8,iso-celtic,iso-ir-199", 28604},
    {"ISO-8859-15", "ISO_8859-15,latin-9,latin9,l9", 28605},
    {"ISO-8859-16", "ISO_8859-16,latin10,l10,iso-ir-226", 28606},
    {"windows-1250", "cp1250,x-cp1250", 1250},
    {"windows-1251", "cp1251,x-cp1251", 1251},
    {"windows-1252", "cp1252,x-ansi", 1252},
    {"windows-1253", "cp1253", 1253},
    {"windows-1254", "cp1254", 1254},
    {"windows-1255", "cp1255", 1255},
    {"windows-1256", "cp1256", 1256},
    {"windows-1257", "cp1257", 1257},
    {"windows-1258", "cp1258", 1258},
    {"windows-874", "TIS-620,TIS620-0,DOS-874,cp874", 874},
    {"IBM437", "cp437,437,csPC8CodePage437", 437},
    {"IBM737", "cp737", 737},
    {"IBM775", "cp775,csPC775Baltic", 775},
    {"IBM850", "cp850,850,csPC850Multilingual", 850},
    {"IBM852", "cp852,852,csPCp852", 852},
    {"IBM855", "cp855,855,csIBM855", 855},
    {"IBM857", "cp857,857,csIBM857", 857},
    {"IBM860", "cp860,860,csIBM860", 860},
    {"IBM861", "cp861,861,cp-is,csIBM861", 861},
    {"IBM862", "cp862,862,csPC862LatinHebrew", 862},
    {"IBM863", "cp863,863,csIBM863", 863},
    {"IBM864", "cp864,csIBM864", 864},
    {"IBM865", "cp865,865,csIBM865", 865},
    {"IBM866", "cp866,866,csIBM866", 866},
    {"IBM869", "cp869,869,cp-gr,csIBM869", 869},
    {"KOI8-R", "csKOI8R", 20866},
    {"KOI8-U", "KOI8-RU", 21866},
    {"Shift_JIS", "SJIS,MS_Kanji,csShiftJIS,windows-31j,cp932", 932},
    {"EUC-JP", "eucJP,ujis,x-euc-jp,csEUCPkdFmtJapanese", 51932},
    {"ISO-2022-JP", "csISO2022JP", 50220},
    {"GBK", "GB2312,EUC-CN,cp936,MS936,windows-936,x-gbk,csGB2312", 936},
    {"GB18030", "", 54936},
    {"Big5", "BIG5-HKSCS,cp950,csBig5,x-x-big5", 950},
    {"EUC-TW", "x-euc-tw", 51950},
    {"ks_c_5601-1987", "KS_C_5601-1989,KSC5601,korean,UHC,cp949,windows-949,csKSC56011987", 949},
    {"EUC-KR", "csEUCKR", 51949},
    {"ISO-2022-KR", "csISO2022KR", 50225},
    {"Johab", "cp1361", 1361},
    {"macintosh", "mac,MacRoman,x-mac-roman,csMacintosh", 10000},
    {"x-mac-cyrillic", "MacCyrillic", 10007},
};

// Lower case without the separators names are written with.
std::string Folded(std::string_view name) {
    // Built fresh on each call. For example, "Shift_JIS" becomes "shiftjis" and "MS Kanji" becomes
    // "mskanji".
    std::string out;
    for (const char c : name)
        if (c != '-' && c != '_' && c != '.' && c != ' ')
            out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// Walks Aliases as a view without copying. With "cp1250,x-cp1250", the first pass compares
// "cp1250". The second pass finds no comma, compares the whole rest "x-cp1250" (substr with npos
// takes everything) and empties the view, which ends the loop. An empty Aliases string skips the
// loop, so only Name counts.
bool NamesSet(const TCharsetInfo& row, const std::string& folded) {
    if (Folded(row.Name) == folded) return true;
    std::string_view aliases = row.Aliases;
    while (!aliases.empty()) {
        const std::size_t comma = aliases.find(',');
        if (Folded(aliases.substr(0, comma)) == folded) return true;
        aliases = comma == std::string_view::npos ? std::string_view() : aliases.substr(comma + 1);
    }
    return false;
}

} // namespace

std::span<const TCharsetInfo> CharsetTable() {
    return Charsets;
}

const TCharsetInfo* FindCharset(std::string_view Name) {
    const std::string folded = Folded(Name);
    // A name made only of separators, such as "-_", folds to empty and gets nullptr here without
    // being compared with any row.
    if (folded.empty()) return nullptr;
    for (const TCharsetInfo& row : Charsets)
        if (NamesSet(row, folded)) return &row;
    return nullptr;
}

unsigned CodePageOfCharset(std::string_view Name) {
    const TCharsetInfo* row = FindCharset(Name);
    // No row in the table has code page 0, so a 0 result always means the name was not found.
    return row ? row->CodePage : 0;
}
