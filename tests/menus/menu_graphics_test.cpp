/*
 * Tests for the menu graphics helpers: keyed (transparent-colour) copies and stretches,
 * disabled-image drawing, glyph cutting from strips, gradient fills, small rectangle, bit-set and
 * reference helpers, application services, and the two sets of 32-bit blend routines. Most tests
 * build small solid bitmaps with MakeBitmap, run one helper, then compare Pixels output in
 * row-major order against a literal colour list. The blend tests check the plain routine set
 * against a per-channel reference and the MMX set against a floor formula. Choosing the MMX set
 * changes process-wide state, so that test ends with DoneGraphBlendRoutines to hand the plain set
 * back to later tests.
 */
#include "menus/MenuGraphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "menus/SysInfo.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Screen.h"

namespace {

// The low byte is red, so Red is 0x0000FF and Blue 0xFF0000; the colour lists below compare
// against these raw values.
constexpr TColor Red = 0x0000FF, Green = 0x00FF00, Blue = 0xFF0000;

// Returns a caller-owned 32-bit W x H bitmap filled with Fill, so any pixel a helper leaves
// untouched reads back as Fill.
std::unique_ptr<TBitmap> MakeBitmap(int W, int H, TColor Fill) {
    auto B = std::make_unique<TBitmap>(W, H, pf32bit);
    B->Canvas()->Brush()->SetColor(Fill);
    B->Canvas()->FillRect({0, 0, W, H});
    return B;
}

// Collects pixels row by row, left to right, so index y * Width + x; a 3x2 bitmap yields (0,0),
// (1,0), (2,0), (0,1), (1,1), (2,1).
std::vector<TColor> Pixels(TBitmap& B) {
    std::vector<TColor> R;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            R.push_back(B.PixelColor(x, y));
    return R;
}

using Colors = std::vector<TColor>;

} // namespace

// Covers each way the key is chosen: clNone copies every pixel, an explicit colour skips matching
// pixels, clDefault takes the key from the bitmap, system colours are resolved and monochrome
// bitmaps key on white.
TEST(KeyedCopy, TransparentColourRules) {
    // Red, a green pixel at (1, 0), a blue bottom-left pixel.
    auto Glyph = MakeBitmap(3, 2, Red);
    Glyph->Canvas()->SetPixels(1, 0, Green);
    Glyph->Canvas()->SetPixels(0, 1, Blue);
    // Paints Source onto a fresh white bitmap of the same size, so every pixel the key skips reads
    // back as clWhite.
    auto Paint = [&](TColor Key, TBitmap* Source) {
        auto D = MakeBitmap(Source->Width(), Source->Height(), clWhite);
        PaintBitmapKeyed(D->Canvas(), 0, 0, Key, Source);
        return Pixels(*D);
    };
    EXPECT_EQ(Paint(clNone, Glyph.get()), (Colors{Red, Green, Red, Blue, Red, Red}));
    EXPECT_EQ(Paint(Green, Glyph.get()), (Colors{Red, clWhite, Red, Blue, Red, Red}));
    // A key with an extra high bit set beside Green still matches the green pixel.
    EXPECT_EQ(Paint(0x02000000 | Green, Glyph.get()), (Colors{Red, clWhite, Red, Blue, Red, Red}));
    // With clDefault the key comes from the bottom-left pixel, Blue, so index 3 turns white while
    // the green pixel is kept.
    EXPECT_EQ(Paint(clDefault, Glyph.get()), (Colors{Red, Green, Red, clWhite, Red, Red}));

    // System colours are resolved.
    auto Face = MakeBitmap(2, 1, ColorToRGB(clBtnFace));
    Face->Canvas()->SetPixels(1, 0, Red);
    // The key clBtnFace matches a pixel filled with ColorToRGB(clBtnFace), so index 0 is skipped.
    EXPECT_EQ(Paint(clBtnFace, Face.get()), (Colors{clWhite, Red}));

    // A monochrome bitmap keys on white whatever colour is given.
    TBitmap Mono(2, 1, pf1bit);
    Mono.SetMonochrome(true);
    Mono.Canvas()->SetPixels(0, 0, clBlack);
    Mono.Canvas()->SetPixels(1, 0, clWhite);
    auto D = MakeBitmap(2, 1, Red);
    // The key passed is clBlack, yet the result shows the black pixel copied and the white one
    // skipped, leaving the Red background.
    PaintBitmapKeyed(D->Canvas(), 0, 0, clBlack, &Mono);
    EXPECT_EQ(Pixels(*D), (Colors{clBlack, Red}));
}

