/*
 * Paints the program's panel, paint box, shape, bevel and image controls. A panel's client area
 * shrinks by its border width plus one bevel width for each bevel that is not bvNone. Paint draws
 * the outer bevel, then the border in the panel colour, then the inner bevel, all through Frame3D,
 * which moves the rectangle inward one pixel per ring; it then fills what is left and draws the
 * caption there. Every setter ignores an unchanged value and invalidates. Panel bevel and border
 * setters also realign children. Shapes and images repaint through the OnChange handlers of their
 * pen, brush or picture.
 */
#include "platform/forms/ExtCtrls.h"

#include <algorithm>
#include <array>

namespace {

// "&" marks the next character as the hot key and is not drawn; "&&" draws
// one "&". (The underline itself is not drawn.)
std::string WithoutHotkeyPrefix(const std::string& Text) {
    std::string R;
    R.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) {
        // An "&" with a character after it is skipped and that character kept, so "&File" gives
        // "File" and "&&" gives "&"; a lone "&" at the end is dropped by the next branch.
        if (Text[I] == '&' && I + 1 < Text.size())
            ++I;
        else if (Text[I] == '&')
            continue;
        R += Text[I];
    }
    return R;
}

// Lowered puts the shadow colour on the top and left edges and the highlight on the bottom and
// right; every other cut gets the reverse.
void BevelColors(TBevelCut Bevel, TColor& Top, TColor& Bottom) {
    // A spaced bevel draws as a raised one, as the class library does.
    Top = Bevel == bvLowered ? clBtnShadow : clBtnHighlight;
    Bottom = Bevel == bvLowered ? clBtnHighlight : clBtnShadow;
}

} // namespace

// Rect is changed in place: on return it is the area inside the rings. For example, Rect
// {0,0,10,10} with Width 2 draws rings on pixels 0..9 and 1..8 and returns {2,2,8,8}. A Width of
// zero or less draws nothing and leaves Rect as it was.
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int Width) {
    Canvas->Pen()->SetWidth(1);
    Canvas->Pen()->SetStyle(psSolid);
    // Right and Bottom are exclusive, but the lines must run along the last pixel row and column,
    // so both are pulled in by one while drawing.
    --Rect.Bottom;
    --Rect.Right;
    while (Width-- > 0) {
        // Polylines leave out their last point: the top-right and
        // bottom-left corners belong to the bottom colour.
        const std::array<TPoint, 3> TopLeft{TPoint{Rect.Left, Rect.Bottom},
                                            TPoint{Rect.Left, Rect.Top},
                                            TPoint{Rect.Right, Rect.Top}};
        // Ending one pixel left of Rect.Left makes the omitted last point fall outside the ring,
        // so the bottom row reaches the bottom-left corner.
        const std::array<TPoint, 3> BottomRight{TPoint{Rect.Right, Rect.Top},
                                                TPoint{Rect.Right, Rect.Bottom},
                                                TPoint{Rect.Left - 1, Rect.Bottom}};
        Canvas->Pen()->SetColor(TopColor);
        Canvas->Polyline(TopLeft);
        Canvas->Pen()->SetColor(BottomColor);
        Canvas->Polyline(BottomRight);
        InflateRect(Rect, -1, -1);
    }
    // Gives back exclusive edges, so the caller gets an ordinary rectangle for the area inside.
    ++Rect.Bottom;
    ++Rect.Right;
}

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
    FControlStyle.Include(csOpaque);
    SetBounds(0, 0, 185, 41);
    SetColor(clBtnFace);
}

// Bevel and border widths change the area AdjustClientRect reports, so aligned children are laid
// out again before the repaint.
void TCustomPanel::BevelChanged() {
    Realign();
    Invalidate();
}

void TCustomPanel::SetBevelOuter(TBevelCut Value) {
    if (Value == FBevelOuter) return;
    FBevelOuter = Value;
    BevelChanged();
}

void TCustomPanel::SetBevelInner(TBevelCut Value) {
    if (Value == FBevelInner) return;
    FBevelInner = Value;
    BevelChanged();
}

void TCustomPanel::SetBevelWidth(int Value) {
    // The bevel width is at least 1 and the border width at least 0 (below), so AdjustClientRect
    // never grows the client area.
    Value = std::max(Value, 1);
    if (Value == FBevelWidth) return;
    FBevelWidth = Value;
    BevelChanged();
}

void TCustomPanel::SetBorderWidth(int Value) {
    Value = std::max(Value, 0);
    if (Value == FBorderWidth) return;
    FBorderWidth = Value;
    BevelChanged();
}

void TCustomPanel::SetAlignment(TAlignment Value) {
    if (Value == FAlignment) return;
    FAlignment = Value;
    Invalidate();
}

// Matches the rings Paint draws. With a border of 2 and both bevels raised at width 1, Size is 4,
// and a 185x41 client rectangle becomes {4,4,181,37}.
void TCustomPanel::AdjustClientRect(TRect& Rect) const {
    int Size = FBorderWidth;
    if (FBevelOuter != bvNone) Size += FBevelWidth;
    if (FBevelInner != bvNone) Size += FBevelWidth;
    InflateRect(Rect, -Size, -Size);
}

