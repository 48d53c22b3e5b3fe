/*
 * Provides a double-buffered painting control and an image control built on it. The paint box
 * keeps an offscreen 32-bit buffer sized to the client area plus some slack, along with a validity
 * flag and a list of dirty rectangles. On Paint it redraws the buffer if needed, then copies
 * either the whole viewport or just the dirty rectangles to the canvas surface, optionally
 * bracketed by a repaint optimiser. The image control adds a source bitmap, a layer collection and
 * an ordered list of paint stages. It caches the bitmap's placement as 16.16 scales and shifts,
 * runs the enabled stages per clip rectangle, and turns bitmap changes into control-space dirty
 * rectangles. Coordinate mapping, layer scale queries and offscreen rendering all read that cache,
 * which setters drop before changing placement inputs.
 */
#include "raster/RasterImage.h"
#include "raster/RasterSystem.h"

#include "platform/base/Exception.h"
#include "platform/base/Rounding.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/classes/PropertyRegistry.h"
#include "platform/forms/Application.h"
#include "platform/forms/Screen.h"
#include "raster/Color32.h"
#include "raster/RasterResamplers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// (A * B) / C rounded half away from zero, in 64 bits; 0 for a zero divisor.
std::int64_t MulDiv64(std::int64_t A, std::int64_t B, std::int64_t C) {
    // A zero divisor yields 0 instead of trapping; FillCache returns early for empty sizes, so it
    // never divides by zero here.
    if (C == 0) return 0;
    const std::int64_t P = A * B;
    const bool Negative = (P < 0) != (C < 0);
    const std::int64_t AP = P < 0 ? -P : P;
    const std::int64_t AC = C < 0 ? -C : C;
    // Adding half the divisor before truncating rounds the magnitude: 3*1/2 gives (3+1)/2 = 2, and
    // -3*1/2 gives -2, so halves move away from zero symmetrically.
    const std::int64_t Q = (AP + AC / 2) / AC;
    return Negative ? -Q : Q;
}

int ClampToInt(std::int64_t V) {
    // Saturates instead of wrapping, so a far-off mapped point stays at the edge of the int range.
    return int(std::clamp<std::int64_t>(V, INT32_MIN, INT32_MAX));
}

// A dotted frame whose pixels are inverted, so that it shows on any colour
// and a second drawing takes it away.
void DrawFocusRect(TBitmap32* Dest, const TRect& R) {
    if (Dest->Empty() || R.IsEmpty()) return;
    const TRect& Clip = Dest->ClipRect();
    auto Invert = [&](int X, int Y) {
        // Skips every pixel whose X+Y is odd, which gives the dotted pattern; drawing the same
        // rectangle again flips exactly the same pixels back.
        if (((X + Y) & 1) != 0) return;
        // Clipping is done by hand because PixelPtr writes straight into memory.
        if (X < Clip.Left || X >= Clip.Right || Y < Clip.Top || Y >= Clip.Bottom) return;
        TColor32* P = Dest->PixelPtr(X, Y);
        *P ^= 0x00FFFFFFu;
    };
    for (int X = R.Left; X < R.Right; ++X) {
        Invert(X, R.Top);
        // The bottom edge is drawn only for rectangles taller than one row, so a one-row frame is
        // not inverted twice and cancelled.
        if (R.Bottom - 1 > R.Top) Invert(X, R.Bottom - 1);
    }
    // The sides skip the first and last rows, which the horizontal loop already inverted; the same
    // guard keeps a one-column frame from cancelling itself.
    for (int Y = R.Top + 1; Y < R.Bottom - 1; ++Y) {
        Invert(R.Left, Y);
        if (R.Right - 1 > R.Left) Invert(R.Right - 1, Y);
    }
    // Reports the whole frame rectangle as changed, even the skipped pixels.
    Dest->AreaChanged(R, AREAINFO_RECT);
}

} // namespace

// ---------------------------------------------------------------- stages

TPaintStage* TPaintStages::Items(int Index) {
    // Out-of-range indices give nullptr; ExecDrawLayers relies on this to fall back to its default
    // mask.
    if (Index < 0 || Index >= Count()) return nullptr;
    return &FItems[std::size_t(Index)];
}

TPaintStage* TPaintStages::Add() {
    FItems.emplace_back();
    return &FItems.back();
}

TPaintStage* TPaintStages::Insert(int Index) {
    // Clamping makes Insert(-5) insert at the front and Insert(Count() + 10) append.
    Index = std::clamp(Index, 0, Count());
    return &*FItems.insert(FItems.begin() + Index, TPaintStage{});
}

void TPaintStages::Delete(int Index) {
    // Out-of-range indices are silently ignored.
    if (Index < 0 || Index >= Count()) return;
    FItems.erase(FItems.begin() + Index);
}

// ---------------------------------------------------------------- paint box

TCustomPaintBox32::TCustomPaintBox32(TComponent* AOwner) : TCustomControl(AOwner) {
    FBuffer = std::make_unique<TBitmap32>();
    FInvalidRects = std::make_unique<TRectList>();
    // The optimiser is built with pointers to the buffer and the dirty list, so it must be created
    // after them and destroyed before them.
    FRepaintOptimizer =
        std::make_unique<TMicroTilesRepaintOptimizer>(FBuffer.get(), FInvalidRects.get());
    // Keeps the current position and gives a 192x192 default size.
    SetBounds(Left(), Top(), 192, 192);
    // Records the theme change count now, so the first Paint does not treat the theme as changed.
    if (const TThemeLink* Link = ThemeLink()) FThemeChanges = Link->Changes();
}

TCustomPaintBox32::~TCustomPaintBox32() {
    // Destroys in reverse order of creation: the optimiser was handed pointers to the other two,
    // so it goes first.
    FRepaintOptimizer.reset();
    FInvalidRects.reset();
    FBuffer.reset();
}