TEST(KeyedCopy, StretchSizesAndDestinationBytes) {
    // 2x2 red source with its top-right pixel keyed, stretched to 4x4 at (1, 1).
    auto S = MakeBitmap(2, 2, Red);
    S->Canvas()->SetPixels(1, 0, Green);
    auto D = MakeBitmap(6, 6, clWhite);
    // Byte 3 of pixel x = 3 on row 1 (4 bytes per pixel) gets a distinct value; that pixel lies in
    // the keyed area, so the later memcmp proves all four destination bytes, not only the colour,
    // are left as they were.
    D->ScanLine(1)[3 * 4 + 3] = 0x7F; // alpha of a pixel the key keeps
    std::uint32_t Kept;
    std::memcpy(&Kept, D->ScanLine(1) + 3 * 4, 4);
    // The canvas copy mode is set to an inverting mode; the checks below expect plain Red and the
    // mode unchanged afterwards.
    D->Canvas()->SetCopyMode(cmNotSrcCopy);
    // The zero source rectangle here stretches the whole 2x2 source onto the 4x4 area at (1, 1):
    // each source pixel covers 2x2, so the green pixel (1, 0) keys out x 3..4, y 1..2, which stay
    // white.
    StretchBitmapKeyed(D->Canvas(), S.get(), Green, 1, 1, 4, 4, 0, 0, 0, 0);
    EXPECT_EQ(D->Canvas()->CopyMode(), cmNotSrcCopy);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool Inside = x >= 1 && x < 5 && y >= 1 && y < 5;
            const bool Keyed = Inside && x >= 3 && y < 3;
            EXPECT_EQ(D->PixelColor(x, y), Inside && !Keyed ? Red : clWhite) << x << "," << y;
        }
    EXPECT_EQ(std::memcmp(&Kept, D->ScanLine(1) + 3 * 4, 4), 0);

    // A destination size below 1 takes the bitmap's; a source part.
    D = MakeBitmap(3, 3, clWhite);
    // Width 0 and height -1 fall back to the bitmap's 2x2; the source part at (1, 0) of size 1x1
    // is the green pixel, and clBlue matches nothing, so green fills (1, 1) to (2, 2).
    StretchBitmapKeyed(D->Canvas(), S.get(), clBlue, 1, 1, 0, -1, 1, 0, 1, 1);
    EXPECT_EQ(Pixels(*D),
              (Colors{clWhite, clWhite, clWhite, clWhite, Green, Green, clWhite, Green, Green}));

    // Source pixels outside the bitmap leave the destination.
    D = MakeBitmap(3, 1, clWhite);
    // The source row at y = 1 spans x 0..2 on a 2-wide bitmap; x = 2 lies outside it, so
    // destination (2, 0) keeps its white.
    StretchBltKeyed(D->Canvas(), 0, 0, 3, 1, S->Canvas(), 0, 1, 3, 1, clBlue);
    EXPECT_EQ(Pixels(*D), (Colors{Red, Red, clWhite}));
    // Onto itself: the source is read before anything is written.
    auto Self = MakeBitmap(3, 1, Red);
    Self->Canvas()->SetPixels(1, 0, Green);
    Self->Canvas()->SetPixels(2, 0, Blue);
    // Source Red, Green at x 0..1 goes to x 1..2 with key Green. Destination (1, 0) gets Red;
    // destination (2, 0) reads the original Green, not the Red just written, so it is keyed and
    // Blue stays.
    StretchBltKeyed(Self->Canvas(), 1, 0, 2, 1, Self->Canvas(), 0, 0, 2, 1, Green);
    EXPECT_EQ(Pixels(*Self), (Colors{Red, Red, Blue}));
    // A 5000x5000 source area is expected to throw EOutOfResources.
    EXPECT_THROW(StretchBltKeyed(D->Canvas(), 0, 0, 1, 1, S->Canvas(), 0, 0, 5000, 5000, clBlue),
                 EOutOfResources);
}

