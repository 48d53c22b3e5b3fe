/*
 * Gathers the menu code's drawing helpers: keyed copies that treat one colour as see-through,
 * greyed-out images drawn from monochrome masks, glyph cutting and banded gradients, a few
 * application services, and the blend routine sets. Keyed copies first build a 32-bit mask and a
 * work image from the source, then AND the mask and OR the work image into the destination.
 * Disabled drawing turns an image into a 0/1 mask and lays a highlight at (1, 1) and then the face
 * colour through it. The blend set in use is module state: ChooseGraphBlendRoutines builds or
 * frees the shared alpha table and switches the set in the same call.
 */
#include "menus/MenuGraphics.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "menus/SysInfo.h"
#include "platform/base/Exception.h"
#include "platform/base/Rounding.h"
#include "platform/forms/Application.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Screen.h"
#include "raster/RasterBlend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Paints where the monochrome source is 1 and keeps the destination where it
// is 0: (S and P) or (not S and D).
constexpr TCopyMode ropPaintThroughMask = 0x00E20746;

// The work images of a keyed copy, like any bitmap the system makes, have a
// size limit (8M pixels each).
constexpr std::int64_t MaxWorkPixels = std::int64_t(1) << 23;

// All bits set: ANDing it leaves a pixel unchanged, and the paint-through raster op reads it as 1
// in every bit.
constexpr std::uint32_t MaskWhite = 0xFFFFFFFFu;

// 0x00BBGGRR (system colours resolved, flag bits dropped) -> the R, G, B of a
// B, G, R, A pixel read as a little-endian dword.
std::uint32_t ColorToPixelRGB(TColor Color) {
    // Moves red from the low byte to bits 16..23 and blue the other way, with alpha 0; e.g.
    // 0x000000FF (red) gives 0x00FF0000, where red sits in a little-endian B, G, R, A dword.
    const std::uint32_t c = std::uint32_t(ColorToRGB(Color));
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// memcpy avoids an unaligned typed read; the 64-bit offset keeps Y * Stride from overflowing int.
// X and Y are not checked, so callers must keep them inside the surface.
std::uint32_t LoadPixel(const TPixelSurface& S, int X, int Y) {
    std::uint32_t v;
    std::memcpy(&v, S.Bits + std::int64_t(Y) * S.Stride + std::int64_t(X) * 4, 4);
    return v;
}

// Restores the canvas's copy mode when the scope ends, also when the drawing throws.
class TSavedCopyMode {
public:
    TSavedCopyMode(TCanvas* Canvas, TCopyMode Mode) : FCanvas(Canvas), FSaved(Canvas->CopyMode()) {
        Canvas->SetCopyMode(Mode);
    }
    ~TSavedCopyMode() { FCanvas->SetCopyMode(FSaved); }
    TSavedCopyMode(const TSavedCopyMode&) = delete;
    TSavedCopyMode& operator=(const TSavedCopyMode&) = delete;

private:
    TCanvas* FCanvas;
    TCopyMode FSaved;
};

// Keeps a copy of the canvas brush and assigns it back at scope end.
class TSavedBrush {
public:
    explicit TSavedBrush(TCanvas* Canvas) : FCanvas(Canvas) { FSaved.Assign(*Canvas->Brush()); }
    ~TSavedBrush() { FCanvas->Brush()->Assign(FSaved); }
    TSavedBrush(const TSavedBrush&) = delete;
    TSavedBrush& operator=(const TSavedBrush&) = delete;

private:
    TCanvas* FCanvas;
    TBrush FSaved;
};

// Holds the canvas lock for the scope and unlocks it on any exit.
class TCanvasLock {
public:
    explicit TCanvasLock(TCanvas* Canvas) : FCanvas(Canvas) { Canvas->Lock(); }
    ~TCanvasLock() { FCanvas->Unlock(); }
    TCanvasLock(const TCanvasLock&) = delete;
    TCanvasLock& operator=(const TCanvasLock&) = delete;

private:
    TCanvas* FCanvas;
};

// A caller-owned 32-bit image with a canvas over it.
struct TWorkImage {
    // Row-major, Width * Height pixels with no row padding (Stride is Width * 4); Surface.Bits
    // points into this vector, so it must never be resized.
    std::vector<std::uint32_t> Pixels;
    TPixelSurface Surface;
    std::unique_ptr<TCanvas> Canvas;

    TWorkImage(int Width, int Height, std::uint32_t Fill)
        : Pixels(std::size_t(Width) * std::size_t(Height), Fill) {
        Surface.Bits = reinterpret_cast<Byte*>(Pixels.data());
        Surface.Width = Width;
        Surface.Height = Height;
        Surface.Stride = Width * 4;
        Canvas = std::make_unique<TCanvas>(Surface);
    }
    // No bounds check; X must be below Width and Y below Height.
    std::uint32_t& At(int X, int Y) { return Pixels[std::size_t(Y) * Surface.Width + X]; }
};

// Lays Pattern through a monochrome mask onto Canvas at (X, Y): the mask is
// given as 1 (paint) or 0 (keep) per pixel and turned into colour with
// "1 = white, 0 = black", which the raster operation reads bit by bit.
void PaintThroughMask(TCanvas* Canvas, int X, int Y, TWorkImage& Mask, TColor Pattern) {
    // The copy mode is restored at the end, but the brush keeps the style and colour set here.
    TSavedCopyMode Mode(Canvas, ropPaintThroughMask);
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(Pattern);
    const TRect Source{0, 0, Mask.Surface.Width, Mask.Surface.Height};
    Canvas->CopyRect(Bounds(X, Y, Mask.Surface.Width, Mask.Surface.Height), Mask.Canvas.get(),
                     Source);
}

} // namespace

