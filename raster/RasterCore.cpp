/*
 * Implements the 32-bit bitmap and the integer map. Storage is sized through SetDimensions and
 * ChangeSize within a cell cap. Pixel reads can clip, wrap or interpolate, and there are fills and
 * lines with and without clipping. Bitmaps draw onto other bitmaps or a canvas surface, convert to
 * and from other picture types, and stream their pixels as the Data property. Most writes end in
 * Changed or AreaChanged: these report to OnAreaChanged outside update brackets or while
 * measuring, and to change listeners except while measuring. Conversions from other pictures fill
 * a staged bitmap and swap its storage in, so a failure leaves the target as it was.
 */
#include "raster/RasterCore.h"

#include "platform/classes/Filer.h"
#include "platform/classes/PropertyRegistry.h"
#include "platform/classes/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Clipboard.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Metafile.h"
#include "raster/RasterResamplers.h"
#include "raster/RasterTransfer.h"

#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <typeinfo>

// ---------------------------------------------------------------------------
// Bases

void TNotifiablePersistent::EndUpdate() {
    // Unpaired calls throw rather than drive the count below 0.
    if (FUpdateCount <= 0) throw EAssertionFailed(SUnpairedEndUpdate);
    --FUpdateCount;
}

// Negative sizes clamp to 0, so (-5, 10) becomes (0, 10). An unchanged size returns false with no
// notification; otherwise the storage changes before Changed and then Resized fire.
bool TCustomMap::SetDimensions(int NewWidth, int NewHeight) {
    if (NewWidth < 0) NewWidth = 0;
    if (NewHeight < 0) NewHeight = 0;
    if (NewWidth == FWidth && NewHeight == FHeight) return false;
    ChangeSize(NewWidth, NewHeight);
    Changed();
    Resized();
    return true;
}

namespace {
// Pixel count of a W x H map, or -1 when its 32-bit cells would pass the cap.
std::int64_t CellCount(int W, int H) {
    // The product is taken in 64 bits, because 50000 x 50000 = 2.5e9 cells would overflow int.
    const std::int64_t n = std::int64_t(W) * std::int64_t(H);
    // The cap is in bytes, so it is divided by the 4 bytes of a cell.
    if (n > MaxBitmap32Bytes / 4) return -1;
    return n;
}
} // namespace

void TIntegerMap::ChangeSize(int NewWidth, int NewHeight) {
    // The old cells are released before the new ones are allocated, and the size is zeroed, so a
    // failed allocation leaves a consistent empty map.
    FBits.clear();
    FBits.shrink_to_fit();
    FWidth = FHeight = 0;
    if (NewWidth > 0 && NewHeight > 0) {
        const std::int64_t n = CellCount(NewWidth, NewHeight);
        if (n < 0) throw EOutOfMemory(SCantAllocateDIBHandle);
        try {
            FBits.assign(std::size_t(n), 0);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory(SCantAllocateDIBHandle);
        }
    }
    // Reached only once the cells exist.
    TCustomMap::ChangeSize(NewWidth, NewHeight);
}

void TIntegerMap::Clear(Integer FillValue) {
    // Fills every cell; the clip rectangle does not apply.
    std::fill(FBits.begin(), FBits.end(), FillValue);
    Changed();
}

// ---------------------------------------------------------------------------
// TBitmap32: life and storage

TBitmap32::TBitmap32() {
    // Any font change drops the cached selected font.
    FFont.OnChange = [this](TObject* Sender) { FontChanged(Sender); };
    // Installs itself as this bitmap's resampler.
    new TNearestResampler(this);
}

TBitmap32::~TBitmap32() {
    // The update count and lock stay taken through the teardown, and the canvas goes before the
    // pixels it draws on.
    StartUpdate();
    Lock();
    // No notification leaves a bitmap that is going away.
    OnChange = nullptr;
    OnResize = nullptr;
    OnAreaChanged = nullptr;
    OnHandleChanged = nullptr;
    FFont.OnChange = nullptr;
    DeleteCanvas();
    ClearStorage();
    FResampler.reset();
    Unlock();
}

void TBitmap32::ClearStorage() {
    FSelectedFont.reset();
    FBits.reset();
    FWidth = FHeight = 0;
}

void TBitmap32::ChangeSize(int NewWidth, int NewHeight) {
    // On failure the bitmap stays 0 x 0 from ClearStorage. The clip and handle are still reset
    // before rethrowing, so they match the empty bounds.
    ClearStorage();
    try {
        if (NewWidth > 0 && NewHeight > 0) {
            const std::int64_t n = CellCount(NewWidth, NewHeight);
            if (n < 0) throw EOutOfMemory(SCantAllocateDIBHandle);
            const std::size_t bytes = std::size_t(n) * sizeof(TColor32);
            void* storage = nullptr;
            try {
                storage = AllocatePictureMemory(bytes);
            } catch (const std::bad_alloc&) {
                throw EOutOfMemory(SCantAllocateDIBHandle);
            }
            // Fresh storage is all zeros.
            std::memset(storage, 0, bytes);
            FBits = std::unique_ptr<TColor32[], TPictureMemoryDelete>(
                static_cast<TColor32*>(storage), TPictureMemoryDelete{bytes});
        }
        FWidth = NewWidth;
        FHeight = NewHeight;
    } catch (...) {
        ResetClipRectangle();
        HandleChanged();
        throw;
    }
    ResetClipRectangle();
    HandleChanged();
}

