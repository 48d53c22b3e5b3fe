/*
 * Draws the items of an owner-drawn main menu in one of several styles and publishes the menu and
 * painter classes for streaming. TUiMainMenu hooks its window's messages after they are handled
 * and, on a menu measure or draw request, looks up the item, readies a canvas, stores it in
 * FCanvas and passes the item to ActivePainter: the assigned ItemPainter when the style is
 * msItemPainter, else its own style painter. Painting runs in a fixed order: BeginItemPaint copies
 * the menu's settings, asks the menu for item parameters and rescales the glyph, then PaintItem
 * lays out the check, glyph and text cells and calls virtual paint steps that the Standard,
 * Button, Office and XP painters override. The painter keeps per-item state (item, state, glyph,
 * image index) and per-drop-down state (measured height, checked flag) between calls. FCanvas is
 * set only while a handler runs.
 */
#include "menus/StyledMenu.h"

#include <algorithm>

#include "menus/MenuGraphics.h"
#include "menus/ThemeSupport.h"
#include "menus/WndProcHooks.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/classes/PropertyRegistry.h"
#include "platform/forms/Application.h"
#include "platform/forms/DesktopServices.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Screen.h"

// Fixed pixel sizes stand in for the system's menu metrics: 19 for a menu row, 13 for each side of
// a check mark, and 0 for any other index.
int UiMenuMetric(int Index) {
    switch (Index) {
    case SM_CYMENU:
        return 19;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
        return 13;
    default:
        return 0;
    }
}

// Each of the low 8 bits maps to the flag with the same ordinal, so the flag order must follow the
// bit order of the item state. For example 0x5 gives flags 0 and 2; higher bits are dropped.
TMenuOwnerDrawState MenuOwnerDrawState(UINT ItemState) {
    TMenuOwnerDrawState S;
    for (int B = 0; B < 8; ++B)
        if (ItemState & (1u << B)) S.Include(TMenuOwnerDrawStateFlag(B));
    return S;
}

namespace {

// Every '&' goes, a doubled one included. The result only sizes and places text and is never
// drawn.
std::string StripAmpersands(const std::string& S) {
    // UTF-8 never has "&" inside a multi-byte sequence.
    std::string R;
    for (char C : S)
        if (C != '&') R += C;
    return R;
}

// The caption as drawn: "&&" gives "&", "&x" underlines x. Tabs open a gap.
std::string PrefixText(const std::string& S, int& Underlined) {
    // Worked example: "&File\tCtrl" gives "File    Ctrl" with Underlined 0, and "A&&B" gives "A&B"
    // with Underlined -1.
    std::string R;
    Underlined = -1;
    for (size_t I = 0; I < S.size(); ++I) {
        // A '&' that is the last character fails this test and is copied as it is.
        if (S[I] == '&' && I + 1 < S.size()) {
            ++I;
            // Only the first prefixed character is recorded, and "&&" records none. The index
            // points into the result, so it stays right after earlier tabs have grown into four
            // spaces.
            if (S[I] != '&' && Underlined < 0) Underlined = int(R.size());
        }
        if (S[I] == '\t')
            R += "    ";
        else
            R += S[I];
    }
    return R;
}

// Expands tabs exactly as PrefixText does, so text measured through here lines up with text drawn
// from PrefixText.
std::string ExpandTabs(const std::string& S) {
    std::string R;
    for (char C : S) {
        if (C == '\t')
            R += "    ";
        else
            R += C;
    }
    return R;
}

// Extent of a caption as drawn (prefix characters processed, tabs expanded).
int TextExtentX(TCanvas* C, const std::string& S) {
    // Underlined is unused; only the width of the drawn form matters here.
    int Underlined = -1;
    return C->TextWidth(PrefixText(S, Underlined));
}

// Draws the left and top edges in TopColor and the right and bottom edges in BottomColor, then
// shrinks R by one pixel on every side so a caller can fill or frame again inside it. For example
// (0,0,10,10) gets edges on x 0, y 0, x 9 and y 9 and becomes (1,1,9,9).
void Frame3D(TCanvas* C, TRect& R, TColor TopColor, TColor BottomColor) {
    TPen* P = C->Pen();
    P->SetWidth(1);
    const int L = R.Left, T = R.Top, Rt = R.Right - 1, B = R.Bottom - 1;
    P->SetColor(TopColor);
    C->MoveTo(L, B);
    C->LineTo(L, T);
    C->LineTo(Rt, T);
    P->SetColor(BottomColor);
    C->LineTo(Rt, B);
    // The last segment ends at L - 1 so that the bottom-left corner pixel on x L is drawn as well.
    C->LineTo(L - 1, B);
    R = Rect(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
}

// The brush is left solid in Color. Later fills and text on the same canvas see that brush unless
// they set their own.
void FillRectColor(TCanvas* C, const TRect& R, TColor Color) {
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Color);
    C->FillRect(R);
}

void Line(TCanvas* C, TColor Color, int X1, int Y1, int X2, int Y2) {
    C->Pen()->SetWidth(1);
    C->Pen()->SetColor(Color);
    C->MoveTo(X1, Y1);
    C->LineTo(X2, Y2);
}

// Dark pixels of a monochrome bitmap in Color; light ones leave the canvas.
void PaintMonochrome(TCanvas* C, int X, int Y, TBitmap* B, TColor Color) {
    // Only pure black pixels count, because the low 24 bits must all be zero. Any other colour
    // leaves the canvas as it was.
    const TColor Rgb = ColorToRGB(Color);
    for (int Row = 0; Row < B->Height(); ++Row)
        for (int Col = 0; Col < B->Width(); ++Col)
            if ((B->PixelColor(Col, Row) & 0xFFFFFF) == 0) C->SetPixels(X + Col, Y + Row, Rgb);
}

// Builds a 13 by 13 white bitmap with a black dot or tick and makes it monochrome. PaintItemBitmap
// then paints the black pixels in the font colour and leaves the white ones out.
std::unique_ptr<TBitmap> MakeCheckGlyph(bool Radio) {
    const int W = UiMenuMetric(SM_CXMENUCHECK), H = UiMenuMetric(SM_CYMENUCHECK);
    auto B = std::make_unique<TBitmap>(W, H, pf24bit);
    TCanvas* C = B->Canvas();
    FillRectColor(C, Rect(0, 0, W, H), clWhite);
    if (Radio) {
        C->Brush()->SetColor(clBlack);
        C->Pen()->SetColor(clBlack);
        // With 13 by 13 the centre is 6, so the dot fills (3,3,9,9), a 6 by 6 disc.
        C->Ellipse(W / 2 - 3, H / 2 - 3, W / 2 + 3, H / 2 + 3);
    } else {
        // A tick three pixels thick.
        for (int D = 0; D < 3; ++D) {
            Line(C, clBlack, 3, 5 + D, 5, 7 + D);
            Line(C, clBlack, 5, 7 + D, 10, 2 + D);
        }
    }
    B->SetMonochrome(true);
    return B;
}

// A white bitmap dark where the image is opaque.
std::unique_ptr<TBitmap> MaskOf(TCustomImageList* List, int Index) {
    // The top byte of each pixel is its alpha. Any nonzero alpha becomes black, which is the mask
    // form DrawDisabledMask expects.
    const std::vector<std::uint32_t> Px = List->ImagePixels(Index);
    const int W = List->Width(), H = List->Height();
    // A pixel count that does not match Width times Height gives null, and PaintDisabledImage then
    // draws nothing for the image.
    if (Px.size() != size_t(W) * size_t(H)) return nullptr;
    auto M = std::make_unique<TBitmap>(W, H, pf24bit);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            M->Canvas()->SetPixels(X, Y, (Px[size_t(Y) * W + X] >> 24) != 0 ? clBlack : clWhite);
    return M;
}

// Flat menus, as the desktop draws its own (a menu bar without a raised
// frame): the bar then takes the menu-bar colour.
bool FlatMenus() {
    return DesktopFlatMenus();
}

} // namespace

// ---- Margins and sizes -------------------------------------------------------

void TUiImageMargin::Set(int& Field, int Value) {
    // OnChange fires only on a real change. The menu points OnChange at ForceRebuild, so every
    // changed field asks for a rebuild.
    if (Field == Value) return;
    Field = Value;
    if (OnChange) OnChange(this);
}

// Goes through the setters, so each field that differs fires OnChange on its own: up to four
// notifications for one Assign. Sources of any other type go to the base Assign.
void TUiImageMargin::Assign(const TPersistent* Source) {
    if (auto* S = dynamic_cast<const TUiImageMargin*>(Source)) {
        SetLeft(S->FLeft);
        SetTop(S->FTop);
        SetRight(S->FRight);
        SetBottom(S->FBottom);
        return;
    }
    TPersistent::Assign(Source);
}

// The same change rule as the image margin: OnChange only when the value really changes.
void TUiMenuImageSize::Set(int& Field, int Value) {
    if (Field == Value) return;
    Field = Value;
    if (OnChange) OnChange(this);
}

// Height is set before Width, one OnChange each when they differ; other source types go to the
// base Assign.
void TUiMenuImageSize::Assign(const TPersistent* Source) {
    if (auto* S = dynamic_cast<const TUiMenuImageSize*>(Source)) {
        SetHeight(S->FHeight);
        SetWidth(S->FWidth);
        return;
    }
    TPersistent::Assign(Source);
}

// ---- The base painter ----------------------------------------------------------

TUiCustomMenuItemPainter::TUiCustomMenuItemPainter(TComponent* AOwner)
    : TComponent(AOwner), FGlyph(std::make_unique<TBitmap>()) {}

// Drops the menu's free notification so the menu never calls back into a painter that no longer
// exists.
TUiCustomMenuItemPainter::~TUiCustomMenuItemPainter() {
    if (FMenu != nullptr) FMenu->RemoveFreeNotification(this);
}

