/*
 * Tests the PNG reader by taking fixture files apart into chunks, changing, adding or dropping
 * chunks, and joining them again with fresh CRCs from zlib's crc32. SplitChunks and JoinChunks are
 * used as a pair: the first drops the signature and each CRC, the second writes the signature back
 * and recomputes every CRC. Decoded pixels are checked against reference PNM or PAM files.
 * Failures are checked through the message LoadMessage returns, which is empty when the load
 * succeeds. Expected messages are built with Format and the label "PNG".
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "ImageTestSupport.h"
#include "imageio/PngReader.h"
#include "imageio/TiffReader.h"
#include "platform/base/Format.h"

using namespace imagetest;

namespace {

// Holds only the four-letter type and the data. JoinChunks rebuilds the length and CRC, so tests
// can edit Data freely.
struct TChunk {
    std::string Type;
    std::vector<Byte> Data;
};

// Reads four bytes, most significant first, which is PNG's byte order for lengths and CRCs.
std::uint32_t BE32(const Byte* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void PutBE32(std::vector<Byte>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(Byte(v >> s));
}

// Starts at offset 8, past the signature. Each chunk takes 12 + len bytes (length, type, data,
// CRC). For example, IHDR with 13 data bytes puts the next chunk at 8 + 25 = 33. The stored CRCs
// are not kept.
std::vector<TChunk> SplitChunks(const std::vector<Byte>& file) {
    std::vector<TChunk> chunks;
    for (std::size_t pos = 8; pos + 12 <= file.size();) {
        std::uint32_t len = BE32(&file[pos]);
        TChunk c{std::string(file.begin() + pos + 4, file.begin() + pos + 8),
                 std::vector<Byte>(file.begin() + pos + 8, file.begin() + pos + 8 + len)};
        chunks.push_back(c);
        pos += 12 + len;
    }
    return chunks;
}

// Writes chunks with correct CRCs; BadCRC names one chunk whose CRC is off
// by one bit.
std::vector<Byte> JoinChunks(const std::vector<TChunk>& chunks, int BadCRC = -1) {
    // The fixed eight-byte PNG signature.
    std::vector<Byte> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const TChunk& c = chunks[i];
        PutBE32(out, std::uint32_t(c.Data.size()));
        std::vector<Byte> typed(c.Type.begin(), c.Type.end());
        typed.insert(typed.end(), c.Data.begin(), c.Data.end());
        out.insert(out.end(), typed.begin(), typed.end());
        // As PNG requires, the CRC covers the type and the data but not the length field.
        std::uint32_t crc = std::uint32_t(crc32(0, typed.data(), uInt(typed.size())));
        // Flipping the lowest bit is enough to make the named chunk's CRC wrong.
        if (int(i) == BadCRC) crc ^= 1;
        PutBE32(out, crc);
    }
    return out;
}

// Returns the first chunk of that type, or -1. Callers assert the index is at least 0 before using
// it.
int IndexOf(const std::vector<TChunk>& chunks, const std::string& type) {
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].Type == type) return int(i);
    return -1;
}

std::vector<Byte> Fixture(const std::string& name) {
    return ReadFile(DataPath("png", name));
}

// Fills the reader's message template with the "PNG" label.
std::string Msg(const char* fmt) {
    return Format(fmt, {"PNG"});
}

} // namespace

// Each CSV row holds a file name, width, height, bits per pixel and the name of a reference PNM.
// The pixels must match the reference exactly.
TEST(PngReader, ConformanceSetMatchesTheToolsOwnDecode) {
    auto rows = ReadCsv(DataPath("png", "conformance.csv"));
    ASSERT_GE(rows.size(), 19u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        TPNGGraphic g;
        ASSERT_EQ(LoadMessage(g, Fixture(row[0])), "");
        EXPECT_EQ(g.Width(), std::stoi(row[1]));
        EXPECT_EQ(g.Height(), std::stoi(row[2]));
        EXPECT_EQ(BitsPerPixel(g.PixelFormat()), std::stoi(row[3]));
        TReference ref = ReadPNM(Fixture(row[4]));
        EXPECT_EQ(MaxDifference(g, ref), 0);
    }
}

TEST(PngReader, AlphaChannelIsKept) {
    TPNGGraphic g;
    ASSERT_EQ(LoadMessage(g, Fixture("rgba8.png")), "");
    TReference ref = ReadPNM(Fixture("rgba8_alpha.pam"));
    // A depth of 4 means the reference holds an alpha plane. Byte 3 of Pixel is compared with it.
    ASSERT_EQ(ref.Depth, 4);
    for (int y = 0; y < ref.Height; ++y)
        for (int x = 0; x < ref.Width; ++x)
            ASSERT_EQ(Pixel(g, x, y)[3], ref.At(x, y, 3)) << x << "," << y;
}

TEST(PngReader, SixteenBitSamplesAreTruncatedTo8Bits) {
    // 0x80FF x 255 / 65535 = 128.99.. truncates to 128 (rounding would give 129).
    auto chunks = SplitChunks(Fixture("rgb16.png"));
    // The filter byte 0 is followed by one pixel of 16-bit samples: red 0x80FF, green 0x00FF and
    // blue 0xFFFF. Green gives 255 x 255 / 65535 = 0.99, which truncates to 0.
    std::vector<Byte> raw = {0, 0x80, 0xFF, 0x00, 0xFF, 0xFF, 0xFF};
    std::vector<Byte> packed(64);
    uLongf size = packed.size();
    compress(packed.data(), &size, raw.data(), raw.size());
    packed.resize(size);
    // The IHDR describes a 1 x 1 picture with 16-bit depth, colour type 2 (RGB) and no interlace.
    // Only this IHDR, the new IDAT and IEND are kept.
    chunks[0].Data = {0, 0, 0, 1, 0, 0, 0, 1, 16, 2, 0, 0, 0};
    chunks = {chunks[0], {"IDAT", packed}, {"IEND", {}}};
    TPNGGraphic g;
    ASSERT_EQ(LoadMessage(g, JoinChunks(chunks)), "");
    auto p = Pixel(g, 0, 0);
    // Pixel returns bytes in blue, green, red order, so index 2 is red.
    EXPECT_EQ(p[2], 128);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[0], 255);

    // Grey with alpha: the alpha sample is scaled the same way, 0xFF00 gives
    // 254, not its high byte.
    raw = {0, 0xFF, 0x00, 0xFF, 0x00};
    // The size must be reset because the previous compress call replaced it with that stream's
    // length.
    size = 64;
    packed.assign(size, 0);
    compress(packed.data(), &size, raw.data(), raw.size());
    packed.resize(size);
    // Colour type 4 is grey with alpha. The raw row holds grey 0xFF00 and alpha 0xFF00, and 65280
    // x 255 / 65535 truncates to 254.
    chunks[0].Data[9] = 4;
    chunks[1].Data = packed;
    TPNGGraphic ga;
    ASSERT_EQ(LoadMessage(ga, JoinChunks(chunks)), "");
    EXPECT_EQ(Pixel(ga, 0, 0)[0], 254);
    EXPECT_EQ(Pixel(ga, 0, 0)[3], 254);
}

TEST(PngReader, EveryCheckedChunkFailsOnABadCRC) {
    struct TCase {
        const char* File;
        const char* Chunk;
    } cases[] = {{"pal4.png", "IHDR"},
                 {"pal4.png", "PLTE"},
                 {"pal4.png", "IDAT"},
                 {"pal2_trns.png", "tRNS"},
                 {"rgb8_gamma1.png", "gAMA"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + c.Chunk);
        auto chunks = SplitChunks(Fixture(c.File));
        int i = IndexOf(chunks, c.Chunk);
        ASSERT_GE(i, 0);
        TPNGGraphic g;
        EXPECT_EQ(LoadMessage(g, JoinChunks(chunks, i)), Msg(SInvalidCRC));
    }
    auto withBackground = SplitChunks(Fixture("rgb8.png"));
    // Inserted at index 1, right after IHDR. Its 16-bit red, green and blue of 1, 2 and 3 come
    // back as TColor 0x030201, with red in the low byte.
    withBackground.insert(withBackground.begin() + 1, {"bKGD", {0, 1, 0, 2, 0, 3}});
    TPNGGraphic g;
    EXPECT_EQ(LoadMessage(g, JoinChunks(withBackground, 1)), Msg(SInvalidCRC));
    EXPECT_EQ(LoadMessage(g, JoinChunks(withBackground)), "");
    EXPECT_EQ(g.BackgroundColor(), TColor(0x030201));
}

TEST(PngReader, UnknownChunksAncillarySkippedCriticalRefused) {
    auto chunks = SplitChunks(Fixture("rgb8.png"));
    auto withAncillary = chunks;
    // A lowercase first letter marks a chunk as ancillary under the PNG rules, so the reader may
    // skip it.
    withAncillary.insert(withAncillary.begin() + 1, {"abCd", {1, 2, 3}});
    withAncillary.insert(withAncillary.end() - 1, {"zzZz", {}});
    // A skipped chunk's CRC is never looked at.
    std::vector<Byte> bytes = JoinChunks(withAncillary, 1);
    TPNGGraphic g;
    EXPECT_EQ(LoadMessage(g, bytes), "");
    EXPECT_EQ(MaxDifference(g, ReadPNM(Fixture("rgb8.pnm"))), 0);

    auto withCritical = chunks;
    // An uppercase first letter makes the chunk critical. The message is compared raw, without
    // Format.
    withCritical.insert(withCritical.begin() + 1, {"ABCD", {1}});
    EXPECT_EQ(LoadMessage(g, JoinChunks(withCritical)), SUnknownCriticalChunk);
}

TEST(PngReader, ImageDataSplitOverManyChunksDecodesTheSame) {
    auto chunks = SplitChunks(Fixture("rgb8_interlaced.png"));
    int i = IndexOf(chunks, "IDAT");
    std::vector<Byte> data = chunks[i].Data;
    std::vector<TChunk> split(chunks.begin(), chunks.begin() + i);
    // The data is cut into 3-byte IDAT chunks, each preceded by an empty IDAT. The interlaced
    // decode must still equal the plain rgb8 reference.
    for (std::size_t at = 0; at < data.size(); at += 3) {
        split.push_back({"IDAT", {}});
        split.push_back({"IDAT", std::vector<Byte>(data.begin() + at,
                                                   data.begin() + std::min(at + 3, data.size()))});
    }
    split.insert(split.end(), chunks.begin() + i + 1, chunks.end());
    TPNGGraphic g;
    ASSERT_EQ(LoadMessage(g, JoinChunks(split)), "");
    EXPECT_EQ(MaxDifference(g, ReadPNM(Fixture("rgb8.pnm"))), 0);
}

TEST(PngReader, FileGammaGoesThroughTheGammaTable) {
    TPNGGraphic g;
    ASSERT_EQ(LoadMessage(g, Fixture("rgb8_gamma1.png")), "");
    EXPECT_TRUE(g.ImageProperties().Options & ioUseGamma);
    EXPECT_FLOAT_EQ(g.ImageProperties().FileGamma, 1.0f);
    TReference ref = ReadPNM(Fixture("rgb8.pnm"));
    for (int y = 0; y < ref.Height; ++y)
        for (int x = 0; x < ref.Width; ++x) {
            int v = ref.At(x, y, 0);
            // The expected value is the reference raised to 1/2.2. For example, v = 128 gives
            // 0.502^0.4545 x 255 = 186.
            int want = int(std::nearbyint(std::pow(v / 255.0, 1 / 2.2) * 255));
            ASSERT_NEAR(Pixel(g, x, y)[2], want, 1) << v;
        }
}

TEST(PngReader, GreyTransparencyAndBackground) {
    auto chunks = SplitChunks(Fixture("grey8.png"));
    // The grey tRNS key is a 16-bit value. Here it is 77 (0x4D), giving TColor 0x4D4D4D. The bKGD
    // of 200 gives 0xC8C8C8. Because both are inserted at index 1, bKGD comes before tRNS.
    chunks.insert(chunks.begin() + 1, {"tRNS", {0, 77}});
    chunks.insert(chunks.begin() + 1, {"bKGD", {0, 200}});
    TPNGGraphic g;
    ASSERT_EQ(LoadMessage(g, JoinChunks(chunks)), "");
    EXPECT_TRUE(g.Transparent());
    EXPECT_EQ(g.TransparentColor(), TColor(0x4D4D4D));
    EXPECT_EQ(g.BackgroundColor(), TColor(0xC8C8C8));

    // With a file gamma the key goes through the gamma table as the pixels
    // do: a mid grey pixel's own grey still names it.
    int x = 0;
    // Finds the first pixel of row 0 with a grey between 40 and 215, or else the last pixel. A
    // gamma change shows clearly at such a mid grey.
    while (x < g.Width() - 1 && (Pixel(g, x, 0)[0] < 40 || Pixel(g, x, 0)[0] > 215))
        ++x;
    chunks = SplitChunks(Fixture("grey8.png"));
    chunks.insert(chunks.begin() + 1, {"tRNS", {0, Byte(Pixel(g, x, 0)[0])}});
    // The gAMA value is 60000, which PNG stores as gamma times 100000, so 0.6.
    chunks.insert(chunks.begin() + 1, {"gAMA", {0, 0, 0xEA, 0x60}});
    TPNGGraphic h;
    ASSERT_EQ(LoadMessage(h, JoinChunks(chunks)), "");
    EXPECT_EQ(h.PixelColor(x, 0), h.TransparentColor());
    // The key was mapped through the gamma table, so it no longer equals that pixel's colour
    // without gamma.
    EXPECT_NE(h.TransparentColor(), g.PixelColor(x, 0));
}

// A palette's transparency table gives each entry its alpha in a 32-bit
// picture: the clear entry's black does not hide the opaque black entry, a
// partly clear entry keeps its alpha, entries after the table are opaque.
TEST(PngReader, PaletteTransparencyIsKeptPerEntry) {
    // The IHDR describes a 4 x 1 picture with 2-bit depth and colour type 3 (palette).
    Byte header[13] = {0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 0, 0, 0}; // 4 x 1, 2-bit indices
    // 0x1B is 00 01 10 11 in bits, so the four pixels use entries 0 to 3 in order.
    const Byte row[] = {0, 0x1B};                              // filter none; indices 0, 1, 2, 3
    std::vector<Byte> packed(compressBound(sizeof row));
    uLongf size = uLongf(packed.size());
    ASSERT_EQ(compress(packed.data(), &size, row, sizeof row), Z_OK);
    packed.resize(size);
    TPNGGraphic g;
    // The palette is black, black, red, blue. tRNS gives entries 0 to 2 the alphas 0, 255 and 128,
    // and entry 3 has no alpha.
    ASSERT_EQ(LoadMessage(g, JoinChunks({{"IHDR", {header, header + 13}},
                                         {"PLTE", {0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255}},
                                         {"tRNS", {0, 255, 128}},
                                         {"IDAT", packed},
                                         {"IEND", {}}})),
              "");
    ASSERT_EQ(g.PixelFormat(), pf32bit);
    EXPECT_EQ(Pixel(g, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Pixel(g, 1, 0), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(g, 2, 0), (std::array<int, 4>{0, 0, 255, 128}));
    EXPECT_EQ(Pixel(g, 3, 0), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(PngReader, TwoBitPicturesWidenToFourBits) {
    TPNGGraphic g;
    ASSERT_EQ(LoadMessage(g, Fixture("grey2.png")), "");
    ASSERT_EQ(g.PixelFormat(), pf4bit);
    // Levels 0..3 become 0, 5, 10, 15 of a 16-grey palette.
    std::vector<int> seen(16);
    for (int y = 0; y < g.Height(); ++y)
        for (int x = 0; x < g.Width(); ++x) {
            // Two pixels share a byte, and even x takes the high nibble.
            int nibble = (g.ScanLine(y)[x / 2] >> (x % 2 ? 0 : 4)) & 15;
            seen[nibble] = 1;
        }
    // Only nibbles 0, 5, 10 and 15 appear, one for each grey level times 5.
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

    // Indices keep their values so that they name their palette entries.
    TPNGGraphic p;
    ASSERT_EQ(LoadMessage(p, Fixture("pal2.png")), "");
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x)
            ASSERT_LT((p.ScanLine(y)[x / 2] >> (x % 2 ? 0 : 4)) & 15, 4);
}

TEST(PngReader, MalformedFilesFailWithTheReadersMessages) {
    auto chunks = SplitChunks(Fixture("rgb8.png"));
    TPNGGraphic g;

    auto badDepth = chunks;
    // IHDR byte 8 is the bit depth and byte 10 is the compression method.
    badDepth[0].Data[8] = 4; // RGB of 4 bits does not exist
    EXPECT_EQ(LoadMessage(g, JoinChunks(badDepth)), Msg(SInvalidColorFormat));

    auto badMethod = chunks;
    badMethod[0].Data[10] = 1; // compression method 1
    EXPECT_EQ(LoadMessage(g, JoinChunks(badMethod)),
              Format(SUnsupportedFeature, {SCompressionFeature, "PNG"}));

    auto zeroWidth = chunks;
    // Bytes 2 and 3 are the low half of the big-endian width, so the fixture's width must fit in
    // 16 bits.
    zeroWidth[0].Data[3] = 0; // width 0
    zeroWidth[0].Data[2] = 0;
    EXPECT_EQ(LoadMessage(g, JoinChunks(zeroWidth)), Msg(SInvalidImage));

    auto huge = chunks;
    // Setting the top byte makes the width at least 0x7F000000. Only the message prefix is
    // checked.
    huge[0].Data[0] = 0x7F; // width beyond what a bitmap may hold
    EXPECT_EQ(LoadMessage(g, JoinChunks(huge)).rfind("Image trop grande (", 0), 0u);

    auto pal = SplitChunks(Fixture("pal4.png"));
    // Dropping one byte leaves the PLTE length off a multiple of 3.
    pal[IndexOf(pal, "PLTE")].Data.pop_back();
    EXPECT_EQ(LoadMessage(g, JoinChunks(pal)), Msg(SInvalidPalette));

    auto corrupt = chunks;
    corrupt[IndexOf(corrupt, "IDAT")].Data[0] = 0xFF; // not a zlib header
    EXPECT_EQ(LoadMessage(g, JoinChunks(corrupt)), Msg(SCompressionError));

    auto surplus = chunks;
    auto& idat = surplus[IndexOf(surplus, "IDAT")].Data;
    // Bytes after the end of the zlib stream are refused, not ignored.
    idat.insert(idat.end(), {1, 2, 3});
    EXPECT_EQ(LoadMessage(g, JoinChunks(surplus)), Msg(SExtraCompressedData));

    // A TIFF whose name says PNG is refused with the PNG label.
    std::vector<Byte> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    EXPECT_EQ(LoadMessage(g, tiff), Msg(SInvalidImage));
    TTIFFGraphic t;
    EXPECT_EQ(LoadMessage(t, Fixture("rgb8.png")), Format(SInvalidImage, {"TIF/TIFF"}));
}

TEST(PngReader, EveryTruncationFailsCleanlyOrLoads) {
    const std::vector<Byte> file = Fixture("pal4_interlaced.png");
    for (std::size_t n = 0; n < file.size(); ++n) {
        std::vector<Byte> cut(file.begin(), file.begin() + n);
        TPNGGraphic g;
        std::string m = LoadMessage(g, cut);
        // The first 33 bytes are the signature plus the whole IHDR chunk (8 + 12 + 13). Longer
        // prefixes are loaded without any expected message.
        if (n < 33) { // signature and header
            EXPECT_EQ(m, Msg(SInvalidImage)) << n;
        }
    }
}

TEST(PngReader, AcceptsStreamTestsTheSignatureAndKeepsThePosition) {
    TPNGGraphic g;
    TBytesStream png(Fixture("grey1.png"));
    EXPECT_TRUE(g.AcceptsStream(png));
    // Testing the signature must leave the stream at position 0.
    EXPECT_EQ(png.Position(), 0);
    TBytesStream other(std::vector<Byte>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    // A bare signature is refused, so AcceptsStream needs more than the eight signature bytes.
    EXPECT_FALSE(g.AcceptsStream(other)); // nothing after the signature
}