void TBitmap32::TakeMapFrom(TBitmap32& Staged) {
    // Swaps the storage instead of copying it, so it cannot fail. Staged ends up with the old
    // pixels and frees them when it goes. Changed and Resized fire only for a new size.
    const bool Resizing = Staged.FWidth != FWidth || Staged.FHeight != FHeight;
    FSelectedFont.reset();
    std::swap(FBits, Staged.FBits);
    std::swap(FWidth, Staged.FWidth);
    std::swap(FHeight, Staged.FHeight);
    ResetClipRectangle();
    Staged.ResetClipRectangle();
    HandleChanged();
    if (Resizing) {
        Changed();
        Resized();
    }
}

void TBitmap32::HandleChanged() {
    // The canvas stays: it reaches the pixels afresh at each drawing.
    if (OnHandleChanged) OnHandleChanged(this);
}

void TBitmap32::FontChanged(TObject*) {
    FSelectedFont.reset();
}

// The clip is kept inside the bounds and copied in 16.16 fixed point and in 1/256 pixel units,
// shifting through unsigned values; Right = 100 gives 6553600 and 25600.
void TBitmap32::SetClipRectangle(const TRect& Value) {
    IntersectRect(FClipRect, Value, BoundsRect());
    auto shl = [](int v, int n) { return int(std::uint32_t(v) << n); };
    FFixedClipRect = {shl(FClipRect.Left, 16), shl(FClipRect.Top, 16), shl(FClipRect.Right, 16),
                      shl(FClipRect.Bottom, 16)};
    F256ClipRect = {shl(FClipRect.Left, 8), shl(FClipRect.Top, 8), shl(FClipRect.Right, 8),
                    shl(FClipRect.Bottom, 8)};
    FClipping = !(FClipRect == BoundsRect());
}

// ---------------------------------------------------------------------------
// Pixel reads

TColor32 TBitmap32::ReadPixelClipped(int X, int Y) const {
    // The clip is half-open, so Right and Bottom themselves lie outside and read FOuterColor.
    if (X >= FClipRect.Left && X < FClipRect.Right && Y >= FClipRect.Top && Y < FClipRect.Bottom)
        return ReadPixel(X, Y);
    return FOuterColor;
}

TColor32 TBitmap32::ReadPixelWrapped(int X, int Y) const {
    if (FClipRect.IsEmpty()) return FOuterColor;
    const TWrapProc wrap = GetWrapProc(FWrapMode);
    // Wraps onto the inclusive ranges Left..Right-1 and Top..Bottom-1 according to the wrap mode.
    return ReadPixel(wrap(X, FClipRect.Left, FClipRect.Right - 1),
                     wrap(Y, FClipRect.Top, FClipRect.Bottom - 1));
}

// X and Y are in 1/256 pixel: X >> 8 is the pixel and X & 255 the fraction, so X = 0x180 is pixel
// 1 at fraction 128. The right and lower neighbours are read without checks, so X >> 8 must stay
// below Width-1 and Y >> 8 below Height-1.
TColor32 TBitmap32::ReadPixelT256(int X, int Y) const {
    const TColor32* p = PixelPtr(X >> 8, Y >> 8);
    // The weights come from GammaTable at 255 minus the fraction; both rows are blended across,
    // then the two results are blended down.
    const Cardinal wx = GammaTable[255 - (X & 255)];
    const Cardinal wy = GammaTable[255 - (Y & 255)];
    const TColor32 top = CombineReg(p[0], p[1], wx);
    const TColor32 bottom = CombineReg(p[FWidth], p[FWidth + 1], wx);
    return CombineReg(top, bottom, wy);
}

TColor32 TBitmap32::ReadPixelT256Safe(int X, int Y) const {
    if (Empty() || X < 0 || Y < 0) return FOuterColor;
    // The last column and row start at (Width-1) << 8, so with Width 10, lastX = 2304.
    const std::int64_t lastX = std::int64_t(FWidth - 1) << 8;
    const std::int64_t lastY = std::int64_t(FHeight - 1) << 8;
    if (X < lastX && Y < lastY) return ReadPixelT256(X, Y);
    // Exactly on the last column, up to the last row, the pixel itself is read with its Y fraction
    // dropped: X = 2304, Y = 512 reads pixel (9, 2). Anything past the last column or row reads
    // FOuterColor.
    if (X == lastX && Y <= lastY) return ReadPixel(FWidth - 1, Y >> 8);
    if (Y == lastY && X <= lastX) return ReadPixel(X >> 8, FHeight - 1);
    return FOuterColor;
}

