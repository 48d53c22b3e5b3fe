#include "gif/GifExportOptimizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "gif/GifComposer.h"
#include "gif/GifPixelEncoders.h"
#include "platform/base/Memory.h"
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

// Memory for a whole weighing, made by the calling thread and handed back
// when done (memory that the weighing threads made would stay with them).
template <class T> using TPictureArray = std::unique_ptr<T[], TPictureMemoryDelete>;
template <class T> TPictureArray<T> MakePictureArray(std::size_t Count) {
    const std::size_t bytes = std::max<std::size_t>(Count, 1) * sizeof(T);
    return TPictureArray<T>(static_cast<T*>(AllocatePictureMemory(bytes)),
                            TPictureMemoryDelete{bytes});
}

// A composed pixel of an RGB triple of a colour table.
std::uint32_t ColorOf(const Byte* Rgb) {
    return GIFPixelOfColor(TColor(Rgb[0] | (Rgb[1] << 8) | (Rgb[2] << 16)));
}

// The composed pixels of a frame's colour table, black past its end.
std::array<std::uint32_t, 256> ColorsOf(const TGIFSubImage& Frame) {
    std::array<std::uint32_t, 256> colors{};
    const TGIFColorMap& map = Frame.ActiveColorMap();
    for (int i = 0; i < std::min(map.Count(), 256); ++i)
        colors[std::size_t(i)] = ColorOf(map.Data() + 3 * i);
    return colors;
}

// The first index of a colour table showing a colour, the transparent one
// aside: an open-addressed table of the table's colours.
class TColorIndex {
public:
    void Assign(const std::array<std::uint32_t, 256>& Colors, int Count, int Transparent) {
        FKeys.fill(Empty);
        for (int i = 0; i < Count; ++i) {
            if (i == Transparent) continue;
            std::size_t slot = SlotOf(Colors[std::size_t(i)]);
            while (FKeys[slot] != Empty && FKeys[slot] != Colors[std::size_t(i)])
                slot = (slot + 1) % Slots;
            if (FKeys[slot] == Empty) {
                FKeys[slot] = Colors[std::size_t(i)];
                FIndices[slot] = std::int16_t(i);
            }
        }
    }
    // -1 when no entry shows Pixel.
    int Find(std::uint32_t Pixel) const {
        for (std::size_t slot = SlotOf(Pixel);; slot = (slot + 1) % Slots) {
            if (FKeys[slot] == Pixel) return FIndices[slot];
            if (FKeys[slot] == Empty) return -1;
        }
    }

private:
    static constexpr std::size_t Slots = 512;
    // No composed pixel: those have alpha 0.
    static constexpr std::uint32_t Empty = 0xFFFFFFFFu;
    static std::size_t SlotOf(std::uint32_t Pixel) { return (Pixel * 0x9E3779B1u) >> 23; }
    std::array<std::uint32_t, Slots> FKeys;
    std::array<std::int16_t, Slots> FIndices;
};

// One transparent frame whose codings are weighed, against the other two:
// "filled" gives each transparent pixel the colour beneath it, "following"
// lets each free pixel (transparent, or showing the colour beneath it) take
// the value of the pixel coded before it when it can, so that runs go on.
struct TCodingJob {
    TGIFSubImage* Frame = nullptr;
    int Transparent = -1;
    int Count = 0; // entries of the frame's table, at most 256
    std::array<std::uint32_t, 256> Colors;
    TColorIndex Index;
    Byte* Filled = nullptr;
    // Until made, the index each pixel may take besides its own when it is
    // free, the transparent index when it is not.
    Byte* Following = nullptr;
    bool FilledDiffers = false;
    bool FollowingDiffers = false;
    bool FollowingIsFilled = true;
    std::int64_t SizeAsIs = 0;
    std::int64_t SizeFollowing = 0;
    std::atomic<int> Pending{0}; // halves of the weighing still running

    std::size_t Size() const { return std::size_t(Frame->DataSize()); }
    std::int64_t CodedSize(const Byte* Pixels, std::int64_t Limit = INT64_MAX) const {
        return ::CodedSize(*Frame, {Pixels, Size()}, Frame->ActiveColorMap().BitsPerPixel(), Limit);
    }
};

