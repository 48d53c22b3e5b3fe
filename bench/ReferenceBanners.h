/*
 * Builds the reference banner documents shared by the export benchmark and the test that holds the
 * export's bytes fixed, an enlarged largest banner, and a frame source that records one build's
 * frames and replays copies of them. MakeReferenceBanner fills a TBannerDocument for each kind.
 * Text packs several values into one text element. TReferenceReplay wraps the live effect renderer
 * so that later builds of the same document skip rendering, provided the builder asks for frames
 * in the same order each time.
 */
#pragma once
// The three reference banners of the export benchmark, also exported by the
// test that holds the export's bytes fixed:
//   0: 468 x 60, letter-by-letter on each value, wipe transitions;
//   1: 728 x 90, zoom and fade effects, vertical split transitions, template
//      background;
//   2: 300 x 250, composition 2 (two texts and an image) with the image
//      sliding in, fade transitions;
//   3: 728 x 90, vertical gradient, three values of 40 capitals letter by
//      letter, wipe transitions: the file weight a long text costs.
// MakeLargestBanner is the largest banner the editor exports (4096 x 1024,
// three values of 60 capitals letter by letter), timed on its own.
#include <memory>
#include <string>
#include <vector>

#include "banner/AnimationBuilder.h"
#include "banner/BannerDocument.h"
#include "banner/TemplateArt.h"
#include "raster/RasterModule.h"

namespace reference_banners {

// Packs several values into one text element: Caption joins them with \r, and each per-value
// attribute string repeats the same setting once per value with the same separator. For {"A", "B"}
// and Color "clNavy", Caption becomes "A\rB" and Color "clNavy\rclNavy". An empty Values leaves
// every field empty.
inline TTextElement Text(const std::vector<std::string>& Values, const char* Color,
                         const char* Size) {
    TTextElement E;
    // Joins one copy of v per value, so each attribute list has as many entries as Caption has
    // lines.
    auto repeat = [&](const std::string& v) {
        std::string s;
        for (std::size_t i = 0; i < Values.size(); ++i)
            s += (i ? "\r" : "") + v;
        return s;
    };
    for (std::size_t i = 0; i < Values.size(); ++i)
        E.Caption += (i ? "\r" : "") + Values[i];
    E.Color = repeat(Color);
    E.FontName = repeat("DejaVu Sans");
    E.StyleIndex = repeat("1");
    E.Size = repeat(Size);
    E.Shadow = repeat("1");
    return E;
}

} // namespace reference_banners

constexpr int ReferenceBannerCount = 4;

// Indexes its table without a check, so Kind must stay between 0 and ReferenceBannerCount - 1.
inline const char* ReferenceBannerName(int Kind) {
    static const char* names[ReferenceBannerCount] = {"468x60", "728x90", "300x250",
                                                      "728x90 letters"};
    return names[Kind];
}

// Every kind shares the settings made before the branch. Kinds 0, 1 and 3 are tested by value, and
// any other Kind, 2 included, builds the 300 x 250 banner with the sliding image.
inline std::unique_ptr<TBannerDocument> MakeReferenceBanner(int Kind) {
    using reference_banners::Text;
    // Called on every build, before the document or its template art is made.
    InitRasterModules();
    auto d = std::make_unique<TBannerDocument>();
    d->three = true;
    d->forever = true;
    d->Slider = 8;
    d->BrLeft = d->BrTop = d->BrRight = d->BrBottom = true;
    if (Kind == 0) {
        d->Composition = ckOneText;
        d->BannerFormat = bfStandard;
        d->BannerWidth = 468;
        d->BannerHeight = 60;
        d->BackgroundKind = bgGradient;
        d->cg1 = clWhite;
        d->cg2 = TColor(0x0099CCFF);
        d->tlv = {Text({"Soldes d'hiver", "Jusqu'à -50 %", "Venez vite"}, "clNavy", "16")};
        d->ValueEffects = {teLetterByLetter, teLetterByLetter, teLetterByLetter};
        d->effectcombo = trWipe;
    } else if (Kind == 1) {
        d->Composition = ckTwoTexts;
        d->BannerFormat = bfLargeBanner;
        d->BannerWidth = 728;
        d->BannerHeight = 90;
        d->BackgroundKind = bgTemplate;
        // The template background is drawn into the document's Tex for the large banner format.
        DrawTemplateArt(d->Tex, bfLargeBanner, 1);
        d->tlv = {Text({"Quillomark"}, "clBlack", "18"),
                  Text({"Des bannières en un clin d'oeil", "Effets, transitions, modèles",
                        "Exportation GIF optimisée"},
                       "clMaroon", "15")};
        d->FirstTextEffect = teZoomIn;
        d->ValueEffects = {teFadeIn, teZoomOut, teFadeDouble};
        d->effectcombo = trVerticalSplit;
    } else if (Kind == 3) {
        d->Composition = ckOneText;
        d->BannerFormat = bfLargeBanner;
        d->BannerWidth = 728;
        d->BannerHeight = 90;
        d->BackgroundKind = bgGradient;
        d->cg1 = clWhite;
        d->cg2 = TColor(0x0099CCFF);
        // dxH stays
        d->tlv = {Text({"GRANDE VENTE DE PRINTEMPS SUR LES TAPIS!",
                        "LIVRAISON GRATUITE POUR TOUS LES ACHATS.",
                        "OFFRE VALABLE JUSQU'A DIMANCHE A MINUIT!"},
                       "clNavy", "16")};
        d->ValueEffects = {teLetterByLetter, teLetterByLetter, teLetterByLetter};
        d->effectcombo = trWipe;
    } else {
        d->Composition = ckTwoTextsImage;
        d->BannerFormat = bfLargeRectangle;
        d->BannerWidth = 300;
        d->BannerHeight = 250;
        d->BackgroundKind = bgGradient;
        d->cg1 = TColor(0x00FFEEDD);
        d->cg2 = clWhite;
        d->dxH = false;
        d->tlv = {Text({"Nouveau"}, "clBlack", "17"),
                  Text({"Printemps", "Été", "Automne"}, "clGreen", "14")};
        // A 120 x 80 image. Pixels farther than sqrt(1500), about 38.7, from (60, 40) are
        // 0xFFFFFFFF; the rest form a ramp whose three channel arguments stay in 0..255: 200 - x
        // runs from 200 down to 81, 80 + y from 80 to 159, and 40 + x from 40 to 159.
        d->Image1.SetDimensions(120, 80);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
                d->Image1.WritePixel(x, y,
                                     (x - 60) * (x - 60) + (y - 40) * (y - 40) > 1500
                                         ? 0xFFFFFFFFu
                                         : MakeColor32(200 - x, 80 + y, 40 + x));
        TImageElement img;
        img.X = "90";
        img.Y = "150";
        d->ilv = {img};
        d->ImageEffectCombo = ieSlideFromLeft;
        d->ValueEffects = {teZoomIn, teFadeIn, teScroll};
        d->effectcombo = trFade;
    }
    return d;
}