TEST(DisabledDrawing, MaskColourAndImageMask) {
    // The mask colour (black) at (0, 0) and (2, 1).
    auto B = MakeBitmap(3, 3, clWhite);
    B->Canvas()->SetPixels(0, 0, clBlack);
    B->Canvas()->SetPixels(2, 1, clBlack);
    const TColor Bk = clSilver, Fc = 0x808080, Hi = 0x00FFFF;
    // Mask-colour pixels become Fc, others Bk; with the flag set a highlight copy shifted one
    // pixel right and down is added: (0, 0) puts Hi at (1, 1), while (2, 1) would land at (3, 2),
    // outside the 3x3 bitmap.
    auto R = MakeDisabledBitmap(B.get(), clBlack, Bk, true, Fc, Hi);
    EXPECT_EQ(Pixels(*R), (Colors{Fc, Bk, Bk, Bk, Hi, Fc, Bk, Bk, Bk}));
    R = MakeDisabledBitmap(B.get(), clBlack, Bk, false, Fc, Hi);
    EXPECT_EQ(Pixels(*R), (Colors{Fc, Bk, Bk, Bk, Bk, Fc, Bk, Bk, Bk}));

    // Monochrome: the black pixels, whatever the mask colour.
    TBitmap Mono(2, 1, pf1bit);
    Mono.SetMonochrome(true);
    Mono.Canvas()->SetPixels(0, 0, clBlack);
    Mono.Canvas()->SetPixels(1, 0, clWhite);
    // The mask colour passed is Red, yet the black pixel becomes Fc and the white one Bk.
    EXPECT_EQ(Pixels(*MakeDisabledBitmap(&Mono, Red, Bk, false, Fc, Hi)), (Colors{Fc, Bk}));

    // An image drawn as its mask: dark where opaque.
    auto Mask = MakeBitmap(2, 2, clWhite);
    Mask->Canvas()->SetPixels(0, 0, clBlack);
    auto D = MakeBitmap(3, 3, Blue);
    D->Canvas()->Brush()->SetColor(Green);
    // The black (opaque) mask pixel is drawn in Red with a clWhite copy one pixel right and down
    // at (1, 1); white mask pixels and area outside the 2x2 mask leave the Blue destination, and
    // the brush colour set before is expected back afterwards.
    DrawDisabledMask(D->Canvas(), 0, 0, Mask.get(), true, Red, clWhite);
    EXPECT_EQ(D->Canvas()->Brush()->Color(), Green);
    EXPECT_EQ(Pixels(*D), (Colors{Red, Blue, Blue, Blue, clWhite, Blue, Blue, Blue, Blue}));
}

