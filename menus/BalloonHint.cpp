/*
 * Draws balloon-shaped hint windows and runs them for components that show them next to a control.
 * A component hands text, header, icon and option data to its window. The window lays out icon,
 * header, message and close button, picks a side of the anchor that fits the work area, builds a
 * per-pixel mask of a rounded body plus a triangular stem, and paints inside it. A process-wide
 * controller, created on first use, holds the registered components, one sound file per icon kind
 * and cached system icons, and can swap the application's hint window class for the plain balloon
 * window. The window's calls must run in order: CalcBalloonRectW, then CheckPosition, then
 * UpdateRegion.
 */
#include "menus/BalloonHint.h"

#include <algorithm>
#include <cstdlib>

#include "menus/MenuGraphics.h"
#include "menus/SysUnicode.h"
#include "menus/ThemeSupport.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/classes/PropertyRegistry.h"
#include "platform/classes/Stream.h"
#include "platform/forms/Application.h"
#include "platform/forms/DesktopServices.h"
#include "platform/graphics/Icon.h"
#include "platform/forms/Screen.h"
#include "platform/system/Registry.h"
#include "platform/system/Sound.h"

namespace {

// Created lazily by GlobalCtrl and reset to null by the controller's destructor and by
// FinalizeBalloonHints. The component destructor checks it directly, so a component freed after
// finalization does not create a new controller.
TGlobalCtrl* GCtrl = nullptr;

// The system's own call: asynchronous, yielding to a sound already playing.
void PlayThroughDesktop(const std::string& FileName) {
    SysPlaySound(TSysSound{FileName, nullptr, 0, SND_ASYNC | SND_NOSTOP});
}

// SetBalloonSoundPlayer assigns through the returned reference, so a replacement player takes
// effect on the next PlaySound.
TUiSoundPlayer& SoundPlayer() {
    // Never freed: no order to keep.
    static TUiSoundPlayer* Player = new TUiSoundPlayer(PlayThroughDesktop);
    return *Player;
}

// All offsets below are in the balloon's own client pixels, set before CheckPosition moves
// anything for a lower balloon.
constexpr int SmallIconSize = 16;
// Classic metrics of the unthemed balloon.
constexpr int IconLeft = 12;
constexpr int IconTop = 9;
constexpr int HeaderLeft = 12;
constexpr int HeaderTop = 10;
constexpr int TextLeft = 12;
constexpr int IconGap = 8;
constexpr int Margin = 11;
// A diameter: InRoundRect uses half of it, 5.5 pixels, as the corner radius.
constexpr int CornerEllipse = 11;
constexpr int CloseMargin = 6;

// bpAuto counts as both down and left, so until CheckPosition resolves it, layout and
// PositionOffset treat an automatic balloon as bpLeftDown.
bool IsDown(TUiBalloonPosition P) {
    return P == bpLeftDown || P == bpRightDown || P == bpAuto;
}
bool IsLeft(TUiBalloonPosition P) {
    return P == bpLeftDown || P == bpLeftUp || P == bpAuto;
}

bool RectIsEmpty(const TRect& R) {
    return R.Right <= R.Left || R.Bottom <= R.Top;
}

// LF, VT, FF, CR and the Unicode line and paragraph separators all end a line.
bool IsBreak(char16_t C) {
    return C == u'\n' || C == u'\v' || C == u'\f' || C == u'\r' || C == u'\u2028' || C == u'\u2029';
}

// The text up to its NUL, with every kind of line break turned into LF
// (CR LF as one), as UTF-8 for measuring and drawing.
std::string DrawableText(const std::u16string& Text) {
    std::u16string T;
    for (std::size_t I = 0; I < Text.size() && Text[I] != 0; ++I) {
        // For a CR followed by LF, only the CR is skipped and the LF is emitted, so u"a\r\nb\r"
        // becomes "a\nb\n", and the last break is dropped below to give "a\nb".
        if (Text[I] == u'\r' && I + 1 < Text.size() && Text[I + 1] == u'\n') continue;
        T.push_back(IsBreak(Text[I]) ? u'\n' : Text[I]);
    }
    // A final break opens no line of its own.
    if (!T.empty() && T.back() == u'\n') T.pop_back();
    return WideToUtf8Text(T);
}

// The user's environment variables in a sound file name (%NAME%); the
// result is capped like the system's expansion buffer.
std::string ExpandEnvironment(const std::string& S) {
    // Example: with A set to C:\W, "%A%\b.wav" becomes "C:\W\b.wav". An undefined name, or an
    // empty one from "%%", is copied back with its percent signs, and a lone unpaired % is copied
    // as is. The result is cut to 4095 characters.
    constexpr std::size_t Cap = 4096;
    std::string R;
    std::size_t I = 0;
    while (I < S.size()) {
        const std::size_t B = S.find('%', I);
        // E is npos both when no % is left and when the last % has no partner, and either way the
        // rest is copied unchanged.
        const std::size_t E = B == std::string::npos ? B : S.find('%', B + 1);
        if (E == std::string::npos) {
            R += S.substr(I);
            break;
        }
        R += S.substr(I, B - I);
        const std::string Name = S.substr(B + 1, E - B - 1);
        const char* V = Name.empty() ? nullptr : std::getenv(Name.c_str());
        R += V != nullptr ? std::string(V) : S.substr(B, E - B + 1);
        // Scanning resumes after the closing %, so that sign is never reused to open a following
        // name.
        I = E + 1;
    }
    if (R.size() >= Cap) R.resize(Cap - 1);
    return R;
}

// Tests the pixel's centre against the half-open rectangle with corners rounded to radius 5.5.
// Only a pixel whose centre lies within the radius of both a vertical and a horizontal edge is
// measured against that corner's circle. Example: in {0,0,100,50}, pixel (0,0) has centre
// (0.5,0.5), 50 squared units from (5.5,5.5), more than 30.25, so it is outside. Pixel (2,2) is 18
// away and lies inside.
bool InRoundRect(const TRect& R, int X, int Y) {
    if (X < R.Left || X >= R.Right || Y < R.Top || Y >= R.Bottom) return false;
    const double Rad = CornerEllipse / 2.0;
    const double Px = X + 0.5, Py = Y + 0.5;
    double Cx = 0, Cy = 0;
    if (Px < R.Left + Rad)
        Cx = R.Left + Rad;
    else if (Px > R.Right - Rad)
        Cx = R.Right - Rad;
    else
        return true;
    if (Py < R.Top + Rad)
        Cy = R.Top + Rad;
    else if (Py > R.Bottom - Rad)
        Cy = R.Bottom - Rad;
    else
        return true;
    return (Px - Cx) * (Px - Cx) + (Py - Cy) * (Py - Cy) <= Rad * Rad;
}

// Uses the pixel's centre and the sign of the cross product against each edge. The point is
// inside, or on an edge, unless some signs are negative and others positive, so the result does
// not depend on the triangle's winding.
bool InTriangle(const TPoint (&T)[3], int X, int Y) {
    const double Px = X + 0.5, Py = Y + 0.5;
    auto Side = [&](const TPoint& A, const TPoint& B) {
        return (B.X - A.X) * (Py - A.Y) - (B.Y - A.Y) * (Px - A.X);
    };
    const double D1 = Side(T[0], T[1]), D2 = Side(T[1], T[2]), D3 = Side(T[2], T[0]);
    const bool Neg = D1 < 0 || D2 < 0 || D3 < 0;
    const bool Pos = D1 > 0 || D2 > 0 || D3 > 0;
    return !(Neg && Pos);
}

} // namespace

// Indexed by the style's numeric value. Any value past the 13 entries yields 0.
std::uint32_t BalloonAnimationFlags(TUiAnimationStyle Style) {
    static constexpr std::uint32_t Flags[] = {0,       0x40000, 0,       0x2,     0x1,  0x8,    0x4,
                                              0x40002, 0x40001, 0x40008, 0x40004, 0x10, 0x80000};
    const unsigned I = unsigned(Style);
    return I < std::size(Flags) ? Flags[I] : 0;
}