void TCustomPanel::Paint() {
    TCanvas* C = Canvas();
    TRect R = ClientRect();
    TColor Top, Bottom;
    if (FBevelOuter != bvNone) {
        BevelColors(FBevelOuter, Top, Bottom);
        Frame3D(C, R, Top, Bottom, FBevelWidth);
    }
    // The border is painted in the panel's own colour between the two bevels; a width of 0 draws
    // nothing.
    Frame3D(C, R, Color(), Color(), FBorderWidth);
    if (FBevelInner != bvNone) {
        BevelColors(FBevelInner, Top, Bottom);
        Frame3D(C, R, Top, Bottom, FBevelWidth);
    }
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Color());
    C->FillRect(R);
    const std::string Text = WithoutHotkeyPrefix(Caption());
    if (Text.empty()) return;
    C->Brush()->SetStyle(bsClear);
    C->SetFont(*Font());
    // The height of "W" stands for the line height, whatever the caption holds. With R from 4 to
    // 37 and a height of 13, Y = (37+4-13)/2 = 14.
    const int TextHeight = C->TextHeight("W");
    const int TextWidth = C->TextWidth(Text);
    const int Y = (R.Bottom + R.Top - TextHeight) / 2;
    // Centring in a rectangle 177 wide starting at 4, with text 50 wide, gives X = 4 + (177-50)/2
    // = 67.
    int X = R.Left;
    if (FAlignment == taRightJustify)
        X = R.Right - TextWidth;
    else if (FAlignment == taCenter)
        X = R.Left + (R.Width() - TextWidth) / 2;
    // Drawing is clipped to R, so a caption wider than the panel is cut at the inner frame.
    C->TextRect(R, X, Y, Text);
}

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetBounds(0, 0, 105, 105);
}

// The font and brush colour are set before OnPaint, so the handler starts from the control's font
// and colour. Without a handler nothing is drawn, not even a background.
void TPaintBox::Paint() {
    Canvas()->SetFont(*Font());
    Canvas()->Brush()->SetColor(Color());
    if (OnPaint) OnPaint(this);
}

TShape::TShape(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetBounds(0, 0, 65, 65);
    // Any change to the pen or brush repaints the shape.
    FPen.OnChange = [this](TObject*) { Invalidate(); };
    FBrush.OnChange = [this](TObject*) { Invalidate(); };
}

void TShape::SetShape(TShapeType Value) {
    if (Value == FShape) return;
    FShape = Value;
    Invalidate();
}

void TShape::Paint() {
    TCanvas* C = Canvas();
    C->SetPen(FPen);
    C->SetBrush(FBrush);
    // The canvas centres a wide pen on the outline; a shape keeps its whole
    // pen inside its bounds, where it is painted.
    if (C->Pen()->Style() != psClear && C->Pen()->Width() > 1) C->Pen()->SetStyle(psInsideFrame);
    // Square kinds use the largest square centred in the bounds. For 65x40, S is 40, X = (65-40)/2
    // = 12 and Y is 0.
    int X = 0, Y = 0, W = Width(), H = Height();
    if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
        const int S = std::min(W, H);
        X = (W - S) / 2;
        Y = (H - S) / 2;
        W = S;
        H = S;
    }
    switch (FShape) {
    case stEllipse:
    case stCircle:
        C->Ellipse(X, Y, X + W, Y + H);
        break;
    default:
        // TODO: rounded corners (corner size S div 4) once the canvas draws
        // rounded rectangles; the program only uses plain ones.
        C->Rectangle(X, Y, X + W, Y + H);
        break;
    }
}

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape Value) {
    if (Value == FShape) return;
    FShape = Value;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle Value) {
    if (Value == FStyle) return;
    FStyle = Value;
    Invalidate();
}

