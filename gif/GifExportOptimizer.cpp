#include "gif/GifExportOptimizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <cstdint>
#include <vector>

#include "gif/GifComposer.h"
#include "gif/GifPixelEncoders.h"
#include "platform/system/Parallel.h"

namespace {

// Marks the pixels no frame has drawn yet or a disposal restored: what
// shows there is the page behind the animation, which no colour stands for.
// Composed pixels have alpha 0.
constexpr std::uint32_t Unknown = 0xFF000000u;

// Counts the bytes a coder writes.
class TCountingStream : public TStream {
public:
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void*, std::int64_t Count) override {
        FSize += Count;
        return Count;
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return FSize; }
    std::int64_t Bytes() const { return FSize; }

private:
    std::int64_t FSize = 0;
};

int TransparentIndexOf(const TGIFSubImage& Frame) {
    const TGIFGraphicControlExtension* gce = Frame.GraphicControlExtension();
    return Frame.Transparent() && gce ? gce->TransparentColorIndex() : -1;
}

TGIFFrameView ViewOf(const TGIFSubImage& Frame) {
    TGIFFrameView v;
    v.Left = Frame.Left();
    v.Top = Frame.Top();
    v.Width = Frame.Width();
    v.Height = Frame.Height();
    v.Pixels = Frame.Empty() ? nullptr : Frame.Data();
    v.ColorTable = Frame.ActiveColorMap().Data();
    v.ColorCount = Frame.ActiveColorMap().Count();
    v.TransparentIndex = TransparentIndexOf(Frame);
    const TGIFGraphicControlExtension* gce = Frame.GraphicControlExtension();
    v.Disposal = gce ? int(gce->Disposal()) : 0;
    return v;
}

// The rows of a frame in the order its pixels are coded.
std::vector<int> CodingOrder(int Height, bool Interlaced) {
    std::vector<int> rows;
    rows.reserve(std::size_t(Height));
    if (!Interlaced) {
        for (int y = 0; y < Height; ++y)
            rows.push_back(y);
        return rows;
    }
    static constexpr int start[4] = {0, 4, 2, 1};
    static constexpr int step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < Height; y += step[pass])
            rows.push_back(y);
    return rows;
}

// The bytes of a frame's pixel data coded with codes for Bits-bit indices.
std::int64_t CodedSize(const TGIFSubImage& Frame, std::span<const Byte> Pixels, int Bits) {
    TCountingStream counter;
    WriteGIFPixelData(counter, gpcLZW, Pixels, Frame.Width(), Frame.Height(), Frame.Interlaced(),
                      Bits, 1 << Bits);
    return counter.Bytes();
}

std::int64_t CodedSize(const TGIFSubImage& Frame, const std::vector<Byte>& Pixels) {
    return CodedSize(Frame, Pixels, Frame.ActiveColorMap().BitsPerPixel());
}

// What lies beneath Frame's rectangle in Picture (Unknown off the screen).
TGIFPixelBuffer PictureUnder(const TGIFSubImage& Frame, const TGIFPixelBuffer& Picture) {
    TGIFPixelBuffer under(Frame.Width(), Frame.Height(), Unknown);
    for (int y = 0; y < Frame.Height(); ++y) {
        const int sy = Frame.Top() + y;
        if (sy < 0 || sy >= Picture.Height()) continue;
        const int from = std::max(0, -Frame.Left());
        const int to = std::min(Frame.Width(), Picture.Width() - Frame.Left());
        if (from < to)
            std::copy(Picture.Row(sy) + Frame.Left() + from, Picture.Row(sy) + Frame.Left() + to,
                      under.Row(y) + from);
    }
    return under;
}

