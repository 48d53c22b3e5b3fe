/*
 * Tests the colour picker button and its drop-down popup through a fixture that makes one 45 by 22
 * button at 100,100 and logs its change, default-select and drop events into Log in the order they
 * fire. Popup cells are addressed by index: 40 named colours in rows of eight, system colours from
 * index 40 to 64 when shown, and the sentinels NoCell, DefaultCell and CustomCell for no cell, the
 * default-text band and the custom comb. The tests drive the popup through its mouse and key
 * handlers and read the results back from the button.
 */
#include "controls/ColorPickerButton.h"
#include "controls/ControlsModule.h"
#include "platform/classes/Filer.h"
#include "platform/classes/Stream.h"
#include "platform/forms/ActnList.h"
#include "platform/forms/Application.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Screen.h"
#include "platform/graphics/Colors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TPoint CentreOf(const TRect& R) {
    return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}

class ColorPicker : public ::testing::Test {
protected:
    void SetUp() override {
        InitForms();
        B = new TColorPickerButton(nullptr);
        B->SetBounds(100, 100, 45, 22);
        B->OnChange = [this](TObject*) { Log += "change;"; };
        B->OnDefaultSelect = [this](TObject*) { Log += "default;"; };
        // The handler reads DroppedDown after the change, so each entry records the new state.
        B->OnDropChanged = [this](TObject*) { Log += B->DroppedDown() ? "open;" : "closed;"; };
    }
    void TearDown() override { delete B; }
    TColorPickerButton* B = nullptr;
    std::string Log;
};

TEST_F(ColorPicker, LayoutAndCellArithmetic) {
    TColorPopup* P = B->Popup();
    // Width 8 x 18 + 2 x 2 + 2 x 8 = 164 across eight 18-pixel cells; height 5 x 18 + 4 x 2 = 98
    // for the five rows of named colours.
    EXPECT_EQ(P->Width(), 8 * 18 + 2 * 2 + 2 * 8);
    EXPECT_EQ(P->NormalHeight(), 5 * 18 + 4 * 2);
    // GetIndex takes row then column: 4 x 8 + 7 = 39, while row 5 or column 8 falls outside the
    // named grid.
    EXPECT_EQ(P->GetIndex(4, 7), 39);
    EXPECT_EQ(P->GetIndex(5, 0), NoCell);
    EXPECT_EQ(P->GetIndex(0, 8), NoCell);
    EXPECT_EQ(P->GetIndex(DefaultCell, 0), NoCell); // no default text
    B->SetShowSystemColors(true);
    B->SetDefaultText("Autres couleurs...");
    // With system colours shown, rows 5 to 8 hold indices 40 to 64, and row 8 has only its first
    // cell.
    EXPECT_EQ(P->GetIndex(5, 0), 40);
    EXPECT_EQ(P->GetIndex(8, 0), 64);
    EXPECT_EQ(P->GetIndex(8, 1), NoCell);
    EXPECT_EQ(P->GetIndex(0, DefaultCell), DefaultCell);
    // 17 = 2 x 8 + 1, so row 2, column 1.
    EXPECT_EQ(P->GetRow(17), 2);
    EXPECT_EQ(P->GetColumn(17), 1);
    EXPECT_GT(P->NormalHeight(), 98 + 4 * 18);

    // Hit test: the default band, a named cell and a system cell.
    EXPECT_EQ(P->ItemFromPoint(CentreOf(P->DefaultTextRect())), DefaultCell);
    const int Top = P->DefaultTextRect().Bottom + 5;
    // Cell centres lie 8 pixels in plus half an 18-pixel cell: column 2 of row 1 is 1 x 8 + 2 =
    // 10; the system rows start 6 pixels lower, and x = 3 falls in the left margin.
    EXPECT_EQ(P->ItemFromPoint(TPoint(8 + 2 * 18 + 9, Top + 1 * 18 + 9)), 10);
    EXPECT_EQ(P->ItemFromPoint(TPoint(8 + 9, Top + 5 * 18 + 6 + 9)), 40);
    EXPECT_EQ(P->ItemFromPoint(TPoint(3, Top + 9)), NoCell);
}

