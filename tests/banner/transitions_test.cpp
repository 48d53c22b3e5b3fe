/*
 * Tests the banner transitions on GIFs made of solid-colour frames: SolidGif builds the image, the
 * transition calls insert generated frames between an outgoing and an incoming frame, and At and
 * ExpectTransitionFrame read colours and frame settings back. Each test checks how many frames are
 * inserted, the colours on either side of the moving boundary and the settings every inserted
 * frame shares.
 */
#include <gtest/gtest.h>

#include "banner/Transitions.h"
#include "raster/RasterCore.h"

namespace {

constexpr TColor Red = 0x0000FF, Blue = 0xFF0000, Green = 0x00FF00;

// Appends Frames solid frames, three at most, which the tests read as Red, Blue and Green in that
// order; Frames counts down in the loop, so 0 yields an image with no frames.
std::unique_ptr<TGIFImage> SolidGif(int W, int H, int Frames) {
    auto Gif = std::make_unique<TGIFImage>();
    Gif->SetReductionMethod(rdmOctree);
    for (TColor32 C : {0xFFFF0000u, 0xFF0000FFu, 0xFF00FF00u}) {
        if (Frames-- == 0) break;
        TBitmap32 B;
        B.SetDimensions(W, H);
        B.ClearToColor(C);
        TBitmap Full;
        Full.Assign(&B);
        Gif->AppendFrame(&Full);
    }
    return Gif;
}

// Maps the pixel's palette index through the frame's active colour map, so the result compares
// directly with the TColor constants.
TColor At(TGIFImage& Gif, int Frame, int X, int Y) {
    TGIFSubImage* F = Gif.Images().FrameAt(Frame);
    return F->ActiveColorMap().Colors(F->Pixels(X, Y));
}

// The ASSERT returns early, so a frame without a control extension is never dereferenced below.
void ExpectTransitionFrame(TGIFImage& Gif, int Index) {
    TGIFSubImage* F = Gif.Images().FrameAt(Index);
    const TGIFGraphicControlExtension* Gce = F->GraphicControlExtension();
    ASSERT_NE(Gce, nullptr) << Index;
    EXPECT_EQ(std::make_tuple(Gce->Delay(), Gce->Disposal(), Gce->Transparent(), F->Interlaced()),
              std::make_tuple(Word(0), gdRestoreBackground, false, true))
        << Index;
    // The transparent index names the bottom-left pixel's colour.
    EXPECT_EQ(F->ActiveColorMap().Colors(Gce->TransparentColorIndex()),
              At(Gif, Index, 0, F->Height() - 1));
}

} // namespace

TEST(Transitions, NothingHappensWithoutAKindOrAFrame) {
    EXPECT_EQ(TransitionFrameCount(trFade), 15);
    EXPECT_EQ(TransitionFrameCount(5), 0);
    auto Gif = SolidGif(8, 8, 2);
    for (int Kind : {int(trNone), 5, -3})
        ApplyTransition(*Gif, Kind, 0, 1, false);
    ApplyTransition(*Gif, trWipe, 7, 8, false);          // no outgoing frame
    ApplyTransition(*Gif, trVerticalSplit, 1, 2, false); // nothing to insert before
    TBitmap Empty;
    EXPECT_FALSE(InsertTransitionFrame(*Gif, Empty, 0, 1));
    EXPECT_EQ(Gif->Images().ItemCount(), 2);
}

TEST(Transitions, WipeOnSixtyRowsUncoversFourRowsAtATime) {
    auto Gif = SolidGif(10, 60, 2);
    EXPECT_EQ(WipeTransition(*Gif, 0, 1, 2, false), 15);
    ASSERT_EQ(Gif->Images().ItemCount(), 17);
    for (int j = 0; j < 15; ++j) {
        // Step j shows 4 (j + 1) incoming rows: j = 0 gives 4, j = 14 all 60, and row Rows is the
        // first still red.
        const int Rows = 60 - 4 * (14 - j); // incoming rows at the top
        EXPECT_EQ(At(*Gif, 1 + j, 9, Rows - 1), Blue) << j;
        if (Rows < 60) {
            EXPECT_EQ(At(*Gif, 1 + j, 0, Rows), Red) << j;
        }
        ExpectTransitionFrame(*Gif, 1 + j);
    }
}

TEST(Transitions, FadeEndsOnThePureIncomingPicture) {
    auto Gif = SolidGif(6, 6, 2);
    ApplyTransition(*Gif, trFade, 0, 1, false);
    ASSERT_EQ(Gif->Images().ItemCount(), 17);
    // Step i lays the outgoing red over what the steps before left, at alpha
    // round(i x 255 / 15) = 17 i; the frames play from the last step made.
    double Made[15], Red = 0;
    // The local Red shadows the constant and holds the red channel: Made[0] is 0, Made[1] = 17 and
    // Made[2] = 17 + 238 x 34 / 255, about 48.7; frame j shows Made[15 - j], so frame 15 is pure
    // blue.
    for (int i = 0; i < 15; ++i)
        Made[i] = Red += (255 - Red) * (17 * i) / 255;
    for (int j = 1; j <= 15; ++j)
        EXPECT_NEAR(At(*Gif, j, 3, 3) & 0xFF, Made[15 - j], 3) << j;
    EXPECT_EQ(At(*Gif, 15, 3, 3), Blue);
    ExpectTransitionFrame(*Gif, 8);
}

TEST(Transitions, SplitsWithThreeValuesBuildBothSeams) {
    // 28 pixels across the split: the halves are 14 wide and move n apart.
    for (bool Vertical : {true, false}) {
        auto Gif = Vertical ? SolidGif(3, 28, 3) : SolidGif(28, 3, 3);
        ApplyTransition(*Gif, Vertical ? trVerticalSplit : trHorizontalSplit, 0, 1, true);
        // Each split inserts 14 frames, one per pixel a half moves, so two splits give 3 + 28
        // frames.
        ASSERT_EQ(Gif->Images().ItemCount(), 3 + 28);
        auto Px = [&](int F, int P) { return Vertical ? At(*Gif, F, 1, P) : At(*Gif, F, P, 1); };
        EXPECT_EQ(std::make_tuple(Px(15, 0), Px(30, 0)), std::make_tuple(Blue, Green));
        for (int Seam = 0; Seam < 2; ++Seam) {
            const TColor Out = Seam == 0 ? Red : Blue, In = Seam == 0 ? Blue : Green;
            for (int n = 1; n <= 14; ++n) {
                // Seam 0 uses frames 1 to 14 with blue at 15; seam 1 uses 16 to 29 with green at
                // 30.
                const int F = Seam * 15 + n;
                SCOPED_TRACE(F);
                // At step n the incoming colour spans pixels 14 - n to 13 + n: n = 1 covers the
                // middle pair 13 and 14, n = 14 all of 0 to 27, and the pixels just outside still
                // show the outgoing colour.
                EXPECT_EQ(std::make_tuple(Px(F, 14 - n), Px(F, 13 + n)), std::make_tuple(In, In));
                if (n < 14) {
                    EXPECT_EQ(std::make_tuple(Px(F, 13 - n), Px(F, 14 + n)),
                              std::make_tuple(Out, Out));
                }
                ExpectTransitionFrame(*Gif, F);
            }
        }
    }
}