void TCustomPaintBox32::SetRepaintMode(TRepaintMode Value) {
    // The optimiser runs only in rmOptimizer mode; the following Invalidate forces a full repaint,
    // so no dirty state from the old mode is reused.
    FRepaintOptimizer->SetEnabled(Value == rmOptimizer);
    FRepaintMode = Value;
    Invalidate();
}

TRect TCustomPaintBox32::GetViewportRect() const {
    // Clamped to non-negative, so a collapsed control gives an empty rectangle rather than an
    // inverted one.
    return {0, 0, std::max(ClientWidth(), 0), std::max(ClientHeight(), 0)};
}

void TCustomPaintBox32::ForceFullInvalidate() {
    // Reset drops the regions the optimiser has collected, since everything is repainted anyway.
    if (FRepaintOptimizer && FRepaintOptimizer->Enabled()) FRepaintOptimizer->Reset();
    Invalidate();
}

void TCustomPaintBox32::Invalidate() {
    FBufferValid = false;
    // Unlike InvalidateBuffer, this also sets the full-repaint flag, which makes
    // DoPrepareInvalidRects empty the dirty list so the whole viewport is redrawn.
    FForceFullRepaint = true;
    TCustomControl::Invalidate();
}

void TCustomPaintBox32::InvalidateBuffer() {
    // Leaves the dirty list and the full-repaint flag alone, so only the listed rectangles are
    // redrawn and copied.
    FBufferValid = false;
    TCustomControl::Invalidate();
}

bool TCustomPaintBox32::CustomRepaint() {
    // True when any repaint work is pending: a forced full repaint, a stale buffer, queued
    // rectangles, or optimiser work it can perform.
    return FForceFullRepaint || !FBufferValid || FInvalidRects->Count() > 0 ||
           (FRepaintOptimizer->Enabled() && FRepaintOptimizer->UpgradeAvailable());
}

void TCustomPaintBox32::DoPrepareInvalidRects() {
    // The optimiser always runs when enabled, so that what it collected is
    // consumed even by a full repaint.
    if (FRepaintOptimizer->Enabled()) FRepaintOptimizer->PerformOptimization();
    // An empty dirty list is read by DoPaintBuffer and Paint as "whole viewport", so clearing it
    // turns the repaint into a full one.
    if (FForceFullRepaint) FInvalidRects->Clear();
}

void TCustomPaintBox32::DoPaintBuffer() {
    // The base box draws nothing into the buffer; it only marks it valid.
    FBufferValid = true;
}

void TCustomPaintBox32::DoPaintGDIOverlay() {
    if (OnGDIOverlay) OnGDIOverlay(this);
}

void TCustomPaintBox32::DoBufferResized(int OldWidth, int OldHeight) {
    FRepaintOptimizer->BufferResized(FBuffer->Width(), FBuffer->Height());
    ForceFullInvalidate();
}

void TCustomPaintBox32::ResizeBuffer() {
    const TRect V = GetViewportRect();
    // At least 1, so the buffer is never sized to zero even when the control is collapsed.
    const int NeedW = std::max(V.Width(), 1);
    const int NeedH = std::max(V.Height(), 1);
    // Grows with FBufferOversize of slack and shrinks only when the excess exceeds it. With slack
    // 40 and a 100-wide buffer, a 130 viewport gives 170; a later 150 keeps 170 (20 <= 40); 100
    // shrinks to 100 (70 > 40).
    auto Fit = [this](int Need, int Have) {
        if (Need > Have) return Need + FBufferOversize;
        if (Have - Need <= FBufferOversize) return Have;
        return Need;
    };
    const int OldW = FBuffer->Width();
    const int OldH = FBuffer->Height();
    const int W = Fit(NeedW, OldW);
    const int H = Fit(NeedH, OldH);
    // Unchanged dimensions skip reallocation and the full invalidate that DoBufferResized would
    // trigger.
    if (W == OldW && H == OldH) return;
    // SetDimensions runs under the buffer lock; on failure the lock is released before rethrowing,
    // so the buffer is never left locked.
    FBuffer->Lock();
    try {
        FBuffer->SetDimensions(W, H);
    } catch (...) {
        FBuffer->Unlock();
        throw;
    }
    FBuffer->Unlock();
    // Called only after a real size change; it informs the optimiser and forces a full repaint,
    // since the buffer contents are no longer valid.
    DoBufferResized(OldW, OldH);
}

void TCustomPaintBox32::Resize() {
    ResizeBuffer();
    TCustomControl::Resize();
}

