/*
 * Tests the timing helpers and the frame renderer for banner text and image effects. Pure
 * functions turn an effect into its step list and each step into a size, alpha or offset. Those
 * values are checked against hand-worked numbers. TEffectRenderer frames built from a 200 x 60
 * white document are compared pixel by pixel with the static frame, a text-free background or the
 * document's own picture. MakeBanner and InkRows are shared setup and measurement for every frame
 * test.
 */
#include "banner/BannerRenderer.h"
#include "banner/Effects.h"

#include "BannerTestSupport.h"
#include "RasterEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Opaque white as a packed pixel, the banner background that InkRows and the pixel checks treat as
// "no ink".
constexpr TColor32 White = 0xFFFFFFFFu;

// Builds a 200 x 60 banner on white; compositions other than ckOneText get a first text ahead of
// the main one, so the main text is always the last tlv entry.
void MakeBanner(TBannerDocument& D, TCompositionKind Kind) {
    D.Composition = Kind;
    D.BannerWidth = 200;
    D.BannerHeight = 60;
    D.BackgroundKind = bgColor;
    D.Cl = clWhite;
    D.tlv.clear();
    if (Kind != ckOneText) D.tlv.push_back({"First", "clBlack", "DejaVu Sans", "0", "12", "1"});
    // Main text of three \r-separated lines, "Ab", an empty line and "Été"; every other field
    // carries one \r-separated value per line.
    D.tlv.push_back({"Ab\r\rÉté", "clBlack\rclBlack\rclBlue",
                     "DejaVu Sans\rDejaVu Sans\rDejaVu Sans", "0\r0\r1", "14\r14\r14", "0\r0\r1"});
}

// Counts rows holding any non-white pixel and stores the first such row in FirstRow, or -1 when
// none; the break counts each row once, so text spanning rows 20 to 33 gives 14 with FirstRow 20.
int InkRows(const TBitmap32& B, int& FirstRow) {
    int rows = 0;
    FirstRow = -1;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            if (B.ReadPixel(x, y) != White) {
                if (FirstRow < 0) FirstRow = y;
                ++rows;
                break;
            }
    return rows;
}