// ---------------------------------------------------------------------------
// Keyed copies

void PaintBitmapKeyed(TCanvas* Canvas, int X, int Y, TColor TransparentColor, TBitmap* Bitmap) {
    // Copies the whole bitmap at its own size.
    if (Bitmap == nullptr) return;
    StretchBitmapKeyed(Canvas, Bitmap, TransparentColor, X, Y, Bitmap->Width(), Bitmap->Height(), 0,
                       0, Bitmap->Width(), Bitmap->Height());
}

void StretchBitmapKeyed(TCanvas* Canvas, TBitmap* Bitmap, TColor TransparentColor, int DstX,
                        int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW, int SrcH) {
    if (Canvas == nullptr || Bitmap == nullptr || Bitmap->Empty()) return;
    // A destination size below 1 falls back to the bitmap's size. A source width or height below 1
    // replaces the whole source rectangle with the full bitmap; e.g. SrcW 0 with SrcH 10 copies
    // everything.
    if (DstW < 1) DstW = Bitmap->Width();
    if (DstH < 1) DstH = Bitmap->Height();
    if (SrcW < 1 || SrcH < 1) {
        SrcX = 0;
        SrcY = 0;
        SrcW = Bitmap->Width();
        SrcH = Bitmap->Height();
    }
    TCanvas* Source = Bitmap->Canvas();
    TCanvasLock Lock(Source);
    // Reading the bitmap is no change of it.
    TNotifyEvent SavedOnChange = std::exchange(Source->OnChange, nullptr);
    // Puts OnChange back on every exit, including the early return for clNone and exceptions.
    struct TRestore {
        TCanvas* C;
        TNotifyEvent& Saved;
        ~TRestore() { C->OnChange = std::move(Saved); }
    } Restore{Source, SavedOnChange};

    // clNone means no transparency: a plain stretched copy.
    if (TransparentColor == clNone) {
        Canvas->CopyRect(Bounds(DstX, DstY, DstW, DstH), Source, Bounds(SrcX, SrcY, SrcW, SrcH));
        return;
    }
    // A monochrome bitmap always keys white; clDefault takes the bottom-left pixel's colour as the
    // key.
    TColor Key;
    if (Bitmap->Monochrome())
        Key = clWhite;
    else if (TransparentColor == clDefault)
        Key = Bitmap->PixelColor(0, Bitmap->Height() - 1);
    else
        Key = TransparentColor;
    StretchBltKeyed(Canvas, DstX, DstY, DstW, DstH, Source, SrcX, SrcY, SrcW, SrcH, Key);
}

