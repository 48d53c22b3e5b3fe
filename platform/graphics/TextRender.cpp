/*
 * Turns logical font descriptions into toolkit fonts, measures text with them and draws text into
 * a raw 32-bit pixel surface. Face names are resolved to installed families through a
 * case-insensitive lookup, a fixed substitution table and a fallback family, and the results are
 * memoised. Built fonts and their metrics live in a least-recently-used cache keyed by the whole
 * description and shared across threads under one mutex. Drawing fetches the cached entry under
 * the lock, then, outside it, renders the text into a private mask with a fresh font. Finally it
 * blends that mask into the surface in the requested colour.
 */
#include "platform/graphics/TextRender.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/base/Rounding.h"
#include "platform/graphics/QtSupport.h"

namespace {

// Pixel sizes beyond this are clamped: nothing the program draws comes
// close, and it keeps a hostile document from asking for giant glyphs.
constexpr int MaxPixelSize = 4096;
// A description with no height asks for the system's default cell.
constexpr int DefaultCellHeight = 16;
// At most this many descriptions keep built fonts; beyond that, the least recently used one is
// dropped.
constexpr std::size_t CacheCapacity = 64;

struct TSubstitution {
    const char* Name;
    const char* First;
    const char* Second;
};

// Each requested name maps to two candidates, tried in order when the name itself is not
// installed.
constexpr TSubstitution Substitutions[] = {
    {"MS Sans Serif", "Liberation Sans", "DejaVu Sans"},
    {"Arial", "Liberation Sans", "DejaVu Sans"},
    {"Times New Roman", "Liberation Serif", "DejaVu Serif"},
    {"Courier New", "Liberation Mono", "DejaVu Sans Mono"},
    {"Segoe UI", "DejaVu Sans", "Liberation Sans"},
    {"Tahoma", "DejaVu Sans", "Liberation Sans"},
    {"Verdana", "DejaVu Sans", "Liberation Sans"},
};

constexpr char FallbackFamily[] = "DejaVu Sans";

// Compares byte by byte, folding only ASCII letters, so names that differ in non-ASCII case do not
// match.
bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

struct TFontEntry {
    QFont Font;
    TTextMetric Metric;
    bool Antialiased = false;
    // What the font was made of, for making it again (DrawingFont).
    QString Family;
    // Percentage of the natural average width, set when the description asks for a width.
    int Stretch = 0; // 0: the family's own
};

// The cache is shared by every thread and used under the lock; measuring
// goes through its fonts there too. Drawing, the long part, happens outside
// it with a font of its own (DrawingFont).
struct TTextState {
    std::mutex Mutex;
    // The front of the list is the most recently used entry. Index maps each description to its
    // list node, so lookups and moves to the front take constant time.
    std::list<std::pair<TLogFont, std::shared_ptr<TFontEntry>>> Lru;
    std::unordered_map<TLogFont, decltype(Lru)::iterator, TLogFontHash> Index;
    // Maps each requested name to the family it resolved to, for the life of the process.
    std::unordered_map<std::string, std::string> Resolved;
    // The family list is read from the font database on first need and is not reread here.
    QStringList Families;
    bool FamiliesLoaded = false;
    // Counts the calls to BuildEntry; FontCacheBuildCount reads it.
    int Builds = 0;
};

TTextState& State() {
    // Never destroyed: it holds toolkit fonts, which must not outlive the
    // (never destroyed) application object's font database.
    static TTextState* S = new TTextState;
    return *S;
}

// Returns the database's own spelling of the first family that matches Name, ignoring ASCII case,
// or "" when none does. The caller holds the lock.
std::string InstalledFamily(TTextState& S, std::string_view Name) {
    if (!S.FamiliesLoaded) {
        S.Families = QFontDatabase::families();
        S.FamiliesLoaded = true;
    }
    for (const QString& f : S.Families) {
        QByteArray u = f.toUtf8();
        if (SameTextAscii(std::string_view(u.constData(), std::size_t(u.size())), Name))
            return std::string(u.constData(), std::size_t(u.size()));
    }
    return {};
}

// Tries the name itself, then its table substitutes, then the fallback if it is installed. When
// nothing is installed, it returns the name as given, or the fallback name when the name is empty.
// "default" is read as the first table entry's name.
std::string ResolveLocked(TTextState& S, std::string_view FaceName) {
    std::string Name(FaceName);
    if (SameTextAscii(Name, "default")) Name = "MS Sans Serif";
    auto Cached = S.Resolved.find(Name);
    if (Cached != S.Resolved.end()) return Cached->second;

    std::string Result;
    if (!Name.empty()) Result = InstalledFamily(S, Name);
    if (Result.empty()) {
        for (const TSubstitution& t : Substitutions) {
            if (!SameTextAscii(Name, t.Name)) continue;
            Result = InstalledFamily(S, t.First);
            if (Result.empty()) Result = InstalledFamily(S, t.Second);
            break;
        }
    }
    if (Result.empty()) Result = InstalledFamily(S, FallbackFamily);
    if (Result.empty()) Result = Name.empty() ? std::string(FallbackFamily) : Name;
    // The memo is keyed after the "default" mapping, so both spellings share one entry, and
    // emplace keeps the first result for a name.
    S.Resolved.emplace(Name, Result);
    return Result;
}

bool IsAntialiasedQuality(std::uint8_t Quality) {
    return Quality >= fqAntialiased;
}

// Everything of an entry's font but its size.
void SetFontLook(QFont& F, const TLogFont& Log, const TFontEntry& E) {
    F.setFamily(E.Family);
    // Zero or a negative weight means normal; any other weight is clamped to 1..1000.
    int Weight = Log.Weight <= 0 ? FW_NORMAL : std::clamp(Log.Weight, 1, 1000);
    F.setWeight(QFont::Weight(Weight));
    F.setItalic(Log.Italic);
    F.setUnderline(Log.Underline);
    F.setStrikeOut(Log.StrikeOut);
    F.setKerning(false);
    F.setHintingPreference(QFont::PreferFullHinting);
    F.setStyleStrategy(
        E.Antialiased ? QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias)
                      : QFont::NoAntialias);
    // A value of 1 in the low two bits of PitchAndFamily requests fixed pitch; other values leave
    // the family's own pitch.
    if ((Log.PitchAndFamily & 3) == 1) F.setFixedPitch(true);
}