void TBevel::Paint() {
    TCanvas* C = Canvas();
    C->Pen()->SetWidth(1);
    C->Pen()->SetStyle(psSolid);
    // Lowered puts the shadow colour first; every other style puts the highlight first.
    TColor Color1 = FStyle == bsLowered ? clBtnShadow : clBtnHighlight;
    TColor Color2 = FStyle == bsLowered ? clBtnHighlight : clBtnShadow;
    // Here R holds inclusive pixel coordinates, unlike in Frame3D. TopLeft starts at the
    // bottom-left corner, so that pixel gets Color1, and BottomRight draws the top-right corner.
    auto BevelRect = [&](const TRect& R) {
        const std::array<TPoint, 3> TopLeft{TPoint{R.Left, R.Bottom}, TPoint{R.Left, R.Top},
                                            TPoint{R.Right, R.Top}};
        const std::array<TPoint, 3> BottomRight{TPoint{R.Right, R.Top}, TPoint{R.Right, R.Bottom},
                                                TPoint{R.Left, R.Bottom}};
        C->Pen()->SetColor(Color1);
        C->Polyline(TopLeft);
        C->Pen()->SetColor(Color2);
        C->Polyline(BottomRight);
    };
    auto BevelLine = [&](TColor Color, int X1, int Y1, int X2, int Y2) {
        C->Pen()->SetColor(Color);
        C->MoveTo(X1, Y1);
        C->LineTo(X2, Y2);
    };
    const int W = Width(), H = Height();
    switch (FShape) {
    case bsBox:
        // W-1 and H-1 are the last pixel column and row, because BevelRect takes inclusive
        // corners.
        BevelRect(Rect(0, 0, W - 1, H - 1));
        break;
    case bsFrame: {
        // The inner rectangle all in the second colour, the outer one all in
        // the first: an engraved (or embossed) double line.
        const TColor Temp = Color1;
        Color1 = Color2;
        BevelRect(Rect(1, 1, W - 1, H - 1));
        Color2 = Temp;
        Color1 = Temp;
        // The outer ring is drawn second, so wherever the two rings overlap, its colour shows.
        BevelRect(Rect(0, 0, W - 2, H - 2));
        break;
    }
    case bsTopLine:
        BevelLine(Color1, 0, 0, W, 0);
        BevelLine(Color2, 0, 1, W, 1);
        break;
    case bsBottomLine:
        // Bottom and right lines sit in the last two rows or columns, with the first colour nearer
        // the inside.
        BevelLine(Color1, 0, H - 2, W, H - 2);
        BevelLine(Color2, 0, H - 1, W, H - 1);
        break;
    case bsLeftLine:
        BevelLine(Color1, 0, 0, 0, H);
        BevelLine(Color2, 1, 0, 1, H);
        break;
    case bsRightLine:
        BevelLine(Color1, W - 2, 0, W - 2, H);
        BevelLine(Color2, W - 1, 0, W - 1, H);
        break;
    // A spacer only takes up room.
    case bsSpacer:
        break;
    }
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetBounds(0, 0, 105, 105);
    // Each change to the picture resizes, passes on transparency and repaints through
    // PictureChanged.
    FPicture.OnChange = [this](TObject*) { PictureChanged(); };
}

void TImage::PictureChanged() {
    const int W = FPicture.Width(), H = FPicture.Height();
    // An empty picture (width or height 0) leaves the bounds alone. Transparency is pushed to the
    // graphic on every change, so a newly loaded graphic takes the control's setting.
    if (FAutoSize && W > 0 && H > 0) SetBounds(Left(), Top(), W, H);
    if (TGraphic* G = FPicture.Graphic()) G->SetTransparent(FTransparent);
    Invalidate();
}

void TImage::SetCenter(bool Value) {
    if (Value == FCenter) return;
    FCenter = Value;
    Invalidate();
}

void TImage::SetStretch(bool Value) {
    if (Value == FStretch) return;
    FStretch = Value;
    Invalidate();
}

void TImage::SetProportional(bool Value) {
    if (Value == FProportional) return;
    FProportional = Value;
    Invalidate();
}

void TImage::SetTransparent(bool Value) {
    if (Value == FTransparent) return;
    FTransparent = Value;
    PictureChanged();
}

void TImage::SetAutoSize(bool Value) {
    if (Value == FAutoSize) return;
    FAutoSize = Value;
    // Turning AutoSize off keeps the current size.
    if (Value) PictureChanged();
}

// Proportional alone only shrinks a picture that overflows, while Stretch always scales. A 200x100
// picture in a 105x105 client with Proportional gets aspect 2: W=105, H=52. With Center it is
// offset by (0, 26). A 50x40 picture with Proportional but no Stretch stays 50x40. Stretch without
// Proportional fills the client.
TRect TImage::DestRect() const {
    int W = FPicture.Width(), H = FPicture.Height();
    const int CW = ClientWidth(), CH = ClientHeight();
    if (FStretch || (FProportional && (W > CW || H > CH))) {
        if (FProportional && W > 0 && H > 0) {
            const double Aspect = double(W) / H;
            if (W > H) {
                W = CW;
                H = int(CW / Aspect);
                if (H > CH) {
                    H = CH;
                    W = int(CH * Aspect);
                }
            } else {
                H = CH;
                W = int(CH * Aspect);
                if (W > CW) {
                    W = CW;
                    H = int(CW / Aspect);
                }
            }
        } else {
            W = CW;
            H = CH;
        }
    }
    TRect R{0, 0, W, H};
    // Without Center, the picture sits at the client's top-left corner.
    if (FCenter) OffsetRect(R, (CW - W) / 2, (CH - H) / 2);
    return R;
}

void TImage::Paint() {
    // Even an unscaled picture goes through StretchDraw into DestRect. A missing or empty graphic
    // draws nothing.
    if (TGraphic* G = FPicture.Graphic(); G != nullptr && !G->Empty())
        Canvas()->StretchDraw(DestRect(), G);
}