TColor32 TBitmap32::ReadPixelFixedWrapped(TFixed X, TFixed Y) const {
    if (FClipRect.IsEmpty()) return FOuterColor;
    const TWrapProc wrap = GetWrapProc(FWrapMode);
    // Whole pixels come from the 16.16 values. The neighbours x+1 and y+1 are wrapped too, so at
    // the right edge the wrap mode picks the second column.
    const int x = X >> 16, y = Y >> 16;
    const int l = FClipRect.Left, r = FClipRect.Right - 1;
    const int t = FClipRect.Top, b = FClipRect.Bottom - 1;
    const int x1 = wrap(x, l, r), x2 = wrap(x + 1, l, r);
    const int y1 = wrap(y, t, b), y2 = wrap(y + 1, t, b);
    // Weights of the left column and the top row in 0..256, so that a whole
    // position returns its pixel exactly.
    const Cardinal wx = 256 - ((Cardinal(X) & 0xFFFF) >> 8);
    const Cardinal wy = 256 - ((Cardinal(Y) & 0xFFFF) >> 8);
    const TColor32 top = BlendDetail::Mix(ReadPixel(x1, y1), ReadPixel(x2, y1), wx);
    const TColor32 bottom = BlendDetail::Mix(ReadPixel(x1, y2), ReadPixel(x2, y2), wx);
    return BlendDetail::Mix(top, bottom, wy);
}

void TBitmap32::ResetAlpha(int Alpha) {
    // In measuring mode the pixels stay untouched, but Changed still fires.
    if (!FMeasuringMode && !Empty()) {
        // Clamped to 0..255 (300 gives 255) and moved into the top byte; the colour bits stay.
        const TColor32 a = TColor32(Alpha < 0 ? 0 : (Alpha > 255 ? 255 : Alpha)) << 24;
        TColor32* p = FBits.get();
        const std::size_t n = std::size_t(FWidth) * FHeight;
        for (std::size_t i = 0; i < n; ++i)
            p[i] = (p[i] & 0x00FFFFFFu) | a;
    }
    Changed();
}

// ---------------------------------------------------------------------------
// Fills and lines

void TBitmap32::ClearToColor(TColor32 Color) {
    // An empty bitmap returns without notifying.
    if (Empty()) return;
    if (!FMeasuringMode) {
        // With clipping, only the clip is filled; FillRectangle reports that area, and then
        // Changed reports the whole bitmap.
        if (FClipping)
            FillRectangle(FClipRect.Left, FClipRect.Top, FClipRect.Right, FClipRect.Bottom, Color);
        else
            FillWords(FBits.get(), FWidth * FHeight, Color);
    }
    Changed();
}

// Unclipped: the caller keeps X1..X2 and Y1..Y2 inside the bitmap, with the right and bottom edges
// exclusive.
void TBitmap32::FillRectangle(int X1, int Y1, int X2, int Y2, TColor32 Value) {
    if (!FMeasuringMode)
        for (int y = Y1; y < Y2; ++y)
            FillWords(PixelPtr(X1, y), X2 - X1, Value);
    AreaChanged({X1, Y1, X2, Y2}, AREAINFO_RECT);
}

void TBitmap32::FillRectangleClipped(int X1, int Y1, int X2, int Y2, TColor32 Value) {
    TRect r{X1, Y1, X2, Y2};
    // Cut to the clip: with clip 0,0,100,100, the rectangle -10,20,50,200 fills 0,20,50,100. A
    // rectangle that is empty or misses the clip fills nothing but is still reported, uncut.
    if (X1 < X2 && Y1 < Y2 && X1 < FClipRect.Right && X2 > FClipRect.Left &&
        Y1 < FClipRect.Bottom && Y2 > FClipRect.Top) {
        r = {std::max(X1, FClipRect.Left), std::max(Y1, FClipRect.Top),
             std::min(X2, FClipRect.Right), std::min(Y2, FClipRect.Bottom)};
        if (!FMeasuringMode)
            for (int y = r.Top; y < r.Bottom; ++y)
                FillWords(PixelPtr(r.Left, y), r.Right - r.Left, Value);
    }
    AreaChanged(r, AREAINFO_RECT);
}

void TBitmap32::HorzLine(int X1, int Y, int X2, TColor32 Value) {
    // X2 is inclusive, so X1 = X2 fills one pixel; there is no clipping and no notification.
    FillWords(PixelPtr(X1, Y), X2 - X1 + 1, Value);
}

