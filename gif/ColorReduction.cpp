/*
 * Reduces a picture to an 8-bit paletted bitmap. TDIBReader gives source rows as 3- or 4-byte
 * blue, green, red pixels and converts other formats once. A TColorLookup maps each colour to a
 * palette index, and TDIBWriter gathers the index rows and hands them to the target on Finish.
 * ReduceBitmapColors chooses the palette and lookup by method, then either looks up bands of rows
 * in parallel (nearest colour) or feeds each row through a dither engine in the column order it
 * reports. TSlowColorLookup serves any palette through an exact-colour table, a direct-mapped memo
 * and candidate lists per colour-cube cell, the last two built only when needed.
 */
#include "gif/ColorReduction.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gif/Dither.h"
#include "gif/OctreePalette.h"
#include "platform/system/Parallel.h"

namespace {
// The pixels worth a thread of their own when a picture is looked up (half
// a million: most of a millisecond, a thread start some microseconds).
constexpr long long LookupBandPixels = 1LL << 19;
} // namespace

// ------------------------------------------------------------- row access

TDIBReader::TDIBReader(const TBitmap& Bitmap) {
    const TDibImage* image = &Bitmap.Image();
    // 32-bit and device pixels are read in place four bytes apart, 24-bit in place three apart.
    // Any other format becomes a 24-bit copy owned by the reader, so the row pointers stay valid
    // while the reader lives.
    if (image->PixelFormat == pf32bit || image->PixelFormat == pfDevice) {
        FPixelBytes = 4;
    } else if (image->PixelFormat != pf24bit) {
        FConverted = ConvertDibImage(*image, pf24bit);
        image = &FConverted;
    }
    FBits = image->Bits.data();
    FStride = std::size_t(image->Stride());
    FWidth = image->Width;
    FHeight = image->Height;
}

// A negative width, height or stride counts as 0, so such a reader has no pixels.
TDIBReader::TDIBReader(const Byte* Bits, int Width, int Height, int Stride)
    : FBits(Bits), FStride(std::size_t(std::max(Stride, 0))), FWidth(std::max(Width, 0)),
      FHeight(std::max(Height, 0)), FPixelBytes(4) {}

TDIBWriter::TDIBWriter(TBitmap& Target, TPixelFormat Format, int Width, int Height,
                       const TPalette& Palette)
    : FTarget(Target) {
    if (Format != pf8bit && Format != pf24bit) RaiseGIFError(sGIFUnsupportedPixelFormat);
    if (Width <= 0 || Height <= 0) RaiseGIFError(sGIFInvalidDimensions);
    // The stride and its product with Height are 64-bit, so the size limit is checked before any
    // allocation.
    const std::int64_t stride = BytesPerScanline(Width, BitsPerPixel(Format));
    if (Width > MaxBitmapSide || Height > MaxBitmapSide || stride * Height > MaxBitmapBytes)
        throw EOutOfMemory(sGIFOutOfMemoryDIB);
    FImage.Width = Width;
    FImage.Height = Height;
    FImage.PixelFormat = Format;
    if (Format == pf8bit) {
        // A bitmap's colour table carries no palette flags.
        std::vector<TPaletteEntry> entries = Palette.Entries();
        for (TPaletteEntry& e : entries)
            e.peFlags = 0;
        FImage.Palette = TPalette(std::move(entries));
    }
    // Rows start zero-filled; callers overwrite each row before Finish.
    FImage.Bits.assign(std::size_t(stride * Height), 0);
}

void TDIBWriter::Finish() {
    // The built image is moved into the target, so rows are written before this call.
    FTarget.SetImage(std::move(FImage));
}

// ---------------------------------------------------------- colour lookups

void TColorLookup::LookupRow(const Byte* Pixels, int Step, int Width, Byte* Indices) {
    // A run of one colour costs one Lookup and one memset. For example, 10 equal pixels from X = 5
    // fill Indices[5..14] with a single index.
    TDIBReader::ForEachRun(Pixels, Step, Width, [&](std::uint32_t Rgb, int X, int Count) {
        int r, g, b;
        const int index = Lookup(int(Rgb >> 16), int((Rgb >> 8) & 0xFF), int(Rgb & 0xFF), r, g, b);
        std::memset(Indices + X, index, std::size_t(Count));
    });
}

