/*
 * Turns a GIF image's frames into painted output. GIFFrameTicks and GIFFrameWait turn a frame's
 * delay and the speed percent into a wait in milliseconds. TFrameSource adapts one frame, raw or
 * dithered, into the TGIFFrameView that TGIFComposer or DrawGIFFrame consume. TGIFPainter runs the
 * animation either on its own thread or inline on the caller: it waits between frames, paints each
 * frame on the main thread through OnMain, and registers in the image's PainterList until Ending
 * removes it and clears the owner's reference. TGIFImage builds Paint, Draw and the still Bitmap
 * on these painters and composers, and TGIFSubImage renders its own 8-bit bitmap and mask.
 */
#include "gif/GifPainter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "gif/ColorReduction.h"
#include "gif/Dither.h"
#include "gif/GifImage.h"
#include "platform/base/Rounding.h"
#include "platform/forms/Messages.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/system/Clock.h"

// Gives null when the target holds no bitmap, so callers must check the canvas before drawing.
TCanvas* TGIFBitmapTarget::Canvas() {
    return FBitmap ? FBitmap->Canvas() : nullptr;
}

// ------------------------------------------------------------------ timing

int GIFFrameTicks(bool HasControl, int Delay, bool Threaded) {
    // A frame with no control extension, or with a zero delay, gets the default. Any other delay
    // is raised to the minimum, and only inline painting caps it at the maximum, so a threaded
    // painter can wait longer than the cap.
    if (!HasControl || Delay == 0) return GIFDefaultDelay;
    int ticks = std::max(Delay, GIFMinimumDelay);
    if (!Threaded) ticks = std::min(ticks, GIFMaximumDelay);
    return ticks;
}

// Speed is a percentage: a negative speed never waits, and zero stops the animation (an endless
// wait when threaded, the maximum when inline). Otherwise the ticks in milliseconds, less half the
// previous overrun, are scaled by 100/Speed. For example, a value of 100 at speed 200 gives (10000
// + 100) / 200 = 50.
unsigned GIFFrameWait(int Ticks, int Speed, bool Threaded, std::int64_t Overrun) {
    if (Speed < 0) return 0;
    if (Speed == 0) return Threaded ? INFINITE : unsigned(GIFMaximumDelay * GIFDelayExp);
    const std::int64_t value = std::int64_t(Ticks) * GIFDelayExp - Overrun / 2;
    // value * 100 / Speed, rounded half away from zero as the system's
    // multiply-divide does.
    const std::int64_t product = value * 100;
    const std::int64_t wait = (product >= 0 ? product + Speed / 2 : product - Speed / 2) / Speed;
    // A result outside the 32-bit range falls back to the maximum wait instead of wrapping in the
    // unsigned cast. A negative result, from an overrun larger than the delay, becomes 0.
    if (wait > std::numeric_limits<std::int32_t>::max() ||
        wait < std::numeric_limits<std::int32_t>::min())
        return unsigned(GIFMaximumDelay * GIFDelayExp);
    return wait <= 0 ? 0 : unsigned(wait);
}

// --------------------------------------------------------------- frame view

namespace {

// A frame with no control extension counts as leave-in-place.
int FrameDisposal(const TGIFSubImage& Frame) {
    // Every control extension of the frame sets it; the last one wins.
    int disposal = gdLeaveInPlace;
    const TGIFExtensionList& list = Frame.Extensions();
    for (int i = 0; i < list.ItemCount(); ++i)
        if (auto* gce = dynamic_cast<const TGIFGraphicControlExtension*>(list.ExtensionAt(i)))
            disposal = gce->Disposal();
    return disposal;
}

// A frame's pixels as the composer sees them. When the image dithers, the
// indices are those of the rendered (web-cube) bitmap and the transparent
// pixels are marked with an index the cube does not use.
struct TFrameSource {
    // Points into this object's own vectors, so it is only good while this TFrameSource lives;
    // callers keep the source as a local for as long as they use the view.
    TGIFFrameView View;
    // Filled only on the dithered path: the rendered indices, with the marker at each transparent
    // pixel.
    std::vector<Byte> Indices;
    // RGB triples copied from the rendered bitmap's palette, three bytes per entry.
    std::vector<Byte> Table;
    // One byte (0 or 1) per pixel, unpacked from the 1-bit rows of the mask bitmap.
    std::vector<Byte> Mask;

