/*
 * Implements a drop-down colour button and its popup. TColorPickerButton paints a face with a
 * colour indicator and an arrow part; a press on the arrow part calls SetDropOpen(true), which
 * selects the current colour in the TColorPopup, places the popup under the button and gives it
 * the mouse capture. The popup keeps the chosen cell in FSelectedIndex: default colours first,
 * then system colours when shown, plus the DefaultCell, CustomCell and NoCell values. Choosing the
 * custom cell grows the popup to show a hexagonal colour comb, a grey row and an intensity slider.
 * EndSelection hands the result back through SetSelectionColor or OnDefaultSelect, then closes
 * through SetDropOpen(false).
 */
#include "controls/ColorPickerButton.h"

#include "platform/base/Format.h"
#include "platform/base/Rounding.h"
#include "platform/base/Text.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/classes/PropertyRegistry.h"
#include "platform/forms/ActnList.h"
#include "platform/forms/Application.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Screen.h"
#include "platform/forms/StdCtrls.h"
#include "platform/graphics/Colors.h"

#include <algorithm>
#include <cmath>

const std::array<TColorEntry, DefaultColorCount> DefaultColors = {{
    {"Black", 0x000000},
    {"Brown", 0x003399},
    {"Olive Green", 0x003333},
    {"Dark Green", 0x003300},
    {"Dark Teal", 0x663300},
    {"Dark blue", 0x800000},
    {"Indigo", 0x993333},
    {"Gray-80%", 0x333333},
    {"Dark Red", 0x000080},
    {"Orange", 0x0066FF},
    {"Dark Yellow", 0x008080},
    {"Green", 0x008000},
    {"Teal", 0x808000},
    {"Blue", 0xFF0000},
    {"Blue-Gray", 0x996666},
    {"Gray-50%", 0x808080},
    {"Red", 0x0000FF},
    {"Light Orange", 0x0099FF},
    {"Lime", 0x00CC99},
    {"Sea Green", 0x669933},
    {"Aqua", 0xCCCC33},
    {"Light Blue", 0xFF6633},
    {"Violet", 0x800080},
    {"Grey-40%", 0x969696},
    {"Pink", 0xFF00FF},
    {"Gold", 0x00CCFF},
    {"Yellow", 0x00FFFF},
    {"Bright Green", 0x00FF00},
    {"Turquoise", 0xFFFF00},
    {"Sky Blue", 0xFFCC00},
    {"Plum", 0x663399},
    {"Gray-25%", 0xC0C0C0},
    {"Rose", 0xCC99FF},
    {"Tan", 0x99CCFF},
    {"Light Yellow", 0x99FFFF},
    {"Light Green", 0xCCFFCC},
    {"Light Turquoise", 0xFFFFCC},
    {"Pale Blue", 0xFFCC99},
    {"Lavender", 0xFF99CC},
    {"White", 0xFFFFFF},
}};

// The system colours are this program's TColor system values (high bit set,
// the colour index in the low byte).
#define QM_SYS(n, name)                                                                            \
    { "system color: " name, TColor(0x80000000u | (n)) }
// Entry n holds system value n, which lets FindColorIndex turn a system TColor into cell
// DefaultColorCount + n from its low byte without a search.
const std::array<TColorEntry, SysColorCount> SysColors = {{
    QM_SYS(0, "scroll bar"),
    QM_SYS(1, "background"),
    QM_SYS(2, "active caption"),
    QM_SYS(3, "inactive caption"),
    QM_SYS(4, "menu"),
    QM_SYS(5, "window"),
    QM_SYS(6, "window frame"),
    QM_SYS(7, "menu text"),
    QM_SYS(8, "window text"),
    QM_SYS(9, "caption text"),
    QM_SYS(10, "active border"),
    QM_SYS(11, "inactive border"),
    QM_SYS(12, "application workspace"),
    QM_SYS(13, "highlight"),
    QM_SYS(14, "highlight text"),
    QM_SYS(15, "button face"),
    QM_SYS(16, "button shadow"),
    QM_SYS(17, "gray text"),
    QM_SYS(18, "button text"),
    QM_SYS(19, "inactive caption text"),
    QM_SYS(20, "button highlight"),
    QM_SYS(21, "3D dark shadow"),
    QM_SYS(22, "3D light"),
    QM_SYS(23, "info text"),
    QM_SYS(24, "info background"),
}};
#undef QM_SYS

namespace {

// Sets Field to Value; true when that changes it.
template <class T> bool Replace(T& Field, const T& Value) {
    // Compares with ==, so T needs that operator; callers repaint or update only on a true result.
    if (Value == Field) return false;
    Field = Value;
    return true;
}

constexpr int GreyCellCount = 9;

// Clamps each channel to 0..1, scales it to 0..255 and rounds half to even, packing red into the
// low byte. For example, 0.5 gives 127.5, which rounds to 128.
TColor RgbOf(double R, double G, double B) {
    auto C = [](double V) { return int(RoundHalfEven(std::clamp(V, 0.0, 1.0) * 255.0)); };
    return TColor(C(R) | (C(G) << 8) | (C(B) << 16));
}

// Compares colours by what ColorToRGB gives, with the high byte masked off.
std::int32_t PlainRgb(TColor C) {
    return ColorToRGB(C) & 0xFFFFFF;
}

// Returns the upper-cased character after the first single '&', or 0 when there is none. "&&" is
// skipped as a literal ampersand, and a '&' in last place is ignored: "&Custom" gives 'C' and
// "A&&B" gives 0.
char Accelerator(const std::string& Text) {
    for (std::size_t I = 0; I + 1 < Text.size(); ++I)
        if (Text[I] == '&') {
            if (Text[I + 1] != '&')
                return char(std::toupper(static_cast<unsigned char>(Text[I + 1])));
            ++I;
        }
    return 0;
}

// Removes each '&' that has a character after it and keeps that character, so "&&" becomes "&" and
// "&Default" becomes "Default"; a trailing '&' stays. Measuring, drawing and hints all use it, so
// all three see the same text.
std::string StripAccelerator(const std::string& Text) {
    std::string S;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '&' && I + 1 < Text.size()) ++I;
        S += Text[I];
    }
    return S;
}

void FillCell(TCanvas* C, const TRect& R, TColor Fill) {
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Fill);
    C->FillRect(R);
}

// Raised swaps the two colours passed to Frame3D, giving a raised or sunken one-pixel border on
// the same rectangle.
void Edge(TCanvas* C, TRect R, bool Raised) {
    Frame3D(C, R, Raised ? clBtnHighlight : clBtnShadow, Raised ? clBtnShadow : clBtnHighlight, 1);
}

// The face of a button held down in its group: pixels of button face and
// button highlight alternating in both directions.
void FillChecker(TCanvas* C, const TRect& R) {
    // Both colours are resolved once, outside the per-pixel loop; (X + Y) & 1 alternates them
    // along both rows and columns.
    const TColor Face = ColorToRGB(clBtnFace), Light = ColorToRGB(clBtnHighlight);
    for (int Y = R.Top; Y < R.Bottom; ++Y)
        for (int X = R.Left; X < R.Right; ++X)
            C->SetPixels(X, Y, ((X + Y) & 1) == 0 ? Face : Light);
}

} // namespace

// ---- TColorPopup ----

TColorPopup::TColorPopup(TColorPickerButton* AOwner) : TCustomControl(AOwner) {
    // The popup starts hidden and parked off-screen at x = -1000. ShowPopupAligned gives it its
    // real place, and AdjustWindow sizes it from the current texts.
    FTopLevel = true;
    SetVisible(false);
    SetBounds(-1000, 0, 10, 10);
    AdjustWindow();
    // One timer serves both the delay before a hint and how long the hint stays; FHintWaiting
    // tells HintTimerFired which phase it is in.
    FHintTimer = std::make_unique<TTimer>(nullptr);
    FHintTimer->SetEnabled(false);
    FHintTimer->OnTimer = [this](TObject*) { HintTimerFired(); };
}

void TColorPopup::CreateParams(TCreateParams& Params) {
    TCustomControl::CreateParams(Params);
    Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
    Params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    // Open, it takes the arrow keys and the press outside that closes it.
    Params.ClassStyle |= CS_DROPDOWN;
}