int TMonochromeLookup::Lookup(int Red, int Green, int Blue, int& R, int& G, int& B) {
    // The three weights add to 256, so the sum is luminance scaled by 256. Pure white gives 255 *
    // 256 = 65280 and maps to index 1.
    if (77 * Red + 150 * Green + 29 * Blue < 32513) {
        R = G = B = 0;
        return 0;
    }
    R = G = B = 255;
    return 1;
}

int TGrayScaleLookup::Lookup(int Red, int Green, int Blue, int& R, int& G, int& B) {
    // Because the weights add to 256, the shift gives 0..255. White gives 65280 >> 8 = 255.
    const int index = (29 * Blue + 150 * Green + 77 * Red) >> 8;
    R = G = B = index;
    return index;
}

int TNetscapeColorLookup::Lookup(int Red, int Green, int Blue, int& R, int& G, int& B) {
    // Every channel value 0..255 lands on a level 0..5. For example, 25 maps to 28 / 51 = 0 and 48
    // to 51 / 51 = 1.
    const int qr = (Red + 3) / 51;
    const int qg = (Green + 3) / 51;
    const int qb = (Blue + 3) / 51;
    R = qr * 51;
    G = qg * 51;
    B = qb * 51;
    // The order matches WebPalette, red outermost. For example, (255, 0, 0) gives levels (5, 0, 0)
    // and index 180.
    return 36 * qr + 6 * qg + qb;
}

TSlowColorLookup::TSlowColorLookup(const TPalette& Palette)
    : TColorLookup(Palette.Count()), FPalette(Palette) {
    // Larger palettes get no exact table; Exact then reports -1 and Nearest scans every entry.
    if (FPalette.Count() > MaxPaletteEntries) return;
    FExactKeys.assign(ExactSlots, 0);
    FExactIndices.assign(ExactSlots, 0);
    for (int i = 0; i < FPalette.Count(); ++i) {
        const TPaletteEntry& e = FPalette.Entry(i);
        const std::uint32_t rgb = std::uint32_t(e.peRed) | (std::uint32_t(e.peGreen) << 8) |
                                  (std::uint32_t(e.peBlue) << 16);
        // Open addressing; an equal colour already there keeps its lower index.
        for (std::uint32_t slot = ExactSlot(rgb);; slot = (slot + 1) & (ExactSlots - 1)) {
            // Keys are stored as the colour + 1, so 0 marks an empty slot. Entries go in by
            // ascending index, so the first of equal colours keeps the slot.
            if (FExactKeys[slot] == rgb + 1) break;
            if (FExactKeys[slot] == 0) {
                FExactKeys[slot] = rgb + 1;
                FExactIndices[slot] = Byte(i);
                break;
            }
        }
    }
}

int TSlowColorLookup::Exact(std::uint32_t Rgb) const {
    if (FExactKeys.empty()) return -1;
    // Linear probing: the search stops at the colour or at the first empty slot.
    for (std::uint32_t slot = ExactSlot(Rgb);; slot = (slot + 1) & (ExactSlots - 1)) {
        if (FExactKeys[slot] == Rgb + 1) return FExactIndices[slot];
        if (FExactKeys[slot] == 0) return -1;
    }
}

int TSlowColorLookup::Distance(const TPaletteEntry& E, int Red, int Green, int Blue) {
    const int dr = E.peRed - Red, dg = E.peGreen - Green, db = E.peBlue - Blue;
    return dr * dr + dg * dg + db * db;
}

