// Composition checked against an independent decoder's coalesced pictures
// (tests/data/gif/make_composition.sh), before and after optimising and after
// a save and reload.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/AnimationFixtures.h"
#include "gif/GifPainter.h"
#include "platform/classes/Stream.h"
#include "platform/graphics/Bitmap.h"

namespace {

// Backdrop is the colour both sides show where no frame has put a pixel: the reference maps alpha
// 0 to it, and the composer and the painter's target are filled with it.
constexpr TColor Backdrop = 0xFF00FF;
// The reference file must hold W * H * 4 * Frames bytes, one RGBA quadruple per pixel with frames
// back to back: 8 * 6 * 4 * 5 = 960.
constexpr int W = 8, H = 6, Frames = 5;

std::string DataFile(const char* Name) {
    return std::string(QM_TEST_DATA_DIR) + "/gif/" + Name;
}

// The coalesced pictures as composed pixels; the background (alpha 0) as
// the backdrop colour.
std::vector<std::vector<std::uint32_t>> ReferencePictures() {
    std::ifstream in(DataFile("composition.rgba"), std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes.size(), std::size_t(W * H * 4 * Frames));
    std::vector<std::vector<std::uint32_t>> pictures(Frames);
    // Each four bytes become one 0xRRGGBB pixel, and the i + 3 bound drops a trailing partial
    // pixel of a short file. A pixel goes to frame i / 192, so byte 200 lands in frame 1.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const std::uint32_t pixel = bytes[i + 3] == 0
                                        ? GIFPixelOfColor(Backdrop)
                                        : (std::uint32_t(bytes[i]) << 16) |
                                              (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        pictures[i / (W * H * 4)].push_back(pixel);
    }
    return pictures;
}

std::unique_ptr<TGIFImage> LoadComposition() {
    auto image = TGIFImage::CreateEmpty();
    image->LoadFromFile(DataFile("composition.gif"));
    EXPECT_EQ(image->Images().ItemCount(), Frames);
    return image;
}

// One composer is fed the frames in order, so each picture starts from what the previous frame and
// its disposal left.
std::vector<std::vector<std::uint32_t>> Compose(TGIFImage& Image) {
    std::vector<std::vector<std::uint32_t>> pictures;
    TGIFComposer composer(W, H, W, H, Backdrop, true, false);
    for (int i = 0; i < Image.Images().ItemCount(); ++i)
        pictures.push_back(composer.Compose(ViewOf(*Image.Images().FrameAt(i))).Pixels());
    return pictures;
}

} // namespace

TEST(Composition, MatchesTheIndependentDecoder) {
    auto image = LoadComposition();
    const auto reference = ReferencePictures();
    const auto pictures = Compose(*image);
    ASSERT_EQ(pictures.size(), reference.size());
    for (int i = 0; i < Frames; ++i)
        EXPECT_EQ(pictures[i], reference[i]) << "frame " << i;
}

TEST(Composition, PainterShowsTheSamePictures) {
    auto image = LoadComposition();
    const auto reference = ReferencePictures();
    // The target starts filled with the backdrop so that pixels no frame covers read like the
    // reference's alpha-0 pixels.
    TBitmap target(W, H, pf32bit);
    target.Canvas()->Brush()->SetColor(Backdrop);
    target.Canvas()->FillRect({0, 0, W, H});
    std::vector<std::vector<std::uint32_t>> shown;
    // Runs after every painted frame and copies the target row by row into the reference's pixel
    // form, so shown gets one picture per frame.
    image->OnAfterPaint = [&](TObject*) {
        std::vector<std::uint32_t> picture;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                picture.push_back(GIFPixelOfColor(target.PixelColor(x, y)));
        shown.push_back(picture);
    };
    TGIFPainter* painter =
        TGIFPainter::MakePainter(image.get(), nullptr, std::make_shared<TGIFBitmapTarget>(&target),
                                 gpfStepFrames | gpfMaskTransparent, {0, 0, W, H});
    ASSERT_NE(painter, nullptr);
    // The wait between frames is replaced by one that returns at once, and RunInline then paints
    // the frames on this thread.
    painter->WaitOverride = [](unsigned) { return false; };
    painter->RunInline();
    // The test owns the painter MakePainter returned and deletes it before comparing.
    delete painter;
    EXPECT_EQ(shown, reference);
}

TEST(Composition, OptimisedAndReloadedAnimationShowsTheSameTimeline) {
    // The two step sets differ by one bit; with either, the timeline rendered before optimising
    // must survive the optimising and a save and reload of the result.
    for (TGIFOptimizeSteps steps : {TGIFOptimizeSteps(0x0F), TGIFOptimizeSteps(0x1F)}) {
        auto image = LoadComposition();
        const auto expected = RenderTimeline(*image, Backdrop);
        image->OptimizeFrames(steps, rdmKeep24Bit, 8, dkNearestColor);
        EXPECT_EQ(RenderTimeline(*image, Backdrop), expected);
        // The unused transparency of the yellow frame is gone.
        EXPECT_FALSE(image->Images().FrameAt(3)->Transparent());

        TMemoryStream stream;
        image->SaveToStream(stream);
        // Rewound so the reload starts at the first saved byte.
        stream.SetPosition(0);
        auto reloaded = TGIFImage::CreateEmpty();
        reloaded->LoadFromStream(stream);
        EXPECT_EQ(RenderTimeline(*reloaded, Backdrop), expected);
    }
}