    // Uses the rendered bitmap when the image dithers and that bitmap is 8-bit and the size of the
    // frame. Otherwise it uses the frame's own indices with its active colour map. The mask is
    // unpacked only for a transparent frame whose mask comes from the source.
    TFrameSource(TGIFSubImage& Frame, int Disposal) {
        View.Left = Frame.Left();
        View.Top = Frame.Top();
        View.Width = Frame.Width();
        View.Height = Frame.Height();
        View.Disposal = Disposal;
        const TGIFGraphicControlExtension* gce = Frame.GraphicControlExtension();
        // -1 unless the frame is transparent and has a control extension.
        const int transparent = Frame.Transparent() && gce ? gce->TransparentColorIndex() : -1;
        if (transparent >= 0 && Frame.MaskFromSource()) {
            const TBitmap* mask = Frame.MaskBitmap();
            Mask.resize(std::size_t(View.Width) * std::size_t(View.Height));
            for (int y = 0; y < View.Height; ++y) {
                const Byte* row = mask->ScanLine(y);
                // Mask rows are read most significant bit first: x = 10 reads byte 1, bit 5.
                for (int x = 0; x < View.Width; ++x)
                    Mask[std::size_t(y) * std::size_t(View.Width) + std::size_t(x)] =
                        (row[x >> 3] >> (7 - (x & 7))) & 1;
            }
            View.Mask = Mask.data();
        }
        TGIFImage* image = Frame.Image();
        if (image && image->DoDither() && !Frame.Empty()) {
            TBitmap* rendered = Frame.RenderedBitmap();
            if (rendered && rendered->PixelFormat() == pf8bit && rendered->Width() == View.Width &&
                rendered->Height() == View.Height) {
                constexpr int marker = 255;
                Indices.resize(std::size_t(View.Width) * std::size_t(View.Height));
                for (int y = 0; y < View.Height; ++y) {
                    const Byte* src = rendered->ScanLine(y);
                    const Byte* original = Frame.Data() + std::size_t(y) * std::size_t(View.Width);
                    Byte* dst = Indices.data() + std::size_t(y) * std::size_t(View.Width);
                    // Transparency is tested on the frame's own index, because dithering changes
                    // the indices.
                    for (int x = 0; x < View.Width; ++x)
                        dst[x] = original[x] == transparent ? Byte(marker) : src[x];
                }
                const TPalette palette = rendered->Palette();
                Table.resize(std::size_t(palette.Count()) * 3);
                for (int i = 0; i < palette.Count(); ++i) {
                    Table[std::size_t(i) * 3] = palette.Entry(i).peRed;
                    Table[std::size_t(i) * 3 + 1] = palette.Entry(i).peGreen;
                    Table[std::size_t(i) * 3 + 2] = palette.Entry(i).peBlue;
                }
                View.Pixels = Indices.data();
                View.ColorTable = Table.data();
                // A 256-entry palette is counted as 255, so the marker index lies outside the
                // colours the view offers.
                View.ColorCount = std::min(palette.Count(), marker);
                View.TransparentIndex = transparent >= 0 ? marker : -1;
                // Skips the raw path below.
                return;
            }
        }
        // An empty frame gives a null pixel pointer.
        View.Pixels = Frame.Empty() ? nullptr : Frame.Data();
        const TGIFColorMap& map = Frame.ActiveColorMap();
        View.ColorTable = map.Data();
        View.ColorCount = map.Count();
        View.TransparentIndex = transparent;
    }
};

// Picks the backdrop colour when one is set, button face when there is no global colour table, and
// otherwise the image's background colour.
TColor PainterBackground(const TGIFImage& Image) {
    if (Image.BackdropColor() != clNone) return Image.BackdropColor();
    if (Image.GlobalColorMap().Count() == 0) return clBtnFace;
    return Image.BackgroundColor();
}

// A main thread ID of 0 counts as being on the main thread.
bool OnMainThread() {
    const TThreadID main = MainThreadID();
    return main == 0 || main == GetCurrentThreadId();
}

// Runs the calls queued for the main thread, when this is the main thread.
void ServeMainQueue() {
    // Keeps calling until CheckSynchronize reports nothing left to run.
    if (OnMainThread())
        while (CheckSynchronize(0)) {
        }
}

// Between the steps of an inline wait the thread's waiting messages are
// taken, as its message loop would take them: each goes to its window,
// except a quit message, which is posted again for the loop it was meant
// for and ends the painting (true). Only the main thread has a queue.
bool TakeThreadMessages() {
    if (!OnMainThread()) return false;
    // Messages posted while these are handled wait for the next step.
    int left = QueuedMessageCount() + 1;
    TMsg message;
    while (left-- > 0 && PeekMessage(message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Posted again with the same exit code, so the outer loop still ends as asked.
            PostQuitMessage(int(message.wParam));
            return true;
        }
        DispatchMessage(message);
    }
    return false;
}

// Buffers larger than this are not made: the frames are then drawn straight
// onto the target.
constexpr std::int64_t MaxBufferPixels = std::int64_t(1) << 26;

} // namespace