// The static_cast rests on the owner passed to the constructor, which is the TColorPickerButton
// that creates the popup.
TColorPickerButton* TColorPopup::Button() const {
    return static_cast<TColorPickerButton*>(Owner());
}

void TColorPopup::SetDefaultText(const std::string& Value) {
    if (Value == FDefaultText) return;
    FDefaultText = Value;
    // A cell whose text is gone no longer exists, so a selection on it is dropped before the
    // layout is redone.
    if (FDefaultText.empty() && FSelectedIndex == DefaultCell) FSelectedIndex = NoCell;
    AdjustWindow();
}

void TColorPopup::SetCustomText(const std::string& Value) {
    if (Value == FCustomText) return;
    FCustomText = Value;
    // Same rule for the custom row: an empty text drops its selection.
    if (FCustomText.empty() && FSelectedIndex == CustomCell) FSelectedIndex = NoCell;
    AdjustWindow();
}

void TColorPopup::SetShowSystemColors(bool Value) {
    if (Value == FShowSysColors) return;
    FShowSysColors = Value;
    // Hiding the system colours drops a selection at or past DefaultColorCount, where their cells
    // were.
    if (!Value && FSelectedIndex >= DefaultColorCount) FSelectedIndex = NoCell;
    AdjustWindow();
}

void TColorPopup::SetSpacing(int Value) {
    // Negative spacing is treated as 0.
    Value = std::max(Value, 0);
    if (Value == FSpacing) return;
    FSpacing = Value;
    AdjustWindow();
    Invalidate();
}

// Recomputes every layout rectangle and the window size from the texts, cell size, margin and
// spacing. The cell, hit-test and drawing code all read these fields, so it runs after each change
// to them. Text is measured on a 1 x 1 bitmap's canvas, with accelerators stripped.
void TColorPopup::AdjustWindow() {
    const int M = FMargin, C = FCellSize, S = FSpacing;
    TBitmap Measure(1, 1, pf32bit);
    TSize T{0, 0};
    for (const std::string* Text : {&FDefaultText, &FCustomText})
        if (!Text->empty()) {
            const TSize E = Measure.Canvas()->TextExtent(StripAccelerator(*Text));
            T.cx = std::max(T.cx, E.cx);
            T.cy = std::max(T.cy, E.cy);
        }
    // The text row's size is the widest text plus 2 * M and the tallest plus 4 * M + 2. With M = 2
    // and text 60 x 13, it is 64 x 23.
    FTextSize = TSize{T.cx + 2 * M, T.cy + 4 * M + 2};
    // Integer division: the grid has as many full rows as DefaultColorCount fills in FColumnCount
    // columns.
    FRowCount = DefaultColorCount / FColumnCount;
    int W = FColumnCount * C + 2 * M + 2 * S;
    int H = FRowCount * C + 4 * M;
    // The comb's radius is C * FLevels / 2, and each hexagon is about a sixth of it. With C = 18
    // and FLevels = 7, FRadius = 63 and FCombSize = round(10.5 + 0.5) = 11.
    FRadius = int(RoundHalfEven(8.0 * C * FLevels / 16.0));
    FCombSize = int(RoundHalfEven(FRadius / 6.0 + 0.5));
    if (!FDefaultText.empty()) {
        W = std::max(W, FTextSize.cx + 2 * M + 2 * S);
        FDefaultTextRect = TRect(M + S, 2 * M, W - M - S, 2 * M + FTextSize.cy);
        H += FTextSize.cy + 2 * M;
    } else {
        FDefaultTextRect = TRect();
    }
    // Rounds up: with 8 columns, 25 system colours take (25 + 7) / 8 = 4 rows.
    FSysRowCount = FShowSysColors ? (SysColorCount + FColumnCount - 1) / FColumnCount : 0;
    H += FSysRowCount > 0 ? FSysRowCount * C + 2 * M : 0;
    if (!FCustomText.empty()) {
        W = std::max(W, FTextSize.cx + C + 2 * M + 2 * S);
        FCustomTextRect = TRect(M + S, H, W - M - S, H + FTextSize.cy);
        // The sample square is centred vertically on the custom row at its right end, then shrunk
        // by M + 1 on every side.
        const int Top = H + (FTextSize.cy - C) / 2;
        FCustomColorRect = TRect(FCustomTextRect.Right - C, Top, FCustomTextRect.Right, Top + C);
        InflateRect(FCustomColorRect, -(M + 1), -(M + 1));
        H += FTextSize.cy + 2 * M;
    } else {
        FCustomTextRect = FCustomColorRect = TRect();
    }
    // FNormalHeight is the popup's height without the comb. The comb, grey row and slider are laid
    // out below it: the grey row overlaps the comb's last 4 pixels, and the 20-pixel slider sits
    // to the comb's right, inset by FCombSize at top and bottom.
    FNormalHeight = H;
    FColorCombRect = TRect(M + S, H, M + S + 2 * FRadius, H + 2 * FRadius);
    FBWCombRect = TRect(FColorCombRect.Left, FColorCombRect.Bottom - 4, FColorCombRect.Right,
                        FColorCombRect.Bottom - 4 + 2 * FCombSize + 4);
    FSliderRect = TRect(FColorCombRect.Right, FColorCombRect.Top + FCombSize,
                        FColorCombRect.Right + 20, FColorCombRect.Bottom - FCombSize);
    // Only with the custom cell selected is the window tall enough to show the comb.
    const int Shown = FSelectedIndex == CustomCell ? FBWCombRect.Bottom + 2 * M : FNormalHeight;
    SetBounds(Left(), Top(), W, Shown);
}

// The special cells pass through GetRow and GetColumn unchanged, so key handling can recognise
// them; other negatives give NoCell.
int TColorPopup::GetRow(int Index) const {
    if (Index == CustomCell || Index == DefaultCell) return Index;
    return Index < 0 ? NoCell : Index / FColumnCount;
}

int TColorPopup::GetColumn(int Index) const {
    if (Index == CustomCell || Index == DefaultCell) return Index;
    return Index < 0 ? NoCell : Index % FColumnCount;
}

// Inverse of GetRow and GetColumn: a special value in either coordinate gives that cell if its
// text is shown. Rows below FRowCount address the default grid, and later rows continue into the
// system colours when shown. With 8 columns and 5 default rows, row 5, column 2 gives
// DefaultColorCount + 2.
int TColorPopup::GetIndex(int Row, int Column) const {
    if ((Row == CustomCell || Column == CustomCell) && !FCustomText.empty()) return CustomCell;
    if ((Row == DefaultCell || Column == DefaultCell) && !FDefaultText.empty()) return DefaultCell;
    if (Column < 0 || Column >= FColumnCount || Row < 0) return NoCell;
    if (Row < FRowCount) {
        const int I = Row * FColumnCount + Column;
        return I < DefaultColorCount ? I : NoCell;
    }
    if (FShowSysColors) {
        const int I = (Row - FRowCount) * FColumnCount + Column;
        if (I < SysColorCount) return DefaultColorCount + I;
    }
    return NoCell;
}

// Cells run down from 2.5 * M below the default text row, or from the top when there is none, with
// FSpacing as the left inset. System cells start FRowCount * C + 3 * M lower; that gap holds the
// divider Paint draws. Out-of-range indices give an empty rectangle, which DrawCell skips.
TRect TColorPopup::CellRect(int Index) const {
    if (Index == DefaultCell) return FDefaultTextRect;
    if (Index == CustomCell) return FCustomTextRect;
    if (Index < 0 || Index >= DefaultColorCount + SysColorCount) return TRect();
    const int M = FMargin, C = FCellSize;
    int Top = (FDefaultText.empty() ? 0 : FDefaultTextRect.Bottom) + 5 * M / 2;
    int I = Index;
    if (Index >= DefaultColorCount) {
        Top += FRowCount * C + 3 * M;
        I -= DefaultColorCount;
    }
    const int Row = I / FColumnCount, Col = I % FColumnCount;
    return Bounds(FSpacing + Col * C, Top + Row * C, C, C);
}

