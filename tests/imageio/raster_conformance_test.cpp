// Files written by independent tools (see tests/data/<format>/make_fixtures.sh)
// must decode to the pixels of the tool's own decode.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "ImageTestSupport.h"
#include "imageio/PcxReader.h"
#include "imageio/PortableMapReader.h"
#include "imageio/PsdReader.h"
#include "imageio/SgiReader.h"
#include "imageio/TargaReader.h"

using namespace imagetest;

namespace {

// Pairs a folder name under the test data with a factory that makes a fresh reader of that format.
struct TFormatCase {
    const char* Topic;
    std::function<std::unique_ptr<TReaderGraphic>()> Create;
};

// Runs every row of the folder's cases.csv; the columns are file, width, height, reference PNM and
// an optional tolerance.
void CheckTable(const TFormatCase& format) {
    const auto rows = ReadCsv(DataPath(format.Topic, "cases.csv"));
    // Row 0 is the header and is skipped below, so at least one case row must follow it.
    ASSERT_GT(rows.size(), 1u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(std::string(format.Topic) + "/" + row[0]);
        // Each row gets its own reader, so nothing decoded from one file carries over to the next.
        auto graphic = format.Create();
        const std::string message = LoadMessage(*graphic, ReadFile(DataPath(format.Topic, row[0])));
        ASSERT_EQ(message, "");
        ASSERT_EQ(graphic->Width(), std::stoi(row[1]));
        ASSERT_EQ(graphic->Height(), std::stoi(row[2]));
        const TReference ref = ReadPNM(ReadFile(DataPath(format.Topic, row[3])));
        // With no fifth column the tolerance is 0, so every channel must match exactly.
        const int tolerance = row.size() > 4 ? std::stoi(row[4]) : 0;
        EXPECT_LE(MaxDifference(*graphic, ref), tolerance);
        // A reference of depth 4 carries alpha, so the reader must produce 32-bit pixels and
        // channel 3 is compared here on its own.
        if (ref.Depth == 4) {
            ASSERT_EQ(graphic->PixelFormat(), pf32bit);
            int worst = 0;
            for (int y = 0; y < ref.Height; ++y)
                for (int x = 0; x < ref.Width; ++x)
                    worst = std::max(worst, std::abs(Pixel(*graphic, x, y)[3] - ref.At(x, y, 3)));
            EXPECT_LE(worst, tolerance) << "alpha";
        }
    }
}

// Each instantiation is a plain function, so it converts to the std::function factory of
// TFormatCase.
template <class T> std::unique_ptr<TReaderGraphic> Make() {
    return std::make_unique<T>();
}

} // namespace

TEST(RasterConformance, TargaFilesMatchTheirReferences) {
    CheckTable({"tga", Make<TTargaGraphic>});
}
TEST(RasterConformance, PcxFilesMatchTheirReferences) {
    CheckTable({"pcx", Make<TPCXGraphic>});
}
TEST(RasterConformance, SgiFilesMatchTheirReferences) {
    CheckTable({"sgi", Make<TSGIGraphic>});
}
TEST(RasterConformance, PortableMapsMatchTheirReferences) {
    CheckTable({"pnm", Make<TPPMGraphic>});
}
// The binary kinds read whole rows and scale through a table; the text kinds
// go number by number. The same samples must give the same bitmap: odd
// widths, rows longer than the read buffer, samples above the maximum,
// one- and two-byte samples.
TEST(RasterConformance, BinaryPortableMapsMatchTheirTextForm) {
    // A fixed seed gives the same samples on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int maxValue : {255, 200, 1000, 65535})
        for (int width : {1, 7, 1501})
            for (int samples : {0, 1, 3}) {
                // Plain and raw bitmaps (P1/P4) have no maximum line, so they run only with
                // maxValue 255 and are not repeated.
                if (samples == 0 && maxValue != 255) continue; // bitmaps have no maximum
                SCOPED_TRACE(std::to_string(maxValue) + " " + std::to_string(width) + " " +
                             std::to_string(samples));
                const int height = 3;
                // Kind 1, 2 or 3 is the plain bitmap, grey or colour form; adding 3 gives the
                // matching raw form.
                const int kind = samples == 0 ? 1 : samples == 1 ? 2 : 3;
                std::string header = std::to_string(width) + " " + std::to_string(height) + "\n";
                if (samples) header += std::to_string(maxValue) + "\n";
                std::string text = "P" + std::to_string(kind) + "\n" + header;
                std::string binary = "P" + std::to_string(kind + 3) + "\n" + header;
                const bool wide = maxValue > 255;
                for (int y = 0; y < height; ++y) {
                    std::string bits;
                    for (int x = 0; x < std::max(samples, 1) * width; ++x) {
                        // Raw samples span the full one- or two-byte range whatever maxValue is,
                        // so with 200 or 1000 many exceed the maximum.
                        const unsigned v = samples == 0 ? rng() & 1 : rng() % (wide ? 65536 : 256);
                        // A line break after every 17th number makes the text lines fall apart
                        // from the pixel rows.
                        text += std::to_string(v) + (x % 17 == 16 ? "\n" : " ");
                        if (samples == 0) {
                            bits += char('0' + v);
                        } else {
                            // Two-byte samples go most significant byte first.
                            if (wide) binary += char(v >> 8);
                            binary += char(v & 0xFF);
                        }
                    }
                    // Bits are packed first pixel in the highest bit, and each row is padded to
                    // whole bytes: width 1501 gives 188 bytes, the last holding 5 pixels.
                    for (std::size_t i = 0; i < bits.size(); i += 8) {
                        unsigned byte = 0;
                        for (std::size_t k = 0; k < 8; ++k)
                            byte = byte << 1 | (i + k < bits.size() && bits[i + k] == '1');
                        binary += char(byte);
                    }
                }
                TPPMGraphic fromText, fromBinary;
                ASSERT_EQ(LoadMessage(fromText, std::vector<Byte>(text.begin(), text.end())), "");
                ASSERT_EQ(LoadMessage(fromBinary, std::vector<Byte>(binary.begin(), binary.end())),
                          "");
                ASSERT_EQ(fromBinary.PixelFormat(), fromText.PixelFormat());
                // Only the bytes carrying pixels are compared, e.g. 21 bytes for width 7 with 3
                // samples, or 1 byte for a bitmap of width 7.
                const std::size_t rowBytes =
                    samples == 0 ? (std::size_t(width) + 7) / 8 : std::size_t(width) * samples;
                for (int y = 0; y < height; ++y)
                    ASSERT_EQ(std::memcmp(fromBinary.ScanLine(y), fromText.ScanLine(y), rowBytes),
                              0)
                        << y;
            }
}