// ----------------------------------------------------------------- painter

TGIFPainter::TGIFPainter(TGIFImage* Image, std::shared_ptr<TGIFPaintTarget> Target,
                         const TRect& Rect, TGIFPaintFlags Flags, TGIFPainter** Reference)
    : TThread(true), FImage(Image), FTarget(std::move(Target)),
      FCanvas(FTarget ? FTarget->Canvas() : nullptr), FRect(Rect), FFlags(Flags),
      FReference(Reference), FSpeed(Image ? Image->SpeedPercent() : 100),
      FScreenWidth(Image ? Image->Width() : 0), FScreenHeight(Image ? Image->Height() : 0) {
    // The owner's reference points at the painter from construction on, before it is started.
    if (Reference) *Reference = this;
    // A threaded painter frees itself when done and runs Ending from OnTerminate. The wait event
    // exists only when several frames are stepped at a non-negative speed; without it WaitFrame
    // returns at once.
    if (Threaded()) {
        SetFreeOnTerminate(true);
        OnTerminate = [this](TObject*) { Ending(); };
        if ((FFlags & gpfStepFrames) && FSpeed >= 0 && Image && Image->Images().ItemCount() > 1)
            FWaitEvent = std::make_unique<TEvent>(false, false);
    }
    if (Image == nullptr) return;

    // A buffer is needed only when some frame restores the background or the previous picture, or
    // when each pass clears. Otherwise frames are drawn straight to the target.
    bool restores = false, backs = (FFlags & gpfClearEachPass) != 0;
    const TGIFImageList& frames = Image->Images();
    for (int i = 0; i < frames.ItemCount(); ++i) {
        const int disposal = FrameDisposal(*frames.FrameAt(i));
        restores = restores || disposal == gdRestoreBackground;
        backs = backs || disposal == gdRestoreBackground || disposal == gdRestorePrevious;
    }
    const int w = Rect.Width(), h = Rect.Height();
    // For example, 8192 × 8192 = 2^26 pixels still gets a buffer, but 8192 × 8193 does not.
    if (!backs || w <= 0 || h <= 0 || std::int64_t(w) * h > MaxBufferPixels) return;

    const bool masked = (FFlags & gpfMaskTransparent) != 0;
    const TColor background = PainterBackground(*Image);
    FComposer = std::make_unique<TGIFComposer>(w, h, FScreenWidth, FScreenHeight, background,
                                               masked, (FFlags & gpfTileTarget) != 0);
    // Starts as the background colour and is then overwritten with what the target shows under
    // Rect, so restored areas show the target again.
    TGIFPixelBuffer picture(w, h, GIFPixelOfColor(background));
    TPixelSurface surface;
    if (FCanvas && FCanvas->AcquireSurface(surface)) {
        CopySurfaceToBuffer(surface, Rect.TopLeft(), picture);
        FCanvas->ReleaseSurface(false);
    }
    FComposer->SetPicture(picture);
    // The target's picture becomes the restore background only when transparency is masked and
    // something restores or clears.
    if ((restores || (FFlags & gpfClearEachPass)) && masked) FComposer->SetBackground(picture);
}

// Waits for the thread, then ends the painter if it has not ended yet, so it never stays in the
// image's list.
TGIFPainter::~TGIFPainter() {
    TerminateAndWait();
    if (!FEnded) Ending();
}

// Gives null and clears the reference when there is nothing to paint.
TGIFPainter* TGIFPainter::MakePainter(TGIFImage* Image, TGIFPainter** Reference,
                                      std::shared_ptr<TGIFPaintTarget> Target, TGIFPaintFlags Flags,
                                      const TRect& Rect) {
    if (Image == nullptr || Image->Empty() || Rect.IsEmpty() || !Target) {
        if (Reference) *Reference = nullptr;
        return nullptr;
    }
    // A single frame is painted once, inline.
    if (Image->Images().ItemCount() == 1) Flags &= TGIFPaintFlags(~(gpfThreaded | gpfStepFrames));
    auto* painter = new TGIFPainter(Image, std::move(Target), Rect, Flags, Reference);
    // The event handlers are copied at creation, so later changes to the image's handlers do not
    // reach this painter.
    Image->PainterList().Add(painter);
    painter->OnStartPaint = Image->OnStartPaint;
    painter->OnPaint = Image->OnPaint;
    painter->OnAfterPaint = Image->OnAfterPaint;
    painter->OnLoop = Image->OnLoop;
    painter->OnEndPaint = Image->OnEndPaint;
    if (painter->Threaded()) painter->SetPriority(Image->PainterPriority());
    return painter;
}