void TCustomPaintBox32::Paint() {
    // The buffer was drawn with another theme's colours (a control colour
    // such as clBtnFace follows the theme): all of it is painted again.
    if (const TThemeLink* Link = ThemeLink(); Link != nullptr && Link->Changes() != FThemeChanges) {
        FThemeChanges = Link->Changes();
        if (FRepaintOptimizer->Enabled()) FRepaintOptimizer->Reset();
        FInvalidRects->Clear();
        FBufferValid = false;
        FForceFullRepaint = true;
    }
    // Read after the theme check, so a reset optimiser is still bracketed with BeginPaint and
    // EndPaint in the same pass.
    const bool Optimizing = FRepaintOptimizer->Enabled();
    if (Optimizing) FRepaintOptimizer->BeginPaint();
    // A valid buffer is only copied again; stages run only when it was invalidated.
    if (!FBufferValid) {
        DoPrepareInvalidRects();
        DoPaintBuffer();
    }

    TPixelSurface S;
    TCanvas* C = Canvas();
    // If no surface is obtained, the copy is skipped, but the overlay still runs and the dirty
    // state is still cleared below.
    if (C->AcquireSurface(S)) {
        FBuffer->Lock();
        auto CopyRect = [&](const TRect& R) {
            TRect D;
            // Each rectangle is clipped to both the surface and the buffer, so memcpy never reads
            // or writes past either.
            if (!IntersectRect(D, R, S.BoundsRect())) return;
            if (!IntersectRect(D, D, FBuffer->BoundsRect())) return;
            // Copies one scanline at a time, D.Width() pixels per row, from the same coordinates
            // in the buffer.
            for (int Y = D.Top; Y < D.Bottom; ++Y)
                std::memcpy(S.Row(Y) + D.Left, FBuffer->PixelPtr(D.Left, Y),
                            std::size_t(D.Width()) * sizeof(TColor32));
        };
        // An empty list means everything is dirty, so the whole viewport is copied.
        if (FInvalidRects->Count() == 0) {
            CopyRect(GetViewportRect());
        } else {
            for (int I = 0; I < FInvalidRects->Count(); ++I)
                CopyRect(*FInvalidRects->Items(I));
        }
        FBuffer->Unlock();
        C->ReleaseSurface(true);
    }

    DoPaintGDIOverlay();
    if (Optimizing) FRepaintOptimizer->EndPaint();
    // After the copy, the dirty list and the full flag are cleared, so a later Paint without new
    // invalidation just recopies the whole viewport.
    FInvalidRects->Clear();
    FForceFullRepaint = false;
}

void TCustomPaintBox32::Dispatch(TMessage& Message) {
    // The buffer covers the whole client area, so erasing would only flicker.
    if (Message.Msg == WM_ERASEBKGND && (FOptions & pboNoEraseHandling) == 0) {
        // A non-zero result tells the system the background was handled, so it does not fill the
        // window.
        Message.Result = 1;
        return;
    }
    TCustomControl::Dispatch(Message);
}

void TCustomPaintBox32::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // With pboAutoFocus, a click focuses the control before the usual mouse handling.
    if ((FOptions & pboAutoFocus) != 0 && CanFocus()) SetFocus();
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomPaintBox32::MouseEnter() {
    TCustomControl::MouseEnter();
}

void TCustomPaintBox32::MouseLeave() {
    TCustomControl::MouseLeave();
}

// ---------------------------------------------------------------- image

TCustomImage32::TCustomImage32(TComponent* AOwner) : TCustomPaintBox32(AOwner) {
    // Registers the streaming classes once per process, before any property is read.
    RegisterImage32Classes();
    SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque,
                     csReplicatable});

    FBitmap = std::make_unique<TBitmap32>();
    // A size change of the source bitmap goes through BitmapResized, which handles AutoSize and a
    // full repaint.
    FBitmap->OnResize = [this](TObject*) { BitmapResized(); };

    FLayers = std::make_unique<TLayerCollection>(this);
    FLayers->OnChange = [this](TObject*) { Changed(); };
    FLayers->OnRepaintRequest = [this](TObject*) {
        // Layer repaint requests are dropped while updates are bracketed; nothing is queued for
        // later.
        if (FUpdateCount == 0) Invalidate();
    };
    FLayers->OnGetViewportScale = [this](TObject*, float& SX, float& SY) {
        UpdateCache();
        // Converts the cached 16.16 scale to a float; 0x18000 gives 1.5.
        SX = float(double(FCachedScaleX) / 65536.0);
        SY = float(double(FCachedScaleY) / 65536.0);
    };
    FLayers->OnGetViewportShift = [this](TObject*, float& SX, float& SY) {
        UpdateCache();
        SX = float(FCachedShiftX);
        SY = float(FCachedShiftY);
    };
    FLayers->OnGetOwnerCursor = [this]() { return Cursor(); };
    FLayers->OnSetScreenCursor = [](TCursor C) {
        if (Screen != nullptr) Screen->SetCursor(C);
    };
    // Lets the optimiser watch the layers; the destructor detaches them before the collection is
    // freed.
    FRepaintOptimizer->AttachLayerCollection(FLayers.get());

    FPaintStages = std::make_unique<TPaintStages>();
    // Must be set before BindBitmapEvents, which chooses callbacks by repaint mode.
    FRepaintMode = rmFull;
    BindBitmapEvents();
    InitDefaultStages();
}

TCustomImage32::~TCustomImage32() {
    // Raising the update count makes Changed, layer repaint requests and OnBitmapResize do nothing
    // during teardown.
    BeginUpdate();
    FPaintStages.reset();
    // Detaches the layers before they are freed, so the optimiser holds no reference to a
    // destroyed collection.
    FRepaintOptimizer->DetachLayerCollection(FLayers.get());
    FLayers->OnChange = nullptr;
    FLayers->OnRepaintRequest = nullptr;
    FLayers.reset();
    // The bitmap reports its own teardown; nobody is left to hear it.
    FBitmap->OnResize = nullptr;
    FBitmap->OnChange = nullptr;
    FBitmap->OnAreaChanged = nullptr;
    FBitmap.reset();
}

void TCustomImage32::BindBitmapEvents() {
    // Only one callback is bound at a time: full mode repaints everything on any change, and other
    // modes get rectangle-level notices for partial repaints.
    if (FRepaintMode == rmFull) {
        FBitmap->OnAreaChanged = nullptr;
        FBitmap->OnChange = [this](TObject*) { BitmapChanged(FBitmap->BoundsRect()); };
    } else {
        FBitmap->OnChange = nullptr;
        FBitmap->OnAreaChanged = [this](TObject*, const TRect& Area, Cardinal Info) {
            BitmapAreaChanged(Area, Info);
        };
    }
}

void TCustomImage32::SetRepaintMode(TRepaintMode Value) {
    TCustomPaintBox32::SetRepaintMode(Value);
    // The base setter switches the optimiser; rebinding then routes bitmap notices to match the
    // new mode.
    BindBitmapEvents();
}