// Inclusive of both ends, stepping one row of Width cells per pixel, with no clipping or
// notification.
void TBitmap32::VertLine(int X, int Y1, int Y2, TColor32 Value) {
    if (Y2 < Y1) return;
    TColor32* p = PixelPtr(X, Y1);
    for (int y = Y1; y <= Y2; ++y, p += FWidth)
        *p = Value;
}

void TBitmap32::DrawLine(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L) {
    DrawLinePixels(X1, Y1, X2, Y2, Value, L);
    AreaChanged({X1, Y1, X2, Y2}, AREAINFO_LINE | 2);
}

// Draws from the start up to, but not including, the end, which is added only when L is true.
void TBitmap32::DrawLinePixels(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L) {
    const int dx = X2 - X1, dy = Y2 - Y1;
    // Vertical lines skip the end: going up from Y1 = 5 to Y2 = 2 draws rows 3..5.
    if (dx == 0) {
        if (dy > 0)
            VertLine(X1, Y1, Y2 - 1, Value);
        else if (dy < 0)
            VertLine(X1, Y2 + 1, Y1, Value);
        if (L) WritePixel(X2, Y2, Value);
        return;
    }
    if (dy == 0) {
        // Horizontal lines work the same way: X1 = 5 to X2 = 2 draws 3..5.
        if (X1 < X2)
            HorzLine(X1, Y1, X2 - 1, Value);
        else
            HorzLine(X2 + 1, Y1, X1, Value);
        if (L) WritePixel(X2, Y2, Value);
        return;
    }
    const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    const int ax = dx > 0 ? dx : -dx, ay = dy > 0 ? dy : -dy;
    int x = X1, y = Y1;
    // Otherwise Bresenham runs along the longer axis with the error starting at half of it. From
    // (0,0) to (4,2) it draws (0,0), (1,1), (2,1), (3,2).
    if (ay < ax) {
        int e = ax / 2;
        for (int i = 0; i < ax; ++i) {
            WritePixel(x, y, Value);
            e += ay;
            x += sx;
            if (e >= ax) {
                y += sy;
                e -= ax;
            }
        }
    } else {
        int e = ay / 2;
        for (int i = 0; i < ay; ++i) {
            WritePixel(x, y, Value);
            e += ax;
            y += sy;
            if (e >= ay) {
                x += sx;
                e -= ay;
            }
        }
    }
    // After the loop, x and y equal X2 and Y2: the major axis took all its steps, and the error
    // stepped the minor axis exactly ay times.
    if (L) WritePixel(x, y, Value);
}

// ---------------------------------------------------------------------------
// Composition

void TBitmap32::DrawBitmapAt(int X, int Y, TBitmap32* Src) {
    // Src draws itself with its own draw mode and combine callback; a null Src draws nothing.
    if (Src) Src->DrawOnto(this, X, Y);
}

void TBitmap32::DrawOnto(TBitmap32* Dst, int X, int Y) {
    // Clipped to the destination's clip rectangle; a null destination gets an empty one.
    TransferBlock(Dst, X, Y, Dst ? Dst->ClipRect() : TRect{}, this, BoundsRect(), FDrawMode,
                  OnPixelCombine);
}

void TBitmap32::DrawOntoRect(TBitmap32* Dst, const TRect& DstRect) {
    TransferStretched(Dst, DstRect, Dst ? Dst->ClipRect() : TRect{}, this, BoundsRect(),
                      FResampler.get(), FDrawMode, OnPixelCombine);
}

// Copies raw rows onto the canvas surface with no blending, only where the bitmap placed at X, Y
// overlaps it.
void TBitmap32::DrawToDC(TCanvas* Canvas, int X, int Y) {
    if (Empty() || !Canvas) return;
    TPixelSurface s;
    if (!Canvas->AcquireSurface(s)) return;
    TRect r;
    if (IntersectRect(r, Bounds(X, Y, FWidth, FHeight), s.BoundsRect())) {
        // r is in surface coordinates and the source is offset by X, Y, so X = -3 starts each
        // copied row at source column r.Left + 3.
        for (int y = r.Top; y < r.Bottom; ++y)
            std::memmove(s.Row(y) + r.Left, PixelPtr(r.Left - X, y - Y),
                         std::size_t(r.Width()) * sizeof(TColor32));
    }
    Canvas->ReleaseSurface(true);
}

// ---------------------------------------------------------------------------
// Assignment

void TBitmap32::CopyMapTo(TBitmap32& Dst) const {
    // SetDimensions keeps the storage when the size is already right, and the pixels are then
    // overwritten.
    Dst.SetDimensions(FWidth, FHeight);
    if (!Empty() && !Dst.Empty())
        std::memcpy(Dst.FBits.get(), FBits.get(), std::size_t(FWidth) * FHeight * sizeof(TColor32));
}

