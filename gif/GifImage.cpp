/*
 * Holds the core of TGIFImage: building it from the module defaults, clearing, whole-image queries
 * that combine the header with every frame, resizing the logical screen against the frames'
 * bounds, finding a palette, adding frames, copying from other graphics, and clipboard exchange.
 * Two caches are shared across these methods: the rendered bitmap FBitmap and the kept palette
 * FGlobalPalette. Any change to the screen size or the frame list frees the bitmap and signals
 * Changed. Painters are stopped before frames are deleted, both in Clear and in the destructor.
 */
#include "gif/GifImage.h"

#include <algorithm>

#include "gif/ColorReduction.h"
#include "platform/classes/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Clipboard.h"

TGIFImage::TGIFImage()
    : FImages(std::make_unique<TGIFImageList>(this)), FHeader(std::make_unique<TGIFHeader>(this)) {
    const TGIFModuleSettings& Defaults = GIFSettings();
    FPaintFlags = Defaults.PaintFlags;
    FReductionMethod = Defaults.ReductionMethod;
    FReductionColorBits = Defaults.ReductionColorBits;
    FDitherKernel = Defaults.DitherKernel;
    FPixelCoding = Defaults.PixelCoding;
    // Clear runs last, so a new image starts with no frames, a 0 x 0 screen, an empty global map
    // and a prepared header.
    Clear();
}

TGIFImage::~TGIFImage() {
    // Running painters are stopped before the survivors are detached, so no painter is still
    // drawing when it loses its image.
    StopPainters();
    DetachPainters();
    // Frames go first: their destructors look for themselves in the list.
    FImages->Clear();
    FHeader->Clear();
}

std::unique_ptr<TGIFImage> TGIFImage::CreateEmpty() {
    auto Image = std::make_unique<TGIFImage>();
    Image->Clear();
    return Image;
}

std::unique_ptr<TGraphic> TGIFImage::NewOfSameClass() const {
    return std::make_unique<TGIFImage>();
}

void TGIFImage::Clear() {
    // Both caches are derived from the frames and the global map that are removed here, so both
    // are dropped along with them.
    StopPainters();
    FreeBitmap();
    FImages->Clear();
    FHeader->ColorMap().Clear();
    FHeader->SetWidth(0);
    FHeader->SetHeight(0);
    FHeader->Prepare();
    FreePalette();
}

void TGIFImage::Warning(TObject* Sender, TGIFSeverity Severity, const std::string& Message) {
    if (OnWarning) OnWarning(Sender, Severity, Message);
}

void TGIFImage::ReportProgress(TProgressStage Stage, int PercentDone, const std::string& Msg) {
    // PercentDone is clamped to 0..100 so it fits the Byte progress value: 150 is sent as 100, and
    // -5 as 0.
    Progress(this, Stage, Byte(std::clamp(PercentDone, 0, 100)), false, TRect{}, Msg);
}

TGIFVersion TGIFImage::Version() const {
    if (FImages->ItemCount() == 0) return gvUnknown;
    // Without frames the answer is gvUnknown even if the header alone would need 89a. The loop
    // stops as soon as a frame needs gv89a.
    TGIFVersion Result = gv87a;
    for (int i = 0; i < FImages->ItemCount() && Result < gv89a; ++i)
        Result = std::max(Result, FImages->FrameAt(i)->Version());
    // A sorted global table or an aspect ratio also needs "89a".
    return std::max(Result, FHeader->Version());
}

int TGIFImage::BitsPerPixel() const {
    int Bits = FHeader->ColorMap().BitsPerPixel();
    for (int i = 0; i < FImages->ItemCount(); ++i)
        Bits = std::max(Bits, FImages->FrameAt(i)->BitsPerPixel());
    return Bits;
}

int TGIFImage::ColorResolution() const {
    int Resolution = FHeader->ColorResolution();
    for (int i = 0; i < FImages->ItemCount(); ++i)
        Resolution = std::max(Resolution, FImages->FrameAt(i)->ColorResolution());
    return Resolution;
}

void TGIFImage::SetWidth(int Value) {
    SetScreenSide(Value, true);
}

void TGIFImage::SetHeight(int Value) {
    SetScreenSide(Value, false);
}