void StretchBltKeyed(TCanvas* Dest, int X, int Y, int Width, int Height, TCanvas* Source, int SrcX,
                     int SrcY, int SrcW, int SrcH, TColor TransparentColor) {
    if (Dest == nullptr || Source == nullptr) return;
    if (Width < 1 || Height < 1 || SrcW < 1 || SrcH < 1) return;
    // Counts source pixels against the limit: 4096 x 2048 is exactly 1 << 23 and passes, while
    // 4097 x 2048 throws.
    if (std::int64_t(SrcW) * SrcH > MaxWorkPixels) throw EOutOfResources("Out of system resources");

    // In the pixel layout, so it can be compared with a loaded pixel's low 24 bits; the source's
    // alpha byte plays no part in keying.
    const std::uint32_t Key = ColorToPixelRGB(TransparentColor);
    // The source is read once, before the destination changes (they may be
    // one canvas). The mask is white where the destination stays (keyed
    // pixels, and pixels outside the source) and is ANDed in; then the
    // source, black at those pixels, is ORed in.
    TWorkImage Mask(SrcW, SrcH, MaskWhite);
    // Starts black, so where the mask stays white the OR adds nothing and the destination shows
    // through.
    TWorkImage Work(SrcW, SrcH, 0);
    TPixelSurface S;
    // Nothing is drawn when the source surface cannot be acquired.
    if (!Source->AcquireSurface(S)) return;
    for (int y = 0; y < SrcH; ++y) {
        const std::int64_t sy = std::int64_t(SrcY) + y;
        // Rows and columns outside the source keep a white mask and a black work pixel, so the
        // destination is left as it was there.
        if (sy < 0 || sy >= S.Height) continue;
        for (int x = 0; x < SrcW; ++x) {
            const std::int64_t sx = std::int64_t(SrcX) + x;
            if (sx < 0 || sx >= S.Width) continue;
            const std::uint32_t p = LoadPixel(S, int(sx), int(sy));
            if ((p & 0x00FFFFFF) == Key) continue;
            Mask.At(x, y) = 0;
            Work.At(x, y) = p;
        }
    }
    Source->ReleaseSurface(false);

    // The work images are SrcW x SrcH and the target is Width x Height, so CopyRect stretches both
    // passes alike.
    const TRect DestRect = Bounds(X, Y, Width, Height);
    const TRect WorkRect{0, 0, SrcW, SrcH};
    {
        // Scoped so the AND mode is undone before the OR pass saves the mode; the second saver
        // then restores the caller's original mode.
        TSavedCopyMode Mode(Dest, cmSrcAnd);
        Dest->CopyRect(DestRect, Mask.Canvas.get(), WorkRect);
    }
    TSavedCopyMode Mode(Dest, cmSrcPaint);
    Dest->CopyRect(DestRect, Work.Canvas.get(), WorkRect);
}

// ---------------------------------------------------------------------------
// Disabled drawing

