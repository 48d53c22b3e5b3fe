/*
 * Tests of the styled main menu: a fixture builds a form whose TUiMainMenu holds a "Fichier" bar
 * item with New, a separator and Quit, and the tests send WM_MEASUREITEM and WM_DRAWITEM through
 * Form->Perform as the native menu would, then check the sizes returned and the pixels painted.
 * The menu hooks its form's window procedure after each message, and the painter in use, chosen by
 * style or set from outside, decides sizes and drawing. Further tests cover native menu readback,
 * style painters, item-parameter events, streaming of settings and references, and the cursor
 * chosen on WM_MENUSELECT. TearDown deletes the form and finalizes the hooks, so each test starts
 * from fresh global state.
 */
#include "menus/StyledMenu.h"

#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include "menus/WndProcHooks.h"
#include "platform/classes/Filer.h"
#include "platform/classes/Stream.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Screen.h"

namespace {

class StyledMenu : public ::testing::Test {
protected:
    // InitForms must run before any form exists; a fixed menu font family keeps the measured text
    // widths reproducible across tests.
    void SetUp() override {
        InitForms();
        Screen->MenuFont()->SetName("DejaVu Sans");
        // The form owns the menu and every item made by Item, so deleting it in TearDown frees
        // them all.
        Form = new TForm(Application);
        Menu = new TUiMainMenu(Form);
        File = Item("&Fichier");
        Menu->Items()->Add(File);
        New = Item("&Nouveau", ShortCut('N', {ssCtrl}));
        Line = Item("-");
        Quit = Item("&Quitter l'application", ShortCut('Q', {ssCtrl, ssShift}));
        File->Add(New);
        File->Add(Line);
        File->Add(Quit);
    }
    void TearDown() override {
        // The form goes first, taking the menu and its hook with it, before the hook registry is
        // finalized.
        delete Form;
        FinalizeWndProcHooks();
    }
    // A shortcut of 0 leaves the item without one.
    TMenuItem* Item(const std::string& Caption, TShortCut SC = 0) {
        auto* I = new TMenuItem(Form);
        I->SetCaption(Caption);
        I->SetShortCut(SC);
        return I;
    }
    // The struct is keyed by the item's command id; the handler is expected to return 1, meaning
    // the menu took the message.
    TSize Measure(TMenuItem* I) {
        TMeasureItemStruct MIS;
        MIS.CtlType = ODT_MENU;
        MIS.itemID = I->Command();
        EXPECT_EQ(Form->Perform(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&MIS)), 1);
        return {int(MIS.itemWidth), int(MIS.itemHeight)};
    }
    // Paints the item as the native menu would ask for it, on a white bitmap.
    std::unique_ptr<TBitmap> Paint(TMenuItem* I, UINT State, int W = 160, int H = 0) {
        // Height 0 asks for the item's measured height, so the bitmap matches what the menu would
        // hand to the painter.
        if (H == 0) H = Measure(I).cy;
        auto B = std::make_unique<TBitmap>(W, H, pf24bit);
        B->Canvas()->Brush()->SetColor(clWhite);
        B->Canvas()->FillRect(Rect(0, 0, W, H));
        TDrawItemStruct DIS;
        DIS.CtlType = ODT_MENU;
        DIS.itemID = I->Command();
        DIS.itemState = State;
        DIS.Canvas = B->Canvas();
        // The whole bitmap is the item rectangle; anything the painter leaves untouched stays
        // white.
        DIS.rcItem = Rect(0, 0, W, H);
        EXPECT_EQ(Form->Perform(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&DIS)), 1);
        return B;
    }
    // A canvas with the font the menu measures with.
    TCanvas* MenuCanvas() {
        // Copies the menu font onto the probe canvas so TextWidth and TextHeight match the menu's
        // own measuring.
        TUiMainMenu::GetMenuFont(Probe.Canvas()->Font());
        return Probe.Canvas();
    }
    // Counts pixels of R equal to ColorToRGB(Color), so system colours such as clMenu can be
    // passed directly.
    static int Count(TBitmap* B, TColor Color, TRect R) {
        int N = 0;
        for (int Y = R.Top; Y < R.Bottom; ++Y)
            for (int X = R.Left; X < R.Right; ++X)
                N += B->PixelColor(X, Y) == ColorToRGB(Color);
        return N;
    }
    TForm* Form = nullptr;
    TUiMainMenu* Menu = nullptr;
    TMenuItem *File = nullptr, *New = nullptr, *Line = nullptr, *Quit = nullptr;
    // A 1x1 bitmap used only for its canvas and font.
    TBitmap Probe{1, 1, pf24bit};
};