void TGIFImage::SetScreenSide(int Value, bool Horizontal) {
    for (int i = 0; i < FImages->ItemCount(); ++i) {
        const TGIFSubImage* Frame = FImages->FrameAt(i);
        // Every frame is checked before the range is checked. For example, a frame at Left 100
        // with Width 50 makes any width below 150 raise the width error.
        if (Horizontal ? Value < Frame->Left() + Frame->Width()
                       : Value < Frame->Top() + Frame->Height())
            RaiseGIFError(Horizontal ? sGIFWidthTooSmall : sGIFHeightTooSmall);
    }
    if (Value < 0 || Value > 0xFFFF) RaiseGIFError(sGIFInvalidDimensions);
    // Setting the current size keeps the cached bitmap and fires no change.
    if (Value == (Horizontal ? FHeader->Width() : FHeader->Height())) return;
    if (Horizontal)
        FHeader->SetWidth(Value);
    else
        FHeader->SetHeight(Value);
    FreeBitmap();
    Changed(this);
}

namespace {
// Sets the flag for the guard's scope and clears it on the way out, an exception included, so a
// failed palette lookup does not leave Palette() raising forever.
struct TReentryGuard {
    bool& Flag;
    explicit TReentryGuard(bool& f) : Flag(f) { Flag = true; }
    ~TReentryGuard() { Flag = false; }
};
} // namespace

TPalette TGIFImage::Palette() const {
    // A frame without a local table asks the image, which may ask the first
    // frame again: the guard turns that loop into an error.
    if (FGettingPalette) RaiseGIFError(sGIFNoColorTable);
    TReentryGuard Guard(FGettingPalette);
    // Sources are tried in order: the cached bitmap's palette, the kept palette, the web palette
    // when dithering, the global map, then the first frame's palette. Whatever is found is kept in
    // FGlobalPalette for later calls. If no source gives one, the result stays empty.
    if (FBitmap && !FBitmap->Palette().Empty()) return FBitmap->Palette();
    if (!FGlobalPalette.Empty()) return FGlobalPalette;
    if (DoDither())
        FGlobalPalette = WebPalette();
    else if (FHeader->ColorMap().Count() > 0)
        FGlobalPalette = FHeader->ColorMap().ExportPalette();
    else if (FImages->ItemCount() > 0)
        FGlobalPalette = FImages->FrameAt(0)->Palette();
    return FGlobalPalette;
}

void TGIFImage::SetPalette(const TPalette& Value) {
    FGlobalPalette = Value;
    // The bitmap is freed, and the palette marked as modified, only when a bitmap exists and its
    // palette differs from the new one.
    if (FBitmap && !(FBitmap->Palette() == Value)) {
        FreeBitmap();
        FPaletteModified = true;
        Changed(this);
    }
}

void TGIFImage::SetCachedBitmap(std::unique_ptr<TBitmap> Value) {
    FBitmap = std::move(Value);
}

void TGIFImage::FreeBitmap() {
    FBitmap.reset();
}

int TGIFImage::AppendFrame(std::unique_ptr<TGIFSubImage> Frame) {
    if (!Frame) RaiseGIFError(sGIFUnsupportedClass);
    // Only a frame with no image is adopted and may widen the screen. A frame already attached
    // keeps its own image pointer.
    if (Frame->FImage == nullptr) {
        Frame->FImage = this;
        Frame->GrowScreen();
    }
    const int Index = FImages->AppendItem(std::move(Frame));
    FreeBitmap();
    Changed(this);
    return Index;
}

int TGIFImage::AppendFrame(const TPersistent* Source) {
    // The source type is checked before any frame is created, so an unsupported source leaves the
    // image untouched.
    if (!dynamic_cast<const TGraphic*>(Source) && !dynamic_cast<const TGIFSubImage*>(Source) &&
        !dynamic_cast<const TPicture*>(Source))
        RaiseGIFError(sGIFUnsupportedClass);
    auto Frame = std::make_unique<TGIFSubImage>(this);
    Frame->Assign(Source);
    return AppendFrame(std::move(Frame));
}

