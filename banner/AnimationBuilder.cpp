#include "banner/AnimationBuilder.h"

#include <algorithm>
#include <set>

#include "banner/StringWorks.h"
#include "banner/Transitions.h"
#include "gif/ColorReduction.h"
#include "gif/GifExportOptimizer.h"
#include "gif/GifExtensions.h"
#include "platform/base/Memory.h"
#include "platform/base/Rounding.h"
#include "platform/graphics/Bitmap.h"
#include "platform/system/Parallel.h"

int AnimationPauseDelay(int SliderPosition) {
    const int Position =
        std::clamp(SliderPosition, TBannerDocument::SliderMin, TBannerDocument::SliderMax);
    return Round((TBannerDocument::SliderMax - Position) / 8.0 * 120.0);
}

void TAnimationBuilder::Progress(int Position) {
    if (OnProgress) OnProgress(Position);
}

int TAnimationBuilder::AddEffect(TGIFImage& Gif, const std::vector<TRender>& Frames) {
    // Frames are independent until they are appended: they are rendered,
    // reduced and made into GIF frames side by side, then appended in their
    // order, which gives the same frames as making each as it comes. A
    // renderer that draws on one thread only renders a batch at a time, so
    // that only a batch of full-colour frames waits at a time; the others
    // make the whole effect at once (a thread holds one full-colour frame).
    const int before = Gif.Images().ItemCount();
    const bool renderHere = !FFrames.RendersInParallel();
    const std::size_t batch = renderHere ? std::size_t(ParallelThreads(Threads))
                                         : std::max<std::size_t>(1, Frames.size());
    const long long framePixels =
        (long long)std::max(0, FDocument.BannerWidth) * std::max(0, FDocument.BannerHeight);
    for (std::size_t first = 0; first < Frames.size(); first += batch) {
        const int count = int(std::min(Frames.size() - first, batch));
        std::vector<TFramePtr> rendered{std::size_t(count)};
        std::vector<std::unique_ptr<TGIFSubImage>> made{std::size_t(count)};
        if (renderHere)
            for (int i = 0; i < count; ++i)
                rendered[std::size_t(i)] = Frames[first + std::size_t(i)]();
        RunParallel(count, ThreadsFor(count * framePixels, Threads, ParallelPixels), [&](int i) {
            TFramePtr frame = std::move(rendered[std::size_t(i)]);
            if (!renderHere) frame = Frames[first + std::size_t(i)]();
            if (!frame || frame->Empty()) return; // the renderer gave nothing
            const std::unique_ptr<TBitmap> pixels = ReduceFrameColors(*frame, FrameColors);
            frame.reset();
            if (!pixels || pixels->Empty()) RaiseGIFError(sGIFInvalidReduction);
            // Made for no image, the frame joins the GIF when appended. It
            // keeps its pixels, not the bitmap (made again when drawn), which
            // would double what the build holds.
            auto frameMade = std::make_unique<TGIFSubImage>(nullptr);
            frameMade->AssignPixels(*pixels);
            made[std::size_t(i)] = std::move(frameMade);
        });
        for (std::unique_ptr<TGIFSubImage>& frame : made)
            if (frame) Gif.AppendFrame(std::move(frame));
    }
    return Gif.Images().ItemCount() - before;
}

// Returns the frames added. An effect the renderers do not know shows the
// value as it stands, so that every value keeps a frame to pause on.
int TAnimationBuilder::AddTextEffect(TGIFImage& Gif, int Effect, int V, int Length,
                                     bool ProgressAtLast) {
    std::vector<int> Steps = TextEffectSteps(Effect, Length);
    if (Steps.empty()) {
        Effect = teNone;
        Steps = TextEffectSteps(teNone, Length);
    }
    std::vector<TRender> Frames;
    for (int k : Steps)
        Frames.push_back([this, Effect, k, V] { return FFrames.TextFrame(Effect, k, V); });
    const int Added = AddEffect(Gif, Frames);
    if (ProgressAtLast) Progress(60);
    return Added;
}

int TAnimationBuilder::AddImageEffect(TGIFImage& Gif) {
    if (FDocument.Composition != ckTwoTextsImage) return 0;
    const int Effect = FDocument.ImageEffectCombo;
    int X = 0, Y = 0;
    if (!FDocument.ilv.empty()) {
        X = FDocument.ilv[0].PosX();
        Y = FDocument.ilv[0].PosY();
    }
    const int D =
        ImageEffectFrameCount(Effect, X, Y, FDocument.Image1.Width(), FDocument.Image1.Height(),
                              FDocument.BannerWidth, FDocument.BannerHeight);
    std::vector<TRender> Frames;
    if (Effect == ieFadeIn) {
        for (int k = 0; k < D; ++k)
            Frames.push_back([this, k, D] { return FFrames.ImageFadeFrame(k, D); });
    } else {
        for (int k = 1; k <= D; ++k)
            Frames.push_back(
                [this, k, D, Effect] { return FFrames.ImageSlideFrame(k, D, Effect); });
    }
    return AddEffect(Gif, Frames);
}