void TBitmap32::CopyPropertiesTo(TBitmap32& Dst) const {
    Dst.SetDrawMode(FDrawMode);
    Dst.SetCombineMode(FCombineMode);
    Dst.SetWrapMode(FWrapMode);
    Dst.SetMasterAlpha(FMasterAlpha);
    Dst.SetOuterColor(FOuterColor);
    // The class is set first, so that Dst has a resampler to copy the settings into.
    Dst.SetResamplerClassName(ResamplerClassName());
    if (Dst.FResampler && FResampler) Dst.FResampler->Assign(FResampler.get());
    Dst.AssignFont(FFont);
}

void TBitmap32::AssignFromBitmap(const TBitmap& Source) {
    SetDimensions(Source.Width(), Source.Height());
    if (Empty()) return;
    CopyBGRARows(Source.Image());
    // Sources below 32 bits per pixel are made opaque.
    if (Source.PixelFormat() != pf32bit) ResetAlpha(255);
    // The transparent colour becomes fully clear: with key 0xFF00FF, a pixel 0xFFFF00FF becomes
    // 0x00FF00FF.
    if (Source.Transparent()) {
        const TColor32 key = ToColor32(Source.TransparentColor()) & 0x00FFFFFFu;
        TColor32* p = FBits.get();
        for (std::size_t i = 0, n = std::size_t(FWidth) * FHeight; i < n; ++i)
            if ((p[i] & 0x00FFFFFFu) == key) p[i] = key;
    }
}

// Row by row from the source's pixels, so that a large picture is never held
// a third time as an intermediate 32-bit copy.
void TBitmap32::CopyBGRARows(const TDibImage& Image) {
    for (int y = 0; y < FHeight; ++y) {
        TColor32* row = FBits.get() + std::size_t(y) * FWidth;
        DibRowToBGRA(Image, y, reinterpret_cast<Byte*>(row));
        // On a big-endian host each word is byte-swapped, so the pixel holds the value it would
        // have on a little-endian host, with alpha in the top byte as ResetAlpha expects.
        if constexpr (std::endian::native == std::endian::big) {
            for (int x = 0; x < FWidth; ++x)
                row[x] = __builtin_bswap32(row[x]);
        }
    }
}

// An icon keeps its own alpha, half-transparent pixels included; fully clear
// pixels come out white as the two drawings of a masked picture give them.
void TBitmap32::AssignFromIcon(const TIcon& Icon) {
    SetDimensions(Icon.Width(), Icon.Height());
    if (Empty()) return;
    CopyBGRARows(Icon.Image());
    TColor32* p = FBits.get();
    for (std::size_t i = 0, n = std::size_t(FWidth) * FHeight; i < n; ++i)
        if ((p[i] >> 24) == 0) p[i] = 0x00FFFFFFu;
}

void TBitmap32::AssignFromGraphicDrawing(TGraphic* Graphic) {
    if (!Graphic) {
        SetDimensions(0, 0);
        return;
    }
    SetDimensions(Graphic->Width(), Graphic->Height());
    if (Empty()) return;
    // What the graphic leaves undrawn (the clear pixels of a GIF) comes out
    // white, as on a page, rather than black: white is what the banner lays
    // under its background picture and the key colour its image elements
    // start with, so a clear GIF backdrop stays clear there.
    ClearToColor(0xFFFFFFFFu);
    TCanvas canvas(this);
    canvas.StretchDraw(BoundsRect(), Graphic);
    // Whatever the drawing left in alpha, every pixel ends opaque.
    ResetAlpha(255);
}

void TBitmap32::AssignFromMaskedGraphic(TGraphic* Graphic) {
    // The picture drawn once on white and once on blue: a pixel that comes
    // out the same on both is the picture's own (opaque), the others show
    // the background through (transparent).
    SetDimensions(Graphic->Width(), Graphic->Height());
    if (Empty()) return;
    ClearToColor(0xFFFFFFFFu);
    {
        TCanvas canvas(this);
        canvas.StretchDraw(BoundsRect(), Graphic);
    }
    // The probe is a second full-size bitmap, so the picture is held twice while this runs.
    TBitmap32 probe;
    probe.SetDimensions(FWidth, FHeight);
    // An undrawn pixel reads 0xFFFFFF on the first bitmap and 0xFF0000 on the probe, fails the
    // match and keeps alpha 0; a pixel drawn as 0x123456 on both becomes 0xFF123456.
    probe.ClearToColor(0xFFFF0000u);
    {
        TCanvas canvas(&probe);
        canvas.StretchDraw(probe.BoundsRect(), Graphic);
    }
    TColor32* p = FBits.get();
    const TColor32* q = probe.Bits();
    for (std::size_t i = 0, n = std::size_t(FWidth) * FHeight; i < n; ++i) {
        const TColor32 rgb = p[i] & 0x00FFFFFFu;
        p[i] = rgb == (q[i] & 0x00FFFFFFu) ? rgb | 0xFF000000u : rgb;
    }
}

