/*
 * Works out the per-frame values of the banner's text and image effects and renders each frame as
 * a new bitmap. TextEffectSteps lists the k of every frame, and the small helpers turn one k into
 * a font size, alpha, top or offset. RenderTextFrame draws the background and the parts that stay
 * still, applies those values to the animated text, then draws the border. The public Render…Frame
 * methods only pack an effect and k into a TFrameStep, and RenderTextEffect walks a whole step
 * list. Image frames place the picture at image item 0's position, moved by a slide offset or
 * drawn with a fade alpha.
 */
#include "banner/Effects.h"

#include "banner/BannerRenderer.h"
#include "platform/base/Rounding.h"

#include <algorithm>

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "aé" (0x61 0xC3 0xA9)
// gives 2.
int TextLength(std::string_view Text) {
    int n = 0;
    for (unsigned char c : Text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// V > 0 measures line V - 1 of the main text, and gives 0 when there is no main text; V <= 0
// measures the whole caption of text item 0, and gives 0 when there are no text items.
int LetterEffectLength(const TBannerDocument& Document, int V) {
    if (V > 0) {
        const TTextElement* Main = Document.MainText();
        return Main ? TextLength(TBannerDocument::GetValueLine(Main->Caption, V - 1)) : 0;
    }
    return Document.tlv.empty() ? 0 : TextLength(Document.tlv[0].Caption);
}

namespace {

// The first Count characters of a UTF-8 text.
std::string_view TextPrefix(std::string_view Text, int Count) {
    // Cuts only where a character starts, so a multi-byte character is never split; a Count at or
    // past the length returns the whole text. For "aéb" and Count 2, the cut falls at byte 3,
    // where 'b' starts, giving "aé".
    if (Count <= 0) return {};
    int seen = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) {
            if (seen == Count) return Text.substr(0, i);
            ++seen;
        }
    }
    return Text;
}

// Inclusive in either direction: Range(6, 1) is 6, 5, 4, 3, 2, 1.
std::vector<int> Range(int From, int To) {
    std::vector<int> r;
    if (From <= To)
        for (int k = From; k <= To; ++k)
            r.push_back(k);
    else
        for (int k = From; k >= To; --k)
            r.push_back(k);
    return r;
}

constexpr int SweepFrames = 7;

} // namespace

std::vector<int> TextEffectSteps(int Effect, int Length) {
    switch (Effect) {
    case teNone:
        return {0};
    case teZoomIn:
    case teZoomOut:
        return Range(6, 1);
    case teLetterByLetter:
        // Length 3 gives k 0..3, four frames, the first showing no text; a negative length gives
        // the single frame k 0.
        return Range(0, std::max(0, Length));
    case teFadeIn:
    case teFadeOut:
    case teFadeZoom:
        return Range(0, 7);
    case teFadeDouble:
        return Range(0, 8);
    case teScroll:
    case teSweep:
        return Range(1, 7);
    default:
        return {};
    }
}

// The int64 sums cannot overflow for far-off positions. Slides take about 11 pixels per frame: Y
// 40 with PicH 70 gives 110 / 11, which is 10 frames.
int ImageEffectFrameCount(int Effect, int X, int Y, int PicW, int PicH, int W, int H) {
    std::int64_t d = 0;
    switch (Effect) {
    case ieSlideFromTop:
        d = RoundQuotient(std::int64_t(Y) + PicH, 11);
        break;
    case ieSlideFromBottom:
        d = RoundQuotient(std::int64_t(H) - Y, 11);
        break;
    case ieSlideFromLeft:
        d = RoundQuotient(std::int64_t(X) + PicW, 11);
        break;
    case ieSlideFromRight:
        d = RoundQuotient(std::int64_t(W) - X, 11);
        break;
    case ieFadeIn:
        return 8;
    default:
        return 0;
    }
    // A picture placed far outside the banner must not ask for millions of
    // frames; 255 frames cross the largest banner the editor offers.
    return int(std::clamp<std::int64_t>(d, 0, 255));
}

int ZoomInSize(int S, int k) {
    // k runs 6 down to 1 and k 1 gives exactly S. For S 37 the step is round(-35 / 7), which is
    // -5, so k 6 gives 12 and the text grows to 37.
    return S + Round((2 - S) / 7.0) * (k - 1);
}