// ReplaceComponentReference moves the free notification from the old menu to the new one and does
// nothing when the value is unchanged.
void TUiCustomMenuItemPainter::SetMenu(TUiMainMenu* Value) {
    ReplaceComponentReference<TUiMainMenu>(this, Value, FMenu);
}

// Clearing FMenu here makes Canvas, ShowCheckMarks, TextIndent and the other menu queries fall
// back to their null-menu results.
void TUiCustomMenuItemPainter::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FMenu) FMenu = nullptr;
}

// The paint steps draw on this canvas, so they are meant to run only while the menu is measuring
// or drawing an item.
TCanvas* TUiCustomMenuItemPainter::Canvas() const {
    return FMenu != nullptr ? FMenu->Canvas() : nullptr;
}

void TUiCustomMenuItemPainter::SetLeftMargin(int Value) {
    if (FLeftMargin == Value) return;
    FLeftMargin = Value;
    // A new margin changes every item's width, so the menu is told to rebuild its items.
    if (FMenu != nullptr) FMenu->MenuChanged(nullptr, true);
}

bool TUiCustomMenuItemPainter::ShowCheckMarks() const {
    return FMenu != nullptr && FMenu->ShowCheckMarks();
}

// Hidden check marks give a cell of zero height, so the cell takes no room at all.
int TUiCustomMenuItemPainter::CheckMarkCellHeight() {
    return ShowCheckMarks() ? UiMenuMetric(SM_CYMENUCHECK) : 0;
}

// The same rule for the width: 13 with check marks, 0 without.
int TUiCustomMenuItemPainter::CheckMarkCellWidth() {
    return ShowCheckMarks() ? UiMenuMetric(SM_CXMENUCHECK) : 0;
}

bool TUiCustomMenuItemPainter::NeedsGrayedShadow() {
    // Unselected disabled items always get the highlight shadow. A selected one gets it only when
    // gray text has the same RGB as the highlight and would not show on it.
    if (!FState.Contains(mdSelected)) return true;
    return ColorToRGB(clGrayText) == ColorToRGB(clHighlight);
}

TColor TUiCustomMenuItemPainter::GrayedTextColor() {
    // Gray text is used on the selection and the button-shadow colour elsewhere.
    return FState.Contains(mdSelected) ? clGrayText : clBtnShadow;
}

TCustomImageList* TUiCustomMenuItemPainter::ActiveImageList() const {
    // The search starts at the item's parent. The nearest ancestor whose sub-menu images are an
    // image list wins; for example an item in a sub-menu whose parent has SubMenuImages set uses
    // that list. With none found, the menu's own Images apply.
    for (TMenuItem* P = FItem != nullptr ? FItem->Parent() : nullptr; P != nullptr; P = P->Parent())
        if (auto* L = dynamic_cast<TCustomImageList*>(P->SubMenuImages())) return L;
    return FMenu != nullptr ? FMenu->Images() : nullptr;
}

bool TUiCustomMenuItemPainter::HasImage(TCustomImageList* List, int Index) {
    // An image counts only when the index is within the list and the list's handle exists.
    return List != nullptr && Index >= 0 && Index < List->Count() && List->HandleAllocated();
}

bool TUiCustomMenuItemPainter::IsBarItem() const {
    // Only the direct children of the menu's root item stand on the bar.
    return FItem != nullptr && FMenu != nullptr && FItem->Parent() == FMenu->Items();
}

bool TUiCustomMenuItemPainter::IsRightToLeft() const {
    return FMenu != nullptr && FMenu->RightToLeft();
}

int TUiCustomMenuItemPainter::GlyphCellHeight() {
    // The order of choice: the active image list, then an explicit ImageSize, then 16 for a glyph,
    // then the check height when FChecked is set, else 0.
    if (TCustomImageList* L = ActiveImageList()) return L->Height();
    if (FImageSize.Height() != 0) return FImageSize.Height();
    if (!FGlyph->Empty()) return 16;
    // FChecked is set for a whole drop-down by PaintItem, or for one item by MeasureItem, so the
    // column can hold a check mark.
    if (FChecked) return UiMenuMetric(SM_CYMENUCHECK);
    return 0;
}

int TUiCustomMenuItemPainter::GlyphCellWidth() {
    // The same order as the height: image list, ImageSize, 16 for a glyph, check width, else 0.
    if (TCustomImageList* L = ActiveImageList()) return L->Width();
    if (FImageSize.Width() != 0) return FImageSize.Width();
    if (!FGlyph->Empty()) return 16;
    if (FChecked) return UiMenuMetric(SM_CXMENUCHECK);
    return 0;
}

int TUiCustomMenuItemPainter::TextIndent() {
    // The menu's TextMargin is the base; the style painters add their own indent on top of it.
    return FMenu != nullptr ? FMenu->TextMargin() : 0;
}

// Runs at the start of every BeginItemPaint, so each item uses the menu's current settings.
// Because the margins are reset from the menu here, the amounts the subclasses add after this call
// never pile up from one item to the next.
void TUiCustomMenuItemPainter::CopyMenuSettings() {
    if (FMenu == nullptr) return;
    FOnDrawItem = FMenu->OnDrawItem;
    FImageMargin.Assign(FMenu->ImageMargin());
    FImageSize.Assign(FMenu->ImageSize());
}