void TSlowColorLookup::BuildCell(int Cell) {
    // Cell: 16 levels of each channel. An entry can be nearest to some colour
    // of the cell only when its least distance to the cell is within the
    // smallest greatest distance of any entry to it; those entries, in index
    // order, are the cell's candidates.
    const int lo[3] = {(Cell >> 8) * 16, ((Cell >> 4) & 15) * 16, (Cell & 15) * 16};
    const int n = FPalette.Count();
    int least[MaxPaletteEntries];
    int bound = INT_MAX;
    for (int i = 0; i < n; ++i) {
        const TPaletteEntry& e = FPalette.Entry(i);
        const int c[3] = {e.peRed, e.peGreen, e.peBlue};
        int l = 0, m = 0;
        for (int k = 0; k < 3; ++k) {
            // Per channel, near is the gap from the entry to the cell's 16-wide range (0 when
            // inside), and far is the distance to the range's farther end. For example, with range
            // 32..47, an entry at 40 gives near 0 and far 8, and one at 10 gives near 22 and far
            // 37.
            const int below = lo[k] - c[k], above = c[k] - (lo[k] + 15);
            const int near = std::max(0, std::max(below, above));
            const int far = std::max(-below, -above);
            l += near * near;
            m += far * far;
        }
        least[i] = l;
        // Every colour of the cell lies within bound of the entry that set it. An entry whose
        // least distance exceeds bound is therefore never nearest, and ties at bound are kept for
        // the lowest-index rule.
        bound = std::min(bound, m);
    }
    // Nearest first, so that a search can stop at the first candidate whose
    // least distance passes the best match found.
    const std::size_t start = FCandidates.size();
    for (int i = 0; i < n; ++i)
        if (least[i] <= bound) {
            const TPaletteEntry& e = FPalette.Entry(i);
            FCandidates.push_back({least[i], i, e.peRed, e.peGreen, e.peBlue});
        }
    // Only this cell's newly appended slice is sorted.
    std::sort(FCandidates.begin() + std::ptrdiff_t(start), FCandidates.end(),
              [](const TCandidate& a, const TCandidate& b) {
                  return a.Least != b.Least ? a.Least < b.Least : a.Index < b.Index;
              });
    // All cells share one candidate vector, each owning a contiguous range of it.
    FCellStart[Cell] = int(start);
    FCellCount[Cell] = int(FCandidates.size() - start);
}

int TSlowColorLookup::Nearest(int Red, int Green, int Blue) const {
    // Squared RGB distance, lowest index on a tie, as the palette's own
    // search, over the candidates of the colour's cell.
    if (FPalette.Count() == 0) return -1;
    if (FPalette.Count() > MaxPaletteEntries) {
        int best = 0;
        // The strict comparison keeps the lowest index on a tie.
        for (int i = 1; i < FPalette.Count(); ++i)
            if (Distance(FPalette.Entry(i), Red, Green, Blue) <
                Distance(FPalette.Entry(best), Red, Green, Blue))
                best = i;
        return best;
    }
    const int exact =
        Exact(std::uint32_t(Red) | (std::uint32_t(Green) << 8) | (std::uint32_t(Blue) << 16));
    if (exact >= 0) return exact;
    // The top four bits of each channel pick the cell. For example, (200, 100, 50) gives (12 << 8)
    // | (6 << 4) | 3 = 3171.
    const int cell = ((Red >> 4) << 8) | ((Green >> 4) << 4) | (Blue >> 4);
    // These caches are filled during a search from a const method. For that reason each parallel
    // band in ReduceBitmapColors uses a lookup of its own.
    auto& self = const_cast<TSlowColorLookup&>(*this);
    if (FCellStart.empty()) {
        // Made on the first colour that is not in the palette: a picture
        // whose colours all are never needs them.
        self.FCellStart.assign(CellCount, -1);
        self.FCellCount.assign(CellCount, 0);
    }
    if (FCellStart[cell] < 0) self.BuildCell(cell);
    const TCandidate* c = FCandidates.data() + FCellStart[cell];
    const TCandidate* end = c + FCellCount[cell];
    int best = -1;
    int bestDistance = INT_MAX;
    // Candidates are sorted by Least, so none after one whose Least exceeds the best distance can
    // win. An equal Least still continues, so a lower-index tie can be found.
    for (; c != end && c->Least <= bestDistance; ++c) {
        const int dr = c->R - Red, dg = c->G - Green, db = c->B - Blue;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance || (d == bestDistance && c->Index < best)) {
            best = c->Index;
            bestDistance = d;
        }
    }
    return best;
}