void TCustomImage32::SetBitmap(const TBitmap32* Value) {
    // The cache is dropped first; Assign then fires the bitmap's own events, which trigger the
    // repaint.
    InvalidateCache();
    FBitmap->Assign(Value);
}

void TCustomImage32::SetBitmapAlign(TBitmapAlign Value) {
    InvalidateCache();
    FBitmapAlign = Value;
    Changed();
}

void TCustomImage32::SetOffsetHorz(float Value) {
    if (Value == FOffsetHorz) return;
    InvalidateCache();
    FOffsetHorz = Value;
    Changed();
}

void TCustomImage32::SetOffsetVert(float Value) {
    if (Value == FOffsetVert) return;
    InvalidateCache();
    FOffsetVert = Value;
    Changed();
}

void TCustomImage32::SetScale(float Value) {
    if (!(Value >= 0.001f)) Value = 0.001f; // also catches NaN
    // Setting the same value again changes nothing and fires no events.
    if (Value == FScaleX && Value == FScaleY) return;
    InvalidateCache();
    FScaleX = Value;
    FScaleY = Value;
    // OnScaleChange fires before Changed, so its handler sees the new scale before the repaint
    // notice.
    DoScaleChange();
    Changed();
}

void TCustomImage32::SetScaleMode(TScaleMode Value) {
    if (Value == FScaleMode) return;
    InvalidateCache();
    FScaleMode = Value;
    Changed();
}

void TCustomImage32::SetAutoSize(bool Value) {
    if (Value == FAutoSize) return;
    FAutoSize = Value;
    // Turning AutoSize on resizes the control right away; turning it off leaves the bounds as they
    // are.
    if (Value) BitmapResized();
}

void TCustomImage32::BeginUpdate() {
    ++FUpdateCount;
}

void TCustomImage32::EndUpdate() {
    // An unmatched EndUpdate throws. Reaching zero does not call Changed, so the caller must
    // trigger the repaint.
    if (FUpdateCount <= 0) throw EAssertionFailed("Unpaired EndUpdate call");
    --FUpdateCount;
}

void TCustomImage32::Changed() {
    // Inside an update bracket the notice is dropped, not deferred.
    if (FUpdateCount != 0) return;
    Invalidate();
    if (OnChange) OnChange(this);
}

void TCustomImage32::Invalidate() {
    // Drops the placement cache, so the next use recomputes it from the current client size.
    FCacheValid = false;
    TCustomPaintBox32::Invalidate();
}

void TCustomImage32::Loaded() {
    TCustomPaintBox32::Loaded();
    FBufferValid = false;
    // Lets the owner adjust the paint stages after the properties have been streamed in.
    DoInitStages();
}

void TCustomImage32::DoInitStages() {
    if (OnInitStages) OnInitStages(this);
}

void TCustomImage32::DoScaleChange() {
    if (OnScaleChange) OnScaleChange(this);
}

void TCustomImage32::InitDefaultStages() {
    // Order is the paint order: background, control frame (design time only), bitmap, bitmap frame
    // (design time only), then layers whose options match LOB_VISIBLE.
    auto AddStage = [this](bool Dsgn, bool Run, TPaintStageKind Kind, Cardinal Param = 0) {
        TPaintStage* S = FPaintStages->Add();
        S->DsgnTime = Dsgn;
        S->RunTime = Run;
        S->Stage = Kind;
        S->Parameter = Param;
    };
    AddStage(true, true, pskClearBackground);
    AddStage(true, false, pskControlFrame);
    AddStage(true, true, pskDrawBitmap);
    AddStage(true, false, pskBitmapFrame);
    AddStage(true, true, pskDrawLayers, LOB_VISIBLE);
}

void TCustomImage32::SetupBitmap(bool DoClear, TColor32 ClearColor) {
    const TRect V = GetViewportRect();
    // Sizes the bitmap to the viewport inside an update bracket, which is closed on failure too.
    FBitmap->StartUpdate();
    try {
        FBitmap->SetDimensions(V.Width(), V.Height());
        if (DoClear) FBitmap->ClearToColor(ClearColor);
    } catch (...) {
        FBitmap->EndUpdate();
        throw;
    }
    FBitmap->EndUpdate();
    InvalidateCache();
    Changed();
}

// ---------------------------------------------------------------- geometry

TSize TCustomImage32::GetBitmapSize() {
    const TRect V = GetViewportRect();
    const int Vw = V.Width();
    const int Vh = V.Height();
    const int Bw = FBitmap->Width();
    const int Bh = FBitmap->Height();
    // An empty bitmap or viewport gives a 0x0 size, which becomes an empty bitmap rectangle.
    if (FBitmap->Empty() || Vw <= 0 || Vh <= 0) return {0, 0};

    TScaleMode Mode = FScaleMode;
    // smOptimal shrinks to fit only when the bitmap exceeds the viewport: a 300x50 bitmap in
    // 200x100 resizes, and 150x50 stays at its own size.
    if (Mode == smOptimal) Mode = (Vw < Bw || Vh < Bh) ? smResize : smNormal;
    // Same choice for smOptimalScaled, using the scaled size: fit if scaling overflows the
    // viewport, else scale.
    if (Mode == smOptimalScaled)
        Mode = (Vw < Round(double(Bw) * FScaleX) || Vh < Round(double(Bh) * FScaleY)) ? smResize
                                                                                      : smScale;
    TSize R;
    switch (Mode) {
    case smStretch:
        R = {Vw, Vh};
        break;
    case smResize: {
        const float Sx = float(Vw) / float(Bw);
        const float Sy = float(Vh) / float(Bh);
        // Keeps the aspect ratio using the tighter axis. A 400x100 bitmap in 200x100 gives Sx 0.5
        // and Sy 1.0, so the result is {200, 50}.
        if (Sx >= Sy)
            R = {Round(double(Sy) * Bw), Vh};
        else
            R = {Vw, Round(double(Sx) * Bh)};
        break;
    }
    case smScale:
        R = {Round(double(Bw) * FScaleX), Round(double(Bh) * FScaleY)};
        break;
    default:
        R = {Bw, Bh};
        break;
    }
    // A size rounded below 1 becomes 0, so the rectangle is empty instead of negative.
    if (R.cx < 1) R.cx = 0;
    if (R.cy < 1) R.cy = 0;
    return R;
}