TEST(Glyphs, CutsTheIndexedPiece) {
    // 4 columns x 2 rows of 2x3 pieces; piece i has colour i + 1.
    auto Strip = MakeBitmap(8, 6, clBlack);
    for (int i = 0; i < 8; ++i) {
        Strip->Canvas()->Brush()->SetColor(TColor(i + 1));
        Strip->Canvas()->FillRect(Bounds((i % 4) * 2, (i / 4) * 3, 2, 3));
    }
    Strip->SetTransparentColor(Red);
    TBitmap T;
    // Arguments are count 4, index 6 and rows 2: index 6 is column 6 % 4 = 2 on row 6 / 4 = 1,
    // whose colour is 7, giving six pixels of 7; the transparent colour and flag are copied from
    // the strip.
    CutGlyph(Strip.get(), &T, 4, 6, 2);
    EXPECT_EQ(Pixels(T), Colors(6, 7));
    EXPECT_EQ(T.TransparentColor(), Red);
    EXPECT_FALSE(T.Transparent());

    // Count and rows below 1 are 1, a negative index 0.
    CutGlyph(Strip.get(), &T, 0, -3, 0);
    // Width * 100 + Height folds both sizes into one value: 806 means the whole 8x6 strip came
    // back as a single piece.
    EXPECT_EQ(T.Width() * 100 + T.Height(), 806);
    Strip->SetTransparent(true);
    // One row of four pieces makes each piece 2x6; index 1 covers x 2..3, where the top three rows
    // hold colour 2 and the bottom three colour 6.
    CutGlyph(Strip.get(), &T, 4, 1, 1);
    EXPECT_EQ(Pixels(T), (Colors{2, 2, 2, 2, 2, 2, 6, 6, 6, 6, 6, 6}));
    EXPECT_TRUE(T.Transparent());
}

TEST(Gradient, BandsStepsAndEnds) {
    // 10 rows, 4 colours: bands of 2 rows, the last 2 in the end colour.
    // Red 0 -> 90 in steps of MulDiv(k, 90, 3); blue 255 -> 0 likewise.
    auto B = MakeBitmap(1, 12, clWhite);
    B->Canvas()->Brush()->SetColor(Green);
    const TColor S = Blue, E = 90, B1 = 30 | (170 << 16), B2 = 60 | (85 << 16);
    const Colors Want = {clWhite, S, S, B1, B1, B2, B2, E, E, E, E, clWhite};
    // The rectangle covers rows 1..10 only, so rows 0 and 11 keep white; the brush colour set
    // before is expected back afterwards.
    GradientFill(B->Canvas(), {0, 1, 1, 11}, S, 4, gdTopToBottom, E);
    EXPECT_EQ(Pixels(*B), Want);
    EXPECT_EQ(B->Canvas()->Brush()->Color(), Green);
    // Bottom-to-top with start and end swapped must give the same rows as top-to-bottom.
    GradientFill(B->Canvas(), {0, 1, 1, 11}, E, 4, gdBottomToTop, S);
    EXPECT_EQ(Pixels(*B), Want);

    // MulDiv rounds half away from zero: 127.5 -> 128, -127.5 -> -128.
    auto H = MakeBitmap(3, 1, clWhite);
    GradientFill(H->Canvas(), {0, 0, 3, 1}, clBlack, 200, gdLeftToRight, Red);
    EXPECT_EQ(Pixels(*H), (Colors{clBlack, 128, Red}));
    // The same black-to-red fill run right to left gives 127 in the middle rather than 128, as the
    // rounding noted above implies.
    GradientFill(H->Canvas(), {0, 0, 3, 1}, clBlack, 200, gdRightToLeft, Red);
    EXPECT_EQ(Pixels(*H), (Colors{Red, 127, clBlack}));

    // Five columns, two colours: bands of 2, the rest in the end colour.
    auto W = MakeBitmap(5, 1, clWhite);
    // Two colours over five columns give bands of 5 / 2 = 2: Red at x 0..1, Blue at x 2..3, and
    // the leftover x = 4 in the end colour Blue.
    GradientFill(W->Canvas(), {0, 0, 5, 1}, Red, 2, gdLeftToRight, Blue);
    EXPECT_EQ(Pixels(*W), (Colors{Red, Red, Blue, Blue, Blue}));
    // One column: two empty bands, the end colour fills it.
    GradientFill(W->Canvas(), {1, 0, 2, 1}, Green, 8, gdLeftToRight, clBlack);
    EXPECT_EQ(W->PixelColor(1, 0), clBlack);
    // Solid fills, then nothing for two clNone or an empty rectangle.
    GradientFill(W->Canvas(), {0, 0, 5, 1}, Red, 1, gdLeftToRight, Blue);
    EXPECT_EQ(Pixels(*W), Colors(5, Red));
    // Equal start and end colours fill solid Green; the two calls after it draw nothing, so every
    // pixel stays Green.
    GradientFill(W->Canvas(), {0, 0, 5, 1}, Green, 8, gdRightToLeft, Green);
    GradientFill(W->Canvas(), {0, 0, 5, 1}, clNone, 8, gdLeftToRight, clNone);
    GradientFill(W->Canvas(), {2, 0, 2, 1}, Red, 8, gdLeftToRight, Blue);
    EXPECT_EQ(Pixels(*W), Colors(5, Green));
}

