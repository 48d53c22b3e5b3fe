// The export path of the reference banners (ReferenceBanners.h), frames in
// memory to optimised GIF file: the animation builder (octree reduction of
// each frame, append, transitions), the optimiser and the writer, the way
// the export command runs them.
// The frames are rendered once and handed to the builder again on each run,
// so the figures measure the export and not the text renderer.
// Counters: ms per banner and per frame for the whole export, and the octree
// reduction alone over the same frames.
//
// File weight: each export's bytes beside a yardstick measured in the same
// run, the size the gifsicle tool (-O3, a Debian package used only as a
// measure) makes of the export as it was built before exports were made
// light (every frame reduced to a full table of 256 colours, the optimiser's
// steps in one call): x_yardstick is bytes / yardstick, x_before bytes /
// that export's own bytes. The same for the 32 example banners the build
// writes beside the program (BM_Examples), and the whole export of the
// largest banner, rendering included (BM_LargestBanner: ms and the process's
// peak memory, which it is registered first to own).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "banner/AnimationBuilder.h"
#include "banner/Templates.h"
#include "bench/ReferenceBanners.h"
#include "gif/ColorReduction.h"
#include "platform/base/Memory.h"
#include "resources/ExampleBanners.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TBanner {
    std::unique_ptr<TBannerDocument> Doc;
    std::unique_ptr<TReferenceReplay> Source;
    int Frames = 0;
    std::uintmax_t Before = 0;    // bytes of the export as built before
    std::uintmax_t Yardstick = 0; // gifsicle -O3 of that export; 0 without the tool
};

std::string TempFile(const std::string& Name) {
    return (std::filesystem::temp_directory_path() /
            ("qm_export_bench_" + std::to_string(getpid()) + "_" + Name + ".gif"))
        .string();
}

// The yardstick of one banner: its export as built before (256 colours per
// frame, the optimiser's steps 0x0F in one call), and what the tool makes of
// it.
void MeasureYardstick(const TBannerDocument& Doc, TAnimationFrameSource& Frames,
                      std::uintmax_t& Before, std::uintmax_t& Yardstick) {
    const std::string file = TempFile("before"), optimised = TempFile("yardstick");
    TAnimationPreview preview;
    preview.FrameColors = 256;
    preview.BuildAnimation(Doc, Frames);
    preview.Gif().OptimizeFrames(0x0F, rdmKeep24Bit, 8, dkNearestColor);
    preview.ExportAnimation(file);
    Before = std::filesystem::file_size(file);
    Yardstick = 0;
    const std::string command = "gifsicle -O3 '" + file + "' -o '" + optimised + "' 2>/dev/null";
    if (std::system(command.c_str()) == 0) Yardstick = std::filesystem::file_size(optimised);
    std::filesystem::remove(file);
    std::filesystem::remove(optimised);
}

// With QM_EXPORT_BENCH_KEEP set to a folder, every export is copied there
// under Name, so that two builds' exports can be compared byte for byte.
void KeepExport(const std::string& File, const std::string& Name) {
    const char* folder = std::getenv("QM_EXPORT_BENCH_KEEP");
    if (folder == nullptr || *folder == 0) return;
    std::filesystem::copy_file(File, std::filesystem::path(folder) / (Name + ".gif"),
                               std::filesystem::copy_options::overwrite_existing);
}

void SetWeightCounters(benchmark::State& State, std::uintmax_t Bytes, std::uintmax_t Before,
                       std::uintmax_t Yardstick) {
    State.counters["bytes"] = double(Bytes);
    State.counters["bytes_before"] = double(Before);
    State.counters["x_before"] = double(Bytes) / double(std::max<std::uintmax_t>(Before, 1));
    if (Yardstick > 0) {
        State.counters["yardstick"] = double(Yardstick);
        State.counters["x_yardstick"] = double(Bytes) / double(Yardstick);
    }
}

TBanner& Banner(int Kind) {
    // As the program's start-up does before any picture is made.
    static const bool memory = (KeepFreedMemory(), true);
    (void)memory;
    static TBanner* banners = new TBanner[ReferenceBannerCount]; // lives until exit
    TBanner& b = banners[Kind];
    if (!b.Doc) {
        b.Doc = MakeReferenceBanner(Kind);
        b.Source = std::make_unique<TReferenceReplay>(*b.Doc);
        TAnimationPreview preview;
        preview.BuildAnimation(*b.Doc, *b.Source);
        b.Frames = preview.Gif().Images().ItemCount();
        b.Source->Rewind();
        MeasureYardstick(*b.Doc, *b.Source, b.Before, b.Yardstick);
    }
    return b;
}

void BM_Export(benchmark::State& State) {
    const int kind = int(State.range(0));
    TBanner& b = Banner(kind);
    const std::string file = TempFile(std::to_string(kind));
    double best = 1e9, build = 0, optimise = 0, save = 0;
    std::uintmax_t bytes = 0;
    auto since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    for (auto _ : State) {
        const auto t0 = Clock::now();
        TAnimationPreview preview;
        b.Source->Rewind();
        preview.BuildAnimation(*b.Doc, *b.Source);
        const auto t1 = Clock::now();
        preview.OptimizeAnimation();
        const auto t2 = Clock::now();
        preview.ExportAnimation(file);
        KeepExport(file, std::string("reference ") + ReferenceBannerName(kind));
        const double total = since(t0);
        if (total < best) {
            best = total;
            build = std::chrono::duration<double>(t1 - t0).count();
            optimise = std::chrono::duration<double>(t2 - t1).count();
            save = since(t2);
        }
    }
    bytes = std::filesystem::file_size(file);
    std::filesystem::remove(file);
    State.SetLabel(ReferenceBannerName(kind));
    State.counters["frames"] = b.Frames;
    State.counters["ms_per_banner"] = best * 1e3;
    State.counters["ms_per_frame"] = best * 1e3 / std::max(1, b.Frames);
    SetWeightCounters(State, bytes, b.Before, b.Yardstick);
    State.counters["ms_build"] = build * 1e3;
    State.counters["ms_optimise"] = optimise * 1e3;
    State.counters["ms_save"] = save * 1e3;
}