TRect TCustomImage32::ComputeBitmapRect(int ControlWidth, int ControlHeight) {
    const TSize S = GetBitmapSize();
    TRect R{0, 0, S.cx, S.cy};
    switch (FBitmapAlign) {
    case baCenter:
        // Integer centring: a 201-wide control and a 100-wide bitmap give an offset of 50.
        // baTopLeft and baTile fall to the default case and stay at the origin.
        OffsetRect(R, (ControlWidth - S.cx) / 2, (ControlHeight - S.cy) / 2);
        break;
    case baCustom:
        OffsetRect(R, Round(FOffsetHorz), Round(FOffsetVert));
        break;
    default:
        break;
    }
    return R;
}

void TCustomImage32::FillCache(const TRect& BitmapRect) {
    FCachedBitmapRect = BitmapRect;
    if (FBitmap->Empty() || BitmapRect.IsEmpty()) {
        // Without a placement, identity scales and zero shift are cached, so the conversions
        // reduce to plain offsets.
        FCachedScaleX = FCachedScaleY = 0x10000;
        FCachedRecScaleX = FCachedRecScaleY = 0x10000;
        FCachedShiftX = FCachedShiftY = 0;
        return;
    }
    const std::int64_t Rw = std::int64_t(BitmapRect.Right) - BitmapRect.Left;
    const std::int64_t Rh = std::int64_t(BitmapRect.Bottom) - BitmapRect.Top;
    // Scales are 16.16 fixed point: a 300-wide rect over a 200-wide bitmap gives 98304 (1.5), and
    // the inverse gives 43691 after rounding.
    FCachedScaleX = MulDiv64(Rw, 0x10000, FBitmap->Width());
    FCachedScaleY = MulDiv64(Rh, 0x10000, FBitmap->Height());
    FCachedRecScaleX = MulDiv64(FBitmap->Width(), 0x10000, Rw);
    FCachedRecScaleY = MulDiv64(FBitmap->Height(), 0x10000, Rh);
    // The shift is the rectangle's top-left corner in control coordinates.
    FCachedShiftX = BitmapRect.Left;
    FCachedShiftY = BitmapRect.Top;
}

void TCustomImage32::UpdateCache() {
    if (FCacheValid) return;
    // Placement always follows the current client size; RenderStagesInto fills the cache itself
    // instead.
    FillCache(ComputeBitmapRect(ClientWidth(), ClientHeight()));
    FCacheValid = true;
}

TRect TCustomImage32::GetBitmapRect() {
    UpdateCache();
    return FCachedBitmapRect;
}

TPoint TCustomImage32::BitmapToControl(const TPoint& P) {
    UpdateCache();
    // Truncated toward zero, as the cache's scale is applied everywhere.
    return {ClampToInt(std::int64_t(P.X) * FCachedScaleX / 0x10000 + FCachedShiftX),
            ClampToInt(std::int64_t(P.Y) * FCachedScaleY / 0x10000 + FCachedShiftY)};
}

TPoint TCustomImage32::ControlToBitmap(const TPoint& P) {
    UpdateCache();
    // With nothing placed, only the shift is undone.
    if (FBitmap->Empty() || FCachedBitmapRect.IsEmpty())
        return {P.X - FCachedShiftX, P.Y - FCachedShiftY};
    // Exact and floored (the 16.16 inverse may land one pixel short), so that
    // a point just left of or above the bitmap maps outside it.
    auto Map = [](int V, int Shift, std::int64_t Size, std::int64_t Extent) {
        // Uses the exact width ratio with floor division. With shift 10, bitmap width 200 and
        // extent 300, control X 9 maps to -1, and X 10 and 11 both map to 0.
        const std::int64_t D = (std::int64_t(V) - Shift) * Size;
        return ClampToInt(D >= 0 ? D / Extent : -((-D + Extent - 1) / Extent));
    };
    return {Map(P.X, FCachedShiftX, FBitmap->Width(), FCachedBitmapRect.Width()),
            Map(P.Y, FCachedShiftY, FBitmap->Height(), FCachedBitmapRect.Height())};
}

// ---------------------------------------------------------------- bitmap events

void TCustomImage32::BitmapResized() {
    // AutoSize follows the bitmap only when it is non-empty. In smScale the scale is applied, so
    // 100x50 at scale 2 gives 200x100.
    if (FAutoSize && FBitmap->Width() > 0 && FBitmap->Height() > 0) {
        int W = FBitmap->Width();
        int H = FBitmap->Height();
        if (FScaleMode == smScale) {
            W = Round(double(W) * FScaleX);
            H = Round(double(H) * FScaleY);
        }
        SetBounds(Left(), Top(), W, H);
    }
    // Fired outside update brackets: a control being updated or destroyed
    // does not report the intermediate sizes.
    if (FUpdateCount == 0 && OnBitmapResize) OnBitmapResize(this);
    // Any bitmap resize invalidates the placement and forces a full repaint.
    InvalidateCache();
    ForceFullInvalidate();
}