std::unique_ptr<TBitmap> MakeDisabledBitmap(TBitmap* Bitmap, TColor MaskColor, TColor Background,
                                            bool WantShadow, TColor Face, TColor Highlight) {
    // Never returns null: a missing source gives an empty bitmap, and a zero-sized one a W x H
    // bitmap left unfilled.
    if (Bitmap == nullptr) return std::make_unique<TBitmap>();
    const int W = Bitmap->Width(), H = Bitmap->Height();
    auto Result = std::make_unique<TBitmap>(W, H, pfDevice);
    if (W == 0 || H == 0) return Result;

    // A monochrome source turns to colour with its black pixels white and
    // its white ones in the mask colour; the mask then picks the white.
    const bool Mono = Bitmap->Monochrome();
    const std::uint32_t MaskRGB = ColorToPixelRGB(MaskColor);
    // The colour a pixel must match to be painted: white for a converted monochrome source, else
    // the mask colour.
    const std::uint32_t Picked = Mono ? 0x00FFFFFFu : MaskRGB;
    TWorkImage Mask(W, H, 0);
    const std::vector<Byte> Pixels = Bitmap->ToBGRA();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // ToBGRA gives B, G, R, A bytes; rgb is put together as 0x00RRGGBB, the same layout
            // ColorToPixelRGB yields.
            const Byte* p = &Pixels[(std::size_t(y) * W + x) * 4];
            std::uint32_t rgb = (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
            if (Mono) rgb = rgb == 0 ? 0x00FFFFFFu : MaskRGB;
            // Only pixels equal to Picked are painted with Highlight and Face; e.g. a black pixel
            // of a monochrome source becomes white, matches, and is painted. All others keep
            // Background.
            if (rgb == Picked) Mask.At(x, y) = MaskWhite;
        }

    TCanvas* C = Result->Canvas();
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Background);
    C->FillRect({0, 0, W, H});
    // The highlight goes first at (1, 1) and the face over it at (0, 0), so the highlight is left
    // showing only along the lower and right edges.
    if (WantShadow) PaintThroughMask(C, 1, 1, Mask, Highlight);
    PaintThroughMask(C, 0, 0, Mask, Face);
    return Result;
}

