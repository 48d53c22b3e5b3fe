#include "gif/GifOptimizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "gif/GifExportOptimizer.h"
#include "gif/GifImage.h"
#include "platform/system/Parallel.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QM_VECTOR_FORM 1
#endif

// ------------------------------------------------------------ vector form

namespace {

#ifdef QM_VECTOR_FORM
bool VectorFormAvailable() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

#define QM_VECTOR_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// A table of 256 bytes looked up for 64 indices at a time, as two halves of
// 128 bytes (bit 7 of the index chooses the half).
struct TByteTable {
    __m512i Quarter[4];
    QM_VECTOR_TARGET explicit TByteTable(const Byte* Table) {
        for (int q = 0; q < 4; ++q)
            Quarter[q] = _mm512_loadu_si512(Table + 64 * q);
    }
    QM_VECTOR_TARGET __m512i Look(__m512i Index, __mmask64 High) const {
        return _mm512_mask_blend_epi8(High, _mm512_permutex2var_epi8(Quarter[0], Index, Quarter[1]),
                                      _mm512_permutex2var_epi8(Quarter[2], Index, Quarter[3]));
    }
};

// The first Count bytes of a block of 64 at Offset.
QM_VECTOR_TARGET __mmask64 BlockMask(std::int64_t Offset, std::int64_t Count) {
    return Count - Offset >= 64 ? ~__mmask64(0) : (__mmask64(1) << (Count - Offset)) - 1;
}

QM_VECTOR_TARGET void MapBytesVector(Byte* Pixels, std::int64_t Count, const Byte* To) {
    const TByteTable to(To);
    for (std::int64_t i = 0; i < Count; i += 64) {
        const __mmask64 in = BlockMask(i, Count);
        const __m512i pixel = _mm512_maskz_loadu_epi8(in, Pixels + i);
        _mm512_mask_storeu_epi8(Pixels + i, in, to.Look(pixel, _mm512_movepi8_mask(pixel)));
    }
}
#else
bool VectorFormAvailable() {
    return false;
}
#endif

bool GVectorForm = VectorFormAvailable();

} // namespace

// ------------------------------------------------------------ plain helpers