void TCustomImage32::BitmapChanged(const TRect& Area) {
    // In full mode the optimiser's partial regions are useless, so they are dropped before the
    // repaint.
    if (FRepaintOptimizer->Enabled()) FRepaintOptimizer->Reset();
    Changed();
}

void TCustomImage32::BitmapAreaChanged(const TRect& Area, Cardinal Info) {
    // An empty area is ignored unless the notice is flagged as a line.
    if (Area.IsEmpty() && (Info & AREAINFO_LINE) == 0) return;
    UpdateCache();
    // Nothing on screen shows the bitmap, so there is nothing to repaint.
    if (FCachedBitmapRect.IsEmpty()) return;
    // A resampled pixel reaches its neighbours; a line reaches its thickness.
    int Margin = 1;
    // The margin grows with the resampler's width, clamped to 0..1024: a width of 1.5 gives ceil 2
    // plus 1, so 3.
    if (TCustomResampler* Rs = FBitmap->Resampler())
        Margin = int(std::ceil(std::clamp<double>(Rs->GetWidth(), 0.0, 1024.0))) + 1;
    // In direct mode, the low 24 bits of a line notice widen the margin by up to 1024 pixels.
    if ((Info & AREAINFO_LINE) != 0 && FRepaintMode == rmDirect)
        Margin += int(std::min<Cardinal>(Info & 0x00FFFFFFu, 1024));

    auto Mapped = [&](int DX, int DY) {
        // Corners are ordered with min and max, so a reversed area still maps to a proper
        // rectangle.
        const TPoint A =
            BitmapToControl({std::min(Area.Left, Area.Right), std::min(Area.Top, Area.Bottom)});
        const TPoint B =
            BitmapToControl({std::max(Area.Left, Area.Right), std::max(Area.Top, Area.Bottom)});
        return TRect{A.X - Margin + DX, A.Y - Margin + DY, B.X + Margin + DX, B.Y + Margin + DY};
    };
    std::vector<TRect> Rects;
    if (FBitmapAlign == baTile) {
        const int Tw = FCachedBitmapRect.Width();
        const int Th = FCachedBitmapRect.Height();
        // Tile counts cover the buffer plus one extra column and row for partial tiles; a 20x20
        // tile on a 400x400 buffer gives 21x21 = 441, which takes the full-repaint path.
        const int Cols = FBuffer->Width() / Tw + 1;
        const int Rows = FBuffer->Height() / Th + 1;
        // Many small tiles: one full repaint is cheaper than their rectangles.
        if (std::int64_t(Cols) * Rows > 256) {
            ForceFullInvalidate();
            return;
        }
        for (int Y = 0; Y < Rows; ++Y)
            for (int X = 0; X < Cols; ++X)
                Rects.push_back(Mapped(X * Tw, Y * Th));
    } else {
        Rects.push_back(Mapped(0, 0));
    }

    const TRect View = GetViewportRect();
    for (const TRect& R : Rects) {
        TRect C;
        // Parts outside the viewport are dropped, so neither the optimiser nor the list sees
        // off-screen rectangles.
        if (!IntersectRect(C, R, View)) continue;
        if (FRepaintMode == rmOptimizer)
            FRepaintOptimizer->AreaUpdated(C, Info);
        else
            FInvalidRects->Add(C);
    }
    // Only the buffer is invalidated, so the collected rectangles decide what is redrawn.
    InvalidateBuffer();
    // Direct mode paints synchronously unless updates are bracketed.
    if (FRepaintMode == rmDirect && FUpdateCount == 0) Update();
}

// ---------------------------------------------------------------- painting

void TCustomImage32::CollectStages(bool DesignTime,
                                   std::vector<std::pair<TStageHandler, int>>& Out) {
    Out.clear();
    for (int I = 0; I < FPaintStages->Count(); ++I) {
        const TPaintStage& S = *FPaintStages->Items(I);
        // Stages are filtered by the design-time or run-time flag matching the component state.
        if (DesignTime ? !S.DsgnTime : !S.RunTime) continue;
        TStageHandler H = nullptr;
        switch (S.Stage) {
        case pskCustom:
            H = &TCustomImage32::ExecCustom;
            break;
        case pskClearBuffer:
            H = &TCustomImage32::ExecClearBuffer;
            break;
        case pskClearBackground:
            H = &TCustomImage32::ExecClearBackground;
            break;
        case pskDrawBitmap:
            H = &TCustomImage32::ExecDrawBitmap;
            break;
        case pskDrawLayers:
            H = &TCustomImage32::ExecDrawLayers;
            break;
        case pskControlFrame:
            H = &TCustomImage32::ExecControlFrame;
            break;
        case pskBitmapFrame:
            H = &TCustomImage32::ExecBitmapFrame;
            break;
        default:
            break;
        }
        // The stage index travels with its handler, so ExecDrawLayers and ExecCustom can read
        // their own stage's data. Unknown kinds are skipped.
        if (H != nullptr) Out.emplace_back(H, I);
    }
}

void TCustomImage32::DoPaintBuffer() {
    const bool Optimizing = FRepaintOptimizer->Enabled();
    if (Optimizing) FRepaintOptimizer->BeginPaintBuffer();
    // Stages read FCachedBitmapRect directly, so the cache must be current before any of them
    // runs.
    UpdateCache();

    std::vector<std::pair<TStageHandler, int>> Stages;
    CollectStages(ComponentState().Contains(csDesigning), Stages);

    const TRect View = GetViewportRect();
    FBuffer->StartUpdate();
    try {
        // Every stage runs once per dirty rectangle, clipped to it; otherwise once over the whole
        // viewport.
        if (FInvalidRects->Count() > 0) {
            for (int I = 0; I < FInvalidRects->Count(); ++I) {
                FBuffer->SetClipRectangle(*FInvalidRects->Items(I));
                for (auto& [H, N] : Stages)
                    (this->*H)(FBuffer.get(), N);
            }
        } else {
            FBuffer->SetClipRectangle(View);
            for (auto& [H, N] : Stages)
                (this->*H)(FBuffer.get(), N);
        }
    } catch (...) {
        // On failure the clip, the update bracket and the optimiser bracket are all closed before
        // rethrowing; the buffer stays invalid.
        FBuffer->SetClipRectangle(View);
        FBuffer->EndUpdate();
        if (Optimizing) FRepaintOptimizer->EndPaintBuffer();
        throw;
    }
    FBuffer->SetClipRectangle(View);
    FBuffer->EndUpdate();
    if (Optimizing) FRepaintOptimizer->EndPaintBuffer();
    // Marked valid only after every stage has finished without throwing.
    FBufferValid = true;
}