void BM_OctreeReduction(benchmark::State& State) {
    const int kind = int(State.range(0));
    TBanner& b = Banner(kind);
    std::vector<std::unique_ptr<TBitmap>> frames;
    for (const TFramePtr& f : b.Source->Frames()) {
        if (!f) continue;
        frames.push_back(std::make_unique<TBitmap>());
        frames.back()->Assign(f.get());
    }
    double best = 1e9;
    for (auto _ : State) {
        const auto t0 = Clock::now();
        for (const auto& f : frames)
            benchmark::DoNotOptimize(ReduceBitmapColors(*f, rdmOctree, dkNearestColor, 8, nullptr));
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    State.SetLabel(ReferenceBannerName(kind));
    State.counters["ms_per_banner"] = best * 1e3;
}

// The whole export of the largest banner, its frames rendered as the export
// command renders them.
void BM_LargestBanner(benchmark::State& State) {
    KeepFreedMemory();
    const auto doc = MakeLargestBanner();
    const std::string file = TempFile("largest");
    double best = 1e9, build = 0, optimise = 0;
    int frames = 0;
    for (auto _ : State) {
        const auto t0 = Clock::now();
        TAnimationPreview preview;
        preview.BuildAnimation(*doc);
        const auto t1 = Clock::now();
        preview.OptimizeAnimation();
        const auto t2 = Clock::now();
        preview.ExportAnimation(file);
        KeepExport(file, "largest");
        const double total = std::chrono::duration<double>(Clock::now() - t0).count();
        if (total < best) {
            best = total;
            build = std::chrono::duration<double>(t1 - t0).count();
            optimise = std::chrono::duration<double>(t2 - t1).count();
        }
        frames = preview.Gif().Images().ItemCount();
    }
    State.counters["ms_build"] = build * 1e3;
    State.counters["ms_optimise"] = optimise * 1e3;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    State.counters["ms_per_banner"] = best * 1e3;
    State.counters["frames"] = frames;
    State.counters["peak_MB"] = double(usage.ru_maxrss) * 1024.0 / 1e6;
    State.counters["bytes"] = double(std::filesystem::file_size(file));
    std::filesystem::remove(file);
}

// The examples the build writes beside the program (../Examples from the
// benchmark), each exported again from the banner its preview shows.
void BM_Examples(benchmark::State& State) {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::filesystem::path program =
        n > 0 ? std::filesystem::path(std::string(self, std::size_t(n))).parent_path().parent_path()
              : std::filesystem::current_path();
    const std::filesystem::path folder = program / "Examples";
    if (!std::filesystem::exists(folder)) {
        State.SkipWithError("no Examples folder beside the program");
        return;
    }
    auto templates = std::make_shared<TTemplateModel>();
    templates->BackFolder = (program / "Back").string() + "/";
    std::uintmax_t bytes = 0, before = 0, yardstick = 0;
    double worst = 0, worstBefore = 0;
    int examples = 0;
    const std::string file = TempFile("example");
    for (auto _ : State) {
        bytes = before = yardstick = 0;
        worst = worstBefore = 0;
        examples = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.path().extension() != ".qmkf") continue;
            TExampleName name;
            if (!ParseExampleName(entry.path().stem().string(), name)) continue;
            TBannerDocument doc;
            doc.TemplateLoader = MakeTemplateLoader(templates);
            ExamplePreviewBanner(doc, name, folder.string());
            TReferenceReplay frames(doc);
            TAnimationPreview preview;
            preview.BuildAnimation(doc, frames);
            preview.OptimizeAnimation();
            preview.ExportAnimation(file);
            KeepExport(file, entry.path().stem().string());
            const std::uintmax_t size = std::filesystem::file_size(file);
            std::uintmax_t sizeBefore = 0, sizeYardstick = 0;
            frames.Rewind();
            MeasureYardstick(doc, frames, sizeBefore, sizeYardstick);
            bytes += size;
            before += sizeBefore;
            yardstick += sizeYardstick;
            if (sizeYardstick > 0) worst = std::max(worst, double(size) / double(sizeYardstick));
            worstBefore = std::max(worstBefore, double(size) / double(sizeBefore));
            ++examples;
        }
    }
    std::filesystem::remove(file);
    State.counters["examples"] = examples;
    SetWeightCounters(State, bytes, before, yardstick);
    State.counters["x_yardstick_worst"] = worst;
    State.counters["x_before_worst"] = worstBefore;
}

} // namespace

// First: the process's peak memory is this export's.
BENCHMARK(BM_LargestBanner)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Export)
    ->DenseRange(0, ReferenceBannerCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_OctreeReduction)
    ->DenseRange(0, ReferenceBannerCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_Examples)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