int ZoomOutSize(int S, int k) {
    // For S 21 the step is +5: k 6 gives 46, shrinking to 21 at k 1.
    return S + Round((56 - S) / 7.0) * (k - 1);
}

int FadeAlpha(int k, bool Out) {
    // k 0..7 maps to 0..255; k 3 gives round(765 / 7), which is 109. Out reverses the ramp.
    const int a = int(RoundQuotient(std::int64_t(k) * 255, 7));
    return Out ? 255 - a : a;
}

int FadeDoubleAlpha(int k) {
    // Rises to 255 at k 4 and falls back to 0 at k 8; k 3 gives 191.
    const int m = k <= 4 ? k : 8 - k;
    return int(RoundQuotient(std::int64_t(m) * 255, 4)); // m * 63.75
}

int FadeZoomSize(int S, int k) {
    // k runs 0..7 and ends at S. For S 21, k 0 gives 21 + 35 = 56, so the text shrinks while
    // FadeAlpha raises its opacity.
    return S - Round((56 - S) / 7.0) * (k - 7);
}

int ScrollTop(int k, int Th, int Y0) {
    // The top is (k - 1) * e - Th: k 1 puts the text just above the banner and k 7 at Y0. Th 20
    // and Y0 40 give e 10 and tops -20, -10, 0, 10, 20, 30, 40.
    const double e = (double(Th) + Y0) / 6;
    return Round(k * e - Th - e);
}

int ImageFadeAlpha(int k, int N) {
    // Without a frame count the picture is drawn opaque. k = N gives 255; N 8 with k 2 gives 64.
    if (N <= 0) return 255;
    return Round(255.0 / N * k);
}

int ImageSlideOffset(int Kind, int k, int N, int X, int Y, int PicW, int PicH, int W, int H) {
    const bool vertical = Kind == ieSlideFromTop || Kind == ieSlideFromBottom;
    // One frame has no path to travel: it shows the picture where it rests
    // (the path formula would leave it outside the banner).
    if (N <= 1) return vertical ? Y : X;
    const double steps = N - 1;
    double start = 0, g = 0;
    switch (Kind) {
    case ieSlideFromTop:
        g = (double(Y) + PicH) / steps;
        start = -PicH;
        break;
    case ieSlideFromBottom:
        g = (double(Y) - H) / steps;
        start = H;
        break;
    case ieSlideFromLeft:
        g = (double(X) + PicW) / steps;
        start = -PicW;
        break;
    case ieSlideFromRight:
        g = (double(X) - W) / steps;
        start = W;
        break;
    default:
        return vertical ? Y : X;
    }
    // The result is start + (k - 1) * g: k 1 lies just outside the banner and k N at the resting
    // place. From the top with Y 40, PicH 70 and N 11, g is 11, so the picture goes from -70 to
    // 40.
    return Round(start - g + k * g);
}

// k is the frame parameter of Effect; N is the sweep's frame count, 7 unless RenderSweepFrame
// passes one.
struct TEffectRenderer::TFrameStep {
    TTextEffect Effect = teNone;
    int k = 0;
    int N = SweepFrames;
    bool Out = false;
};