void TCustomImage32::DoPaintGDIOverlay() {
    // Layers flagged LOB_GDI_OVERLAY draw straight onto the canvas after the buffer copy, before
    // the OnGDIOverlay event.
    for (int I = 0; I < FLayers->Count(); ++I) {
        TCustomLayer* L = FLayers->Items(I);
        if ((L->LayerOptions() & LOB_GDI_OVERLAY) != 0) L->PaintGDI(Canvas());
    }
    TCustomPaintBox32::DoPaintGDIOverlay();
}

void TCustomImage32::DoBufferResized(int OldWidth, int OldHeight) {
    // The cache is dropped before the base class forces a full repaint.
    InvalidateCache();
    TCustomPaintBox32::DoBufferResized(OldWidth, OldHeight);
}

void TCustomImage32::ExecClearBuffer(TBitmap32* Dest, int) {
    Dest->ClearToColor(ToColor32(Color()));
}

void TCustomImage32::ExecClearBackground(TBitmap32* Dest, int) {
    const TColor32 C = ToColor32(Color());
    // With dirty rectangles, each one is filled completely, and later stages redraw the bitmap and
    // layers over it. Paint-to mode ignores the list.
    if (!FPaintToMode && FInvalidRects->Count() > 0) {
        for (int I = 0; I < FInvalidRects->Count(); ++I) {
            const TRect& R = *FInvalidRects->Items(I);
            Dest->FillRectangleClipped(R.Left, R.Top, R.Right, R.Bottom, C);
        }
        return;
    }
    // A non-opaque bitmap lets the background show through, so the whole destination is cleared.
    if (FBitmap->Empty() || FBitmap->DrawMode() != dmOpaque) {
        Dest->ClearToColor(C);
        return;
    }
    const TRect& B = FCachedBitmapRect;
    const int W = FPaintToMode ? Dest->Width() : ClientWidth();
    const int H = FPaintToMode ? Dest->Height() : ClientHeight();
    // An opaque bitmap that covers the area, or tiles from at or before the origin, hides all
    // background, so nothing is filled.
    const bool Covers = B.Left <= 0 && B.Top <= 0 && B.Right >= W && B.Bottom >= H;
    const bool Tiled = FBitmapAlign == baTile && B.Left <= 0 && B.Top <= 0 && !B.IsEmpty();
    if (Covers || Tiled) return;
    // The bands reach the buffer's edges, beyond the control's own size.
    const int DW = Dest->Width();
    const int DH = Dest->Height();
    if (B.IsEmpty()) {
        Dest->FillRectangleClipped(0, 0, DW, DH, C);
        return;
    }
    // Fills four bands around the bitmap: a full-width strip above, another below, then the left
    // and right parts between them.
    Dest->FillRectangleClipped(0, 0, DW, B.Top, C);
    Dest->FillRectangleClipped(0, B.Bottom, DW, DH, C);
    Dest->FillRectangleClipped(0, B.Top, B.Left, B.Bottom, C);
    Dest->FillRectangleClipped(B.Right, B.Top, DW, B.Bottom, C);
}

void TCustomImage32::ExecDrawBitmap(TBitmap32* Dest, int) {
    if (FBitmap->Empty() || FCachedBitmapRect.IsEmpty()) return;
    FBitmap->Lock();
    try {
        if (FBitmapAlign == baTile) {
            const TRect& R = FCachedBitmapRect;
            const int Tw = R.Width();
            const int Th = R.Height();
            const int Cols = Dest->Width() / R.Right + 1;
            const int Rows = Dest->Height() / R.Bottom + 1;
            const TRect& Clip = Dest->ClipRect();
            for (int Y = 0; Y < Rows; ++Y)
                for (int X = 0; X < Cols; ++X) {
                    TRect T = R;
                    OffsetRect(T, X * Tw, Y * Th);
                    TRect Dummy;
                    // Only tiles that touch the current clip rectangle are drawn.
                    if (IntersectRect(Dummy, T, Clip)) FBitmap->DrawOntoRect(Dest, T);
                }
        } else {
            FBitmap->DrawOntoRect(Dest, FCachedBitmapRect);
        }
    } catch (...) {
        FBitmap->Unlock();
        throw;
    }
    FBitmap->Unlock();
}

void TCustomImage32::ExecDrawLayers(TBitmap32* Dest, int StageNum) {
    const TPaintStage* S = FPaintStages->Items(StageNum);
    // The stage parameter is a layer-option mask; if the stage cannot be found, only layers
    // matching LOB_VISIBLE are painted.
    const Cardinal Mask = S ? S->Parameter : LOB_VISIBLE;
    for (int I = 0; I < FLayers->Count(); ++I) {
        TCustomLayer* L = FLayers->Items(I);
        if ((L->LayerOptions() & Mask) != 0) L->DoPaint(Dest);
    }
}

void TCustomImage32::ExecControlFrame(TBitmap32* Dest, int) {
    DrawFocusRect(Dest, {0, 0, ClientWidth(), ClientHeight()});
}