// The picture each frame is drawn over, frame after frame: what the frames
// before it left on the screen, Unknown where none drew or a disposal
// restored the page behind the animation. The frames are laid 1:1 on the
// logical screen, so a frame's rectangle is read and drawn in one pass (the
// painter's composer keeps the pictures shown as well and scales them).
class TPictureBeneath {
public:
    TPictureBeneath(int Width, int Height)
        : FWidth(std::max(Width, 0)), FHeight(std::max(Height, 0)),
          FScreen(MakePictureArray<std::uint32_t>(std::size_t(FWidth) * std::size_t(FHeight))) {
        std::fill(FScreen.get(), FScreen.get() + std::size_t(FWidth) * std::size_t(FHeight),
                  Unknown);
    }

    int Height() const { return FHeight; }

    // Weighs what lies beneath Frame's rectangle for Job (unless null):
    // its filled coding and which pixels are free, row by row; then leaves
    // the screen as the frame's disposal leaves it for the next frame. Only
    // the frame's rows on screen rows First to before Last (each row of the
    // screen changes on its own).
    void Take(const TGIFSubImage& Frame, TCodingJob* Job, int First, int Last) {
        if (Frame.Empty()) return;
        const int w = Frame.Width();
        const TGIFGraphicControlExtension* gce = Frame.GraphicControlExtension();
        const int disposal = gce ? int(gce->Disposal()) : 0;
        const int t = TransparentIndexOf(Frame);
        const std::array<std::uint32_t, 256> colors = Job ? Job->Colors : ColorsOf(Frame);
        // The frame's columns on the screen: from to before to.
        const int left = Frame.Left();
        const int from = std::clamp(-left, 0, w), to = std::clamp(FWidth - left, from, w);
        const int top = Frame.Top();
        const int yFirst = std::clamp(First - top, 0, Frame.Height());
        const int yLast = std::clamp(Last - top, yFirst, Frame.Height());
        std::uint32_t lastPixel = Unknown;
        int lastIndex = -1;
        for (int y = yFirst; y < yLast; ++y) {
            const int sy = top + y;
            const bool inside = sy >= 0 && sy < FHeight && from < to;
            std::uint32_t* screen =
                inside ? FScreen.get() + std::size_t(sy) * std::size_t(FWidth) + (left + from)
                       : nullptr;
            const int n = inside ? to - from : 0;
            const int start = inside ? from : 0;
            const Byte* own = Frame.Data() + std::size_t(y) * std::size_t(w);
            if (Job) {
                Byte* fill = Job->Filled + std::size_t(y) * std::size_t(w);
                Byte* free = Job->Following + std::size_t(y) * std::size_t(w);
                // Off the screen nothing is known beneath: no pixel is free.
                std::copy(own, own + w, fill);
                std::fill(free, free + w, Byte(t));
                for (int x = 0; x < n; ++x) {
                    const int index = own[start + x];
                    const std::uint32_t pixel = screen[x];
                    if (pixel == Unknown) continue;
                    if (index == t) {
                        if (pixel != lastPixel) {
                            lastPixel = pixel;
                            lastIndex = Job->Index.Find(pixel);
                        }
                        if (lastIndex >= 0) {
                            fill[start + x] = Byte(lastIndex);
                            free[start + x] = Byte(lastIndex);
                        }
                    } else if (index < Job->Count && colors[std::size_t(index)] == pixel) {
                        free[start + x] = Byte(index);
                    }
                }
            }
            if (!inside) continue;
            if (disposal == gdRestoreBackground) {
                std::fill(screen, screen + n, Unknown);
            } else if (disposal < gdRestoreBackground) {
                for (int x = 0; x < n; ++x)
                    if (own[start + x] != t) screen[x] = colors[own[start + x]];
            }
            // Restoring the previous picture leaves the screen as it was.
        }
    }

private:
    int FWidth;
    int FHeight;
    TPictureArray<std::uint32_t> FScreen;
};