// A threaded painter is returned for the caller to start. An inline one runs here and is deleted
// before its captured exception is rethrown; null is returned so the caller never holds a deleted
// painter.
TGIFPainter* TGIFPainter::InternalPaint(TGIFImage* Image, TGIFPainter** Reference,
                                        std::shared_ptr<TGIFPaintTarget> Target,
                                        TGIFPaintFlags Flags, const TRect& Rect) {
    TGIFPainter* painter = MakePainter(Image, Reference, std::move(Target), Flags, Rect);
    if (painter == nullptr || painter->Threaded()) return painter;
    std::unique_ptr<TGIFPainter> owned(painter);
    owned->RunInline();
    std::exception_ptr failure = owned->FException;
    owned.reset();
    if (failure) std::rethrow_exception(failure);
    return nullptr;
}

// Resumes the thread, which was created suspended.
void TGIFPainter::Start() {
    if (Threaded()) Resume();
}

// Setting the event ends a frame wait at once. The thread is resumed so that a suspended painter
// can still run to its end and free itself.
void TGIFPainter::Stop() {
    Terminate();
    if (Threaded()) {
        if (FWaitEvent) FWaitEvent->SetEvent();
        SetPriority(tpNormal);
        Resume();
    }
}

// Picked up by every loop in RunAnimation; the event cuts short a threaded wait.
void TGIFPainter::Restart() {
    FRestart.store(true);
    if (FWaitEvent) FWaitEvent->SetEvent();
}

// Wakes a threaded wait, so termination takes effect before the frame's delay runs out.
void TGIFPainter::TerminatedSet() {
    if (FWaitEvent) FWaitEvent->SetEvent();
}

void TGIFPainter::Execute() {
    RunAnimation();
}

void TGIFPainter::RunInline() {
    RunAnimation();
    if (!FEnded) Ending();
}

// Synchronize is used only when called from the painter's own thread; any other caller runs the
// method directly.
void TGIFPainter::OnMain(const std::function<void()>& Method) {
    if (Threaded() && TThread::CurrentThread() == this)
        Synchronize(Method);
    else
        Method();
}

// The handler is checked again on the main thread, because it may change before the synchronized
// call runs.
void TGIFPainter::Fire(TNotifyEvent& Event) {
    if (!Event || Terminated()) return;
    OnMain([&] {
        if (Event) Event(this);
    });
}

// Returns true when the wait was cut short by a signal, a stop or a restart. WaitOverride replaces
// the whole wait when set.
bool TGIFPainter::WaitFrame(unsigned Ms) {
    if (WaitOverride) return WaitOverride(Ms);
    if (Threaded()) {
        if (!FWaitEvent) return false;
        return FWaitEvent->WaitFor(Ms) == wrSignaled;
    }
    // Inline: short steps, so that a stop or a restart asked from an event
    // handler (run while the main thread's queue is served) ends the wait.
    std::int64_t remaining = std::max<unsigned>(Ms, 1);
    // Wait of 250 ms: steps of 100, 100 and 50.
    std::uint32_t last = timeGetTime();
    while (remaining > 0 && !Terminated() && !FRestart.load()) {
        const unsigned step = unsigned(std::min<std::int64_t>(remaining, 100));
        Sleep(step);
        ServeMainQueue();
        if (TakeThreadMessages()) Stop();
        const std::uint32_t now = timeGetTime();
        // Counts at least the step asked for, so the loop always ends, or the clock's time when
        // Sleep ran longer. The unsigned difference stays right across a wrap of timeGetTime.
        remaining -= std::max<std::int64_t>(step, std::int64_t(now - last));
        last = now;
    }
    return Terminated() || FRestart.load();
}

