/*
 * Checks the three steps that bring an old banner file up to the current layout (version 10 to 30,
 * 30 to 40 and 40 to 50) and the loading path that runs them. A version-10 file is assembled by
 * hand from the shared part of a current record, its own extra fields and one picture stream. Each
 * test converts it in place and reads bytes back at record offsets, which sit 4 bytes into the
 * file, after the version number. The template folder supplies the key colour of template
 * backgrounds; NoBack is never created, so with it every template is missing.
 */
#include "banner/DocumentConverters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "BannerTestSupport.h"
#include "banner/BannerDocument.h"
#include "platform/base/FileNames.h"
#include "platform/classes/Stream.h"
#include "raster/RasterCore.h"

namespace {

namespace fs = std::filesystem;

std::string TempPath(const std::string& Name) {
    return (fs::path(::testing::TempDir()) / Name).string();
}

std::string ReadAll(const std::string& Path) {
    std::string B;
    EXPECT_TRUE(LoadFileBytes(Path, B, 1 << 20));
    return B;
}

// Offsets are record offsets: the added 4 skips the file's version number, and the value is copied
// in host byte order.
std::int32_t Int32At(const std::string& File, std::size_t RecordOffset) {
    std::int32_t V;
    std::memcpy(&V, File.data() + 4 + RecordOffset, 4);
    return V;
}

// A counted string: the byte at the offset is its length and the text follows it.
std::string ShortAt(const std::string& File, std::size_t RecordOffset) {
    return File.substr(4 + RecordOffset + 1, std::uint8_t(File[4 + RecordOffset]));
}

// Unlike the readers above, these writers take offsets into a bare record buffer with no version
// number before it.
void PutInt32(std::string& Record, std::size_t Offset, std::int32_t V) {
    std::memcpy(Record.data() + Offset, &V, 4);
}

void PutShort(std::string& Record, std::size_t Offset, const std::string& Text) {
    Record[Offset] = char(Text.size());
    std::memcpy(Record.data() + Offset + 1, Text.data(), Text.size());
}

// A version-10 file: the shared part of a composition-2 banner, one image at
// (12, -3) transparent on clFuchsia, and Image1's stream.
std::string MakeV10(const TBitmap32& Image1, std::int32_t Template) {
    // The shared part of a current record stands in for the first BannerRecordSharedSize bytes of
    // version 10; the rest, up to BannerRecordSizeV10, starts zeroed, so only the fields written
    // below differ from zero.
    TBannerDocument D;
    D.Composition = ckTwoTextsImage;
    D.tlv = {TTextElement{"Premier", "clNavy", "Arial", "0", "12", ""},
             TTextElement{"a\rb", "clRed\rclRed", "Arial\rArial", "0\r1", "10\r11", ""}};
    D.BackgroundKind = bgTemplate;
    D.TemplateNumber = Template;
    const TBannerFileRecord R = MakeBannerFileRecord(D);
    std::string Record(reinterpret_cast<const char*>(&R), BannerRecordSharedSize);
    Record.resize(BannerRecordSizeV10, '\0');
    // The byte at 4112 and the string and numbers after it become image 1's fields on conversion:
    // "1", "clFuchsia", 12 and -3 come back at 4960 and after in version 50.
    Record[4112] = 1;
    PutShort(Record, 4113, "clFuchsia");
    PutInt32(Record, 4372, 12);
    PutInt32(Record, 4376, -3);
    TMemoryStream S;
    const std::int32_t Version = 10;
    S.WriteBuffer(&Version, 4);
    S.WriteBuffer(Record.data(), std::int64_t(Record.size()));
    // Image1's picture follows the record as stream 0, written with 468 and 60.
    WriteBannerPicture(S, 0, Image1, 468, 60);
    return std::string(S.View());
}

// For a seed below 256, multiplying by 0x01010101 copies it into all four channels (0x40 gives
// 0x40404040); the x and y terms make neighbouring pixels differ.
void Fill(TBitmap32& B, int W, int H, std::uint32_t Seed) {
    B.SetDimensions(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            B.WritePixel(x, y, Seed * 0x01010101u + std::uint32_t(x * 7 + y * 13));
}

} // namespace

// The key colour is the bottom-right pixel of template file b-(N+1).bmp: 0xFF112233 there gives
// 0x00332211, with the channel order reversed and the alpha dropped, while a 100-pixel-wide
// template is too small and a missing one gives the default.
TEST(DocumentConverters, TemplateKeyColourComesFromTheTemplateOrTheDefault) {
    const std::string Folder = TempPath("Back");
    fs::create_directories(Folder);
    TBitmap32 T;
    T.SetDimensions(468, 60);
    T.ClearToBlack();
    T.WritePixel(467, 59, 0xFF112233u);
    TMemoryStream Bmp;
    T.SaveToBmpStream(Bmp);
    SaveFileAtomic(Folder + "/b-5.bmp", Bmp.View());
    T.SetDimensions(100, 60);
    TMemoryStream Small;
    T.SaveToBmpStream(Small);
    SaveFileAtomic(Folder + "/b-6.bmp", Small.View());

    EXPECT_EQ(TemplateKeyColor(Folder, 4), 0x00332211);
    EXPECT_EQ(TemplateKeyColor(Folder, 5), DefaultTemplateKeyColor); // too small
    EXPECT_EQ(TemplateKeyColor(Folder, 9), DefaultTemplateKeyColor); // missing

    TBitmap32 Image1;
    Fill(Image1, 2, 3, 0x40);
    const std::string Path = TempPath("key.qmkf");
    SaveFileAtomic(Path, MakeV10(Image1, 4));
    ConvertV10ToV30(Path, Folder);
    // Version 30 stores the key colour as text at 4417, a dollar sign and eight hex digits;
    // template 20 has no file, so the default colour's text is written.
    EXPECT_EQ(ShortAt(ReadAll(Path), 4417), "$00332211");
    SaveFileAtomic(Path, MakeV10(Image1, 20));
    ConvertV10ToV30(Path, Folder);
    EXPECT_EQ(ShortAt(ReadAll(Path), 4417), "$0099CCFF");
}

TEST(DocumentConverters, EachStepWritesTheNextLayout) {
    TBitmap32 Image1;
    Fill(Image1, 2, 3, 0x40);
    const std::string V10 = MakeV10(Image1, 0);
    const std::string Path = TempPath("steps.qmkf");
    SaveFileAtomic(Path, V10);

    // The folder does not exist, so template 0 has no file and its key colour falls back to the
    // default.
    ConvertV10ToV30(Path, TempPath("NoBack"));
    std::string F = ReadAll(Path);
    std::int32_t Version;
    std::memcpy(&Version, F.data(), 4);
    EXPECT_EQ(Version, 30);
    EXPECT_EQ(F.substr(4, 4380), V10.substr(4, 4380)); // shared part and image fields kept
    // After the kept 4380 bytes, version 30 has six text positions from 4380 (the first is 0),
    // automatic-position flags at 4404 (1, 1, 1, 0), the gradient direction at 4416, the key
    // colour text at 4417, the endless flag at 4673 and, from 4676, loop count 1, transition 0 and
    // speed 8; the pictures start at 4688.
    EXPECT_EQ(Int32At(F, 4380), 0);
    EXPECT_EQ((std::vector<int>{F[4 + 4404], F[4 + 4405], F[4 + 4406], F[4 + 4407]}),
              (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(F[4 + 4416], 1);
    EXPECT_EQ(F[4 + 4673], 1);
    EXPECT_EQ(Int32At(F, 4676), 1);
    EXPECT_EQ(Int32At(F, 4680), 0);
    EXPECT_EQ(Int32At(F, 4684), 8);
    EXPECT_EQ(F.substr(4 + 4688, 4), "TPF0");

    // Version 40 appends the first text effect 0, the format 0, height 60 and width 468 at 4688,
    // which makes the record 4704 bytes, and adds an external background stream whose picture is
    // empty.
    ConvertV30ToV40(Path);
    const std::string G = ReadAll(Path);
    EXPECT_EQ(G.substr(4, 4688), F.substr(4, 4688));
    EXPECT_EQ(
        (std::vector<int>{Int32At(G, 4688), Int32At(G, 4692), Int32At(G, 4696), Int32At(G, 4700)}),
        (std::vector<int>{0, 0, 60, 468}));
    const std::size_t External = G.find("\x08"
                                        "extimage");
    ASSERT_NE(External, std::string::npos);
    EXPECT_EQ(G.find("Bitmap.Data", External), std::string::npos); // empty background picture

    EXPECT_THROW(ConvertV30ToV40(Path), EBannerFileError); // already version 40

    TBitmap32 Default;
    Fill(Default, 60, 40, 0x10);
    // Version 50 keeps the first 4112 bytes as they were in version 10 and moves the rest: the
    // first text's shadow to 4444, one shadow per value of the second text to 4700, the key colour
    // to 4149, the width to 4432, and the image count to 4956, with the image's strings after it
    // in 256-byte slots.
    ConvertV40ToV50(Path, Default);
    const std::string H = ReadAll(Path);
    EXPECT_EQ(H.substr(4, 4112), V10.substr(4, 4112));
    EXPECT_EQ(ShortAt(H, 4444), "0");
    EXPECT_EQ(ShortAt(H, 4700), "0\r0");
    EXPECT_EQ(ShortAt(H, 4149), "$0099CCFF");
    EXPECT_EQ(Int32At(H, 4432), 468);
    EXPECT_EQ(Int32At(H, 4956), 1);
    EXPECT_EQ(ShortAt(H, 4960), "1");
    EXPECT_EQ(ShortAt(H, 4960 + 256), "clFuchsia");
    EXPECT_EQ(ShortAt(H, 4960 + 512), "12");
    EXPECT_EQ(ShortAt(H, 4960 + 768), "-3");
    EXPECT_EQ(H[4 + 8040], 1);
}

// Settings a version-40 banner holds away from their defaults reach the
// same fields of version 50 as they stand; what version 40 lacks gets the
// defaults of the third value.
TEST(DocumentConverters, Version40SettingsKeepTheirValuesInVersion50) {
    TBitmap32 Image1;
    Fill(Image1, 2, 3, 0x40);
    const std::string Path = TempPath("v40.qmkf");
    SaveFileAtomic(Path, MakeV10(Image1, 0));
    ConvertV10ToV30(Path, TempPath("NoBack"));
    ConvertV30ToV40(Path);
    std::string F = ReadAll(Path);
    // The 4704-byte version-40 record is edited in place: positions from 4380, flags at 4404,
    // value effects at 4408 and 4412, the gradient direction, the key colour text, the endless
    // flag and the seven settings from 4676.
    std::string Record = F.substr(4, 4704);
    const std::int32_t Positions[6] = {5, -6, 7, 8, -9, 10};
    for (int k = 0; k < 6; ++k)
        PutInt32(Record, 4380 + 4 * std::size_t(k), Positions[k]);
    Record[4404] = 0, Record[4405] = 1, Record[4406] = 0;
    PutInt32(Record, 4408, 9); // sweep
    PutInt32(Record, 4412, 4); // fade in
    Record[4416] = 2;
    PutShort(Record, 4417, "$00112233");
    Record[4673] = 0;
    const std::int32_t Settings[7] = {5, 2, 3, 8, 2, 250, 300}; // loops .. width
    for (int k = 0; k < 7; ++k)
        PutInt32(Record, 4676 + 4 * std::size_t(k), Settings[k]);
    F.replace(4, 4704, Record);
    SaveFileAtomic(Path, F);

    TBitmap32 Default;
    Fill(Default, 60, 40, 0x10);
    ConvertV40ToV50(Path, Default);
    const std::string H = ReadAll(Path);
    TBannerFileRecord R;
    std::memcpy(&R, H.data() + 4, sizeof(R));
    EXPECT_EQ(std::vector<std::int32_t>(R.TextPositions, R.TextPositions + 6),
              std::vector<std::int32_t>(Positions, Positions + 6));
    EXPECT_EQ(std::make_tuple(R.AutoPositions[0], R.AutoPositions[1], R.AutoPositions[2]),
              std::make_tuple(0, 1, 0));
    EXPECT_EQ(std::make_tuple(R.ValueEffects[0], R.ValueEffects[1], R.Value3Effect),
              std::make_tuple(9, 4, 0));
    EXPECT_EQ(R.GradientDirection, 2);
    EXPECT_EQ(R.TemplateKeyColor.Get(), "$00112233");
    EXPECT_EQ(R.Forever, 0);
    EXPECT_EQ(std::vector<std::int32_t>({R.Loops, R.Transition, R.Speed, R.FirstTextEffect,
                                         R.BannerFormat, R.BannerHeight, R.BannerWidth}),
              std::vector<std::int32_t>(Settings, Settings + 7));
    // The third value, absent from version 40, is turned off, has no position or effect, and is
    // placed automatically.
    EXPECT_EQ(std::make_tuple(R.ThreeValues, R.Value3Position[0], R.Value3Position[1],
                              R.Value3AutoPosition),
              std::make_tuple(0, 0, 0, 1));
}

TEST(DocumentConverters, OpeningAVersion10FileConvertsItToTheCurrentOne) {
    TBitmap32 Image1;
    Fill(Image1, 3, 1, 0x70);
    const std::string Path = TempPath("open10.qmkf");
    SaveFileAtomic(Path, MakeV10(Image1, 3));

    TBannerDocument D;
    // The converter takes D.Image2 as its default picture for the two pictures that version 50
    // adds; after loading, Extimage1 and extimage2 both match it.
    const TBannerFileConverter Convert = MakeBannerFileConverter(TempPath("NoBack"), D.Image2);
    int Asked = 0;
    // Every question is answered yes: a version-10 file asks twice on its way to 50, and the
    // returned number is the version the file ends at.
    EXPECT_EQ(LoadBannerDocument(
                  D, Path, [&](const std::string&) { return ++Asked > 0; }, Convert),
              50);
    EXPECT_EQ(Asked, 2);
    EXPECT_EQ(D.Composition, ckTwoTextsImage);
    EXPECT_EQ(D.tlv[0].Shadow, "0");
    EXPECT_EQ(D.tlv[1].Shadow, "0\r0");
    ASSERT_EQ(D.ilv.size(), 1u);
    EXPECT_EQ(D.ilv[0], (TImageElement{"1", "clFuchsia", "12", "-3", "0"}));
    EXPECT_EQ(D.TemplateNumber, 3);
    // Template 3 has no file in the missing folder, so cp1 is the default key colour; Slider 8 and
    // the endless loop are the values that version 30 wrote.
    EXPECT_EQ(D.cp1, DefaultTemplateKeyColor);
    EXPECT_EQ(D.BannerWidth, 468);
    EXPECT_EQ(D.Slider, 8);
    EXPECT_TRUE(D.forever);
    EXPECT_TRUE(SamePixels(D.Image1, Image1));
    // The empty background stream that version 40 added reads as an empty extimage.
    EXPECT_TRUE(D.extimage.Empty());
    EXPECT_TRUE(SamePixels(D.Extimage1, D.Image2));
    EXPECT_TRUE(SamePixels(D.extimage2, D.Image2));
    EXPECT_FALSE(D.Image2.Empty());
}

// A damaged picture costs only itself, through the conversion and the reading
// after it; its bytes are carried into the new file, never replaced by the
// empty picture its failed reading left.
TEST(DocumentConverters, DamagedPictureIsCarriedOverAndTheOthersConverted) {
    TBitmap32 Image1, External;
    Fill(Image1, 2, 2, 0x50);
    Fill(External, 468, 60, 0x60);
    const std::string Path = TempPath("damaged40.qmkf");
    SaveFileAtomic(Path, MakeV10(Image1, 0));
    ConvertV10ToV30(Path, TempPath("NoBack"));
    ConvertV30ToV40(Path);
    TMemoryStream Streams;
    WriteBannerPicture(Streams, 0, Image1, 468, 60);
    std::string Damaged(Streams.View());
    // Adding 11 steps past the property name to its value tag, and the four length bytes follow
    // with the low byte first, so +4 is the top byte of the length and 0x7F makes it run past the
    // end of the file.
    Damaged[Damaged.find("Bitmap.Data") + 11 + 4] = char(0x7F); // length past the end
    TMemoryStream Rest;
    WriteBannerPicture(Rest, 1, External, 468, 60);
    // The file is cut after the version-40 record and rebuilt from picture 0's damaged stream and
    // a good stream 1 for the external background.
    SaveFileAtomic(Path, ReadAll(Path).substr(0, 4 + BannerRecordSizeV40) + Damaged +
                             std::string(Rest.View()));

    TBannerDocument D;
    // Image1 holds a picture beforehand, so the test sees it emptied, not left over.
    Fill(D.Image1, 5, 5, 0x70);
    EXPECT_EQ(LoadBannerDocument(
                  D, Path, [](const std::string&) { return true; },
                  MakeBannerFileConverter(TempPath("NoBack"), D.Image2)),
              50);
    EXPECT_TRUE(D.Image1.Empty());
    EXPECT_TRUE(SamePixels(D.extimage, External));
    EXPECT_TRUE(SamePixels(D.Extimage1, D.Image2));
    EXPECT_TRUE(SamePixels(D.extimage2, D.Image2));
    const std::string F = ReadAll(Path);
    // The damaged stream's bytes sit unchanged right after the version-50 record, which is
    // sizeof(TBannerFileRecord) bytes long.
    EXPECT_EQ(F.substr(4 + sizeof(TBannerFileRecord), Damaged.size()), Damaged);

    // A stream cut short: what there is travels on, the missing pictures are
    // empty.
    SaveFileAtomic(Path, MakeV10(Image1, 0).substr(0, 4 + BannerRecordSizeV10 + 30));
    ConvertV10ToV30(Path, TempPath("NoBack"));
    ConvertV30ToV40(Path);
    ConvertV40ToV50(Path, TBitmap32());
    TBannerDocument E;
    ReadBannerDocument(E, ReadAll(Path));
    EXPECT_TRUE(E.Image1.Empty() && E.extimage.Empty());
}