// The entry's font made anew for one drawing. The toolkit keeps the glyph
// engine a font last used inside the font, which its copies share: two
// threads must not draw with copies of one font, and each gets its own.
QFont DrawingFont(const TLogFont& Log, const TFontEntry& E, int PixelSize) {
    QFont F;
    SetFontLook(F, Log, E);
    F.setPixelSize(PixelSize);
    if (E.Stretch > 0) F.setStretch(E.Stretch);
    return F;
}

// The caller holds the lock, which ResolveLocked and the family list need.
std::shared_ptr<TFontEntry> BuildEntry(TTextState& S, const TLogFont& Log) {
    auto E = std::make_shared<TFontEntry>();
    E->Antialiased = IsAntialiasedQuality(Log.Quality);
    E->Family = QString::fromStdString(ResolveLocked(S, Log.FaceName));
    QFont& F = E->Font;
    SetFontLook(F, Log, *E);

    int Pixel;
    // A negative height is the em size in pixels, clamped: -12 gives 12, and -5000 gives 4096.
    if (Log.Height < 0) {
        Pixel = Log.Height < -MaxPixelSize ? MaxPixelSize : -Log.Height;
    } else {
        // A positive height is the cell (ascent + descent): scale the em from
        // the family's own proportions, then make sure the cell fits.
        int Cell = Log.Height == 0 ? DefaultCellHeight : std::min(Log.Height, MaxPixelSize);
        QFont Probe = F;
        // Probing at 256 px gives the family's cell-to-em ratio. If ascent plus descent there is
        // 298, a cell of 20 gives Round(20 × 256 / 298) = 17 px. The loop then shrinks the size
        // one pixel at a time while the rounded metrics still exceed 20.
        Probe.setPixelSize(256);
        QFontMetricsF pm(Probe);
        double Ratio = pm.ascent() + pm.descent();
        Pixel = Ratio > 0 ? Round(Cell * 256.0 / Ratio) : Cell;
        Pixel = std::clamp(Pixel, 1, MaxPixelSize);
        F.setPixelSize(Pixel);
        QFontMetrics m(F);
        while (Pixel > 1 && m.ascent() + m.descent() > Cell) {
            F.setPixelSize(--Pixel);
            m = QFontMetrics(F);
        }
    }
    F.setPixelSize(std::max(Pixel, 1));

    if (Log.Width > 0) {
        QFontMetrics m(F);
        int Natural = m.averageCharWidth();
        if (Natural > 0) {
            // Width is the wanted average character width, and the stretch is that width as a
            // percentage of the natural one. Example: Width 8 with a natural width of 7 gives
            // Round(114.3) = 114, clamped to 1..4000.
            E->Stretch = std::clamp(Round(Log.Width * 100.0 / Natural), 1, 4000);
            F.setStretch(E->Stretch);
        }
    }

    QFontMetrics m(F);
    TTextMetric& t = E->Metric;
    t.Ascent = m.ascent();
    t.Descent = m.descent();
    t.Height = t.Ascent + t.Descent;
    // Internal leading is the amount by which the cell exceeds the em size, and it is never
    // negative.
    t.InternalLeading = std::max(0, t.Height - F.pixelSize());
    t.ExternalLeading = std::max(0, m.leading());
    t.AveCharWidth = m.averageCharWidth();
    t.MaxCharWidth = m.maxWidth();
    ++S.Builds;
    return E;
}