void TGIFPainter::RunAnimation() {
    try {
        // Set first so the outer loop runs once; each later run needs a Restart.
        FRestart.store(true);
        while (FRestart.load() && !Terminated() && FImage != nullptr) {
            FShownFrame.store(0);
            Fire(OnStartPaint);
            FStarted.store(false);
            FRestart.store(false);
            // One pass unless a loop extension says otherwise.
            int passesLeft = 1; // -1: for ever
            int loopStart = 0;
            bool loopSeen = false;
            // A threaded painter shows its first frame without a wait. Inline painting waits one
            // tick, so the message queue is served before the first frame.
            int nextWait = Threaded() ? 0 : 1;
            std::uint32_t lastTime = timeGetTime();
            std::int64_t lastWait = 0;
            const bool forever = (FFlags & gpfRepeatForever) != 0;
            while ((passesLeft != 0 || forever) && !Terminated() && !FRestart.load() && FImage) {
                FShownFrame.store(loopStart);
                // FStarted is set by PaintFrame, so OnLoop fires only for passes after one that
                // painted.
                if (FStarted.load()) Fire(OnLoop);
                for (;;) {
                    const int shown = FShownFrame.load();
                    if (FImage == nullptr || Terminated() || FRestart.load()) break;
                    TGIFImageList& frames = FImage->Images();
                    // Running past the last frame ends the pass, as does an empty frame.
                    if (shown < 0 || shown >= frames.ItemCount()) break;
                    TGIFSubImage* frame = frames.FrameAt(shown);
                    if (frame->Empty()) break;

                    if (nextWait < 1) {
                        Sleep(0);
                    } else {
                        const std::uint32_t now = timeGetTime();
                        // Time spent beyond the last wait, held as a signed 32-bit value so a
                        // clock wrap does no harm. If a 100 ms wait took 130 ms, the overrun is
                        // 30, and half of it is taken off the next wait before the speed scaling.
                        const std::int64_t overrun =
                            std::int32_t(now - lastTime - std::uint32_t(lastWait));
                        const unsigned wait = GIFFrameWait(nextWait, FSpeed, Threaded(), overrun);
                        FLastComputedWait.store(wait);
                        // An endless wait adds nothing to the overrun.
                        lastWait = wait == INFINITE ? 0 : wait;
                        lastTime = now;
                        // A threaded painter waits only for a positive time, or endlessly at speed
                        // 0. Inline painting always waits at a non-negative speed, at least 1 ms,
                        // so messages are served every frame.
                        const bool mustWait = Threaded() ? (wait > 0 || FSpeed == 0) : FSpeed >= 0;
                        // After an interrupted wait the overrun is measured from now.
                        if (mustWait && WaitFrame(wait)) {
                            lastWait = 0;
                            lastTime = timeGetTime();
                        }
                        if (Terminated() || FRestart.load() || FImage == nullptr) break;
                    }

                    Fire(OnPaint);
                    int disposal = gdLeaveInPlace;
                    const TGIFExtensionList& list = frame->Extensions();
                    for (int e = 0; e < list.ItemCount(); ++e) {
                        const TGIFExtension* extension = list.ExtensionAt(e);
                        // Only the first loop extension met counts, and later passes start at its
                        // frame. A repeat count of 0 loops for ever only when threaded or forced;
                        // inline it leaves just the current pass.
                        if (auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(extension)) {
                            if (!loopSeen) {
                                loopSeen = true;
                                loopStart = shown;
                                passesLeft = loop->RepeatCount;
                                if (Threaded() && (passesLeft == 0 || forever)) passesLeft = -1;
                            }
                        } else if (auto* gce = dynamic_cast<const TGIFGraphicControlExtension*>(
                                       extension)) {
                            disposal = gce->Disposal();
                        }
                    }
                    // Painting always happens on the main thread.
                    OnMain([&] { PaintFrame(frame, disposal); });

                    const TGIFGraphicControlExtension* gce = frame->GraphicControlExtension();
                    // This frame's delay becomes the wait before the next frame.
                    nextWait = GIFFrameTicks(gce != nullptr, gce ? gce->Delay() : 0, Threaded());
                    Fire(OnAfterPaint);
                    // Without stepping only the first frame of the pass is shown.
                    if (!(FFlags & gpfStepFrames)) break;
                    int expected = shown;
                    // The frame advances only if no other thread stored a different frame
                    // meanwhile.
                    FShownFrame.compare_exchange_strong(expected, shown + 1);
                }
                // With a repeat count of 2: after the first pass passesLeft is 1, after the second
                // it is 0, so two passes run.
                if (passesLeft > 0) --passesLeft;
                // More than one pass runs only when frames are stepped and repeats are honoured.
                if (!((FFlags & gpfStepFrames) && (FFlags & gpfHonourRepeats))) break;
            }
        }
    } catch (const Exception&) {
        // Only Exception types are captured. InternalPaint rethrows them for inline painting, and
        // Ending reports them for a threaded painter.
        FException = std::current_exception();
        Terminate();
    }
    // -1 means no frame is shown.
    FShownFrame.store(-1);
    Fire(OnEndPaint);
}