TEST_F(StyledMenu, HookRunsAfterTheWindowProcedureAndLeavesWithTheMenu) {
    // The menu hooks the form it belongs to, with a single after-message hook and none before.
    EXPECT_EQ(Menu->HookedControl(), Form);
    EXPECT_EQ(WindowProcHookCount(Form, hoAfterMsg), 1);
    EXPECT_EQ(WindowProcHookCount(Form, hoBeforeMsg), 0);
    // Messages for items of other menus are left alone.
    TMeasureItemStruct Other;
    Other.CtlType = ODT_MENU;
    // An id that belongs to no item of this menu is not handled, so Perform returns 0.
    Other.itemID = 0xFFF0;
    EXPECT_EQ(Form->Perform(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&Other)), 0);
    // Deleting the menu removes its hook; a measure message afterwards is again unhandled.
    delete Menu;
    EXPECT_EQ(WindowProcHookCount(Form, hoAfterMsg), 0);
    TMeasureItemStruct MIS;
    MIS.CtlType = ODT_MENU;
    MIS.itemID = 1;
    EXPECT_EQ(Form->Perform(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&MIS)), 0);
}

TEST_F(StyledMenu, TheNativeMenuTakesOurSizesAndPixels) {
    // The native menu is expected to list all three drop-down entries with the sizes the measure
    // handler returns.
    const std::vector<TNativeMenuEntry> E = ReadNativeMenu(File);
    ASSERT_EQ(E.size(), 3u);
    EXPECT_TRUE(E[0].OwnerDrawn);
    EXPECT_EQ(E[0].Width, Measure(New).cx);
    EXPECT_EQ(E[1].Height, Measure(Line).cy);
    std::vector<std::uint32_t> Px;
    int W = 0, H = 0;
    // Grabs entry 0 drawn selected; the pixel buffer holds exactly W * H values.
    ASSERT_TRUE(GrabNativeMenuEntry(File, 0, true, Px, W, H));
    ASSERT_EQ(Px.size(), size_t(W) * size_t(H));
    const TColor Hi = ColorToRGB(clHighlight); // 0x00BBGGRR
    // Turns the 0x00BBGGRR highlight colour into opaque 0xAARRGGBB by swapping red and blue and
    // adding full alpha: 0x00332211 becomes 0xFF112233.
    const std::uint32_t Argb =
        0xFF000000u | ((Hi & 0xFF) << 16) | (Hi & 0xFF00) | ((Hi >> 16) & 0xFF);
    EXPECT_EQ(Px[0], Argb);
}

TEST_F(StyledMenu, MeasuredSizesOfBarItemsCaptionsShortcutsAndSeparators) {
    TCanvas* C = MenuCanvas();
    const TSize Bar = Measure(File);
    // Bar items measure 2 plus the caption width without the accelerator marker, and are at least
    // 19 tall.
    EXPECT_EQ(Bar.cx, 2 + C->TextWidth("Fichier"));
    EXPECT_EQ(Bar.cy, std::max(19, C->TextHeight("Fichier")));

    // Shortcuts line up after the widest caption and 8 blanks.
    const int Widest = C->TextWidth("Quitter l'application");
    const int ShortCuts = std::max(C->TextWidth(ShortCutToText(New->ShortCut())),
                                   C->TextWidth(ShortCutToText(Quit->ShortCut())));
    // Every drop-down item shares one text width: widest caption, widest shortcut text and the
    // width of eight blanks.
    const int Text = Widest + ShortCuts + C->TextWidth("        ");
    EXPECT_EQ(Measure(New).cx, 2 + Text);
    EXPECT_EQ(Measure(Quit).cx, 2 + Text);
    EXPECT_EQ(Measure(New).cy, std::max(19, C->TextHeight("Nouveau")));
    // Separators measure half the text height, but at least 9.
    EXPECT_EQ(Measure(Line).cy, std::max(C->TextHeight("-") / 2, 9));

    // A checked item gets a check-sized glyph cell; TextMargin adds to all.
    New->SetChecked(true);
    Menu->SetTextMargin(5);
    // TextMargin 5 turns the leading 2 into 7; only the checked New adds the 13-pixel check cell,
    // so Quit stays at 7 + Text.
    EXPECT_EQ(Measure(New).cx, 13 + 7 + Text);
    EXPECT_EQ(Measure(Quit).cx, 7 + Text);
}