// A hit moves its node to the front without copying. A miss builds the entry, inserts it at the
// front and trims the back down to capacity. Entries are shared, so an evicted entry that a caller
// still holds stays alive.
std::shared_ptr<TFontEntry> EntryLocked(TTextState& S, const TLogFont& Log) {
    auto It = S.Index.find(Log);
    if (It != S.Index.end()) {
        S.Lru.splice(S.Lru.begin(), S.Lru, It->second);
        return It->second->second;
    }
    auto E = BuildEntry(S, Log);
    S.Lru.emplace_front(Log, E);
    S.Index.emplace(Log, S.Lru.begin());
    while (S.Lru.size() > CacheCapacity) {
        S.Index.erase(S.Lru.back().first);
        S.Lru.pop_back();
    }
    return E;
}

QString ToQString(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

} // namespace

std::string ResolveFontFamily(std::string_view FaceName) {
    // Each entry point makes sure the toolkit's GUI application exists before it touches any font.
    EnsureGuiApplication();
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Mutex);
    return ResolveLocked(S, FaceName);
}

TTextMetric GetTextMetric(const TLogFont& Font) {
    EnsureGuiApplication();
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Mutex);
    return EntryLocked(S, Font)->Metric;
}

TSize MeasureText(const TLogFont& Font, std::string_view Text) {
    EnsureGuiApplication();
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Mutex);
    auto E = EntryLocked(S, Font);
    int Width = 0;
    // Empty text skips the toolkit call. The height always comes from the cached metrics' cell
    // height.
    if (!Text.empty()) Width = QFontMetrics(E->Font).horizontalAdvance(ToQString(Text));
    return {Width, E->Metric.Height};
}