// Chooses the coding of one frame; Beneath is what lies under its
// rectangle.
bool StoreCheaperCoding(TGIFSubImage& Frame, const TGIFPixelBuffer& Beneath) {
    const int t = TransparentIndexOf(Frame);
    const TGIFColorMap& map = Frame.ActiveColorMap();
    const int count = std::min(map.Count(), 256);
    if (t < 0 || count == 0) return false;
    // Colour -> the first index showing it (the transparent one aside).
    std::array<std::uint32_t, 256> colors{};
    const Byte* table = map.Data();
    for (int i = 0; i < count; ++i)
        colors[std::size_t(i)] = GIFPixelOfColor(
            TColor(table[3 * i] | (table[3 * i + 1] << 8) | (table[3 * i + 2] << 16)));
    const auto indexOf = [&](std::uint32_t Pixel) {
        for (int i = 0; i < count; ++i)
            if (i != t && colors[std::size_t(i)] == Pixel) return i;
        return -1;
    };

    const int w = Frame.Width(), h = Frame.Height();
    const std::vector<Byte> asIs(Frame.Data(), Frame.Data() + Frame.DataSize());
    std::vector<Byte> filled = asIs, following = asIs;
    // The index a free pixel may take besides the transparent one; -1 for a
    // pixel that must stay as it is.
    std::vector<std::int16_t> other(asIs.size(), -1);
    std::uint32_t lastPixel = Unknown;
    int lastIndex = -1;
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* under = Beneath.Row(y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t pixel = under[x];
            if (pixel == Unknown) continue;
            const std::size_t k = std::size_t(y) * std::size_t(w) + std::size_t(x);
            const int own = asIs[k];
            if (own == t) {
                if (pixel != lastPixel) {
                    lastPixel = pixel;
                    lastIndex = indexOf(pixel);
                }
                if (lastIndex >= 0) {
                    other[k] = std::int16_t(lastIndex);
                    filled[k] = Byte(lastIndex);
                }
            } else if (own < count && colors[std::size_t(own)] == pixel) {
                other[k] = std::int16_t(own);
            }
        }
    }
    // Each free pixel follows the pixel coded before it where it can, so
    // that runs go on.
    int previous = -1;
    for (int y : CodingOrder(h, Frame.Interlaced())) {
        for (int x = 0; x < w; ++x) {
            const std::size_t k = std::size_t(y) * std::size_t(w) + std::size_t(x);
            if (other[k] >= 0 && (previous == t || previous == other[k]))
                following[k] = Byte(previous);
            previous = following[k];
        }
    }

    const std::int64_t sizeAsIs = CodedSize(Frame, asIs);
    const std::int64_t sizeFilled = filled == asIs ? sizeAsIs : CodedSize(Frame, filled);
    const std::int64_t sizeFollowing = following == asIs ? sizeAsIs : CodedSize(Frame, following);
    const std::vector<Byte>* best = &asIs;
    std::int64_t bestSize = sizeAsIs;
    if (sizeFilled < bestSize) {
        best = &filled;
        bestSize = sizeFilled;
    }
    if (sizeFollowing < bestSize) best = &following;
    if (best == &asIs) return false;
    std::copy(best->begin(), best->end(), Frame.Data());
    Frame.FreeBitmap();
    Frame.FreeMask();
    return true;
}

} // namespace

int StoreCheaperCodings(TGIFImage& Image, int Threads) {
    TGIFImageList& frames = Image.Images();
    if (frames.ItemCount() == 0) return 0;
    const int w = Image.Width(), h = Image.Height();
    TGIFComposer composer(w, h, w, h, clBlack, true, false);
    const TGIFPixelBuffer unknown(w, h, Unknown);
    composer.SetPicture(unknown);
    composer.SetBackground(unknown);
    // The pictures are composed in order; the frames' choices, which change
    // nothing that is shown, are made a batch at a time side by side.
    std::atomic<int> changed{0};
    std::vector<std::pair<TGIFSubImage*, TGIFPixelBuffer>> batch;
    long long pixels = 0;
    const auto choose = [&] {
        RunParallel(int(batch.size()), ThreadsFor(pixels, Threads, ParallelPixels), [&](int i) {
            if (StoreCheaperCoding(*batch[std::size_t(i)].first, batch[std::size_t(i)].second))
                ++changed;
        });
        batch.clear();
        pixels = 0;
    };
    for (int i = 0; i < frames.ItemCount(); ++i) {
        TGIFSubImage& frame = *frames.FrameAt(i);
        if (frame.Empty()) continue;
        if (TransparentIndexOf(frame) >= 0) {
            batch.emplace_back(&frame, PictureUnder(frame, composer.Beneath()));
            pixels += frame.DataSize();
        }
        composer.Compose(ViewOf(frame));
        if (int(batch.size()) >= ParallelThreads(Threads)) choose();
    }
    choose();
    return changed;
}

