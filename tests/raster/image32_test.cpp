/*
 * Tests TImage32 showing a TBitmap32 in its viewport. They check how align and scale modes place
 * the bitmap and map points both ways, how paint stages fill a back buffer that is copied to the
 * control's own pixels, and how that buffer is sized and repainted. Each test builds its image
 * through the fixture, whose suite setup starts the raster and graphics modules once. FillQuad
 * gives a 2 x 2 bitmap of four distinct opaque colours, so any buffer pixel can be traced to its
 * source. Other tests cover update pairing and events, streaming to the filer's bytes and back,
 * mouse messages with layers, and theme changes.
 */
#include "raster/RasterImage.h"

#include "platform/classes/Filer.h"
#include "platform/classes/Stream.h"
#include "platform/forms/Messages.h"
#include "platform/graphics/Graphic.h"
#include "raster/RasterModule.h"
#include "raster/RasterSystem.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

class Image32 : public ::testing::Test {
protected:
    // Starts both modules once for the whole suite, before any test creates a TImage32.
    static void SetUpTestSuite() {
        InitRasterModules();
        InitGraphicsModule();
    }

    // An image of W x H whose bitmap is BW x BH.
    static std::unique_ptr<TImage32> Make(int W, int H, int BW, int BH) {
        auto I = std::make_unique<TImage32>(nullptr);
        I->SetBounds(0, 0, W, H);
        I->Bitmap()->SetDimensions(BW, BH);
        return I;
    }
};

// Named by column and row in the 2 x 2 bitmap, so scaled, tiled or streamed output can be traced
// back to one source pixel.
constexpr TColor32 P00 = 0xFF102030u, P10 = 0xFF405060u, P01 = 0xFF708090u, P11 = 0xFFA0B0C0u;

void FillQuad(TBitmap32* B) {
    B->SetDimensions(2, 2);
    B->WritePixel(0, 0, P00);
    B->WritePixel(1, 0, P10);
    B->WritePixel(0, 1, P01);
    B->WritePixel(1, 1, P11);
    B->Changed();
}

} // namespace