// Makes "following" in coding order, where the free pixels are marked, and
// notes which codings differ.
void MakeFollowing(TCodingJob& Job) {
    const TGIFSubImage& frame = *Job.Frame;
    const int t = Job.Transparent;
    const std::size_t w = std::size_t(frame.Width());
    bool filledDiffers = false, followingDiffers = false, followingIsFilled = true;
    int previous = -1;
    for (int y : CodingOrder(frame.Height(), frame.Interlaced())) {
        const Byte* own = frame.Data() + std::size_t(y) * w;
        const Byte* fill = Job.Filled + std::size_t(y) * w;
        Byte* follow = Job.Following + std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            // A free pixel's other index is never the transparent one.
            const int other = follow[x];
            const int g = other != t && (previous == t || previous == other) ? previous : own[x];
            follow[x] = Byte(g);
            previous = g;
        }
        filledDiffers = filledDiffers || std::memcmp(fill, own, w) != 0;
        followingDiffers = followingDiffers || std::memcmp(follow, own, w) != 0;
        followingIsFilled = followingIsFilled && std::memcmp(follow, fill, w) == 0;
    }
    Job.FilledDiffers = filledDiffers;
    Job.FollowingDiffers = followingDiffers;
    Job.FollowingIsFilled = followingIsFilled;
}

// Keeps the shortest coding, the earlier of equals (as it stands, filled,
// following); filled is only counted as far as it could win. Returns true
// when the frame changed.
bool KeepShortest(TCodingJob& Job) {
    if (!Job.FilledDiffers && !Job.FollowingDiffers) return false;
    const Byte* best = nullptr;
    std::int64_t bestSize = Job.SizeAsIs;
    if (Job.FilledDiffers) {
        const std::int64_t size = Job.CodedSize(Job.Filled, bestSize);
        if (size < bestSize) {
            best = Job.Filled;
            bestSize = size;
        }
    }
    // Equal to "filled", "following" cannot be shorter than the best.
    if (Job.FollowingDiffers && !Job.FollowingIsFilled && Job.SizeFollowing < bestSize)
        best = Job.Following;
    if (!best) return false;
    std::copy(best, best + Job.Size(), Job.Frame->Data());
    Job.Frame->FreeBitmap();
    Job.Frame->FreeMask();
    return true;
}

// A batch of frames: those from First to before Last are laid on the
// screen, and the transparent ones among them weighed, side by side.
struct TCodingBatch {
    int First = 0;
    int Last = 0;
    long long Pixels = 0; // of its transparent frames
};

// The pixels of the transparent frames of a batch at most (4 bytes each
// while weighed), unless one frame has more.
constexpr long long BatchPixels = 1LL << 24;

} // namespace