// Only the first break decides. The result is true when at least one more character follows it
// before the end or a NUL, so "a\r\nb" is multi-line while "a\r\n" is not.
bool BalloonTextIsMultiLine(std::u16string_view Text) {
    for (std::size_t I = 0; I < Text.size() && Text[I] != 0; ++I) {
        if (!IsBreak(Text[I])) continue;
        if (Text[I] == u'\r' && I + 1 < Text.size() && Text[I + 1] == u'\n') ++I;
        return I + 1 < Text.size() && Text[I + 1] != 0;
    }
    return false;
}

// ---------------------------------------------------------------------------
// TUiBalloonWindow

TUiBalloonWindow::TUiBalloonWindow(TComponent* AOwner) : THintWindow(AOwner) {
    // Capture and click events are what the close button and the forwarded click handlers of
    // TUiBalloonWindowEx rely on.
    SetControlStyle({csCaptureMouse, csClickEvents, csDoubleClicks});
}

void TUiBalloonWindow::CreateParams(TCreateParams& Params) {
    THintWindow::CreateParams(Params);
    // With the border removed, the only outline is the one EraseBackground draws along the mask.
    Params.Style &= ~WS_BORDER;
    // The balloon casts the shadow of its own shape: translucent where the
    // desktop composites windows, plain grey where it does not.
    Params.ClassStyle |= CS_DROPSHADOW;
}

// The hint font without bold. When there is no Screen, F keeps its own font apart from the style
// change.
void TUiBalloonWindow::MessageFont(TFont& F) const {
    if (Screen != nullptr) F.Assign(*Screen->HintFont());
    F.SetStyle(F.Style() - TFontStyles{fsBold});
}

void TUiBalloonWindow::HeaderFont(TFont& F) const {
    if (Screen != nullptr) F.Assign(*Screen->HintFont());
    F.SetStyle(F.Style() + TFontStyles{fsBold});
}

// Wraps the text at MaxWidth, which is at least 1. Width becomes the widest wrapped line and
// Height the line count times the height of "Wg", which covers ascenders and descenders. Empty
// text gives 0×0, which layout treats as a missing header or message.
void TUiBalloonWindow::MeasureWide(const TFont& Font, const std::u16string& Text, int MaxWidth,
                                   int& Width, int& Height) {
    Width = Height = 0;
    const std::string T = DrawableText(Text);
    if (T.empty()) return;
    TCanvas C;
    C.SetFont(Font);
    const std::vector<std::string> Lines = WrapTextLines(&C, T, std::max(1, MaxWidth));
    for (const std::string& L : Lines)
        Width = std::max(Width, C.TextWidth(L));
    Height = int(Lines.size()) * C.TextHeight("Wg");
}

// Uses the same wrapping and line height as MeasureWide, and TextRect clips each line to Rect.
// Nothing is drawn for empty text or a rect with no width.
void TUiBalloonWindow::DrawWide(TCanvas* Canvas, const TFont& Font, const std::u16string& Text,
                                const TRect& Rect) {
    const std::string T = DrawableText(Text);
    if (T.empty() || Rect.Width() <= 0) return;
    Canvas->SetFont(Font);
    Canvas->Font()->SetColor(clInfoText);
    Canvas->Brush()->SetStyle(bsClear);
    const int LineHeight = Canvas->TextHeight("Wg");
    int Y = Rect.Top;
    for (const std::string& L : WrapTextLines(Canvas, T, Rect.Width())) {
        Canvas->TextRect(Rect, Rect.Left, Y, L);
        Y += LineHeight;
    }
}

void TUiBalloonWindow::MeasureHeader(int MaxWidth, int& Width, int& Height) {
    TFont F;
    HeaderFont(F);
    MeasureWide(F, FHeader, MaxWidth, Width, Height);
}

void TUiBalloonWindow::MeasureText(int MaxWidth, int& Width, int& Height) {
    TFont F;
    MessageFont(F);
    MeasureWide(F, FMessage, MaxWidth, Width, Height);
}

// The data pointer is unused: an application hint takes everything from the main component. The
// icon shows only when the option is on and the kind is neither none nor a custom one with a
// negative index. The header shows only when its option is on and it is non-empty. The close
// button is never shown.
void TUiBalloonWindow::TakeSettings(const TUiBalloonData*) {
    // Application-hint mode: the main component's defaults.
    TUiBalloonHint* Main = GlobalCtrl()->MainComponent();
    const TUiIconKind Kind = Main->DefaultIcon();
    FShowIcon = Main->ApplicationHintOptions().Contains(ahShowIconInHint) && Kind != ikNone &&
                !(Kind == ikCustom && Main->DefaultImageIndex() < 0);
    FShowHeader = Main->ApplicationHintOptions().Contains(ahShowHeaderInHint) &&
                  !Main->DefaultHeader().empty();
    FHeader = Utf8TextToWide(Main->DefaultHeader());
    FPosition = Main->DefaultBalloonPosition();
    const TSize S = GlobalCtrl()->IconSize(Kind, Main->DefaultImageIndex(), Main->Images());
    FIconWidth = S.cx;
    FIconHeight = S.cy;
    FSwitchHeight = 32; // the system's cursor height
    FShowCloseBtn = false;
    if (Screen != nullptr) Canvas()->SetFont(*Screen->HintFont());
    if (Application != nullptr) SetColor(Application->HintColor());
}

void TUiBalloonWindow::CalcBalloonRect(int MaxWidth, const std::string& Text, TRect& Rect,
                                       const TUiBalloonData* Data) {
    CalcBalloonRectW(MaxWidth, Utf8TextToWide(Text), Rect, Data);
}

void TUiBalloonWindow::CalcBalloonRectW(int MaxWidth, const std::u16string& Text, TRect& Rect,
                                        const TUiBalloonData* Data) {
    // Stays false while the fields are rebuilt, so UpdateRegion leaves the shape alone until the
    // layout is complete.
    FLayoutValid = false;
    TakeSettings(Data);
    // Must follow TakeSettings, which refills FHeader even when the header is off.
    if (!FShowHeader) FHeader.clear();
    FMessage = Text;
    FMultiLine = BalloonTextIsMultiLine(FMessage);
    if (!FShowIcon) FIconWidth = FIconHeight = 0;

    FIconOrigin = FShowIcon ? TPoint{IconLeft, IconTop} : TPoint{0, 0};
    int W = 0, H = 0;
    MeasureHeader(MaxWidth, W, H);
    FHeaderRect = {0, 0, W, H};
    // An empty header stays at {0,0,0,0}, so its bottom of 0 cannot push the message down.
    if (!RectIsEmpty(FHeaderRect)) OffsetRect(FHeaderRect, HeaderLeft, HeaderTop);
    MeasureText(MaxWidth, W, H);
    FTextRect = {0, 0, W, H};
    if (!RectIsEmpty(FTextRect)) {
        // The message starts 5 pixels under the icon, or at 9 with no icon, and always at least 4
        // below the header.
        const int Below = FShowIcon ? FIconOrigin.Y + FIconHeight + 5 : 9;
        OffsetRect(FTextRect, TextLeft, std::max(Below, FHeaderRect.Bottom + 4));
    }
    // Only the header moves to the right of the icon (icon width plus 8). The message keeps its
    // left of 12 beneath the icon.
    if (FShowIcon) OffsetRect(FHeaderRect, FIconWidth + IconGap, 0);

    // The stem is 12 pixels square without a header, and 19, or 21 for multi-line text, with one.
    if (!FShowHeader)
        FStemHeight = FStemWidth = 12;
    else
        FStemHeight = FStemWidth = FMultiLine ? 21 : 19;
    FStemOffset = 16;
    FStemRect = {0, 0, FStemWidth, FStemHeight};

    const TSize Close = CloseButtonSize();
    FCloseRect = {0, 0, Close.cx, Close.cy};
    // The close button's width is reserved on the right of both header and message, whether or not
    // the button is shown.
    FHeaderRect.Right += Close.cx;
    FTextRect.Right += Close.cx;

    // Example: no icon, header 20×15, message 100×30, close 16×16. The header becomes
    // {12,10,32,25} and the message {12,29,112,59}. After adding 16, their rights are 48 and 128.
    // The body is {0,0,142,70}, the stem {16,69,35,88}, the union {0,0,142,88}, and the close
    // button {120,6,136,22}.
    FBodyRect = {0, 0, std::max(FTextRect.Right + Margin + 3, FHeaderRect.Right + Margin + 3),
                 std::max(FTextRect.Bottom + Margin, FHeaderRect.Bottom + Margin)};
    // The stem overlaps the body's last row by one pixel so the two shapes join without a seam.
    OffsetRect(FStemRect, FStemOffset, FBodyRect.Bottom - 1);
    UnionRect(Rect, FBodyRect, FStemRect);
    // Moves the rect so that the stem point (see StemPointOf) lands on the origin for down
    // positions, or FSwitchHeight above it for up ones. ShowBalloon then adds the anchor's screen
    // position.
    const TPoint D = PositionOffset(FPosition, Rect);
    OffsetRect(Rect, D.X, D.Y);
    // Kept in body coordinates, 6 pixels in from the body's top-right corner.
    FCloseRect = {FBodyRect.Right - Close.cx - CloseMargin, CloseMargin,
                  FBodyRect.Right - CloseMargin, CloseMargin + Close.cy};
    FLayoutValid = true;
}