void TBitmap32::Assign(const TPersistent* Source) {
    // Self-assignment does nothing, and types not handled here go to the base class.
    if (Source == this) return;
    const bool known = Source == nullptr || dynamic_cast<const TBitmap32*>(Source) ||
                       dynamic_cast<const TGraphic*>(Source) ||
                       dynamic_cast<const TPicture*>(Source) ||
                       dynamic_cast<const TClipboard*>(Source);
    if (!known) {
        TPersistent::Assign(Source);
        return;
    }
    // EndUpdate and then Changed run on success and on failure alike, so the bracket stays paired
    // and listeners hear of every change.
    StartUpdate();
    try {
        if (Source == nullptr) {
            SetDimensions(0, 0);
        } else if (auto* b32 = dynamic_cast<const TBitmap32*>(Source)) {
            b32->CopyMapTo(*this);
            b32->CopyPropertiesTo(*this);
        } else {
            // A picture is converted aside and taken over whole: one that
            // cannot be converted (no memory for its size, a drawing that
            // fails) leaves this bitmap as it was.
            TBitmap32 Staged;
            const TBitmap* FontSource = nullptr;
            if (auto* bmp = dynamic_cast<const TBitmap*>(Source)) {
                Staged.AssignFromBitmap(*bmp);
                FontSource = bmp;
            } else if (auto* pic = dynamic_cast<const TPicture*>(Source)) {
                TGraphic* g = pic->Graphic();
                if (auto* pb = dynamic_cast<TBitmap*>(g)) {
                    Staged.AssignFromBitmap(*pb);
                    FontSource = pb;
                } else if (auto* icon = dynamic_cast<TIcon*>(g)) {
                    Staged.AssignFromIcon(*icon);
                } else if (g && dynamic_cast<TMetafile*>(g)) {
                    Staged.AssignFromMaskedGraphic(g);
                } else {
                    // A picture with no graphic ends as an empty bitmap.
                    Staged.AssignFromGraphicDrawing(g);
                }
            } else if (auto* g = dynamic_cast<const TGraphic*>(Source)) {
                Staged.AssignFromGraphicDrawing(const_cast<TGraphic*>(g));
            } else {
                // The clipboard hands its picture over through a TPicture.
                TPicture picture;
                picture.Assign(Source);
                Staged.AssignFromGraphicDrawing(picture.Graphic());
            }
            // Only now is this bitmap touched; everything above worked on Staged.
            TakeMapFrom(Staged);
            if (FontSource) FFont.Assign(*const_cast<TBitmap*>(FontSource)->Canvas()->Font());
        }
    } catch (...) {
        // The update bracket is closed and the change reported before the exception goes on.
        EndUpdate();
        Changed();
        throw;
    }
    EndUpdate();
    Changed();
}

void TBitmap32::AssignTo(TPersistent* Dest) const {
    if (auto* bmp = dynamic_cast<TBitmap*>(Dest)) {
        // The destination becomes a 32-bit DIB of the same size, with this bitmap's font.
        bmp->SetHandleType(bmDIB);
        bmp->SetPixelFormat(pf32bit);
        bmp->Canvas()->Font()->Assign(FFont);
        bmp->SetSize(FWidth, FHeight);
        if (!Empty())
            for (int y = 0; y < FHeight; ++y) {
                Byte* row = bmp->ScanLine(y);
                // Either way, each pixel's bytes land low byte first.
                if constexpr (std::endian::native == std::endian::little) {
                    std::memcpy(row, ScanLine(y), std::size_t(FWidth) * sizeof(TColor32));
                } else {
                    const TColor32* s = ScanLine(y);
                    for (int x = 0; x < FWidth; ++x) {
                        row[4 * x] = Byte(s[x]);
                        row[4 * x + 1] = Byte(s[x] >> 8);
                        row[4 * x + 2] = Byte(s[x] >> 16);
                        row[4 * x + 3] = Byte(s[x] >> 24);
                    }
                }
            }
        return;
    }
    if (auto* pic = dynamic_cast<TPicture*>(Dest)) {
        AssignTo(pic->Bitmap());
        return;
    }
    if (auto* clip = dynamic_cast<TClipboard*>(Dest)) {
        TBitmap tmp;
        AssignTo(&tmp);
        clip->Assign(&tmp);
        return;
    }
    TPersistent::AssignTo(Dest);
}

void TBitmap32::LoadFromPictureFile(const std::string& FileName) {
    TPicture picture;
    picture.LoadFromFile(FileName);
    // Goes through Assign, so a file that loads but cannot be converted leaves this bitmap as it
    // was.
    Assign(&picture);
}

void TBitmap32::SaveToBmpStream(TStream& Stream) const {
    TBitmap tmp;
    AssignTo(&tmp);
    tmp.SaveToStream(Stream);
}