int StoreCheaperCodings(TGIFImage& Image, int Threads) {
    TGIFImageList& frames = Image.Images();
    const int n = frames.ItemCount();
    const auto weighed = [&](int i) {
        const TGIFSubImage& frame = *frames.FrameAt(i);
        return !frame.Empty() && TransparentIndexOf(frame) >= 0 &&
               frame.ActiveColorMap().Count() > 0;
    };
    // The batches, each of a few frames per thread and about BatchPixels.
    const int batchFrames = 4 * ParallelThreads(Threads);
    std::vector<TCodingBatch> batches;
    long long most = 0;
    for (int i = 0, count = 0; i < n; ++i) {
        if (!weighed(i)) continue;
        if (batches.empty() || count == batchFrames || batches.back().Pixels >= BatchPixels) {
            batches.push_back({batches.empty() ? 0 : batches.back().Last, i, 0});
            count = 0;
        }
        batches.back().Last = i + 1;
        batches.back().Pixels += frames.FrameAt(i)->DataSize();
        most = std::max(most, batches.back().Pixels);
        ++count;
    }
    if (batches.empty()) return 0;

    // The frames are laid on the screen in order, a batch ahead of the
    // batch whose frames are weighed side by side: nothing that a choice
    // changes is shown differently, so the screen never waits for them.
    // The screen is laid in bands of rows side by side, each band taking
    // the batch's frames in order and making their filled codings. Each
    // frame is then weighed in two halves: "following" made and counted;
    // the frame as it stands counted. The half that ends last counts
    // "filled" and keeps the shortest.
    TPictureBeneath screen(Image.Width(), Image.Height());
    const TPictureArray<Byte> codings[2] = {MakePictureArray<Byte>(2 * std::size_t(most)),
                                            MakePictureArray<Byte>(2 * std::size_t(most))};
    std::vector<TCodingJob> jobs[2] = {std::vector<TCodingJob>(std::size_t(batchFrames)),
                                       std::vector<TCodingJob>(std::size_t(batchFrames))};
    int jobCount[2] = {0, 0};
    // Per frame of a batch, its job (null when it is not weighed).
    std::vector<TCodingJob*> jobOf[2];
    const auto plan = [&](int Batch) {
        const int slot = Batch % 2;
        const TCodingBatch& batch = batches[std::size_t(Batch)];
        jobCount[slot] = 0;
        jobOf[slot].assign(std::size_t(batch.Last - batch.First), nullptr);
        std::size_t offset = 0;
        for (int i = batch.First; i < batch.Last; ++i) {
            if (!weighed(i)) continue;
            TCodingJob& job = jobs[slot][std::size_t(jobCount[slot]++)];
            jobOf[slot][std::size_t(i - batch.First)] = &job;
            job.Frame = frames.FrameAt(i);
            job.Transparent = TransparentIndexOf(*job.Frame);
            job.Count = std::min(job.Frame->ActiveColorMap().Count(), 256);
            job.Colors = ColorsOf(*job.Frame);
            job.Index.Assign(job.Colors, job.Count, job.Transparent);
            job.Filled = codings[slot].get() + 2 * offset;
            job.Following = job.Filled + job.Size();
            job.Pending = 2;
            offset += job.Size();
        }
    };
    const int bands = std::clamp(screen.Height(), 1, 2 * ParallelThreads(Threads));
    const auto take = [&](int Batch, int Band) {
        const TCodingBatch& batch = batches[std::size_t(Batch)];
        // The last band takes the rows below the screen too.
        const int first = int(std::int64_t(screen.Height()) * Band / bands);
        const int last =
            Band + 1 == bands ? INT_MAX : int(std::int64_t(screen.Height()) * (Band + 1) / bands);
        for (int i = batch.First; i < batch.Last; ++i)
            screen.Take(*frames.FrameAt(i), jobOf[Batch % 2][std::size_t(i - batch.First)], first,
                        last);
    };
    std::atomic<int> changed{0};
    plan(0);
    RunParallel(bands, ThreadsFor(batches[0].Pixels, Threads, ParallelPixels),
                [&](int Band) { take(0, Band); });
    // The halves, the larger frames first so that the threads end together.
    std::vector<std::pair<TCodingJob*, bool>> halves;
    for (int b = 0; b < int(batches.size()); ++b) {
        halves.clear();
        for (int j = 0; j < jobCount[b % 2]; ++j)
            for (bool following : {true, false})
                halves.emplace_back(&jobs[b % 2][std::size_t(j)], following);
        std::stable_sort(halves.begin(), halves.end(), [](const auto& A, const auto& B) {
            return A.first->Size() > B.first->Size();
        });
        // The bands of the next batch come first.
        const bool ahead = b + 1 < int(batches.size());
        if (ahead) plan(b + 1);
        const int first = ahead ? bands : 0;
        RunParallel(first + int(halves.size()),
                    ThreadsFor(batches[std::size_t(b)].Pixels, Threads, ParallelPixels),
                    [&](int i) {
                        if (i < first) {
                            take(b + 1, i);
                            return;
                        }
                        const auto [job, following] = halves[std::size_t(i - first)];
                        if (following) {
                            MakeFollowing(*job);
                            if (job->FollowingDiffers && !job->FollowingIsFilled)
                                job->SizeFollowing = job->CodedSize(job->Following);
                        } else {
                            job->SizeAsIs = job->CodedSize(job->Frame->Data());
                        }
                        if (--job->Pending == 0 && KeepShortest(*job)) ++changed;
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
            fits = u < local.Count() &&
                   (to[std::size_t(u)] = globalIndexOf(local.Data() + 3 * u)) >= 0;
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
