/*
 * Exercises the GIF painting path end to end: the timing helpers that turn frame delays into
 * waits, the composer that applies disposal methods to a pixel buffer, inline and threaded
 * TGIFPainter runs, and the still and animated drawing a canvas does with a TGIFImage. Inline runs
 * replace the painter's waiting with WaitOverride and the clock with TFakeClock, so each requested
 * wait is recorded and time moves only by what the test adds. Threaded tests start a painter and
 * serve the main thread's synchronize queue with PumpUntil, because painting and events are
 * expected on that thread. Several tests check the image's painter list, since a painter joins it
 * on creation and leaves it when deleted or stopped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "support/AnimationFixtures.h"
#include "gif/GifPainter.h"
#include "platform/forms/Messages.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Metafile.h"
#include "platform/system/Clock.h"

namespace {

// TColor keeps red in its low byte and blue in its high byte, so these are pure red, green, blue
// and white.
constexpr TColor Red = 0x0000FF, Green = 0x00FF00, Blue = 0xFF0000, White = 0xFFFFFF;
// Pixel values in the form GIFPixelOfColor produces, so composed buffers and bitmap reads can be
// compared with plain vectors.
const std::uint32_t R = GIFPixelOfColor(Red), G = GIFPixelOfColor(Green), B = GIFPixelOfColor(Blue),
                    W = GIFPixelOfColor(White);

// Builds a frameless image whose logical screen is Width x Height; tests then add frames with
// AddFrame or AppendFrame.
std::unique_ptr<TGIFImage> NewImage(int Width, int Height) {
    auto image = TGIFImage::CreateEmpty();
    image->Header().SetWidth(Width);
    image->Header().SetHeight(Height);
    return image;
}

// Reads the bitmap row by row from the top, left to right, converting each colour so the result
// lines up with R, G, B, W and K.
std::vector<std::uint32_t> BitmapPixels(TBitmap& Bitmap) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < Bitmap.Height(); ++y)
        for (int x = 0; x < Bitmap.Width(); ++x)
            out.push_back(GIFPixelOfColor(Bitmap.PixelColor(x, y)));
    return out;
}

// A clock that only moves when a painter "waits": waits cost no real time
// and the overrun of every wait is exactly what the test says.
class TFakeClock {
public:
    // Installs itself as the process clock source; the lambda captures this, so only one
    // TFakeClock should be alive at a time and it must outlive every painter that reads the clock.
    TFakeClock() {
        SetClockSourceForTesting([this] { return FNow.load(); });
    }
    // Clears the source so no later reader calls into this object once it is destroyed.
    ~TFakeClock() { SetClockSourceForTesting(nullptr); }
    // The only way this clock moves; RunInline calls it from the wait override with the wait plus
    // the chosen overrun.
    void Advance(std::uint64_t Ms) { FNow += Ms; }

private:
    // Atomic so the clock source and Advance can read and write it without a lock.
    std::atomic<std::uint64_t> FNow{1000000};
};

// Three frames of a 3 x 1 screen with delays 0, 1 and 5000.
std::unique_ptr<TGIFImage> ThreeFrames() {
    auto image = NewImage(3, 1);
    // Frame 0 fills the screen with red and frames 1 and 2 each cover one pixel, so once all three
    // are shown the screen reads R, G, B.
    AddFrame(*image, {0, 0, 3, 1, {0, 0, 0}, {Red}, -1, 0, 0});
    AddFrame(*image, {1, 0, 1, 1, {0}, {Green}, -1, 0, 1});
    AddFrame(*image, {2, 0, 1, 1, {0}, {Blue}, -1, 0, 5000});
    return image;
}

// What one inline run recorded: each requested wait in milliseconds, ShownFrame at each
// OnAfterPaint, and the order of start, loop and end events.
struct TRun {
    std::vector<unsigned> Waits;
    std::vector<int> Shown;
    std::vector<std::string> Events;
};

// Runs an inline painter on Target with the waiting replaced.
TRun RunInline(TGIFImage& Image, TGIFPaintFlags Flags, TBitmap& Target, TFakeClock& Clock,
               unsigned Overrun = 0) {
    TRun run;
    // Each handler records into run; every call of RunInline replaces all four handlers before
    // painting.
    Image.OnStartPaint = [&](TObject*) { run.Events.push_back("start"); };
    Image.OnLoop = [&](TObject*) { run.Events.push_back("loop"); };
    Image.OnEndPaint = [&](TObject* Sender) {
        run.Events.push_back("end");
        // By the time OnEndPaint fires the painter reports no shown frame, -1.
        EXPECT_EQ(static_cast<TGIFPainter*>(Sender)->ShownFrame(), -1);
    };
    Image.OnAfterPaint = [&](TObject* Sender) {
        run.Shown.push_back(static_cast<TGIFPainter*>(Sender)->ShownFrame());
    };
    // MakePainter only builds the painter; RunInline below runs it, over a rectangle covering the
    // whole bitmap.
    TGIFPainter* painter =
        TGIFPainter::MakePainter(&Image, nullptr, std::make_shared<TGIFBitmapTarget>(&Target),
                                 Flags, {0, 0, Target.Width(), Target.Height()});
    EXPECT_NE(painter, nullptr);
    if (!painter) return run;
    // Each wait is logged and the fake clock moved by the wait plus Overrun, so the painter finds
    // it woke Overrun ms late; returning false lets painting go on. With Overrun 20 the waits 120
    // and 36 become 110 and 26.
    painter->WaitOverride = [&](unsigned Ms) {
        run.Waits.push_back(Ms);
        Clock.Advance(Ms + Overrun);
        return false;
    };
    // Creating the painter registered it in the image's painter list; each LockList must be paired
    // with UnlockList.
    EXPECT_EQ(Image.PainterList().LockList()->Count(), 1);
    Image.PainterList().UnlockList();
    painter->RunInline();
    delete painter;
    // Deleting the painter has taken it out of the list again.
    EXPECT_EQ(Image.PainterList().LockList()->Count(), 0);
    Image.PainterList().UnlockList();
    return run;
}

} // namespace

// ------------------------------------------------------------------ timing

TEST(PainterTiming, FrameTicks) {
    // Delay 0 gives 10 ticks, delay 1 with the third flag gives 3, delay 7 is kept, and 5000 stays
    // 5000 with the third flag but drops to 1000 without it.
    EXPECT_EQ(GIFFrameTicks(false, 0, true), 10);
    EXPECT_EQ(GIFFrameTicks(true, 0, false), 10);
    EXPECT_EQ(GIFFrameTicks(true, 1, true), 3);
    EXPECT_EQ(GIFFrameTicks(true, 7, false), 7);
    EXPECT_EQ(GIFFrameTicks(true, 5000, true), 5000);
    EXPECT_EQ(GIFFrameTicks(true, 5000, false), 1000);
}

TEST(PainterTiming, WaitFromTicksSpeedAndOverrun) {
    // At speed 100 a tick costs 12 ms: 10 -> 120, 3 -> 36, 5000 -> 60000; speed 200 halves these
    // to 60 and 18.
    EXPECT_EQ(GIFFrameWait(10, 100, true, 0), 120u);
    EXPECT_EQ(GIFFrameWait(3, 100, true, 0), 36u);
    EXPECT_EQ(GIFFrameWait(5000, 100, true, 0), 60000u);
    EXPECT_EQ(GIFFrameWait(1000, 100, false, 0), 12000u);
    EXPECT_EQ(GIFFrameWait(10, 200, true, 0), 60u);
    EXPECT_EQ(GIFFrameWait(3, 200, true, 0), 18u);
    // Half the overrun (toward zero) is taken off: 120 - 7 = 113.
    EXPECT_EQ(GIFFrameWait(10, 100, true, 15), 113u);
    // A negative overrun lengthens the wait by half of it, 120 + 7 = 127; an overrun far larger
    // than the wait gives 0 rather than wrapping.
    EXPECT_EQ(GIFFrameWait(10, 100, true, -15), 127u);
    EXPECT_EQ(GIFFrameWait(1, 100, true, 1000), 0u);
    // 36 * 100 / 300 = 12; 36 * 100 / 800 = 4.5 -> 5 (half away from zero).
    EXPECT_EQ(GIFFrameWait(3, 300, true, 0), 12u);
    EXPECT_EQ(GIFFrameWait(3, 800, true, 0), 5u);
    // Speed 0 waits forever when the third argument is true and 12000 ms when it is false; a
    // negative speed never waits either way.
    EXPECT_EQ(GIFFrameWait(10, 0, true, 0), INFINITE);
    EXPECT_EQ(GIFFrameWait(10, 0, false, 0), 12000u);
    EXPECT_EQ(GIFFrameWait(10, -5, true, 0), 0u);
    EXPECT_EQ(GIFFrameWait(10, -5, false, 0), 0u);
}

// ------------------------------------------------------------- composition

TEST(PainterComposition, DisposalMethodsComposeExactly) {
    // Four RGB entries of three bytes each, in red, green, blue order.
    const Byte table[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}; // R, G, B, W
    // Palette indices: red is three pixels of index 0, the others a single pixel each.
    const Byte red[] = {0, 0, 0}, green = 1, blue = 2, white = 3;
    TGIFComposer c(3, 1, 3, 1, clBlack, true, false);
    auto view = [&](int Left, int Width, const Byte* Pixels, int Disposal) {
        TGIFFrameView v;
        v.Left = Left;
        v.Width = Width;
        v.Height = 1;
        v.Pixels = Pixels;
        v.ColorTable = table;
        v.ColorCount = 4;
        v.Disposal = Disposal;
        return v;
    };
    const std::uint32_t K = GIFPixelOfColor(clBlack);
    using P = std::vector<std::uint32_t>;
    // Disposal 1 leaves the frame in place for the next one to draw over.
    EXPECT_EQ(c.Compose(view(0, 3, red, 1)).Pixels(), (P{R, R, R}));
    // Restore to background: shown with the frame, then its area cleared.
    EXPECT_EQ(c.Compose(view(1, 1, &green, 2)).Pixels(), (P{R, G, R}));
    // Restore to previous: the next frame finds the picture before it.
    EXPECT_EQ(c.Compose(view(2, 1, &blue, 3)).Pixels(), (P{R, K, B}));
    // Disposal 0 also keeps what was drawn; the white pixel lands on R, K, R because disposal 3
    // undid the blue one.
    EXPECT_EQ(c.Compose(view(0, 1, &white, 0)).Pixels(), (P{W, K, R}));
    // Disposal values above 3 draw nothing.
    EXPECT_EQ(c.Compose(view(1, 1, &green, 5)).Pixels(), (P{W, K, R}));
    // Clear returns the shown picture to black, the colour given to the composer.
    c.Clear();
    EXPECT_EQ(c.Shown().Pixels(), (P{K, K, K}));
}

TEST(PainterComposition, RestoringCopiesTheBackgroundPictureWhenMasking) {
    const Byte table[] = {255, 0, 0, 0, 255, 0};
    const Byte pixels[] = {0, 1};
    TGIFFrameView v;
    v.Width = 2;
    v.Height = 1;
    v.Pixels = pixels;
    v.ColorTable = table;
    v.ColorCount = 2;
    v.TransparentIndex = 1;
    v.Disposal = 2;
    // Background picture: white, with blue at x = 1 where the frame's transparent pixel falls.
    TGIFPixelBuffer behind(2, 1, W);
    behind.Row(0)[1] = B;
    // Both passes share v; Disposal is put back to 2 at the end of each pass so the second starts
    // alike.
    for (bool masked : {true, false}) {
        TGIFComposer c(2, 1, 2, 1, Green, masked, false);
        c.SetPicture(behind);
        c.SetBackground(behind);
        // Unmasked, the transparent index is drawn in its own colour.
        EXPECT_EQ(c.Compose(v).Pixels(), (std::vector<std::uint32_t>{R, masked ? B : G}));
        // The second compose meets what disposal 2 left: masked, x = 1 was restored from the
        // picture and shows B through the transparent pixel, where a restore to the colour would
        // have left green.
        v.Disposal = 1;
        EXPECT_EQ(c.Compose(v).Pixels(), (std::vector<std::uint32_t>{R, masked ? B : G}))
            << "restored from " << (masked ? "the picture" : "the colour");
        v.Disposal = 2;
    }
}

TEST(PainterComposition, ScaledAndTiledDrawing) {
    const Byte table[] = {255, 0, 0, 0, 255, 0};
    const Byte pixels[] = {0, 1};
    TGIFFrameView v;
    v.Left = 1;
    v.Width = 2;
    v.Height = 1;
    v.Pixels = pixels;
    v.ColorTable = table;
    v.ColorCount = 2;
    // Screen 3 x 1 stretched over 6 x 2 at (1, 1) of an 8 x 4 target.
    TGIFPixelBuffer target(8, 4, W);
    // Scale is 2 across (6 / 3) and 2 down, so screen x = 1..2 maps to target x = 3..6 and the one
    // screen row to target rows 1 and 2.
    DrawGIFFrame(target.Surface(), {1, 1, 7, 3}, 3, 1, v, true, false);
    for (int y = 0; y < 4; ++y) {
        const bool inside = y == 1 || y == 2;
        const std::vector<std::uint32_t> row(target.Row(y), target.Row(y) + 8);
        EXPECT_EQ(row, inside ? (std::vector<std::uint32_t>{W, W, W, R, R, G, G, W})
                              : std::vector<std::uint32_t>(8, W))
            << "row " << y;
    }
    // The frame's own target area: left 1 + 1 * 2 = 3, right 1 + 3 * 2 = 7, top and bottom as the
    // rectangle.
    EXPECT_EQ(ScaleFrameRect({1, 1, 7, 3}, 3, 1, v), (TRect{3, 1, 7, 3}));
    // Tiled: the frame at its own size, again every screen width across and
    // every screen height down.
    TGIFPixelBuffer tiled(7, 2, W);
    // Tiles start at x = 0 and 3, putting the frame at 1..2 and 4..5; the next tile would put it
    // at 7, past the 7-wide target.
    DrawGIFFrame(tiled.Surface(), {0, 0, 7, 2}, 3, 1, v, true, true);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::vector<std::uint32_t>(tiled.Row(y), tiled.Row(y) + 7),
                  (std::vector<std::uint32_t>{W, R, G, W, R, G, W}));
}

// ------------------------------------------------------------ inline painter

TEST(PainterInline, WaitsEachFrameDelayAtTheImageSpeed) {
    TFakeClock clock;
    auto image = ThreeFrames();
    TBitmap target(3, 1, pf32bit);
    TRun run = RunInline(*image, gpfStepFrames, target, clock);
    // One tick before the first frame, then 10 ticks (delay 0) and 3 (delay 1).
    EXPECT_EQ(run.Waits, (std::vector<unsigned>{12, 120, 36}));
    EXPECT_EQ(run.Shown, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(run.Events, (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(BitmapPixels(target), (std::vector<std::uint32_t>{R, G, B}));

    image->SetSpeedPercent(200);
    EXPECT_EQ(RunInline(*image, gpfStepFrames, target, clock).Waits,
              (std::vector<unsigned>{6, 60, 18}));
    // A late wake-up shortens the next wait by half the delay.
    image->SetSpeedPercent(100);
    // Overrun 20 leaves the first wait at 12 and takes 10 off each later one: 120 - 10 and 36 -
    // 10.
    EXPECT_EQ(RunInline(*image, gpfStepFrames, target, clock, 20).Waits,
              (std::vector<unsigned>{12, 110, 26}));
}

TEST(PainterInline, LongDelayCappedAndNegativeSpeedNeverWaits) {
    TFakeClock clock;
    auto image = ThreeFrames();
    // Order becomes delays 5000, 0, 1: waits are 12 before the first frame, 5000 ticks capped to
    // 1000 (12000 ms), then 10 ticks (120 ms).
    image->Images().MoveItem(2, 0); // the 5000-tick frame first
    TBitmap target(3, 1, pf32bit);
    EXPECT_EQ(RunInline(*image, gpfStepFrames, target, clock).Waits,
              (std::vector<unsigned>{12, 12000, 120}));
    // A negative speed skips every wait, the one before the first frame included.
    image->SetSpeedPercent(-1);
    EXPECT_TRUE(RunInline(*image, gpfStepFrames, target, clock).Waits.empty());
}

TEST(PainterInline, LoopCountHonouredOnlyWithStepAndHonourFlags) {
    TFakeClock clock;
    auto image = ThreeFrames();
    TGIFSubImage* first = image->Images().FrameAt(0);
    first->Extensions().AppendItem(TGIFAppExtNSLoop::CreateForFrame(first));
    // AppendItem puts the loop extension after the frame's existing extension, which is why it is
    // read back at index 1.
    auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(first->Extensions().ExtensionAt(1));
    ASSERT_NE(loop, nullptr);
    TBitmap target(3, 1, pf32bit);

    loop->RepeatCount = 3;
    // RepeatCount 3 plays the frames three times in all, with a loop event before each replay and
    // a single start and end.
    TRun three = RunInline(*image, gpfStepFrames | gpfHonourRepeats, target, clock);
    EXPECT_EQ(three.Shown, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(three.Events, (std::vector<std::string>{"start", "loop", "loop", "end"}));
    // Without gpfHonourRepeats the count is ignored and the frames play once.
    EXPECT_EQ(RunInline(*image, gpfStepFrames, target, clock).Shown, (std::vector<int>{0, 1, 2}));
    // "Forever" plays once inline.
    loop->RepeatCount = 0;
    EXPECT_EQ(RunInline(*image, gpfStepFrames | gpfHonourRepeats, target, clock).Shown,
              (std::vector<int>{0, 1, 2}));
    // Without stepping only the first frame is shown.
    EXPECT_EQ(RunInline(*image, gpfHonourRepeats, target, clock).Shown, (std::vector<int>{0}));
}

TEST(PainterInline, DisposalAndBackdropOnTheTarget) {
    TFakeClock clock;
    auto image = NewImage(3, 1);
    // The backdrop is blue, yet no blue appears below: with masking, disposal restores what the
    // target held.
    image->SetBackdropColor(Blue);
    // Frame 0 has transparent index 1 (green) and disposal 2; frame 1 is a white pixel at screen x
    // = 2.
    AddFrame(*image, {0, 0, 3, 1, {0, 1, 0}, {Red, Green}, 1, 2, 0});
    AddFrame(*image, {2, 0, 1, 1, {0}, {White}, -1, 1, 0});
    TBitmap target(4, 1, pf32bit);
    target.Canvas()->Brush()->SetColor(clBlack);
    target.Canvas()->FillRect({0, 0, 4, 1});
    std::vector<std::vector<std::uint32_t>> pictures;
    image->OnAfterPaint = [&](TObject*) { pictures.push_back(BitmapPixels(target)); };
    TGIFPainter* painter =
        TGIFPainter::MakePainter(image.get(), nullptr, std::make_shared<TGIFBitmapTarget>(&target),
                                 gpfStepFrames | gpfMaskTransparent, {1, 0, 4, 1});
    ASSERT_NE(painter, nullptr);
    painter->WaitOverride = [&](unsigned) { return false; };
    painter->RunInline();
    delete painter;
    const std::uint32_t K = GIFPixelOfColor(clBlack);
    ASSERT_EQ(pictures.size(), 2u);
    // The transparent pixel shows what the target held; outside the
    // rectangle nothing changes.
    EXPECT_EQ(pictures[0], (std::vector<std::uint32_t>{K, R, K, R}));
    // The first frame's area is restored from the captured target area.
    EXPECT_EQ(pictures[1], (std::vector<std::uint32_t>{K, K, K, W}));
}

TEST(PainterInline, StopFromAnEventEndsThePainting) {
    TFakeClock clock;
    auto image = ThreeFrames();
    TBitmap target(3, 1, pf32bit);
    int frames = 0;
    image->OnAfterPaint = [&](TObject* Sender) {
        // Stop is called inside the second OnAfterPaint, so frame 2 is never painted.
        if (++frames == 2) static_cast<TGIFPainter*>(Sender)->Stop();
    };
    bool ended = false;
    image->OnEndPaint = [&](TObject*) { ended = true; };
    TGIFPainter* painter =
        TGIFPainter::MakePainter(image.get(), nullptr, std::make_shared<TGIFBitmapTarget>(&target),
                                 gpfStepFrames, {0, 0, 3, 1});
    painter->WaitOverride = [](unsigned) { return false; };
    painter->RunInline();
    delete painter;
    EXPECT_EQ(frames, 2);
    // No event once the painter is asked to end.
    EXPECT_FALSE(ended);
}

// While an inline painter waits, the thread's messages reach their windows;
// a quit message ends the painting and is left for the loop it was meant for.
TEST(PainterInline, WaitTakesTheThreadsMessagesAndHandsQuitOn) {
    auto image = NewImage(2, 1);
    AddFrame(*image, {0, 0, 2, 1, {0, 0}, {Red}, -1, 0, 3});
    AddFrame(*image, {0, 0, 2, 1, {0, 0}, {Green}, -1, 0, 3});
    std::vector<UINT> received;
    // The window's handler logs every message it receives.
    HWND window = AllocateHWnd([&](TMessage& M) { received.push_back(M.Msg); });
    PostMessage(window, WM_USER + 1);
    // Both messages are queued before painting, and no WaitOverride is set, so the painter's real
    // wait is the first to meet them.
    PostQuitMessage(7);
    std::vector<int> shown;
    image->OnAfterPaint = [&](TObject* Sender) {
        shown.push_back(static_cast<TGIFPainter*>(Sender)->ShownFrame());
    };
    TBitmap target(2, 1, pf32bit);
    TGIFPainter* painter =
        TGIFPainter::MakePainter(image.get(), nullptr, std::make_shared<TGIFBitmapTarget>(&target),
                                 gpfStepFrames | gpfRepeatForever, {0, 0, 2, 1});
    // gpfRepeatForever would keep painting; only the quit message ends this run.
    painter->RunInline();
    delete painter;
    EXPECT_EQ(received, std::vector<UINT>{WM_USER + 1});
    EXPECT_TRUE(shown.empty()); // ended at its first wait
    TMsg quit;
    // The quit message is back on the queue with its exit code 7 intact.
    ASSERT_TRUE(PeekMessage(quit, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(quit.message, WM_QUIT);
    EXPECT_EQ(quit.wParam, 7u);
    DeallocateHWnd(window);
}

TEST(PainterInline, InvalidTargetEndsWithoutDrawing) {
    struct TGoneTarget : TGIFBitmapTarget {
        using TGIFBitmapTarget::TGIFBitmapTarget;
        // Always reports itself invalid; gpfValidateTarget makes the painter check it.
        bool Valid() override { return false; }
    };
    TFakeClock clock;
    auto image = ThreeFrames();
    TBitmap target(3, 1, pf32bit);
    target.Canvas()->Brush()->SetColor(clWhite);
    target.Canvas()->FillRect({0, 0, 3, 1});
    TGIFPainter::InternalPaint(image.get(), nullptr, std::make_shared<TGoneTarget>(&target),
                               gpfStepFrames | gpfValidateTarget, {0, 0, 3, 1});
    // The white fill is unchanged, so the frames never reached the bitmap.
    EXPECT_EQ(BitmapPixels(target), (std::vector<std::uint32_t>{W, W, W}));
}

// ------------------------------------------------------------ threaded painter

namespace {

// Serves the main thread's queue until Done() or about two seconds passed.
template <class F> bool PumpUntil(F Done) {
    // Each round serves the main thread's queue for up to 5 ms; Done is tested once more after the
    // loop so the result holds when the last round made it true.
    for (int i = 0; i < 400 && !Done(); ++i)
        CheckSynchronize(5);
    return Done();
}

// Counts the registered painters while holding the list's lock.
int PainterCount(TGIFImage& Image) {
    const int n = Image.PainterList().LockList()->Count();
    Image.PainterList().UnlockList();
    return n;
}

} // namespace

TEST(PainterThreaded, LoopCountZeroRepeatsUntilStopped) {
    InitThreads();
    auto image = ThreeFrames();
    TGIFSubImage* first = image->Images().FrameAt(0);
    // A loop extension with RepeatCount left as created; the threaded painter repeats until
    // StopPainters instead of playing once as inline runs do.
    first->Extensions().AppendItem(TGIFAppExtNSLoop::CreateForFrame(first));
    TBitmap target(3, 1, pf32bit);
    std::vector<int> shown;
    std::atomic<bool> ended{false};
    image->OnAfterPaint = [&](TObject* Sender) {
        // Painting and events run on the main thread.
        EXPECT_EQ(GetCurrentThreadId(), MainThreadID());
        shown.push_back(static_cast<TGIFPainter*>(Sender)->ShownFrame());
    };
    image->OnEndPaint = [&](TObject*) { ended = true; };
    // With gpfThreaded InternalPaint only creates the painter; Start below runs it.
    TGIFPainter* painter = TGIFPainter::InternalPaint(
        image.get(), nullptr, std::make_shared<TGIFBitmapTarget>(&target),
        gpfThreaded | gpfStepFrames | gpfHonourRepeats, {0, 0, 3, 1});
    ASSERT_NE(painter, nullptr);
    std::atomic<int> waits{0};
    painter->WaitOverride = [&](unsigned) {
        ++waits;
        return false;
    };
    painter->Start();
    EXPECT_TRUE(PumpUntil([&] { return shown.size() >= 10; }));
    // StopPainters ends the painter and empties the list; no OnEndPaint follows.
    image->StopPainters();
    EXPECT_EQ(PainterCount(*image), 0);
    ASSERT_GE(shown.size(), 10u);
    // Frames cycle 0, 1, 2 without a gap across loops.
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(shown[i], int(i % 3));
    // The first frame of a threaded painter is shown without waiting.
    EXPECT_GE(waits.load(), 9);
    EXPECT_FALSE(ended.load()); // stopped: no more events
}

TEST(PainterThreaded, SpeedZeroWaitsUntilStopped) {
    InitThreads();
    auto image = ThreeFrames();
    // Speed 0 makes the wait after the first frame INFINITE, so only one frame is ever painted.
    image->SetSpeedPercent(0);
    TBitmap target(3, 1, pf32bit);
    std::atomic<int> painted{0};
    image->OnAfterPaint = [&](TObject*) { ++painted; };
    TGIFPainter* reference = nullptr;
    // InternalPaint stores the painter in reference and clears it to nullptr when the painter
    // stops.
    TGIFPainter* painter = TGIFPainter::InternalPaint(image.get(), &reference,
                                                      std::make_shared<TGIFBitmapTarget>(&target),
                                                      gpfThreaded | gpfStepFrames, {0, 0, 3, 1});
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(reference, painter);
    painter->Start();
    EXPECT_TRUE(PumpUntil([&] { return painted.load() == 1; }));
    // Six more 5 ms rounds give a stray second paint the chance to appear.
    for (int i = 0; i < 6; ++i)
        CheckSynchronize(5);
    EXPECT_EQ(painted.load(), 1);
    EXPECT_EQ(painter->LastWait(), INFINITE);
    // While in the infinite wait the painter reports frame 1.
    EXPECT_EQ(painter->ShownFrame(), 1);
    image->StopPainters();
    EXPECT_EQ(PainterCount(*image), 0);
    EXPECT_EQ(reference, nullptr);
}

TEST(PainterThreaded, DestroyingTheImageStopsItsPainters) {
    InitThreads();
    auto image = ThreeFrames();
    TBitmap target(3, 1, pf32bit);
    std::atomic<int> painted{0};
    image->OnAfterPaint = [&](TObject*) { ++painted; };
    TGIFPainter* painter =
        image->Paint(target.Canvas(), {0, 0, 3, 1}, gpfThreaded | gpfStepFrames | gpfRepeatForever);
    ASSERT_NE(painter, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return painted.load() >= 1; }));
    // Destroying the image must stop and unregister its painter; the pumps after it give any
    // queued call a chance to run, and the test passes if nothing faults.
    image.reset();
    for (int i = 0; i < 4; ++i)
        CheckSynchronize(2);
    SUCCEED();
}

// ------------------------------------------------------------ image drawing

TEST(PainterDraw, OneFrameIsDrawnAsAStillPictureWithoutAPainter) {
    auto image = NewImage(2, 1);
    AddFrame(*image, {0, 0, 2, 1, {0, 1}, {Red, Green}});
    TBitmap target(4, 2, pf32bit);
    // A single frame is drawn at once; stretched to 4 x 2, each screen pixel becomes a 2 x 2
    // block.
    target.Canvas()->StretchDraw({0, 0, 4, 2}, image.get());
    EXPECT_EQ(BitmapPixels(target), (std::vector<std::uint32_t>{R, R, G, G, R, R, G, G}));
    EXPECT_EQ(PainterCount(*image), 0);
}

TEST(PainterDraw, InlineAnimationLeavesTheLastPictureInTheCache) {
    auto image = ThreeFrames();
    image->SetPaintFlags(gpfStepFrames | gpfMaskTransparent);
    // Waits scale by 100 / 1000000, so 120 ms and 36 ms both round to 0.
    image->SetSpeedPercent(1000000); // waits of a millisecond at most
    TBitmap target(3, 1, pf32bit);
    // Without gpfThreaded, Draw plays the animation inline to its end before returning.
    target.Canvas()->Draw(0, 0, image.get());
    EXPECT_EQ(BitmapPixels(target), (std::vector<std::uint32_t>{R, G, B}));
    ASSERT_NE(image->CachedBitmap(), nullptr);
    EXPECT_EQ(PainterCount(*image), 0);
}

TEST(PainterDraw, ThreadedDrawShowsTheFirstFrameAtOnce) {
    InitThreads();
    auto image = ThreeFrames();
    // A new image paints threaded unless told otherwise.
    ASSERT_TRUE(image->PaintFlags() & gpfThreaded);
    TBitmap target(3, 1, pf32bit);
    // Draw returns after the first frame; the rest is left to the painter kept in DrawPainter.
    target.Canvas()->Draw(0, 0, image.get());
    EXPECT_EQ(BitmapPixels(target), (std::vector<std::uint32_t>{R, R, R}));
    ASSERT_NE(image->DrawPainter(), nullptr);
    EXPECT_EQ(PainterCount(*image), 1);
    image->StopPainters();
    EXPECT_EQ(image->DrawPainter(), nullptr);
    EXPECT_EQ(PainterCount(*image), 0);
}

TEST(PainterRender, RenderedBitmapAndMask) {
    auto image = NewImage(3, 2);
    // Indices 0 1 2 over 2 1 0 with red, green, blue; index 2 is transparent.
    TGIFSubImage* f =
        AddFrame(*image, {0, 0, 3, 2, {0, 1, 2, 2, 1, 0}, {Red, Green, Blue}, 2, 1, 0});
    TBitmap* bitmap = f->RenderedBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
    // The rendered bitmap holds palette indices, one byte per pixel.
    EXPECT_EQ(bitmap->ScanLine(0)[2], 2);
    EXPECT_EQ(bitmap->ScanLine(1)[0], 2);
    EXPECT_EQ(bitmap->PixelColor(1, 0), Green);
    // Asked again, the frame returns the same cached bitmap.
    EXPECT_EQ(f->RenderedBitmap(), bitmap);
    ASSERT_TRUE(f->HasMask());
    TBitmap* mask = f->MaskBitmap();
    // Mask bits run from the most significant bit and a set bit marks a transparent pixel: index 2
    // sits at x = 2 in row 0 (0x20) and at x = 0 in row 1 (0x80).
    EXPECT_EQ(mask->PixelFormat(), pf1bit);
    EXPECT_EQ(mask->ScanLine(0)[0] & 0xE0, 0x20);
    EXPECT_EQ(mask->ScanLine(1)[0] & 0xE0, 0x80);
}

// A transparent picture gives its frame a mask, and the mask decides what a
// transparent frame shows: the colour reduction gives the near red the
// transparent red's index, yet it stays visible.
TEST(PainterRender, TransparentPicturesGiveTheirMasks) {
    auto image = NewImage(3, 1);
    TBitmap picture(3, 1, pf24bit);
    picture.Canvas()->SetPixels(0, 0, Red); // bottom left: the transparent colour
    picture.Canvas()->SetPixels(1, 0, 0x0000FE);
    picture.Canvas()->SetPixels(2, 0, Blue);
    picture.SetTransparent(true);
    TGIFSubImage* frame = image->Images().FrameAt(image->AppendFrame(&picture));
    ASSERT_TRUE(frame->MaskFromSource());
    // Only x = 0 is masked, even though x = 1 shares its index.
    EXPECT_EQ(frame->MaskBitmap()->ScanLine(0)[0] & 0xE0, 0x80);
    EXPECT_EQ(frame->Pixels(0, 0), frame->Pixels(1, 0));
    frame->Extensions().AppendItem(TGIFGraphicControlExtension::CreateForFrame(frame));
    TGIFGraphicControlExtension* gce = frame->GraphicControlExtension();
    // Transparency is also set by red's index; drawing still shows x = 1 because the mask, not the
    // index, decides.
    gce->SetTransparentByColor(Red);
    gce->SetTransparent(true);
    TBitmap target(3, 1, pf32bit);
    target.Canvas()->Brush()->SetColor(White);
    target.Canvas()->FillRect({0, 0, 3, 1});
    frame->Draw(target.Canvas(), {0, 0, 3, 1}, true, false);
    EXPECT_EQ(BitmapPixels(target), (std::vector<std::uint32_t>{W, R, B}));
    // Without a transparent picture the mask comes from the index.
    picture.SetTransparent(false);
    frame->Assign(&picture);
    EXPECT_FALSE(frame->MaskFromSource());

    // An icon: its clear pixels.
    TIcon icon;
    icon.LoadFromFile(std::string(QM_TEST_DATA_DIR) + "/bmp/icon16.ico");
    TGIFSubImage* iconFrame = image->Images().FrameAt(image->AppendFrame(&icon));
    ASSERT_TRUE(iconFrame->MaskFromSource());
    const TDibImage& shown = icon.Image();
    int clear = 0, masked = 0;
    for (int y = 0; y < shown.Height; ++y)
        for (int x = 0; x < shown.Width; ++x) {
            // Counts icon pixels with alpha below 128 as clear, four bytes per pixel with alpha
            // last, and mask bits read from the most significant bit, so the two counts can be
            // compared.
            clear += shown.Row(y)[std::size_t(x) * 4 + 3] < 128;
            masked += (iconFrame->MaskBitmap()->ScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1;
        }
    EXPECT_GT(clear, 0);
    EXPECT_EQ(masked, clear);

    // A metafile (which this program does not play) leaves every pixel clear.
    TMetafile metafile;
    metafile.SetWidth(4);
    metafile.SetHeight(2);
    TGIFSubImage* metaFrame = image->Images().FrameAt(image->AppendFrame(&metafile));
    ASSERT_TRUE(metaFrame->MaskFromSource());
    // Row 1 of a 4-pixel-wide mask: the top four bits all set, so every pixel is clear.
    EXPECT_EQ(metaFrame->MaskBitmap()->ScanLine(1)[0] & 0xF0, 0xF0);
}