void TGIFPainter::PaintFrame(TGIFSubImage* Frame, int Disposal) {
    if (FImage == nullptr || Terminated()) return;
    // The cached-bitmap target turns invalid once the image drops its picture, and the painter
    // then ends.
    if ((FFlags & gpfValidateTarget) && !FTarget->Valid()) {
        Terminate();
        return;
    }
    TCanvas* canvas = FTarget->Canvas();
    if (canvas == nullptr) return;
    const TFrameSource source(*Frame, Disposal);
    TPixelSurface surface;
    if (!canvas->AcquireSurface(surface)) return;
    try {
        if (FComposer) {
            // With clearing, the buffer is cleared whenever frame 0 of a pass is painted.
            if ((FFlags & gpfClearEachPass) && FShownFrame.load() == 0) FComposer->Clear();
            CopyBufferToSurface(FComposer->Compose(source.View), surface, FRect.TopLeft());
        } else if (Disposal <= gdRestorePrevious) {
            DrawGIFFrame(surface, FRect, FScreenWidth, FScreenHeight, source.View,
                         (FFlags & gpfMaskTransparent) != 0, (FFlags & gpfTileTarget) != 0);
        }
    } catch (...) {
        // The surface is released on failure as well before the error goes on.
        canvas->ReleaseSurface(true);
        throw;
    }
    canvas->ReleaseSurface(true);
    FTarget->Painted(FRect);
    // Tells Draw that the cached picture now holds a frame.
    FStarted.store(true);
}

// FEnded keeps the destructor from ending the painter twice.
void TGIFPainter::Ending() {
    FEnded = true;
    TGIFImage* image = FImage;
    if (image != nullptr) {
        TList* list = image->PainterList().LockList();
        // The reference is cleared only while it still names this painter, so a newer painter's
        // reference is kept.
        if (FReference && *FReference == this) *FReference = nullptr;
        list->Remove(this);
        image->PainterList().UnlockList();
        // A failure of a threaded painter has nobody to raise it to: the
        // image's warning handler hears of it.
        if (FException && Threaded()) {
            try {
                std::rethrow_exception(FException);
            } catch (const Exception& e) {
                image->Warning(this, gsError, e.Message());
            }
        }
    } else if (FReference && *FReference == this) {
        *FReference = nullptr;
    }
    // Every loop tests FImage, so nothing more is painted after this.
    FImage = nullptr;
    FComposer.reset();
}

// ------------------------------------------------------- image: painters

void TGIFImage::StartPainters() {
    // Starts every listed painter under the list's lock.
    TList* list = FPainters.LockList();
    for (int i = 0; i < list->Count(); ++i)
        static_cast<TGIFPainter*>(list->Items(i))->Start();
    FPainters.UnlockList();
}

// Stops every painter, then repeats until no threaded one is listed. Threaded painters leave the
// list only in Ending, which may need a synchronized call that this thread must serve.
void TGIFImage::StopPainters() {
    for (;;) {
        bool threadedLeft = false;
        TList* list = FPainters.LockList();
        for (int i = list->Count() - 1; i >= 0; --i) {
            auto* painter = static_cast<TGIFPainter*>(list->Items(i));
            painter->Stop();
            threadedLeft = threadedLeft || painter->Threaded();
        }
        FPainters.UnlockList();
        if (!threadedLeft) break;
        // An ending painter may be waiting for a call on the main thread.
        ServeMainQueue();
        Sleep(0);
    }
    FreeBitmap();
}

// Terminates and detaches every painter without waiting, then empties the list and forgets the
// draw painter.
void TGIFImage::DetachPainters() {
    TList* list = FPainters.LockList();
    for (int i = 0; i < list->Count(); ++i) {
        auto* painter = static_cast<TGIFPainter*>(list->Items(i));
        painter->Terminate();
        painter->Detach();
    }
    list->Clear();
    FDrawPainter = nullptr;
    FPainters.UnlockList();
}

// Paints with no reference to the painter. Inline painting has already finished here, and null is
// returned.
TGIFPainter* TGIFImage::Paint(TCanvas* ACanvas, const TRect& Rect, TGIFPaintFlags Options) {
    TGIFPainter* painter = TGIFPainter::InternalPaint(
        this, nullptr, std::make_shared<TGIFCanvasTarget>(ACanvas), Options, Rect);
    if (painter) painter->Start();
    return painter;
}

// Dithering needs the dither flag. With the low-colour flag it also needs the AutoDither setting.
bool TGIFImage::DoDither() const {
    if (!(FPaintFlags & gpfDitherFrames)) return false;
    return !((FPaintFlags & gpfDitherLowColor) && !GIFSettings().AutoDither);
}