// Paints the pushed look of a checked glyph cell one pixel inside R, then frames it with the dark
// edge top-left so it looks sunken.
void TUiCustomMenuItemPainter::PaintPushedFrame(TRect R) {
    TCanvas* C = Canvas();
    R = Rect(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
    if (FState.Contains(mdSelected)) {
        FillRectColor(C, R, clMenu);
    } else {
        const TColor A = ColorToRGB(clMenu), B = ColorToRGB(clBtnHighlight);
        // The unselected background is a checkerboard: pixels whose X + Y is odd take the
        // highlight and the rest the menu colour. For example (2,3) takes the highlight.
        for (int Y = R.Top; Y < R.Bottom; ++Y)
            for (int X = R.Left; X < R.Right; ++X)
                C->SetPixels(X, Y, ((X + Y) & 1) ? B : A);
    }
    Frame3D(C, R, GrayedTextColor(), clBtnHighlight);
}

// Resets the per-item state before any measuring or drawing. GetItemParams may change the font,
// the fill colour, the glyph and the glyph count, and the image index can be overridden last.
void TUiCustomMenuItemPainter::BeginItemPaint(TMenuItem* Item, const TRect& ARect, bool Measuring,
                                              TMenuOwnerDrawState State) {
    CopyMenuSettings();
    FItem = Item;
    FParentMenu = Item->Parent();
    FState = State;
    FImageIndex = Item->ImageIndex();
    TCanvas* C = Canvas();
    // Menu items carry no bitmap of their own here: the glyph starts empty.
    FGlyph = std::make_unique<TBitmap>();
    // The colour starts as the brush colour the handler set (menu or highlight colour). The XP
    // painter sets clNone first so that no fill happens below.
    TColor Color = C->Brush()->Color();
    FNumGlyphs = 1;
    TGraphic* Graphic = nullptr;
    FMenu->GetItemParams(Item, State, C->Font(), Color, Graphic, FNumGlyphs);
    if (Graphic != nullptr && !Graphic->Empty()) {
        if (auto* B = dynamic_cast<TBitmap*>(Graphic)) {
            FGlyph->Assign(B);
        } else {
            // A graphic that is not a bitmap is drawn onto a silver-filled bitmap of its own size.
            FGlyph->SetSize(Graphic->Width(), Graphic->Height());
            FillRectColor(FGlyph->Canvas(), Rect(0, 0, Graphic->Width(), Graphic->Height()),
                          clSilver);
            FGlyph->Canvas()->Draw(0, 0, Graphic);
        }
    }
    if (!FGlyph->Empty()) {
        // The glyph is rescaled to one cell per glyph. For example 16 by 16 cells with 4 glyphs
        // give 64 by 16, so CutGlyph later cuts equal pieces.
        const int W = GlyphCellWidth() * std::max(FNumGlyphs, 1), H = GlyphCellHeight();
        // Sizes of zero or above 4096 leave the glyph at its own size.
        if (W > 0 && H > 0 && W <= 4096 && H <= 4096 &&
            (FGlyph->Width() != W || FGlyph->Height() != H)) {
            auto S = std::make_unique<TBitmap>(W, H, pf24bit);
            // clNone makes this a plain copy. The zero source size takes the whole bitmap, and the
            // stretch picks the nearest pixel.
            StretchBitmapKeyed(S->Canvas(), FGlyph.get(), clNone, 0, 0, W, H, 0, 0, 0, 0);
            // The copy keeps the glyph's transparency settings so that the keyed painting later
            // still drops the same background.
            S->SetTransparentMode(FGlyph->TransparentMode());
            if (FGlyph->TransparentMode() == tmFixed)
                S->SetTransparentColor(FGlyph->TransparentColor());
            FGlyph = std::move(S);
        }
    }
    // Measuring, or a clNone colour, leaves the canvas untouched; otherwise the whole item
    // rectangle is filled.
    if (!Measuring && Color != clNone) {
        C->Brush()->SetColor(Color);
        C->FillRect(ARect);
    }
    // The menu may override the image index last, after the item parameters are known.
    FMenu->GetImageIndex(Item, State, FImageIndex);
}

void TUiCustomMenuItemPainter::PaintDisabledBitmap(int X, int Y, TBitmap* Bitmap) {
    TCanvas* C = Canvas();
    // A monochrome bitmap already has the mask form and is drawn directly with the disabled
    // colours.
    if (Bitmap->Monochrome()) {
        DrawDisabledMask(C, X, Y, Bitmap, NeedsGrayedShadow(), GrayedTextColor(), clBtnHighlight);
        return;
    }
    // For a colour bitmap only the black pixels are kept, painted in the grayed colour on a clMenu
    // background. That background is then keyed out, so whatever is under the item stays visible.
    std::unique_ptr<TBitmap> D = MakeDisabledBitmap(Bitmap, clBlack, clMenu, NeedsGrayedShadow(),
                                                    GrayedTextColor(), clBtnHighlight);
    PaintBitmapKeyed(C, X, Y, clMenu, D.get());
}

void TUiCustomMenuItemPainter::PaintItemBitmap(int X, int Y, TBitmap* Bitmap) {
    TCanvas* C = Canvas();
    // Strips of two or more glyphs carry their own disabled piece, which is drawn as it is rather
    // than grayed.
    if (FState.Contains(mdDisabled) && FNumGlyphs < 2) {
        PaintDisabledBitmap(X, Y, Bitmap);
    } else if (Bitmap->Monochrome()) {
        // Copied or keyed alike: the dark pixels take the text colour and the
        // light ones the background already painted under them.
        PaintMonochrome(C, X, Y, Bitmap, C->Font()->Color());
    } else {
        // Keyed on the bitmap's transparent colour with one flag bit cleared, so the copy compares
        // plain RGB values.
        PaintBitmapKeyed(C, X, Y, Bitmap->TransparentColor() & ~0x02000000, Bitmap);
    }
}

void TUiCustomMenuItemPainter::PaintDisabledImage(int X, int Y) {
    TCanvas* C = Canvas();
    // A dedicated disabled list at the same index wins over a mask made from the normal image.
    if (FMenu == nullptr) return;
    if (HasImage(FMenu->DisabledImages(), FImageIndex)) {
        FMenu->DisabledImages()->Draw(C, X, Y, FImageIndex);
        return;
    }
    // Otherwise the disabled look comes from the active list's image turned into a mask; with no
    // image there, nothing is drawn.
    TCustomImageList* L = ActiveImageList();
    if (!HasImage(L, FImageIndex)) return;
    if (std::unique_ptr<TBitmap> M = MaskOf(L, FImageIndex))
        DrawDisabledMask(C, X, Y, M.get(), NeedsGrayedShadow(), GrayedTextColor(), clBtnHighlight);
}

void TUiCustomMenuItemPainter::PaintEnabledImage(int X, int Y) {
    if (FMenu == nullptr) return;
    TCanvas* C = Canvas();
    // Hot images are used only for a selected item and only when that list has the index;
    // otherwise the active list is used.
    if (FState.Contains(mdSelected) && HasImage(FMenu->HotImages(), FImageIndex))
        FMenu->HotImages()->Draw(C, X, Y, FImageIndex);
    else if (TCustomImageList* L = ActiveImageList(); HasImage(L, FImageIndex))
        L->Draw(C, X, Y, FImageIndex);
}

// Returns the top of content of ContentHeight inside R, following the menu's vertical alignment.
// Middle rounds down toward the top: for R from 0 to 19 and content 13 it gives (19 - 13 + 1) / 2
// = 3.
static int AlignTop(TUiMainMenu* Menu, const TRect& R, int ContentHeight) {
    switch (Menu != nullptr ? Menu->TextVAlignment() : vaMiddle) {
    case vaMiddle:
        return R.Top + (R.Bottom - R.Top - ContentHeight + 1) / 2;
    case vaBottom:
        return R.Bottom - ContentHeight;
    default:
        return R.Top;
    }
}

// A radio dot sits one pixel lower than a tick. The glyph is centred across the cell and drawn
// through PaintItemBitmap, so the disabled look and any subclass shifts apply to it.
void TUiCustomMenuItemPainter::PaintCheckMark(const TRect& ARect) {
    const bool Radio = FItem != nullptr && FItem->RadioItem();
    std::unique_ptr<TBitmap> B = MakeCheckGlyph(Radio);
    TRect R = ARect;
    if (Radio) ++R.Top;
    const int Y = AlignTop(FMenu, R, B->Height());
    // Horizontal centring: a 13-pixel cell holding the 13-pixel glyph gives X = R.Left + 0.
    const int X = R.Left + (R.Right - R.Left - B->Width() + 1) / 2;
    PaintItemBitmap(X, Y, B.get());
}

// An etched line: shadow one pixel above the middle and highlight on the middle. The shadow line
// starts one pixel further left.
void TUiCustomMenuItemPainter::PaintSeparator(const TRect& ARect) {
    TCanvas* C = Canvas();
    const int Y = (ARect.Top + ARect.Bottom) / 2;
    Line(C, clBtnShadow, ARect.Left - 1, Y - 1, ARect.Right, Y - 1);
    Line(C, clBtnHighlight, ARect.Left, Y, ARect.Right, Y);
}

void TUiCustomMenuItemPainter::PaintItemText(TRect ARect, const std::string& Text,
                                             bool IsShortCut) {
    // An empty text draws nothing, not even a shadow.
    if (Text.empty()) return;
    TCanvas* C = Canvas();
    int Under = -1;
    // A shortcut text is drawn exactly as given, with no prefix or tab processing.
    const std::string Shown = IsShortCut ? Text : PrefixText(Text, Under);
    // The extent of the caption without prefix characters decides the vertical placement and the
    // centring on the bar.
    const TSize Ext = C->TextExtent(IsShortCut ? Text : ExpandTabs(StripAmpersands(Text)));
    const TUiVerticalAlignment VA = FMenu != nullptr ? FMenu->TextVAlignment() : vaMiddle;
    if (VA == vaMiddle)
        ARect.Top += (ARect.Bottom - ARect.Top - Ext.cy + 1) / 2;
    else if (VA == vaBottom)
        ARect.Top = ARect.Bottom - Ext.cy;
    // A bar item is centred across its rectangle by the text extent.
    if (IsBarItem()) ARect.Left += (ARect.Right - ARect.Left - Ext.cx) / 2;
    const int ShownWidth = C->TextWidth(Shown);
    int X = ARect.Left;
    // In a right-to-left drop-down the text is right-aligned; bar items stay centred.
    if (IsRightToLeft() && !IsBarItem()) X = ARect.Right - ShownWidth;
    C->Brush()->SetStyle(bsClear);
    // Draws the text shifted by Dx and Dy, and underlines the prefixed character two pixels above
    // the bottom of the text extent in the current font colour.
    auto Draw = [&](int Dx, int Dy) {
        C->TextRect(Rect(ARect.Left + Dx, ARect.Top + Dy, ARect.Right + Dx, ARect.Bottom + Dy),
                    X + Dx, ARect.Top + Dy, Shown);
        if (Under >= 0) {
            // The underline starts after the width of the text in front of the underlined
            // character. For "File" with Under 0 it runs from X to X plus the width of "F".
            const int U0 = X + Dx + C->TextWidth(Shown.substr(0, size_t(Under)));
            size_t Len = 1;
            // UTF-8 continuation bytes (top bits 10) are taken along, so the underline covers the
            // whole character.
            while (size_t(Under) + Len < Shown.size() &&
                   (Byte(Shown[size_t(Under) + Len]) & 0xC0) == 0x80)
                ++Len;
            const int U1 = U0 + C->TextWidth(Shown.substr(size_t(Under), Len));
            const int UY = ARect.Top + Dy + Ext.cy - 2;
            Line(C, C->Font()->Color(), U0, UY, U1, UY);
        }
    };
    // A disabled item first draws a highlight copy one pixel down-right, then leaves the font in
    // the grayed colour. PaintItem puts the colour back before drawing the shortcut.
    if (FState.Contains(mdDisabled)) {
        if (NeedsGrayedShadow()) {
            const TColor Keep = C->Font()->Color();
            C->Font()->SetColor(clBtnHighlight);
            Draw(1, 1);
            C->Font()->SetColor(Keep);
        }
        C->Font()->SetColor(GrayedTextColor());
    }
    Draw(0, 0);
}

void TUiCustomMenuItemPainter::PaintLeftMargin(const TRect& ARect) {
    // An OnDrawLeftMargin handler replaces the default drawing completely.
    if (OnDrawLeftMargin) {
        OnDrawLeftMargin(FMenu, ARect);
        return;
    }
    TCanvas* C = Canvas();
    const TColor Start = RGB(0, 0, 255);
    const TColor End = RGB(0, 0, 255 / 4);
    // Blue bands run down the margin, leaving three pixels at the right for a divider. By the
    // fill's band rule, a 90-pixel margin with 32 colours gets 32 bands of 2 pixels and the last
    // 26 pixels in the end colour.
    GradientFill(C, Rect(ARect.Left, ARect.Top, ARect.Right - 3, ARect.Bottom), Start, 32,
                 gdTopToBottom, End);
    // The divider is drawn as three one-pixel columns: face, shadow, then highlight, from left to
    // right.
    const TColor Cols[3] = {clBtnFace, clBtnShadow, clBtnHighlight};
    for (int I = 0; I < 3; ++I) {
        const int X = ARect.Right - 3 + I;
        Line(C, Cols[I], X, ARect.Top, X, ARect.Bottom);
    }
}

// Every item of a drop-down reports the widest caption among its siblings, so all rows get one
// width.
int TUiCustomMenuItemPainter::ItemTextWidth(TMenuItem* Item) {
    TCanvas* C = Canvas();
    int Widest = 0, WidestShortCut = 0;
    bool AnySub = false, AnyShortCut = false;
    const int Own = TextExtentX(C, Item->Caption());
    if (TMenuItem* P = Item->Parent()) {
        for (int I = 0; I < P->Count(); ++I) {
            TMenuItem* S = P->Items(I);
            Widest = std::max(Widest, TextExtentX(C, S->Caption()));
            if (S->Count() > 0) AnySub = true;
            if (S->ShortCut() != scNone) {
                AnyShortCut = true;
                WidestShortCut =
                    std::max(WidestShortCut, C->TextWidth(ShortCutToText(S->ShortCut())));
            }
        }
    }
    Widest = std::max(Widest, Own);
    // If any sibling has a shortcut, room is added for the widest shortcut plus eight blanks. If
    // not, and any sibling has a sub-menu, two blanks are added.
    if (AnyShortCut) return Widest + WidestShortCut + C->TextWidth("        ");
    if (AnySub) return Widest + C->TextWidth("  ");
    return Widest;
}

void TUiCustomMenuItemPainter::MeasureItem(TMenuItem* Item, int& Width, int& Height) {
    TCanvas* C = Canvas();
    // Measuring mode loads the item's settings without filling anything. The current FState is
    // passed on, not the item's own state.
    BeginItemPaint(Item, TRect{}, true, FState);
    if (IsBarItem()) {
        const std::string T = StripAmpersands(Item->Caption());
        // A bar item is its stripped caption plus the indent, and at least 19 pixels high.
        Width = TextIndent() + C->TextWidth(T);
        Height = std::max(UiMenuMetric(SM_CYMENU), C->TextHeight(T));
        return;
    }
    // The item's own checked flag briefly sets the glyph cell size and is then restored, so the
    // drop-down-wide flag that PaintItem keeps survives the measurement.
    const bool KeepChecked = FChecked;
    FChecked = Item->Checked();
    // The width adds, in order: check cell, image margins around the glyph cell, text indent, text
    // width and left margin.
    Width = CheckMarkCellWidth() + FImageMargin.Left() + GlyphCellWidth() + FImageMargin.Right() +
            TextIndent() + ItemTextWidth(Item) + FLeftMargin;
    if (Item->IsLine()) {
        // A separator is half a text line high and at least 9 pixels. For example a text height of
        // 16 gives max(8, 9) = 9.
        Height = std::max(C->TextHeight("-") / 2, 9);
    } else {
        // A normal row is as high as the tallest of: the menu row metric, the text, the check
        // cell, and the glyph cell with its vertical margins.
        Height = std::max({UiMenuMetric(SM_CYMENU), C->TextHeight(StripAmpersands(Item->Caption())),
                           CheckMarkCellHeight(),
                           GlyphCellHeight() + FImageMargin.Top() + FImageMargin.Bottom()});
    }
    FChecked = KeepChecked;
}

void TUiCustomMenuItemPainter::PaintItem(TMenuItem* Item, const TRect& ItemRect,
                                         TMenuOwnerDrawState State) {
    // A null item is reported in the application's message box and nothing is drawn.
    if (Item == nullptr) {
        ApplicationMessageBox("!!! asked to draw nil item !!!", "error in menu painter",
                              MB_ICONERROR);
        return;
    }
    TCanvas* C = Canvas();
    Item->OnAdvancedDrawItem = [](TObject*, TCanvas*, TRect, TOwnerDrawState) {};
    const TRect R = ItemRect;
    const int LM = FLeftMargin;
    TRect CheckCell, GlyphCell, TextCell, Selection, Margin, ImageRect, TextRect;
    FItem = Item;
    const bool Bar = IsBarItem();
    if (!Bar) {
        TMenuItem* P = Item->Parent();
        // The drop-down's height and checked flag belong to the drop-down
        // being painted: counted again at its first item, and whenever an
        // item of another drop-down (a sub-menu) was painted in between.
        if (P != nullptr && P->Count() > 0 && (P->Items(0) == Item || P != FMeasuredDropDown)) {
            FMeasuredDropDown = P;
            FMenuHeight = 0;
            FChecked = false;
            for (int I = 0; I < P->Count(); ++I) {
                TMenuItem* S = P->Items(I);
                if (!S->Visible()) continue;
                int W = 0, H = 0;
                // BeginItemPaint inside MeasureItem may change the font and brush through the item
                // parameters, so the canvas is restored after each sibling.
                TCanvasState Keep(C);
                MeasureItem(S, W, H);
                Keep.Restore();
                FMenuHeight += H;
                // One visible checked item sets FChecked for the whole drop-down, which gives
                // every row the same glyph column.
                if (S->Checked()) FChecked = true;
            }
        }
        // This comes after the drop-down pass, so FItem, FState and the glyph describe the item
        // being painted.
        BeginItemPaint(Item, R, false, State);
        const int CW = CheckMarkCellWidth();
        const int GW = GlyphCellWidth() + FImageMargin.Left() + FImageMargin.Right();
        if (!IsRightToLeft()) {
            // The left-to-right layout: check cell, glyph cell, then text, all shifted right by
            // the left margin. For example with no margin, check width 13 and glyph width 16, the
            // cells span 0–13, 13–29 and 29 to the right edge.
            CheckCell = Rect(R.Left, R.Top, R.Left + CW, R.Bottom);
            GlyphCell = Rect(CheckCell.Right, R.Top, CheckCell.Right + GW, R.Bottom);
            TextCell = Rect(GlyphCell.Right, R.Top, R.Right, R.Bottom);
            Selection = Rect(R.Left + LM, R.Top, R.Right, R.Bottom);
            for (TRect* Cell : {&CheckCell, &GlyphCell, &TextCell}) {
                Cell->Left += LM;
                Cell->Right += LM;
            }
            // The margin strip spans the measured drop-down height from y 0, so each item repaints
            // the same whole gradient and the canvas keeps only the part it can show.
            Margin = Rect(R.Left, 0, R.Left + LM, FMenuHeight);
        } else {
            // The right-to-left layout mirrors this: the check cell sits at the right edge, and
            // every cell moves left by the margin.
            CheckCell = Rect(R.Right - CW, R.Top, R.Right, R.Bottom);
            GlyphCell = Rect(CheckCell.Left - GW, R.Top, CheckCell.Left, R.Bottom);
            TextCell = Rect(R.Left, R.Top, GlyphCell.Left, R.Bottom);
            Selection = Rect(R.Left, R.Top, R.Right - LM, R.Bottom);
            for (TRect* Cell : {&CheckCell, &GlyphCell, &TextCell}) {
                Cell->Left -= LM;
                Cell->Right -= LM;
            }
            Margin = Rect(R.Right - LM, 0, R.Right, FMenuHeight);
        }
        // The image is placed inside the glyph cell, inset by the image margins.
        ImageRect =
            Rect(GlyphCell.Left + FImageMargin.Left(), GlyphCell.Top + FImageMargin.Top(),
                 GlyphCell.Right - FImageMargin.Right(), GlyphCell.Bottom - FImageMargin.Bottom());
        TextRect = TextCell;
        if (!IsRightToLeft())
            TextRect.Left += TextIndent();
        else
            TextRect.Right -= TextIndent();
    } else {
        BeginItemPaint(Item, R, false, State);
        TextCell = Selection = TextRect = R;
    }
    // The item counts as checked when either the draw state or the item itself says so.
    const bool Checked = State.Contains(mdChecked) || Item->Checked();
    const bool Marks = ShowCheckMarks();

    // The steps draw over one another in this order: background, margin, cell backgrounds,
    // selection frame, check mark, glyph, text. A subclass step can rely on the earlier ones being
    // done.
    PaintItemBackground(R);
    if (LM != 0 && !Bar) PaintLeftMargin(Margin);
    if (!Bar) {
        if (Marks) PaintCheckCellBackground(CheckCell);
        PaintGlyphCellBackground(GlyphCell);
    }
    PaintTextCellBackground(TextCell);
    if (State.Contains(mdSelected)) PaintSelectionFrame(Selection);
    if (!Bar && Checked && Marks) PaintCheckMark(CheckCell);

    if (!Bar) {
        // When check marks have their own cell, the glyph cell gets the unchecked look; the pushed
        // look is used only when check marks are hidden.
        auto GlyphBack = [&] {
            if (!Checked || Marks)
                PaintUncheckedGlyphBack(GlyphCell);
            else
                PaintCheckedGlyphBack(GlyphCell);
        };
        const bool HasImg = HasImage(ActiveImageList(), FImageIndex);
        if (HasImg && !Item->IsLine()) {
            GlyphBack();
            if (State.Contains(mdDisabled))
                PaintDisabledImage(ImageRect.Left, ImageRect.Top);
            else
                PaintEnabledImage(ImageRect.Left, ImageRect.Top);
        } else if (FGlyph->Empty() || Item->IsLine()) {
            if (Checked && !Marks) {
                PaintCheckedGlyphBack(GlyphCell);
                PaintCheckMark(ImageRect);
            }
        } else {
            GlyphBack();
            // Strips of 2 to 5 glyphs are cut into pieces. Piece 0 is normal, 1 disabled, 2
            // selected and 3 checked. Counts outside that range draw the whole bitmap.
            if (FNumGlyphs < 2 || FNumGlyphs > 5) {
                PaintItemBitmap(ImageRect.Left, ImageRect.Top, FGlyph.get());
            } else {
                int K = 0;
                if (State.Contains(mdDisabled))
                    K = 1;
                else if (Checked)
                    K = 3;
                else if (State.Contains(mdSelected))
                    K = 2;
                // A piece the strip does not have falls back to the normal one. For example 3
                // glyphs and a checked item give K 3, which is above 2, so piece 0 is used.
                if (K > FNumGlyphs - 1) K = 0;
                TBitmap Piece;
                CutGlyph(FGlyph.get(), &Piece, FNumGlyphs, K, 1);
                PaintItemBitmap(ImageRect.Left, ImageRect.Top, &Piece);
            }
        }
    }

    if (!Item->IsLine()) {
        // The shortcut column starts past the widest caption and 8 blanks,
        // counted from the edge the captions start at (the right one in a
        // right-to-left menu, where the shortcuts stand left of them).
        int Column = TextExtentX(C, Item->Caption());
        if (TMenuItem* P = Item->Parent(); P != nullptr && Item->ShortCut() != scNone) {
            for (int I = 0; I < P->Count(); ++I)
                Column = std::max(Column, TextExtentX(C, P->Items(I)->Caption() + "        "));
        }
        TRect ShortCutRect = TextRect;
        if (IsRightToLeft() && !Bar)
            ShortCutRect.Right = TextRect.Right - Column;
        else
            ShortCutRect.Left = TextRect.Left + Column;
        C->Brush()->SetStyle(bsClear);
        const TColor FontColor = C->Font()->Color();
        PaintItemText(TextRect, Item->Caption(), false);
        // Restores the font colour that disabled text drawing changed, so the shortcut starts from
        // the same colour as the caption.
        C->Font()->SetColor(FontColor);
        // Shortcuts are drawn only for drop-down items without a sub-menu.
        if (Item->ShortCut() != scNone && Item->Count() == 0 && !Bar)
            PaintItemText(ShortCutRect, ShortCutToText(Item->ShortCut()), true);
    } else {
        // The separator spans the selection rectangle, so it stays clear of the left margin.
        PaintSeparator(Selection);
    }
}

// ---- Standard ---------------------------------------------------------------------

int TUiStandardMenuItemPainter::TextIndent() {
    // Adds two pixels to the menu's text margin.
    return TUiCustomMenuItemPainter::TextIndent() + 2;
}

int TUiStandardMenuItemPainter::GlyphCellWidth() {
    const int W = TUiCustomMenuItemPainter::GlyphCellWidth();
    // In a drop-down with a checked item the glyph column is at least as wide as a check mark, so
    // the mark fits even without images.
    return FChecked ? std::max(W, UiMenuMetric(SM_CXMENUCHECK)) : W;
}

// ---- Owner-draw -------------------------------------------------------------------

void TUiOwnerDrawMenuItemPainter::MeasureItem(TMenuItem* Item, int& Width, int& Height) {
    // All sizing is left to the menu's OnMeasureItem; without a handler the incoming width and
    // height stay as they are.
    if (FMenu != nullptr) FMenu->DoMeasureItem(Item, Width, Height);
}

void TUiOwnerDrawMenuItemPainter::PaintItem(TMenuItem* Item, const TRect& ItemRect,
                                            TMenuOwnerDrawState State) {
    // Without an OnDrawItem handler nothing is drawn over the handler's canvas setup.
    if (FMenu != nullptr && FMenu->OnDrawItem) FMenu->OnDrawItem(FMenu, Item, ItemRect, State);
}

// ---- Button -------------------------------------------------------------------------

void TUiBtnMenuItemPainter::PaintSelectionFrame(const TRect& ARect) {
    TRect R = ARect;
    // Lowered gives the dark edge top-left (a sunken frame); raised gives the reverse.
    if (FLowered)
        Frame3D(Canvas(), R, clBtnShadow, clBtnHighlight);
    else
        Frame3D(Canvas(), R, clBtnHighlight, clBtnShadow);
}

void TUiBtnMenuItemPainter::CopyMenuSettings() {
    TUiCustomMenuItemPainter::CopyMenuSettings();
    // One extra pixel above and below the glyph. The base call has just reset the margins from the
    // menu, so this is added only once per item.
    FImageMargin.SetTop(FImageMargin.Top() + 1);
    FImageMargin.SetBottom(FImageMargin.Bottom() + 1);
}

// ---- Office ---------------------------------------------------------------------------

int TUiOfficeMenuItemPainter::TextIndent() {
    // Adds three pixels to the menu's text margin.
    return TUiCustomMenuItemPainter::TextIndent() + 3;
}

void TUiOfficeMenuItemPainter::CopyMenuSettings() {
    TUiCustomMenuItemPainter::CopyMenuSettings();
    // Extra glyph margins on top of the menu's: 2 left, top and bottom, and 3 right.
    FImageMargin.SetLeft(FImageMargin.Left() + 2);
    FImageMargin.SetTop(FImageMargin.Top() + 2);
    FImageMargin.SetRight(FImageMargin.Right() + 3);
    FImageMargin.SetBottom(FImageMargin.Bottom() + 2);
}

void TUiOfficeMenuItemPainter::ImageBack(const TRect& ARect) {
    // The fill reaches one pixel beyond the cell on each side.
    FillRectColor(Canvas(), Rect(ARect.Left - 1, ARect.Top, ARect.Right + 1, ARect.Bottom),
                  FImageBackgroundColor);
}

// The image background with a raised frame around the widened cell.
void TUiOfficeMenuItemPainter::RaisedBack(const TRect& ARect) {
    ImageBack(ARect);
    TRect R = Rect(ARect.Left - 1, ARect.Top, ARect.Right + 1, ARect.Bottom);
    Frame3D(Canvas(), R, clBtnHighlight, clBtnShadow);
}

void TUiOfficeMenuItemPainter::PaintSelectionFrame(const TRect& ARect) {
    // Only bar items get a sunken frame. Drop-down items show selection through their glyph
    // background instead.
    if (!IsBarItem()) return;
    ImageBack(ARect);
    TRect R = Rect(ARect.Left - 1, ARect.Top, ARect.Right + 1, ARect.Bottom);
    Frame3D(Canvas(), R, clBtnShadow, clBtnHighlight);
}

void TUiOfficeMenuItemPainter::PaintItemBackground(const TRect& ARect) {
    // A hot bar item looks raised. Otherwise nothing is drawn here, and the fill from
    // BeginItemPaint shows.
    if (IsBarItem() && FState.Contains(mdHotlight)) RaisedBack(ARect);
}

void TUiOfficeMenuItemPainter::PaintCheckedGlyphBack(const TRect& ARect) {
    // A checked glyph cell is the image background with the checkerboard pushed frame over it.
    ImageBack(ARect);
    PaintPushedFrame(ARect);
}

void TUiOfficeMenuItemPainter::PaintUncheckedGlyphBack(const TRect& ARect) {
    // A selected drop-down item raises its glyph cell.
    if (!IsBarItem() && FState.Contains(mdSelected)) RaisedBack(ARect);
}

bool TUiOfficeMenuItemPainter::NeedsGrayedShadow() {
    // Bar items always get the disabled shadow, whatever their selection state.
    return IsBarItem() || TUiCustomMenuItemPainter::NeedsGrayedShadow();
}

void TUiOfficeMenuItemPainter::PaintCheckMark(const TRect& ARect) {
    // The check mark moves two pixels right and loses one pixel at the bottom before centring.
    TUiCustomMenuItemPainter::PaintCheckMark(
        Rect(ARect.Left + 2, ARect.Top, ARect.Right, ARect.Bottom - 1));
}

void TUiOfficeMenuItemPainter::PaintItemText(TRect ARect, const std::string& Text,
                                             bool IsShortCut) {
    // On the bar the text is always in the menu text colour. An idle bar item first fills its text
    // rectangle with the bar colour, which is the menu-bar colour when flat menus are on.
    if (IsBarItem()) {
        TCanvas* C = Canvas();
        C->Font()->SetColor(clMenuText);
        if (!FState.Contains(mdSelected) && !FState.Contains(mdFocused) &&
            !FState.Contains(mdHotlight))
            FillRectColor(C, ARect, FlatMenus() ? clMenuBar : clBtnFace);
    }
    // One pixel less height lifts the vertically aligned text slightly.
    ARect.Bottom -= 1;
    TUiCustomMenuItemPainter::PaintItemText(ARect, Text, IsShortCut);
}

// ---- XP ---------------------------------------------------------------------------------

TUiXPMenuItemPainter::TUiXPMenuItemPainter(TComponent* AOwner) : TUiCustomMenuItemPainter(AOwner) {
    // These colours match the registered stream defaults where a default is given.
    FImageBackgroundColor = RGB(216, 216, 209);
    FSelectionFrameBrush.SetColor(RGB(182, 189, 210));
    FSelectionFrameBrush.SetStyle(bsSolid);
    FSelectionFramePen.SetColor(RGB(10, 36, 106));
}

int TUiXPMenuItemPainter::TextIndent() {
    // Adds two pixels to the menu's text margin.
    return TUiCustomMenuItemPainter::TextIndent() + 2;
}

void TUiXPMenuItemPainter::CopyMenuSettings() {
    TUiCustomMenuItemPainter::CopyMenuSettings();
    // Extra glyph margins on top of the menu's: 6 left and 4 on the other sides, applied fresh per
    // item.
    FImageMargin.SetLeft(FImageMargin.Left() + 6);
    FImageMargin.SetTop(FImageMargin.Top() + 4);
    FImageMargin.SetRight(FImageMargin.Right() + 4);
    FImageMargin.SetBottom(FImageMargin.Bottom() + 4);
}

void TUiXPMenuItemPainter::MeasureItem(TMenuItem* Item, int& Width, int& Height) {
    TUiCustomMenuItemPainter::MeasureItem(Item, Width, Height);
    // Separators are always 3 pixels high; other rows are 2 pixels taller than the base measure.
    if (Item->IsLine())
        Height = 3;
    else
        Height += 2;
}

void TUiXPMenuItemPainter::BeginItemPaint(TMenuItem* Item, const TRect& ARect, bool Measuring,
                                          TMenuOwnerDrawState State) {
    // A clNone brush makes the base skip its rectangle fill, since this style paints every
    // background itself. An OnGetItemParams colour can still turn the fill on.
    Canvas()->Brush()->SetColor(clNone);
    TUiCustomMenuItemPainter::BeginItemPaint(Item, ARect, Measuring, State);
}

void TUiXPMenuItemPainter::PaintItemBackground(const TRect& ARect) {
    TCanvas* C = Canvas();
    // Drop-down rows are white. A hot bar item is a rectangle in the selection brush and pen, and
    // an idle one takes the bar colour.
    if (!IsBarItem()) {
        FillRectColor(C, ARect, clWhite);
    } else if (FState.Contains(mdHotlight)) {
        C->SetBrush(FSelectionFrameBrush);
        C->SetPen(FSelectionFramePen);
        C->Rectangle(ARect);
    } else {
        FillRectColor(C, ARect, FlatMenus() ? clMenuBar : clBtnFace);
    }
}

void TUiXPMenuItemPainter::PaintSelectionFrame(const TRect& ARect) {
    TCanvas* C = Canvas();
    if (!IsBarItem()) {
        C->SetBrush(FSelectionFrameBrush);
        // The drop-down selection runs from x 0 to four pixels past the item, over the check and
        // glyph columns, with pen lines at its top and two pixels above its bottom.
        C->FillRect(Rect(0, ARect.Top, ARect.Right + 4, ARect.Bottom));
        C->SetPen(FSelectionFramePen);
        C->MoveTo(0, ARect.Top);
        C->LineTo(ARect.Right + 4, ARect.Top);
        C->MoveTo(0, ARect.Bottom - 2);
        C->LineTo(ARect.Right + 4, ARect.Bottom - 2);
    } else {
        // A selected bar item is a grey rectangle with a darker grey outline.
        C->Brush()->SetStyle(bsSolid);
        C->Brush()->SetColor(RGB(192, 192, 192));
        C->Pen()->SetWidth(1);
        C->Pen()->SetColor(RGB(128, 128, 128));
        C->Rectangle(ARect);
    }
}

void TUiXPMenuItemPainter::PaintGlyphCellBackground(const TRect& ARect) {
    FillRectColor(Canvas(), ARect, FImageBackgroundColor);
}

void TUiXPMenuItemPainter::PaintCheckCellBackground(const TRect& ARect) {
    FillRectColor(Canvas(), ARect, FImageBackgroundColor);
}

void TUiXPMenuItemPainter::PaintCheckedGlyphBack(const TRect& ARect) {
    TCanvas* C = Canvas();
    C->SetPen(FSelectionFramePen);
    C->Brush()->SetStyle(bsSolid);
    // The checked cell's fill depends on whether the item is selected, and it is outlined with the
    // selection pen.
    C->Brush()->SetColor(FState.Contains(mdSelected) ? FCheckedImageBackColorSelected
                                                     : FCheckedImageBackColor);
    C->Rectangle(ARect);
}

void TUiXPMenuItemPainter::PaintSeparator(const TRect& ARect) {
    // The line starts past the check cell, the glyph cell with its margins and the text indent.
    // For example 0 + 16 + 6 + 4 + 2 gives 28 pixels.
    const int Skip = CheckMarkCellWidth() + GlyphCellWidth() + FImageMargin.Left() +
                     FImageMargin.Right() + TextIndent();
    const int Y = (ARect.Top + ARect.Bottom) / 2 + 1;
    if (!IsRightToLeft())
        Line(Canvas(), FSeparatorColor, ARect.Left + Skip, Y, ARect.Right, Y);
    else
        Line(Canvas(), FSeparatorColor, ARect.Left, Y, ARect.Right - Skip, Y);
}

void TUiXPMenuItemPainter::PaintEnabledImage(int X, int Y) {
    // Images move three pixels toward the check side of the row, in either direction.
    X += IsRightToLeft() ? 3 : -3;
    if (!FState.Contains(mdSelected) || FMenu == nullptr) {
        TUiCustomMenuItemPainter::PaintEnabledImage(X, Y);
        return;
    }
    TCustomImageList* L =
        HasImage(FMenu->HotImages(), FImageIndex) ? FMenu->HotImages() : ActiveImageList();
    if (!HasImage(L, FImageIndex)) return;
    // The drop shadow: what differs from the bottom-left pixel.
    const std::vector<std::uint32_t> Px = L->ImagePixels(FImageIndex);
    const int W = L->Width(), H = L->Height();
    if (Px.size() == size_t(W) * size_t(H) && H > 0) {
        // The bottom-left pixel is the key. Every pixel that differs from it in any of the 32
        // bits, alpha included, is painted in the shadow colour.
        const std::uint32_t Key = Px[size_t(H - 1) * W];
        const TColor Shadow = ColorToRGB(FShadowColor);
        for (int Yy = 0; Yy < H; ++Yy)
            for (int Xx = 0; Xx < W; ++Xx)
                if (Px[size_t(Yy) * W + Xx] != Key)
                    Canvas()->SetPixels(X + Xx + 1, Y + Yy + 1, Shadow);
    }
    // The shadow is offset by +1 and the image by -1, so the image seems raised two pixels above
    // its shadow.
    L->Draw(Canvas(), X - 1, Y - 1, FImageIndex);
}

void TUiXPMenuItemPainter::PaintDisabledImage(int X, int Y) {
    // The same three-pixel shift as enabled images.
    TUiCustomMenuItemPainter::PaintDisabledImage(X + (IsRightToLeft() ? 3 : -3), Y);
}

void TUiXPMenuItemPainter::PaintItemBitmap(int X, int Y, TBitmap* Bitmap) {
    // While a check mark is drawn the shift is skipped, because PaintCheckMark has already moved
    // its rectangle.
    if (FInImage) {
        TUiCustomMenuItemPainter::PaintItemBitmap(X, Y, Bitmap);
        return;
    }
    TUiCustomMenuItemPainter::PaintItemBitmap(X + (IsRightToLeft() ? 3 : -3), Y, Bitmap);
}

void TUiXPMenuItemPainter::PaintCheckMark(const TRect& ARect) {
    // The check glyph moves by itself; the glyph shift must not add to it.
    FInImage = true;
    TUiCustomMenuItemPainter::PaintCheckMark(
        Rect(ARect.Left - 2, ARect.Top, ARect.Right - 2, ARect.Bottom - 1));
    FInImage = false;
}

void TUiXPMenuItemPainter::PaintItemText(TRect ARect, const std::string& Text, bool IsShortCut) {
    // One pixel less height, as in the Office style.
    ARect.Bottom -= 1;
    TUiCustomMenuItemPainter::PaintItemText(ARect, Text, IsShortCut);
}

void TUiXPMenuItemPainter::PaintDropDownFrame(TMenuItem* DropDown, TCanvas* C, const TRect& R) {
    const int W = R.Right - R.Left, H = R.Bottom - R.Top;
    // Frames smaller than 6 by 6 are left for the caller; true is still returned to the menu.
    if (W < 6 || H < 6) return;
    const TColor Back = ImageBackgroundColor();
    const bool Rtl = FMenu != nullptr && FMenu->RightToLeft();
    // Outline, then two lines inside: white at the top, bottom and on the
    // text side, the image column's colour on the image side.
    C->Brush()->SetStyle(bsClear);
    C->Pen()->SetWidth(1);
    C->Pen()->SetColor(RGB(102, 102, 102));
    C->Rectangle(R);
    // Two nested rings inside the outline. The image-side column follows the reading direction:
    // left normally, right for right-to-left.
    for (int I = 1; I <= 2; ++I) {
        Line(C, clWhite, R.Left + I, R.Top + I, R.Right - I, R.Top + I);
        Line(C, clWhite, R.Left + I, R.Bottom - 1 - I, R.Right - I, R.Bottom - 1 - I);
        Line(C, Rtl ? Back : clWhite, R.Right - 1 - I, R.Top + I, R.Right - 1 - I, R.Bottom - I);
        Line(C, Rtl ? clWhite : Back, R.Left + I, R.Top + I, R.Left + I, R.Bottom - I);
    }
    // The join with the bar item it drops from: its top edge stays open
    // over the item's width, in the open bar item's colour.
    if (FMenu != nullptr && DropDown != nullptr && DropDown->Parent() == FMenu->Items()) {
        int BW = 0, BH = 0;
        // Measuring the bar item needs the frame's canvas with the menu font, so the menu's canvas
        // and this canvas's state are both put back afterwards.
        TCanvas* Keep = FMenu->Canvas();
        FMenu->SetPaintCanvas(C);
        TCanvasState Saved(C);
        TUiMainMenu::GetMenuFont(C->Font());
        // This MeasureItem call also reloads the painter's per-item state for the bar item.
        MeasureItem(DropDown, BW, BH);
        Saved.Restore();
        FMenu->SetPaintCanvas(Keep);
        // The join never runs past the frame's inner width.
        BW = std::min(BW, W - 2);
        if (BW > 2) {
            if (!Rtl)
                Line(C, RGB(192, 192, 192), R.Left + 1, R.Top, R.Left + BW - 1, R.Top);
            else
                Line(C, RGB(192, 192, 192), R.Right - BW + 1, R.Top, R.Right - 1, R.Top);
        }
    }
    // The brush is left solid, as the outline drawing found it cleared.
    C->Brush()->SetStyle(bsSolid);
}

// ---- The menu ----------------------------------------------------------------------------

TUiMainMenu::TUiMainMenu(TComponent* AOwner) : TMainMenu(AOwner) {
    // Owner drawing is on from the start. Measure and draw requests reach the menu through a hook
    // that runs after the window's own handling.
    SetOwnerDraw(true);
    FHooked = WindowHandle();
    if (FHooked != nullptr)
        InstallWndProcHook(FHooked, hoAfterMsg, UiHookMethod<&TUiMainMenu::HookProc>(this));
    FStylePainter = CreateStylePainter(msStandard);
    // Any change of image margin or image size rebuilds the items so they are measured again.
    auto OnSize = [this](TObject*) { ForceRebuild(); };
    FImageMargin.OnChange = OnSize;
    FImageSize.OnChange = OnSize;
    // Each of the three image lists reports its changes through its own link, and all three end in
    // a refresh of owner drawing.
    for (auto* L : {&FImageChangeLink, &FDisabledImageChangeLink, &FHotImageChangeLink}) {
        *L = std::make_unique<TChangeLink>();
        (*L)->OnChange = [this](TObject* S) { ImageListChange(S); };
    }
}

TUiMainMenu::~TUiMainMenu() {
    // The external painter is detached first so it no longer points at this menu.
    if (FItemPainter != nullptr) {
        FItemPainter->RemoveFreeNotification(this);
        FItemPainter->SetMenu(nullptr);
    }
    // Setting the lists to null unregisters the change links and free notifications before the
    // links themselves go.
    SetImages(nullptr);
    SetDisabledImages(nullptr);
    SetHotImages(nullptr);
    // The style painter was made with no owner, so the menu deletes it itself.
    delete FStylePainter;
    if (FHooked != nullptr)
        RemoveWndProcHook(FHooked, hoAfterMsg, UiHookMethod<&TUiMainMenu::HookProc>(this));
}

// Creates a painter for AStyle with no owner; the caller takes ownership. msStandard,
// msItemPainter and any unknown value all get the standard painter.
TUiCustomMenuItemPainter* TUiMainMenu::CreateStylePainter(TUiMenuStyle AStyle) {
    TUiCustomMenuItemPainter* P = nullptr;
    switch (AStyle) {
    case msOwnerDraw:
        P = new TUiOwnerDrawMenuItemPainter(nullptr);
        break;
    case msBtnLowered:
    case msBtnRaised: {
        auto* B = new TUiBtnMenuItemPainter(nullptr);
        B->SetLowered(AStyle == msBtnLowered);
        P = B;
        break;
    }
    case msOffice:
        P = new TUiOfficeMenuItemPainter(nullptr);
        break;
    case msXP:
        P = new TUiXPMenuItemPainter(nullptr);
        break;
    default:
        P = new TUiStandardMenuItemPainter(nullptr);
        break;
    }
    P->SetMenu(this);
    return P;
}

void TUiMainMenu::SetStyle(TUiMenuStyle Value) {
    if (FStyle == Value) return;
    FStyle = Value;
    // Only when switching to msItemPainter with a painter already assigned is the style painter
    // kept. Otherwise the external painter is dropped and a new style painter replaces the old
    // one.
    if (!(Value == msItemPainter && FItemPainter != nullptr)) {
        if (FItemPainter != nullptr) {
            FItemPainter->RemoveFreeNotification(this);
            FItemPainter = nullptr;
        }
        delete FStylePainter;
        FStylePainter = CreateStylePainter(Value);
    }
    RefreshOwnerDraw();
}

void TUiMainMenu::SetItemPainter(TUiCustomMenuItemPainter* Value) {
    if (FItemPainter == Value) return;
    if (FItemPainter != nullptr) FItemPainter->RemoveFreeNotification(this);
    // The field is set before SetStyle runs, so SetStyle sees an assigned painter and keeps it.
    FItemPainter = Value;
    if (Value != nullptr) {
        SetStyle(msItemPainter);
        Value->FreeNotification(this);
        Value->SetMenu(this);
    } else {
        // Clearing the painter falls back to the standard style and a fresh standard painter.
        SetStyle(msStandard);
    }
    RefreshOwnerDraw();
}

TUiCustomMenuItemPainter* TUiMainMenu::ActivePainter() const {
    // An assigned painter is used only while the style is msItemPainter.
    if (FStyle == msItemPainter && FItemPainter != nullptr) return FItemPainter;
    return FStylePainter;
}

void TUiMainMenu::SetImages(TCustomImageList* Value) {
    // The base menu gets the same list, so it keeps its own image reference in step.
    if (ReplaceImageListReference(this, Value, FUiImages, FImageChangeLink.get())) {
        TMenu::SetImages(Value);
        RefreshOwnerDraw();
    }
}

void TUiMainMenu::SetDisabledImages(TCustomImageList* Value) {
    if (ReplaceImageListReference(this, Value, FDisabledImages, FDisabledImageChangeLink.get()))
        RefreshOwnerDraw();
}

void TUiMainMenu::SetHotImages(TCustomImageList* Value) {
    if (ReplaceImageListReference(this, Value, FHotImages, FHotImageChangeLink.get()))
        RefreshOwnerDraw();
}

void TUiMainMenu::ImageListChange(TObject*) {
    RefreshOwnerDraw();
}

void TUiMainMenu::Notification(TComponent* AComponent, TOperation Operation) {
    TMainMenu::Notification(AComponent, Operation);
    // Only references are cleared here; the menu is not redrawn.
    if (Operation != opRemove) return;
    if (AComponent == FUiImages) FUiImages = nullptr;
    if (AComponent == FDisabledImages) FDisabledImages = nullptr;
    if (AComponent == FHotImages) FHotImages = nullptr;
    // Without an external painter ActivePainter falls back to the style painter, even though the
    // style stays msItemPainter.
    if (AComponent == FItemPainter) {
        FItemPainter = nullptr;
    }
}

void TUiMainMenu::RefreshOwnerDraw() {
    // At design time owner drawing is not forced on.
    if (!ComponentState().Contains(csDesigning)) SetOwnerDraw(true);
}

void TUiMainMenu::Loaded() {
    TMainMenu::Loaded();
    RefreshOwnerDraw();
}

void TUiMainMenu::MenuChanged(TMenuItem* Source, bool Rebuild) {
    // Nothing is reported while the menu is loading.
    if (ComponentState().Contains(csLoading)) return;
    // The links are copied first, so a handler can register or unregister links while the others
    // are being notified.
    const std::vector<TUiMenuChangeLink*> Links = FChangeLinks;
    for (TUiMenuChangeLink* L : Links)
        if (L->OnChange) L->OnChange(this, Source, Rebuild);
    TMainMenu::MenuChanged(Source, Rebuild);
}

void TUiMainMenu::RegisterChanges(TUiMenuChangeLink* Value) {
    // Null is ignored. A link added twice is called twice, and UnRegisterChanges removes every
    // copy of it.
    if (Value != nullptr) FChangeLinks.push_back(Value);
}

void TUiMainMenu::UnRegisterChanges(TUiMenuChangeLink* Value) {
    std::erase(FChangeLinks, Value);
}

void TUiMainMenu::ForceRebuild() {
    if (ComponentState().Contains(csLoading)) return;
    // A scratch item is added and at once removed, so the item list reports a change while its
    // content ends as it was. The item is then deleted, as it is no longer owned by the list.
    auto* Temp = new TMenuItem(nullptr);
    Items()->Add(Temp);
    Items()->Remove(Temp);
    delete Temp;
}

void TUiMainMenu::GetItemParams(TMenuItem* Item, TMenuOwnerDrawState State, TFont* AFont,
                                TColor& Color, TGraphic*& Graphic, int& NumGlyphs) {
    if (OnGetItemParams) OnGetItemParams(this, Item, State, AFont, Color, Graphic, NumGlyphs);
    // Separators never get a graphic, whatever the handler returns.
    if (Item->IsLine()) Graphic = nullptr;
}

void TUiMainMenu::GetImageIndex(TMenuItem* Item, TMenuOwnerDrawState State, int& ImageIndex) {
    // The handler is asked only when the menu has an image list and the item is not a separator.
    if (FUiImages != nullptr && !Item->IsLine() && OnGetImageIndex)
        OnGetImageIndex(this, Item, State, ImageIndex);
}

void TUiMainMenu::DoMeasureItem(TMenuItem* Item, int& Width, int& Height) {
    if (OnMeasureItem) OnMeasureItem(this, Item, Width, Height);
}

void TUiMainMenu::GetMenuFont(TFont* Font) {
    // The screen's menu font when there is a screen, a fixed 8-point face otherwise. In both cases
    // the colour ends as the menu text colour.
    if (Screen != nullptr) {
        Font->Assign(*Screen->MenuFont());
    } else {
        // No screen to ask: a plain 8-point sans face.
        Font->SetName("Liberation Sans");
        Font->SetSize(8);
        Font->SetStyle(TFontStyles{});
    }
    Font->SetColor(clMenuText);
}

void TUiMainMenu::PaintMenuItem(TMenuItem* Item, const TRect& Rect, TMenuOwnerDrawState State) {
    // Nothing is drawn unless a handler has set a canvas.
    if (FCanvas == nullptr) return;
    TUiCustomMenuItemPainter* P = ActivePainter();
    // The painter is pointed at this menu on every call, in case it was attached elsewhere
    // meanwhile.
    P->SetMenu(this);
    P->PaintItem(Item, Rect, State);
}

bool TUiMainMenu::HookProc(TMessage& Message) {
    switch (Message.Msg) {
    case WM_DRAWITEM: {
        // Only requests for menus are handled. The item is found by command id and its pointer
        // stored in itemData, which the draw handler checks again.
        auto* DIS = reinterpret_cast<TDrawItemStruct*>(Message.LParam);
        if (DIS == nullptr || DIS->CtlType != ODT_MENU) break;
        if (TMenuItem* Item = FindItem(DIS->itemID, fkCommand)) {
            DIS->itemData = reinterpret_cast<std::uintptr_t>(Item);
            DrawItemHandler(*DIS);
            Message.Result = 1;
        }
        break;
    }
    case WM_MEASUREITEM: {
        auto* MIS = reinterpret_cast<TMeasureItemStruct*>(Message.LParam);
        if (MIS == nullptr || MIS->CtlType != ODT_MENU) break;
        if (TMenuItem* Item = FindItem(MIS->itemID, fkCommand)) {
            MIS->itemData = reinterpret_cast<std::uintptr_t>(Item);
            MeasureItemHandler(*MIS);
            Message.Result = 1;
        }
        break;
    }
    case WM_MENUSELECT:
        MenuSelectHandler(Message);
        break;
    default:
        break;
    }
    // The hook always returns false; only the item handlers act on the message.
    return false;
}

void TUiMainMenu::DrawItemHandler(TDrawItemStruct& DIS) {
    TMenuItem* Item = FindItem(DIS.itemID, fkCommand);
    // Drawing goes ahead only if the item found by id is the one stored in itemData and a canvas
    // is supplied.
    if (Item == nullptr || reinterpret_cast<TMenuItem*>(DIS.itemData) != Item ||
        DIS.Canvas == nullptr)
        return;
    TCanvas* C = DIS.Canvas;
    TCanvasState Keep(C);
    GetMenuFont(C->Font());
    C->Font()->SetColor(clMenuText);
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(clMenu);
    // The default item is bold. A selected item takes the highlight colours, except in the button
    // styles, which show selection with a frame.
    if (DIS.itemState & ODS_DEFAULT) C->Font()->SetStyle(TFontStyles{fsBold});
    if ((DIS.itemState & ODS_SELECTED) && FStyle != msBtnLowered && FStyle != msBtnRaised) {
        C->Brush()->SetColor(clHighlight);
        C->Font()->SetColor(clHighlightText);
    }
    // FCanvas is set only for the paint call. It is cleared and the canvas state restored on both
    // the normal and the exception path, and the exception is then rethrown.
    FCanvas = C;
    try {
        PaintMenuItem(Item, DIS.rcItem, MenuOwnerDrawState(DIS.itemState));
    } catch (...) {
        FCanvas = nullptr;
        Keep.Restore();
        throw;
    }
    FCanvas = nullptr;
    Keep.Restore();
}

void TUiMainMenu::MeasureItemHandler(TMeasureItemStruct& MIS) {
    TMenuItem* Item = FindItem(MIS.itemID, fkCommand);
    if (Item == nullptr) return;
    // A 1 by 1 scratch bitmap gives a canvas for text metrics with the menu font and bold for the
    // default item.
    TBitmap Screen1(1, 1, pf24bit);
    TCanvas* C = Screen1.Canvas();
    GetMenuFont(C->Font());
    if (Item->Default()) C->Font()->SetStyle(TFontStyles{fsBold});
    C->Brush()->SetColor(clMenu);
    FCanvas = C;
    TUiCustomMenuItemPainter* P = ActivePainter();
    P->SetMenu(this);
    // The incoming size is capped at 4096 before the painter sees it, and a negative result is
    // stored as 0.
    int W = int(std::min<UINT>(MIS.itemWidth, 4096)), H = int(std::min<UINT>(MIS.itemHeight, 4096));
    try {
        P->MeasureItem(Item, W, H);
    } catch (...) {
        FCanvas = nullptr;
        throw;
    }
    FCanvas = nullptr;
    MIS.itemWidth = UINT(std::max(W, 0));
    MIS.itemHeight = UINT(std::max(H, 0));
}

bool TUiMainMenu::DrawDropDownFrame(TMenuItem* DropDown, TCanvas* C, const TRect& R) {
    auto* XP = dynamic_cast<TUiXPMenuItemPainter*>(ActivePainter());
    // Only the XP style outside design time draws drop-down frames; false leaves the frame to the
    // caller.
    if (XP == nullptr || ComponentState().Contains(csDesigning)) return false;
    XP->SetMenu(this);
    XP->PaintDropDownFrame(DropDown, C, R);
    return true;
}

void TUiMainMenu::MenuSelectHandler(TMessage& Message) {
    // With the default cursor the menu never changes the screen cursor.
    if (FCursor == crDefault) return;
    const UINT Flags = UINT(Message.WParam >> 16) & 0xFFFF;
    const UINT Id = UINT(Message.WParam) & 0xFFFF;
    TMenuItem* Item = nullptr;
    // Flags of 0xFFFF mean the menu has closed, so no item is found and the cursor goes back to
    // the default.
    if (Flags != 0xFFFF) {
        if (Flags & MF_POPUP) {
            // The low word is the index of the item in the parent's drop-down.
            if (auto* Parent = FindItem(std::uintptr_t(Message.LParam), fkHandle);
                Parent != nullptr && int(Id) < Parent->Count())
                Item = Parent->Items(int(Id));
        } else {
            Item = FindItem(Id, fkCommand);
        }
    }
    const bool BarWithSubs = Item != nullptr && Item->Parent() == Items() && Item->Count() > 0;
    // The menu's cursor shows only while the mouse is on an item that is not a bar item opening a
    // drop-down; keyboard selection gives the default.
    const TCursor Wanted =
        (Item != nullptr && !BarWithSubs && (Flags & MF_MOUSESELECT)) ? FCursor : crDefault;
    // The cursor shows over the drop-down while the pointer is on an item.
    if (Screen != nullptr && Wanted != FMenuCursor &&
        (Wanted != crDefault || Screen->Cursor() == FMenuCursor))
        Screen->SetCursor(Wanted);
    FMenuCursor = Wanted;
}

// ---- Stream properties ------------------------------------------------------------------

void RegisterStyledMenuClasses() {
    // Registration runs once; a second call returns at once.
    if (ClassPropertiesRegistered("TUiMainMenu")) return;
    TPublishedProperties<TUiImageMargin>("TUiImageMargin", "")
        .Integer("Left", &TUiImageMargin::Left, &TUiImageMargin::SetLeft)
        .Integer("Top", &TUiImageMargin::Top, &TUiImageMargin::SetTop)
        .Integer("Right", &TUiImageMargin::Right, &TUiImageMargin::SetRight)
        .Integer("Bottom", &TUiImageMargin::Bottom, &TUiImageMargin::SetBottom)
        .Register();
    TPublishedProperties<TUiMenuImageSize>("TUiMenuImageSize", "")
        .Integer("Height", &TUiMenuImageSize::Height, &TUiMenuImageSize::SetHeight)
        .Integer("Width", &TUiMenuImageSize::Width, &TUiMenuImageSize::SetWidth)
        .Register();
    // The menu's published properties, each with its stream accessors and, where given, its
    // default.
    TPublishedProperties<TUiMainMenu>("TUiMainMenu", "TComponent")
        .Enumeration("Style", &TUiMainMenu::Style, &TUiMainMenu::SetStyle,
                     {"msStandard", "msOwnerDraw", "msBtnLowered", "msBtnRaised", "msOffice",
                      "msXP", "msItemPainter"})
        .Default(msStandard)
        .Integer(
            "Cursor", [](TUiMainMenu& M) { return int(M.Cursor()); },
            [](TUiMainMenu& M, int V) { M.SetCursor(TCursor(V)); })
        .Default(0)
        .Component("DisabledImages", &TUiMainMenu::DisabledImages, &TUiMainMenu::SetDisabledImages)
        .Component("HotImages", &TUiMainMenu::HotImages, &TUiMainMenu::SetHotImages)
        .Component("Images", &TUiMainMenu::Images, &TUiMainMenu::SetImages)
        .Class("ImageMargin", &TUiMainMenu::ImageMargin)
        .Class("ImageSize", &TUiMainMenu::ImageSize)
        .Component("ItemPainter", &TUiMainMenu::ItemPainter, &TUiMainMenu::SetItemPainter)
        .Boolean("ShowCheckMarks", &TUiMainMenu::ShowCheckMarks, &TUiMainMenu::SetShowCheckMarks)
        .Default(0)
        .Integer("TextMargin", &TUiMainMenu::TextMargin, &TUiMainMenu::SetTextMargin)
        .Default(0)
        .Enumeration("TextVAlignment", &TUiMainMenu::TextVAlignment,
                     &TUiMainMenu::SetTextVAlignment, {"vaTop", "vaMiddle", "vaBottom"})
        .Default(vaMiddle)
        .Register();
    TPublishedProperties<TUiCustomMenuItemPainter>("TUiCustomMenuItemPainter", "TComponent")
        .Register();
    // The standard and Office painters publish only LeftMargin, and the button painter adds
    // Lowered, with true as its default.
    for (const char* Name : {"TUiStandardMenuItemPainter", "TUiOfficeMenuItemPainter"})
        TPublishedProperties<TUiCustomMenuItemPainter>(Name, "TUiCustomMenuItemPainter")
            .Integer("LeftMargin", &TUiCustomMenuItemPainter::LeftMargin,
                     &TUiCustomMenuItemPainter::SetLeftMargin)
            .Default(0)
            .Register();
    TPublishedProperties<TUiOwnerDrawMenuItemPainter>("TUiOwnerDrawMenuItemPainter",
                                                      "TUiCustomMenuItemPainter")
        .Register();
    TPublishedProperties<TUiBtnMenuItemPainter>("TUiBtnMenuItemPainter", "TUiCustomMenuItemPainter")
        .Integer("LeftMargin", &TUiBtnMenuItemPainter::LeftMargin,
                 &TUiBtnMenuItemPainter::SetLeftMargin)
        .Default(0)
        .Boolean("Lowered", &TUiBtnMenuItemPainter::Lowered, &TUiBtnMenuItemPainter::SetLowered)
        .Default(1)
        .Register();
    // The XP painter's colours, brush and pen are published with their own defaults.
    TPublishedProperties<TUiXPMenuItemPainter>("TUiXPMenuItemPainter", "TUiCustomMenuItemPainter")
        .Color("ImageBackgroundColor", &TUiXPMenuItemPainter::ImageBackgroundColor,
               &TUiXPMenuItemPainter::SetImageBackgroundColor)
        .Default(RGB(216, 216, 209))
        .Class("SelectionFrameBrush", &TUiXPMenuItemPainter::SelectionFrameBrush)
        .Class("SelectionFramePen", &TUiXPMenuItemPainter::SelectionFramePen)
        .Color("SeparatorColor", &TUiXPMenuItemPainter::SeparatorColor,
               &TUiXPMenuItemPainter::SetSeparatorColor)
        .Default(RGB(166, 166, 166))
        .Color("ShadowColor", &TUiXPMenuItemPainter::ShadowColor,
               &TUiXPMenuItemPainter::SetShadowColor)
        .Default(RGB(136, 141, 157))
        .Color("CheckedImageBackColor", &TUiXPMenuItemPainter::CheckedImageBackColor,
               &TUiXPMenuItemPainter::SetCheckedImageBackColor)
        .Default(RGB(212, 213, 216))
        .Color("CheckedImageBackColorSelected",
               &TUiXPMenuItemPainter::CheckedImageBackColorSelected,
               &TUiXPMenuItemPainter::SetCheckedImageBackColorSelected)
        .Default(RGB(133, 146, 181))
        .Register();
    // The classes are registered by name, so streamed menus can recreate each painter type.
    RegisterClass<TUiMainMenu>("TUiMainMenu");
    RegisterClass<TUiStandardMenuItemPainter>("TUiStandardMenuItemPainter");
    RegisterClass<TUiOwnerDrawMenuItemPainter>("TUiOwnerDrawMenuItemPainter");
    RegisterClass<TUiBtnMenuItemPainter>("TUiBtnMenuItemPainter");
    RegisterClass<TUiOfficeMenuItemPainter>("TUiOfficeMenuItemPainter");
    RegisterClass<TUiXPMenuItemPainter>("TUiXPMenuItemPainter");
}