TEST_F(Image32, BitmapRectAndMappingPerAlignAndScaleMode) {
    // smOptimal with a banner larger than the viewport resizes it.
    auto I = Make(400, 100, 468, 60);
    I->SetScaleMode(smOptimal);
    I->SetBitmapAlign(baCenter);
    // Scale is min(400 / 468, 100 / 60) = 0.8547, so 60 rows become 51, centred at (100 - 51) / 2
    // = 24.5, kept as 24. Mapping truncates both ways: row 30 goes to 24 + 25.6 = 49, and 49 comes
    // back as (49 - 24) / 0.8547 = 29.25, that is 29, so a round trip can lose a row.
    EXPECT_EQ(I->GetBitmapSize(), (TSize{400, 51}));
    EXPECT_EQ(I->GetBitmapRect(), (TRect{0, 24, 400, 75}));
    EXPECT_EQ(I->BitmapToControl({234, 30}), (TPoint{200, 49}));
    EXPECT_EQ(I->ControlToBitmap({200, 49}), (TPoint{234, 29}));

    // smNormal centred: a point just outside maps outside the bitmap.
    I = Make(20, 20, 10, 10);
    I->SetBitmapAlign(baCenter);
    // Centred at (20 - 10) / 2 = 5, so control point 4 is bitmap -1 and 14 is the last bitmap
    // pixel, 9.
    EXPECT_EQ(I->GetBitmapRect(), (TRect{5, 5, 15, 15}));
    EXPECT_EQ(I->ControlToBitmap({4, 4}), (TPoint{-1, -1}));
    EXPECT_EQ(I->ControlToBitmap({5, 14}), (TPoint{0, 9}));

    // smScale with custom offsets rounded half to even.
    I->SetScaleMode(smScale);
    I->SetScale(2.0f);
    I->SetBitmapAlign(baCustom);
    I->SetOffsetHorz(3.5f);
    I->SetOffsetVert(2.5f);
    // 3.5 rounds to 4 and 2.5 to 2, and the rect is 10 x 2 = 20 wide from there. Bitmap (3, 3)
    // lands at (4 + 6, 2 + 6). Control (11, 9) gives ((11 - 4) / 2, (9 - 2) / 2) = (3.5, 3.5),
    // truncated to (3, 3).
    EXPECT_EQ(I->GetBitmapRect(), (TRect{4, 2, 24, 22}));
    EXPECT_EQ(I->BitmapToControl({3, 3}), (TPoint{10, 8}));
    EXPECT_EQ(I->ControlToBitmap({11, 9}), (TPoint{3, 3}));

    // smOptimalScaled falls back to smResize when the scaled bitmap is too big.
    I->SetBounds(0, 0, 15, 30);
    I->SetScaleMode(smOptimalScaled);
    I->SetBitmapAlign(baTile);
    // At scale 2 the 10 x 10 bitmap needs 20 x 20, but the viewport is only 15 wide, so it is
    // resized to 15 x 15 and baTile keeps it at the top left.
    EXPECT_EQ(I->GetBitmapRect(), (TRect{0, 0, 15, 15}));

    I = Make(30, 20, 10, 5);
    I->SetScaleMode(smStretch);
    I->SetBitmapAlign(baCenter);
    EXPECT_EQ(I->GetBitmapRect(), (TRect{0, 0, 30, 20}));
    // Each axis has its own factor, 3 and 4, so (29, 19) maps to (9.67, 4.75), truncated to (9,
    // 4).
    EXPECT_EQ(I->ControlToBitmap({29, 19}), (TPoint{9, 4}));

    I = Make(50, 200, 100, 50);
    I->SetScaleMode(smResize);
    // Resizing keeps the aspect: 50 / 100 = 0.5 against 200 / 50 = 4, the smaller wins, giving 50
    // x 25.
    EXPECT_EQ(I->GetBitmapSize(), (TSize{50, 25}));

    // Scale is never below 0.001; an empty bitmap has no rectangle.
    I->SetScale(0);
    EXPECT_FLOAT_EQ(I->Scale(), 0.001f);
    EXPECT_FLOAT_EQ(I->ScaleY(), 0.001f);
    I->Bitmap()->SetDimensions(0, 0);
    EXPECT_TRUE(I->GetBitmapRect().IsEmpty());
    // With no bitmap rectangle the point comes back unchanged, neither offset nor scaled.
    EXPECT_EQ(I->ControlToBitmap({7, 9}), (TPoint{7, 9}));
}