void DrawDisabledMask(TCanvas* Canvas, int X, int Y, TBitmap* Mask, bool WantShadow, TColor Face,
                      TColor Highlight) {
    if (Canvas == nullptr || Mask == nullptr || Mask->Empty()) return;
    // The mask becomes monochrome the way any bitmap does; its black pixels
    // are the image.
    TBitmap Mono;
    // Works on a copy, so the caller's mask bitmap is not turned monochrome.
    Mono.Assign(Mask);
    Mono.SetMonochrome(true);
    const int W = Mono.Width(), H = Mono.Height();
    // White where the monochrome copy is black: only those pixels receive colour.
    TWorkImage Bits(W, H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (Mono.PixelColor(x, y) == clBlack) Bits.At(x, y) = MaskWhite;

    // PaintThroughMask changes the brush; this puts the caller's back.
    TSavedBrush Brush(Canvas);
    if (WantShadow) PaintThroughMask(Canvas, X + 1, Y + 1, Bits, Highlight);
    PaintThroughMask(Canvas, X, Y, Bits, Face);
}

// ---------------------------------------------------------------------------
// Glyphs and fills

void CutGlyph(TGraphic* Source, TBitmap* Target, int Count, int Index, int Rows) {
    if (Source == nullptr || Target == nullptr) return;
    // Counts and rows below 1 become 1 and a negative index 0, so the divisions below cannot be by
    // zero.
    Count = std::max(Count, 1);
    Rows = std::max(Rows, 1);
    Index = std::max(Index, 0);
    // Integer division drops the remainder: a 100-pixel strip with Count 3 gives 33-pixel glyphs
    // and its last column is never used.
    const int W = Source->Width() / Count;
    const int H = Source->Height() / Rows;
    // Index runs row by row; e.g. Index 5 with Count 4 is column 1 of row 1, Left = W and Top = H.
    const int Left = (Index % Count) * W;
    const int Top = (Index / Count) * H;
    // A fresh target: a piece beyond the source leaves black, not old pixels.
    Target->SetSize(0, 0);
    Target->SetSize(W, H);
    if (W > 0 && H > 0) {
        // A bitmap source is copied directly and passes on its transparent colour; any other
        // graphic is drawn shifted by (-Left, -Top) over a silver fill.
        if (auto* Bitmap = dynamic_cast<TBitmap*>(Source)) {
            TSavedCopyMode Mode(Target->Canvas(), cmSrcCopy);
            Target->Canvas()->CopyRect({0, 0, W, H}, Bitmap->Canvas(), Bounds(Left, Top, W, H));
            Target->SetTransparentColor(Bitmap->TransparentColor());
        } else {
            TCanvas* C = Target->Canvas();
            C->Brush()->SetStyle(bsSolid);
            C->Brush()->SetColor(clSilver);
            C->FillRect({0, 0, W, H});
            C->Draw(-Left, -Top, Source);
        }
    }
    // The transparent flag is copied even when the glyph size is zero.
    Target->SetTransparent(Source->Transparent());
}

void GradientFill(TCanvas* Canvas, const TRect& Rect, TColor StartColor, int ColorCount,
                  TGradientDirection Direction, TColor EndColor) {
    if (Canvas == nullptr) return;
    // Taken before the early returns; its destructor unlocks on each of them.
    TCanvasLock Lock(Canvas);
    if (StartColor == clNone && EndColor == clNone) return;
    if (Rect.IsEmpty()) return;
    // The reversed directions swap the colours, so band 0 at the top or left always takes
    // StartColor.
    if (Direction == gdBottomToTop || Direction == gdRightToLeft) std::swap(StartColor, EndColor);
    const bool Vertical = Direction == gdTopToBottom || Direction == gdBottomToTop;

    TSavedBrush Brush(Canvas);
    Canvas->Brush()->SetStyle(bsSolid);
    const std::int32_t Start = ColorToRGB(StartColor) & 0x00FFFFFF;
    const std::int32_t End = ColorToRGB(EndColor) & 0x00FFFFFF;
    // Fewer than two colours, or equal ends, give one solid fill.
    if (ColorCount < 2 || Start == End) {
        Canvas->Brush()->SetColor(Start);
        Canvas->FillRect(Rect);
        return;
    }

    const int Extent = Vertical ? Rect.Height() : Rect.Width();
    // The band count lies between 2 and the smaller of ColorCount and the extent. Example: extent
    // 100 and 16 colours give 16 bands of 6 pixels; the last 4 pixels are filled with End below.
    // With extent 1, Band is 0 and the single pixel gets End.
    const int n = std::max(2, std::min(ColorCount, Extent));
    const int Band = Extent / n;
    // A resolved TColor is 0x00BBGGRR, so red is the low byte.
    const int R0 = Start & 0xFF, G0 = (Start >> 8) & 0xFF, B0 = (Start >> 16) & 0xFF;
    const int DR = (End & 0xFF) - R0, DG = ((End >> 8) & 0xFF) - G0, DB = ((End >> 16) & 0xFF) - B0;
    auto Part = [&](int From, int To) {
        return Vertical ? TRect{Rect.Left, Rect.Top + From, Rect.Right, Rect.Top + To}
                        : TRect{Rect.Left + From, Rect.Top, Rect.Left + To, Rect.Bottom};
    };
    if (Band > 0) {
        for (int k = 0; k < n; ++k) {
            // Band k gets k/(n-1) of the way to End, so the last band (k = n - 1) is End exactly.
            const int r = R0 + MulDiv(k, DR, n - 1);
            const int g = G0 + MulDiv(k, DG, n - 1);
            const int b = B0 + MulDiv(k, DB, n - 1);
            Canvas->Brush()->SetColor(TColor(r | (g << 8) | (b << 16)));
            Canvas->FillRect(Part(k * Band, (k + 1) * Band));
        }
    }
    if (n * Band < Extent) {
        Canvas->Brush()->SetColor(End);
        Canvas->FillRect(Part(n * Band, Extent));
    }
}

// ---------------------------------------------------------------------------
// Application services

int ApplicationMessageBox(const std::string& Text, const std::string& Caption, int Flags) {
    // Returns 0 without an application; an empty caption uses the application title.
    if (Application == nullptr) return 0;
    return Application->MessageBox(Text, Caption.empty() ? Application->Title() : Caption, Flags);
}

HWND AllocateUtilityWindow(const std::string& ClassName, TWndMethod Method) {
    // A null method still gets a window, one that answers 0 to every message.
    if (!Method) return AllocateHWnd([](TMessage& Message) { Message.Result = 0; });
    return AllocateHWnd([Method = std::move(Method)](TMessage& Message) {
        // Preset to 0 so a method that leaves Result alone answers 0.
        Message.Result = 0;
        Method(Message);
    });
}

void DeallocateUtilityWindow(HWND Wnd) {
    if (Wnd != nullptr) DeallocateHWnd(Wnd);
}

void CopyStockCursors() {
    if (Screen == nullptr) return;
    try {
        // Both stock multi-drag slots 2 and 3 take the system's multi-drag cursor too.
        Screen->SetCursors(crStockMultiDrag, SystemCursor(crMultiDrag));
        Screen->SetCursors(crStockDrag, SystemCursor(crDrag));
        Screen->SetCursors(crStockMultiDrag2, SystemCursor(crMultiDrag));
        Screen->SetCursors(crStockMultiDrag3, SystemCursor(crMultiDrag));
    } catch (...) {
        // Missing drag cursors only cost the feedback shape.
    }
}

// ---------------------------------------------------------------------------
// Small helpers

void BitBlockCopy(TCanvas* Dest, int X, int Y, int Width, int Height, TCanvas* Source, int SrcX,
                  int SrcY, TCopyMode Rop) {
    if (Dest == nullptr || Source == nullptr) return;
    TSavedCopyMode Mode(Dest, Rop);
    // Source and destination rectangles share one size, so nothing stretches.
    Dest->CopyRect(Bounds(X, Y, Width, Height), Source, Bounds(SrcX, SrcY, Width, Height));
}

bool InvalidateWindow(HWND Wnd) {
    // False when no control is found for the handle; otherwise the control repaints later.
    TWinControl* Control = FindControl(Wnd);
    if (Control == nullptr) return false;
    Control->Invalidate();
    return true;
}

// ---------------------------------------------------------------------------
// Blend routines

namespace {

Cardinal Limit255(Cardinal V) {
    return V > 255 ? 255 : V;
}

// Weights above 255 are clamped. Each byte, alpha included, becomes (W * f + (255 - W) * b) / 255
// truncated; e.g. W 128, f 255, b 0 gives 128.
TColor32 PlainCombineReg(TColor32 F, TColor32 B, Cardinal W) {
    W = Limit255(W);
    if (W == 255) return F;
    if (W == 0) return B;
    TColor32 Result = 0;
    for (int Shift = 0; Shift < 32; Shift += 8) {
        const Cardinal f = (F >> Shift) & 0xFF, b = (B >> Shift) & 0xFF;
        Result |= ((W * f + (255 - W) * b) / 255) << Shift;
    }
    return Result;
}
void PlainCombineMem(TColor32 F, TColor32& B, Cardinal W) {
    B = PlainCombineReg(F, B, W);
}

// The blend arithmetic is the raster engine's own: mix with 256 - a and
// round at 0x80. Its BlendMem has the same early exits for a = 0 and 255.
TColor32 PlainBlendReg(TColor32 F, TColor32 B) {
    ::BlendMem(F, B);
    return B;
}
void PlainBlendMem(TColor32 F, TColor32& B) {
    ::BlendMem(F, B);
}
// F's alpha scaled by the master alpha; the weight never reaches 255.
TColor32 PlainBlendRegEx(TColor32 F, TColor32 B, Cardinal M) {
    // The master alpha is clamped and scaled by F's alpha, then shifted by 8: M 255 with alpha 255
    // gives 254.
    const Cardinal w = (Limit255(M) * (F >> 24)) >> 8;
    // A weight of 0 returns B untouched.
    return w == 0 ? B : ::CombineReg(F, B, w);
}
void PlainBlendMemEx(TColor32 F, TColor32& B, Cardinal M) {
    B = PlainBlendRegEx(F, B, M);
}
void PlainBlendLine(const TColor32* Src, TColor32* Dst, int Count) {
    ::BlendLine(Src, Dst, Count);
}
void PlainBlendLineEx(const TColor32* Src, TColor32* Dst, int Count, Cardinal M) {
    for (int i = 0; i < Count; ++i)
        Dst[i] = PlainBlendRegEx(Src[i], Dst[i], M);
}

// Initialised by position, so the order must follow the member order of TGraphBlendRoutines.
constexpr TGraphBlendRoutines PlainSet{PlainCombineReg, PlainCombineMem, PlainBlendReg,
                                       PlainBlendMem,   PlainBlendRegEx, PlainBlendMemEx,
                                       PlainBlendLine,  PlainBlendLineEx};

// The alpha table: 256 entries of 8 bytes, kept 8-byte aligned inside its
// block, and the bias pointer at entry 128.
constexpr std::size_t AlphaEntries = 256;
// The 8 spare bytes leave room to move the table's start to an 8-byte boundary.
constexpr std::size_t AlphaBlockBytes = AlphaEntries * 8 + 8;
std::unique_ptr<unsigned char[]> GAlphaBlock;
std::uint16_t* GAlphaTable = nullptr;
const std::uint16_t* GAlphaBias = nullptr;

void BuildAlphaTable() {
    // Built once; later calls keep the existing table.
    if (GAlphaTable) return;
    GAlphaBlock = std::make_unique<unsigned char[]>(AlphaBlockBytes);
    const auto address = reinterpret_cast<std::uintptr_t>(GAlphaBlock.get());
    // Skips 0 to 7 bytes to the next 8-byte boundary; e.g. an address ending in 5 skips (8 - 5) %
    // 8 = 3.
    GAlphaTable = reinterpret_cast<std::uint16_t*>(GAlphaBlock.get() + ((8 - address % 8) % 8));
    // Entry i holds i in all four 16-bit lanes, one per channel.
    for (std::size_t i = 0; i < AlphaEntries; ++i)
        for (std::size_t lane = 0; lane < 4; ++lane)
            GAlphaTable[i * 4 + lane] = std::uint16_t(i);
    GAlphaBias = GAlphaTable + 128 * 4;
}

void FreeAlphaTable() {
    // The pointers are cleared before the block is freed, so they never point at freed memory.
    GAlphaBias = nullptr;
    GAlphaTable = nullptr;
    GAlphaBlock.reset();
}

// The four lanes of weight W, looked up from the bias entry.
const std::uint16_t* AlphaLanes(Cardinal W) {
    // Offset from entry 128, so weight W lands on entry W; W must be 0..255, which Limit255 and
    // the alpha byte ensure.
    return GAlphaBias + (std::ptrdiff_t(W) - 128) * 4;
}

// B + (F - B) * w / 256 per channel, rounded down. In 16-bit lanes the sum
// 256 * B + (F - B) * w stays within 0..65280, so the wrapping products
// and a logical shift give it exactly.
TColor32 MmxMix(TColor32 F, TColor32 B, const std::uint16_t* Lanes) {
#if defined(__SSE2__)
    const __m128i Zero = _mm_setzero_si128();
    const __m128i f = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(F)), Zero);
    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(B)), Zero);
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Lanes));
    __m128i r = _mm_mullo_epi16(_mm_sub_epi16(f, b), w);
    // Adds 256 * b before the logical shift; e.g. f 255, b 0, w 128 gives (255 * 128) >> 8 = 127.
    r = _mm_srli_epi16(_mm_add_epi16(r, _mm_slli_epi16(b, 8)), 8);
    return TColor32(_mm_cvtsi128_si32(_mm_packus_epi16(r, Zero)));