TSize TUiBalloonWindow::CloseButtonSize() const {
    // Themed, the close button is the size the theme draws the tooltip's
    // close part in; else a small icon.
    TSize S;
    if (ThemeServices().ThemesEnabled() &&
        GetThemePartSize(ThemeServices().GetTheme("TOOLTIP"), TTP_CLOSE, TTCS_NORMAL, S) &&
        S.cx > 0 && S.cy > 0)
        return S;
    return {SmallIconSize, SmallIconSize};
}

TPoint TUiBalloonWindow::PositionOffset(TUiBalloonPosition Pos, const TRect& Rect) const {
    // For a left position, the body extends left so its stem point sits FStemOffset in from the
    // right edge. Example: width 142 gives Dx = 16 - 142 = -126. An up balloon goes its full
    // height plus FSwitchHeight above the point.
    const int Dx = IsLeft(Pos) ? FStemOffset - Rect.Width() : -FStemOffset;
    const int Dy = IsDown(Pos) ? 0 : -Rect.Height() - FSwitchHeight;
    return {Dx, Dy};
}

// The screen point of the stem tip for bounds Rect under the current position. StemTriangle's
// first vertex lands on it.
TPoint TUiBalloonWindow::StemPointOf(const TRect& Rect) const {
    const int X = IsLeft(FPosition) ? Rect.Right - FStemOffset : Rect.Left + FStemOffset;
    return {X, IsDown(FPosition) ? Rect.Top : Rect.Bottom};
}

// Undoes the old offset, then applies the new one. The rect's size is unchanged, so the stem stays
// on the same anchor. Example: 142×88 with a switch height of 32 moving from bpLeftDown to
// bpLeftUp goes from (-126,0) to (-126,-120).
void TUiBalloonWindow::ChangePosition(TRect& Rect, TUiBalloonPosition NewPos) {
    const TPoint Old = PositionOffset(FPosition, Rect);
    OffsetRect(Rect, -Old.X, -Old.Y);
    FPosition = NewPos;
    const TPoint New = PositionOffset(FPosition, Rect);
    OffsetRect(Rect, New.X, New.Y);
}

void TUiBalloonWindow::CheckPosition(TRect& Rect, const TRect& Work) {
    // An automatic balloon is first laid out as bpLeftDown, then given the position whose halves
    // match where the stem point falls. Doubling the point avoids halving the work area's sums.
    if (FPosition == bpAuto) {
        FPosition = bpLeftDown;
        const TPoint S = StemPointOf(Rect);
        const bool LeftHalf = S.X * 2 < Work.Left + Work.Right;
        TUiBalloonPosition P;
        if (S.Y * 2 < Work.Top + Work.Bottom)
            P = LeftHalf ? bpLeftUp : bpRightUp;
        else
            P = LeftHalf ? bpLeftDown : bpRightDown;
        if (P != FPosition) ChangePosition(Rect, P);
    }
    // All four edge tests read the unmoved rect, while each flip is made to P, so a later test
    // sees earlier flips. The single move follows. A second pass on the moved rect then turns back
    // from the left or top edge if the flip went past it.
    const TRect R0 = Rect;
    TUiBalloonPosition P = FPosition;
    if (R0.Bottom > Work.Bottom && IsDown(P)) P = P == bpLeftDown ? bpLeftUp : bpRightUp;
    if (R0.Right > Work.Right && !IsLeft(P)) P = P == bpRightDown ? bpLeftDown : bpLeftUp;
    if (R0.Left < Work.Left && IsLeft(P)) P = P == bpLeftDown ? bpRightDown : bpRightUp;
    if (R0.Top < Work.Top && !IsDown(P)) P = P == bpLeftUp ? bpLeftDown : bpRightDown;
    if (P != FPosition) ChangePosition(Rect, P);
    if (Rect.Left < Work.Left && IsLeft(FPosition))
        ChangePosition(Rect, FPosition == bpLeftDown ? bpRightDown : bpRightUp);
    if (Rect.Top < Work.Top && !IsDown(FPosition))
        ChangePosition(Rect, FPosition == bpLeftUp ? bpLeftDown : bpRightDown);

    // The layout was made with the stem below the body; a lower balloon
    // carries its stem on top instead.
    if (IsDown(FPosition)) {
        // The layout put the stem under the body with a one-row overlap, so body, message and
        // header move down by the stem height less that row. The icon and close button move the
        // full stem height.
        const int Dy = FStemHeight - 1;
        OffsetRect(FBodyRect, 0, Dy);
        OffsetRect(FTextRect, 0, Dy);
        OffsetRect(FHeaderRect, 0, Dy);
        OffsetRect(FStemRect, 0, -FStemRect.Top);
        FIconOrigin.Y += FStemHeight;
        OffsetRect(FCloseRect, 0, FStemHeight);
    }
    // Mirrors the stem to the right side. Example: body width 142 and stem width 19 shift it by
    // 142 - 32 - 19 = 91, to {107,…,126}, 16 from the body's right edge.
    if (IsLeft(FPosition))
        OffsetRect(FStemRect, FBodyRect.Width() - 2 * FStemOffset - FStemWidth, 0);
}

// The first vertex is always the tip on the stem point. The vertical side runs from it towards the
// body, and the third vertex closes the slanted side. bpAuto falls to the default case.
void TUiBalloonWindow::StemTriangle(TPoint (&C)[3]) const {
    const TRect& S = FStemRect;
    switch (FPosition) {
    case bpRightDown:
        C[0] = {S.Left, S.Top}, C[1] = {S.Left, S.Bottom}, C[2] = {S.Right, S.Bottom};
        break;
    case bpLeftUp:
        C[0] = {S.Right, S.Bottom}, C[1] = {S.Right, S.Top}, C[2] = {S.Left, S.Top};
        break;
    case bpRightUp:
        C[0] = {S.Left, S.Bottom}, C[1] = {S.Left, S.Top}, C[2] = {S.Right, S.Top};
        break;
    default:
        C[0] = {S.Right, S.Top}, C[1] = {S.Right, S.Bottom}, C[2] = {S.Left, S.Bottom};
        break;
    }
}