TEST_F(Image32, PaintsStagesIntoTheBackBuffer) {
    auto I = Make(8, 6, 0, 0);
    I->SetColor(TColor(0x0000FF)); // red
    // The control colour is a TColor with red in its low byte; the buffer holds it as opaque ARGB
    // with red in bits 16 to 23.
    const TColor32 Back = 0xFFFF0000u;

    // An empty bitmap: the whole viewport takes the control colour.
    I->Repaint();
    for (int Y = 0; Y < 6; ++Y)
        for (int X = 0; X < 8; ++X)
            ASSERT_EQ(I->Buffer()->ReadPixel(X, Y), Back) << X << "," << Y;

    // Doubled with the nearest resampler: each pixel becomes a 2 x 2 block;
    // the bands around the bitmap keep the control colour.
    FillQuad(I->Bitmap());
    I->SetScaleMode(smScale);
    I->SetScale(2.0f);
    I->SetBitmapAlign(baCustom);
    I->SetOffsetHorz(1);
    I->Repaint();
    // Offset 1 at scale 2 puts the bitmap on columns 1 to 4 and rows 0 to 3. (2, 1) is still
    // inside P00's block, (5, 2) and (1, 4) fall just past its right and bottom edges, and column
    // 0 is the band to its left.
    const TBitmap32* B = I->Buffer();
    EXPECT_EQ(B->ReadPixel(0, 0), Back);
    EXPECT_EQ(B->ReadPixel(1, 0), P00);
    EXPECT_EQ(B->ReadPixel(2, 1), P00);
    EXPECT_EQ(B->ReadPixel(3, 0), P10);
    EXPECT_EQ(B->ReadPixel(1, 3), P01);
    EXPECT_EQ(B->ReadPixel(4, 3), P11);
    EXPECT_EQ(B->ReadPixel(5, 2), Back);
    EXPECT_EQ(B->ReadPixel(1, 4), Back);
    // The control's own pixels are a copy of the buffer.
    const TPixelSurface& S = I->BufferSurface();
    ASSERT_TRUE(S.Valid());
    EXPECT_EQ(S.Row(3)[4], P11);
    EXPECT_EQ(S.Row(5)[7], Back);

    // Tiled: the bitmap repeats from the top-left corner.
    I->SetScaleMode(smNormal);
    I->SetBitmapAlign(baTile);
    I->Repaint();
    // Tiles repeat every 2 pixels: (7, 4) is (7 mod 2, 4 mod 2) = (1, 0), which is P10, and (6, 5)
    // is (0, 1), which is P01.
    EXPECT_EQ(B->ReadPixel(2, 2), P00);
    EXPECT_EQ(B->ReadPixel(7, 4), P10);
    EXPECT_EQ(B->ReadPixel(6, 5), P01);

    // Stretched through the bitmap's own resampler, exactly as it draws.
    I->SetBitmapAlign(baTopLeft);
    I->SetScaleMode(smStretch);
    I->Bitmap()->SetResamplerClassName("TLinearResampler");
    ASSERT_EQ(I->Bitmap()->ResamplerClassName(), "TLinearResampler");
    I->Repaint();
    // The reference is the same bitmap drawn by DrawOntoRect into an 8 x 6 bitmap. Matching it
    // pixel for pixel ties the control's stretch to the bitmap's own drawing and resampler.
    TBitmap32 Ref;
    Ref.SetDimensions(8, 6);
    I->Bitmap()->DrawOntoRect(&Ref, {0, 0, 8, 6});
    for (int Y = 0; Y < 6; ++Y)
        for (int X = 0; X < 8; ++X)
            ASSERT_EQ(B->ReadPixel(X, Y), Ref.ReadPixel(X, Y)) << X << "," << Y;
    // A linear stretch blends neighbours, so this inner pixel equals none of the four sources,
    // which rules out a nearest-pixel copy.
    const TColor32 Mid = B->ReadPixel(4, 3);
    EXPECT_TRUE(Mid != P00 && Mid != P10 && Mid != P01 && Mid != P11);

    // A custom stage runs after the others with its own number.
    TPaintStage* St = I->PaintStages()->Add();
    St->Stage = pskCustom;
    Cardinal Seen = 0;
    // The handler keeps the stage number it is given and paints (0, 0) green. Green there
    // afterwards shows the custom stage ran after the background was filled.
    I->OnPaintStage = [&](TObject*, TBitmap32* Buf, Cardinal N) {
        Seen = N;
        Buf->FillRectangle(0, 0, 1, 1, 0xFF00FF00u);
    };
    I->Repaint();
    EXPECT_EQ(Seen, 5u);
    EXPECT_EQ(B->ReadPixel(0, 0), 0xFF00FF00u);
}

TEST_F(Image32, RenderStagesIntoAnotherBitmap) {
    auto I = Make(100, 100, 0, 0);
    FillQuad(I->Bitmap());
    I->SetColor(TColor(0xFFFFFF));
    TBitmap32 Dest;
    Dest.SetDimensions(6, 2);
    // Rendering uses the 4 x 2 target rectangle from column 1 instead of the 100 x 100 viewport.
    // P00 lands on its first pixel and P11 on its last, while columns 0 and 5 show the white
    // control colour.
    I->RenderStagesInto(&Dest, {1, 0, 5, 2});
    EXPECT_EQ(Dest.ReadPixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Dest.ReadPixel(1, 0), P00);
    EXPECT_EQ(Dest.ReadPixel(4, 1), P11);
    EXPECT_EQ(Dest.ReadPixel(5, 1), 0xFFFFFFFFu);
    // The control's own geometry is back afterwards.
    EXPECT_EQ(I->GetBitmapRect(), (TRect{0, 0, 2, 2}));
}