// Inverse of CellRect for a point in client coordinates, with the custom and default rows tested
// first.
int TColorPopup::ItemFromPoint(TPoint P) const {
    if (!FCustomText.empty() && PtInRect(FCustomTextRect, P)) return CustomCell;
    if (!FDefaultText.empty() && PtInRect(FDefaultTextRect, P)) return DefaultCell;
    const int M = FMargin, C = FCellSize;
    int Y = P.Y - (FDefaultText.empty() ? 0 : FDefaultTextRect.Bottom) - 5 * M / 2;
    const int X = P.X - FSpacing;
    // Checked before dividing because integer division truncates toward zero: a point a few pixels
    // left of or above the grid would otherwise land in column or row 0.
    if (X < 0 || Y < 0) return NoCell;
    const int Col = X / C;
    if (Col >= FColumnCount) return NoCell;
    if (Y < FRowCount * C) return GetIndex(Y / C, Col);
    if (!FShowSysColors) return NoCell;
    // Skips the default rows and the 3 * M gap; a point inside that gap comes out negative and
    // hits nothing.
    Y -= FRowCount * C + 3 * M;
    if (Y < 0) return NoCell;
    return GetIndex(FRowCount + Y / C, Col);
}

// The custom cell's colour comes from FCustomIndex: a positive value is a 1-based colour-comb
// cell, a negative one a 1-based grey cell, and 0 or an out-of-range value gives clNone.
TColor TColorPopup::CellColor(int Index) const {
    if (Index >= 0 && Index < DefaultColorCount) return DefaultColors[std::size_t(Index)].Color;
    if (Index >= DefaultColorCount && Index < DefaultColorCount + SysColorCount)
        return SysColors[std::size_t(Index - DefaultColorCount)].Color;
    if (Index == CustomCell) {
        if (FCustomIndex > 0 && FCustomIndex <= int(FCombCells.size()))
            return FCombCells[std::size_t(FCustomIndex - 1)].Color;
        if (FCustomIndex < 0 && -FCustomIndex <= int(FBWCombCells.size()))
            return FBWCombCells[std::size_t(-FCustomIndex - 1)].Color;
    }
    return clNone;
}

// Maps a colour to a cell, trying in turn clNone, clDefault, a system value by its index, an RGB
// match in the default and then the system list, and finally the combs. clDefault gives
// DefaultCell whether or not that row is shown. Not const: a comb match builds the combs and
// records the cell in FCustomIndex, as CellColor and EndSelection expect.
int TColorPopup::FindColorIndex(TColor Color) {
    if (Color == clNone) return NoCell;
    if (Color == clDefault) return DefaultCell;
    // A system value (negative, with its index in the low bits) below SysColorCount maps straight
    // to its cell while system colours are shown; otherwise it falls through and is matched by
    // RGB.
    if (FShowSysColors && Color < 0 && (Color & 0xFFFFFF) < SysColorCount)
        return DefaultColorCount + (Color & 0xFF);
    const std::int32_t Rgb = PlainRgb(Color);
    for (int I = 0; I < DefaultColorCount; ++I)
        if (PlainRgb(DefaultColors[std::size_t(I)].Color) == Rgb) return I;
    if (FShowSysColors)
        for (int I = 0; I < SysColorCount; ++I)
            if (PlainRgb(SysColors[std::size_t(I)].Color) == Rgb) return DefaultColorCount + I;
    // Only a popup that can show the comb may select one of its cells.
    if (FCustomText.empty()) return NoCell;
    // The combs may not exist yet on a first open, so they are built before the search. The grey
    // row is searched first, so a grey present in both combs resolves to the grey cell.
    BuildCombs();
    for (std::size_t I = 0; I < FBWCombCells.size(); ++I)
        if (PlainRgb(FBWCombCells[I].Color) == Rgb) {
            FCustomIndex = -int(I + 1);
            return CustomCell;
        }
    for (std::size_t I = 0; I < FCombCells.size(); ++I)
        if (PlainRgb(FCombCells[I].Color) == Rgb) {
            FCustomIndex = int(I + 1);
            return CustomCell;
        }
    return NoCell;
}

void TColorPopup::SelectColor(TColor Color) {
    ChangeSelection(FindColorIndex(Color));
}