void TUiBalloonWindow::UpdateRegion() {
    // Nothing is built until a layout exists and CheckPosition has resolved bpAuto.
    if (!FLayoutValid || FPosition == bpAuto) return;
    const int W = std::max(FBodyRect.Right, FStemRect.Right);
    const int H = std::max(FBodyRect.Bottom, FStemRect.Bottom);
    // A balloon is at most a screen of text; anything larger keeps its shape.
    if (W <= 0 || H <= 0 || std::int64_t(W) * H > (std::int64_t(1) << 26)) return;
    TPoint T[3];
    StemTriangle(T);
    std::vector<std::uint8_t> Mask(std::size_t(W) * std::size_t(H));
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            Mask[std::size_t(Y) * W + X] = InRoundRect(FBodyRect, X, Y) ||
                                           (PtInRect(FStemRect, {X, Y}) && InTriangle(T, X, Y));
    // FRegion is kept even without a window handle, so EraseBackground can follow the shape.
    // Dispatch rebuilds it once the window is showing.
    FRegion = std::move(Mask);
    if (HandleAllocated()) SetWindowMask(this, W, H, FRegion);
    if (Visible()) Invalidate();
}

void TUiBalloonWindow::EraseBackground() {
    const TPixelSurface& S = BufferSurface();
    if (!S.Valid()) return;
    TCanvas* C = ControlCanvas();
    C->Brush()->SetStyle(bsSolid);
    const int W = std::max(FBodyRect.Right, FStemRect.Right);
    const int H = std::max(FBodyRect.Bottom, FStemRect.Bottom);
    // When the mask does not match the current extents, it was never built or belongs to an
    // earlier layout, so the whole surface is filled and framed as a plain rectangle.
    if (FRegion.size() != std::size_t(W) * std::size_t(H) || FRegion.empty()) {
        C->Brush()->SetColor(Color());
        C->FillRect(S.BoundsRect());
        C->Brush()->SetColor(clBlack);
        C->FrameRect(S.BoundsRect());
        return;
    }
    auto Inside = [&](int X, int Y) {
        // Pixels beyond the mask count as outside, so the frame also runs along the mask's own
        // edges.
        return X >= 0 && Y >= 0 && X < W && Y < H && FRegion[std::size_t(Y) * W + X] != 0;
    };
    C->Brush()->SetColor(Color());
    for (int Y = 0; Y < H; ++Y) {
        int X = 0;
        // Each row is filled as runs of inside pixels, one FillRect per run, with each rect one
        // pixel high.
        while (X < W) {
            while (X < W && !Inside(X, Y))
                ++X;
            const int Start = X;
            while (X < W && Inside(X, Y))
                ++X;
            if (X > Start) C->FillRect({Start, Y, X, Y + 1});
        }
    }
    // The frame: every inside pixel that touches the outside.
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            if (Inside(X, Y) &&
                (!Inside(X - 1, Y) || !Inside(X + 1, Y) || !Inside(X, Y - 1) || !Inside(X, Y + 1)))
                C->SetPixels(X, Y, clBlack);
}

// In application-hint mode the icon is always the main component's default.
void TUiBalloonWindow::IconToDraw(TUiIconKind& Kind, int& ImageIndex,
                                  TCustomImageList*& Images) const {
    TUiBalloonHint* Main = GlobalCtrl()->MainComponent();
    Kind = Main->DefaultIcon();
    ImageIndex = Main->DefaultImageIndex();
    Images = Main->Images();
}

void TUiBalloonWindow::Paint() {
    TCanvas* C = Canvas();
    if (FShowIcon) {
        TUiIconKind Kind = ikNone;
        int Index = -1;
        TCustomImageList* Images = nullptr;
        IconToDraw(Kind, Index, Images);
        // DrawIcon ignores the colour argument.
        GlobalCtrl()->DrawIcon(C, FIconOrigin.X, FIconOrigin.Y, Color(), Index, Kind, Images);
    }
    TFont F;
    MessageFont(F);
    // Message and header each use their own font. DrawWide skips whichever is empty.
    DrawWide(C, F, FMessage, FTextRect);
    HeaderFont(F);
    DrawWide(C, F, FHeader, FHeaderRect);
}

void TUiBalloonWindow::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
    // No non-client painting happens, and a caption change does nothing, so ActivateHintData's
    // SetCaption does not bring on the base class's handling.
    case WM_NCPAINT:
    case CM_TEXTCHANGED:
        return;
    case CM_SHOWINGCHANGED:
        THintWindow::Dispatch(Message);
        // The mask is applied once the window is shown, when its handle exists.
        if (Showing()) UpdateRegion();
        return;
    default:
        THintWindow::Dispatch(Message);
    }
}

// Application hints carry no data, and the base TakeSettings does not read it.
TRect TUiBalloonWindow::CalcHintRect(int MaxWidth, const std::string& AHint, void*) {
    TRect R;
    CalcBalloonRect(MaxWidth, AHint, R, nullptr);
    return R;
}

void TUiBalloonWindow::ActivateHintData(const TRect& Rect, const std::string& AHint, void*) {
    if (Visible()) SetVisible(false);
    TRect R = Rect;
    // Example: "ab\r\ncd" is measured as "ab" and "cd", taking the wider, and the rect moves right
    // by that width plus 5.
    if (UseRightToLeftAlignment()) {
        // A right-to-left hint stands to the right of where it was asked:
        // by its widest line (CR, LF and CR LF end lines) and 5 pixels.
        TCanvas C;
        if (Screen != nullptr) C.SetFont(*Screen->HintFont());
        int Widest = 0;
        // Start may equal the size when the hint ends with a break, and the empty last line then
        // measures 0.
        for (std::size_t Start = 0; Start <= AHint.size();) {
            std::size_t End = AHint.find_first_of("\r\n", Start);
            if (End == std::string::npos) End = AHint.size();
            Widest = std::max(Widest, C.TextWidth(AHint.substr(Start, End - Start)));
            if (End < AHint.size() && AHint[End] == '\r' && End + 1 < AHint.size() &&
                AHint[End + 1] == '\n')
                ++End;
            Start = End + 1;
        }
        OffsetRect(R, Widest + 5, 0);
    }
    if (Screen != nullptr) CheckPosition(R, Screen->WorkAreaRect());
    UpdateRegion();
    SetCaption(AHint);
    TUiBalloonHint* Main = GlobalCtrl()->MainComponent();
    if (Main->ApplicationHintOptions().Contains(ahPlaySound))
        GlobalCtrl()->PlaySound(Main->DefaultIcon());
    // The window is 4 pixels taller than the computed rect.
    SetBounds(R.Left, R.Top, R.Width(), R.Height() + 4);
    Invalidate();
    SetVisible(true);
    BringToFront();
}

// ---------------------------------------------------------------------------
// TUiBalloonWindowEx

TUiBalloonWindowEx::TUiBalloonWindowEx(TUiBalloonHint* ABalloonHint)
    : TUiBalloonWindow(ABalloonHint), FBalloonHint(ABalloonHint) {
    // Each handler passes the component, not the window, as sender, and does nothing when the
    // component has no handler set.
    TUiBalloonHint* H = ABalloonHint;
    OnMouseDown = [H](TObject*, TMouseButton B, TShiftState S, int X, int Y) {
        if (H->OnMouseDown) H->OnMouseDown(H, B, S, X, Y);
    };
    OnMouseUp = [H](TObject*, TMouseButton B, TShiftState S, int X, int Y) {
        if (H->OnMouseUp) H->OnMouseUp(H, B, S, X, Y);
    };
    OnMouseMove = [H](TObject*, TShiftState S, int X, int Y) {
        if (H->OnMouseMove) H->OnMouseMove(H, S, X, Y);
    };
    OnClick = [H](TObject*) {
        if (H->OnBalloonClick) H->OnBalloonClick(H);
    };
    OnDblClick = [H](TObject*) {
        if (H->OnDblClick) H->OnDblClick(H);
    };
}