TFramePtr TEffectRenderer::RenderTextFrame(int V, const TFrameStep& Step) const {
    const TBannerDocument& doc = FDocument;
    auto frame = std::make_unique<TBitmap32>();
    DrawBannerBackground(doc, *frame);
    // An empty background, as for a zero-size banner, is returned as it is, with no text or
    // border.
    if (frame->Empty()) return frame;
    // In the two-text compositions the first text stays still under the animated main text, with
    // the image drawn first when the composition has one.
    const bool twoTexts = doc.Composition == ckTwoTextsImage || doc.Composition == ckTwoTexts;
    if (doc.Composition == ckTwoTextsImage) DrawBannerImages(doc, *frame, nullptr);
    if (V > 0 && twoTexts) DrawBannerFirstText(doc, *frame, nullptr);

    const TTextElement* element = nullptr;
    int line = 0;
    // No element leaves a frame of background, still parts and border.
    if (V > 0) {
        element = doc.MainText();
        line = V - 1;
    } else if (!doc.tlv.empty()) {
        element = &doc.tlv[0];
    }
    if (element != nullptr) {
        const TTextLook look = TextLookOf(*element, line);
        const int S = look.Size;
        int size = S, alpha = 255;
        std::string_view text = look.Text;
        switch (Step.Effect) {
        case teZoomIn:
            size = ZoomInSize(S, Step.k);
            break;
        case teZoomOut:
            size = ZoomOutSize(S, Step.k);
            break;
        case teLetterByLetter:
            text = TextPrefix(look.Text, Step.k);
            break;
        case teFadeIn:
        case teFadeOut:
            alpha = FadeAlpha(Step.k, Step.Effect == teFadeOut);
            break;
        case teFadeDouble:
            alpha = FadeDoubleAlpha(Step.k);
            break;
        case teFadeZoom:
            size = FadeZoomSize(S, Step.k);
            alpha = FadeAlpha(Step.k, false);
            break;
        default:
            break;
        }
        ApplyTextFont(*frame, look, size);
        // The anchor is measured on the whole value at the frame's size.
        const TSize ext = MeasureLookText(*frame, look.Text);
        TPoint at =
            V > 0 ? MainTextAnchor(doc, V, ext.cx, ext.cy, false) : FirstTextAnchor(doc, ext.cx);
        // Scroll moves only the top; X keeps the anchor's value.
        if (Step.Effect == teScroll) at.Y = ScrollTop(Step.k, ext.cy, at.Y);

        if (Step.Effect != teSweep) {
            if (!text.empty()) DrawLookText(*frame, look, text, at.X, at.Y, alpha);
        } else {
            // The text appears row by row: the patch holds the frame under
            // the text with the whole text drawn in, and everything from
            // row R down is put back as it was.
            const int W = frame->Width(), H = frame->Height();
            // The patch is the text's extent plus a 10-pixel margin, cut at the banner's right and
            // bottom edges; int64 keeps the sums from overflowing.
            const std::int64_t pw =
                std::min<std::int64_t>(std::int64_t(ext.cx) + 10, std::int64_t(W) - at.X + 1);
            const std::int64_t ph =
                std::min<std::int64_t>(std::int64_t(ext.cy) + 10, std::int64_t(H) - at.Y + 1);
            if (pw > 0 && ph > 0) {
                TBitmap32 patch;
                patch.SetDimensions(int(pw), int(ph));
                auto copyRows = [&](int FromRow) {
                    for (int py = FromRow; py < patch.Height(); ++py) {
                        const std::int64_t fy = std::int64_t(at.Y) + py;
                        if (fy < 0 || fy >= H) continue;
                        for (int px = 0; px < patch.Width(); ++px) {
                            const std::int64_t fx = std::int64_t(at.X) + px;
                            if (fx < 0 || fx >= W) continue;
                            patch.WritePixel(px, py, frame->ReadPixel(int(fx), int(fy)));
                        }
                    }
                };
                // The patch starts as a copy of the frame under it, so the text is drawn over the
                // real background.
                copyRows(0);
                ApplyTextFont(patch, look, size);
                DrawLookText(patch, look, text, 0, 0, 255);
                // An N of 0 or less falls back to 7, so the division never has a zero divisor.
                const int n = Step.N > 0 ? Step.N : SweepFrames;
                // Row R = round(ph / n * k): ph 30, n 7 and k 3 give 13, so rows 0..12 show text;
                // k = n shows the whole text.
                copyRows(std::max(0, Round(double(ph) / n * Step.k)));
                frame->DrawBitmapAt(at.X, at.Y, &patch);
            }
        }
    }
    DrawBannerBorder(doc, *frame);
    return frame;
}

TFramePtr TEffectRenderer::RenderStaticFrame(int V) const {
    // No effect: the text at its own size and full opacity.
    return RenderTextFrame(V, {teNone, 0});
}
TFramePtr TEffectRenderer::RenderZoomInFrame(int k, int V) const {
    return RenderTextFrame(V, {teZoomIn, k});
}
TFramePtr TEffectRenderer::RenderZoomOutFrame(int k, int V) const {
    return RenderTextFrame(V, {teZoomOut, k});
}
TFramePtr TEffectRenderer::RenderLetterFrame(int k, int V) const {
    return RenderTextFrame(V, {teLetterByLetter, k});
}
TFramePtr TEffectRenderer::RenderFadeFrame(int k, bool Out, int V) const {
    // The fade direction comes from the effect chosen here, teFadeOut or teFadeIn.
    return RenderTextFrame(V, {Out ? teFadeOut : teFadeIn, k, SweepFrames, Out});
}
TFramePtr TEffectRenderer::RenderFadeDoubleFrame(int k, int V) const {
    return RenderTextFrame(V, {teFadeDouble, k});
}
TFramePtr TEffectRenderer::RenderFadeZoomFrame(int k, int V) const {
    return RenderTextFrame(V, {teFadeZoom, k});
}
TFramePtr TEffectRenderer::RenderScrollFrame(int k, int V) const {
    return RenderTextFrame(V, {teScroll, k});
}
TFramePtr TEffectRenderer::RenderSweepFrame(int k, int N, int V) const {
    return RenderTextFrame(V, {teSweep, k, N});
}