// Builds each comb lazily, only while its list is empty. HandleSlider clears FCombCells to rebuild
// the colour comb around a new centre intensity, while the grey row keeps the positions it got the
// first time. Positions are offsets from the comb's centre or from the grey row's top-left.
void TColorPopup::BuildCombs() {
    // A centre cell plus rings K = 1 .. FLevels - 1 of 6 * K cells each, 1 + 3 * FLevels *
    // (FLevels - 1) in all: 127 cells for FLevels = 7.
    if (FCombCells.empty()) {
        // The six corner colours in ring order are magenta, red, yellow, green, cyan and blue. The
        // outermost ring reaches them exactly, and inner rings are mixed toward the grey centre.
        static const double Corners[6][3] = {{1, 0, 1}, {1, 0, 0}, {1, 1, 0},
                                             {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
        const double Centre = FCenterIntensity;
        // Step is the flat-to-flat width of a hexagon DrawComb draws at FCombSize, so cells of
        // neighbouring rings touch side to side.
        const double Step = FCombSize * std::sqrt(3.0) / 2.0;
        auto Dir = [](int I) {
            const double A = (90.0 - I * 60.0) * M_PI / 180.0;
            return std::pair<double, double>(std::cos(A), -std::sin(A));
        };
        FCombCells.push_back({TPoint(0, 0), RgbOf(Centre, Centre, Centre)});
        for (int K = 1; K < FLevels; ++K) {
            // F = K / (FLevels - 1) is how far ring K moves from the centre grey toward the corner
            // colours: 0 would be the centre, 1 the outer ring.
            const double F = double(K) / (FLevels - 1);
            for (int I = 0; I < 6; ++I) {
                const int J = (I + 1) % 6;
                const auto [AX, AY] = Dir(I);
                const auto [BX, BY] = Dir(J);
                for (int Sub = 0; Sub < K; ++Sub) {
                    const double T = double(Sub) / K;
                    const double X = K * Step * (AX + (BX - AX) * T);
                    const double Y = K * Step * (AY + (BY - AY) * T);
                    double Rgb[3];
                    for (int Ch = 0; Ch < 3; ++Ch) {
                        const double CA = Centre + (Corners[I][Ch] - Centre) * F;
                        const double CB = Centre + (Corners[J][Ch] - Centre) * F;
                        Rgb[Ch] = CA + (CB - CA) * T;
                    }
                    FCombCells.push_back({TPoint(int(RoundHalfEven(X)), int(RoundHalfEven(Y))),
                                          RgbOf(Rgb[0], Rgb[1], Rgb[2])});
                }
            }
        }
    }
    if (FBWCombCells.empty()) {
        // Black and white at both ends in double-size cells, greys between.
        const int Width = FBWCombRect.Width();
        // X starts at FCombSize, the half-width of the double-size first cell, and each cell
        // advances X by its own half-width before and after itself. With FCombSize = 10 the
        // centres are 10, 25, 35 ... 85 and 100. Positions are clamped to the width read from
        // FBWCombRect, so AdjustWindow must have laid it out first.
        int X = FCombSize;
        for (int I = 0; I < GreyCellCount; ++I) {
            // Nine greys evenly spaced from black (V = 0) to white (V = 1).
            const double V = double(I) / (GreyCellCount - 1);
            const int Half = (I == 0 || I == GreyCellCount - 1) ? FCombSize : FCombSize / 2;
            if (I > 0) X += Half;
            FBWCombCells.push_back(
                {TPoint(std::min(X, Width), FBWCombRect.Height() / 2), RgbOf(V, V, V)});
            X += Half;
        }
    }
}

// Repaints only when the selection actually changes; ChangeHot does the same for the hot cell.
void TColorPopup::ChangeSelection(int Index) {
    if (Replace(FSelectedIndex, Index)) Invalidate();
}

void TColorPopup::ChangeHot(int Index) {
    if (Replace(FHotIndex, Index)) Invalidate();
}

// Places the popup under the button, one pixel left of it, or above it when it would run past the
// screen's bottom. It slides left to fit the screen's width without going past x = 0. The height
// is chosen the same way AdjustWindow chooses it, so the comb shows only while the custom cell is
// selected.
void TColorPopup::ShowPopupAligned() {
    TColorPickerButton* B = Button();
    // For a button without a parent, its Left and Top are used instead of screen coordinates.
    const TPoint Origin =
        B->Parent() != nullptr ? B->ClientToScreen(TPoint(0, 0)) : TPoint(B->Left(), B->Top());
    const int H = FSelectedIndex == CustomCell ? FBWCombRect.Bottom + 2 * FMargin : FNormalHeight;
    // Without a Screen object, 1 << 15 (32768) is used as the bound.
    const int ScreenW = Screen != nullptr ? Screen->Width() : 1 << 15;
    const int ScreenH = Screen != nullptr ? Screen->Height() : 1 << 15;
    int X = Origin.X - 1;
    int Y = Origin.Y + B->Height();
    if (Y + H > ScreenH) Y = Origin.Y - H;
    if (X + Width() > ScreenW) X = ScreenW - Width();
    X = std::max(X, 0);
    SetBounds(X, Y, Width(), H);
    SetVisible(true);
    Invalidate();
}

// Applies the selection unless cancelled. A colour cell sets the button's colour; the default cell
// fires OnDefaultSelect and leaves the colour alone; the custom cell applies only once a comb cell
// has been picked. Either way it closes through SetDropOpen(false), so OnDropChanging and
// OnDropChanged run.
void TColorPopup::EndSelection(bool Cancelled) {
    TColorPickerButton* B = Button();
    if (!Cancelled) {
        if (FSelectedIndex >= 0 && FSelectedIndex < DefaultColorCount + SysColorCount)
            B->SetSelectionColor(CellColor(FSelectedIndex));
        else if (FSelectedIndex == DefaultCell)
            B->DoDefaultEvent();
        else if (FSelectedIndex == CustomCell && FCustomIndex != 0)
            B->SetSelectionColor(CellColor(CustomCell));
    }
    B->SetDropOpen(false);
}

// FDragArea records where the press began: 0 none, 1 colour comb, 2 grey row, 3 slider. Each
// handler acts only when there is no drag or the drag is its own.
bool TColorPopup::HandleSlider(TPoint P, bool LeftDown) {
    const bool Inside = PtInRect(FSliderRect, P);
    // During a slider drag only the horizontal bounds are tested, so dragging above or below the
    // bar pins the intensity at 1 or 0.
    const bool Dragging = FDragArea == 3 && P.X >= FSliderRect.Left && P.X < FSliderRect.Right;
    if (!((Inside && FDragArea == 0) || Dragging)) return false;
    if (LeftDown) {
        FDragArea = 3;
        const double Span = std::max(1, FSliderRect.Bottom - FSliderRect.Top);
        // The bar's top is full intensity: with the bar from y = 20 to 120, y = 45 gives 1 - 25 /
        // 100 = 0.75. Clearing FCombCells makes BuildCombs recolour the comb around the new
        // centre.
        FCenterIntensity = std::clamp(1.0 - (P.Y - FSliderRect.Top) / Span, 0.0, 1.0);
        FCombCells.clear();
        BuildCombs();
        Invalidate();
    }
    // Hovering without a pressed button returns true too, so PopupMouseMove shows the intensity
    // hint.
    return true;
}

// Hit-tests the grey row with circles matching the hexagons DrawComb draws: radius FCombSize for
// the double-size end cells and FCombSize / 2 between them. A hit stores the cell as a negative
// 1-based index in both FCombIndex and FCustomIndex.
bool TColorPopup::HandleBWArea(TPoint P, bool LeftDown) {
    if (!PtInRect(FBWCombRect, P) || (FDragArea != 0 && FDragArea != 2)) return false;
    if (!LeftDown) return true;
    FDragArea = 2;
    BuildCombs();
    for (std::size_t I = 0; I < FBWCombCells.size(); ++I) {
        const bool Wide = I == 0 || I + 1 == FBWCombCells.size();
        const int R = Wide ? FCombSize : FCombSize / 2;
        const int DX = P.X - (FBWCombRect.Left + FBWCombCells[I].Position.X);
        const int DY = P.Y - (FBWCombRect.Top + FBWCombCells[I].Position.Y);
        if (DX * DX + DY * DY <= R * R) {
            FCombIndex = -int(I + 1);
            FCustomIndex = FCombIndex;
            Invalidate();
            return true;
        }
    }
    // A press inside the row that hits no grey returns false, so PopupMouseMove tries the colour
    // comb next; the two rectangles overlap by 4 pixels.
    return false;
}

// Same hit test for the colour comb, measured from the centre at FRadius in from the rectangle's
// top-left, storing a positive 1-based index.
bool TColorPopup::HandleColorComb(TPoint P, bool LeftDown) {
    if (!PtInRect(FColorCombRect, P) || (FDragArea != 0 && FDragArea != 1)) return false;
    if (!LeftDown) return true;
    FDragArea = 1;
    BuildCombs();
    const int CX = FColorCombRect.Left + FRadius, CY = FColorCombRect.Top + FRadius;
    const int R = FCombSize / 2;
    for (std::size_t I = 0; I < FCombCells.size(); ++I) {
        const int DX = P.X - (CX + FCombCells[I].Position.X);
        const int DY = P.Y - (CY + FCombCells[I].Position.Y);
        if (DX * DX + DY * DY <= R * R) {
            FCombIndex = int(I + 1);
            FCustomIndex = FCombIndex;
            Invalidate();
            return true;
        }
    }
    return false;
}

// With the capture set by SetDropOpen, presses outside the popup arrive here too, and one outside
// the client area cancels.
void TColorPopup::PopupMouseDown(TMouseButton Btn, TPoint P) {
    if (!PtInRect(ClientRect(), P)) {
        EndSelection(true);
        return;
    }
    if (Btn == mbLeft) {
        FLeftDown = true;
        FDragArea = 0;
        // The press is replayed as a move with the left button held, so the press itself picks a
        // comb cell or sets the slider.
        PopupMouseMove({ssLeft}, P);
    }
}

// In comb mode, a point on no grid cell is offered to the slider, then the grey row, then the
// colour comb. Otherwise the method tracks the hot grid cell and its hint.
void TColorPopup::PopupMouseMove(TShiftState Shift, TPoint P) {
    const int Item = ItemFromPoint(P);
    if (Item == NoCell && FSelectedIndex == CustomCell) {
        const bool Left = Shift.Contains(ssLeft);
        if (HandleSlider(P, Left)) {
            // Shown at once beside the bar, and again for each new intensity.
            if (FHintSubject != HintIntensity || Left) {
                // The hint's Y follows the marker DrawComb places for the same intensity.
                const int Y =
                    FSliderRect.Top +
                    int(RoundHalfEven((1.0 - FCenterIntensity) * (FSliderRect.Height() - 1)));
                FHintSubject = HintIntensity;
                FHintAt = ClientToScreen(TPoint(FSliderRect.Right + 2, Y));
                ShowHintText(IntensityHint(), IntensityHintPause);
            }
            return;
        }
        if (!HandleBWArea(P, Left) && !HandleColorComb(P, Left)) {
            if (FCombIndex != 0) Invalidate();
            FCombIndex = 0;
        }
        // Comb hints use subjects HintComb + FCombIndex, which HintTimerFired turns back into
        // NoCell so that HintForCell shows the RGB readout; a changed comb cell therefore restarts
        // the hint delay.
        SetHintSubject(FCombIndex != 0 ? HintComb + FCombIndex : NoCell,
                       ClientToScreen(TPoint(P.X, P.Y + 20)));
        return;
    }
    int Hot = Item;
    // An index past the default colours counts only while system colours are shown and it lies
    // inside their range. The special cells pass unchanged, and CellRect gives their text rows.
    if (Hot >= DefaultColorCount && (!FShowSysColors || Hot >= DefaultColorCount + SysColorCount))
        Hot = NoCell;
    ChangeHot(Hot);
    // The hint goes just below the cell, where it hides none of it.
    const TRect R = CellRect(Hot);
    SetHintSubject(Hot, Hot == NoCell ? TPoint() : ClientToScreen(TPoint(R.Left, R.Bottom + 2)));
}

// The release decides the outcome. On the custom row, it switches to comb mode and reshows the
// popup at its taller height instead of closing. On any other cell, it selects and closes. Off the
// cells in comb mode, it closes only after a drag that began in the colour comb or grey row and
// left a cell picked. Other releases keep the popup open.
void TColorPopup::PopupMouseUp(TMouseButton Btn, TPoint P) {
    if (Btn != mbLeft) return;
    FLeftDown = false;
    // Read before FDragArea is reset for the next press.
    const int Area = FDragArea;
    FDragArea = 0;
    const int Item = ItemFromPoint(P);
    if (Item == CustomCell) {
        ChangeSelection(CustomCell);
        BuildCombs();
        ShowPopupAligned();
        return;
    }
    if (Item != NoCell) {
        ChangeSelection(Item);
        EndSelection(false);
        return;
    }
    if (FSelectedIndex == CustomCell && (Area == 1 || Area == 2) && FCombIndex != 0)
        EndSelection(false);
}

// With Alt, the accelerator letters of the two texts act: the default one closes with the default
// cell, and the custom one enters comb mode unless already in it. Key codes are compared with the
// upper-cased letters Accelerator returns. A true return means the key was used, and Dispatch then
// swallows it.
bool TColorPopup::PopupKeyDown(Word Key, TShiftState Shift) {
    if (Shift.Contains(ssAlt)) {
        const char D = Accelerator(FDefaultText);
        const char C = Accelerator(FCustomText);
        if (D != 0 && Key == Word(D)) {
            ChangeSelection(DefaultCell);
            EndSelection(false);
            return true;
        }
        if (C != 0 && Key == Word(C) && FSelectedIndex != CustomCell) {
            ChangeSelection(CustomCell);
            BuildCombs();
            ShowPopupAligned();
            return true;
        }
        return false;
    }
    const int Sel = FSelectedIndex;
    int Row = GetRow(Sel), Col = GetColumn(Sel);
    int Next = Sel;
    switch (Key) {
    case VK_ESCAPE:
        EndSelection(true);
        return true;
    case VK_RETURN:
    case VK_SPACE:
        EndSelection(false);
        return true;
    case VK_LEFT:
        // Left stops at cell 0 and does nothing on the special cells; moving by index wraps to the
        // end of the previous row.
        if (Sel > 0) Next = Sel - 1;
        break;
    case VK_RIGHT:
        // Right moves to Sel + 1 only if that index is a cell, so with system colours shown the
        // last default cell continues into the first system cell.
        if (Sel == NoCell)
            Next = 0;
        else if (Sel >= 0 && GetIndex(GetRow(Sel + 1), GetColumn(Sel + 1)) != NoCell)
            Next = Sel + 1;
        break;
    case VK_UP:
        // For instance, with 8 columns, 40 default colours and system colours hidden, Up from
        // below the grid goes to cell 32.
        if (Sel == NoCell || Sel == CustomCell) {
            // From below the grid: the last row's first cell.
            Next = FShowSysColors ? DefaultColorCount + (FSysRowCount - 1) * FColumnCount
                                  : DefaultColorCount - FColumnCount;
        } else if (Sel >= 0) {
            Next = GetIndex(Row - 1, Col);
            // Above the first row, Up goes to the default row when it is shown and otherwise stays
            // put; Down mirrors this with the custom row.
            if (Next == NoCell) Next = FDefaultText.empty() ? Sel : DefaultCell;
        }
        break;
    case VK_DOWN:
        if (Sel == NoCell || Sel == DefaultCell) {
            Next = 0;
        } else if (Sel >= 0) {
            Next = GetIndex(Row + 1, Col);
            if (Next == NoCell) Next = FCustomText.empty() ? Sel : CustomCell;
        }
        break;
    default:
        return false;
    }
    ChangeSelection(Next);
    return true;
}

// Builds the hint for a cell: its palette name, or the stripped text of a special row, falling
// back to the button's own Hint when that text is empty. For NoCell with a comb cell picked, it
// gives the picked colour's channels instead. OnHint sees the final text before it is returned.
std::string TColorPopup::HintForCell(int Cell) {
    std::string Hint;
    if (Cell == CustomCell || Cell == DefaultCell) {
        Hint = StripAccelerator(Cell == CustomCell ? FCustomText : FDefaultText);
        if (Hint.empty()) Hint = Button()->Hint();
    } else if (Cell >= 0 && Cell < DefaultColorCount) {
        Hint = DefaultColors[std::size_t(Cell)].Name;
    } else if (Cell >= DefaultColorCount && Cell < DefaultColorCount + SysColorCount) {
        Hint = SysColors[std::size_t(Cell - DefaultColorCount)].Name;
    }
    if (FCombIndex != 0 && Cell == NoCell) {
        const std::int32_t Rgb =
            PlainRgb(FCombIndex > 0 ? FCombCells[std::size_t(FCombIndex - 1)].Color
                                    : FBWCombCells[std::size_t(-FCombIndex - 1)].Color);
        // Channels are read from the low byte up, red first, the order RgbOf packs them.
        Hint = Format("red: %d, green: %d, blue: %d",
                      {int(Rgb & 0xFF), int((Rgb >> 8) & 0xFF), int((Rgb >> 16) & 0xFF)});
    }
    if (Button()->OnHint) Button()->OnHint(Button(), Cell, Hint);
    return Hint;
}

// Moves the delayed hint to a new subject. The same subject does nothing, so moving inside one
// cell does not restart the delay. A new subject hides the shown hint and starts the HintPause
// wait, 500 ms without an Application; NoCell only hides.
void TColorPopup::SetHintSubject(int Subject, TPoint At) {
    if (Subject == FHintSubject) return;
    FHintSubject = Subject;
    FHintAt = At;
    FHintTimer->SetEnabled(false);
    if (FHintWindow != nullptr) FHintWindow->SetVisible(false);
    FHintWaiting = Subject != NoCell;
    if (!FHintWaiting) return;
    FHintTimer->SetInterval(unsigned(Application != nullptr ? Application->HintPause() : 500));
    FHintTimer->SetEnabled(true);
}

// Shows Text at FHintAt and reuses the timer to hide it after Duration; empty text only hides. The
// hint window is created on first use.
void TColorPopup::ShowHintText(const std::string& Text, unsigned Duration) {
    FHintTimer->SetEnabled(false);
    FHintWaiting = false;
    if (Text.empty()) {
        if (FHintWindow != nullptr) FHintWindow->SetVisible(false);
        return;
    }
    if (FHintWindow == nullptr) FHintWindow = new THintWindow(this);
    TRect R =
        FHintWindow->CalcHintRect(Screen != nullptr ? Screen->Width() : 1 << 15, Text, nullptr);
    OffsetRect(R, FHintAt.X, FHintAt.Y);
    FHintWindow->ActivateHint(R, Text);
    FHintTimer->SetInterval(Duration);
    FHintTimer->SetEnabled(true);
}

// The first firing shows the hint for the waiting subject, with comb subjects mapped to NoCell for
// the RGB readout; the next firing hides it.
void TColorPopup::HintTimerFired() {
    if (FHintWaiting) {
        const int Cell = FHintSubject >= HintComb ? NoCell : FHintSubject;
        ShowHintText(HintForCell(Cell),
                     unsigned(Application != nullptr ? Application->HintHidePause() : 2500));
        return;
    }
    // Shown long enough: it stays hidden until the pointer moves on.
    FHintTimer->SetEnabled(false);
    if (FHintWindow != nullptr) FHintWindow->SetVisible(false);
}

void TColorPopup::CancelHint() {
    SetHintSubject(NoCell, TPoint());
}

// %% prints a literal percent sign; 0.625 gives 62.5, which rounds half to even to 62.
std::string TColorPopup::IntensityHint() const {
    return Format("Intensity: %d%%", {int(RoundHalfEven(FCenterIntensity * 100.0))});
}

// The base handler runs first, then the popup logic with the point as a TPoint; MouseMove and
// MouseUp do the same.
void TColorPopup::MouseDown(TMouseButton Btn, TShiftState Shift, int X, int Y) {
    TCustomControl::MouseDown(Btn, Shift, X, Y);
    PopupMouseDown(Btn, TPoint(X, Y));
}

void TColorPopup::MouseMove(TShiftState Shift, int X, int Y) {
    TCustomControl::MouseMove(Shift, X, Y);
    PopupMouseMove(Shift, TPoint(X, Y));
}

void TColorPopup::MouseUp(TMouseButton Btn, TShiftState Shift, int X, int Y) {
    TCustomControl::MouseUp(Btn, Shift, X, Y);
    PopupMouseUp(Btn, TPoint(X, Y));
}

// Losing focus, or the application losing activation (WParam 0), cancels an open popup. Keys that
// PopupKeyDown uses are not passed on.
void TColorPopup::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
    case WM_KILLFOCUS:
        if (Button()->DroppedDown()) EndSelection(true);
        break;
    case WM_ACTIVATEAPP:
        if (Message.WParam == 0 && Button()->DroppedDown()) EndSelection(true);
        break;
    case WM_KEYDOWN:
        if (PopupKeyDown(Word(Message.WParam), KeyboardStateToShiftState())) return;
        break;
    default:
        break;
    }
    TCustomControl::Dispatch(Message);
}