// Data must not be null. ShowBalloon always passes the component's FData. A header shows whenever
// it is non-empty. A custom icon is hidden only for index -1.
void TUiBalloonWindowEx::TakeSettings(const TUiBalloonData* Data) {
    if (Screen != nullptr) Canvas()->SetFont(*Screen->HintFont());
    if (Application != nullptr) SetColor(Application->HintColor());
    FImageIndex = Data->ImageIndex;
    FIconKind = Data->IconKind;
    FHeader = Utf8TextToWide(Data->Header);
    FShowHeader = !FHeader.empty();
    FShowIcon = !(FIconKind == ikNone || (FIconKind == ikCustom && FImageIndex == -1));
    FShowCloseBtn = Data->ShowCloseBtn;
    FAnimationTime = Data->AnimationTime;
    FAnimationStyle = Data->AnimationStyle;
    FSwitchHeight = Data->SwitchHeight;
    FHasAnchor = Data->AnchorForm != nullptr;
    const TSize S = GlobalCtrl()->IconSize(FIconKind, FImageIndex, FBalloonHint->Images());
    FIconWidth = S.cx;
    FIconHeight = S.cy;
    FPosition = FBalloonHint->DefaultBalloonPosition();
}

void TUiBalloonWindowEx::IconToDraw(TUiIconKind& Kind, int& ImageIndex,
                                    TCustomImageList*& Images) const {
    Kind = FIconKind;
    ImageIndex = FImageIndex;
    Images = FBalloonHint->Images();
}

void TUiBalloonWindowEx::ShowBalloonAt(TRect Rect) {
    // Each showing starts with the close button flat, dropping any hot or pushed state from the
    // last one.
    FCloseBtnState = UI_CLOSE_FLAT;
    if (Screen != nullptr) CheckPosition(Rect, Screen->WorkAreaRect());
    if (Visible()) SetVisible(false);
    if (Screen != nullptr) {
        // Kept inside the virtual screen; the right and bottom edges win.
        const TRect D = Screen->DesktopRect();
        if (Rect.Left < D.Left) OffsetRect(Rect, D.Left - Rect.Left, 0);
        if (Rect.Top < D.Top) OffsetRect(Rect, 0, D.Top - Rect.Top);
        if (Rect.Right > D.Right) OffsetRect(Rect, D.Right - Rect.Right, 0);
        if (Rect.Bottom > D.Bottom) OffsetRect(Rect, 0, D.Bottom - Rect.Bottom);
    }
    SetBounds(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
    UpdateRegion();
    // The window stays hidden with a handle so that WM_ACTIVATEAPP and the form hook can show it
    // later.
    if (FHasAnchor && !AnchorOnScreen()) {
        // Shown once the form or the program comes back; the program's
        // return reaches only windows that have a handle.
        HandleNeeded();
        return;
    }
    // An anchored balloon follows the form's stacking. An unanchored one is kept above all
    // windows.
    if (FHasAnchor)
        UpdateZOrder();
    else
        SetWindowTopmost(this, true);
    // Where windows animate, every style but none blends in. The window is
    // made transparent before it maps, so that it never flashes in full.
    if (FAnimationStyle != atNone) {
        HandleNeeded();
        FadeInWindow(this, int(FAnimationTime));
    }
    SetVisible(true);
    Invalidate();
}

// False while the anchor form is hidden or minimised. Otherwise, and with no form at all, it
// depends only on whether the application is active.
bool TUiBalloonWindowEx::AnchorOnScreen() const {
    TCustomForm* Form = FBalloonHint->FData.AnchorForm;
    if (Form != nullptr && (!Form->Showing() || Form->WindowState() == wsMinimized)) return false;
    // While the program is in the background the form lies under the window
    // the user turned to, and so does the balloon: mapped now, it would float
    // over that other program's window instead.
    return Application == nullptr || Application->Active();
}

void TUiBalloonWindowEx::PlaceBelowActive() {
    // Just below the window that now lies above the form; when that one is
    // kept above all others (or belongs to another program), the balloon
    // only stops being kept above.
    if (!PlaceBelowActiveWindow(this)) SetWindowTopmost(this, false);
}

// Walks up the parents from the focused control, or the active form, looking for the anchor form.
// When the form has focus the balloon stays above all windows; otherwise it goes just below the
// active one.
void TUiBalloonWindowEx::UpdateZOrder() {
    TCustomForm* Form = FBalloonHint->FData.AnchorForm;
    TWinControl* Focused = Screen != nullptr ? Screen->ActiveControl() : nullptr;
    if (Focused == nullptr && Screen != nullptr) Focused = Screen->ActiveForm();
    for (TWinControl* C = Focused; C != nullptr; C = C->Parent())
        if (C == Form) {
            SetWindowTopmost(this, true);
            return;
        }
    PlaceBelowActive();
}

void TUiBalloonWindowEx::SetCloseState(unsigned Value) {
    // Repaints only on a real change, so repeated mouse moves over the button cost nothing.
    if (Value == FCloseBtnState) return;
    FCloseBtnState = Value;
    Invalidate();
}

void TUiBalloonWindowEx::Paint() {
    TUiBalloonWindow::Paint();
    if (!FShowCloseBtn) return;
    TCanvas* C = Canvas();
    const TRect R = FCloseRect;
    const bool Pushed = (FCloseBtnState & UI_CLOSE_PUSHED) != 0;
    const bool Hot = (FCloseBtnState & UI_CLOSE_HOT) != 0;
    if (ThemeServices().ThemesEnabled()) {
        // Pressed needs both the pushed and hot bits. While designing, hot is never shown. If the
        // theme fails to draw, the hand-drawn button below is used.
        const int State = Pushed && Hot                              ? TTCS_PRESSED
                          : Hot && !GlobalCtrl()->Designing() ? TTCS_HOT
                                                              : TTCS_NORMAL;
        if (DrawThemeBackground(ThemeServices().GetTheme("TOOLTIP"), C, TTP_CLOSE, State, R))
            return;
    }
    C->Brush()->SetStyle(bsSolid);
    if (Pushed && Hot) {
        C->Brush()->SetColor(clBtnShadow);
        C->FillRect(R);
    } else if (Hot) {
        C->Brush()->SetColor(clBtnShadow);
        C->FrameRect(R);
    }
    // The cross, two pixels thick, pressed one pixel down and right.
    const int Shift = Pushed && Hot ? 1 : 0;
    C->Pen()->SetColor(clBlack);
    C->Pen()->SetWidth(1);
    // Example: unthemed at {120,6,136,22}, the cross spans 124..132 across and 10..18 down. Each
    // diagonal is drawn twice, one pixel apart.
    const int L = R.Left + 4 + Shift, T = R.Top + 4 + Shift;
    const int Rt = R.Right - 4 + Shift, B = R.Bottom - 4 + Shift;
    for (int D = 0; D < 2; ++D) {
        C->MoveTo(L + D, T);
        C->LineTo(Rt + D - 1, B);
        C->MoveTo(Rt - 1 + D - 1, T);
        C->LineTo(L + D - 2, B);
    }
}

void TUiBalloonWindowEx::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
    case WM_NCHITTEST:
        // The whole window, stem included, counts as client area, so every press reaches the click
        // and close handling below.
        Message.Result = HTCLIENT;
        return;
    case WM_LBUTTONDOWN: {
        // The base runs first so capture and click state are set before the button state changes.
        TUiBalloonWindow::Dispatch(Message);
        const TPoint P = PointFromLParam(Message.LParam);
        if (FShowCloseBtn && PtInRect(FCloseRect, P))
            SetCloseState(FCloseBtnState | UI_CLOSE_PUSHED);
        return;
    }
    case WM_MOUSEMOVE: {
        TUiBalloonWindow::Dispatch(Message);
        if (!FShowCloseBtn) return;
        const TPoint P = PointFromLParam(Message.LParam);
        if (!PtInRect(FCloseRect, P) || GlobalCtrl()->Designing())
            SetCloseState(UI_CLOSE_FLAT);
        else
            SetCloseState((FCloseBtnState & UI_CLOSE_PUSHED) ? 0x5200 : 0x5000);
        return;
    }
    case WM_LBUTTONUP: {
        if (FShowCloseBtn && (FCloseBtnState & UI_CLOSE_PUSHED)) {
            SetCloseState(FCloseBtnState & ~UI_CLOSE_PUSHED);
            if (PtInRect(FCloseRect, PointFromLParam(Message.LParam))) {
                // A press and release on the close button is no click of the
                // balloon.
                TControlState S = ControlState();
                S.Exclude(csClicked);
                SetControlState(S);
                bool CanClose = true;
                if (FBalloonHint->OnCloseBtnClick)
                    FBalloonHint->OnCloseBtnClick(FBalloonHint, CanClose);
                if (CanClose) FBalloonHint->HideBalloon();
            }
        }
        TUiBalloonWindow::Dispatch(Message);
        return;
    }
    case CM_MOUSELEAVE:
        // Leaving the balloon straight from the button is leaving the button
        // too: no move outside it may ever come.
        TUiBalloonWindow::Dispatch(Message);
        if (FShowCloseBtn) SetCloseState(UI_CLOSE_FLAT);
        return;
    case WM_ACTIVATEAPP:
        TUiBalloonWindow::Dispatch(Message);
        // Only activation matters (WParam non-zero), and only for a shown, anchored balloon. A
        // balloon held back by ShowBalloonAt appears here once its form is on screen.
        if (Message.WParam == 0 || !FHasAnchor || !FBalloonHint->Shown()) return;
        if (!Visible()) {
            if (!AnchorOnScreen()) return;
            SetVisible(true); // held back while the program was away
        }
        UpdateZOrder();
        return;
    default:
        TUiBalloonWindow::Dispatch(Message);
    }
}