namespace {

void QuickSortCounts(TGIFUsageCount* Counts, int Lo, int Hi) {
    // Recurse on the left part, iterate on the right: the depth stays small
    // for the at most 256 entries of a colour table.
    while (Lo < Hi) {
        int i = Lo, j = Hi;
        const int pivot = Counts[Lo + (Hi - Lo) / 2].Count;
        do {
            while (Counts[i].Count > pivot)
                ++i;
            while (Counts[j].Count < pivot)
                --j;
            if (i <= j) {
                std::swap(Counts[i], Counts[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (Lo < j) QuickSortCounts(Counts, Lo, j);
        Lo = i;
    }
}

} // namespace

void SortUsageCounts(std::span<TGIFUsageCount> Counts) {
    if (Counts.size() > 1) QuickSortCounts(Counts.data(), 0, int(Counts.size()) - 1);
}

namespace {

// Scans of a row against the transparent index, a word of 8 pixels at a
// time: a word holding only T gives 0 once T is spread over its bytes.
constexpr std::uint64_t SpreadByte(Byte Value) {
    return 0x0101010101010101u * Value;
}

std::uint64_t LoadWord(const Byte* Pixels) {
    std::uint64_t word;
    std::memcpy(&word, Pixels, sizeof word);
    return word;
}

// The positions, in memory order, of the first and the last nonzero byte
// of a word.
int FirstNonzeroByte(std::uint64_t Word) {
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(Word) / 8;
    return std::countl_zero(Word) / 8;
}

int LastNonzeroByte(std::uint64_t Word) {
    if constexpr (std::endian::native == std::endian::little) return 7 - std::countl_zero(Word) / 8;
    return 7 - std::countr_zero(Word) / 8;
}

// The first column of [From, To) whose pixel is not T; To when none.
int FirstOpaqueColumn(const Byte* Row, int From, int To, Byte T) {
    const std::uint64_t spread = SpreadByte(T);
    int x = From;
    for (; x + 8 <= To; x += 8)
        if (const std::uint64_t other = LoadWord(Row + x) ^ spread)
            return x + FirstNonzeroByte(other);
    for (; x < To; ++x)
        if (Row[x] != T) return x;
    return To;
}

// The last column of [From, To) whose pixel is not T; From - 1 when none.
int LastOpaqueColumn(const Byte* Row, int From, int To, Byte T) {
    const std::uint64_t spread = SpreadByte(T);
    int x = To;
    for (; x - 8 >= From; x -= 8)
        if (const std::uint64_t other = LoadWord(Row + x - 8) ^ spread)
            return x - 8 + LastNonzeroByte(other);
    for (; x > From; --x)
        if (Row[x - 1] != T) return x - 1;
    return From - 1;
}

// Whether a row holds a pixel other than T; blocks of 64 pixels are
// folded together without a branch (vector instructions).
bool RowHasOpaque(const Byte* Row, int Width, Byte T) {
    int x = 0;
    for (; x + 64 <= Width; x += 64) {
        Byte other = 0;
        for (int k = 0; k < 64; ++k)
            other |= Byte(Row[x + k] ^ T);
        if (other != 0) return true;
    }
    for (; x < Width; ++x)
        if (Row[x] != T) return true;
    return false;
}

} // namespace

TRect FindOpaqueBounds(const Byte* Pixels, int Width, int Height, Byte Transparent) {
    // The first and the last rows holding an opaque pixel; between them,
    // each row is searched only left of the leftmost opaque column found so
    // far and right of the rightmost one.
    if (Pixels == nullptr || Width <= 0 || Height <= 0) return {};
    const auto row = [&](int y) { return Pixels + std::size_t(y) * std::size_t(Width); };
    int top = 0;
    while (top < Height && !RowHasOpaque(row(top), Width, Transparent))
        ++top;
    if (top == Height) return {};
    int bottom = Height - 1;
    while (!RowHasOpaque(row(bottom), Width, Transparent))
        --bottom;
    int left = Width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        left = FirstOpaqueColumn(row(y), 0, left, Transparent);
        right = LastOpaqueColumn(row(y), right + 1, Width, Transparent);
    }
    return {left, top, right + 1, bottom + 1};
}

std::vector<int> UsageRemap(std::span<const TGIFUsageCount> Counts, int& UsedCount) {
    std::vector<int> map(Counts.size());
    UsedCount = int(Counts.size());
    for (std::size_t i = 0; i < Counts.size(); ++i) {
        const int old = Counts[i].Index;
        if (old >= 0 && std::size_t(old) < map.size()) map[std::size_t(old)] = int(i);
        if (Counts[i].Count == 0 && UsedCount == int(Counts.size())) UsedCount = int(i);
    }
    return map;
}

// ------------------------------------------------------- colour-map optimise

namespace {

// One (0, i) pair per entry.
void ResetHistogram(const TGIFColorMap& Map, std::vector<TGIFUsageCount>& Histogram) {
    Histogram.assign(std::size_t(Map.Count()), {});
    for (int i = 0; i < Map.Count(); ++i)
        Histogram[std::size_t(i)].Index = i;
}

void CountPixels(const TGIFSubImage& Frame, std::vector<TGIFUsageCount>& Histogram) {
    // Four tallies in turn, so that a run of one index does not wait on its
    // own count at every pixel.
    std::array<std::array<std::uint64_t, 256>, 4> tally{};
    const Byte* p = Frame.Data();
    const std::int64_t n = Frame.DataSize();
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++tally[0][p[i]];
        ++tally[1][p[i + 1]];
        ++tally[2][p[i + 2]];
        ++tally[3][p[i + 3]];
    }
    for (; i < n; ++i)
        ++tally[0][p[i]];
    for (std::size_t k = 0; k < Histogram.size() && k < 256; ++k)
        Histogram[k].Count += int(tally[0][k] + tally[1][k] + tally[2][k] + tally[3][k]);
}

void RemapFrame(TGIFSubImage& Frame, const std::vector<int>& Map) {
    // Indices past the map stay as they are.
    std::array<Byte, 256> to;
    for (std::size_t v = 0; v < 256; ++v)
        to[v] = v < Map.size() ? Byte(Map[v]) : Byte(v);
    Byte* p = Frame.Data();
    const std::int64_t n = Frame.DataSize();
#ifdef QM_VECTOR_FORM
    if (GVectorForm)
        MapBytesVector(p, n, to.data());
    else
#endif
        for (std::int64_t i = 0; i < n; ++i)
            p[i] = to[p[i]];
    if (TGIFGraphicControlExtension* gce = Frame.GraphicControlExtension()) {
        const int t = gce->TransparentColorIndex();
        if (std::size_t(t) < Map.size()) gce->SetTransparentColorIndex(Map[std::size_t(t)]);
    }
    Frame.FreeBitmap();
    Frame.FreeMask();
}

bool UsesMap(const TGIFSubImage& Frame, const TGIFColorMap& Map) {
    return &Frame.ActiveColorMap() == &Map;
}

// Calls Action for each frame of Header's image that uses Map; false when
// there is no image.
template <class TAction>
bool ForFramesUsing(TGIFHeader* Header, const TGIFColorMap& Map, TAction Action) {
    TGIFImage* image = Header ? Header->Image() : nullptr;
    if (image == nullptr) return false;
    TGIFImageList& frames = image->Images();
    for (int i = 0; i < frames.ItemCount(); ++i) {
        TGIFSubImage* frame = frames.FrameAt(i);
        if (UsesMap(*frame, Map)) Action(*frame);
    }
    return true;
}

} // namespace

void TGIFColorMap::BuildHistogram(std::vector<TGIFUsageCount>& Histogram) {
    ResetHistogram(*this, Histogram);
}

void TGIFColorMap::MapImages(const std::vector<int>& Map) {}

bool TGIFColorMap::Optimize() {
    if (Count() < 2) return false;
    SetSorted(true);
    std::vector<TGIFUsageCount> histogram;
    BuildHistogram(histogram);
    SortUsageCounts(histogram);
    bool identity = true;
    for (std::size_t i = 0; i < histogram.size() && identity; ++i)
        identity = histogram[i].Index == int(i);
    if (identity) return true;

    int used = 0;
    const std::vector<int> map = UsageRemap(histogram, used);
    // Pixels and transparent indices first, while every old index is still
    // valid in the map.
    MapImages(map);
    const std::vector<Byte> old(Data(), Data() + std::size_t(Count()) * 3);
    std::vector<TColor> colors(static_cast<std::size_t>(used));
    for (std::size_t i = 0; i < std::size_t(used); ++i) {
        const Byte* t = old.data() + std::size_t(histogram[i].Index) * 3;
        colors[i] = TColor(t[0] | (t[1] << 8) | (t[2] << 16));
    }
    Clear();
    for (TColor c : colors)
        Add(c);
    SetSorted(true);
    Changed();
    return true;
}

void TGIFGlobalColorMap::BuildHistogram(std::vector<TGIFUsageCount>& Histogram) {
    ResetHistogram(*this, Histogram);
    if (!ForFramesUsing(FHeader, *this,
                        [&](TGIFSubImage& Frame) { CountPixels(Frame, Histogram); }))
        return;
    // The logical screen's background colour may be shown without any pixel
    // using it: keep it in the table.
    const int background = FHeader->BackgroundColorIndex();
    if (background < int(Histogram.size()) && Histogram[std::size_t(background)].Count == 0)
        Histogram[std::size_t(background)].Count = 1;
}

void TGIFGlobalColorMap::MapImages(const std::vector<int>& Map) {
    if (!ForFramesUsing(FHeader, *this, [&](TGIFSubImage& Frame) { RemapFrame(Frame, Map); }))
        return;
    const int background = FHeader->BackgroundColorIndex();
    if (std::size_t(background) < Map.size())
        FHeader->SetBackgroundColorIndex(Byte(Map[std::size_t(background)]));
}

void TGIFLocalColorMap::BuildHistogram(std::vector<TGIFUsageCount>& Histogram) {
    ResetHistogram(*this, Histogram);
    if (FSubImage && UsesMap(*FSubImage, *this)) CountPixels(*FSubImage, Histogram);
}

void TGIFLocalColorMap::MapImages(const std::vector<int>& Map) {
    if (FSubImage && UsesMap(*FSubImage, *this)) RemapFrame(*FSubImage, Map);
}

// ------------------------------------------------------------- frame steps

namespace {

int TransparentIndexOf(const TGIFSubImage& Frame) {
    const TGIFGraphicControlExtension* gce = Frame.GraphicControlExtension();
    return Frame.Transparent() && gce ? gce->TransparentColorIndex() : -1;
}

int DisposalOf(const TGIFSubImage& Frame) {
    const TGIFGraphicControlExtension* gce = Frame.GraphicControlExtension();
    return gce ? int(gce->Disposal()) : 0;
}

bool ContainsIndex(const TGIFSubImage& Frame, int Index) {
    if (Index < 0 || Index > 255 || Frame.DataSize() == 0) return false;
    return std::memchr(Frame.Data(), Index, std::size_t(Frame.DataSize())) != nullptr;
}

// The frame shown before frame B: frames going back to the picture before
// them are passed over.
int ShownBefore(const TGIFImageList& Frames, int B) {
    int p = B - 1;
    while (p > 0 && DisposalOf(*Frames.FrameAt(p)) == gdRestorePrevious &&
           Frames.FrameAt(p)->GraphicControlExtension() != nullptr)
        --p;
    return p;
}

long long LocalMapPixels(const TGIFImageList& Frames) {
    long long pixels = 0;
    for (int i = 0; i < Frames.ItemCount(); ++i)
        if (Frames.FrameAt(i)->ColorMap().Count() > 0) pixels += Frames.FrameAt(i)->DataSize();
    return pixels;
}

} // namespace

std::array<int, 256> TransparentIndexFrames(const TGIFImageList& Frames) {
    std::array<int, 256> first;
    first.fill(INT_MAX);
    for (int i = Frames.ItemCount() - 1; i >= 0; --i)
        NoteTransparentIndex(first, *Frames.FrameAt(i), i);
    return first;
}

void NoteTransparentIndex(std::array<int, 256>& First, const TGIFSubImage& Frame, int Position) {
    if (Frame.ColorMap().Count() != 0) return;
    const int index = TransparentIndexOf(Frame);
    if (index >= 0 && Position < First[std::size_t(index)]) First[std::size_t(index)] = Position;
}

namespace {

// Each index of a map as one number, so that two pixels show the same colour
// exactly when their numbers are equal: an index in the map gives its RGB
// triple; one past the map's end matches only itself in the same map (Tag
// | index, with a Tag of 1 or 2 above the 24 colour bits per map).
using TColorKeys = std::array<std::uint32_t, 256>;

// A number no index has: a previous frame's transparent pixels show
// nothing to merge with.
constexpr std::uint32_t NoColorKey = 0xFFFFFFFFu;

void FillColorKeys(const TGIFColorMap& Map, std::uint32_t Tag, TColorKeys& Keys) {
    const Byte* t = Map.Data();
    const int count = std::min(Map.Count(), 256);
    for (int i = 0; i < count; ++i)
        Keys[std::size_t(i)] = std::uint32_t(t[3 * i]) | std::uint32_t(t[3 * i + 1]) << 8 |
                               std::uint32_t(t[3 * i + 2]) << 16;
    for (int i = count; i < 256; ++i)
        Keys[std::size_t(i)] = Tag << 24 | std::uint32_t(i);
}

bool Croppable(const TGIFSubImage& Frame) {
    // The area a "restore to background" frame clears after it is shown is
    // its rectangle: cropping would clear less.
    const TGIFGraphicControlExtension* gce = Frame.GraphicControlExtension();
    return !Frame.Empty() && Frame.Transparent() && gce != nullptr &&
           gce->Disposal() != gdRestoreBackground;
}

TRect OpaqueBounds(const TGIFSubImage& Frame) {
    return FindOpaqueBounds(Frame.Data(), Frame.Width(), Frame.Height(),
                            Frame.GraphicControlExtension()->TransparentColorIndex());
}

// A merge of a frame with the frame before it: what it reads of the two,
// taken before either changes, and where its changes start.
struct TMergePlan {
    TRect Overlap;
    bool WasTransparent = false;
    int Transparent = -1; // -1 until the frame has a transparent index
    bool SharedMap = false;
    TColorKeys Keys, PreviousKeys;
    int FromY = 0, FromX = 0; // the first pixel that may change, in row order
    // For large overlaps, what becomes of each pair of a pixel and the pixel
    // beneath it, at Pixel * 256 + Under: one look-up per pixel.
    std::vector<Byte> Merged;
    // The same for the vector form: colours as classes, each the lowest
    // index of the frame's table showing that colour, for the frame's
    // indices and for those beneath (Shows: 0xFF where the frame's table
    // has the colour beneath at all).
    struct TClasses {
        Byte Pixel[256];
        Byte Under[256];
        Byte Shows[256];
    };
    std::unique_ptr<TClasses> Classes;
};

// The overlap from which a table saves more than it costs.
constexpr std::int64_t MergedTablePixels = 1 << 15;

void FillMergedTable(TMergePlan& Plan) {
    if (GVectorForm) {
        auto& c = *(Plan.Classes = std::make_unique<TMergePlan::TClasses>());
        // The frame's keys in order, each with its lowest index first.
        std::array<std::pair<std::uint32_t, int>, 256> sorted;
        for (int i = 0; i < 256; ++i)
            sorted[std::size_t(i)] = {Plan.Keys[std::size_t(i)], i};
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < 256; ++i)
            c.Pixel[sorted[i].second] =
                Byte(i > 0 && sorted[i].first == sorted[i - 1].first ? c.Pixel[sorted[i - 1].second]
                                                                     : sorted[i].second);
        for (int u = 0; u < 256; ++u) {
            const std::uint32_t key = Plan.PreviousKeys[std::size_t(u)];
            const auto found = std::lower_bound(sorted.begin(), sorted.end(),
                                                std::pair<std::uint32_t, int>{key, 0});
            const bool shows = found != sorted.end() && found->first == key;
            c.Under[u] = shows ? Byte(found->second) : 0;
            c.Shows[u] = shows ? 0xFF : 0;
        }
        return;
    }
    Plan.Merged.resize(256 * 256);
    const Byte t = Byte(Plan.Transparent);
    for (int pixel = 0; pixel < 256; ++pixel) {
        const std::uint32_t key = Plan.Keys[std::size_t(pixel)];
        Byte* merged = Plan.Merged.data() + std::size_t(pixel) * 256;
        for (int under = 0; under < 256; ++under)
            merged[under] = key == Plan.PreviousKeys[std::size_t(under)] ? t : Byte(pixel);
    }
}

#ifdef QM_VECTOR_FORM
QM_VECTOR_TARGET void MergeRowVector(Byte* Row, const Byte* Under, int Count,
                                     const TMergePlan::TClasses& Classes, Byte T) {
    const TByteTable pixelClass(Classes.Pixel), underClass(Classes.Under), shows(Classes.Shows);
    const __m512i t = _mm512_set1_epi8(char(T));
    for (int x = 0; x < Count; x += 64) {
        const __mmask64 in = BlockMask(x, Count);
        const __m512i pixel = _mm512_maskz_loadu_epi8(in, Row + x);
        const __m512i under = _mm512_maskz_loadu_epi8(in, Under + x);
        const __mmask64 pixelHigh = _mm512_movepi8_mask(pixel);
        const __mmask64 underHigh = _mm512_movepi8_mask(under);
        const __m512i shown = shows.Look(under, underHigh);
        const __mmask64 same = _mm512_cmpeq_epi8_mask(pixelClass.Look(pixel, pixelHigh),
                                                      underClass.Look(under, underHigh)) &
                               _mm512_test_epi8_mask(shown, shown);
        _mm512_mask_storeu_epi8(Row + x, same & in, t);
    }
}
#endif

void FillMergeKeys(const TGIFSubImage& Frame, const TGIFSubImage& Previous, TMergePlan& Plan) {
    const TGIFColorMap& map = Frame.ActiveColorMap();
    const TGIFColorMap& previousMap = Previous.ActiveColorMap();
    Plan.SharedMap = &previousMap == &map;
    FillColorKeys(map, 1, Plan.Keys);
    FillColorKeys(previousMap, Plan.SharedMap ? 1 : 2, Plan.PreviousKeys);
    const int previousT = TransparentIndexOf(Previous);
    if (previousT >= 0) Plan.PreviousKeys[std::size_t(previousT)] = NoColorKey;
}

// False when the merge leaves the frame as it is.
bool PlanMerge(const TGIFSubImage& Frame, const TGIFSubImage& Previous, TMergePlan& Plan) {
    if (&Previous == &Frame || Frame.Empty() || Previous.Empty()) return false;
    const int previousDisposal = DisposalOf(Previous);
    if (previousDisposal == gdRestoreBackground || previousDisposal == gdRestorePrevious)
        return false;
    if (!IntersectRect(Plan.Overlap, Frame.BoundsRect(), Previous.BoundsRect())) return false;
    Plan.Transparent = TransparentIndexOf(Frame);
    Plan.WasTransparent = Plan.Transparent >= 0;
    const int count = Frame.ActiveColorMap().Count();
    if (!Plan.WasTransparent && (count == 0 || count >= GIFMaxColors)) return false;
    FillMergeKeys(Frame, Previous, Plan);
    Plan.FromY = Plan.Overlap.Top;
    Plan.FromX = Plan.Overlap.Left;
    return true;
}

std::size_t OffsetOf(const TGIFSubImage& Frame, int X, int Y) {
    return std::size_t(Y - Frame.Top()) * std::size_t(Frame.Width()) +
           std::size_t(X - Frame.Left());
}

// The first pixel of the overlap, in row order, showing the colour beneath
// it; false when there is none.
bool FindFirstMatch(const TGIFSubImage& Frame, const TGIFSubImage& Previous, TMergePlan& Plan) {
    const TRect& o = Plan.Overlap;
    const int n = o.Width();
    for (int y = o.Top; y < o.Bottom; ++y) {
        const Byte* row = Frame.Data() + OffsetOf(Frame, o.Left, y);
        const Byte* under = Previous.Data() + OffsetOf(Previous, o.Left, y);
        for (int x = 0; x < n; ++x)
            if (Plan.Keys[row[x]] == Plan.PreviousKeys[under[x]]) {
                Plan.FromY = y;
                Plan.FromX = o.Left + x;
                return true;
            }
    }
    return false;
}

// Whether a pixel holds Index or above.
bool HasIndexFrom(const Byte* Pixels, std::int64_t Count, int Index) {
    Byte highest = 0;
    for (std::int64_t i = 0; i < Count; ++i)
        highest = std::max(highest, Pixels[i]);
    return highest >= Index;
}

// The transparent index of a frame that has none, once a merge needs it;
// -1 when every index is taken.
int ChooseTransparent(TGIFSubImage& Frame, const std::array<int, 256>* FirstFrameOfIndex) {
    TGIFColorMap& map = Frame.ActiveColorMap();
    const Byte* pixels = Frame.Data();
    const std::int64_t size = Frame.DataSize();
    if (Frame.ColorMap().Count() == 0 && Frame.Image() != nullptr) {
        // Share the index the first frame of the global map already made
        // transparent, unless this frame shows that index itself.
        const std::array<int, 256> first = FirstFrameOfIndex
                                               ? *FirstFrameOfIndex
                                               : TransparentIndexFrames(Frame.Image()->Images());
        std::array<bool, 256> shown{};
        for (std::int64_t i = 0; i < size; ++i)
            shown[pixels[i]] = true;
        int best = -1;
        for (int index = 0; index < map.Count() && index < 256; ++index)
            if (first[std::size_t(index)] != INT_MAX && !shown[std::size_t(index)] &&
                (best < 0 || first[std::size_t(index)] < first[std::size_t(best)]))
                best = index;
        if (best >= 0) return best;
    }
    // A new entry: an existing black one may be in use by opaque pixels.
    // A frame read from a file may use indices past its table (shown
    // black): the entries up to the first index no pixel uses are added
    // black, so that those pixels keep showing black, and that index
    // becomes the transparent one.
    int index = map.Count();
    if (HasIndexFrom(pixels, size, index)) {
        std::array<bool, 256> used{};
        for (std::int64_t i = 0; i < size; ++i)
            used[pixels[i]] = true;
        while (index < GIFMaxColors && used[std::size_t(index)])
            ++index;
    }
    if (index == GIFMaxColors) return -1;
    while (map.Count() <= index)
        map.Add(clBlack);
    return index;
}

// Gives a frame without transparency its transparent index when a pixel
// shows the colour beneath it, and notes where that pixel is. False when
// no pixel may change.
bool StartMerge(TGIFSubImage& Frame, const TGIFSubImage& Previous, TMergePlan& Plan,
                const std::array<int, 256>* FirstFrameOfIndex) {
    if (!Plan.WasTransparent) {
        if (!FindFirstMatch(Frame, Previous, Plan)) return false;
        Plan.Transparent = ChooseTransparent(Frame, FirstFrameOfIndex);
        if (Plan.Transparent < 0) return false;
        // Black entries were added: to the previous frame's map too when the
        // two share it.
        if (Plan.SharedMap)
            FillMergeKeys(Frame, Previous, Plan);
        else
            FillColorKeys(Frame.ActiveColorMap(), 1, Plan.Keys);
    }
    if (std::int64_t(Plan.Overlap.Width()) * Plan.Overlap.Height() >= MergedTablePixels)
        FillMergedTable(Plan);
    return true;
}

// Turns transparent the pixels of the overlap's rows [Top, Bottom) that
// show the colour beneath them (from the plan's first pixel on).
void MergeRows(TGIFSubImage& Frame, const TGIFSubImage& Previous, const TMergePlan& Plan, int Top,
               int Bottom) {
    const TRect& o = Plan.Overlap;
    const Byte t = Byte(Plan.Transparent);
    for (int y = std::max(Top, Plan.FromY); y < std::min(Bottom, o.Bottom); ++y) {
        const int from = y == Plan.FromY ? Plan.FromX : o.Left;
        Byte* row = Frame.Data() + OffsetOf(Frame, from, y);
        const Byte* under = Previous.Data() + OffsetOf(Previous, from, y);
        const int n = o.Right - from;
#ifdef QM_VECTOR_FORM
        if (Plan.Classes) {
            MergeRowVector(row, under, n, *Plan.Classes, t);
            continue;
        }
#endif
        if (!Plan.Merged.empty()) {
            const Byte* merged = Plan.Merged.data();
            for (int x = 0; x < n; ++x)
                row[x] = merged[std::size_t(row[x]) << 8 | under[x]];
            continue;
        }
        for (int x = 0; x < n; ++x) {
            const Byte pixel = row[x];
            row[x] = Plan.Keys[pixel] == Plan.PreviousKeys[under[x]] ? t : pixel;
        }
    }
}

void FinishMerge(TGIFSubImage& Frame, const TMergePlan& Plan) {
    if (!Plan.WasTransparent && Plan.Transparent >= 0) {
        if (Frame.GraphicControlExtension() == nullptr)
            Frame.Extensions().AppendItem(TGIFGraphicControlExtension::CreateForFrame(&Frame));
        TGIFGraphicControlExtension* gce = Frame.GraphicControlExtension();
        gce->SetTransparent(true);
        gce->SetTransparentColorIndex(Plan.Transparent);
    }
    Frame.FreeBitmap();
    Frame.FreeMask();
}

} // namespace

void TGIFSubImage::Crop() {
    if (Croppable(*this)) Crop(OpaqueBounds(*this));
}

void TGIFSubImage::Crop(const TRect& Inner) {
    if (!Croppable(*this)) return;
    if (Inner.IsEmpty()) {
        Clear();
        return;
    }
    const int w = Width(), h = Height();
    // A rectangle that is not inside the frame is no crop of it.
    if (Inner == TRect{0, 0, w, h} || Inner.Left < 0 || Inner.Top < 0 || Inner.Right > w ||
        Inner.Bottom > h)
        return;
    // The rows move forward in place; the frame only shrinks within its
    // rectangle, which needs no check and leaves the screen as it is.
    const std::size_t width = std::size_t(Inner.Width());
    Byte* pixels = Data();
    for (int y = Inner.Top; y < Inner.Bottom; ++y)
        std::memmove(pixels + std::size_t(y - Inner.Top) * width,
                     pixels + std::size_t(y) * std::size_t(w) + std::size_t(Inner.Left), width);
    FData.resize(width * std::size_t(Inner.Height()));
    FDescriptor.Left = Word(Left() + Inner.Left);
    FDescriptor.Top = Word(Top() + Inner.Top);
    FDescriptor.Width = Word(Inner.Width());
    FDescriptor.Height = Word(Inner.Height());
    DropCaches();
}

bool SelectVectorForm(bool Vector) {
    GVectorForm = Vector && VectorFormAvailable();
    return GVectorForm;
}

void TGIFSubImage::Merge(TGIFSubImage* Previous, const std::array<int, 256>* FirstFrameOfIndex) {
    TMergePlan plan;
    if (Previous == nullptr || !PlanMerge(*this, *Previous, plan)) return;
    if (StartMerge(*this, *Previous, plan, FirstFrameOfIndex))
        MergeRows(*this, *Previous, plan, plan.Overlap.Top, plan.Overlap.Bottom);
    FinishMerge(*this, plan);
}

// --------------------------------------------------------------- the steps

namespace {

// A frame's opaque rectangle found as its rows were merged, for the
// transparent index it has after the merge (-1: none was found).
struct TFoundBounds {
    int Transparent = -1;
    TRect Rect;
};

// Merges every frame but the first with the frame shown before it as it
// was, when every frame carries its own table: no transparent index nor
// table entry is shared, so each frame's plan and transparent index are
// settled side by side. The pixels are then merged by bands of screen rows
// side by side, each band from the last frame to the first, so that a
// frame's rows are read before its own merge changes them. With Bounds,
// the opaque rectangle of each frame that may be cropped afterwards is
// found band by band as well, while its rows are still in the cache.
void MergeOwnTableFrames(TGIFImageList& Frames, int Threads, std::vector<TFoundBounds>* Bounds) {
    struct TJob {
        const TGIFSubImage* Previous = nullptr;
        TMergePlan Plan;
        bool Planned = false, Changes = false;
    };
    const int count = Frames.ItemCount();
    if (count < 2) return;
    std::vector<TJob> jobs(static_cast<std::size_t>(count));
    // The transparent index each frame has after the merge, where its
    // rectangle is to be found.
    std::vector<int> after(static_cast<std::size_t>(count), -1);
    const auto noteAfter = [&](int b, int Transparent) {
        const TGIFSubImage& frame = *Frames.FrameAt(b);
        if (Bounds && !frame.Empty() && DisposalOf(frame) != gdRestoreBackground)
            after[std::size_t(b)] = Transparent;
    };
    noteAfter(0, TransparentIndexOf(*Frames.FrameAt(0)));
    RunParallel(count - 1, Threads, [&](int i) {
        TJob& job = jobs[std::size_t(i + 1)];
        job.Previous = Frames.FrameAt(ShownBefore(Frames, i + 1));
        job.Planned = PlanMerge(*Frames.FrameAt(i + 1), *job.Previous, job.Plan);
    });
    RunParallel(count - 1, Threads, [&](int i) {
        TJob& job = jobs[std::size_t(i + 1)];
        TGIFSubImage& frame = *Frames.FrameAt(i + 1);
        job.Changes = job.Planned && StartMerge(frame, *job.Previous, job.Plan, nullptr);
        noteAfter(i + 1, job.Planned ? job.Plan.Transparent : TransparentIndexOf(frame));
    });
    int top = INT_MAX, bottom = INT_MIN, width = 0;
    for (int b = 0; b < count; ++b) {
        const TJob& job = jobs[std::size_t(b)];
        if (job.Changes) {
            top = std::min(top, job.Plan.FromY);
            bottom = std::max(bottom, job.Plan.Overlap.Bottom);
            width = std::max(width, job.Plan.Overlap.Width());
        }
        if (after[std::size_t(b)] >= 0) {
            const TGIFSubImage& frame = *Frames.FrameAt(b);
            top = std::min(top, frame.Top());
            bottom = std::max(bottom, frame.Top() + frame.Height());
            width = std::max(width, frame.Width());
        }
    }
    if (top < bottom) {
        // Bands of some 64 KB of a frame's rows: the frame before, read
        // beneath a frame, is still in the cache when its own turn comes.
        const int rows = bottom - top;
        const int bands = int(
            std::min<std::int64_t>(rows, std::max<std::int64_t>(std::int64_t(rows) * width >> 16,
                                                                Threads > 1 ? 4 * Threads : 1)));
        // The opaque rectangle of each frame's rows in each band.
        std::vector<TRect> parts(Bounds ? std::size_t(bands) * std::size_t(count) : 0);
        RunParallel(bands, Threads, [&](int k) {
            const int from = top + int(std::int64_t(rows) * k / bands);
            const int to = top + int(std::int64_t(rows) * (k + 1) / bands);
            for (int b = count - 1; b >= 0; --b) {
                const TJob& job = jobs[std::size_t(b)];
                TGIFSubImage& frame = *Frames.FrameAt(b);
                if (job.Changes) MergeRows(frame, *job.Previous, job.Plan, from, to);
                if (after[std::size_t(b)] < 0) continue;
                const int y0 = std::max(from, frame.Top());
                const int y1 = std::min(to, frame.Top() + frame.Height());
                if (y0 >= y1) continue;
                const int skipped = y0 - frame.Top();
                const TRect r = FindOpaqueBounds(
                    frame.Data() + std::size_t(skipped) * std::size_t(frame.Width()), frame.Width(),
                    y1 - y0, Byte(after[std::size_t(b)]));
                if (!r.IsEmpty())
                    parts[std::size_t(k) * std::size_t(count) + std::size_t(b)] = {
                        r.Left, r.Top + skipped, r.Right, r.Bottom + skipped};
            }
        });
        if (Bounds) {
            Bounds->assign(std::size_t(count), {});
            for (int b = 0; b < count; ++b) {
                if (after[std::size_t(b)] < 0) continue;
                TRect all{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
                for (int k = 0; k < bands; ++k) {
                    const TRect& r = parts[std::size_t(k) * std::size_t(count) + std::size_t(b)];
                    if (r.IsEmpty()) continue;
                    all = {std::min(all.Left, r.Left), std::min(all.Top, r.Top),
                           std::max(all.Right, r.Right), std::max(all.Bottom, r.Bottom)};
                }
                (*Bounds)[std::size_t(b)] = {after[std::size_t(b)],
                                             all.Left == INT_MAX ? TRect{} : all};
            }
        }
    }
    for (int b = count - 1; b >= 1; --b)
        if (jobs[std::size_t(b)].Planned)
            FinishMerge(*Frames.FrameAt(b), jobs[std::size_t(b)].Plan);
}

// Reports "Optimizing..." against a total of 6 steps per frame.
class TOptimizeProgress {
public:
    TOptimizeProgress(TGIFImage& Image, int Frames) : FImage(Image), FTotal(6 * Frames) {
        FImage.ReportProgress(psStarting, 0, sGIFOptimizing);
    }
    void Step(int Count = 1) {
        FCounter += Count;
        const int percent =
            FTotal > 0 ? int(std::min<std::int64_t>(std::int64_t(FCounter) * 100 / FTotal, 100))
                       : 100;
        FImage.ReportProgress(psRunning, percent, sGIFOptimizing);
    }
    void End(bool Failed) { FImage.ReportProgress(psEnding, Failed ? 0 : 100, sGIFOptimizing); }

private:
    TGIFImage& FImage;
    int FTotal;
    int FCounter = 0;
};

class TPainterListLock {
public:
    explicit TPainterListLock(TThreadList& List) : FList(List) { FList.LockList(); }
    ~TPainterListLock() { FList.UnlockList(); }

private:
    TThreadList& FList;
};

// Gives Frame the display time of a deleted frame that showed its picture
// (a control extension is made when it has none), within the 16 bits of the
// field. A delay of 0 or 1 is shown for a tenth of a second by players, so
// it counts as 10 on both sides: the picture stays as long as before.
void AddDelay(TGIFSubImage& Frame, int Delay) {
    TGIFGraphicControlExtension* gce = Frame.GraphicControlExtension();
    if (gce == nullptr) {
        Frame.Extensions().AppendItem(TGIFGraphicControlExtension::CreateForFrame(&Frame));
        gce = Frame.GraphicControlExtension();
        if (gce == nullptr) return;
    }
    gce->SetDelay(Word(std::min(GIFShownDelay(gce->Delay()) + GIFShownDelay(Delay), 0xFFFF)));
}

bool IsUselessExtension(const TGIFExtension* Extension) {
    return dynamic_cast<const TGIFCommentExtension*>(Extension) != nullptr ||
           dynamic_cast<const TGIFTextExtension*>(Extension) != nullptr ||
           dynamic_cast<const TGIFUnknownAppExtension*>(Extension) != nullptr;
}

} // namespace

void TGIFImage::OptimizeFrames(TGIFOptimizeSteps Steps, TGIFReductionMethod ReductionMethod,
                               int ColorBits, TGIFDitherKernel DitherKernel, int Threads) {
    if (Empty()) return;
    StopPainters();
    {
        TPainterListLock lock(FPainters);
        TGIFImageList& frames = Images();
        TOptimizeProgress progress(*this, frames.ItemCount());
        try {
            if (Steps & osPackColorMaps) {
                if (GlobalColorMap().Count() > 0) GlobalColorMap().Optimize();
                // Each local table and its frame's pixels are packed on their own.
                RunParallel(frames.ItemCount(),
                            ThreadsFor(LocalMapPixels(frames), Threads, ParallelPixels),
                            [&](int i) {
                                TGIFSubImage* frame = frames.FrameAt(i);
                                if (frame->ColorMap().Count() > 0) frame->ColorMap().Optimize();
                            });
                for (int i = 0; i < frames.ItemCount(); ++i)
                    progress.Step();
                FreePalette();
            } else {
                progress.Step(frames.ItemCount());
            }

            if (Steps & osRemoveRedundant) {
                const int count = frames.ItemCount();
                std::vector<char> unused(std::size_t(count), 0);
                long long pixels = 0;
                for (int i = 0; i < count; ++i)
                    if (frames.FrameAt(i)->Transparent()) pixels += frames.FrameAt(i)->DataSize();
                RunParallel(count, ThreadsFor(pixels, Threads, ParallelPixels), [&](int i) {
                    const TGIFSubImage* frame = frames.FrameAt(i);
                    const TGIFGraphicControlExtension* gce = frame->GraphicControlExtension();
                    unused[std::size_t(i)] = frame->Transparent() && gce &&
                                             !ContainsIndex(*frame, gce->TransparentColorIndex());
                });
                for (int i = 0; i < count; ++i) {
                    if (unused[std::size_t(i)])
                        frames.FrameAt(i)->GraphicControlExtension()->SetTransparent(false);
                    progress.Step();
                }
                for (int i = 0; i + 1 < frames.ItemCount(); ++i) {
                    TGIFSubImage* frame = frames.FrameAt(i);
                    TGIFSubImage* next = frames.FrameAt(i + 1);
                    TGIFGraphicControlExtension* gce = frame->GraphicControlExtension();
                    progress.Step();
                    if (gce == nullptr || gce->Disposal() < gdRestoreBackground ||
                        gce->Disposal() > gdRestorePrevious)
                        continue;
                    // The disposal changes nothing when the next frame covers
                    // this one with opaque pixels and does not itself go back to
                    // the picture this disposal leaves.
                    TRect overlap;
                    if (!next->Transparent() && !next->Empty() && !frame->Empty() &&
                        DisposalOf(*next) != gdRestorePrevious &&
                        IntersectRect(overlap, frame->BoundsRect(), next->BoundsRect()) &&
                        overlap == frame->BoundsRect())
                        gce->SetDisposal(gdNotSpecified);
                }
                progress.Step();
            } else {
                progress.Step(2 * frames.ItemCount());
            }

            // Opaque rectangles the merge found on its way, for the crops.
            std::vector<TFoundBounds> found;
            if (Steps & osCombineFrames) {
                // Each frame merges with the frame shown before it as it was.
                // Frames that all carry their own tables share no transparent
                // index nor table entry, and merge side by side.
                long long pixels = 0;
                bool ownTables = true;
                for (int i = 0; i < frames.ItemCount(); ++i) {
                    pixels += frames.FrameAt(i)->DataSize();
                    ownTables = ownTables && frames.FrameAt(i)->ColorMap().Count() > 0;
                }
                if (ownTables) {
                    MergeOwnTableFrames(frames, ThreadsFor(pixels, Threads, ParallelPixels),
                                        (Steps & osTrimFrames) ? &found : nullptr);
                    for (int b = frames.ItemCount() - 1; b >= 1; --b)
                        progress.Step();
                } else {
                    // Frames only gain transparency here, so the table of
                    // shared transparent indices is kept up to date as they do.
                    std::array<int, 256> first = TransparentIndexFrames(frames);
                    for (int b = frames.ItemCount() - 1; b >= 1; --b) {
                        frames.FrameAt(b)->Merge(frames.FrameAt(ShownBefore(frames, b)), &first);
                        NoteTransparentIndex(first, *frames.FrameAt(b), b);
                        progress.Step();
                    }
                }
                progress.Step();
            } else {
                progress.Step(frames.ItemCount());
            }

            // Frames found useless are freed together after each pass: the
            // passes only look at frames before the one they are on.
            std::vector<bool> dropped;
            const auto dropMarked = [&] {
                int k = 0;
                frames.DeleteWhere([&](TGIFItem*) { return bool(dropped[std::size_t(k++)]); });
            };
            if (Steps & osTrimFrames) {
                const int count = frames.ItemCount();
                dropped.assign(std::size_t(count), false);
                // The opaque rectangles of the frames that may be cropped are
                // found side by side, from the frames as they stand (a frame
                // only looks at the one before it, cropped after it).
                std::vector<char> crop(std::size_t(count), 0);
                std::vector<TRect> bounds(static_cast<std::size_t>(count));
                long long pixels = 0;
                for (int i = 0; i < count; ++i)
                    if (Croppable(*frames.FrameAt(i))) {
                        crop[std::size_t(i)] = 1;
                        pixels += frames.FrameAt(i)->DataSize();
                    }
                const int threads = ThreadsFor(pixels, Threads, ParallelPixels);
                RunParallel(count, threads, [&](int i) {
                    if (!crop[std::size_t(i)]) return;
                    const TGIFSubImage& frame = *frames.FrameAt(i);
                    const int t = frame.GraphicControlExtension()->TransparentColorIndex();
                    bounds[std::size_t(i)] =
                        std::size_t(i) < found.size() && found[std::size_t(i)].Transparent == t
                            ? found[std::size_t(i)].Rect
                            : OpaqueBounds(frame);
                });
                // A frame that draws nothing still shows a picture of its own
                // when it is the first one (the backdrop; it also carries the
                // looping extension) or when the frame before it is disposed
                // of: it is kept whole.
                for (int i = 0; i < count; ++i) {
                    const int previousDisposal = i > 0 ? DisposalOf(*frames.FrameAt(i - 1)) : 0;
                    if (crop[std::size_t(i)] && bounds[std::size_t(i)].IsEmpty() &&
                        (i == 0 || previousDisposal == gdRestoreBackground ||
                         previousDisposal == gdRestorePrevious))
                        crop[std::size_t(i)] = 0;
                }
                // Crops that leave pixels touch nothing but their frame and
                // run side by side; a frame that would be left empty hands
                // its delay on, in order.
                RunParallel(count, threads, [&](int i) {
                    if (crop[std::size_t(i)] && !bounds[std::size_t(i)].IsEmpty())
                        frames.FrameAt(i)->Crop(bounds[std::size_t(i)]);
                });
                for (int i = count - 1; i >= 0; --i) {
                    progress.Step();
                    if (!crop[std::size_t(i)] || !bounds[std::size_t(i)].IsEmpty()) continue;
                    TGIFSubImage* frame = frames.FrameAt(i);
                    const int delay = frame->GraphicControlExtension()->Delay();
                    frame->Crop(bounds[std::size_t(i)]);
                    if (frame->Empty()) {
                        // A frame that draws nothing still holds the picture
                        // for its delay: the frame before it holds it instead.
                        if (i > 0) AddDelay(*frames.FrameAt(i - 1), delay);
                        dropped[std::size_t(i)] = true;
                    }
                }
                dropMarked();
            } else {
                progress.Step(frames.ItemCount());
            }
            progress.Step(frames.ItemCount());

            if (Steps & osRemoveRedundant) {
                dropped.assign(std::size_t(frames.ItemCount()), false);
                int count = frames.ItemCount(); // frames not yet dropped
                for (int i = frames.ItemCount() - 1; i >= 0; --i) {
                    TGIFSubImage* frame = frames.FrameAt(i);
                    TGIFExtensionList& extensions = frame->Extensions();
                    bool keptLoop = false;
                    extensions.DeleteWhere([&](TGIFItem* item) {
                        auto* extension = static_cast<TGIFExtension*>(item);
                        bool drop = IsUselessExtension(extension);
                        if (dynamic_cast<TGIFAppExtNSLoop*>(extension) != nullptr) {
                            drop = keptLoop || i != 0 || count <= 1;
                            keptLoop = keptLoop || !drop;
                        }
                        return drop;
                    });
                    const bool single = count == 1;
                    if (TGIFGraphicControlExtension* gce = frame->GraphicControlExtension()) {
                        if ((gce->Delay() == 0 || single) && !gce->Transparent() &&
                            !gce->UserInput() && (gce->Disposal() < gdRestoreBackground || single))
                            extensions.Delete(extensions.IndexOf(gce));
                    }
                    if (frame->Empty() && extensions.ItemCount() == 0) {
                        dropped[std::size_t(i)] = true;
                        --count;
                    }
                }
                dropMarked();
            } else if ((Steps & osValidateReduction) && ReductionMethod == rdmCallerPalette) {
                RaiseGIFError(sGIFInvalidReduction);
            }
        } catch (...) {
            progress.End(true);
            throw;
        }
        progress.End(false);
        FreeBitmap();
    }
    // Outside the lock: a change handler may well draw the image again.
    NotifyChanged();
}