TEST(EffectSteps, FrameParametersOfEveryEffect) {
    EXPECT_EQ(TextEffectSteps(teNone, 5), std::vector<int>{0});
    EXPECT_EQ(TextEffectSteps(teZoomOut, 5), (std::vector<int>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(TextEffectSteps(teLetterByLetter, 3), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(TextEffectSteps(teLetterByLetter, 0), std::vector<int>{0});
    // Expected step count per effect id, indexed from zero by the loop below.
    const std::size_t counts[] = {1, 6, 6, 10, 8, 8, 9, 8, 7, 7};
    for (int e = teNone; e <= teSweep; ++e)
        EXPECT_EQ(TextEffectSteps(e, 9).size(), counts[e]) << e;
    EXPECT_EQ(TextEffectSteps(teScroll, 9).front(), 1);
    // An id past the known effects yields no steps.
    EXPECT_TRUE(TextEffectSteps(10, 9).empty());
    // TextLength counts letters, not bytes, so the accented letters count once each.
    EXPECT_EQ(TextLength("Été"), 3);
}

TEST(EffectSteps, PerFrameValues) {
    // round(-8 / 7) = -1: 5, 6, 7, 8, 9, 10 points as k goes 6 down to 1.
    std::vector<int> sizes;
    // Zoom-in's steps do not depend on the letter count, so 0 still gives k from 6 down to 1.
    for (int k : TextEffectSteps(teZoomIn, 0))
        sizes.push_back(ZoomInSize(10, k));
    EXPECT_EQ(sizes, (std::vector<int>{5, 6, 7, 8, 9, 10}));
    // Zoom-out starts 7 x 5 points above the base size and lands on the base at k = 1.
    EXPECT_EQ(ZoomOutSize(10, 6), 10 + 7 * 5);
    EXPECT_EQ(ZoomOutSize(10, 1), 10);
    EXPECT_EQ(FadeZoomSize(14, 7), 14);
    // The fade-zoom starts at four times the base size (14 x 4 = 56) and reaches the base at k =
    // 7.
    EXPECT_EQ(FadeZoomSize(14, 0), 56);
    std::vector<int> fade, dbl;
    for (int k = 0; k <= 7; ++k)
        fade.push_back(FadeAlpha(k, false));
    for (int k = 0; k <= 8; ++k)
        dbl.push_back(FadeDoubleAlpha(k));
    // Seven rounded steps of 255 / 7, e.g. k = 2 gives 72.86, rounded to 73.
    EXPECT_EQ(fade, (std::vector<int>{0, 36, 73, 109, 146, 182, 219, 255}));
    // Reversed (fade-out) at its last step gives alpha 0.
    EXPECT_EQ(FadeAlpha(7, true), 0);
    // Rises in quarters of 255 to full at k = 4, then falls back symmetrically; 3 x 63.75 = 191.25
    // rounds to 191.
    EXPECT_EQ(dbl, (std::vector<int>{0, 64, 128, 191, 255, 191, 128, 64, 0}));
    // Step 1 puts the top at minus the second argument, and step 7 at the third.
    EXPECT_EQ(ScrollTop(1, 17, 35), -17);
    EXPECT_EQ(ScrollTop(7, 17, 35), 35);
    std::vector<int> imageFade;
    for (int k = 0; k <= 7; ++k)
        imageFade.push_back(ImageFadeAlpha(k, 8));
    // Rounded 255 x k / 8, e.g. k = 5 gives 159.375, rounded to 159; step 7 of 8 stays short of
    // opaque.
    EXPECT_EQ(imageFade, (std::vector<int>{0, 32, 64, 96, 128, 159, 191, 223}));
}

TEST(EffectSteps, ImageSlidePaths) {
    // 60 x 40 picture at (55, 7) on 468 x 60.
    const int d = ImageEffectFrameCount(ieSlideFromTop, 55, 7, 60, 40, 468, 60);
    EXPECT_EQ(d, 4); // round(47 / 11)
    // Sliding from the top starts with the picture wholly above the banner (y = -40, its height)
    // and ends at its own y of 7.
    EXPECT_EQ(ImageSlideOffset(ieSlideFromTop, 1, d, 55, 7, 60, 40, 468, 60), -40);
    EXPECT_EQ(ImageSlideOffset(ieSlideFromTop, d, d, 55, 7, 60, 40, 468, 60), 7);
    // From the bottom the start is the banner height, 60.
    EXPECT_EQ(ImageSlideOffset(ieSlideFromBottom, 1, 5, 55, 7, 60, 40, 468, 60), 60);
    EXPECT_EQ(ImageSlideOffset(ieSlideFromBottom, 5, 5, 55, 7, 60, 40, 468, 60), 7);
    // From the left it starts at minus the picture width, and from the right at the banner width,
    // ending at x 55.
    EXPECT_EQ(ImageSlideOffset(ieSlideFromLeft, 1, 3, 55, 7, 60, 40, 468, 60), -60);
    EXPECT_EQ(ImageSlideOffset(ieSlideFromRight, 1, 3, 55, 7, 60, 40, 468, 60), 468);
    EXPECT_EQ(ImageSlideOffset(ieSlideFromRight, 3, 3, 55, 7, 60, 40, 468, 60), 55);
    // One frame shows the picture where it rests.
    EXPECT_EQ(ImageSlideOffset(ieSlideFromLeft, 1, 1, 55, 7, 60, 40, 468, 60), 55);
    // From the right the travel is 468 - 55 = 413, and 413 / 11 = 37.5 rounds to 38.
    EXPECT_EQ(ImageEffectFrameCount(ieSlideFromRight, 55, 7, 60, 40, 468, 60), 38);
    // A picture resting below the banner gives no slide frames.
    EXPECT_EQ(ImageEffectFrameCount(ieSlideFromBottom, 55, 99, 60, 40, 468, 60), 0);
    // A huge travel distance is capped at 255 frames.
    EXPECT_EQ(ImageEffectFrameCount(ieSlideFromLeft, 2000000000, 0, 60, 40, 468, 60), 255);
    EXPECT_EQ(ImageEffectFrameCount(ieFadeIn, 0, 0, 1, 1, 1, 1), 8);
    EXPECT_EQ(ImageEffectFrameCount(ieNone, 0, 0, 1, 1, 1, 1), 0);
}

// For every text value the last frame of each effect equals the text at rest, except fade-out and
// double fade, which end hidden; fade-out instead starts at rest.
TEST(EffectFrames, EndsOfEachTextEffectMatchTheTextAtRest) {
    for (TCompositionKind kind : {ckOneText, ckTwoTexts}) {
        TBannerDocument d;
        MakeBanner(d, kind);
        TEffectRenderer r(d);
        for (int v : {0, 1, 3}) {
            // A single-text banner has no first text, so value 0 is skipped.
            if (v == 0 && kind == ckOneText) continue;
            SCOPED_TRACE(testing::Message() << "composition " << kind << " value " << v);
            const TFramePtr rest =
                v == 0 ? r.RenderFirstTextFadeFrame(7, false) : r.RenderStaticFrame(v);
            ASSERT_EQ(rest->Width(), 200);
            ASSERT_EQ(rest->Height(), 60);
            for (int effect = teZoomIn; effect <= teSweep; ++effect) {
                const std::vector<TFramePtr> frames = r.RenderTextEffect(effect, v);
                SCOPED_TRACE(testing::Message() << "effect " << effect);
                const bool restLast = effect != teFadeOut && effect != teFadeDouble;
                EXPECT_EQ(SamePixels(*frames.back(), *rest), restLast);
                if (effect == teFadeOut) {
                    EXPECT_TRUE(SamePixels(*frames.front(), *rest));
                }
            }
        }
    }
}

TEST(EffectFrames, FirstFramesShowLittleOrNothing) {
    TBannerDocument d;
    MakeBanner(d, ckOneText);
    TEffectRenderer r(d);
    TBannerDocument blank;
    MakeBanner(blank, ckOneText);
    // Same banner with the caption cleared, giving the bare background.
    blank.tlv[0].Caption.clear();
    const TFramePtr background = TEffectRenderer(blank).RenderStaticFrame(1);
    int first = 0;
    EXPECT_EQ(InkRows(*background, first), 0);
    // Letter step 0, fade-in step 0 and double-fade step 8 all show nothing but the background.
    EXPECT_TRUE(SamePixels(*r.RenderLetterFrame(0, 1), *background));
    EXPECT_TRUE(SamePixels(*r.RenderFadeFrame(0, false, 1), *background));
    EXPECT_TRUE(SamePixels(*r.RenderFadeDoubleFrame(8, 1), *background));
    // Value 2 is empty: one letter frame, no text.
    EXPECT_EQ(r.RenderTextEffect(teLetterByLetter, 2).size(), 1u);
    EXPECT_EQ(r.RenderTextEffect(teLetterByLetter, 3).size(), 4u);

    // The sweep shows only the top rows of the text in its first frame.
    int restTop = 0, sweepTop = 0;
    const int restRows = InkRows(*r.RenderStaticFrame(1), restTop);
    // Sweep step 1 of 7.
    const int sweepRows = InkRows(*r.RenderSweepFrame(1, 7, 1), sweepTop);
    EXPECT_GT(sweepRows, 0);
    EXPECT_LT(sweepRows, restRows);
    EXPECT_EQ(sweepTop, restTop);
    // The scroll starts with the text just above the banner.
    EXPECT_EQ(InkRows(*r.RenderScrollFrame(1, 1), first), 0);
    // A zoom-in starts smaller, a zoom-out larger.
    EXPECT_LT(InkRows(*r.RenderZoomInFrame(6, 1), first), restRows);
    EXPECT_GT(InkRows(*r.RenderZoomOutFrame(6, 1), first), restRows);
}

// Around its own animation each family of frames holds what the Part
// gives it: main-text frames the images and the first text at rest,
// first-text frames the images, image frames the picture alone.
TEST(EffectFrames, EachFamilyHoldsWhatSurroundsItsAnimation) {
    TBannerDocument d;
    MakeBanner(d, ckTwoTextsImage);
    d.Image1.SetDimensions(10, 8);
    d.Image1.ClearToColor(0xFF0000FFu);
    // The picture is drawn with its top-left at (180, 2), so the pixel read below lies inside it.
    d.ilv = {TImageElement{"1", "clWhite", "180", "2", "0"}};
    TEffectRenderer r(d);
    const TFramePtr firstAtRest = r.RenderFirstTextFadeFrame(7, false);
    const TFramePtr firstHidden = r.RenderFirstTextFadeFrame(0, false);
    EXPECT_FALSE(SamePixels(*firstAtRest, *firstHidden));
    // The first frame of a fade-in shows no main text at all.
    for (int effect : {teFadeIn, teFadeDouble})
        EXPECT_TRUE(SamePixels(*r.RenderTextEffect(effect, 1).front(), *firstAtRest)) << effect;
    EXPECT_TRUE(SamePixels(*firstHidden, *r.RenderImageFadeFrame(8, 8)));
    EXPECT_EQ(firstHidden->ReadPixel(185, 5), 0xFF0000FFu);
}

// The fades step the text's alpha as scheduled: a pixel that black text
// covers whole on white shows 255 - alpha (the blend's rounding aside).
TEST(EffectFrames, FadesFollowTheirAlphaSchedules) {
    TBannerDocument d;
    MakeBanner(d, ckOneText);
    TEffectRenderer r(d);
    const TFramePtr rest = r.RenderStaticFrame(1);
    int inkX = -1, inkY = -1;
    for (int y = 0; y < 60 && inkX < 0; ++y)
        for (int x = 0; x < 200 && inkX < 0; ++x)
            if (rest->ReadPixel(x, y) == 0xFF000000u) inkX = x, inkY = y;
    ASSERT_GE(inkX, 0);
    // Reads the lowest channel byte; on white, black text at alpha a leaves 255 - a there, and the
    // tolerance of 1 absorbs blend rounding.
    const auto level = [&](const TFramePtr& f) { return int(f->ReadPixel(inkX, inkY) & 0xFF); };
    for (int k = 0; k <= 7; ++k) {
        EXPECT_NEAR(level(r.RenderFadeFrame(k, false, 1)), 255 - FadeAlpha(k, false), 1) << k;
        EXPECT_NEAR(level(r.RenderFadeFrame(k, true, 1)), 255 - FadeAlpha(k, true), 1) << k;
    }
    for (int k = 0; k <= 8; ++k)
        EXPECT_NEAR(level(r.RenderFadeDoubleFrame(k, 1)), 255 - FadeDoubleAlpha(k), 1) << k;
}

// The sweep uncovers the text from the top: every row of a frame is the
// row at rest or the row without text, the uncovered rows come first, and
// each frame uncovers at least as many as the one before.
TEST(EffectFrames, TheSweepUncoversTheTextInBandsFromTheTop) {
    TBannerDocument d;
    MakeBanner(d, ckOneText);
    TEffectRenderer r(d);
    // Fade-in step 0 is the frame with no text at all.
    const TFramePtr rest = r.RenderStaticFrame(1), blank = r.RenderFadeFrame(0, false, 1);
    std::vector<int> shown;
    for (int k = 1; k <= 7; ++k) {
        const TFramePtr f = r.RenderSweepFrame(k, 7, 1);
        int rows = 0;
        bool covered = false;
        for (int y = 0; y < 60; ++y) {
            bool atRest = true, without = true;
            for (int x = 0; x < 200; ++x) {
                atRest = atRest && f->ReadPixel(x, y) == rest->ReadPixel(x, y);
                without = without && f->ReadPixel(x, y) == blank->ReadPixel(x, y);
            }
            // Every row must match either the rest frame or the text-free frame.
            ASSERT_TRUE(atRest || without) << "frame " << k << " row " << y;
            if (!atRest) covered = true;
            // Rows equal in both frames hold no text and are not counted; an uncovered text row
            // below a covered row fails.
            if (atRest && !without) {
                EXPECT_FALSE(covered) << "frame " << k << " row " << y;
                ++rows;
            }
        }
        shown.push_back(rows);
    }
    EXPECT_GT(shown.front(), 0);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // Requires the sweep to have grown between frame 3 and the last.
    EXPECT_LT(shown[2], shown.back());
}

TEST(EffectFrames, StoredPositionsFarOutsideAreClipped) {
    TBannerDocument d;
    MakeBanner(d, ckTwoTexts);
    d.AutoPositions = {0, 0, 0, 0};
    // Stored text coordinates far outside the 200 x 60 banner, including values near the int
    // limits.
    d.TextPositions = {-100000, -5, 195, 55, 2000000000, -2000000000};
    TEffectRenderer r(d);
    for (int effect = teNone; effect <= teSweep; ++effect)
        for (int v = 0; v <= 2; ++v)
            EXPECT_EQ(r.RenderTextEffect(effect, v).back()->Width(), 200);
    TBitmap32 canvas;
    TBannerRenderer(d).RedrawBanner(canvas, false);
    // The redraw keeps the stored coordinate in the hit rectangle without clipping it.
    EXPECT_EQ(d.HitRectText1.Left, 2000000000);
}

TEST(EffectFrames, ImageFramesUsePrivateCopies) {
    TBannerDocument d;
    MakeBanner(d, ckTwoTextsImage);
    d.Image1.SetDimensions(10, 8);
    d.Image1.ClearToColor(0xFF0000FFu);
    d.ilv = {TImageElement{"1", "clWhite", "20", "30", "0"}};
    TEffectRenderer r(d);
    // Step 1 of 1 shows the picture at its rest spot (20, 30).
    const TFramePtr rest = r.RenderImageSlideFrame(1, 1, ieSlideFromTop);
    EXPECT_EQ(rest->ReadPixel(20, 30), 0xFF0000FFu);
    EXPECT_EQ(rest->ReadPixel(19, 30), White);
    const TFramePtr start = r.RenderImageSlideFrame(1, 4, ieSlideFromLeft);
    int top = 0;
    // Step 1 of 4 from the left puts the whole picture past the left edge.
    EXPECT_EQ(InkRows(*start, top), 0); // just outside the left edge
    const TFramePtr faded = r.RenderImageFadeFrame(0, 8);
    // Fade step 0 leaves the background.
    EXPECT_EQ(faded->ReadPixel(25, 33), White);
    const TFramePtr last = r.RenderImageFadeFrame(7, 8);
    EXPECT_NE(last->ReadPixel(25, 33), 0xFF0000FFu); // 223 of 255: not fully opaque
    EXPECT_EQ(BlueComponent(last->ReadPixel(25, 33)), 255);
    // Rendering frames leaves the document picture's master alpha and draw mode as they were.
    EXPECT_EQ(d.Image1.MasterAlpha(), 255);
    EXPECT_EQ(d.Image1.DrawMode(), dmOpaque);
}

TEST(EffectFrames, APictureLargerThanTheBannerShowsTheRightPart) {
    // Only the part of the picture that lands on the banner is prepared; it
    // must be the part the whole picture would have shown there.
    TBannerDocument d;
    MakeBanner(d, ckTwoTextsImage);
    d.Cl = clBlack;
    d.Image1.SetDimensions(700, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 700; ++x)
            d.Image1.WritePixel(x, y, MakeColor32(x % 256, y, x / 256));
    d.Image1.WritePixel(9, 5, 0xFFFFFFFFu); // the transparent colour
    d.ilv = {TImageElement{"1", "clWhite", "-7", "-3", "0"}};
    TEffectRenderer r(d);
    const TFramePtr rest = r.RenderImageFadeFrame(8, 8);
    // With the picture at (-7, -3), banner (0, 0) shows source (7, 3) and (199, 59) shows (206,
    // 62).
    EXPECT_EQ(rest->ReadPixel(0, 0), MakeColor32(7, 3, 0));
    EXPECT_EQ(rest->ReadPixel(199, 59), MakeColor32(206, 62, 0));
    // Banner (2, 2) shows source (9, 5), the transparent pixel, so the black background shows
    // through.
    EXPECT_EQ(rest->ReadPixel(2, 2), 0xFF000000u);
    const TFramePtr slid = r.RenderImageSlideFrame(2, 3, ieSlideFromRight); // at x 96
    EXPECT_EQ(slid->ReadPixel(95, 0), 0xFF000000u);
    // Column 96 shows source column 0, and row 0 still shows source row 3.
    EXPECT_EQ(slid->ReadPixel(96, 0), MakeColor32(0, 3, 0));
    EXPECT_EQ(slid->ReadPixel(199, 59), MakeColor32(103, 62, 0));
    // The document's picture keeps its transparent pixel, so the transparency is applied to a
    // copy.
    EXPECT_EQ(d.Image1.ReadPixel(9, 5), 0xFFFFFFFFu);
    // Positions typed in the editor may be any integer.
    for (const char* Far : {"-2147483648", "2147483647"}) {
        d.ilv[0].X = Far;
        // At either extreme the picture lies wholly off the banner, so the corner is background
        // black.
        EXPECT_EQ(r.RenderImageFadeFrame(8, 8)->ReadPixel(0, 0), 0xFF000000u) << Far;
    }
}

} // namespace