int TSlowColorLookup::Lookup(int Red, int Green, int Blue, int& R, int& G, int& B) {
    const std::uint32_t rgb =
        std::uint32_t(Red) | (std::uint32_t(Green) << 8) | (std::uint32_t(Blue) << 16);
    int index = Exact(rgb);
    if (index < 0) {
        if (FKeys.empty()) {
            FKeys.assign(MemoSlots, 0);
            FIndices.assign(MemoSlots, 0);
        }
        // A multiplicative hash keeps 14 bits of the product. Each slot holds one colour, and a
        // new colour overwrites the one already there.
        const std::uint32_t slot = ((rgb * 2654435761u) >> 18) & (MemoSlots - 1);
        if (FKeys[slot] == rgb + 1) {
            index = FIndices[slot];
        } else {
            index = Nearest(Red, Green, Blue);
            // Nearest gives -1 only for an empty palette, which is stored as index 0.
            if (index < 0) index = 0;
            FKeys[slot] = rgb + 1;
            FIndices[slot] = Byte(index);
        }
    }
    const TPaletteEntry& e = FPalette.Entry(index);
    R = e.peRed;
    G = e.peGreen;
    B = e.peBlue;
    return index;
}

// ----------------------------------------------------------- fixed palettes

namespace {

TPalette FlaggedPalette(std::vector<TPaletteEntry> entries) {
    for (TPaletteEntry& e : entries)
        e.peFlags = PC_NOCOLLAPSE;
    return TPalette(std::move(entries));
}

void AppendGray(std::vector<TPaletteEntry>& entries, int level) {
    entries.push_back({Byte(level), Byte(level), Byte(level), 0});
}

// The static colours of a 256-entry system palette: 10 at its start, 10 at
// its end.
constexpr TPaletteEntry StaticColors[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0}};

} // namespace

TPalette WebPalette() {
    std::vector<TPaletteEntry> entries;
    entries.reserve(216);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries.push_back({Byte(51 * r), Byte(51 * g), Byte(51 * b), 0});
    return FlaggedPalette(std::move(entries));
}

TPalette GrayScalePalette() {
    std::vector<TPaletteEntry> entries;
    for (int i = 0; i < 256; ++i)
        AppendGray(entries, i);
    return FlaggedPalette(std::move(entries));
}

TPalette FourGrayPalette() {
    std::vector<TPaletteEntry> entries;
    for (int level : {0x00, 0x80, 0xC0, 0xFF})
        AppendGray(entries, level);
    return FlaggedPalette(std::move(entries));
}

TPalette BlackWhitePalette() {
    std::vector<TPaletteEntry> entries;
    AppendGray(entries, 0);
    AppendGray(entries, 255);
    return FlaggedPalette(std::move(entries));
}

TPalette StockPalette() {
    return FlaggedPalette(
        std::vector<TPaletteEntry>(std::begin(StaticColors), std::end(StaticColors)));
}

TPalette HalftonePalette() {
    // Static colours first and last, as a system palette keeps them; the
    // cube in between, then greys between the cube's grey steps.
    std::vector<TPaletteEntry> entries(StaticColors, StaticColors + 10);
    const TPalette cube = WebPalette();
    for (const TPaletteEntry& e : cube.Entries())
        entries.push_back(e);
    for (int i = 0; i < 20; ++i) {
        // Four levels inside each of the five gaps between multiples of 51.
        const int gap = i / 4;
        const int step = i % 4 + 1;
        // For example, i = 0 gives 10, i = 3 gives 40, i = 4 gives 51 + 10 = 61 and i = 19 gives
        // 204 + 40 = 244.
        AppendGray(entries, gap * 51 + step * 51 / 5);
    }
    entries.insert(entries.end(), StaticColors + 10, StaticColors + 20);
    return FlaggedPalette(std::move(entries));
}

// ---------------------------------------------------------------- reduction

std::unique_ptr<TBitmap> ReduceBitmapColors(const TBitmap& Bitmap, TGIFReductionMethod Method,
                                            TGIFDitherKernel Dither, int Bits,
                                            const TPalette* Palette) {
    if (Method == rdmKeep24Bit) {
        auto result = std::make_unique<TBitmap>();
        result->Assign(&Bitmap);
        result->SetPixelFormat(pf24bit);
        return result;
    }
    return ReduceBitmapColors(TDIBReader(Bitmap), Method, Dither, Bits, Palette);
}