std::unique_ptr<TGIFImage> TAnimationBuilder::Build() {
    if (OnStatus) OnStatus(sAnimationPreparing);
    Progress(0);
    FLayout = TAnimationLayout();
    auto Gif = std::make_unique<TGIFImage>();
    Gif->SetReductionMethod(rdmOctree);
    Progress(5);

    // The indices below come from the frames really added, so that the
    // pauses land on the frames they belong to.
    const int D = AddImageEffect(*Gif);

    int F = 0;
    const TTextElement* First = FDocument.FirstText();
    if (First && FDocument.FirstTextEffect != teNone) {
        const int Effect = FDocument.FirstTextEffect;
        std::vector<TRender> Frames;
        for (int k : TextEffectSteps(Effect, LetterEffectLength(FDocument, 0)))
            Frames.push_back([this, Effect, k] { return FFrames.TextFrame(Effect, k, 0); });
        F = AddEffect(*Gif, Frames);
    }

    const int Values = FDocument.ActiveValueCount();
    int Last[3] = {-1, -1, -1};
    int Position = D + F - 1;
    for (int V = 1; V <= Values; ++V) {
        if (V == 2) Progress(25);
        Position += AddTextEffect(*Gif, FDocument.ValueEffects[V - 1], V,
                                  LetterEffectLength(FDocument, V), V == 2);
        Last[V - 1] = Position;
    }
    FLayout.D = D;
    FLayout.Q = F > 0 ? D + F - 1 : -1;
    FLayout.R = Last[0];
    FLayout.S = Last[1];
    FLayout.U = Values == 3 ? Last[2] : -1;
    FLayout.FrameCount = Gif->Images().ItemCount();
    Progress(60);

    TGIFImageList& Frames = Gif->Images();
    if (Frames.ItemCount() > 0) {
        TGIFSubImage* Frame0 = Frames.FrameAt(0);
        auto Loop = TGIFAppExtNSLoop::CreateForFrame(Frame0);
        Loop->RepeatCount = FDocument.forever ? 0 : Word(std::clamp(FDocument.loops, 1, 65535));
        Frame0->Extensions().AppendItem(std::move(Loop));
    }

    // Every frame gets exactly one control extension: two would leave the
    // delay to the player's choice.
    std::set<int> Hold;
    for (int Index : {FLayout.R, FLayout.S, FLayout.U, FLayout.Q})
        if (Index >= 0 && Index < Frames.ItemCount()) Hold.insert(Index);
    const int Pause = AnimationPauseDelay(FDocument.Slider);
    for (int i = 0; i < Frames.ItemCount(); ++i) {
        TGIFSubImage* Frame = Frames.FrameAt(i);
        auto Control = TGIFGraphicControlExtension::CreateForFrame(Frame);
        Control->SetDelay(Word(Hold.count(i) ? Pause : 0));
        Frame->Extensions().AppendItem(std::move(Control));
    }
    Progress(60);

    if (FLayout.R >= 0 && FLayout.S >= 0)
        ApplyTransition(*Gif, FDocument.effectcombo, FLayout.R, FLayout.S, Values == 3,
                        FrameColors);
    Progress(60);

    for (int i = 0; i < Frames.ItemCount(); ++i)
        Frames.FrameAt(i)->SetInterlaced(true);
    if (OnStatus) OnStatus(sAnimationReady);
    return Gif;
}

void TAnimationPreview::BuildAnimation(const TBannerDocument& Document,
                                       TAnimationFrameSource& Frames) {
    const TReusePictureMemory reuse;
    FGif->Clear();
    FLayout = TAnimationLayout();
    TAnimationBuilder Builder(Document, Frames);
    Builder.OnProgress = OnProgress;
    Builder.OnStatus = OnStatus;
    Builder.FrameColors = FrameColors;
    Builder.Threads = Threads;
    FGif = Builder.Build();
    FLayout = Builder.Layout();
}

void TAnimationPreview::BuildAnimation(const TBannerDocument& Document) {
    TEffectFrameSource Frames(Document);
    BuildAnimation(Document, Frames);
}

void TAnimationPreview::OptimizeAnimation() {
    const TReusePictureMemory reuse;
    OptimizeForExport(*FGif, Threads);
}

std::string TAnimationPreview::ExportFileName(const TBannerDocument& Document) {
    // A banner never saved carries the name it was given ("sans_nom",
    // "Soldes.2027"), which has no document extension to take off.
    return Document.SavedBefore ? StripExtension(Document.FileName) : Document.FileName;
}

void TAnimationPreview::ExportAnimation(const std::string& FileName) const {
    const TReusePictureMemory reuse;
    FGif->SaveToFile(FileName);
}

int TAnimationPreview::StepFrame(int Current, int Delta) const {
    const int Count = FGif->Images().ItemCount();
    if (Count == 0) return 0;
    return std::clamp(Current + Delta, 0, Count - 1);
}