TSize DrawText(const TPixelSurface& Surface, int X, int Y, std::string_view Text,
               const TLogFont& Font, TColor Color, const TRect* Clip) {
    EnsureGuiApplication();
    TTextState& S = State();
    std::shared_ptr<TFontEntry> E;
    int PixelSize;
    {
        std::lock_guard<std::mutex> Guard(S.Mutex);
        E = EntryLocked(S, Font);
        PixelSize = E->Font.pixelSize();
    }
    if (Text.empty()) return {0, E->Metric.Height};
    // The text is drawn with a font made fresh from the entry's settings (see DrawingFont), never
    // with the cached one.
    const QFont Drawing = DrawingFont(Font, *E, PixelSize);
    QString Str = ToQString(Text);
    QFontMetrics M(Drawing);
    const int Advance = M.horizontalAdvance(Str);
    const TSize Extent{Advance, E->Metric.Height};
    // An invalid surface still gets the measured extent, so a call without a surface only
    // measures.
    if (!Surface.Valid()) return Extent;

    // Glyphs may overhang their cell (italics, accents, negative bearings):
    // rasterise what the ink box and the cell cover together, with a margin.
    const QRect Ink = M.boundingRect(Str);
    const int Ascent = E->Metric.Ascent;
    // 64-bit arithmetic keeps a far-off X or Y and large glyph boxes from overflowing before the
    // clip. Example: a pixel size of 12 gives a margin of 2 + 3 = 5.
    const std::int64_t Margin = 2 + PixelSize / 4;
    std::int64_t L = std::int64_t(X) + std::min(0, Ink.left()) - Margin;
    std::int64_t R = std::int64_t(X) + std::max(Advance, Ink.right() + 1) + Margin;
    std::int64_t T = std::int64_t(Y) + std::min(0, Ascent + Ink.top()) - Margin;
    std::int64_t B =
        std::int64_t(Y) + std::max(E->Metric.Height, Ascent + Ink.bottom() + 1) + Margin;
    std::int64_t ClipL = 0, ClipT = 0, ClipR = Surface.Width, ClipB = Surface.Height;
    if (Clip != nullptr) {
        ClipL = std::max<std::int64_t>(ClipL, Clip->Left);
        ClipT = std::max<std::int64_t>(ClipT, Clip->Top);
        ClipR = std::min<std::int64_t>(ClipR, Clip->Right);
        ClipB = std::min<std::int64_t>(ClipB, Clip->Bottom);
    }
    // The box is cut to the surface and to Clip. If nothing is left visible, the extent is
    // returned without drawing.
    L = std::max(L, ClipL);
    T = std::max(T, ClipT);
    R = std::min(R, ClipR);
    B = std::min(B, ClipB);
    if (L >= R || T >= B) return Extent;

    const int W = int(R - L), H = int(B - T);
    // The text is painted white on transparent, so only the mask's alpha is used, as coverage.
    QImage Mask(W, H, QImage::Format_ARGB32_Premultiplied);
    if (Mask.isNull()) return Extent;
    Mask.fill(Qt::transparent);
    {
        QPainter P(&Mask);
        P.setRenderHint(QPainter::Antialiasing, E->Antialiased);
        P.setRenderHint(QPainter::TextAntialiasing, E->Antialiased);
        P.setFont(Drawing);
        P.setPen(QColor(255, 255, 255));
        // The baseline sits Ascent below Y, shifted into the mask's coordinates.
        P.drawText(QPoint(int(X - L), int(Y - T) + Ascent), Str);
    }

    const std::int32_t Rgb = ColorToRGB(Color);
    const unsigned CR = GetRValue(Rgb), CG = GetGValue(Rgb), CB = GetBValue(Rgb);
    for (int y = 0; y < H; ++y) {
        const QRgb* Src = reinterpret_cast<const QRgb*>(Mask.constScanLine(y));
        // Surface rows are Stride bytes apart, with 4 bytes per pixel in blue, green, red order.
        // The fourth byte is set to zero for every covered pixel.
        Byte* Dst = Surface.Bits + (T + y) * std::int64_t(Surface.Stride) + L * 4;
        for (int x = 0; x < W; ++x, Dst += 4) {
            unsigned c = unsigned(qAlpha(Src[x]));
            // Without antialiasing, coverage snaps to all or nothing at 128.
            if (!E->Antialiased) c = c >= 128 ? 255 : 0;
            if (c == 0) continue;
            if (c == 255) {
                Dst[0] = Byte(CB);
                Dst[1] = Byte(CG);
                Dst[2] = Byte(CR);
            } else {
                const unsigned k = 255 - c;
                // Rounded blend: coverage 128 of blue 255 over 0 gives (255 × 128 + 127) / 255 =
                // 128.
                Dst[0] = Byte((CB * c + Dst[0] * k + 127) / 255);
                Dst[1] = Byte((CG * c + Dst[1] * k + 127) / 255);
                Dst[2] = Byte((CR * c + Dst[2] * k + 127) / 255);
            }
            Dst[3] = 0;
        }
    }
    return Extent;
}

int FontCacheBuildCount() {
    TTextState& S = State();
    std::lock_guard<std::mutex> Guard(S.Mutex);
    return S.Builds;
}