bool TBitmap32::Equals(const TPersistent* Other) const {
    auto* o = dynamic_cast<const TBitmap32*>(Other);
    // Two empty bitmaps are equal whatever their types; otherwise the type, size and every pixel
    // byte must match.
    if (!o) return false;
    if (Empty() || o->Empty()) return Empty() && o->Empty();
    if (typeid(*o) != typeid(*this)) return false;
    if (o->FWidth != FWidth || o->FHeight != FHeight) return false;
    return std::memcmp(FBits.get(), o->FBits.get(),
                       std::size_t(FWidth) * FHeight * sizeof(TColor32)) == 0;
}

// ---------------------------------------------------------------------------
// The Data property

void TBitmap32::WriteDataTo(TStream& Stream) const {
    // Writes the width, the height, then Width x Height 32-bit pixels, so a 2 x 1 bitmap writes 8
    // + 8 = 16 bytes and an empty one writes only its sizes.
    Stream.WriteInt32(FWidth);
    Stream.WriteInt32(FHeight);
    if (Empty()) return;
    const std::size_t n = std::size_t(FWidth) * FHeight;
    if constexpr (std::endian::native == std::endian::little) {
        Stream.WriteBuffer(FBits.get(), std::int64_t(n * sizeof(TColor32)));
    } else {
        for (std::size_t i = 0; i < n; ++i)
            Stream.WriteUInt32(FBits[i]);
    }
}

void TBitmap32::ReadDataFrom(TStream& Stream) {
    bool ok = false;
    try {
        // Measured to the end of the stream: a 3 x 2 bitmap needs remaining = 8 + 6 x 4 = 32.
        const std::int64_t remaining = Stream.Size() - Stream.Position();
        if (remaining >= 8) {
            const std::int32_t w = Stream.ReadInt32();
            const std::int32_t h = Stream.ReadInt32();
            // Negative sizes or a count past the cap are refused before any allocation.
            const std::int64_t n = (w >= 0 && h >= 0) ? CellCount(w, h) : -1;
            // The property holds the two sizes and exactly Width x Height
            // pixels: nothing more, nothing less.
            if (n >= 0 && remaining - 8 == n * 4) {
                SetDimensions(w, h);
                if (n > 0 && !Empty()) {
                    Stream.ReadBuffer(FBits.get(), n * 4);
                    if constexpr (std::endian::native == std::endian::big)
                        for (std::int64_t i = 0; i < n; ++i)
                            FBits[i] = __builtin_bswap32(FBits[i]);
                }
                ok = true;
            }
        }
    } catch (const Exception&) {
        // Errors of the Exception family become the EReadError below; other exceptions pass
        // through.
        ok = false;
    }
    // Any failure leaves an empty bitmap, reports the change and throws EReadError. A failure
    // while emptying is swallowed, so the caller sees EReadError.
    if (!ok) {
        try {
            SetDimensions(0, 0);
        } catch (...) {
        }
        Changed();
        throw EReadError(SInvalidBitmapData);
    }
    Changed();
}

void TBitmap32::DefineProperties(TFiler* Filer) {
    TCustomMap::DefineProperties(Filer);
    // Data is written only for a non-empty bitmap.
    Filer->DefineBinaryProperty(
        "Data", [this](TStream& S) { ReadDataFrom(S); }, [this](TStream& S) { WriteDataTo(S); },
        !Empty());
}

// ---------------------------------------------------------------------------
// Canvas

TCanvas* TBitmap32::Canvas() {
    // Made on first use, and its changes are reported as this bitmap's changes.
    if (!FCanvas) {
        FCanvas = std::make_unique<TCanvas>(this);
        FCanvas->OnChange = [this](TObject*) { Changed(); };
    }
    return FCanvas.get();
}

void TBitmap32::DeleteCanvas() {
    FCanvas.reset();
}

bool TBitmap32::BeginDraw(TPixelSurface& Surface) {
    // Rows are packed with no padding: the stride is Width x 4, so a 10-pixel row is 40 bytes. An
    // empty bitmap gives no surface.
    if (Empty()) return false;
    Surface.Bits = reinterpret_cast<Byte*>(FBits.get());
    Surface.Width = FWidth;
    Surface.Height = FHeight;
    Surface.Stride = FWidth * 4;
    return true;
}

// ---------------------------------------------------------------------------
// Settings

void TBitmap32::SetDrawMode(TDrawMode Value) {
    if (Value == FDrawMode) return;
    FDrawMode = Value;
    Changed();
}

void TBitmap32::SetCombineMode(TCombineMode Value) {
    if (Value == FCombineMode) return;
    FCombineMode = Value;
    Changed();
}

void TBitmap32::SetWrapMode(TWrapMode Value) {
    if (Value == FWrapMode) return;
    FWrapMode = Value;
    Changed();
}

void TBitmap32::SetMasterAlpha(Integer Value) {
    if (Value == FMasterAlpha) return;
    FMasterAlpha = Value;
    Changed();
}