void TColorPopup::DrawCell(int Index) {
    TCanvas* C = Canvas();
    const TRect R = CellRect(Index);
    if (R.Width() <= 0) return;
    const bool Selected = Index == FSelectedIndex;
    const bool Hot = Index == FHotIndex;
    auto CellFrame = [&](const TRect& F) {
        FillCell(C, F, Selected && !Hot ? clBtnHighlight : clBtnFace);
        if (Selected || (Hot && FLeftDown))
            Edge(C, F, false);
        else if (Hot)
            Edge(C, F, true);
    };
    if (Index >= 0) {
        CellFrame(R);
        TRect In = R;
        InflateRect(In, -(FMargin + 1), -(FMargin + 1));
        C->Pen()->SetColor(0x808080);
        C->Brush()->SetColor(CellColor(Index));
        C->Rectangle(In);
        return;
    }
    FillCell(C, R, clBtnFace);
    TRect F = R;
    if (Index == DefaultCell) {
        // Framed like a button, so that it reads as one.
        InflateRect(F, -1, -1);
        CellFrame(F);
        TRect Line = F;
        InflateRect(Line, -(FMargin + 1), -(FMargin + 1));
        C->Brush()->SetColor(clBtnShadow);
        C->FrameRect(Line);
    } else {
        const int Y = R.Top - 2 * FMargin;
        C->Pen()->SetColor(clBtnShadow);
        C->MoveTo(R.Left, Y);
        C->LineTo(R.Right, Y);
        C->Pen()->SetColor(clBtnHighlight);
        C->MoveTo(R.Left, Y + 1);
        C->LineTo(R.Right, Y + 1);
        InflateRect(F, -1, 0);
        CellFrame(F);
    }
    const std::string Text = StripAccelerator(Index == DefaultCell ? FDefaultText : FCustomText);
    TRect T = F;
    C->Brush()->SetStyle(bsClear);
    C->Font()->SetColor(clBtnText);
    DrawButtonText(C, Text, T, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    C->Brush()->SetStyle(bsSolid);
    if (Index == CustomCell) {
        // While FCombIndex is 0, the sample is an empty button-face square; otherwise it shows the
        // picked comb colour.
        const TColor Sample = FCombIndex != 0 ? CellColor(CustomCell) : clBtnFace;
        C->Pen()->SetColor(FCombIndex != 0 ? TColor(0x808080) : clBtnShadow);
        C->Brush()->SetColor(Sample);
        C->Rectangle(FCustomColorRect);
    }
}

// Paints the colour comb, the grey row and the intensity slider. BuildCombs runs first, so the
// combs exist on the first paint in comb mode.
void TColorPopup::DrawComb() {
    BuildCombs();
    TCanvas* C = Canvas();
    const int CX = FColorCombRect.Left + FRadius, CY = FColorCombRect.Top + FRadius;
    auto Hexagon = [&](TPoint Centre, int Size, TColor Fill) {
        TPoint P[6];
        for (int I = 0; I < 6; ++I) {
            const double A = (30.0 + I * 60.0) * M_PI / 180.0;
            P[I] = TPoint(Centre.X + int(RoundHalfEven(std::cos(A) * Size / 2.0)),
                          Centre.Y + int(RoundHalfEven(std::sin(A) * Size / 2.0)));
        }
        // No outline, so neighbouring hexagons join without lines between them.
        C->Pen()->SetStyle(psClear);
        C->Brush()->SetColor(Fill);
        C->Polygon(P);
        C->Pen()->SetStyle(psSolid);
    };
    for (const TCombEntry& E : FCombCells)
        Hexagon(TPoint(CX + E.Position.X, CY + E.Position.Y), FCombSize, E.Color);
    for (std::size_t I = 0; I < FBWCombCells.size(); ++I) {
        const bool Wide = I == 0 || I + 1 == FBWCombCells.size();
        const TCombEntry& E = FBWCombCells[I];
        Hexagon(TPoint(FBWCombRect.Left + E.Position.X, FBWCombRect.Top + E.Position.Y),
                Wide ? 2 * FCombSize : FCombSize, E.Color);
    }
    // The slider bar is a 10-pixel-wide ramp, white at its top row and black at its bottom. The H
    // > 0 test keeps a bar too short to draw from dividing by zero.
    const int H = FSliderRect.Height() - 1;
    for (int I = 0; I <= H && H > 0; ++I) {
        const int V = int(RoundHalfEven((H - I) * 255.0 / H));
        C->Pen()->SetColor(TColor(V | (V << 8) | (V << 16)));
        C->MoveTo(FSliderRect.Left, FSliderRect.Top + I);
        C->LineTo(FSliderRect.Left + 10, FSliderRect.Top + I);
    }
    // A black triangle pointing left at the bar, at the same height PopupMouseMove uses for the
    // intensity hint.
    const int X = FSliderRect.Left + 11;
    const int Y = FSliderRect.Top + int(RoundHalfEven((1.0 - FCenterIntensity) * H));
    const TPoint Marker[3] = {TPoint(X, Y), TPoint(X + 5, Y - 3), TPoint(X + 5, Y + 3)};
    C->Pen()->SetColor(0);
    C->Brush()->SetColor(0);
    C->Polygon(Marker);
}

// Paints the face colour, the default row, the grid, the system colours below an etched divider
// when shown, the custom row, the comb in comb mode, and finally a raised edge round the whole
// popup.
void TColorPopup::Paint() {
    TCanvas* C = Canvas();
    FillCell(C, ClientRect(), clBtnFace);
    if (!FDefaultText.empty()) DrawCell(DefaultCell);
    for (int I = 0; I < DefaultColorCount; ++I)
        DrawCell(I);
    if (FShowSysColors) {
        const int Y =
            FMargin + 5 * FCellSize + (FDefaultText.empty() ? 0 : FDefaultTextRect.Bottom);
        C->Pen()->SetColor(clBtnShadow);
        C->MoveTo(FMargin + FSpacing, Y);
        C->LineTo(Width() - FMargin - FSpacing, Y);
        C->Pen()->SetColor(clBtnHighlight);
        C->MoveTo(FMargin + FSpacing, Y + 1);
        C->LineTo(Width() - FMargin - FSpacing, Y + 1);
        for (int I = 0; I < SysColorCount; ++I)
            DrawCell(DefaultColorCount + I);
    }
    if (!FCustomText.empty()) DrawCell(CustomCell);
    if (FSelectedIndex == CustomCell) DrawComb();
    Edge(C, ClientRect(), true);
}

// ---- TColorPickerButton ----

TColorPickerButton::TColorPickerButton(TComponent* AOwner)
    : TGraphicControl(AOwner), FGlyph(std::make_unique<TButtonGlyph>()) {
    // The button is 45 x 22 until set otherwise.
    SetBounds(0, 0, 45, 22);
    // Clicks are decided here: a release on the arrow part is none.
    TControlStyle Style = ControlStyle();
    Style.Exclude(csClickEvents);
    SetControlStyle(Style);
    FGlyph->OnChange = [this](TObject*) { Invalidate(); };
    // The popup is owned by the button, which TColorPopup::Button relies on.
    FPopup = new TColorPopup(this);
    FPopup->SetDefaultText("");
}

TColorPickerButton::~TColorPickerButton() = default;

// An unchanged colour returns early, so OnChange fires only on a real change; while the popup is
// open, its selection follows.
void TColorPickerButton::SetSelectionColor(TColor Value) {
    if (Value == FSelectionColor) return;
    FSelectionColor = Value;
    Invalidate();
    if (FDroppedDown) FPopup->SelectColor(Value);
    if (OnChange) OnChange(this);
}

// OnDropChanging can veto by clearing Allowed, in which case nothing changes and OnDropChanged
// does not fire.
void TColorPickerButton::SetDropOpen(bool Value) {
    if (Value == FDroppedDown) return;
    bool Allowed = true;
    if (OnDropChanging) OnDropChanging(this, Allowed);
    if (!Allowed) return;
    FDroppedDown = Value;
    if (Value) {
        FState = bsDown;
        // Selecting before ShowPopupAligned matters: the popup's height depends on whether the
        // current colour lands on the custom cell, which then shows the comb.
        FPopup->SelectColor(FSelectionColor);
        FPopup->ShowPopupAligned();
        // Capture sends every mouse event to the popup, which is how a press outside it cancels.
        SetCaptureControl(FPopup);
        if (FPopup->CanFocus()) FPopup->SetFocus();
    } else {
        // Closing restores the held-down look of a button that is down in its group.
        FState = FDown ? bsExclusive : bsUp;
        SetCaptureControl(nullptr);
        FPopup->CancelHint();
        FPopup->Hide();
    }
    if (OnDropChanged) OnDropChanged(this);
    Invalidate();
}

void TColorPickerButton::DoDefaultEvent() {
    if (OnDefaultSelect) OnDefaultSelect(this);
}

void TColorPickerButton::Click() {
    TGraphicControl::Click();
}

void TColorPickerButton::SetAllowAllUp(bool Value) {
    if (Replace(FAllowAllUp, Value)) UpdateExclusive();
}

void TColorPickerButton::SetGroupIndex(int Value) {
    if (Replace(FGroupIndex, Value)) UpdateExclusive();
}

// Only a button with a group can be down, and releasing one that is down needs AllowAllUp. Going
// down releases the others in the group through UpdateExclusive.
void TColorPickerButton::SetDown(bool Value) {
    if (FGroupIndex == 0) Value = false;
    if (Value == FDown) return;
    if (FDown && !Value && !FAllowAllUp) return;
    FDown = Value;
    if (Value) {
        if (FState == bsUp) Invalidate();
        FState = bsExclusive;
    } else {
        FState = bsUp;
        Repaint();
    }
    if (Value) UpdateExclusive();
}

// Looks at sibling controls with the same parent and group. When this button is down, any other
// one that is down is released, and all take this button's AllowAllUp.
void TColorPickerButton::UpdateExclusive() {
    if (FGroupIndex == 0 || Parent() == nullptr) return;
    for (int I = 0; I < Parent()->ControlCount(); ++I) {
        auto* B = dynamic_cast<TColorPickerButton*>(Parent()->Controls(I));
        if (B == nullptr || B == this || B->FGroupIndex != FGroupIndex) continue;
        if (FDown && B->FDown) {
            B->FDown = false;
            B->FState = bsUp;
            B->Invalidate();
        }
        B->FAllowAllUp = FAllowAllUp;
    }
}

void TColorPickerButton::SetDropDownArrowColor(TColor Value) {
    FDropDownArrowColor = Value;
    Invalidate();
}

void TColorPickerButton::SetDropDownWidth(int Value) {
    FDropDownWidth = Value;
    Invalidate();
}

void TColorPickerButton::SetIndicatorBorder(TIndicatorBorder Value) {
    FIndicatorBorder = Value;
    Invalidate();
}

// A flat or transparent button lets what lies behind it show through; only
// a solid one paints every pixel of its rectangle itself.
void TColorPickerButton::MarkOpaque(bool Opaque) {
    TControlStyle Style = ControlStyle();
    Opaque ? Style.Include(csOpaque) : Style.Exclude(csOpaque);
    SetControlStyle(Style);
}

void TColorPickerButton::SetFlat(bool Value) {
    if (!Replace(FFlat, Value)) return;
    MarkOpaque(!Value);
    Invalidate();
}

void TColorPickerButton::SetTransparent(bool Value) {
    if (!Replace(FTransparent, Value)) return;
    MarkOpaque(!Value);
    Invalidate();
}

void TColorPickerButton::SetGlyph(TBitmap* Value) {
    FGlyph->AssignGlyph(Value);
    Invalidate();
}

void TColorPickerButton::SetNumGlyphs(int Value) {
    Value = std::clamp(Value, 1, 4);
    if (Value == FGlyph->NumGlyphs()) return;
    FGlyph->SetGlyphCount(Value);
    Invalidate();
}

void TColorPickerButton::SetLayout(TButtonLayout Value) {
    if (Replace(FLayout, Value)) Invalidate();
}

void TColorPickerButton::SetMargin(int Value) {
    // Values below -1 are ignored.
    if (Value >= -1 && Replace(FMargin, Value)) Invalidate();
}

void TColorPickerButton::SetSpacing(int Value) {
    if (Replace(FSpacing, Value)) Invalidate();
}

void TColorPickerButton::PopupChanged() {
    if (FDroppedDown) FPopup->ShowPopupAligned();
}

void TColorPickerButton::SetDefaultText(const std::string& Value) {
    FPopup->SetDefaultText(Value);
    PopupChanged();
}

void TColorPickerButton::SetCustomText(const std::string& Value) {
    FPopup->SetCustomText(Value);
    PopupChanged();
}

void TColorPickerButton::SetShowSystemColors(bool Value) {
    FPopup->SetShowSystemColors(Value);
    PopupChanged();
}

void TColorPickerButton::SetPopupSpacing(int Value) {
    FPopup->SetSpacing(Value);
}

// A double-click reaches DblClick only on a button that is down. A press in the last
// FDropDownWidth pixels opens the popup: with width 45 and drop width 15, that is any X above 30.
// Elsewhere the press starts tracking a face press, which MouseUp ends.
void TColorPickerButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft || !Enabled()) return;
    if (Shift.Contains(ssDouble)) {
        if (FDown) DblClick();
        return;
    }
    if (X > Width() - FDropDownWidth) {
        if (!FDroppedDown) SetDropOpen(true);
        return;
    }
    if (!FDown) {
        FState = bsDown;
        Invalidate();
    }
    FDragging = true;
}