TEST(SmallHelpers, RectanglesBitSetsAndReferences) {
    // The width is the distance between Left and Right whatever their order: 5 and 2 give 3.
    EXPECT_EQ(RectWidth({5, 0, 2, 0}), 3);
    EXPECT_EQ(RectHeight({0, 6, 0, -1}), 7);
    const TRect Outer{0, 0, 10, 10};
    // A rectangle equal to the outer one counts as inside; crossing any edge by one pixel does
    // not.
    EXPECT_TRUE(RectInRect(Outer, Outer));
    EXPECT_FALSE(RectInRect({-1, 3, 5, 5}, Outer));
    EXPECT_FALSE(RectInRect({2, 3, 5, 11}, Outer));
    std::array<Byte, 32> Set{};
    // A 256-bit set stored in 32 bytes: bit 255 is the top bit, 0x80, of byte 31.
    Set[31] = 0x80;
    EXPECT_TRUE(BitInSet(Set, 255));
    EXPECT_FALSE(BitInSet(Set, 254));

    // A component that counts Register/UnRegisterChanges calls and clears Ref when a Notification
    // reports the referenced component's removal.
    struct TWatcher : TComponent {
        using TComponent::TComponent;
        TComponent* Ref = nullptr;
        int Links = 0;
        void RegisterChanges(int*) { ++Links; }
        void UnRegisterChanges(int*) { --Links; }
        void Notification(TComponent* C, TOperation Op) override {
            TComponent::Notification(C, Op);
            if (Op == opRemove && C == Ref) Ref = nullptr;
        }
    };
    TWatcher Owner(nullptr);
    auto* First = new TComponent(nullptr);
    auto* Second = new TComponent(nullptr);
    // A null owner returns false; repeating the current value also returns false, while each real
    // change returns true.
    EXPECT_FALSE(ReplaceComponentReference<TComponent>(nullptr, First, Owner.Ref));
    EXPECT_TRUE(ReplaceComponentReference<TComponent>(&Owner, First, Owner.Ref));
    EXPECT_FALSE(ReplaceComponentReference<TComponent>(&Owner, First, Owner.Ref));
    EXPECT_TRUE(ReplaceComponentReference<TComponent>(&Owner, Second, Owner.Ref));
    // After the reference moved to Second, deleting First must not touch Ref; deleting Second must
    // clear it through the owner's Notification.
    delete First; // no longer watched
    EXPECT_EQ(Owner.Ref, Second);
    delete Second;
    EXPECT_EQ(Owner.Ref, nullptr);

    TWatcher ListA(nullptr), ListB(nullptr);
    TWatcher* Var = nullptr;
    int Link = 0;
    ReplaceImageListReference(&Owner, &ListA, Var, &Link);
    ReplaceImageListReference(&Owner, &ListB, Var, &Link);
    // Switching from ListA to ListB unregisters A and registers B, so A counts 0 and B 1, folded
    // into 0 * 10 + 1.
    EXPECT_EQ(ListA.Links * 10 + ListB.Links, 1);
    // Passing nullptr unregisters the current list, dropping ListB back to 0.
    ReplaceImageListReference<TWatcher>(&Owner, nullptr, Var, &Link);
    EXPECT_EQ(ListB.Links, 0);
}