TEST_F(ColorPicker, SelectionByColour) {
    TColorPopup* P = B->Popup();
    B->SetDefaultText("Autres couleurs...");
    // 0x0000FF is the red cell, index 16, whose hint reads Red further on.
    P->SelectColor(0x0000FF);
    EXPECT_EQ(P->SelectedIndex(), 16);
    P->SelectColor(clNone);
    EXPECT_EQ(P->SelectedIndex(), NoCell);
    // clNone maps to NoCell and clDefault to the default band.
    P->SelectColor(clDefault);
    EXPECT_EQ(P->SelectedIndex(), DefaultCell);
    P->SelectColor(0x123456); // nothing shows it, and no comb to look in
    EXPECT_EQ(P->SelectedIndex(), NoCell);
    P->SelectColor(clBtnFace); // system colours hidden: by RGB only
    EXPECT_EQ(P->SelectedIndex(), ColorToRGB(clBtnFace) == 0xC0C0C0 ? 31 : NoCell);
    B->SetShowSystemColors(true);
    P->SelectColor(clBtnFace);
    EXPECT_EQ(P->SelectedIndex(), 55);

    B->SetCustomText("Custom");
    P->BuildCombs();
    // 127 = 1 + 6 x (1 + 2 + 3 + 4 + 5 + 6): a centre cell, then rings of 6k cells, so ring 6
    // starts at 1 + 6 x 15 = 91.
    ASSERT_EQ(P->CombCells().size(), 127u);
    EXPECT_EQ(P->CombCells()[0].Color, TColor(0xFFFFFF));
    // Ring 6 starts at the first corner: magenta.
    EXPECT_EQ(P->CombCells()[1 + 6 * (1 + 2 + 3 + 4 + 5)].Color, TColor(0xFF00FF));
    const TColor Comb = P->CombCells()[5].Color;
    // A colour found only in the comb selects CustomCell, which then reports that colour.
    P->SelectColor(Comb);
    EXPECT_EQ(P->SelectedIndex(), CustomCell);
    EXPECT_EQ(P->CellColor(CustomCell), Comb);
}

TEST_F(ColorPicker, MouseChoosesCellsAndDefault) {
    TColorPopup* P = B->Popup();
    B->SetDefaultText("Autres couleurs...");
    B->SetDropOpen(true);
    EXPECT_TRUE(P->Visible());
    // Opening selects the cell of the current colour, black at index 0.
    EXPECT_EQ(P->SelectedIndex(), 0); // black
    const int Top = P->DefaultTextRect().Bottom + 5;
    // Column 0 of row 2 is cell 16, red; a release on a cell chooses it and closes the popup.
    P->PopupMouseUp(mbLeft, TPoint(8 + 9, Top + 2 * 18 + 9)); // red
    EXPECT_EQ(B->SelectionColor(), TColor(0x0000FF));
    EXPECT_FALSE(B->DroppedDown());
    EXPECT_FALSE(P->Visible());

    B->SetDropOpen(true);
    P->PopupMouseUp(mbLeft, CentreOf(P->DefaultTextRect()));
    // The default band fires OnDefaultSelect and leaves the colour as it was.
    EXPECT_EQ(B->SelectionColor(), TColor(0x0000FF));

    B->SetDropOpen(true);
    P->PopupMouseDown(mbLeft, TPoint(-5, -5)); // outside: nothing chosen
    // Only the red cell logged change and the band logged default; the press outside only closed.
    EXPECT_EQ(Log, "open;change;closed;open;default;closed;open;closed;");
}