#else
    // Without SSE2 each channel is mixed alone; Lanes[0] is enough because all four lanes hold the
    // same weight.
    TColor32 Result = 0;
    for (int Shift = 0; Shift < 32; Shift += 8) {
        const int f = int((F >> Shift) & 0xFF), b = int((B >> Shift) & 0xFF);
        Result |= TColor32(((b << 8) + (f - b) * int(Lanes[0])) >> 8) << Shift;
    }
    return Result;
#endif
}

// The same weight as the plain BlendRegEx, so it is 254 at most.
Cardinal MasterWeight(TColor32 F, Cardinal M) {
    return (Limit255(M) * (F >> 24)) >> 8;
}

TColor32 MmxCombineReg(TColor32 F, TColor32 B, Cardinal W) {
    // Unlike the plain set, W 255 still mixes rather than returning F: f 255, b 0 gives (255 *
    // 255) >> 8 = 254.
    return MmxMix(F, B, AlphaLanes(Limit255(W)));
}
void MmxCombineMem(TColor32 F, TColor32& B, Cardinal W) {
    B = MmxCombineReg(F, B, W);
}
TColor32 MmxBlendReg(TColor32 F, TColor32 B) {
    return MmxMix(F, B, AlphaLanes(F >> 24));
}
void MmxBlendMem(TColor32 F, TColor32& B) {
    B = MmxBlendReg(F, B);
}
TColor32 MmxBlendRegEx(TColor32 F, TColor32 B, Cardinal M) {
    return MmxMix(F, B, AlphaLanes(MasterWeight(F, M)));
}
void MmxBlendMemEx(TColor32 F, TColor32& B, Cardinal M) {
    B = MmxBlendRegEx(F, B, M);
}
// A pixel of weight 0 would come out unchanged: it is not touched.
void MmxBlendLine(const TColor32* Src, TColor32* Dst, int Count) {
    for (int i = 0; i < Count; ++i)
        if (Src[i] >> 24) Dst[i] = MmxBlendReg(Src[i], Dst[i]);
}
void MmxBlendLineEx(const TColor32* Src, TColor32* Dst, int Count, Cardinal M) {
    // Pixels whose scaled weight is 0 are skipped.
    for (int i = 0; i < Count; ++i)
        if (const Cardinal W = MasterWeight(Src[i], M))
            Dst[i] = MmxMix(Src[i], Dst[i], AlphaLanes(W));
}

