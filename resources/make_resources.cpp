// Writes the files the editor ships with beside it:
//   make_resources templates <Back folder>
//     the background templates;
//   make_resources examples <definitions> <Back folder> <Examples folder>
//                  [<part> <parts>]
//     the example banners and their previews (all of them, or part <part>
//     of <parts>), drawn on the templates of the Back folder (written first);
//   make_resources icons <theme folder> <program icon> <document icon> <sizes...>
//     the desktop icons of the program and of its documents, at each size.
//   make_resources sounds <Resources folder>
//     the wave resources the program carries (WAVE/WAVE1.wav).
// The build runs each only when its inputs change.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "banner/TemplateArt.h"
#include "platform/base/Convert.h"
#include "platform/base/FileNames.h"
#include "resources/DesktopIcons.h"
#include "platform/system/Sound.h"
#include "resources/ExampleBanners.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: make_resources templates <Back folder>\n"
                         "       make_resources examples <definitions> <Back folder> "
                         "<Examples folder> [<part> <parts>]\n"
                         "       make_resources icons <theme folder> <program icon> "
                         "<document icon> <sizes...>\n"
                         "       make_resources sounds <Resources folder>\n");
    return 2;
}

// WAVE1, the sound a wave player plays by default: a rising two-note chime
// (E5 then B5, each ringing out over the other), 0.4 s.
std::vector<std::int16_t> ChimeSamples(int Rate) {
    const int count = Rate * 400 / 1000;
    std::vector<std::int16_t> samples(std::size_t(count), 0);
    const double notes[2][2] = {{659.26, 0.0}, {987.77, 0.12}}; // frequency, start (s)
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / Rate;
        double v = 0;
        for (const auto& n : notes) {
            const double u = t - n[1];
            if (u < 0) continue;
            const double attack = std::min(1.0, u / 0.005);
            v += attack * std::exp(-u * 9) *
                 (std::sin(2 * M_PI * n[0] * u) + 0.25 * std::sin(4 * M_PI * n[0] * u));
        }
        samples[std::size_t(i)] = static_cast<std::int16_t>(std::lround(v * 9000));
    }
    return samples;
}

bool WriteSounds(const std::string& Folder) {
    const std::string waves = IncludeTrailingPathDelimiter(Folder) + "WAVE";
    if (!ForceDirectories(waves)) return false;
    const std::vector<unsigned char> wave = SysPcmWave(ChimeSamples(22050), 22050);
    SaveFileAtomic(waves + "/WAVE1.wav",
                   std::string_view(reinterpret_cast<const char*>(wave.data()), wave.size()));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::string Mode = argc > 1 ? argv[1] : "";
    try {
        if (Mode == "templates" && argc == 3) {
            const std::string Folder = argv[2];
            if (!ForceDirectories(Folder)) {
                std::fprintf(stderr, "make_resources: cannot create %s\n", Folder.c_str());
                return 1;
            }
            const int Count = WriteAllTemplateFiles(Folder);
            std::printf("make_resources: %d templates in %s\n", Count, Folder.c_str());
            return 0;
        }
        if (Mode == "sounds" && argc == 3) {
            if (!WriteSounds(argv[2])) {
                std::fprintf(stderr, "make_resources: cannot create %s\n", argv[2]);
                return 1;
            }
            std::printf("make_resources: sounds in %s\n", argv[2]);
            return 0;
        }
        if (Mode == "examples" && (argc == 5 || argc == 7)) {
            int Part = 0, Parts = 1;
            if (argc == 7 && (!TryStrToInt(argv[5], Part) || !TryStrToInt(argv[6], Parts) ||
                              Parts < 1 || Part < 0 || Part >= Parts))
                return Usage();
            const int Count = WriteExamples(argv[2], argv[3], argv[4], Part, Parts);
            std::printf("make_resources: %d examples in %s\n", Count, argv[4]);
            return 0;
        }
        if (Mode == "icons" && argc > 5) {
            std::vector<int> Sizes;
            for (int I = 5; I < argc; ++I) {
                int Size = 0;
                if (!TryStrToInt(argv[I], Size) || Size < 1 || Size > 1024) return Usage();
                Sizes.push_back(Size);
            }
            const int Count = WriteDesktopIcons(argv[2], argv[3], argv[4], Sizes);
            std::printf("make_resources: %d icons in %s\n", Count, argv[2]);
            return 0;
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "make_resources: %s\n", E.what());
        return 1;
    }
    return Usage();
}