// ---------------------------------------------------------------------------
// TUiBalloonHint

TUiBalloonHint::TUiBalloonHint(TComponent* AOwner) : TComponent(AOwner) {
    // The window is owned by the component. Registering also records whether the component is
    // being designed.
    FWindow = new TUiBalloonWindowEx(this);
    GlobalCtrl()->RegisterBalloon(this);
}

TUiBalloonHint::~TUiBalloonHint() {
    // HideBalloon releases hooks and stops the timer. The timer window is freed only after that.
    // Unregistering skips a controller already destroyed by FinalizeBalloonHints rather than
    // creating a new one through GlobalCtrl.
    Destroying();
    HideBalloon();
    StopTimer();
    if (FTimerWnd != nullptr) DeallocateHWnd(FTimerWnd);
    FTimerWnd = nullptr;
    if (FImages != nullptr) FImages->RemoveFreeNotification(this);
    if (GCtrl != nullptr) GCtrl->UnregisterBalloon(this);
}

void TUiBalloonHint::SetImages(TCustomImageList* Value) {
    ReplaceComponentReference(this, Value, FImages);
}

// Stored in the controller, so every component reads and sets the same value.
bool TUiBalloonHint::UseBalloonAsApplicationHint() const {
    return GlobalCtrl()->ApplicationHintMode();
}

void TUiBalloonHint::SetUseBalloonAsApplicationHint(bool Value) {
    GlobalCtrl()->SetApplicationHintMode(Value);
}

void TUiBalloonHint::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (AComponent == FImages) FImages = nullptr;
    // The pointer is kept while HideBalloon runs and cleared only after it. FHooked is cleared
    // first so ReleaseAnchor does not unhook a form that is going away.
    if (AComponent == FData.AnchorForm) {
        // The form goes away under the balloon: nothing may point at it. Its
        // hook chain went with it, and the hook service forgets it on its own.
        FHooked = false;
        HideBalloon();
        FData.AnchorForm = nullptr;
    }
    if (AComponent == FAnchorWindow) {
        FAnchorHooked = false;
        HideBalloon();
        FAnchorWindow = nullptr;
    }
}

// Each hook is removed only if it was installed and its window still exists. Both flags end false
// either way.
void TUiBalloonHint::ReleaseAnchor() {
    if (FHooked && FData.AnchorForm != nullptr)
        RemoveWndProcHook(FData.AnchorForm, hoBeforeMsg, HookMethod());
    FHooked = false;
    if (FAnchorHooked && FAnchorWindow != nullptr)
        RemoveWndProcHook(FAnchorWindow, hoBeforeMsg, AnchorHookMethod());
    FAnchorHooked = false;
}

bool TUiBalloonHint::AnchorHook(TMessage& Message) {
    // Hides the balloon when the container holding the control stops showing. Returning false lets
    // the message go on to the window.
    if (Message.Msg == CM_SHOWINGCHANGED && FShown && FAnchorWindow != nullptr &&
        !FAnchorWindow->Showing())
        HideBalloon();
    return false;
}

void TUiBalloonHint::ShowBalloon(TControl* Control, const std::string& Text, int VisibleTime,
                                 const std::string& Header) {
    // A null control is ignored and leaves any shown balloon in place. Otherwise the old balloon
    // is hidden and its form's free notification dropped before FData changes.
    if (Control == nullptr) return;
    HideBalloon();
    if (FData.AnchorForm != nullptr) FData.AnchorForm->RemoveFreeNotification(this);
    FData.Text = Text;
    FData.Header = Header;
    FData.VisibleTime = VisibleTime;
    FData.IconKind = ikNone;

    // Anchor: the middle of the control's bottom edge, in its form's client
    // coordinates.
    TCustomForm* Form = dynamic_cast<TCustomForm*>(Control);
    if (Form == nullptr) Form = GetParentForm(Control);
    FData.AnchorForm = Form;
    TPoint ScreenAnchor;
    // A form as control anchors at the middle of its width on its client bottom. Any other control
    // anchors at the middle of its own bottom edge, kept in form client coordinates until the
    // balloon is shown.
    if (Form == Control) {
        FData.AnchorPoint = {Form->Width() / 2, Form->ClientHeight()};
        ScreenAnchor = Form->ClientToScreen(FData.AnchorPoint);
    } else {
        const TPoint P{Control->Width() / 2, Control->Height()};
        FData.AnchorPoint = Form != nullptr ? Control->ClientToParent(P, Form) : P;
        ScreenAnchor = Control->ClientToScreen(P);
    }
    // FSwitchHeight comes from this, so an up balloon lifts by the control's height and its stem
    // points at the control's top edge.
    FData.SwitchHeight = Control->Height();
    if (Form != nullptr) Form->FreeNotification(this);
    TWinControl* Window = dynamic_cast<TWinControl*>(Control);
    if (Window == nullptr) Window = Control->Parent();
    // A control whose own container is the form needs no second hook.
    if (Window == Form) Window = nullptr; // the form's own hook watches it
    if (Window != FAnchorWindow) {
        if (FAnchorWindow != nullptr) FAnchorWindow->RemoveFreeNotification(this);
        FAnchorWindow = Window;
        if (Window != nullptr) Window->FreeNotification(this);
    }

    if (FOptions.Contains(boUseDefaultHeader)) FData.Header = FDefaultHeader;
    if (FOptions.Contains(boUseDefaultIcon)) FData.IconKind = FDefaultIcon;
    // Without this option, ImageIndex keeps whatever value it had from earlier calls.
    if (FOptions.Contains(boUseDefaultImageIndex)) FData.ImageIndex = FDefaultImageIndex;
    FData.ShowCloseBtn = FOptions.Contains(boShowCloseBtn);
    if (FOptions.Contains(boCustomAnimation)) {
        FData.AnimationStyle = FCustomAnimationStyle;
        FData.AnimationTime = FCustomAnimationTime;
    } else {
        // The desktop's own setting for tool tips.
        bool Animate = false, Fade = false;
        DesktopTooltipAnimation(Animate, Fade);
        // The desktop's animation switch off gives no animation. With it on, its fade setting
        // chooses blend, else slide, at 100 ms.
        FData.AnimationStyle = !Animate ? atNone : Fade ? atBlend : atSlide;
        FData.AnimationTime = 100;
    }

    FShown = true;
    if (Form != nullptr) FHooked = InstallWndProcHook(Form, hoBeforeMsg, HookMethod());
    if (FAnchorWindow != nullptr)
        FAnchorHooked = InstallWndProcHook(FAnchorWindow, hoBeforeMsg, AnchorHookMethod());

    int Max = FMaxWidth;
    // A MaxWidth of 0 means wrap at the screen width, or at 1024 when there is no Screen.
    if (Max == 0) Max = Screen != nullptr ? Screen->Width() : 1024;
    TRect R;
    FWindow->CalcBalloonRect(Max, FData.Text, R, &FData);
    // The computed rect has its stem point at the origin, so this places the stem on the anchor.
    OffsetRect(R, ScreenAnchor.X, ScreenAnchor.Y);
    if (FOptions.Contains(boPlaySound)) GlobalCtrl()->PlaySound(FData.IconKind);
    FWindow->ShowBalloonAt(R);

    const TRect B = FWindow->BoundsRect();
    const TPoint Stem = FWindow->StemPointOf(B);
    if (Form != nullptr) {
        // From here AnchorPoint is the balloon's top-left in form client coordinates, which
        // FormHook's WM_MOVE uses to follow the form. StemPoint is what WM_SIZE checks against the
        // client area.
        FData.AnchorPoint = Form->ScreenToClient({B.Left, B.Top});
        FData.StemPoint = Form->ScreenToClient(Stem);
    } else {
        FData.AnchorPoint = {B.Left, B.Top};
        FData.StemPoint = Stem;
    }
    if (FData.VisibleTime > 0) StartTimer();
}