constexpr TGraphBlendRoutines MmxSet{MmxCombineReg, MmxCombineMem, MmxBlendReg,  MmxBlendMem,
                                     MmxBlendRegEx, MmxBlendMemEx, MmxBlendLine, MmxBlendLineEx};

// The plain set serves until ChooseGraphBlendRoutines picks one.
const TGraphBlendRoutines* GChosen = &PlainSet;

} // namespace

const TGraphBlendRoutines& PlainGraphBlendRoutines() {
    return PlainSet;
}

const TGraphBlendRoutines& GraphBlendRoutines() {
    return *GChosen;
}

// Null while the plain set is chosen or before any choice.
const std::uint16_t* GraphAlphaTable() {
    return GAlphaTable;
}

const std::uint16_t* GraphAlphaBias() {
    return GAlphaBias;
}

void ChooseGraphBlendRoutines(const TCpuInfo& Cpu) {
    // The table is built before the MMX set is installed, so its routines never read a null bias;
    // the plain path switches first and frees after.
    if (Cpu.HasMMX()) {
        BuildAlphaTable();
        GChosen = &MmxSet;
    } else {
        GChosen = &PlainSet;
        FreeAlphaTable();
    }
}

void InitGraphBlendRoutines() {
    ChooseGraphBlendRoutines(IdentifyProcessor());
}

void DoneGraphBlendRoutines() {
    // Back on the plain set before the table is freed.
    GChosen = &PlainSet;
    FreeAlphaTable();
}

void InitMenuGraphics() {
    // Menu graphics setup only copies the stock drag cursors.
    CopyStockCursors();
}
