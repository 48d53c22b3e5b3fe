// The export of the reference banners of the export benchmark, built from
// their documents through the program's renderers, builder, optimiser and
// writer:
// - shows what the frames as built show (each reduced to a full table of 256
//   colours and not optimised, as exports were built before they were made
//   light): every picture for as long, with a delay of 0 or 1 counted as a
//   tenth of a second, and within what the colour budget costs (a mean
//   difference of at most 0.05 levels per channel, no pixel off by more than
//   8 levels), read back from the file written;
// - gives the same file on one thread as on four;
// - gives exactly the file it gave when it was made light (size and 64-bit
//   FNV-1a hash of each file): any change to the reduction, the transitions,
//   the optimiser or the coder that moves a single byte shows here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "banner/AnimationBuilder.h"
#include "bench/ReferenceBanners.h"
#include "support/AnimationFixtures.h"

namespace {

struct TDifference {
    int Max = 0;
    double Mean[3] = {0, 0, 0};
};

TDifference Compare(const std::vector<std::uint32_t>& A, const std::vector<std::uint32_t>& B) {
    TDifference d;
    std::int64_t sum[3] = {0, 0, 0};
    for (std::size_t i = 0; i < A.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const int delta = std::abs(int((A[i] >> (8 * c)) & 0xFF) - int((B[i] >> (8 * c)) & 0xFF));
            sum[c] += delta;
            d.Max = std::max(d.Max, delta);
        }
    for (int c = 0; c < 3; ++c)
        d.Mean[c] = A.empty() ? 0 : double(sum[c]) / double(A.size());
    return d;
}

// Walks both timelines through time: every stretch of time shows, in each,
// one picture, and those must match.
void ExpectSameAnimation(const std::vector<TShot>& Built, const std::vector<TShot>& Exported,
                         const char* Name) {
    ASSERT_FALSE(Built.empty()) << Name;
    ASSERT_FALSE(Exported.empty()) << Name;
    std::size_t i = 0, j = 0;
    int leftBuilt = Built[0].Delay, leftExported = Exported[0].Delay, time = 0;
    while (i < Built.size() && j < Exported.size()) {
        ASSERT_EQ(Built[i].Pixels.size(), Exported[j].Pixels.size()) << Name;
        const TDifference d = Compare(Built[i].Pixels, Exported[j].Pixels);
        EXPECT_LE(d.Max, 8) << Name << " at " << time << " hundredths";
        for (double mean : d.Mean)
            EXPECT_LE(mean, 0.05) << Name << " at " << time << " hundredths";
        const int step = std::min(leftBuilt, leftExported);
        time += step;
        leftBuilt -= step;
        leftExported -= step;
        if (leftBuilt == 0 && ++i < Built.size()) leftBuilt = Built[i].Delay;
        if (leftExported == 0 && ++j < Exported.size()) leftExported = Exported[j].Delay;
    }
    EXPECT_EQ(i, Built.size()) << Name << ": the export ends early, at " << time;
    EXPECT_EQ(j, Exported.size()) << Name << ": the export runs on past " << time;
}

} // namespace

TEST(ExportBytes, ReferenceBannersExportTheSameAnimationLightly) {
    struct TExpected {
        std::uintmax_t Size;
        std::uint64_t Hash;
    };
    const TExpected expected[ReferenceBannerCount] = {
        {21740, 0x4CA573074F2026A7u},
        {240438, 0xF8DDE15471B87582u},
        {103333, 0x011A3B63159DCEF5u},
        {117169, 0x45B912057EE5C365u}};
    const auto file = std::filesystem::temp_directory_path() /
                      ("qm_export_bytes_" + std::to_string(getpid()) + ".gif");
    for (int kind = 0; kind < ReferenceBannerCount; ++kind) {
        const char* name = ReferenceBannerName(kind);
        const auto doc = MakeReferenceBanner(kind);
        TReferenceReplay frames(*doc);
        TAnimationPreview built;
        built.FrameColors = 256;
        built.BuildAnimation(*doc, frames);
        const auto before = RenderTimeline(built.Gif(), clWhite);

        frames.Rewind();
        TAnimationPreview preview;
        preview.Threads = 4;
        preview.BuildAnimation(*doc, frames);
        preview.OptimizeAnimation();
        preview.ExportAnimation(file.string());
        TGIFImage exported;
        exported.LoadFromFile(file.string());
        ExpectSameAnimation(before, RenderTimeline(exported, clWhite), name);

        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        std::uint64_t hash = 0xCBF29CE484222325u;
        for (char c : bytes)
            hash = (hash ^ std::uint8_t(c)) * 0x100000001B3u;
        EXPECT_EQ(bytes.size(), expected[kind].Size) << name;
        EXPECT_EQ(hash, expected[kind].Hash) << name << ": 0x" << std::hex << hash;

        if (kind == 3) {
            frames.Rewind();
            TAnimationPreview alone;
            alone.Threads = 1;
            alone.BuildAnimation(*doc, frames);
            alone.OptimizeAnimation();
            alone.ExportAnimation(file.string());
            std::ifstream again(file, std::ios::binary);
            EXPECT_TRUE(std::vector<char>((std::istreambuf_iterator<char>(again)),
                                          std::istreambuf_iterator<char>()) == bytes)
                << name << ": one thread";
        }
    }
    std::filesystem::remove(file);
}