TEST_F(Image32, BufferGrowsWithSlackAndShrinksOnlyPastIt) {
    auto I = Make(100, 100, 0, 0);
    EXPECT_EQ(I->Buffer()->Width(), 100); // shrunk from the first 192 + 40
    // Growth adds 40 pixels of slack, so a 120-wide viewport gets 160 and 130 still fits. Back at
    // 120 the spare is 160 - 120 = 40, which is kept. At 119 it is 41, more than the slack, so the
    // buffer shrinks to exactly 119.
    I->SetBounds(0, 0, 120, 100);
    EXPECT_EQ(I->Buffer()->Width(), 160);
    I->SetBounds(0, 0, 130, 100);
    EXPECT_EQ(I->Buffer()->Width(), 160);
    I->SetBounds(0, 0, 120, 100);
    EXPECT_EQ(I->Buffer()->Width(), 160); // exactly 40 too large: kept
    I->SetBounds(0, 0, 119, 0);
    EXPECT_EQ(I->Buffer()->Width(), 119);
    EXPECT_EQ(I->Buffer()->Height(), 1); // a viewport of 0 needs 1
}

TEST_F(Image32, UpdatesPairAndChangeEvents) {
    TImage32 I(nullptr);
    int Changes = 0, Scales = 0;
    I.OnChange = [&](TObject*) { ++Changes; };
    I.OnScaleChange = [&](TObject*) { ++Scales; };
    // Setting the scale the image already has fires no scale event.
    I.SetScale(1.0f);
    EXPECT_EQ(Scales, 0);
    I.BeginUpdate();
    // Inside BeginUpdate the scale event still fires at once, but OnChange is held back.
    I.SetScale(3.0f);
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(Scales, 1);
    I.EndUpdate();
    // The second EndUpdate has no BeginUpdate to pair with, so it raises EAssertionFailed with
    // that message.
    try {
        I.EndUpdate();
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "Unpaired EndUpdate call");
    }
    // With no update open, resizing the bitmap reaches the image's OnChange at least once.
    I.Bitmap()->SetDimensions(3, 3);
    EXPECT_GE(Changes, 1);
}

TEST_F(Image32, StreamsAsTheDocumentWritesIt) {
    TImage32 I(nullptr);
    I.SetName("Image1");
    I.SetBounds(5, 6, 2, 1);
    I.Bitmap()->SetDimensions(2, 1);
    I.Bitmap()->WritePixel(0, 0, 0x80112233u);
    I.Bitmap()->WritePixel(1, 0, 0x00AABBCCu);
    I.Bitmap()->SetDrawMode(dmBlend);
    I.Bitmap()->SetOuterColor(2147483647u);
    I.SetBitmapAlign(baCenter);
    I.SetColor(clBtnFace);
    I.SetVisible(false);

    // Bitmap.Data's 16 bytes are width 2 and height 1 as 32-bit integers, then each pixel's 32
    // bits little-endian. So 0x80112233 is stored as 33 22 11 80, and the zero alpha of the second
    // pixel survives.
    TBytesStream Out;
    TWriter W(Out);
    // Each property is its name as a short string, then a type byte and a value. 0x02 is a
    // one-byte integer, 0x04 four bytes (2147483647 is 0x7FFFFFFF), 0x07 an identifier, 0x06 a
    // string, 0x08 false, 0x05 a ten-byte extended (1.0 is mantissa 0x8000000000000000, exponent
    // 0x3FFF) and 0x0A a length-prefixed block.
    W.WriteRootComponent(&I);
    // clang-format off
    const Bytes Expected = Cat({
        {'T', 'P', 'F', '0'}, Str("TImage32"), Str("Image1"),
        Str("Left"), {0x02, 5}, Str("Top"), {0x02, 6},
        Str("Width"), {0x02, 2}, Str("Height"), {0x02, 1},
        Str("Bitmap.DrawMode"), {0x07}, Str("dmBlend"),
        Str("Bitmap.OuterColor"), {0x04, 0xFF, 0xFF, 0xFF, 0x7F},
        Str("Bitmap.ResamplerClassName"), {0x06}, Str("TNearestResampler"),
        Str("Bitmap.Data"), {0x0A, 16, 0, 0, 0,
                             2, 0, 0, 0, 1, 0, 0, 0,
                             0x33, 0x22, 0x11, 0x80, 0xCC, 0xBB, 0xAA, 0x00},
        Str("BitmapAlign"), {0x07}, Str("baCenter"),
        Str("Color"), {0x07}, Str("clBtnFace"),
        Str("ParentColor"), {0x08},
        Str("Scale"), {0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F},
        Str("ScaleMode"), {0x07}, Str("smNormal"),
        Str("Visible"), {0x08},
        {0x00, 0x00}});
    // clang-format on
    EXPECT_EQ(Out.Bytes(), Expected);

    // Read back into a fresh control.
    TBytesStream In(Expected);
    TReader R(In);
    TImage32 J(nullptr);
    R.ReadRootComponent(&J);
    // Left 5, Top 6, Width 2 and Height 1 read back as the rectangle from (5, 6) to (7, 7).
    EXPECT_EQ(J.BoundsRect(), (TRect{5, 6, 7, 7}));
    EXPECT_EQ(J.BitmapAlign(), baCenter);
    EXPECT_EQ(J.Color(), clBtnFace);
    EXPECT_FALSE(J.ParentColor());
    EXPECT_FALSE(J.Visible());
    EXPECT_EQ(J.Bitmap()->DrawMode(), dmBlend);
    EXPECT_EQ(J.Bitmap()->OuterColor(), 2147483647u);
    ASSERT_EQ(J.Bitmap()->Width(), 2);
    EXPECT_EQ(J.Bitmap()->ReadPixel(0, 0), 0x80112233u);
    EXPECT_EQ(J.Bitmap()->ReadPixel(1, 0), 0x00AABBCCu);

    // An empty picture writes no Data; the always-written ones stay.
    TImage32 E(nullptr);
    E.SetName("extimage");
    TBytesStream Out2;
    TWriter W2(Out2);
    W2.WriteRootComponent(&E);
    const Bytes Got = Out2.Bytes();
    const Bytes Tail = Cat({Str("Bitmap.ResamplerClassName"),
                            {0x06},
                            Str("TNearestResampler"),
                            Str("BitmapAlign"),
                            {0x07},
                            Str("baTopLeft"),
                            Str("Scale")});
    // The search needs the resampler name, BitmapAlign and Scale as one contiguous run, with no
    // Bitmap.Data for the empty picture.
    EXPECT_NE(std::search(Got.begin(), Got.end(), Tail.begin(), Tail.end()), Got.end());
}