void TColorPickerButton::MouseMove(TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseMove(Shift, X, Y);
    if (!FDragging) return;
    // The face shows pressed only while the pointer stays inside; a button down in its group keeps
    // its held-down look.
    const bool Inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y <= ClientHeight();
    const TButtonState S = FDown ? bsExclusive : Inside ? bsDown : bsUp;
    if (S != FState) {
        FState = S;
        Invalidate();
    }
}

void TColorPickerButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (!FDragging) return;
    FDragging = false;
    const bool Inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y <= ClientHeight();
    // Outside a group the face springs back. In a group, a release inside toggles Down, and one
    // outside restores the previous look.
    if (FGroupIndex == 0) {
        FState = bsUp;
        FMouseInside = false;
        if (Inside) Invalidate();
    } else if (Inside) {
        SetDown(!FDown);
        if (FDown) Repaint();
    } else {
        if (FDown) FState = bsExclusive;
        Repaint();
    }
    // Because csClickEvents is excluded in the constructor, Click fires only here, on a release
    // inside that began on the face.
    if (Inside) Click();
    // The click may have moved or covered the button: a flat one asks
    // again whether the pointer is over it.
    if (FFlat && Enabled()) Perform(Inside ? CM_MOUSEENTER : CM_MOUSELEAVE, 0, 0);
}