TEST_F(ColorPicker, KeyboardMovesAndCloses) {
    TColorPopup* P = B->Popup();
    B->SetSelectionColor(0x0000FF);
    Log.clear();
    B->SetDropOpen(true);
    EXPECT_EQ(P->SelectedIndex(), 16);
    // Opening on 0x0000FF highlights cell 16; Right moves to 17 and Up goes back one row of eight
    // to 9.
    P->PopupKeyDown(VK_RIGHT, {});
    EXPECT_EQ(P->SelectedIndex(), 17);
    P->PopupKeyDown(VK_UP, {});
    EXPECT_EQ(P->SelectedIndex(), 9);
    // Escape closes without choosing, so the colour stays red.
    P->PopupKeyDown(VK_ESCAPE, {});
    EXPECT_EQ(B->SelectionColor(), TColor(0x0000FF));
    B->SetDropOpen(true);
    // Reopening starts again from 16, so Down reaches 24 and Return chooses that cell.
    P->PopupKeyDown(VK_DOWN, {});
    P->PopupKeyDown(VK_RETURN, {});
    EXPECT_EQ(B->SelectionColor(), DefaultColors[24].Color);
    EXPECT_EQ(Log, "open;closed;open;change;closed;");

    B->SetDefaultText("&Autres couleurs...");
    B->SetDropOpen(true);
    // Alt with the letter after & in the default text acts as a click on the default band.
    P->PopupKeyDown('A', {ssAlt});
    EXPECT_FALSE(B->DroppedDown());
    EXPECT_EQ(Log, "open;closed;open;change;closed;open;default;closed;");
}

TEST_F(ColorPicker, VetoPlacementHintsAndButtonPress) {
    // A handler that clears Allowed vetoes the drop, so the popup stays closed.
    B->OnDropChanging = [](TObject*, bool& Allowed) { Allowed = false; };
    B->SetDropOpen(true);
    EXPECT_FALSE(B->DroppedDown());
    B->OnDropChanging = nullptr;

    TColorPopup* P = B->Popup();
    // Placed 10 pixels above the screen's bottom, the button has no room below, and the popup's
    // left edge lands one pixel left of the button's 100.
    B->SetTop(Screen->Height() - 10);
    B->SetDropOpen(true);
    EXPECT_EQ(P->Top(), B->Top() - P->Height()); // no room below: opens above
    EXPECT_EQ(P->Left(), 99);
    B->SetDropOpen(false);

    EXPECT_EQ(P->HintForCell(16), "Red");
    // OnHint receives the built hint and may change it; cell 45 is the window system colour.
    B->OnHint = [](TObject*, int Cell, std::string& Hint) { Hint += "#" + std::to_string(Cell); };
    EXPECT_EQ(P->HintForCell(45), "system color: window#45");

    int Clicks = 0;
    B->OnClick = [&](TObject*) { ++Clicks; };
    // LPARAM carries y in its high word and x in its low word, so this press is at x = 5, y = 5,
    // on the face.
    B->Perform(WM_LBUTTONDOWN, MK_LBUTTON, LPARAM((5 << 16) | 5));
    EXPECT_EQ(B->State(), bsDown);
    B->Perform(WM_LBUTTONUP, 0, LPARAM((5 << 16) | 5));
    EXPECT_EQ(B->State(), bsUp);
    EXPECT_EQ(Clicks, 1);
    // x = 40 lies right of the divider at x = 30, so the press opens the drop-down instead of
    // clicking.
    B->Perform(WM_LBUTTONDOWN, MK_LBUTTON, LPARAM((5 << 16) | 40)); // the arrow part
    EXPECT_TRUE(B->DroppedDown());
    EXPECT_EQ(Clicks, 1);
}