TEST_F(Image32, MouseMessagesCarryTheLayerAndMapToTheBitmap) {
    auto I = Make(40, 40, 10, 10);
    I->SetBitmapAlign(baCenter);
    I->SetScaleMode(smScale);
    I->SetScale(2.0f); // bitmap at (10, 10, 30, 30)
    std::vector<TPoint> Down;
    std::vector<TCustomLayer*> Layers;
    I->OnMouseDown = [&](TObject* S, TMouseButton B, TShiftState, int X, int Y, TCustomLayer* L) {
        EXPECT_EQ(S, I.get());
        EXPECT_EQ(B, mbLeft);
        Down.push_back(I->ControlToBitmap({X, Y}));
        Layers.push_back(L);
    };
    int Ups = 0;
    I->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int, TCustomLayer*) { ++Ups; };
    TPoint Moved{};
    I->OnMouseMove = [&](TObject*, TShiftState, int X, int Y, TCustomLayer*) {
        Moved = I->ControlToBitmap({X, Y});
    };

    // (15, 29) is bitmap ((15 - 10) / 2, (29 - 10) / 2) = (2.5, 9.5), giving (2, 9).
    I->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(15, 29));
    EXPECT_EQ(GetCaptureControl(), I.get());
    // (9, 30) is one pixel left of the bitmap. (9 - 10) / 2 = -0.5 maps to -1, so the mapping
    // rounds down rather than toward zero, and (30 - 10) / 2 = 10 is one past the last row.
    I->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(9, 30));
    EXPECT_EQ(Moved, (TPoint{-1, 10}));
    I->Perform(WM_LBUTTONUP, 0, MakeLParam(9, 30));
    // Releasing the button ends capture and fires OnMouseUp once.
    EXPECT_EQ(GetCaptureControl(), nullptr);
    EXPECT_EQ(Ups, 1);

    // A layer that takes mouse events is named in the event.
    TCustomLayer* L = I->Layers()->Add<TCustomLayer>();
    L->SetLayerOptions(LOB_VISIBLE | LOB_MOUSE_EVENTS);
    I->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(20, 20));
    I->Perform(WM_LBUTTONUP, 0, MakeLParam(20, 20));
    // With the collection's mouse events off, the same layer is no longer named, so the third
    // press reports no layer.
    I->Layers()->SetMouseEvents(false);
    I->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(21, 21));
    I->Perform(WM_LBUTTONUP, 0, MakeLParam(21, 21));

    ASSERT_EQ(Down.size(), 3u);
    EXPECT_EQ(Down[0], (TPoint{2, 9}));
    EXPECT_EQ(Down[1], (TPoint{5, 5}));
    EXPECT_EQ(Layers[0], nullptr);
    EXPECT_EQ(Layers[1], L);
    EXPECT_EQ(Layers[2], nullptr);
}