TEST(ApplicationServices, MessageBoxUtilityWindowAndCursors) {
    InitForms();
    TScriptedDialogService Dialogs;
    {
        // While the scope lives, dialogs go to the scripted service, which answers from Answers in
        // order and records each call.
        TDialogServiceScope Scope(&Dialogs);
        Application->SetTitle("Titre");
        Dialogs.Answers = {IDOK, IDCANCEL};
        // An empty caption is replaced by the application title; a non-empty one is passed
        // unchanged.
        EXPECT_EQ(ApplicationMessageBox("a", "", MB_OK), IDOK);
        EXPECT_EQ(ApplicationMessageBox("b", "Légende", MB_OKCANCEL), IDCANCEL);
    }
    ASSERT_EQ(Dialogs.Calls.size(), 2u);
    EXPECT_EQ(Dialogs.Calls[0].Caption, "Titre");
    EXPECT_EQ(Dialogs.Calls[1].Caption, "Légende");

    // The handler sees Result 0 on entry and returns Msg + 1, so sending 0x0113 yields 0x0114; the
    // window with no handler returns 0.
    HWND W = AllocateUtilityWindow("TTimerWindow", [](TMessage& M) {
        EXPECT_EQ(M.Result, 0);
        M.Result = LRESULT(M.Msg) + 1;
    });
    HWND Plain = AllocateUtilityWindow("TTimerWindow");
    EXPECT_EQ(SendMessage(W, 0x0113, 1, 0), 0x0114);
    EXPECT_EQ(SendMessage(Plain, 0x0113), 0);
    DeallocateUtilityWindow(W);
    DeallocateUtilityWindow(Plain);
    EXPECT_FALSE(IsWindow(W));

    // InitMenuGraphics maps the stock cursor ids to system cursors; both stock multi-drag ids map
    // to crMultiDrag.
    InitMenuGraphics();
    EXPECT_EQ(Screen->Cursors(crStockMultiDrag), SystemCursor(crMultiDrag));
    EXPECT_EQ(Screen->Cursors(crStockDrag), SystemCursor(crDrag));
    EXPECT_EQ(Screen->Cursors(crStockMultiDrag3), SystemCursor(crMultiDrag));
    DoneForms();
}

namespace {
// Blends each of the four bytes, alpha included, by weight W, either truncating over 255 or
// rounding over 256. For f = 255, b = 0, W = 128: (128 * 255) / 255 = 128, and (128 * 255 + 128)
// >> 8 = 32768 >> 8 = 128.
TColor32 PerChannel(TColor32 F, TColor32 B, int W, bool ScaleBy255) {
    TColor32 R = 0;
    for (int s = 0; s < 32; s += 8) {
        const int f = int((F >> s) & 255), b = int((B >> s) & 255);
        const int v =
            ScaleBy255 ? (W * f + (255 - W) * b) / 255 : (W * f + (256 - W) * b + 128) >> 8;
        R |= TColor32(v) << s;
    }
    return R;
}
TColor32 RefMix(TColor32 F, TColor32 B, int W, bool ScaleBy255) {
    // Weight 0 returns B and 255 returns F exactly; other weights blend every byte.
    return W == 0 ? B : W == 255 ? F : PerChannel(F, B, W, ScaleBy255);
}
} // namespace