void TUiBalloonHint::HideBalloon() {
    // FShown is cleared before anything else, so a re-entrant call from OnClose or a hook returns
    // at once.
    if (!FShown) return;
    FShown = false;
    StopTimer();
    ReleaseAnchor();
    // Released here in case the balloon was holding the mouse from a press, since the capture
    // would outlive the hidden window.
    if (GetCaptureControl() == FWindow) SetCaptureControl(nullptr);
    FWindow->SetVisible(false);
    if (OnClose) OnClose(this);
}

void TUiBalloonHint::StartTimer() {
    StopTimer();
    if (FTimerWnd == nullptr) FTimerWnd = AllocateHWnd([this](TMessage& M) { TimerWndProc(M); });
    // Timer id 1 on a message window made on first use, with VisibleTime in milliseconds. If the
    // timer cannot be set, the balloon hides at once instead of staying forever.
    FTimerRunning = SetTimer(FTimerWnd, 1, UINT(FData.VisibleTime)) != 0;
    if (!FTimerRunning) HideBalloon();
}

void TUiBalloonHint::StopTimer() {
    if (FTimerRunning && FTimerWnd != nullptr) KillTimer(FTimerWnd, 1);
    FTimerRunning = false;
}

void TUiBalloonHint::TimerWndProc(TMessage& Message) {
    if (Message.Msg != WM_TIMER) return;
    try {
        // HideBalloon stops the timer, so the first tick ends the balloon. Exceptions from OnClose
        // go to the application's handler rather than out of the window procedure.
        HideBalloon();
    } catch (...) {
        if (Application != nullptr) Application->HandleException(this);
    }
}

bool TUiBalloonHint::FormHook(TMessage& Message) {
    TCustomForm* Form = FData.AnchorForm;
    // Always returns false, so the form still handles every message itself.
    if (!FShown || Form == nullptr) return false;
    switch (Message.Msg) {
    case WM_MOVE: {
        // Keeps the balloon's top-left at the same client point of the form and leaves its size
        // unchanged.
        const TPoint P = Form->ClientToScreen(FData.AnchorPoint);
        FWindow->SetBounds(P.X, P.Y, FWindow->Width(), FWindow->Height());
        break;
    }
    case WM_SIZE: {
        // Minimising hides the window only; restoring brings it back.
        const bool Minimized = Message.WParam == 1 || Form->WindowState() == wsMinimized;
        if (Minimized) {
            FWindow->SetVisible(false);
            break;
        }
        // The stem may sit on the client area's bottom edge (a balloon under
        // the form itself): edges count as inside.
        const TRect C = Form->ClientRect();
        const TPoint& S = FData.StemPoint;
        if (S.X < C.Left || S.X > C.Right || S.Y < C.Top || S.Y > C.Bottom) {
            HideBalloon();
            break;
        }
        if (!FWindow->Visible() && FWindow->AnchorOnScreen()) FWindow->SetVisible(true);
        break;
    }
    case WM_CLOSE:
        HideBalloon();
        break;
    case WM_ACTIVATE:
        // Deactivation puts the balloon just below the newly active window; activation puts it
        // back on top.
        if (Message.WParam == 0)
            FWindow->PlaceBelowActive();
        else
            SetWindowTopmost(FWindow, true);
        break;
    case WM_NCACTIVATE:
    case WM_EXITSIZEMOVE:
        SetWindowTopmost(FWindow, true);
        break;
    case WM_WINDOWPOSCHANGED:
        if (Form->WindowState() == wsMinimized)
            FWindow->SetVisible(false);
        else if (!FWindow->Visible() && FWindow->AnchorOnScreen())
            FWindow->SetVisible(true);
        break;
    default:
        break;
    }
    return false;
}

// ---------------------------------------------------------------------------
// TGlobalCtrl

void SetBalloonSoundPlayer(TUiSoundPlayer Player) {
    // An empty player restores the desktop's own playback.
    SoundPlayer() = Player ? std::move(Player) : TUiSoundPlayer(PlayThroughDesktop);
}

TGlobalCtrl::TGlobalCtrl(TComponent* AOwner) : TComponent(AOwner) {
    // Sounds are read once, so changes to the user's sound scheme apply only to a new controller.
    LoadSounds();
}

TGlobalCtrl::~TGlobalCtrl() {
    Destroying();
    // The balloon class must not outlive the controller in the application.
    if (FApplicationHint && !FDesigning && Application != nullptr)
        Application->SetHintWindowClass(FSavedHintWindowClass);
    if (GCtrl == this) GCtrl = nullptr;
}

void TGlobalCtrl::LoadSounds() {
    // PlaySound indexes this table by the icon kind's value, so the seven entries must stay in the
    // kinds' order.
    static constexpr const char* Events[7] = {
        "SystemNotification", "SystemNotification", "SystemNotification", "SystemHand",
        "SystemAsterisk",     "SystemQuestion",     "SystemExclamation"};
    for (int K = 0; K < 7; ++K) {
        TRegistry Reg(KEY_READ);
        Reg.SetRootKey(HKEY_CURRENT_USER);
        const std::string Key =
            std::string("\\AppEvents\\Schemes\\Apps\\.Default\\") + Events[K] + "\\.Current";
        try {
            // A missing key leaves the entry empty, and an empty entry is silent.
            if (Reg.OpenKeyReadOnly(Key)) FSounds[K] = ExpandEnvironment(Reg.ReadString(""));
        } catch (const Exception&) {
            FSounds[K].clear(); // a value of another type plays nothing
        }
    }
}

