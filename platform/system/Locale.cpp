/*
 * Wraps newlocale handles in TSystemLocale objects kept by one process-wide cache under a mutex:
 * named locales are made on first lookup and kept, and the user's locale is rebuilt on request
 * with earlier ones kept alive. Comparisons turn UTF-32 text into wchar_t, optionally lower-cased
 * through the locale, and collate it with wcscoll_l, or convert it further through iconv into the
 * locale's character set and collate the bytes with strcoll_l. Functions that take a locale expect
 * a non-null one.
 */
#include "platform/system/Locale.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <mutex>
#include <string.h>
#include <vector>
#include <wchar.h>
#include <wctype.h>

struct TSystemLocale {
    locale_t Handle;
};

namespace {

// Made once, never freed: locale objects are shared by every caller for
// the process's life.
struct TLocaleCache {
    std::mutex Lock;
    std::map<std::string, TSystemLocale*> Named;
    TSystemLocale* User = nullptr;
    // Users read before the last ReadUserLocale, still valid for whoever
    // holds them.
    std::vector<TSystemLocale*> FormerUsers;
};

TLocaleCache& Cache() {
    // Allocated and never destroyed, so the cache and its locales stay usable while static objects
    // are torn down at exit.
    static auto* cache = new TLocaleCache;
    return *cache;
}

TSystemLocale* MakeLocale(const char* name) {
    // With "" newlocale reads the locale variables of the environment; a failure gives nullptr.
    const locale_t handle = newlocale(LC_ALL_MASK, name, locale_t(0));
    return handle ? new TSystemLocale{handle} : nullptr;
}

// wchar_t holds code points here; anything it cannot hold compares as U+FFFD.
std::wstring WideOf(std::u32string_view text, const TSystemLocale* locale, bool fold) {
    std::wstring out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        // Values above U+10FFFF become U+FFFD before any case folding.
        wint_t w = c <= 0x10FFFF ? wint_t(c) : wint_t(0xFFFD);
        if (w == 0) w = 0xFFFD; // an embedded zero would end the text early
        if (fold) w = towlower_l(w, locale->Handle);
        out.push_back(wchar_t(w));
    }
    return out;
}

int Sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// The text in the locale's character set through the C library's
// converter; characters it cannot hold become "?".
std::string BytesOf(const std::wstring& wide, const TSystemLocale* locale) {
    const std::string charset = LocaleCharset(locale);
    // Each character is converted alone, so a failure costs only that character.
    iconv_t cd = iconv_open(charset.c_str(), "WCHAR_T");
    // Without a converter every character becomes '?', so texts of equal length compare equal.
    if (cd == iconv_t(-1)) return std::string(wide.size(), '?');
    std::string out;
    char buffer[256];
    for (const wchar_t c : wide) {
        char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(&c));
        std::size_t inLeft = sizeof c;
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == std::size_t(-1)) {
            // The converter's shift state is reset after a failure so the next character starts
            // clean.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out.push_back('?');
            continue;
        }
        out.append(buffer, std::size_t(outPtr - buffer));
    }
    iconv_close(cd);
    return out;
}

} // namespace

const TSystemLocale* UserLocale() {
    TLocaleCache& cache = Cache();
    {
        std::lock_guard<std::mutex> guard(cache.Lock);
        // ReadUserLocale takes the lock itself, so it runs after this guard is released; two
        // threads arriving together may both read it, and the later result wins while the earlier
        // joins FormerUsers.
        if (cache.User) return cache.User;
    }
    ReadUserLocale();
    std::lock_guard<std::mutex> guard(cache.Lock);
    return cache.User;
}

void ReadUserLocale() {
    TSystemLocale* made = MakeLocale("");
    if (!made) made = MakeLocale("C");
    TLocaleCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    // The replaced locale is kept, not freed, because callers may still hold its pointer.
    if (cache.User) cache.FormerUsers.push_back(cache.User);
    cache.User = made;
}

const TSystemLocale* FindSystemLocale(const std::string& Name) {
    TLocaleCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    auto it = cache.Named.find(Name);
    if (it != cache.Named.end()) return it->second;
    // An empty name is refused because newlocale would read it as the environment's locale; failed
    // names are not cached and are tried again on the next lookup.
    TSystemLocale* made = Name.empty() ? nullptr : MakeLocale(Name.c_str());
    if (made) cache.Named.emplace(Name, made);
    return made;
}

std::string LocaleCharset(const TSystemLocale* Locale) {
    const char* name = nl_langinfo_l(CODESET, Locale->Handle);
    return name ? name : "";
}

int LocaleCompare(const TSystemLocale* Locale, std::u32string_view A, std::u32string_view B,
                  bool IgnoreCase) {
    const std::wstring a = WideOf(A, Locale, IgnoreCase), b = WideOf(B, Locale, IgnoreCase);
    // Sign reduces the collation result to -1, 0 or 1.
    return Sign(wcscoll_l(a.c_str(), b.c_str(), Locale->Handle));
}

int LocaleCompareBytes(const TSystemLocale* Locale, std::u32string_view A, std::u32string_view B,
                       bool IgnoreCase) {
    const std::string a = BytesOf(WideOf(A, Locale, IgnoreCase), Locale);
    const std::string b = BytesOf(WideOf(B, Locale, IgnoreCase), Locale);
    return Sign(strcoll_l(a.c_str(), b.c_str(), Locale->Handle));
}
