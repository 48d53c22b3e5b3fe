#include "gif/GifExportOptimizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GifComposer.h"
#include "gif/GifPixelEncoders.h"
#include "platform/system/Parallel.h"

namespace {

// Marks the pixels no frame has drawn yet or a disposal restored: what
// shows there is the page behind the animation, which no colour stands for.
// Composed pixels have alpha 0.
constexpr std::uint32_t Unknown = 0xFF000000u;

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

// The bytes of a frame's pixel data coded with codes for Bits-bit indices;
// counting stops at Limit (the result is then Limit or more).
std::int64_t CodedSize(const TGIFSubImage& Frame, std::span<const Byte> Pixels, int Bits,
                       std::int64_t Limit = INT64_MAX) {
    return GIFPixelDataSize(gpcLZW, Pixels, Frame.Width(), Frame.Height(), Frame.Interlaced(), Bits,
                            1 << Bits, Limit);
}

// Copies what lies beneath Frame's rectangle in Picture into Under (Unknown
// off the screen), keeping Under's memory from frame to frame.
void CopyPictureUnder(const TGIFSubImage& Frame, const TGIFPixelBuffer& Picture,
                      std::vector<std::uint32_t>& Under) {
    const int w = Frame.Width(), h = Frame.Height();
    Under.resize(std::size_t(w) * std::size_t(h));
    const int from = std::clamp(-Frame.Left(), 0, w);
    const int to = std::clamp(Picture.Width() - Frame.Left(), from, w);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = Under.data() + std::size_t(y) * std::size_t(w);
        const int sy = Frame.Top() + y;
        if (sy < 0 || sy >= Picture.Height() || from == to) {
            std::fill(row, row + w, Unknown);
            continue;
        }
        std::fill(row, row + from, Unknown);
        std::copy(Picture.Row(sy) + Frame.Left() + from, Picture.Row(sy) + Frame.Left() + to,
                  row + from);
        std::fill(row + to, row + w, Unknown);
    }
}

// Chooses the coding of one frame; Under is what lies beneath its
// rectangle, row by row.
bool StoreCheaperCoding(TGIFSubImage& Frame, const std::vector<std::uint32_t>& Under) {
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

    // The two other codings, made in coding order in one walk: "filled"
    // gives each transparent pixel the colour beneath it, "following" lets
    // each free pixel (transparent, or showing the colour beneath it) take
    // the value of the pixel coded before it when it can, so that runs go
    // on.
    const int w = Frame.Width(), h = Frame.Height();
    const std::size_t size = std::size_t(w) * std::size_t(h);
    const Byte* asIs = Frame.Data();
    const auto filled = std::make_unique_for_overwrite<Byte[]>(size);
    const auto following = std::make_unique_for_overwrite<Byte[]>(size);
    bool filledDiffers = false, followingDiffers = false, followingIsFilled = true;
    std::uint32_t lastPixel = Unknown;
    int lastIndex = -1;
    int previous = -1;
    for (int y : CodingOrder(h, Frame.Interlaced())) {
        const std::size_t row = std::size_t(y) * std::size_t(w);
        const std::uint32_t* under = Under.data() + row;
        const Byte* own = asIs + row;
        Byte* fill = filled.get() + row;
        Byte* follow = following.get() + row;
        for (int x = 0; x < w; ++x) {
            const int index = own[x];
            const std::uint32_t pixel = under[x];
            // The index a free pixel may take besides the transparent one;
            // -1 for a pixel that must stay as it is.
            int other = -1;
            if (pixel != Unknown) {
                if (index == t) {
                    if (pixel != lastPixel) {
                        lastPixel = pixel;
                        lastIndex = indexOf(pixel);
                    }
                    other = lastIndex;
                } else if (index < count && colors[std::size_t(index)] == pixel) {
                    other = index;
                }
            }
            const int f = index == t && other >= 0 ? other : index;
            const int g = other >= 0 && (previous == t || previous == other) ? previous : index;
            fill[x] = Byte(f);
            follow[x] = Byte(g);
            filledDiffers |= f != index;
            followingDiffers |= g != index;
            followingIsFilled &= g == f;
            previous = g;
        }
    }
    if (!filledDiffers && !followingDiffers) return false;

    // The shortest wins, the earlier of equals; a coding is only counted
    // as far as it could still win.
    const Byte* best = asIs;
    std::int64_t bestSize = CodedSize(Frame, {asIs, size}, map.BitsPerPixel());
    if (filledDiffers) {
        const std::int64_t sizeFilled =
            CodedSize(Frame, {filled.get(), size}, map.BitsPerPixel(), bestSize);
        if (sizeFilled < bestSize) {
            best = filled.get();
            bestSize = sizeFilled;
        }
    }
    // Equal to "filled", "following" cannot be shorter than the best.
    if (followingDiffers && !followingIsFilled &&
        CodedSize(Frame, {following.get(), size}, map.BitsPerPixel(), bestSize) < bestSize)
        best = following.get();
    if (best == asIs) return false;
    std::copy(best, best + size, Frame.Data());
    Frame.FreeBitmap();
    Frame.FreeMask();
    return true;
}