// The first-text variants are the main-text renderers with V 0.
TFramePtr TEffectRenderer::RenderFirstTextZoomInFrame(int k) const {
    return RenderZoomInFrame(k, 0);
}
TFramePtr TEffectRenderer::RenderFirstTextZoomOutFrame(int k) const {
    return RenderZoomOutFrame(k, 0);
}
TFramePtr TEffectRenderer::RenderFirstTextLetterFrame(int k) const {
    return RenderLetterFrame(k, 0);
}
TFramePtr TEffectRenderer::RenderFirstTextFadeFrame(int k, bool Out) const {
    return RenderFadeFrame(k, Out, 0);
}
TFramePtr TEffectRenderer::RenderFirstTextFadeDoubleFrame(int k) const {
    return RenderFadeDoubleFrame(k, 0);
}
TFramePtr TEffectRenderer::RenderFirstTextFadeZoomFrame(int k) const {
    return RenderFadeZoomFrame(k, 0);
}
TFramePtr TEffectRenderer::RenderFirstTextScrollFrame(int k) const {
    return RenderScrollFrame(k, 0);
}
TFramePtr TEffectRenderer::RenderFirstTextSweepFrame(int k, int N) const {
    return RenderSweepFrame(k, N, 0);
}

TFramePtr TEffectRenderer::RenderTextEffectFrame(int Effect, int k, int V) const {
    // Values outside teNone..teSweep give nullptr rather than a frame.
    if (Effect < teNone || Effect > teSweep) return nullptr;
    return RenderTextFrame(V, {TTextEffect(Effect), k, SweepFrames, Effect == teFadeOut});
}

std::vector<TFramePtr> TEffectRenderer::RenderTextEffect(int Effect, int V) const {
    std::vector<TFramePtr> frames;
    // The length matters only to the letter effect; an unknown effect gives no steps and so an
    // empty list.
    for (int k : TextEffectSteps(Effect, LetterEffectLength(FDocument, V)))
        frames.push_back(RenderTextEffectFrame(Effect, k, V));
    return frames;
}

TFramePtr TEffectRenderer::RenderImageFrame(int X, int Y, int Alpha) const {
    auto frame = std::make_unique<TBitmap32>();
    DrawBannerBackground(FDocument, *frame);
    // As with text frames, an empty background is returned without picture or border.
    if (frame->Empty()) return frame;
    // The master alpha lives on a private copy: the document's picture is
    // left fully opaque after a fade.
    DrawImagePicture(FDocument, 0, *frame, X, Y, Alpha);
    DrawBannerBorder(FDocument, *frame);
    return frame;
}

TFramePtr TEffectRenderer::RenderImageSlideFrame(int k, int N, int Kind) const {
    int x = 0, y = 0;
    // Without image items the resting place is (0, 0).
    if (!FDocument.ilv.empty()) {
        x = FDocument.ilv[0].PosX();
        y = FDocument.ilv[0].PosY();
    }
    const int off =
        ImageSlideOffset(Kind, k, N, x, y, FDocument.Image1.Width(), FDocument.Image1.Height(),
                         FDocument.BannerWidth, FDocument.BannerHeight);
    // A slide replaces only the coordinate along its axis; the other stays at the resting place.
    if (Kind == ieSlideFromTop || Kind == ieSlideFromBottom)
        y = off;
    else
        x = off;
    return RenderImageFrame(x, y, 255);
}

TFramePtr TEffectRenderer::RenderImageFadeFrame(int k, int N) const {
    int x = 0, y = 0;
    if (!FDocument.ilv.empty()) {
        x = FDocument.ilv[0].PosX();
        y = FDocument.ilv[0].PosY();
    }
    // The fade keeps the picture at its resting place and varies only the alpha.
    return RenderImageFrame(x, y, ImageFadeAlpha(k, N));
}