// Starts from kind 3, so the gradient, the letter-by-letter effects and the wipe transitions carry
// over; it then enlarges the canvas and swaps in three longer values at size 64.
inline std::unique_ptr<TBannerDocument> MakeLargestBanner() {
    auto d = MakeReferenceBanner(3);
    d->BannerWidth = 4096;
    d->BannerHeight = 1024;
    d->tlv = {reference_banners::Text(
        {"LES MEILLEURES AFFAIRES DE LA SAISON SONT ICI POUR VOUS TOUS",
         "TOUS LES ARTICLES DU MAGASIN A MOITIE PRIX JUSQU'A DIMANCHE!",
         "VENEZ NOMBREUX DECOUVRIR NOS NOUVELLES COLLECTIONS DE SAISON"},
        "clNavy", "64")};
    return d;
}

// Renders every frame of a build once, then serves copies of them in the
// same order: the builder asks for the same frames each time.
class TReferenceReplay : public TAnimationFrameSource {
public:
    // Every frame request goes through Serve, which records during the first build and replays
    // after Rewind.
    explicit TReferenceReplay(const TBannerDocument& Doc) : FLive(Doc) {}
    TFramePtr TextFrame(int Effect, int k, int V) override {
        return Serve([&] { return FLive.TextFrame(Effect, k, V); });
    }
    TFramePtr ImageSlideFrame(int k, int N, int Kind) override {
        return Serve([&] { return FLive.ImageSlideFrame(k, N, Kind); });
    }
    TFramePtr ImageFadeFrame(int k, int N) override {
        return Serve([&] { return FLive.ImageFadeFrame(k, N); });
    }
    // Switches to replay for good, since nothing sets FRecording back: frames are rendered only
    // during the first build. Each later build must start with Rewind to begin again at the first
    // kept frame.
    void Rewind() {
        FRecording = false;
        FNext = 0;
    }
    // The kept frames in request order, with null where the renderer gave none.
    const std::vector<TFramePtr>& Frames() const { return FFrames; }

private:
    // Records or replays one request. When recording, it renders, keeps a copy and hands the
    // original to the caller. When replaying, it takes the next kept frame by position, so the
    // caller must request frames in the recorded order; asking for more than were recorded throws
    // std::out_of_range from at().
    template <class TRender> TFramePtr Serve(TRender Render) {
        if (FRecording) {
            TFramePtr f = Render();
            // A null render is kept as a null entry, so positions stay aligned with requests.
            FFrames.push_back(f ? std::make_unique<TBitmap32>() : nullptr);
            if (f) FFrames.back()->Assign(f.get());
            return f;
        }
        const TFramePtr& kept = FFrames.at(FNext++);
        if (!kept) return nullptr;
        // Each replay returns a fresh copy, so the caller can own and change it while the kept
        // frame stays untouched for the next build.
        auto copy = std::make_unique<TBitmap32>();
        copy->Assign(kept.get());
        return copy;
    }
    TEffectFrameSource FLive;
    std::vector<TFramePtr> FFrames;
    std::size_t FNext = 0;
    bool FRecording = true;
};