TEST_F(ColorPicker, PaintsIndicatorAndComb) {
    B->SetSelectionColor(0x00FF00);
    TBitmap Face(45, 22, pf32bit);
    B->PaintTo(Face.Canvas());
    // No glyph, no caption: 2 pixels inside the face (itself inset by 1).
    EXPECT_EQ(B->IndicatorRect(), TRect(3, 3, 44 - 15 - 4, 19));
    // Inside that rectangle the fill is the chosen green, and its corner at 3,3 draws the shadow
    // border.
    EXPECT_EQ(Face.Canvas()->Pixels(14, 11), TColor(0x00FF00));
    EXPECT_EQ(Face.Canvas()->Pixels(3, 3), ColorToRGB(clBtnShadow));

    TColorPopup* P = B->Popup();
    B->SetCustomText("Custom");
    B->SetDropOpen(true);
    // A release on the custom text unfolds the comb and grows the popup to 4 pixels below the
    // black-and-white comb.
    P->PopupMouseUp(mbLeft, CentreOf(P->CustomTextRect())); // unfolds the comb
    EXPECT_EQ(P->SelectedIndex(), CustomCell);
    EXPECT_EQ(P->Height(), P->BWCombRect().Bottom + 4);
    P->Repaint();
    const TRect Comb = P->CombRect();
    const TPoint Centre((Comb.Left + Comb.Right) / 2, (Comb.Top + Comb.Bottom) / 2);
    // The comb's centre cell is white, CombCells[0].
    EXPECT_EQ(P->Canvas()->Pixels(Centre.X, Centre.Y), TColor(0xFFFFFF));
    // A press and release on the comb's centre chooses white.
    P->PopupMouseDown(mbLeft, Centre);
    P->PopupMouseUp(mbLeft, Centre);
    EXPECT_EQ(B->SelectionColor(), TColor(0xFFFFFF));
    EXPECT_FALSE(B->DroppedDown());
}

TEST_F(ColorPicker, IntensityBarRebuildsTheComb) {
    TColorPopup* P = B->Popup();
    B->SetCustomText("Custom");
    B->SetDropOpen(true);
    P->PopupMouseUp(mbLeft, CentreOf(P->CustomTextRect()));
    const TRect Bar = P->SliderRect();
    // A press at mid-height on the bar sets intensity 0.5 and rebuilds the comb at once.
    P->PopupMouseDown(mbLeft, TPoint(Bar.Left + 2, Bar.Top + Bar.Height() / 2));
    EXPECT_DOUBLE_EQ(P->Intensity(), 0.5);
    EXPECT_EQ(P->IntensityHint(), "Intensity: 50%");
    EXPECT_EQ(P->CombCells()[0].Color, TColor(0x808080)); // 127.5 rounds to even
    P->PopupMouseUp(mbLeft, TPoint(Bar.Left + 2, Bar.Top + Bar.Height() / 2));
    EXPECT_TRUE(B->DroppedDown()); // the bar chooses nothing

    const TRect Comb = P->CombRect();
    const TPoint Centre((Comb.Left + Comb.Right) / 2, (Comb.Top + Comb.Bottom) / 2);
    P->PopupMouseDown(mbLeft, Centre);
    // After a press on the comb centre, the hint for NoCell describes the colour under the press,
    // 128 in each channel.
    EXPECT_EQ(P->HintForCell(NoCell), "red: 128, green: 128, blue: 128");
}