TEST_F(StyledMenu, ImageListAndMarginsApplyToEveryDropDownItem) {
    TCustomImageList Images(Form, 20, 24);
    TBitmap Red(20, 24, pf24bit);
    Red.Canvas()->Brush()->SetColor(clRed);
    Red.Canvas()->FillRect(Rect(0, 0, 20, 24));
    Images.Add(&Red, nullptr);
    Menu->SetImages(&Images);
    Quit->SetImageIndex(0);
    // Changing the image margin must force a rebuild, and the rebuild must not duplicate the bar
    // item.
    const int Rebuilds = Menu->RebuildCount();
    Menu->ImageMargin()->SetTop(3);
    Menu->ImageMargin()->SetLeft(4);
    EXPECT_GT(Menu->RebuildCount(), Rebuilds);
    EXPECT_EQ(Menu->Items()->Count(), 1); // the forced rebuild leaves no item behind
    // Items without an image also get the list's cell.
    const TSize N = Measure(New), Q = Measure(Quit);
    EXPECT_EQ(N.cx, Q.cx);
    // Both items take the list's 24-pixel height plus the top margin of 3, whether or not they
    // have an image.
    EXPECT_EQ(N.cy, 24 + 3);
    EXPECT_EQ(Q.cy, 24 + 3);

    auto B = Paint(Quit, 0, 200);
    // The image sits at the glyph cell shrunk by the margin.
    EXPECT_EQ(B->PixelColor(4, 3), ColorToRGB(clRed));
    EXPECT_EQ(B->PixelColor(23, 26), ColorToRGB(clRed));
    EXPECT_NE(B->PixelColor(3, 3), ColorToRGB(clRed));
    EXPECT_NE(B->PixelColor(24, 3), ColorToRGB(clRed));

    // A disabled item with an image shows its embossed shape, not the colour.
    Quit->SetEnabled(false);
    B = Paint(Quit, ODS_DISABLED | ODS_GRAYED, 200);
    // No red survives when disabled; over 300 of the 480 image-area pixels are expected in the
    // shadow colour.
    EXPECT_EQ(Count(B.get(), clRed, Rect(0, 0, 200, B->Height())), 0);
    EXPECT_GT(Count(B.get(), clBtnShadow, Rect(4, 3, 24, 27)), 300);
}