void TCustomImage32::ExecBitmapFrame(TBitmap32* Dest, int) {
    DrawFocusRect(Dest, FCachedBitmapRect);
}

void TCustomImage32::ExecCustom(TBitmap32* Dest, int StageNum) {
    // The handler receives the stage's index in the list as its number.
    if (OnPaintStage) OnPaintStage(this, Dest, Cardinal(StageNum));
}

void TCustomImage32::RenderStagesInto(TBitmap32* Dest, const TRect& DestRect) {
    if (Dest == nullptr) return;
    const TRepaintMode OldMode = FRepaintMode;
    // Rendering runs in full mode, and the old mode is restored on both exits; each mode switch
    // also invalidates the control.
    if (OldMode != rmFull) SetRepaintMode(rmFull);
    std::vector<std::pair<TStageHandler, int>> Stages;
    // Only run-time stages are used, even at design time.
    CollectStages(false, Stages);
    FillCache(DestRect);
    // Placement comes from DestRect, and marking the cache valid stops UpdateCache from replacing
    // it during the stages.
    FCacheValid = true;
    // Paint-to mode makes ExecClearBackground size itself from Dest and ignore the dirty list.
    FPaintToMode = true;
    try {
        for (auto& [H, N] : Stages)
            (this->*H)(Dest, N);
    } catch (...) {
        FPaintToMode = false;
        FCacheValid = false;
        if (OldMode != rmFull) SetRepaintMode(OldMode);
        throw;
    }
    FPaintToMode = false;
    // The cache is marked stale afterwards, so the next use recomputes placement from the client
    // size.
    FCacheValid = false;
    if (OldMode != rmFull) SetRepaintMode(OldMode);
}

// ---------------------------------------------------------------- mouse

void TCustomImage32::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // Focus is taken when auto-focus is set or the control is a tab stop.
    if ((FOptions & pboAutoFocus) != 0 && CanFocus())
        SetFocus();
    else if (TabStop() && CanFocus())
        SetFocus();
    // Layers see the press first, when mouse events are enabled; the layer they return is passed
    // to the event.
    TCustomLayer* Layer =
        FLayers->MouseEvents() ? FLayers->MouseDown(Button, Shift, X, Y) : nullptr;
    // The mouse is captured for left presses, or whenever a layer is listening.
    if (Button == mbLeft || FLayers->MouseListener() != nullptr) SetCaptureControl(this);
    MouseDown(Button, Shift, X, Y, Layer);
}

void TCustomImage32::MouseMove(TShiftState Shift, int X, int Y) {
    TCustomLayer* Layer = FLayers->MouseEvents() ? FLayers->MouseMove(Shift, X, Y) : nullptr;
    MouseMove(Shift, X, Y, Layer);
}

void TCustomImage32::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TCustomLayer* Layer = FLayers->MouseEvents() ? FLayers->MouseUp(Button, Shift, X, Y) : nullptr;
    // Capture is released only if this control holds it and no layer is listening.
    if (Button == mbLeft && FLayers->MouseListener() == nullptr && GetCaptureControl() == this)
        SetCaptureControl(nullptr);
    MouseUp(Button, Shift, X, Y, Layer);
}

void TCustomImage32::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y,
                               TCustomLayer* Layer) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y, Layer);
}

void TCustomImage32::MouseMove(TShiftState Shift, int X, int Y, TCustomLayer* Layer) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y, Layer);
}

void TCustomImage32::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y,
                             TCustomLayer* Layer) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y, Layer);
}

void TCustomImage32::MouseLeave() {
    // The cursor goes back to default on leave unless a layer is listening.
    if (FLayers->MouseEvents() && FLayers->MouseListener() == nullptr && Screen != nullptr)
        Screen->SetCursor(crDefault);
    TCustomPaintBox32::MouseLeave();
}

// ---------------------------------------------------------------- streaming

void RegisterImage32Classes() {
    static std::once_flag Once;
    // call_once makes registration run once, even when several controls are constructed at the
    // same time.
    std::call_once(Once, [] {
        RegisterClass<TImage32>("TImage32");
        TPublishedProperties<TImage32>("TImage32", "TComponent")
            .Integer("Left", &TImage32::Left, &TImage32::SetLeft)
            .Integer("Top", &TImage32::Top, &TImage32::SetTop)
            .Integer("Width", &TImage32::Width, &TImage32::SetWidth)
            .Integer("Height", &TImage32::Height, &TImage32::SetHeight)
            .Boolean("AutoSize", &TImage32::AutoSize, &TImage32::SetAutoSize)
            .Default(false)
            .Class("Bitmap", &TImage32::Bitmap)
            .Enumeration("BitmapAlign", &TImage32::BitmapAlign, &TImage32::SetBitmapAlign,
                         {"baTopLeft", "baCenter", "baTile", "baCustom"})
            .NoDefault()
            .Color("Color", &TImage32::Color, &TImage32::SetColor)
            .Default(std::int32_t(clWindow))
            .Stored([](TImage32& I) { return !I.ParentColor(); })
            .Boolean("ParentColor", &TImage32::ParentColor, &TImage32::SetParentColor)
            .Default(true)
            .Float("Scale", &TImage32::Scale, &TImage32::SetScale)
            .NoDefault()
            .Enumeration(
                "ScaleMode", &TImage32::ScaleMode, &TImage32::SetScaleMode,
                {"smNormal", "smStretch", "smScale", "smResize", "smOptimal", "smOptimalScaled"})
            .NoDefault()
            .Integer("TabOrder", &TImage32::TabOrder, &TImage32::SetTabOrder)
            .Default(-1)
            .Boolean("Visible", &TImage32::Visible, &TImage32::SetVisible)
            .Default(true)
            .Register();
    });
}
