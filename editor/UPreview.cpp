/*
 * Runs the preview window's player over the GIF that Animation builds. The constructor lays out
 * two views with the same bounds: Gif plays the animation and Image shows one still frame. Below
 * them sit a slider, a frame label, buttons and a progress bar, and the constructor routes
 * Animation's progress and status to the bar and to this window's own callbacks. Play and Stop
 * swap which view is visible, and EnableButtons follows that choice. While playing, every painted
 * frame calls After, which moves FrameNo and slider to the first painter's frame; when stopped,
 * ShowStill draws one frame into Image, and the step buttons read FrameNo back through ShownFrame.
 */
#include "editor/UPreview.h"

#include <algorithm>

#include "editor/MainBuild.h"
#include "gif/GifImage.h"
#include "gif/GifItems.h"
#include "platform/base/Convert.h"
#include "platform/forms/Application.h"
#include "platform/forms/Screen.h"

using namespace mainform;

TPreview::TPreview(TComponent* AOwner) : TForm(AOwner) {
    SetName("Preview");
    SetCaption("Aperçu");
    SetClientWidth(760);
    SetClientHeight(330);

    Gif = Make<TImage32>(this, this, "Gif");
    Gif->SetBounds(8, 8, 744, 250);
    Image = Make<TImage32>(this, this, "Image");
    Image->SetBounds(8, 8, 744, 250);
    // The window starts in playing mode with Image hidden, so EnableButtons leaves play disabled
    // and stop enabled.
    Image->SetVisible(false);

    Panel1 = MakePanel(this, this, "Panel1", alBottom, 64);
    slider = Make<TTrackBar>(this, Panel1, "slider");
    slider->SetBounds(8, 4, 500, 26);
    // The range stays empty until FormShow sets it from the GIF's frame count.
    slider->SetMax(0);
    slider->OnChange = [this](TObject*) {
        // A new position redraws only while the still view is up. Positions that After sets during
        // play leave Image untouched.
        if (Image->Visible()) ShowStill(slider->Position());
    };
    FrameNo = new TLabel(this);
    FrameNo->SetName("FrameNo");
    FrameNo->SetParent(Panel1);
    FrameNo->SetCaption("0");
    FrameNo->SetBounds(516, 8, 40, 14);
    playbtn = MakeButton(this, Panel1, "playbtn", "Jouer", 8, 34, 75);
    playbtn->OnClick = [this](TObject*) { Play(); };
    stopbtn = MakeButton(this, Panel1, "stopbtn", "Arrêter", 88, 34, 75);
    stopbtn->OnClick = [this](TObject*) { Stop(); };
    rewindbtn = MakeButton(this, Panel1, "rewindbtn", "|<", 180, 34, 32);
    rewindbtn->OnClick = [this](TObject*) { ShowStill(0); };
    backbtn = MakeButton(this, Panel1, "backbtn", "<", 214, 34, 32);
    // Steps from the frame FrameNo names; ShowStill keeps the result within the frames.
    backbtn->OnClick = [this](TObject*) { ShowStill(Animation.StepFrame(ShownFrame(), -1)); };
    nextbtn = MakeButton(this, Panel1, "nextbtn", ">", 248, 34, 32);
    nextbtn->OnClick = [this](TObject*) { ShowStill(Animation.StepFrame(ShownFrame(), 1)); };
    forwardbtn = MakeButton(this, Panel1, "forwardbtn", ">|", 282, 34, 32);
    // With no frames this asks for frame -1, and ShowStill then empties Image.
    forwardbtn->OnClick = [this](TObject*) { ShowStill(GifImage().Images().ItemCount() - 1); };
    prog = Make<TProgressBar>(this, Panel1, "prog");
    prog->SetBounds(580, 8, 170, 14);
    prog->SetMax(AnimationProgressMax);

    Animation.OnProgress = [this](int Position) {
        prog->SetPosition(Position);
        if (OnProgress) OnProgress(Position);
    };
    Animation.OnStatus = [this](const std::string& Text) {
        if (OnStatus) OnStatus(Text);
    };
    OnShow = [this](TObject* S) { FormShow(S); };
    // Hiding stops playback but leaves Gif visible, so FormShow starts it again on the next show.
    OnHide = [this](TObject*) { FPlayer.Stop(); };
}