// A configured button written to a component stream reads back whole.
TEST_F(ColorPicker, StreamsEveryProperty) {
    InitFormControls();
    TCustomControl Panel(nullptr);
    auto* A = new TColorPickerButton(&Panel);
    A->SetParent(&Panel);
    A->SetName("Picker");
    // The 32 by 16 glyph reads back as two images, NumGlyphs 2.
    TBitmap Glyph(32, 16, pf24bit);
    Glyph.Canvas()->Brush()->SetColor(0x0000FF);
    Glyph.Canvas()->FillRect({0, 0, 32, 16});
    A->SetGlyph(&Glyph);
    A->SetAllowAllUp(true);
    A->SetGroupIndex(3);
    // Down with a group index set gives the bsExclusive state checked after reading.
    A->SetDown(true);
    A->SetCaption("Fond");
    A->SetCustomText("Autre");
    A->SetDefaultText("Autres couleurs...");
    A->SetDropDownArrowColor(0x123456);
    A->SetDropDownWidth(12);
    A->SetFlat(true);
    A->SetIndicatorBorder(ibSunken);
    A->SetLayout(blGlyphTop);
    A->SetMargin(2);
    A->SetSpacing(6);
    A->SetPopupSpacing(5);
    A->SetSelectionColor(0x00CC99);
    A->SetShowSystemColors(true);
    A->SetTransparent(false);
    A->SetHint("Couleur");
    TMemoryStream S;
    WriteComponentToStream(S, A);
    S.SetPosition(0);
    // Reading with no root makes a new button, which the test deletes itself; Panel owns only A.
    auto* C = static_cast<TColorPickerButton*>(ReadComponentFromStream(S, nullptr));
    ASSERT_NE(C, nullptr);
    EXPECT_TRUE(C->AllowAllUp());
    EXPECT_EQ(C->GroupIndex(), 3);
    EXPECT_TRUE(C->Down());
    EXPECT_EQ(C->State(), bsExclusive);
    EXPECT_EQ(C->Caption(), "Fond");
    EXPECT_EQ(C->CustomText(), "Autre");
    EXPECT_EQ(C->DefaultText(), "Autres couleurs...");
    EXPECT_EQ(C->DropDownArrowColor(), TColor(0x123456));
    EXPECT_EQ(C->DropDownWidth(), 12);
    EXPECT_TRUE(C->Flat());
    EXPECT_EQ(C->IndicatorBorder(), ibSunken);
    EXPECT_EQ(C->Layout(), blGlyphTop);
    EXPECT_EQ(C->Margin(), 2);
    EXPECT_EQ(C->Spacing(), 6);
    EXPECT_EQ(C->PopupSpacing(), 5);
    EXPECT_EQ(C->SelectionColor(), TColor(0x00CC99));
    EXPECT_TRUE(C->ShowSystemColors());
    EXPECT_FALSE(C->Transparent());
    EXPECT_EQ(C->Hint(), "Couleur");
    EXPECT_EQ(C->NumGlyphs(), 2);
    ASSERT_EQ(C->Glyph()->Width(), 32);
    EXPECT_EQ(C->Glyph()->Canvas()->Pixels(5, 5), TColor(0x0000FF));
    // Loading made the glyph's image for the up state.
    EXPECT_NE(C->ButtonGlyph()->GlyphList(), nullptr);
    delete C;
}