TEST_F(StyledMenu, PaintedSelectedDisabledCheckedAndSeparatorItems) {
    auto B = Paint(New, ODS_SELECTED);
    const TRect All = Rect(0, 0, 160, B->Height());
    // A selected item fills from its first pixel with the highlight colour and draws its text in
    // the highlight text colour.
    EXPECT_EQ(B->PixelColor(0, 0), ColorToRGB(clHighlight));
    EXPECT_GT(Count(B.get(), clHighlightText, All), 10);

    B = Paint(New, 0);
    EXPECT_EQ(B->PixelColor(0, 0), ColorToRGB(clMenu));
    EXPECT_GT(Count(B.get(), clMenuText, All), 10);
    // The first two columns carry no text, matching the 2-pixel lead seen in the measured widths.
    EXPECT_EQ(Count(B.get(), clMenuText, Rect(0, 0, 2, B->Height())), 0);

    // Disabled: highlight shadow under grey text, nothing in the text colour.
    B = Paint(New, ODS_DISABLED | ODS_GRAYED);
    EXPECT_EQ(Count(B.get(), clMenuText, All), 0);
    EXPECT_GT(Count(B.get(), clBtnShadow, All), 10);
    EXPECT_GT(Count(B.get(), clBtnHighlight, All), 10);

    // Checked without check-mark column: the check glyph in the glyph cell.
    New->SetChecked(true);
    B = Paint(New, ODS_CHECKED);
    // The check glyph lands in the 13-column cell at the left; once unchecked, nothing is drawn at
    // the left edge.
    EXPECT_GT(Count(B.get(), clMenuText, Rect(0, 0, 13, B->Height())), 8);
    New->SetChecked(false);
    B = Paint(New, 0);
    EXPECT_EQ(Count(B.get(), clMenuText, Rect(0, 0, 2, B->Height())), 0);

    // Separator: shadow line above the middle, highlight line on it.
    B = Paint(Line, 0);
    // The separator is drawn around the middle row: shadow just above, highlight on it, menu
    // colour just below.
    const int Mid = B->Height() / 2;
    EXPECT_EQ(B->PixelColor(50, Mid - 1), ColorToRGB(clBtnShadow));
    EXPECT_EQ(B->PixelColor(50, Mid), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(B->PixelColor(50, Mid + 1), ColorToRGB(clMenu));
}

TEST_F(StyledMenu, ButtonStylesKeepMenuColoursAndFrameTheSelection) {
    Menu->SetStyle(msBtnLowered);
    // msBtnLowered must switch to the button painter.
    ASSERT_NE(dynamic_cast<TUiBtnMenuItemPainter*>(Menu->ActivePainter()), nullptr);
    auto B = Paint(New, ODS_SELECTED);
    const int H = B->Height();
    // Lowered selection: shadow on the top-left corner, highlight on the bottom-right, menu colour
    // inside and no highlight fill anywhere; msBtnRaised swaps the two edge colours.
    EXPECT_EQ(B->PixelColor(0, 0), ColorToRGB(clBtnShadow));
    EXPECT_EQ(B->PixelColor(159, H - 1), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(B->PixelColor(5, H / 2), ColorToRGB(clMenu));
    EXPECT_EQ(Count(B.get(), clHighlight, Rect(0, 0, 160, H)), 0);
    Menu->SetStyle(msBtnRaised);
    B = Paint(New, ODS_SELECTED);
    EXPECT_EQ(B->PixelColor(0, 0), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(B->PixelColor(159, H - 1), ColorToRGB(clBtnShadow));
}

TEST_F(StyledMenu, ItemParamsGlyphColumnsFollowTheState) {
    // Four 16-pixel columns in four colours.
    TBitmap Strip(64, 16, pf24bit);
    const TColor Cols[4] = {clRed, clLime, clBlue, clYellow};
    for (int K = 0; K < 4; ++K) {
        Strip.Canvas()->Brush()->SetColor(Cols[K]);
        Strip.Canvas()->FillRect(Rect(16 * K, 0, 16 * K + 16, 16));
    }
    // Fuchsia occurs nowhere in the strip, so each glyph pixel is copied as filled.
    Strip.SetTransparentMode(tmFixed);
    Strip.SetTransparentColor(clFuchsia);
    int Calls = 0;
    Menu->OnGetItemParams = [&](TMenu*, TMenuItem* I, TMenuOwnerDrawState, TFont*, TColor& Color,
                                TGraphic*& Graphic, int& NumGlyphs) {
        ++Calls;
        // Only New gets the strip of four 16-pixel glyphs and the aqua row colour; every call is
        // counted.
        if (I != New) return;
        Graphic = &Strip;
        NumGlyphs = 4;
        Color = clAqua;
    };
    // The 16-pixel glyph does not raise the item's height above the usual minimum.
    EXPECT_EQ(Measure(New).cy, std::max(19, MenuCanvas()->TextHeight("Nouveau")));
    auto At = [&](UINT State) { return Paint(New, State)->PixelColor(8, 8); };
    // The column follows the state: normal 0, disabled 1, selected 2, and checked 3, which wins
    // over selected when both are set.
    EXPECT_EQ(At(0), ColorToRGB(clRed));
    EXPECT_EQ(At(ODS_DISABLED), ColorToRGB(clLime));
    EXPECT_EQ(At(ODS_SELECTED), ColorToRGB(clBlue));
    New->SetChecked(true);
    EXPECT_EQ(At(ODS_CHECKED | ODS_SELECTED), ColorToRGB(clYellow));
    // The colour given fills the row.
    EXPECT_EQ(Paint(New, 0)->PixelColor(150, 1), ColorToRGB(clAqua));
    // The event fires for the measure and for each paint, so more than four calls are expected.
    EXPECT_GT(Calls, 4);
}

TEST_F(StyledMenu, StylesPaintersAndNotifications) {
    const std::pair<TUiMenuStyle, const char*> Kinds[] = {
        {msOwnerDraw, "TUiOwnerDrawMenuItemPainter"},
        {msOffice, "TUiOfficeMenuItemPainter"},
        {msXP, "TUiXPMenuItemPainter"},
        {msStandard, "TUiStandardMenuItemPainter"},
        {msItemPainter, "TUiStandardMenuItemPainter"}};
    // Each style maps to a painter class; msItemPainter with no painter set falls back to the
    // standard painter.
    for (auto [Style, Name] : Kinds) {
        Menu->SetStyle(Style);
        EXPECT_STREQ(Menu->ActivePainter()->ClassName(), Name);
        Paint(New, ODS_SELECTED); // every painter paints without fault
        Paint(Line, 0);
    }
    auto* Own = new TUiXPMenuItemPainter(Form);
    // Setting an external painter switches the style to msItemPainter; the XP painter measures
    // separators 3 tall.
    Menu->SetItemPainter(Own);
    EXPECT_EQ(Menu->Style(), msItemPainter);
    EXPECT_EQ(Menu->ActivePainter(), Own);
    EXPECT_EQ(Measure(Line).cy, 3);
    // Deleting the external painter clears the menu's reference through notification, while some
    // painter stays active.
    delete Own;
    EXPECT_EQ(Menu->ItemPainter(), nullptr);
    EXPECT_NE(Menu->ActivePainter(), nullptr);
    Menu->SetStyle(msStandard);

    // The owner-draw painter hands everything to the menu's events.
    Menu->SetStyle(msOwnerDraw);
    // With msOwnerDraw the menu's events supply the size and do the drawing; the drawn state must
    // carry both selected and default.
    Menu->OnMeasureItem = [](TMenu*, TMenuItem*, int& W, int& H) { W = 77, H = 33; };
    TMenuItem* Drawn = nullptr;
    Menu->OnDrawItem = [&](TMenu*, TMenuItem* I, const TRect&, TMenuOwnerDrawState S) {
        Drawn = I;
        EXPECT_TRUE(S.Contains(mdSelected) && S.Contains(mdDefault));
    };
    EXPECT_EQ(Measure(Quit).cx, 77);
    Paint(Quit, ODS_SELECTED | ODS_DEFAULT, 50, 20);
    EXPECT_EQ(Drawn, Quit);

    // A painter asked to draw no item says so and draws nothing.
    TScriptedDialogService Dialogs;
    // The scope routes the painter's error report to the scripted service instead of a real
    // dialog.
    TDialogServiceScope Scope(&Dialogs);
    Menu->SetStyle(msStandard);
    Menu->StylePainter()->PaintItem(nullptr, Rect(0, 0, 1, 1), {});
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Caption, "error in menu painter");
    // rfind with position 0 returning 0 checks that the text starts with the given message.
    EXPECT_EQ(Dialogs.Calls[0].Text.rfind("!!! asked to draw nil item !!!", 0), 0u);
}

TEST_F(StyledMenu, XPRowsCellsSelectionAndSeparator) {
    Menu->SetStyle(msXP);
    auto B = Paint(New, 0);
    // Glyph cell: no image, so only the 6 + 4 margin columns.
    EXPECT_EQ(B->PixelColor(2, 5), RGB(216, 216, 209));
    EXPECT_EQ(B->PixelColor(9, 5), RGB(216, 216, 209));
    EXPECT_EQ(B->PixelColor(150, 5), ColorToRGB(clWhite));
    B = Paint(New, ODS_SELECTED);
    // The selection frame colour is expected on row 0 and row H - 2, and the fill colour on row 3
    // and the last row.
    EXPECT_EQ(B->PixelColor(150, 0), RGB(10, 36, 106));
    EXPECT_EQ(B->PixelColor(150, B->Height() - 2), RGB(10, 36, 106));
    EXPECT_EQ(B->PixelColor(150, 3), RGB(182, 189, 210));
    EXPECT_EQ(B->PixelColor(150, B->Height() - 1), RGB(182, 189, 210));
    B = Paint(Line, 0);
    // The XP separator is 3 rows; its line on row 2 starts at x 12, after the 10-column glyph cell
    // and a 2-pixel indent that stays white.
    ASSERT_EQ(B->Height(), 3);
    // The line starts after the glyph cell and the indent (10 + 2).
    EXPECT_EQ(B->PixelColor(9, 2), RGB(216, 216, 209));
    EXPECT_EQ(B->PixelColor(11, 2), ColorToRGB(clWhite));
    EXPECT_EQ(B->PixelColor(12, 2), RGB(166, 166, 166));
    EXPECT_EQ(B->PixelColor(12, 1), ColorToRGB(clWhite));
}

TEST_F(StyledMenu, OfficeBarFillAndPushedCheckedGlyphBack) {
    Menu->SetStyle(msOffice);
    // Office style fills bar items with the button face colour.
    EXPECT_EQ(Paint(File, 0, 60)->PixelColor(1, 1), ColorToRGB(clBtnFace));
    New->SetChecked(true);
    auto B = Paint(New, ODS_CHECKED);
    // Glyph cell 2 + 13 + 3 wide, widened by 1 for the image back; the pushed
    // frame one pixel inside, filled with a menu / highlight dither.
    EXPECT_EQ(B->PixelColor(0, 0), ColorToRGB(clBtnFace));
    EXPECT_EQ(B->PixelColor(18, 5), ColorToRGB(clBtnFace));
    EXPECT_EQ(B->PixelColor(1, 1), ColorToRGB(clBtnShadow));
    EXPECT_EQ(B->PixelColor(16, B->Height() - 2), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(B->PixelColor(2, 2), ColorToRGB(clMenu));
    EXPECT_EQ(B->PixelColor(3, 2), ColorToRGB(clBtnHighlight));
}

TEST_F(StyledMenu, LeftMarginAndRightToLeftCells) {
    // With a 10-pixel left margin the strip starts pure blue at (0, 0) and ends in face, shadow
    // and highlight columns at x 7..9; no text lies within the first 12 columns.
    Menu->StylePainter()->SetLeftMargin(10);
    auto B = Paint(New, 0);
    EXPECT_EQ(B->PixelColor(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(B->PixelColor(7, 3), ColorToRGB(clBtnFace));
    EXPECT_EQ(B->PixelColor(8, 3), ColorToRGB(clBtnShadow));
    EXPECT_EQ(B->PixelColor(9, 3), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(Count(B.get(), clMenuText, Rect(0, 0, 12, B->Height())), 0);
    Menu->StylePainter()->SetLeftMargin(0);

    Menu->SetRightToLeft(true);
    New->SetChecked(true);
    // Right to left, the check glyph moves into the last 13 columns, x 147..159.
    B = Paint(New, ODS_CHECKED);
    EXPECT_GT(Count(B.get(), clMenuText, Rect(147, 0, 160, B->Height())), 8);
    // The caption stands at the right, the shortcut left of it past the
    // widest caption and 8 blanks: a wide gap parts them.
    int Gap = 0, Run = 0, Last = -1, First = -1;
    // Scans text columns left of the glyph cell: Run counts blank columns since the last text
    // column, Gap keeps the widest run between two text columns, First and Last mark the outermost
    // ones.
    for (int X = 0; X < 147; ++X) {
        if (Count(B.get(), clMenuText, Rect(X, 0, X + 1, B->Height())) == 0) {
            ++Run;
            continue;
        }
        if (First < 0) First = X;
        if (Last >= 0) Gap = std::max(Gap, Run);
        Last = X;
        Run = 0;
    }
    // The gap must be at least the width of eight blanks, less 2 pixels of slack.
    EXPECT_GE(Gap, Probe.Canvas()->TextWidth("        ") - 2);
    EXPECT_LT(First, 40);
    EXPECT_GT(Last, 100);
}

TEST_F(StyledMenu, SettingsSurviveTheStreamAndTheMenuSelectCursor) {
    // Registering the menu classes lets the reader find the painter and menu types by name.
    RegisterStyledMenuClasses();
    Menu->SetStyle(msXP);
    Menu->SetTextMargin(4);
    Menu->SetTextVAlignment(vaBottom);
    Menu->ImageMargin()->SetLeft(3);
    Menu->ImageSize()->SetWidth(18);
    Menu->SetCursor(crHandPoint);
    TMemoryStream S;
    WriteComponentToStream(S, Menu);
    S.SetPosition(0);
    auto* Copy = new TUiMainMenu(Form);
    // Owner drawing is turned off on the copy so the check after reading shows the read turns it
    // back on.
    Copy->SetOwnerDraw(false);
    ReadComponentFromStream(S, Copy);
    EXPECT_EQ(Copy->Style(), msXP);
    EXPECT_STREQ(Copy->ActivePainter()->ClassName(), "TUiXPMenuItemPainter");
    EXPECT_EQ(Copy->TextMargin(), 4);
    EXPECT_EQ(Copy->TextVAlignment(), vaBottom);
    EXPECT_EQ(Copy->ImageMargin()->Left(), 3);
    EXPECT_EQ(Copy->ImageSize()->Width(), 18);
    EXPECT_EQ(Copy->Cursor(), crHandPoint);
    EXPECT_TRUE(Copy->OwnerDraw());
    delete Copy;

    // The high word of WPARAM carries the flags and the low word the item id; LPARAM is the
    // parent's menu handle.
    auto Select = [&](UINT Flags, UINT Id, TMenuItem* Parent) {
        Form->Perform(WM_MENUSELECT, (WPARAM(Flags) << 16) | Id,
                      LPARAM(reinterpret_cast<std::uintptr_t>(Parent->Handle())));
        return Menu->MenuCursor();
    };
    // Only a mouse highlight on a drop-down item takes the configured cursor; keyboard selection,
    // a bar item opening a drop-down and a flags word of 0xFFFF all give crDefault.
    EXPECT_EQ(Select(MF_MOUSESELECT | MF_HILITE, New->Command(), File), crHandPoint);
    EXPECT_EQ(Select(MF_HILITE, New->Command(), File), crDefault); // keyboard
    // A bar item that opens a drop-down keeps the default cursor.
    EXPECT_EQ(Select(MF_MOUSESELECT | MF_POPUP, 0, Menu->Items()), crDefault);
    EXPECT_EQ(Select(0xFFFF, 0, Menu->Items()), crDefault);
}

// The image lists and the external painter travel by name, the XP
// painter's brush and pen as nested objects.
TEST_F(StyledMenu, ImageListsAndPaintersStream) {
    RegisterStyledMenuClasses();
    // Both roots get components under the same names so the reader can resolve each reference by
    // name.
    auto Build = [](TStreamRoot& Root) {
        Root.SetName("Form");
        for (const char* Name : {"il", "dis", "hot"})
            (new TCustomImageList(&Root, 16, 16))->SetName(Name);
        (new TUiXPMenuItemPainter(&Root))->SetName("xp");
        auto* M = new TUiMainMenu(&Root);
        M->SetName("mm");
        return M;
    };
    TStreamRoot Root(nullptr);
    TUiMainMenu* M = Build(Root);
    auto* Xp = static_cast<TUiXPMenuItemPainter*>(Root.FindComponent("xp"));
    M->SetImages(static_cast<TCustomImageList*>(Root.FindComponent("il")));
    M->SetDisabledImages(static_cast<TCustomImageList*>(Root.FindComponent("dis")));
    M->SetHotImages(static_cast<TCustomImageList*>(Root.FindComponent("hot")));
    M->SetItemPainter(Xp);
    Xp->SelectionFrameBrush()->SetColor(RGB(1, 2, 3));
    Xp->SelectionFramePen()->SetColor(RGB(4, 5, 6));
    Xp->SelectionFramePen()->SetWidth(2);
    TMemoryStream S;
    TWriter(S).WriteRootComponent(&Root);

    TStreamRoot CopyRoot(nullptr);
    TUiMainMenu* Copy = Build(CopyRoot);
    S.SetPosition(0);
    // References must resolve to CopyRoot's own components, not the originals, and the external
    // painter again sets the style to msItemPainter.
    TReader(S).ReadRootComponent(&CopyRoot);
    EXPECT_EQ(Copy->Images(), CopyRoot.FindComponent("il"));
    EXPECT_EQ(Copy->DisabledImages(), CopyRoot.FindComponent("dis"));
    EXPECT_EQ(Copy->HotImages(), CopyRoot.FindComponent("hot"));
    auto* CopyXp = static_cast<TUiXPMenuItemPainter*>(CopyRoot.FindComponent("xp"));
    EXPECT_EQ(Copy->ItemPainter(), CopyXp);
    EXPECT_EQ(Copy->Style(), msItemPainter);
    EXPECT_EQ(Copy->ActivePainter(), CopyXp);
    EXPECT_EQ(CopyXp->SelectionFrameBrush()->Color(), RGB(1, 2, 3));
    EXPECT_EQ(CopyXp->SelectionFramePen()->Color(), RGB(4, 5, 6));
    EXPECT_EQ(CopyXp->SelectionFramePen()->Width(), 2);
}

} // namespace