std::unique_ptr<TBitmap> ReduceBitmapColors(const TDIBReader& reader, TGIFReductionMethod Method,
                                            TGIFDitherKernel Dither, int Bits,
                                            const TPalette* Palette) {
    auto result = std::make_unique<TBitmap>();
    // This overload has no bitmap to copy, so rdmKeep24Bit and methods beyond rdmCallerPalette
    // give an empty bitmap.
    if (Method == rdmKeep24Bit || Method > rdmCallerPalette) return result;

    TPalette palette;
    switch (Method) {
    case rdmStockPalette:
        palette = StockPalette();
        break;
    case rdmHalftonePalette:
        palette = HalftonePalette();
        break;
    case rdmFourGrays:
        palette = FourGrayPalette();
        break;
    case rdmBlackWhite:
        palette = BlackWhitePalette();
        break;
    case rdmGrayRamp:
        palette = GrayScalePalette();
        break;
    case rdmWebCube:
        palette = WebPalette();
        break;
    case rdmOctree:
        // 2^Bits colours; a GIF table holds at most 256.
        palette = BuildOctreePalette(reader, 1 << std::clamp(Bits, 0, 8), 8, false);
        break;
    case rdmOctreeStatic:
        palette = BuildOctreePalette(reader, 256, 8, true);
        break;
    case rdmCallerPalette:
        // A null Palette leaves the palette empty; the lookup then has no colours and the result
        // stays empty.
        if (Palette) palette = *Palette;
        break;
    default:
        break;
    }

    // This is also called for each parallel band after the first.
    const auto makeLookup = [&]() -> std::unique_ptr<TColorLookup> {
        switch (Method) {
        case rdmBlackWhite:
            return std::make_unique<TMonochromeLookup>();
        case rdmGrayRamp:
            return std::make_unique<TGrayScaleLookup>();
        case rdmWebCube:
            return std::make_unique<TNetscapeColorLookup>();
        default:
            return std::make_unique<TSlowColorLookup>(palette);
        }
    };
    const std::unique_ptr<TColorLookup> owned = makeLookup();
    TColorLookup* lookup = owned.get();
    // An empty palette ends here with an empty bitmap.
    if (lookup->Colors() == 0) return result;

    const int width = reader.Width();
    const int height = reader.Height();
    std::unique_ptr<TDitherEngine> engine = CreateDitherEngine(Dither, *lookup, width);
    // An unknown kernel yields no engine and an empty bitmap.
    if (!engine) return result;

    TDIBWriter writer(*result, pf8bit, width, height, palette);
    const int step = reader.PixelBytes();
    if (Dither == dkNearestColor) {
        // Without error diffusion the walking direction changes nothing, and
        // a large picture is looked up in bands of rows side by side, each
        // with a lookup of its own (a lookup remembers what it found).
        const long long pixels = (long long)width * height;
        // Bands never exceed the row count. For example, 2000 x 2000 pixels gives 4000000 / 524288
        // = 7 bands, and a small picture gives 1.
        const int bands = std::max(1, int(std::min<long long>(height, pixels / LookupBandPixels)));
        RunParallel(bands, ThreadsFor(pixels, 0, LookupBandPixels), [&](int b) {
            // Band 0 uses the main lookup and every other band makes its own, because a lookup
            // writes its caches as it searches.
            const std::unique_ptr<TColorLookup> own = b == 0 ? nullptr : makeLookup();
            TColorLookup& bandLookup = b == 0 ? *lookup : *own;
            // Rows split evenly. With height 2000 and 7 bands, band 0 covers rows 0..284 and band
            // 1 rows 285..570.
            for (int y = int((long long)height * b / bands),
                     end = int((long long)height * (b + 1) / bands);
                 y < end; ++y)
                bandLookup.LookupRow(reader.Row(y), step, width, writer.Row(y));
        });
        writer.Finish();
        return result;
    }
    for (int y = 0; y < height; ++y) {
        const Byte* src = reader.Row(y);
        Byte* dst = writer.Row(y);
        for (int i = 0; i < width; ++i) {
            // The engine reports each column in its own walking order, and the index is stored at
            // that column.
            const int x = engine->Column();
            const Byte* p = src + std::size_t(x) * step;
            int r, g, b;
            // Pixels are stored blue, green, red, so p[2] is passed as red.
            dst[x] = Byte(engine->Dither(p[2], p[1], p[0], r, g, b));
        }
        // Moves the engine's state on to the next row.
        engine->NextLine();
    }
    writer.Finish();
    return result;
}