void TBitmap32::SetResampler(TCustomResampler* Value) {
    // Takes ownership of Value and frees the previous resampler; null or the current resampler is
    // ignored.
    if (!Value || Value == FResampler.get()) return;
    FResampler.reset(Value);
    Changed();
}

std::string TBitmap32::ResamplerClassName() const {
    return FResampler ? FResampler->ClassName() : std::string();
}

void TBitmap32::SetResamplerClassName(const std::string& Value) {
    // An empty or unchanged name, or one with no registered class, changes nothing.
    if (Value.empty() || Value == ResamplerClassName()) return;
    if (const TResamplerClass* cls = FindResamplerClass(Value)) {
        TCustomResampler* r = cls->Create(this);
        // A resampler bound to this bitmap has installed itself already.
        if (r != FResampler.get()) SetResampler(r);
    }
}

// ---------------------------------------------------------------------------
// Notification and measuring

void TBitmap32::Changed() {
    // Area reports are held back inside an update bracket except while measuring, and change
    // listeners are not told while measuring.
    if ((FUpdateCount == 0 || FMeasuringMode) && OnAreaChanged)
        OnAreaChanged(this, BoundsRect(), AREAINFO_RECT);
    if (!FMeasuringMode) NotifyChange();
}

void TBitmap32::AreaChanged(const TRect& Area, Cardinal Info) {
    if ((FUpdateCount == 0 || FMeasuringMode) && OnAreaChanged) OnAreaChanged(this, Area, Info);
    if (!FMeasuringMode) NotifyChange();
}

void TBitmap32::BeginMeasuring(const TAreaChangedEvent& Callback) {
    // Swaps in Callback and keeps the old handler for EndMeasuring to restore; every write then
    // reports its area, even inside an update bracket.
    FMeasuringMode = true;
    FOldOnAreaChanged = OnAreaChanged;
    OnAreaChanged = Callback;
}

void TBitmap32::EndMeasuring() {
    FMeasuringMode = false;
    OnAreaChanged = FOldOnAreaChanged;
    FOldOnAreaChanged = nullptr;
}

// ---------------------------------------------------------------------------
// Module

namespace {
TBitmap* GMeasuringBitmap = nullptr;
TLogFont* GStockFont = nullptr;
} // namespace

// Repeated calls keep the existing font and bitmap but register the properties again.
void InitRasterCore() {
    if (!GStockFont) {
        GStockFont = new TLogFont;
        GStockFont->FaceName = "System";
        GStockFont->Height = 16;
        GStockFont->Weight = FW_BOLD;
    }
    if (!GMeasuringBitmap) GMeasuringBitmap = new TBitmap(8, 8, pf32bit);
    RegisterBitmap32Properties();
}

// Later calls to the stock accessors create the objects again.
void DoneRasterCore() {
    delete GMeasuringBitmap;
    GMeasuringBitmap = nullptr;
    delete GStockFont;
    GStockFont = nullptr;
}

TBitmap* StockMeasuringBitmap() {
    // Bitmaps made before the module start (or after its end) still measure.
    if (!GMeasuringBitmap) GMeasuringBitmap = new TBitmap(8, 8, pf32bit);
    return GMeasuringBitmap;
}

const TLogFont& StockSystemFont() {
    if (!GStockFont) InitRasterCore();
    return *GStockFont;
}

void RegisterBitmap32Properties() {
    // OuterColor 0xFF000000 goes out as the signed integer -16777216 and comes back unchanged
    // through the uint32 cast.
    TPublishedProperties<TBitmap32>("TBitmap32", "TPersistent")
        .Enumeration("DrawMode", &TBitmap32::DrawMode, &TBitmap32::SetDrawMode,
                     {"dmOpaque", "dmBlend", "dmCustom", "dmTransparent"})
        .Default(dmOpaque)
        .Enumeration("CombineMode", &TBitmap32::CombineMode, &TBitmap32::SetCombineMode,
                     {"cmBlend", "cmMerge"})
        .Default(cmBlend)
        .Enumeration("WrapMode", &TBitmap32::WrapMode, &TBitmap32::SetWrapMode,
                     {"wmClamp", "wmRepeat", "wmMirror"})
        .Default(wmClamp)
        .Integer("MasterAlpha", &TBitmap32::MasterAlpha, &TBitmap32::SetMasterAlpha)
        .Default(255)
        // A TColor32 is streamed as the signed 32-bit integer of its bits.
        .Integer(
            "OuterColor", [](TBitmap32& B) { return std::int64_t(std::int32_t(B.OuterColor())); },
            [](TBitmap32& B, std::int64_t V) { B.SetOuterColor(TColor32(std::uint32_t(V))); })
        .Default(0)
        .String("ResamplerClassName", &TBitmap32::ResamplerClassName,
                &TBitmap32::SetResamplerClassName)
        .Class("Resampler", &TBitmap32::Resampler)
        .Register();
}