// Cached after the first call. It composes frames 0 through the still frame, each with its own
// disposal, and copies the rows out as 4 bytes per pixel.
TBitmap* TGIFImage::Bitmap() {
    if (FBitmap) return FBitmap.get();
    if (Empty() || Width() <= 0 || Height() <= 0) return nullptr;
    // The picture after the still frame (frame 0 when none is chosen), at the
    // logical screen size over the painters' background.
    const int count = FImages->ItemCount();
    // A still frame index of 5 in a 3-frame image falls back to frame 0.
    const int last = FStillFrameIndex >= 0 && FStillFrameIndex < count ? FStillFrameIndex : 0;
    TGIFComposer composer(Width(), Height(), Width(), Height(), PainterBackground(*this),
                          (FPaintFlags & gpfMaskTransparent) != 0, false);
    for (int i = 0; i <= last; ++i) {
        TGIFSubImage* frame = FImages->FrameAt(i);
        // Empty frames are skipped and change nothing.
        if (frame->Empty()) continue;
        composer.Compose(TFrameSource(*frame, FrameDisposal(*frame)).View);
    }
    auto bitmap = std::make_unique<TBitmap>(Width(), Height(), pf32bit);
    const TGIFPixelBuffer& shown = composer.Shown();
    for (int y = 0; y < Height(); ++y)
        std::memcpy(bitmap->ScanLine(y), shown.Row(y), std::size_t(Width()) * 4);
    FBitmap = std::move(bitmap);
    return FBitmap.get();
}

namespace {

// The image's cached picture, looked up at each painting: the image may drop
// it (a frame added, the palette changed) while its painter still runs.
class TCachedBitmapTarget : public TGIFPaintTarget {
public:
    explicit TCachedBitmapTarget(TGIFImage* Image) : FImage(Image) {}
    TCanvas* Canvas() override {
        TBitmap* bitmap = FImage->CachedBitmap();
        return bitmap ? bitmap->Canvas() : nullptr;
    }
    // Turns false once the image drops its cached bitmap.
    bool Valid() override { return FImage->CachedBitmap() != nullptr; }

private:
    TGIFImage* FImage;
};

// Stops one painter if it is still listed, then serves the main queue until a threaded one has
// left the list.
void StopOnePainter(TGIFImage& Image, TGIFPainter* Painter) {
    for (;;) {
        TList* list = Image.PainterList().LockList();
        const bool listed = list->IndexOf(Painter) >= 0;
        if (listed) Painter->Stop();
        const bool wait = listed && Painter->Threaded();
        Image.PainterList().UnlockList();
        if (!wait) return;
        ServeMainQueue();
        Sleep(0);
    }
}

// Tiling steps by the bitmap size: in a Rect 250 wide from 0, a bitmap 100 wide is drawn at x = 0,
// 100 and 200. The minimum of 1 keeps a zero-size bitmap from looping for ever.
void DrawCachedBitmap(TCanvas* ACanvas, const TRect& Rect, TBitmap* Bitmap, bool Tile) {
    if (!Tile) {
        ACanvas->StretchDraw(Rect, Bitmap);
        return;
    }
    const int w = std::max(Bitmap->Width(), 1), h = std::max(Bitmap->Height(), 1);
    for (int x = Rect.Left; x < Rect.Right; x += w)
        for (int y = Rect.Top; y < Rect.Bottom; y += h)
            ACanvas->Draw(x, y, Bitmap);
}

} // namespace

void TGIFImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
    // FDrawing blocks nested drawing, and the guard clears it on every exit.
    if (FDrawing || Empty() || ACanvas == nullptr) return;
    FDrawing = true;
    struct TGuard {
        bool& Flag;
        ~TGuard() { Flag = false; }
    } guard{FDrawing};

    const int count = FImages->ItemCount();
    // One frame, or no stepping, draws the still frame alone.
    if (count == 1 || !(FPaintFlags & gpfStepFrames)) {
        const int index = FStillFrameIndex >= 0 && FStillFrameIndex < count ? FStillFrameIndex : 0;
        FImages->FrameAt(index)->Draw(ACanvas, Rect, (FPaintFlags & gpfMaskTransparent) != 0,
                                      (FPaintFlags & gpfTileTarget) != 0);
        return;
    }
    const bool direct = (FPaintFlags & gpfDirectToCanvas) != 0;
    // A cached picture is reused unless painting goes direct. A direct painter is renewed only for
    // a new canvas or Rect; without direct painting a new painter is made each time the cache is
    // missing.
    if (!FBitmap || direct) {
        FPainters.LockList();
        TGIFPainter* current = FDrawPainter;
        const bool renew = current == nullptr || !direct || current->Canvas() != ACanvas ||
                           !(current->Rect() == Rect);
        FPainters.UnlockList();
        if (renew) {
            if (current) StopOnePainter(*this, current);
            TGIFPainter* painter = nullptr;
            if (direct) {
                painter = TGIFPainter::InternalPaint(this, &FDrawPainter,
                                                     std::make_shared<TGIFCanvasTarget>(ACanvas),
                                                     FPaintFlags, Rect);
            } else {
                auto bitmap = std::make_unique<TBitmap>(Width(), Height(), pf32bit);
                // The cache starts as a copy of the canvas under Rect, so transparent parts show
                // what was there.
                bitmap->Canvas()->CopyRect({0, 0, Width(), Height()}, ACanvas, Rect);
                FBitmap = std::move(bitmap);
                painter = TGIFPainter::InternalPaint(this, &FDrawPainter,
                                                     std::make_shared<TCachedBitmapTarget>(this),
                                                     FPaintFlags, {0, 0, Width(), Height()});
            }
            if (painter) painter->Start();
        }
        if (direct) return;
        // The first frame must be there before the cached picture is shown.
        for (;;) {
            TList* list = FPainters.LockList();
            TGIFPainter* painter = FDrawPainter;
            const bool ready =
                painter == nullptr || list->IndexOf(painter) < 0 || painter->Started();
            FPainters.UnlockList();
            if (ready) break;
            // Loops straight back when a call was run.
            if (OnMainThread() && CheckSynchronize(1)) continue;
            Sleep(0);
        }
    }
    if (FBitmap) DrawCachedBitmap(ACanvas, Rect, FBitmap.get(), (FPaintFlags & gpfTileTarget) != 0);
}

