/*
 * Checks how TAnimationBuilder turns a banner document into GIF frames. A recording frame source
 * returns flat 4x3 bitmaps coloured by the order of the calls that asked for them, so each frame
 * of the built GIF can be traced back to one call. The helpers read back each frame's delay, the
 * loop count and the call number. Build runs the builder and copies out its layout, whose fields
 * the tests compare with the indices of the held frames. TAnimationPreview is driven through
 * building, status messages, export to a file and optimising, the last tests with the real
 * renderers.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <tuple>
#include <vector>

#include "banner/AnimationBuilder.h"

namespace {

using TCall = std::tuple<char, int, int, int>;

// Flat frames whose colour is the number of the call that made them.
class TRecordingFrames : public TAnimationFrameSource {
public:
    // Each override records its arguments as one tuple, the letter naming the kind of frame, so
    // tests compare whole call lists; V is the value's number, 0 for the first text and 1 for the
    // first value, as the expectations below show.
    TFramePtr TextFrame(int Effect, int k, int V) override { return Make({'t', Effect, k, V}); }
    TFramePtr ImageSlideFrame(int k, int N, int Kind) override { return Make({'s', Kind, k, N}); }
    TFramePtr ImageFadeFrame(int k, int N) override { return Make({'f', 0, k, N}); }
    std::vector<TCall> Calls;

private:
    // The call number i goes into the colour before the call is recorded, so it equals the call's
    // index in Calls: its low byte goes to bits 16 to 23 and the next byte to bits 8 to 15, over
    // an opaque blue base; call 300, for instance, gives 0xFF2C0140, and numbers past 65535 could
    // not be told apart.
    TFramePtr Make(TCall Call) {
        const TColor32 i = TColor32(Calls.size());
        Calls.push_back(Call);
        auto B = std::make_unique<TBitmap32>();
        B->SetDimensions(4, 3);
        B->ClearToColor(0xFF000040u | (i & 0xFF) << 16 | (i >> 8) << 8);
        return B;
    }
};

// Reads the call number back from the top-left pixel through the frame's colour map, low byte from
// the colour's low byte and high byte from its second byte, so the test relies on the palette
// colour holding those channels in the opposite order to Make's 32-bit pixel.
int CallOf(TGIFImage& Gif, int Frame) {
    TGIFSubImage* F = Gif.Images().FrameAt(Frame);
    const TColor C = F->ActiveColorMap().Colors(F->Pixels(0, 0));
    return int(C & 0xFF) | int((C >> 8) & 0xFF) << 8;
}

// The delay of every frame, checking that each has exactly one control
// extension; Repeat gets the loop count, which only frame 0 may carry.
std::vector<int> Delays(TGIFImage& Gif, int* Repeat = nullptr) {
    std::vector<int> Out;
    for (int f = 0; f < Gif.Images().ItemCount(); ++f) {
        TGIFExtensionList& L = Gif.Images().FrameAt(f)->Extensions();
        int Controls = 0;
        for (int i = 0; i < L.ItemCount(); ++i) {
            if (auto* G = dynamic_cast<TGIFGraphicControlExtension*>(L.ExtensionAt(i))) {
                Out.push_back(G->Delay());
                ++Controls;
            } else if (auto* Loop = dynamic_cast<TGIFAppExtNSLoop*>(L.ExtensionAt(i))) {
                EXPECT_EQ(f, 0);
                if (Repeat) *Repeat = Loop->RepeatCount;
            }
        }
        // A missing control extension would drop a frame from Out and shift every later delay, and
        // a second one would add an entry, so the count is checked frame by frame as well as
        // through the vector's length.
        EXPECT_EQ(Controls, 1) << "frame " << f;
        // Every frame is also expected to be stored interlaced.
        EXPECT_TRUE(Gif.Images().FrameAt(f)->Interlaced());
    }
    return Out;
}

// Composition one with a single text element whose caption holds the values, separated by carriage
// returns.
void OneText(TBannerDocument& D, const std::string& Values) {
    D.Composition = ckOneText;
    D.tlv.assign(1, TTextElement{});
    D.tlv[0].Caption = Values;
}

std::unique_ptr<TGIFImage> Build(const TBannerDocument& D, TRecordingFrames& Frames,
                                 TAnimationLayout* Layout = nullptr) {
    TAnimationBuilder Builder(D, Frames);
    auto Gif = Builder.Build();
    // The layout is copied only after Build has run.
    if (Layout) *Layout = Builder.Layout();
    return Gif;
}

} // namespace

// At the default speed each of the two still value frames is held for 105 and the GIF repeats
// without end (loop count 0); at SliderMax the delays drop to 0, and a finite run of 3 loops is
// stored as the repeat count 3.
TEST(AnimationBuilder, TwoStaticValuesLoopsAndPauses) {
    EXPECT_EQ(AnimationPauseDelay(1), 210);
    EXPECT_EQ(AnimationPauseDelay(99), 0);
    TBannerDocument D;
    OneText(D, "un\rdeux");
    D.ImageEffectCombo = ieFadeIn; // composition 1 has no image frames
    TRecordingFrames Frames;
    int Repeat = -1;
    auto Gif = Build(D, Frames);
    EXPECT_EQ(Delays(*Gif, &Repeat), (std::vector<int>{105, 105}));
    EXPECT_EQ(Repeat, 0);
    // Static values call TextFrame with no effect and step 0, once per value.
    EXPECT_EQ(Frames.Calls, (std::vector<TCall>{{'t', teNone, 0, 1}, {'t', teNone, 0, 2}}));

    D.Slider = TBannerDocument::SliderMax;
    D.forever = false;
    D.loops = 3;
    TRecordingFrames Again;
    EXPECT_EQ(Delays(*Build(D, Again), &Repeat), (std::vector<int>{0, 0}));
    EXPECT_EQ(Repeat, 3);
}

// Expected order: 8 image fade frames (calls 0 to 7, the last asked as step 7 of 8), 3 letter
// frames for "Hé", counted in characters, not bytes, 6 zoom frames for value 1 starting at step 6,
// one still frame for value 2, whose unknown effect 77 is asked as teNone, and 7 scroll frames for
// value 3 starting at step 1.
TEST(AnimationBuilder, FrameOrderAndPausesOfEveryPart) {
    TBannerDocument D;
    D.Composition = ckTwoTextsImage;
    D.tlv.assign(2, TTextElement{});
    D.tlv[0].Caption = "Hé"; // two characters: three letter frames
    D.tlv[1].Caption = "abc\rxy\rz";
    D.ilv.assign(1, TImageElement{});
    D.ImageEffectCombo = ieFadeIn;
    D.FirstTextEffect = teLetterByLetter;
    D.ValueEffects = {teZoomIn, 77, teScroll}; // 77 shows the value still
    D.three = true;
    D.Slider = 13;
    TRecordingFrames Frames;
    TAnimationLayout L;
    auto Gif = Build(D, Frames, &L);
    ASSERT_EQ(Gif->Images().ItemCount(), 8 + 3 + 6 + 1 + 7);
    // Q, R, S and U are the last frames of the first text and of the three values, the frames that
    // hold: at speed 13 they get 30, and every other frame gets 0.
    EXPECT_EQ(std::make_tuple(L.D, L.Q, L.R, L.S, L.U), std::make_tuple(8, 10, 16, 17, 24));
    // Frames come out in call order, each built from exactly one call.
    for (int f = 0; f < 25; ++f)
        EXPECT_EQ(CallOf(*Gif, f), f);
    EXPECT_EQ(Frames.Calls[7], TCall('f', 0, 7, 8));
    EXPECT_EQ(Frames.Calls[10], TCall('t', teLetterByLetter, 2, 0));
    EXPECT_EQ(Frames.Calls[11], TCall('t', teZoomIn, 6, 1));
    EXPECT_EQ(Frames.Calls[17], TCall('t', teNone, 0, 2));
    EXPECT_EQ(Frames.Calls[18], TCall('t', teScroll, 1, 3));
    std::vector<int> Expected(25, 0);
    for (int Hold : {10, 16, 17, 24})
        Expected[Hold] = 30;
    EXPECT_EQ(Delays(*Gif), Expected);
}

// The 300 x's give 301 letter frames, one more than the characters, as "Hé" gave 3, and "fin"
// gives one still frame; frames 300 and 301 hold 105 and frame 299 none, and past index 255 the
// delay must still sit in each frame's single control extension.
TEST(AnimationBuilder, HoldFramePastIndex255KeepsOneControlExtension) {
    TBannerDocument D;
    OneText(D, std::string(300, 'x') + "\rfin");
    D.ValueEffects = {teLetterByLetter, teNone, teNone};
    TRecordingFrames Frames;
    const std::vector<int> Delay = Delays(*Build(D, Frames));
    ASSERT_EQ(Delay.size(), 302u);
    EXPECT_EQ(std::make_tuple(Delay[299], Delay[300], Delay[301]), std::make_tuple(0, 105, 105));
}

TEST(AnimationBuilder, ExportWritesAGifTheReaderGivesBack) {
    namespace fs = std::filesystem;
    // A folder named after the process id keeps parallel runs apart.
    const fs::path Dir = fs::temp_directory_path() / ("qm_export_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    TBannerDocument D;
    OneText(D, "a\rb");
    D.effectcombo = trFade;
    D.forever = false;
    D.loops = 2;
    D.FileName = "/tmp/x.y/banner.qmkf";
    D.SavedBefore = true;
    // Only the file name's extension is cut; the dot in the folder name stays.
    EXPECT_EQ(TAnimationPreview::ExportFileName(D), "/tmp/x.y/banner");

    TAnimationPreview Preview;
    std::vector<std::string> Status;
    Preview.OnStatus = [&](const std::string& S) { Status.push_back(S); };
    TRecordingFrames Frames;
    Preview.BuildAnimation(D, Frames);
    EXPECT_EQ(Status, (std::vector<std::string>{sAnimationPreparing, sAnimationReady}));
    // Stepping by 1 from frame 16 is expected to stay at 16.
    EXPECT_EQ(Preview.StepFrame(16, 1), 16);
    Preview.ExportAnimation((Dir / "b.gif").string());

    TGIFImage Back;
    Back.LoadFromFile((Dir / "b.gif").string());
    int Repeat = -1;
    // The fade gives 17 frames, only the first and the last held at 105, and the last one is call
    // 1, the second value's frame.
    std::vector<int> Expected(17, 0);
    Expected.front() = Expected.back() = 105;
    EXPECT_EQ(Delays(Back, &Repeat), Expected);
    EXPECT_EQ(Repeat, 2);
    EXPECT_EQ(CallOf(Back, 16), 1);
    // Nothing but the picture is left beside it; a missing folder writes nothing.
    EXPECT_THROW(Preview.ExportAnimation((Dir / "no" / "b.gif").string()), Exception);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
    fs::remove_all(Dir);
}

TEST(AnimationBuilder, RealRenderersBuildAndOptimise) {
    TBannerDocument D;
    OneText(D, "A\rB");
    TTextElement& T = D.tlv[0];
    T.Color = "clBlack\rclBlack";
    T.FontName = "DejaVu Sans\rDejaVu Sans";
    T.StyleIndex = T.Shadow = "0\r0";
    T.Size = "10\r10";
    D.effectcombo = trVerticalSplit;
    TAnimationPreview Preview;
    Preview.BuildAnimation(D);
    // Two value frames plus the 14 frames of the vertical split.
    EXPECT_EQ(Preview.Gif().Images().ItemCount(), 2 + 14);
    Preview.OptimizeAnimation();
    EXPECT_EQ(Preview.Gif().Width(), D.BannerWidth);
}

// The first text's letter frames are counted on its whole caption, by the
// builder and by the renderers alike.
TEST(AnimationBuilder, FirstTextLetterFramesCountItsWholeCaption) {
    TBannerDocument D;
    D.Composition = ckTwoTexts;
    D.tlv.assign(2, TTextElement{});
    for (TTextElement& T : D.tlv) {
        T.Color = "clBlack\rclBlack";
        T.FontName = "DejaVu Sans\rDejaVu Sans";
        T.StyleIndex = T.Shadow = "0\r0";
        T.Size = "10\r10";
    }
    D.tlv[0].Caption = "Hé\rjo"; // five characters with the line break
    D.tlv[1].Caption = "a\rb";
    D.FirstTextEffect = teLetterByLetter;
    D.ValueEffects = {teLetterByLetter, teNone, teNone};
    TRecordingFrames Frames;
    TAnimationLayout L;
    Build(D, Frames, &L);
    // Q is the last letter frame of "Hé\rjo": six frames, 0 to 5, because the line break counts as
    // a character; R = 7 adds the two frames of the value "a".
    EXPECT_EQ(L.Q, 5);
    EXPECT_EQ(L.R, 5 + 2); // "a": two frames
    const TEffectRenderer Renderer(D);
    EXPECT_EQ(Renderer.RenderTextEffect(teLetterByLetter, 0).size(), 6u);
    EXPECT_EQ(Renderer.RenderTextEffect(teLetterByLetter, 1).size(), 2u);
}