// Transparent frames and the pictures beneath them, a batch of frames.
struct TCodingBatch {
    struct TJob {
        TGIFSubImage* Frame = nullptr;
        std::vector<std::uint32_t> Under;
    };
    std::vector<TJob> Jobs; // the first Count are in use
    int Count = 0;
    long long Pixels = 0;
};

// The pixels of the pictures beneath the frames of a batch (32 MB).
constexpr long long BatchPixels = 1LL << 23;

} // namespace

int StoreCheaperCodings(TGIFImage& Image, int Threads) {
    TGIFImageList& frames = Image.Images();
    if (frames.ItemCount() == 0) return 0;
    const int w = Image.Width(), h = Image.Height();
    TGIFComposer composer(w, h, w, h, clBlack, true, false);
    {
        const TGIFPixelBuffer unknown(w, h, Unknown);
        composer.SetPicture(unknown);
        composer.SetBackground(unknown);
    }
    // The pictures are composed in order, a batch of frames ahead of the
    // frames whose codings are weighed side by side: nothing that a choice
    // changes is shown differently, so the composition never waits for it.
    const int batchFrames = 4 * ParallelThreads(Threads);
    int next = 0;
    const auto gather = [&](TCodingBatch& Batch) {
        Batch.Count = 0;
        Batch.Pixels = 0;
        while (next < frames.ItemCount() && Batch.Count < batchFrames &&
               Batch.Pixels < BatchPixels) {
            TGIFSubImage& frame = *frames.FrameAt(next++);
            if (frame.Empty()) continue;
            if (TransparentIndexOf(frame) >= 0) {
                if (Batch.Count == int(Batch.Jobs.size())) Batch.Jobs.emplace_back();
                TCodingBatch::TJob& job = Batch.Jobs[std::size_t(Batch.Count++)];
                job.Frame = &frame;
                CopyPictureUnder(frame, composer.Beneath(), job.Under);
                Batch.Pixels += frame.DataSize();
            }
            composer.Compose(ViewOf(frame));
        }
    };
    std::atomic<int> changed{0};
    TCodingBatch batches[2];
    gather(batches[0]);
    for (int b = 0; batches[b].Count > 0; b ^= 1) {
        TCodingBatch& now = batches[b];
        TCodingBatch& ahead = batches[b ^ 1];
        // Item 0 composes the next batch.
        RunParallel(now.Count + 1, ThreadsFor(now.Pixels, Threads, ParallelPixels), [&](int i) {
            if (i == 0)
                gather(ahead);
            else if (StoreCheaperCoding(*now.Jobs[std::size_t(i - 1)].Frame,
                                        now.Jobs[std::size_t(i - 1)].Under))
                ++changed;
        });
    }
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
            if (CodedSize(frame, remapped, bits, own) >= own) return;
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