// --------------------------------------------------------- frame rendering

TBitmap* TGIFSubImage::RenderedBitmap() {
    // Returns the cached bitmap when there is one and reports progress around rendering.
    if (FBitmap) return FBitmap.get();
    if (Empty()) return nullptr;
    if (FImage) FImage->ReportProgress(psStarting, 0, sGIFRendering);
    try {
        const int w = Width(), h = Height();
        auto bitmap = std::make_unique<TBitmap>(w, h, pf8bit);
        const bool dither = FImage && FImage->DoDither();
        bitmap->SetPalette(Palette());
        const TGIFColorMap& map = ActiveColorMap();
        if (dither) {
            TNetscapeColorLookup lookup;
            TFloydSteinbergDitherer engine(lookup, w);
            for (int y = 0; y < h; ++y) {
                const Byte* src = Data() + std::size_t(y) * std::size_t(w);
                Byte* dst = bitmap->ScanLine(y);
                for (int n = 0; n < w; ++n) {
                    // Pixels are visited in the column order the ditherer gives.
                    const int x = engine.Column();
                    int red = 0, green = 0, blue = 0;
                    // An index outside the colour map renders as black.
                    if (src[x] < map.Count()) {
                        const Byte* t = map.Data() + src[x] * 3;
                        red = t[0];
                        green = t[1];
                        blue = t[2];
                    }
                    int r, g, b;
                    dst[x] = Byte(engine.Dither(red, green, blue, r, g, b));
                }
                engine.NextLine();
            }
        } else {
            for (int y = 0; y < h; ++y)
                std::memcpy(bitmap->ScanLine(y), Data() + std::size_t(y) * std::size_t(w),
                            std::size_t(w));
        }
        // A mask is made only when the frame is transparent, has a control extension and needs
        // one.
        if (FTransparent && FGCE && FNeedMask) {
            // 1 marks a transparent pixel (the target shows through).
            const Byte t = FGCE->TransparentColorIndex();
            const Byte* pixels = Data();
            SetMask(MakeGIFMask(w, h, [&](int x, int y) {
                return pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] == t;
            }));
        }
        FBitmap = std::move(bitmap);
    } catch (const EAbort&) {
        if (FImage) FImage->ReportProgress(psEnding, 0, sGIFRendering);
        return nullptr;
    } catch (...) {
        if (FImage) FImage->ReportProgress(psEnding, 0, sGIFRendering);
        throw;
    }
    if (FImage) FImage->ReportProgress(psEnding, 100, sGIFRendering);
    return FBitmap.get();
}

void TGIFSubImage::Draw(TCanvas* ACanvas, const TRect& Rect, bool DoTransparent, bool DoTile) {
    if (ACanvas == nullptr || Empty()) return;
    // Transparency is masked only when asked for and the frame has a transparent control
    // extension.
    const bool masked = DoTransparent && FTransparent && FGCE != nullptr;
    const TFrameSource source(*this, FrameDisposal(*this));
    TPixelSurface surface;
    if (!ACanvas->AcquireSurface(surface)) return;
    // Without an image, the frame's own size serves as the screen size.
    const int sw = FImage ? FImage->Width() : Width();
    const int sh = FImage ? FImage->Height() : Height();
    try {
        DrawGIFFrame(surface, Rect, sw, sh, source.View, masked, DoTile);
    } catch (...) {
        ACanvas->ReleaseSurface(true);
        throw;
    }
    ACanvas->ReleaseSurface(true);
}