TEST_F(Image32, DirectAndOptimizedModesRepaintOnlyWhatChanged) {
    for (TRepaintMode Mode : {rmDirect, rmOptimizer}) {
        auto I = Make(6, 6, 0, 0);
        FillQuad(I->Bitmap());
        I->SetRepaintMode(Mode);
        I->Repaint();
        ASSERT_EQ(I->Buffer()->ReadPixel(0, 0), P00);
        EXPECT_FALSE(I->ForceFullRepaint());

        // A pixel written behind the buffer's back is not repainted; the area
        // the bitmap reports is.
        I->Buffer()->WritePixel(5, 5, 0xFF123456u);
        I->Bitmap()->FillRectangle(0, 0, 1, 1, 0xFF00FF00u);
        // rmOptimizer only marks the reported area invalid and paints it on Update. rmDirect has
        // already repainted it by the time FillRectangle returns.
        if (Mode == rmOptimizer) {
            EXPECT_FALSE(I->BufferValid());
            I->Update();
        }
        EXPECT_TRUE(I->BufferValid());
        EXPECT_EQ(I->Buffer()->ReadPixel(0, 0), 0xFF00FF00u) << int(Mode);
        EXPECT_EQ(I->BufferSurface().Row(0)[0], 0xFF00FF00u) << int(Mode);
        EXPECT_EQ(I->Buffer()->ReadPixel(5, 5), 0xFF123456u) << int(Mode);
        EXPECT_EQ(I->InvalidRects()->Count(), 0);
    }
}

namespace {

// The buffer drawn with one theme's colours is painted again, whole, once the
// desktop's theme changes; a plain expose only copies it.
TEST_F(Image32, ThemeChangeRepaintsTheWholeBuffer) {
    auto I = Make(8, 6, 8, 6);
    I->PaintStages()->Add()->Stage = pskCustom;
    int Runs = 0;
    I->OnPaintStage = [&](TObject*, TBitmap32*, Cardinal) { ++Runs; };
    I->Repaint();
    ASSERT_EQ(Runs, 1);
    // Calling TCustomControl::Invalidate by its qualified name runs only the control's own
    // invalidation. The buffer is then copied, not painted again, so the stage counter stays at 1.
    auto Expose = [&] {
        I->TCustomControl::Invalidate();
        I->Update();
    };
    Expose();
    EXPECT_EQ(Runs, 1);
    // Forcing themes on and announcing the change makes the next expose rerun the stages. The
    // lookups show theme names are matched regardless of case.
    SetThemeActiveForTesting(true);
    ThemeLink()->ThemeChanged();
    EXPECT_TRUE(ThemeLink()->UseXPThemes());
    EXPECT_EQ(ThemeClassName(ThemeLink()->Theme("scrollbar")), "SCROLLBAR");
    EXPECT_EQ(ThemeClassName(ThemeLink()->Theme("GLOBALS")), "GLOBALS");
    Expose();
    EXPECT_EQ(Runs, 2);
    EXPECT_TRUE(I->BufferValid());
    // Clearing the override and announcing again leaves no theme open, so later tests start
    // without themes.
    SetThemeActiveForTesting(std::nullopt);
    ThemeLink()->ThemeChanged();
    EXPECT_EQ(ThemeLink()->Theme("SCROLLBAR"), nullptr);
}

} // namespace
