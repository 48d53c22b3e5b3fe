/*
 * Answers processor-feature queries with the identification instruction, times intervals on the
 * monotonic clock, and keeps one module-wide theme link. CpuSupports sends AVX2 and AVX-512 to
 * their own checks and reads the older sets through the FeatureMasks table. InitRasterSystem
 * creates the link once and restarts GlobalPerfTimer. DoneRasterSystem frees the link, and
 * ThemeLink returns null until the next InitRasterSystem.
 */
#include "raster/RasterSystem.h"

#include "platform/forms/DesktopServices.h"
#include "platform/forms/Themes.h"
#include "platform/system/Cpu.h"

#include <cctype>
#include <string>

#include <ctime>

namespace {

struct TFeatureMask {
    bool Extended; // tested against leaf 0x80000001 rather than leaf 1
    std::uint32_t Mask;
};

// Indexed by TCpuInstruction. Extended MMX is special-cased below: SSE
// implies it, otherwise the extended word decides.
constexpr TFeatureMask FeatureMasks[6] = {
    {false, 0x00800000}, {true, 0x00400000},  {false, 0x02000000},
    {false, 0x04000000}, {true, 0x80000000u}, {true, 0x40000000},
};

// Owned by the module: made by InitRasterSystem, freed by DoneRasterSystem,
// so no destructor runs at exit in an order of its own.
TThemeLink* GThemeLink = nullptr;

// A clock that wall-clock changes do not move, so the difference of two reads is elapsed time;
// both the timer and the tick count read it.
std::int64_t MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

// AVX2 needs the processor's bit (leaf 7) and the system's consent to save
// the 256-bit registers.
static bool HasAvx2() {
    // Leaf 7 is read only when the highest standard leaf reaches it; bit 5 of its EBX is the
    // processor's AVX2 bit.
    if (CpuidMaxLeaf(0) < 7 || !OsSavesAvxState()) return false;
    return (Cpuid(7, 0).EBX & (1u << 5)) != 0;
}

static bool HasAvx512() {
    if (CpuidMaxLeaf(0) < 7 || !OsSavesAvx512State()) return false;
    // Foundation (16), double/quad words (17), bytes/words (30), 128/256-bit
    // lanes (31); fused multiply-add is bit 12 of leaf 1.
    const std::uint32_t wanted = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
    return (Cpuid(7, 0).EBX & wanted) == wanted && (Cpuid(1).ECX & (1u << 12)) != 0;
}

bool CpuSupports(TCpuInstruction Instruction) {
    if (Instruction == ciAVX2) return HasAvx2();
    if (Instruction == ciAVX512) return HasAvx512();
    // Values outside the six table entries answer False instead of indexing past FeatureMasks.
    if (Instruction < ciMMX || Instruction > ci3DNowExt) return false;
    if (CpuidMaxLeaf(0) < 1) return false;
    const TCpuidRegs leaf1 = Cpuid(1);
    // Bits 8 to 11 of EAX hold the family; any family of 4 or lower answers False for every table
    // entry.
    if (((leaf1.EAX >> 8) & 15) <= 4) return false;
    const std::uint32_t standard = leaf1.EDX;
    const TFeatureMask& m = FeatureMasks[Instruction];
    if (Instruction == ciEMMX && (standard & FeatureMasks[ciSSE].Mask)) return true;
    if (!m.Extended) return (standard & m.Mask) != 0;
    // The extended leaf is read only when the highest extended leaf lies above 0x80000000.
    if (CpuidMaxLeaf(0x80000000) <= 0x80000000u) return false;
    return (Cpuid(0x80000001).EDX & m.Mask) != 0;
}

TPerfTimer GlobalPerfTimer;

void TPerfTimer::Start() {
    FStart = MonotonicNanoseconds();
}

std::int64_t TPerfTimer::ReadValue() {
    FStop = MonotonicNanoseconds();
    // The clock counts nanoseconds, so the divisor is fixed at 10^9 and the quotient comes out in
    // microseconds.
    FFrequency = 1000000000;
    // (stop - start) * 10^6 / frequency, half to even, without 64-bit overflow.
    const __int128 p = static_cast<__int128>(FStop - FStart) * 1000000;
    const __int128 q = FFrequency;
    __int128 d = p / q;
    __int128 r = p % q;
    if (r < 0) r = -r;
    // Division truncates toward zero, so twice the remainder's size against the divisor picks the
    // rounding: 1500 ns gives p = 1.5e9, d = 1, twice = 0 with d odd, so 2; 2500 ns gives d = 2,
    // even, and stays 2.
    const __int128 twice = 2 * r - q;
    if (twice > 0 || (twice == 0 && (d % 2) != 0)) d += p < 0 ? -1 : 1;
    return static_cast<std::int64_t>(d);
}

Cardinal GetTickCountValue() {
    // Whole milliseconds cut to 32 bits, so the value wraps every 2^32 ms.
    return static_cast<Cardinal>(static_cast<std::uint64_t>(MonotonicNanoseconds() / 1000000));
}

TThemeLink::TThemeLink() {
    Load();
    FUseXPThemes = CanUseXPThemes();
    if (FUseXPThemes) OpenThemes();
    FListener = AddDesktopThemeListener([this] { ThemeChanged(); });
}

TThemeLink::~TThemeLink() {
    RemoveDesktopThemeListener(FListener);
    CloseThemes();
    Unload();
}

bool TThemeLink::Load() {
    FLoaded = IsThemeActive();
    return FLoaded;
}

void TThemeLink::Unload() {
    FLoaded = false;
}

bool TThemeLink::CanUseXPThemes() const {
    // IsThemeActive is asked again, so a theme that went away after Load gives False.
    return FLoaded && IsThemeActive();
}

void TThemeLink::OpenThemes() {
    FScrollbarTheme = OpenThemeData("SCROLLBAR");
    FGlobalsTheme = OpenThemeData("GLOBALS");
}

void TThemeLink::CloseThemes() {
    CloseThemeData(FScrollbarTheme);
    CloseThemeData(FGlobalsTheme);
    FScrollbarTheme = nullptr;
    FGlobalsTheme = nullptr;
}

HTHEME TThemeLink::Theme(const char* ClassName) const {
    if (ClassName == nullptr) return nullptr;
    std::string name(ClassName);
    // The cast to unsigned char keeps negative bytes away from std::toupper; the match is then
    // case-insensitive, so "ScrollBar" finds the scroll-bar handle.
    for (char& c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (name == "SCROLLBAR") return FScrollbarTheme;
    if (name == "GLOBALS") return FGlobalsTheme;
    return nullptr;
}

void TThemeLink::ThemeChanged() {
    // The old handles are always closed first; if the new theme is not used they stay null, so
    // Theme returns null.
    CloseThemes();
    Unload();
    Load();
    FUseXPThemes = CanUseXPThemes();
    if (FUseXPThemes) OpenThemes();
    ++FChanges;
}

TThemeLink* ThemeLink() {
    return GThemeLink;
}

void InitRasterSystem() {
    // A second call keeps the existing link, but the timer is reset and restarted each time.
    if (!GThemeLink) GThemeLink = new TThemeLink();
    GlobalPerfTimer = TPerfTimer();
    GlobalPerfTimer.Start();
}

void DoneRasterSystem() {
    delete GThemeLink;
    // Nulled so ThemeLink reports no link and a later InitRasterSystem builds a new one.
    GThemeLink = nullptr;
}