// Held down in a group the face is checkered; pressed, the divider moves
// one pixel right and is one pixel shorter at each end.
TEST_F(ColorPicker, PressedFacesAndSystemColourChange) {
    TBitmap Up(45, 22, pf32bit);
    B->PaintTo(Up.Canvas());
    // The divider between face and arrow sits 15 pixels from the right edge: highlight at x = 30,
    // shadow at 29 in the up face.
    const int X = 45 - 15;
    EXPECT_EQ(Up.Canvas()->Pixels(X, 1), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(Up.Canvas()->Pixels(X - 1, 1), ColorToRGB(clBtnShadow));

    TForm Panel(nullptr); // a form: what the desktop's colour changes reach
    B->SetParent(&Panel);
    B->SetGroupIndex(1);
    B->SetDown(true);
    TBitmap Down(45, 22, pf32bit);
    B->PaintTo(Down.Canvas());
    EXPECT_EQ(Down.Canvas()->Pixels(X + 1, 2), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(Down.Canvas()->Pixels(X, 2), ColorToRGB(clBtnShadow));
    EXPECT_NE(Down.Canvas()->Pixels(X + 1, 1), ColorToRGB(clBtnHighlight));
    const TColor P1 = Down.Canvas()->Pixels(3, 20), P2 = Down.Canvas()->Pixels(4, 20);
    EXPECT_NE(P1, P2);
    EXPECT_TRUE(P1 == ColorToRGB(clBtnFace) || P1 == ColorToRGB(clBtnHighlight));
    EXPECT_TRUE(P2 == ColorToRGB(clBtnFace) || P2 == ColorToRGB(clBtnHighlight));

    // New system colours: the glyph's state images are made again.
    TBitmap Glyph(16, 16, pf24bit);
    B->SetGlyph(&Glyph);
    // Asking for the up and disabled images fills the glyph list with two before the colour
    // change.
    B->ButtonGlyph()->ImageForState(bsUp);
    B->ButtonGlyph()->ImageForState(bsDisabled);
    NotifySysColorChange(); // what a change of the desktop's colours sends
    ASSERT_NE(B->ButtonGlyph()->GlyphList(), nullptr);
    EXPECT_EQ(B->ButtonGlyph()->GlyphList()->Count(), 1); // only the state shown
    // Only a solid button covers what lies behind it.
    EXPECT_FALSE(B->ControlStyle().Contains(csOpaque));
    B->SetTransparent(false);
    EXPECT_TRUE(B->ControlStyle().Contains(csOpaque));
    B->SetParent(nullptr);
}

// A linked action gives its caption and hint, its image as the glyph (on a
// magenta ground) and runs on a click.
TEST_F(ColorPicker, ActionLinkGivesImageAndRunsTheAction) {
    TCustomImageList Images(nullptr, 8, 8);
    TBitmap Red(8, 8, pf24bit);
    Red.Canvas()->Brush()->SetColor(0x0000FF);
    Red.Canvas()->FillRect({0, 0, 8, 8});
    Images.AddMasked(&Red, clNone);
    TActionList List(nullptr);
    List.SetImages(&Images);
    int Runs = 0;
    {
        TAction Act(nullptr);
        Act.SetActionList(&List);
        Act.SetImageIndex(0);
        Act.SetCaption("Couleur");
        Act.SetHint("Choisir");
        Act.OnExecute = [&Runs](TObject*) { ++Runs; };
        // Linking copies the action's caption and hint and turns image 0 of its list into the
        // glyph.
        B->SetAction(&Act);
        EXPECT_EQ(B->Caption(), "Couleur");
        EXPECT_EQ(B->Hint(), "Choisir");
        ASSERT_EQ(B->Glyph()->Width(), 8);
        EXPECT_EQ(B->Glyph()->Canvas()->Pixels(3, 3), TColor(0x0000FF));
        B->Click();
        EXPECT_EQ(Runs, 1);
        // Disabling the action disables the button, and a click on a disabled button no longer
        // runs the action.
        Act.SetEnabled(false);
        EXPECT_FALSE(B->Enabled());
        B->Click();
        EXPECT_EQ(Runs, 1);
    }
    EXPECT_EQ(B->Action(), nullptr); // the freed action unlinked itself
}

TEST_F(ColorPicker, GroupedButtonsStayExclusive) {
    TCustomControl Panel(nullptr);
    auto* A = new TColorPickerButton(nullptr);
    auto* C = new TColorPickerButton(nullptr);
    A->SetParent(&Panel);
    C->SetParent(&Panel);
    A->SetDown(true); // no group: never down
    EXPECT_FALSE(A->Down());
    A->SetGroupIndex(1);
    C->SetGroupIndex(1);
    A->SetDown(true);
    // Down in a group shows bsExclusive; pressing C down then releases A.
    EXPECT_EQ(A->State(), bsExclusive);
    C->SetDown(true);
    EXPECT_FALSE(A->Down());
    EXPECT_EQ(A->State(), bsUp);
    C->SetDown(false); // the last one down cannot go up
    EXPECT_TRUE(C->Down());
    // AllowAllUp spreads to each button of the same group, so C may then go up.
    C->SetAllowAllUp(true);
    EXPECT_TRUE(A->AllowAllUp());
    C->SetDown(false);
    EXPECT_FALSE(C->Down());
    delete A;
    delete C;
}

} // namespace