TPreview::~TPreview() {
    StopPlayers();
}

void TPreview::StopPlayers() {
    FPlayer.Stop();
    GifImage().StopPainters();
}

void TPreview::BuildAnimation(const TBannerDocument& Document) {
    StopPlayers();
    // The cursor is put back on both paths. On failure the status returns to the ready text before
    // the error is rethrown.
    const TCursor Old = Screen->Cursor();
    Screen->SetCursor(crHourGlass);
    try {
        Animation.BuildAnimation(Document);
    } catch (...) {
        Screen->SetCursor(Old);
        if (OnStatus) OnStatus(sAnimationReady);
        throw;
    }
    Screen->SetCursor(Old);
}

void TPreview::OptimizeAnimation() {
    Animation.OptimizeAnimation();
}

void TPreview::FormShow(TObject*) {
    if (RefreshPreview) RefreshPreview();
    EnableButtons();
    GifImage().OnAfterPaint = [this](TObject* S) { After(S); };
    // The std::max keeps the range at 0 rather than -1 for a GIF without frames.
    slider->SetMax(std::max(0, GifImage().Images().ItemCount() - 1));
    // The window comes back as it was left: a stopped player keeps its
    // still frame, and the animation's picture plays whenever it shows.
    if (Gif->Visible()) FPlayer.Play(GifImage(), Gif);
}

void TPreview::EnableButtons() {
    playbtn->SetEnabled(Image->Visible());
    stopbtn->SetEnabled(!Image->Visible());
}

int TPreview::actived() {
    if (!Gif->Visible()) return 0;
    int Frame = 0;
    // The list is locked only while the first painter's frame is read, and every path unlocks it.
    TList* List = GifImage().PainterList().LockList();
    if (List->Count() > 0)
        Frame = std::max(0, static_cast<TGIFPainter*>(List->Items(0))->ShownFrame());
    GifImage().PainterList().UnlockList();
    return Frame;
}

int TPreview::ShownFrame() const {
    // FrameNo is one-based, so a caption of "3" gives frame 2; a caption that is not a number
    // counts as "1", which gives frame 0.
    return StrToIntDef(FrameNo->Caption(), 1) - 1;
}

void TPreview::After(TObject*) {
    const int Frame = actived();
    FrameNo->SetCaption(std::to_string(Frame + 1));
    slider->SetPosition(Frame);
}

void TPreview::Play() {
    Image->SetVisible(false);
    Gif->SetVisible(true);
    // After is attached before playback starts, so FrameNo and slider follow each painted frame.
    GifImage().OnAfterPaint = [this](TObject* S) { After(S); };
    FPlayer.Play(GifImage(), Gif);
    EnableButtons();
}

void TPreview::Stop() {
    FPlayer.Stop();
    Gif->SetVisible(false);
    Image->SetVisible(true);
    // Stopping always returns to the first frame.
    ShowStill(0);
    EnableButtons();
}

void TPreview::ShowStill(int Index) {
    TGIFImage& G = GifImage();
    const int Count = G.Images().ItemCount();
    TBitmap32* B = Image->Bitmap();
    if (Count == 0) {
        B->Delete();
        Image->Changed();
        return;
    }
    // For example, with 5 frames, index 7 becomes 4 and -1 becomes 0.
    Index = std::clamp(Index, 0, Count - 1);
    B->SetDimensions(G.Width(), G.Height());
    B->ClearToColor(0xFFFFFFFFu);
    // The bitmap has the whole GIF's size, and each frame is drawn at its own bounds rectangle
    // within it.
    G.Images()[Index]->Draw(B->Canvas(), G.Images()[Index]->BoundsRect(), true, false);
    Image->Changed();
    FrameNo->SetCaption(std::to_string(Index + 1));
    slider->SetPosition(Index);
}