TEST(Blend, PlainSetAgainstReference) {
    const TGraphBlendRoutines& R = PlainGraphBlendRoutines();
    // A fixed seed keeps every round reproducible.
    std::mt19937 Rng(1234);
    std::vector<TColor32> Src(301), Dst(301);
    for (int Round = 0; Round < 20; ++Round) {
        for (int i = 0; i < 301; ++i) {
            Src[i] = Rng();
            Dst[i] = Rng();
        }
        // Src[0] gets alpha 0 and Src[1] alpha 255 so the two exact-copy cases of RefMix are
        // always hit.
        Src[0] &= 0x00FFFFFF;
        Src[1] |= 0xFF000000;
        const int M = int(Rng() & 255);
        std::vector<TColor32> Line = Dst, LineEx = Dst;
        R.BlendLine(Src.data(), Line.data(), 301);
        R.BlendLineEx(Src.data(), LineEx.data(), 301, Cardinal(M));
        for (int i = 0; i < 301; ++i) {
            const TColor32 F = Src[i], B = Dst[i];
            // CombineMem takes a random weight with the divide-by-255 form; the Blend forms weigh
            // by F's alpha, and the Ex forms by MA = (M * A) >> 8, both with the rounded shift
            // form.
            const int W = int(Rng() & 255), A = int(F >> 24), MA = (M * A) >> 8;
            TColor32 Mem = B;
            R.CombineMem(F, Mem, Cardinal(W));
            ASSERT_EQ(Mem, RefMix(F, B, W, true));
            ASSERT_EQ(R.BlendReg(F, B), RefMix(F, B, A, false));
            ASSERT_EQ(Line[i], RefMix(F, B, A, false));
            ASSERT_EQ(R.BlendRegEx(F, B, Cardinal(M)), RefMix(F, B, MA, false));
            ASSERT_EQ(LineEx[i], RefMix(F, B, MA, false));
        }
    }
    // Weights above 255 count as 255; a full master alpha still never copies.
    EXPECT_EQ(R.CombineReg(0x12345678, 0x9ABCDEF0, 300), 0x12345678u);
    // With master counted as 255, MA = (255 * 255) >> 8 = 254, so red gives (254 * 255 + 128) >> 8
    // = 253 = 0xFD rather than a copy, while alpha 255 over 255 stays 255.
    EXPECT_EQ(R.BlendRegEx(0xFF0000FF, 0xFF000000, 1000), 0xFF0000FDu);
}