void TGlobalCtrl::RegisterBalloon(TUiBalloonHint* Hint) {
    FList.push_back(Hint);
    // Reflects only the most recently registered component.
    FDesigning = Hint->ComponentState().Contains(csDesigning);
}

void TGlobalCtrl::UnregisterBalloon(TUiBalloonHint* Hint) {
    const auto It = std::find(FList.begin(), FList.end(), Hint);
    if (It == FList.end()) return;
    FList.erase(It);
    if (Hint == FDefault) FDefault = nullptr;
    // Once the last component is gone, application-hint mode is turned off, which restores the
    // saved hint class.
    if (FList.empty()) SetApplicationHintMode(false);
}

TUiBalloonHint* TGlobalCtrl::MainComponent() {
    if (!FList.empty()) return FList.front();
    // The new component registers itself from its constructor, so it becomes the front of the list
    // and is then returned from there.
    if (FDefault == nullptr) FDefault = new TUiBalloonHint(this);
    return FDefault;
}

TSize TGlobalCtrl::IconSize(TUiIconKind Kind, int ImageIndex, TCustomImageList* Images) const {
    // A custom icon takes the list's size only for a valid index. Any other kind but none,
    // including a custom one with a bad index, is 16×16.
    if (Kind == ikCustom && Images != nullptr && ImageIndex >= 0 && ImageIndex < Images->Count())
        return {Images->Width(), Images->Height()};
    if (Kind == ikNone) return {0, 0};
    return {SmallIconSize, SmallIconSize};
}

void TGlobalCtrl::DrawIcon(TCanvas* Canvas, int X, int Y, TColor, int ImageIndex, TUiIconKind Kind,
                           TCustomImageList* Images) {
    if (Kind == ikNone) return;
    if (Kind == ikCustom) {
        if (Images != nullptr && ImageIndex >= 0 && ImageIndex < Images->Count()) {
            Images->Draw(Canvas, X, Y, ImageIndex, true);
            return;
        }
        // A custom icon without a valid image falls back to the information picture.
        Kind = ikInformation;
    }
    // The desktop's own pictures of the five system icons, read once.
    static const TDesktopIcon Kinds[] = {diApplication, diError, diInformation, diQuestion,
                                         diWarning};
    const int Slot = Kind == ikApplication ? 0
                     : Kind == ikError     ? 1
                     : Kind == ikQuestion  ? 3
                     : Kind == ikWarning   ? 4
                                           : 2;
    // A failed load still leaves an empty icon in the slot, so it is not read again and nothing is
    // drawn.
    if (!FIcons[Slot]) {
        FIcons[Slot] = std::make_unique<TIcon>();
        std::vector<std::uint8_t> Bytes;
        if (DesktopIcon(Kinds[Slot], SmallIconSize, Bytes)) {
            TMemoryStream M;
            M.WriteBuffer(Bytes.data(), std::int64_t(Bytes.size()));
            M.SetPosition(0);
            FIcons[Slot]->LoadFromStream(M);
        }
    }
    if (!FIcons[Slot]->Empty()) Canvas->Draw(X, Y, FIcons[Slot].get());
}

void TGlobalCtrl::PlaySound(TUiIconKind Kind) {
    const std::string& F = FSounds[Kind];
    // Silent when the kind has no sound file or the player is empty.
    if (!F.empty() && SoundPlayer()) SoundPlayer()(F);
}

void TGlobalCtrl::SetApplicationHintMode(bool Value) {
    // While designing, or when the value is unchanged, only the flag is recorded and the
    // application's hint class is left alone.
    if (FDesigning || Value == FApplicationHint) {
        FApplicationHint = Value;
        return;
    }
    FApplicationHint = Value;
    if (Application == nullptr) return;
    // Cancels any shown hint before the class changes.
    Application->CancelHint();
    if (Value) {
        FSavedHintWindowClass = Application->HintWindowClass();
        Application->SetHintWindowClass(
            [](TComponent* AOwner) -> THintWindow* { return new TUiBalloonWindow(AOwner); });
    } else {
        Application->SetHintWindowClass(FSavedHintWindowClass);
        FSavedHintWindowClass = nullptr;
    }
}

TGlobalCtrl* GlobalCtrl() {
    if (GCtrl == nullptr) GCtrl = new TGlobalCtrl(nullptr);
    return GCtrl;
}

namespace {

template <class E> TFlagSet<E> FlagsFromBits(std::uint32_t Bits) {
    TFlagSet<E> S;
    for (unsigned I = 0; I < 32; ++I)
        if (Bits & (1u << I)) S.Include(E(I));
    return S;
}

} // namespace

void RegisterBalloonHintClasses() {
    // Runs the registration only once per process.
    if (ClassPropertiesRegistered("TUiBalloonHint")) return;
    using B = TUiBalloonHint;
    TPublishedProperties<B>("TUiBalloonHint", "TComponent")
        .Enumeration("CustomAnimationStyle", &B::CustomAnimationStyle, &B::SetCustomAnimationStyle,
                     {"atNone", "atSlide", "atRoll", "atRollHorNeg", "atRollHorPos",
                      "atRollVerNeg", "atRollVerPos", "atSlideHorNeg", "atSlideHorPos",
                      "atSlideVerNeg", "atSlideVerPos", "atCenter", "atBlend"})
        .Default(atBlend)
        .Integer(
            "CustomAnimationTime", [](B& b) { return std::int64_t(b.CustomAnimationTime()); },
            [](B& b, std::int64_t v) { b.SetCustomAnimationTime(unsigned(std::uint32_t(v))); })
        .Default(100)
        .Enumeration("DefaultBalloonPosition", &B::DefaultBalloonPosition,
                     &B::SetDefaultBalloonPosition,
                     {"bpAuto", "bpLeftDown", "bpRightDown", "bpLeftUp", "bpRightUp"})
        .Default(bpAuto)
        .Integer("DefaultImageIndex", &B::DefaultImageIndex, &B::SetDefaultImageIndex)
        .Default(-1)
        .String("DefaultHeader", &B::DefaultHeader, &B::SetDefaultHeader)
        .Enumeration("DefaultIcon", &B::DefaultIcon, &B::SetDefaultIcon,
                     {"ikCustom", "ikNone", "ikApplication", "ikError", "ikInformation",
                      "ikQuestion", "ikWarning"})
        .Default(ikInformation)
        .Component("Images", &B::Images, &B::SetImages)
        .Set(
            "Options", [](B& b) { return b.Options().Bits(); },
            [](B& b, std::uint32_t v) { b.SetOptions(FlagsFromBits<TUiBalloonOption>(v)); },
            {"boUseDefaultHeader", "boUseDefaultIcon", "boUseDefaultImageIndex", "boShowCloseBtn",
             "boCustomAnimation", "boPlaySound"})
        .Default(TUiBalloonOptions{boShowCloseBtn}.Bits())
        .Set(
            "ApplicationHintOptions", [](B& b) { return b.ApplicationHintOptions().Bits(); },
            [](B& b, std::uint32_t v) {
                b.SetApplicationHintOptions(FlagsFromBits<TUiApplicationHintOption>(v));
            },
            {"ahShowHeaderInHint", "ahShowIconInHint", "ahPlaySound"})
        .Default(TUiApplicationHintOptions{ahShowHeaderInHint, ahShowIconInHint}.Bits())
        .Boolean("UseBalloonAsApplicationHint", &B::UseBalloonAsApplicationHint,
                 &B::SetUseBalloonAsApplicationHint)
        .Default(false)
        .Integer("MaxWidth", &B::MaxWidth, &B::SetMaxWidth)
        .Default(0)
        .Register();
    RegisterClass<B>("TUiBalloonHint");
}

void FinalizeBalloonHints() {
    // Component destructors that run after this find GCtrl null and skip unregistering.
    delete GCtrl;
    GCtrl = nullptr;
}