TEST(RasterConformance, PhotoshopFilesMatchTheirReferences) {
    CheckTable({"psd", Make<TPSDGraphic>});
}

// Each tool-made file passes its reader's magic test from any position.
TEST(RasterConformance, MagicTestsAcceptTheFilesAndRestoreThePosition) {
    struct TMagic {
        const char* Topic;
        const char* File;
        std::unique_ptr<TReaderGraphic> Graphic;
    };
    TMagic cases[] = {{"tga", "rgb24_rle.tga", Make<TTargaGraphic>()},
                      {"tga", "cmap8_raw.tga", Make<TTargaGraphic>()},
                      {"pcx", "pal8.pcx", Make<TPCXGraphic>()},
                      {"sgi", "rgb_rle.sgi", Make<TSGIGraphic>()},
                      {"pnm", "plain_mono.pbm", Make<TPPMGraphic>()},
                      {"psd", "rgb_rle.psd", Make<TPSDGraphic>()}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.File);
        // Three leading bytes put the file at position 3.
        std::vector<Byte> bytes = {1, 2, 3};
        const auto file = ReadFile(DataPath(c.Topic, c.File));
        bytes.insert(bytes.end(), file.begin(), file.end());
        TBytesStream s(bytes);
        s.SetPosition(3);
        EXPECT_TRUE(c.Graphic->AcceptsStream(s));
        // The magic test must leave the stream where it found it.
        EXPECT_EQ(s.Position(), 3);
        s.SetPosition(0);
        // From position 0 the leading bytes come first, so the same file must be refused.
        EXPECT_FALSE(c.Graphic->AcceptsStream(s));
    }
}

// The PCX signature test answers as the loader does: word screen captures
// (205) are taken, a palette marker (12) or a plane layout without a bitmap
// is not.
TEST(RasterConformance, PcxMagicTestTakesExactlyWhatLoads) {
    const auto file = ReadFile(DataPath("pcx", "pal8.pcx"));
    auto capture = file, marker = file, planes = file;
    capture[0] = 205;
    marker[0] = 12;
    // Offset 65 of the PCX header holds the plane count.
    planes[65] = 2;
    for (const auto& [bytes, loads] :
         {std::pair{capture, true}, std::pair{marker, false}, std::pair{planes, false}}) {
        TPCXGraphic g;
        TBytesStream s(bytes);
        // The signature test and a full load must agree case by case.
        EXPECT_EQ(g.AcceptsStream(s), loads);
        // On failure the message streamed out comes from a second load of the same bytes.
        EXPECT_EQ(LoadMessage(g, bytes) == "", loads) << LoadMessage(g, bytes);
    }
}