// Every weight against every pair of channel values, in all four lanes:
// F's lanes run through f, 255 - f, f ^ 0x5A, and B's likewise.
TEST(Blend, TheMmxSetIsChosenByTheProcessorBitAndFollowsItsFormula) {
    // WithoutMmx keeps default features, and choosing with it is expected to give the plain set
    // and no alpha table.
    TCpuInfo WithMmx, WithoutMmx;
    WithMmx.Features = CPUID_FEATURE_MMX;
    ChooseGraphBlendRoutines(WithoutMmx);
    EXPECT_EQ(&GraphBlendRoutines(), &PlainGraphBlendRoutines());
    EXPECT_EQ(GraphAlphaTable(), nullptr);
    ChooseGraphBlendRoutines(WithMmx);
    const TGraphBlendRoutines& R = GraphBlendRoutines();
    ASSERT_NE(&R, &PlainGraphBlendRoutines());
    // The MMX set comes with a table of 256 entries, each four 16-bit lanes holding the entry
    // index, 8-byte aligned; GraphAlphaBias points at entry 128.
    const std::uint16_t* Table = GraphAlphaTable();
    ASSERT_NE(Table, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Table) % 8, 0u);
    EXPECT_EQ(GraphAlphaBias(), Table + 128 * 4);
    for (int i = 0; i < 256; ++i)
        for (int Lane = 0; Lane < 4; ++Lane)
            ASSERT_EQ(Table[i * 4 + Lane], i);

    // Packs four different lane values derived from v so one call tests four channel pairs at
    // once.
    const auto Lanes = [](int v) {
        return TColor32(v) | TColor32(255 - v) << 8 | TColor32(v ^ 0x5A) << 16 |
               TColor32(255 - (v ^ 0x5A)) << 24;
    };
    // Reference for the MMX set: b + floor((f - b) * W / 256) per byte. Floor rounds negative
    // differences down: f = 0, b = 255, W = 1 gives 255 - 1 = 254.
    const auto Expected = [](TColor32 F, TColor32 B, int W) {
        TColor32 Out = 0;
        for (int s = 0; s < 32; s += 8) {
            const int f = int((F >> s) & 255), b = int((B >> s) & 255);
            const int v = b + int(std::floor((f - b) * W / 256.0));
            Out |= TColor32(v) << s;
        }
        return Out;
    };
    // About 16.7 million combinations; the loop stops at the first mismatch so one fault does not
    // flood the output.
    for (int W = 0; W < 256; ++W)
        for (int f = 0; f < 256; ++f)
            for (int b = 0; b < 256; ++b) {
                const TColor32 F = Lanes(f), B = Lanes(b);
                const TColor32 Got = R.CombineReg(F, B, Cardinal(W));
                if (Got != Expected(F, B, W)) {
                    ADD_FAILURE() << "W " << W << " F " << f << " B " << b << ": " << Got;
                    return;
                }
            }
    // 0xFF over 0 at weight 128 gives floor(255 * 128 / 256) = floor(127.5) = 127 in each byte.
    EXPECT_EQ(R.CombineReg(0xFFFFFFFF, 0, 128), 0x7F7F7F7Fu);
    // The plain set rounds, (128 * 255 + 128) >> 8 = 128, and alpha (128 * 128 + 128) >> 8 = 64;
    // the MMX set floors to 127 per colour and 64 for alpha.
    EXPECT_EQ(PlainGraphBlendRoutines().BlendReg(0x80FFFFFF, 0), 0x40808080u);
    EXPECT_EQ(R.BlendReg(0x80FFFFFF, 0), 0x407F7F7Fu);
    // Weight 255 gives floor(255 * 255 / 256) = 254, unlike the plain reference, which returns F
    // at 255.
    EXPECT_EQ(R.CombineReg(0xFF, 0, 255), 0xFEu); // no early exit at 255
    EXPECT_EQ(R.CombineReg(0x12345678, 0x9ABCDEF0, 0), 0x9ABCDEF0u);

    // The other forms weigh by F's alpha or master * alpha div 256.
    std::mt19937 Rng(99);
    std::vector<TColor32> Src(257), Dst(257);
    for (int i = 0; i < 257; ++i) {
        Src[i] = Rng();
        Dst[i] = Rng();
    }
    // Alpha 0 on the first pixel covers the zero-weight case of the alpha forms.
    Src[0] &= 0x00FFFFFF;
    const Cardinal M = 200;
    std::vector<TColor32> Line = Dst, LineEx = Dst;
    R.BlendLine(Src.data(), Line.data(), 257);
    R.BlendLineEx(Src.data(), LineEx.data(), 257, M);
    for (int i = 0; i < 257; ++i) {
        const TColor32 F = Src[i], B = Dst[i];
        const int A = int(F >> 24), MA = int(M * Cardinal(A)) >> 8;
        TColor32 Mem = B, MemEx = B;
        R.BlendMem(F, Mem);
        R.BlendMemEx(F, MemEx, M);
        ASSERT_EQ(Mem, Expected(F, B, A));
        ASSERT_EQ(Line[i], Expected(F, B, A));
        ASSERT_EQ(R.BlendRegEx(F, B, M), Expected(F, B, MA));
        ASSERT_EQ(MemEx, Expected(F, B, MA));
        ASSERT_EQ(LineEx[i], Expected(F, B, MA));
    }
    // Weights above 255 behave as 255 in the MMX set too.
    EXPECT_EQ(R.CombineReg(0x12345678, 0x9ABCDEF0, 300), R.CombineReg(0x12345678, 0x9ABCDEF0, 255));

    // Restores the plain set and drops the table so later tests see the default state.
    DoneGraphBlendRoutines();
    EXPECT_EQ(&GraphBlendRoutines(), &PlainGraphBlendRoutines());
    EXPECT_EQ(GraphAlphaTable(), nullptr);
}