int ShareColorTable(TGIFImage& Image, int Threads) {
    TGIFImageList& frames = Image.Images();
    TGIFGlobalColorMap& global = Image.GlobalColorMap();
    if (frames.ItemCount() < 2 || global.Count() > 0) return 0;
    TGIFSubImage& first = *frames.FrameAt(0);
    if (first.ColorMap().Count() == 0) return 0;
    global.Assign(&first.ColorMap());
    global.Changed();
    first.ColorMap().Clear();
    first.ColorMap().Changed();
    int shared = 1;

    const int bits = global.BitsPerPixel();
    // The global table's colours -> their first index.
    const Byte* g = global.Data();
    const auto globalIndexOf = [&](const Byte* Rgb) {
        for (int i = 0; i < global.Count(); ++i)
            if (g[3 * i] == Rgb[0] && g[3 * i + 1] == Rgb[1] && g[3 * i + 2] == Rgb[2]) return i;
        return -1;
    };
    // Each frame is weighed against the global table on its own.
    std::atomic<int> moved{0};
    long long pixels = 0;
    for (int f = 1; f < frames.ItemCount(); ++f)
        pixels += frames.FrameAt(f)->DataSize();
    RunParallel(frames.ItemCount() - 1, ThreadsFor(pixels, Threads, ParallelPixels), [&](int f) {
        TGIFSubImage& frame = *frames.FrameAt(f + 1);
        TGIFLocalColorMap& local = frame.ColorMap();
        if (frame.Empty() || local.Count() == 0) return;
        std::array<bool, 256> used{};
        for (std::int64_t k = 0; k < frame.DataSize(); ++k)
            used[frame.Data()[k]] = true;
        const int t = TransparentIndexOf(frame);
        std::array<int, 256> to;
        to.fill(-1);
        std::array<bool, 256> taken{};
        bool fits = true;
        for (int u = 0; u < 256 && fits; ++u) {
            if (!used[std::size_t(u)] || u == t) continue;
            fits = u < local.Count() && (to[std::size_t(u)] = globalIndexOf(local.Data() + 3 * u)) >= 0;
            if (fits) taken[std::size_t(to[std::size_t(u)])] = true;
        }
        if (!fits) return;
        if (t >= 0) {
            // Any entry the frame's pixels do not take is transparent here.
            const auto end = taken.begin() + global.Count();
            const auto freeIndex = std::find(taken.begin(), end, false);
            if (freeIndex == end) return;
            to[std::size_t(t)] = int(freeIndex - taken.begin());
        }
        std::vector<Byte> remapped(std::size_t(frame.DataSize()));
        for (std::size_t k = 0; k < remapped.size(); ++k)
            remapped[k] = Byte(to[frame.Data()[k]]);
        // Codes as wide as the frame's own table's cost nothing more: only
        // narrower ones need weighing.
        if (local.BitsPerPixel() < bits) {
            const std::int64_t own =
                3 * (std::int64_t(1) << local.BitsPerPixel()) +
                CodedSize(frame, std::span<const Byte>(frame.Data(), remapped.size()),
                          local.BitsPerPixel());
            if (CodedSize(frame, remapped, bits) >= own) return;
        }
        std::copy(remapped.begin(), remapped.end(), frame.Data());
        local.Clear();
        local.Changed();
        if (t >= 0) frame.GraphicControlExtension()->SetTransparentColorIndex(to[std::size_t(t)]);
        frame.FreeBitmap();
        frame.FreeMask();
        ++moved;
    });
    Image.FreePalette();
    return shared + moved;
}

TExportOptimizeCounts OptimizeForExport(TGIFImage& Image, int Threads) {
    TExportOptimizeCounts counts;
    if (Image.Empty()) return counts;
    Image.OptimizeFrames(osTrimFrames | osCombineFrames | osRemoveRedundant, rdmKeep24Bit, 8,
                         dkNearestColor, Threads);
    counts.Recoded = StoreCheaperCodings(Image, Threads);
    Image.OptimizeFrames(osTrimFrames | osRemoveRedundant | osPackColorMaps, rdmKeep24Bit, 8,
                         dkNearestColor, Threads);
    counts.Shared = ShareColorTable(Image, Threads);
    return counts;
}