void TColorPickerButton::MouseEnter() {
    TGraphicControl::MouseEnter();
    if (FFlat && Enabled() && !FMouseInside) {
        FMouseInside = true;
        Repaint();
    }
}

void TColorPickerButton::MouseLeave() {
    TGraphicControl::MouseLeave();
    // Leaving during a face press keeps the hot look until the release.
    if (FFlat && Enabled() && FMouseInside && !FDragging) {
        FMouseInside = false;
        Invalidate();
    }
}

void TColorPickerButton::Dispatch(TMessage& Message) {
    // A hotkey press on the caption is consumed whole.
    if (ClickOnHotKey(this, Message)) return;
    if (Message.Msg == CM_ENABLEDCHANGED) {
        FState = Enabled() ? (FDown ? bsExclusive : bsUp) : bsDisabled;
        FGlyph->ImageForState(FState);
        if (!Enabled()) FMouseInside = false;
        Invalidate();
    }
    if (Message.Msg == CM_SYSCOLORCHANGE) {
        // The state images hold the old colours (the disabled one above all).
        FGlyph->DropImages();
        FGlyph->ImageForState(FState);
        Invalidate();
    }
    TGraphicControl::Dispatch(Message);
}

// When the glyph is empty, renders the action's image from its list onto a bitmap first filled
// with 0xFF00FF and uses that as the glyph. An index outside the list does nothing.
void TColorPickerButton::ActionChange(TObject* Sender, bool CheckDefaults) {
    TGraphicControl::ActionChange(Sender, CheckDefaults);
    auto* A = dynamic_cast<TCustomAction*>(Sender);
    if (A == nullptr || !Glyph()->Empty() || A->ActionList() == nullptr) return;
    TCustomImageList* Images = A->ActionList()->Images();
    if (Images == nullptr || A->ImageIndex() < 0 || A->ImageIndex() >= Images->Count()) return;
    TBitmap G(Images->Width(), Images->Height(), pf24bit);
    G.Canvas()->Brush()->SetColor(0xFF00FF);
    G.Canvas()->FillRect({0, 0, G.Width(), G.Height()});
    Images->Draw(G.Canvas(), 0, 0, A->ImageIndex());
    SetGlyph(&G);
}