void TGIFImage::Assign(const TPersistent* Source) {
    if (Source == this) return;
    if (Source == nullptr) {
        Clear();
        return;
    }
    // Copying from another GIF image copies the header, the settings and the event handlers, then
    // copies each frame in turn. Progress is computed in 64 bits: with Count 4, the third frame
    // reports 75.
    if (auto* Other = dynamic_cast<const TGIFImage*>(Source)) {
        Clear();
        FHeader->Assign(&Other->Header());
        FPainterPriority = Other->FPainterPriority;
        FBackdropColor = Other->FBackdropColor;
        FPaintFlags = Other->FPaintFlags;
        FReductionMethod = Other->FReductionMethod;
        FDitherKernel = Other->FDitherKernel;
        FStillFrameIndex = Other->FStillFrameIndex;
        OnWarning = Other->OnWarning;
        OnStartPaint = Other->OnStartPaint;
        OnPaint = Other->OnPaint;
        OnAfterPaint = Other->OnAfterPaint;
        OnLoop = Other->OnLoop;
        OnEndPaint = Other->OnEndPaint;
        const int Count = Other->Images().ItemCount();
        ReportProgress(psStarting, 0, sGIFCopying);
        for (int i = 0; i < Count; ++i) {
            auto Frame = std::make_unique<TGIFSubImage>(this);
            Frame->Assign(Other->Images().FrameAt(i));
            FImages->AppendItem(std::move(Frame));
            ReportProgress(psRunning, int(std::int64_t(i + 1) * 100 / Count), sGIFCopying);
        }
        ReportProgress(psEnding, 100, sGIFCopying);
        Changed(this);
        return;
    }
    // Any other source becomes a single frame. When the frame cannot convert it (EConvertError),
    // the base class's Assign handles the source.
    try {
        Clear();
        auto Frame = std::make_unique<TGIFSubImage>(this);
        Frame->Assign(Source);
        AppendFrame(std::move(Frame));
    } catch (const EConvertError&) {
        TGraphic::Assign(Source);
    }
}

void TGIFImage::AssignTo(TPersistent* Dest) const {
    if (auto* Target = dynamic_cast<TBitmap*>(Dest)) {
        Target->Assign(const_cast<TGIFImage*>(this)->Bitmap());
        return;
    }
    TGraphic::AssignTo(Dest);
}

void TGIFImage::WriteData(TStream& Stream) const {
    // Optimising with the fixed arguments changes this image's frames through const_cast before
    // they are written.
    if (GIFSettings().OptimizeOnStream)
        const_cast<TGIFImage*>(this)->OptimizeFrames(osAllSteps, rdmKeep24Bit, 8, dkNearestColor);
    SaveToStream(Stream);
}

// ----------------------------------------------------------------- clipboard

namespace {
Word GIFClipboardFormat() {
    // The format is registered on first use and reused after that.
    static const Word Format = RegisterClipboardFormat(sGIFImageDescription);
    return Format;
}
} // namespace

void TGIFImage::SaveToClipboardFormat() const {
    if (Empty()) return;
    // The GIF stream is built before the clipboard is opened. The catch below closes the clipboard
    // before any error leaves the method, including the GIF error raised when setting the buffer
    // fails.
    TBytesStream Stream;
    SaveToStream(Stream);
    TClipboard* Board = Clipboard();
    Board->Open();
    try {
        Board->Clear();
        if (TBitmap* Rendered = const_cast<TGIFImage*>(this)->Bitmap()) Board->Assign(Rendered);
        try {
            Board->SetBuffer(GIFClipboardFormat(), Stream.Bytes());
        } catch (const EClipboardException&) {
            RaiseGIFError(sGIFFailedClipboard);
        }
    } catch (...) {
        Board->Close();
        throw;
    }
    Board->Close();
}

void TGIFImage::LoadFromClipboardFormat(Word Format) {
    TClipboard* Board = Clipboard();
    if (Format == GIFClipboardFormat() && Board->HasFormat(Format)) {
        TBytesStream Stream(Board->GetBuffer(GIFClipboardFormat()));
        LoadFromStream(Stream);
        return;
    }
    // Both bitmap formats are read only when the clipboard holds CF_BITMAP, and they arrive as a
    // one-frame image through Assign.
    if ((Format == CF_BITMAP || Format == CF_DIB) && Board->HasFormat(CF_BITMAP)) {
        TBitmap Temp;
        Temp.Assign(Board);
        Assign(&Temp);
        return;
    }
    RaiseGIFError(sGIFUnsupportedClipboardFormat);
}