void TColorPickerButton::Loaded() {
    TGraphicControl::Loaded();
    // Prepares the glyph image for the state the loaded button starts in.
    FGlyph->ImageForState(Enabled() ? bsUp : bsDisabled);
}

void TColorPickerButton::Paint() {
    PaintTo(Canvas());
}

// Reconciles FState with Enabled first, then paints the face, glyph, caption, colour indicator and
// arrow. A solid button fills its face and draws a raised or sunken edge, plus a divider, or a
// framed arrow part while open. A flat one draws an edge only when hot or pushed.
void TColorPickerButton::PaintTo(TCanvas* C) {
    if (!Enabled()) {
        FState = bsDisabled;
        FDragging = false;
    } else if (FState == bsDisabled) {
        FState = FDown && FGroupIndex != 0 ? bsExclusive : bsUp;
    }
    TRect R = ClientRect();
    const bool Pushed = FState == bsDown || FState == bsExclusive;
    // Held down in its group, the face is checkered (unless a flat button
    // shows the mouse over it).
    const bool Checkered = FState == bsExclusive && (!FFlat || !FMouseInside);
    TRect Inner = R;
    InflateRect(Inner, -1, -1);
    if (!FFlat) {
        FillCell(C, R, clBtnFace);
        if (Checkered) FillChecker(C, Inner);
        TRect Face = R;
        Edge(C, Face, !Pushed);
        if (FDroppedDown) {
            TRect Drop(R.Right - FDropDownWidth, R.Top, R.Right, R.Bottom);
            Edge(C, Drop, !Pushed);
        } else {
            // The divider between face and arrow; pressed, it moves with the
            // face, one pixel right and shorter by one at each end.
            const int X = R.Right - FDropDownWidth + (Pushed ? 1 : 0);
            const int Top = Pushed ? 2 : 1, Bottom = R.Bottom - (Pushed ? 2 : 1);
            C->Pen()->SetColor(clBtnHighlight);
            C->MoveTo(X, Top);
            C->LineTo(X, Bottom);
            C->Pen()->SetColor(clBtnShadow);
            C->MoveTo(X - 1, Top);
            C->LineTo(X - 1, Bottom);
        }
    } else {
        if (!FTransparent) FillCell(C, R, Color());
        if (Checkered) FillChecker(C, Inner);
        if (FMouseInside || Pushed) Edge(C, R, !Pushed);
    }
    InflateRect(R, -1, -1);
    const TPoint Offset = Pushed ? TPoint(1, 1) : TPoint(0, 0);
    // The glyph code lays out the glyph, caption and indicator and returns the indicator's
    // rectangle, kept in FIndicatorRect.
    FIndicatorRect = FGlyph->DrawGlyphAndCaption(C, R, 0, FDropDownWidth, FTransparent, FState,
                                                 FMargin, FSpacing, FLayout, Caption(), Offset);
    TRect Ind = FIndicatorRect;
    if (Ind.Width() > 0 && Ind.Height() > 0) {
        switch (FIndicatorBorder) {
        case ibNone:
            FillCell(C, Ind, FSelectionColor);
            break;
        case ibFlat:
            C->Pen()->SetColor(clBtnShadow);
            C->Brush()->SetStyle(bsSolid);
            C->Brush()->SetColor(FSelectionColor);
            C->Rectangle(Ind);
            break;
        case ibSunken:
        case ibRaised: {
            TRect E = Ind;
            Edge(C, E, FIndicatorBorder == ibRaised);
            InflateRect(Ind, -1, -1);
            FillCell(C, Ind, FSelectionColor);
            break;
        }
        }
    }
    // The arrow: a 5-pixel triangle centred in the drop-down part.
    const int W = 6; // 5 rounded up to even
    // With width 45, drop width 15 and height 22: AX = 30 + 9 / 2 = 34 and AY = 11 - 1 = 10,
    // giving a triangle from (34, 10) to (40, 10) with its tip at (37, 13). Open or pushed, it
    // moves one pixel right and down.
    int AX = Width() - FDropDownWidth + (FDropDownWidth - W) / 2;
    int AY = Height() / 2 - W / 4;
    if (FDroppedDown || Pushed) {
        ++AX;
        ++AY;
    }
    const TColor Arrow = Enabled() ? FDropDownArrowColor : clBtnShadow;
    const TPoint Tri[3] = {TPoint(AX, AY), TPoint(AX + W, AY), TPoint(AX + W / 2, AY + W / 2)};
    C->Pen()->SetColor(Arrow);
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Arrow);
    C->Polygon(Tri);
}

// A second call returns at once once ClassPropertiesRegistered reports the class, so registration
// runs only once.
void RegisterColorPickerClasses() {
    if (ClassPropertiesRegistered("TColorPickerButton")) return;
    using B = TColorPickerButton;
    // GroupIndex comes before Down: a button outside a group cannot be down.
    TPublishedProperties<B>("TColorPickerButton", "TGraphicControl")
        .Boolean("AllowAllUp", &B::AllowAllUp, &B::SetAllowAllUp)
        .Default(0)
        .Integer("GroupIndex", &B::GroupIndex, &B::SetGroupIndex)
        .Default(0)
        .Boolean("Down", &B::Down, &B::SetDown)
        .Default(0)
        .String("Caption", &B::Caption, &B::SetCaption)
        .String("CustomText", &B::CustomText, &B::SetCustomText)
        .String("DefaultText", &B::DefaultText, &B::SetDefaultText)
        .Color("DropDownArrowColor", &B::DropDownArrowColor, &B::SetDropDownArrowColor)
        .Default(clBlack)
        .Integer("DropDownWidth", &B::DropDownWidth, &B::SetDropDownWidth)
        .Default(15)
        .Boolean("Flat", &B::Flat, &B::SetFlat)
        .Default(0)
        .Class("Glyph", &B::Glyph)
        .Integer("NumGlyphs", &B::NumGlyphs, &B::SetNumGlyphs)
        .Default(1)
        .Enumeration("IndicatorBorder", &B::IndicatorBorder, &B::SetIndicatorBorder,
                     {"ibNone", "ibFlat", "ibSunken", "ibRaised"})
        .Default(ibFlat)
        .Enumeration("Layout", &B::Layout, &B::SetLayout,
                     {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"})
        .Default(blGlyphLeft)
        .Integer("Margin", &B::Margin, &B::SetMargin)
        .Default(-1)
        .Integer("Spacing", &B::Spacing, &B::SetSpacing)
        .Default(4)
        .Integer("PopupSpacing", &B::PopupSpacing, &B::SetPopupSpacing)
        .Default(8)
        .Color("SelectionColor", &B::SelectionColor, &B::SetSelectionColor)
        .Default(0)
        .Boolean("ShowSystemColors", &B::ShowSystemColors, &B::SetShowSystemColors)
        .Default(0)
        .Boolean("Transparent", &B::Transparent, &B::SetTransparent)
        .Default(1)
        .Register();
    // The class itself is registered after its properties.
    RegisterClass<B>("TColorPickerButton");
}
