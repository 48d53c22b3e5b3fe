/*
 * Tests the new-banner dialog and the resize dialog by driving their controls as a user would.
 * Each test builds its form with Application->CreateForm and changes fields with UserSelect or
 * SetText. It then reads back the field values, or the TNewBannerOptions the form reports, which
 * TBannerDocument::NewBanner turns into a document. Modal paths are scripted in
 * Application->OnIdle, which runs while ShowModal waits, so a click or key set there ends the
 * modal loop with the result under test. The last test runs the whole program and inspects the
 * painted composition picture.
 */
#include "banner/BannerDocument.h"
#include "editor/Program.h"
#include "editor/UMain.h"
#include "editor/UNewBanner.h"
#include "editor/UResize.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "support/FormsTest.h"

#include <gtest/gtest.h>

namespace {

class NewBanner : public TFormsTest {};

// The defaults are the first model and format rows, with both size fields disabled and holding the
// first format's 468 x 60.
TEST_F(NewBanner, NewFormStartsOnTheFirstRowsWithFixedSizes) {
    TNewForm* F = nullptr;
    Application->CreateForm(F);
    EXPECT_EQ(F->Caption(), "Nouvelle bannière");
    EXPECT_EQ(F->Bnedit->Text(), "sans_nom");
    ASSERT_EQ(F->Models->Count(), 2);
    EXPECT_EQ(F->Models->Items()->Strings(0), "Composition 1:       1 Texte");
    EXPECT_EQ(F->Models->Items()->Strings(1), "Composition 3:       2 Textes ");
    EXPECT_EQ(F->Models->ItemIndex(), 0);
    ASSERT_EQ(F->formatcombo->Items()->Count(), 5);
    EXPECT_EQ(F->formatcombo->Items()->Strings(1), "Demi-bannière (234 x 60)");
    EXPECT_EQ(F->formatcombo->Items()->Strings(4), "Personnalisé");
    EXPECT_EQ(F->formatcombo->ItemIndex(), 0);
    EXPECT_FALSE(F->bannerwidth->Enabled());
    EXPECT_FALSE(F->bannerheight->Enabled());
    EXPECT_EQ(F->bannerwidth->GetIntegerValue(), 468);
    EXPECT_EQ(F->bannerheight->GetIntegerValue(), 60);
    EXPECT_EQ(F->Okbtn->Caption(), "&OK");
    EXPECT_TRUE(F->Okbtn->Default());
    EXPECT_EQ(F->Cancelbtn->Caption(), "&Annuler");
    EXPECT_TRUE(F->Cancelbtn->Cancel());
}

TEST_F(NewBanner, FormatRowsSetTheSizeAndCustomKeepsTheLastOne) {
    TNewForm* F = nullptr;
    Application->CreateForm(F);
    const int Sizes[4][2] = {{468, 60}, {234, 60}, {300, 250}, {728, 90}};
    // Rows are walked from 3 down to 0, so every selection changes the size shown before it and
    // each preset is really written.
    for (int Row = 3; Row >= 0; --Row) {
        F->formatcombo->UserSelect(Row);
        EXPECT_EQ(F->bannerwidth->GetIntegerValue(), Sizes[Row][0]) << Row;
        EXPECT_EQ(F->bannerheight->GetIntegerValue(), Sizes[Row][1]) << Row;
        EXPECT_FALSE(F->bannerwidth->Enabled());
    }
    // Row 2 (300 x 250) is chosen just before the custom row, to show that the custom row keeps
    // the last preset size and only enables the fields.
    F->formatcombo->UserSelect(2);
    F->formatcombo->UserSelect(CustomFormatRow);
    EXPECT_TRUE(F->bannerwidth->Enabled());
    EXPECT_TRUE(F->bannerheight->Enabled());
    EXPECT_EQ(F->bannerwidth->GetIntegerValue(), 300);
    EXPECT_EQ(F->bannerheight->GetIntegerValue(), 250);
    F->bannerwidth->SetText("120");
    F->bannerheight->SetText("0"); // below the minimum side
    F->Bnedit->SetText("promo");
    F->Models->UserSelect(1);

    // The height typed as 0 comes back as 1, and model row 1 becomes ckTwoTexts in the document.
    const TNewBannerOptions O = F->Options();
    EXPECT_EQ(O.Name, "promo");
    EXPECT_EQ(O.ModelIndex, 1);
    EXPECT_EQ(O.FormatIndex, CustomFormatRow);
    EXPECT_EQ(O.Width, 120);
    EXPECT_EQ(O.Height, 1);

    TBannerDocument Doc;
    Doc.NewBanner(O);
    EXPECT_EQ(Doc.Composition, ckTwoTexts);
    EXPECT_EQ(Doc.BannerWidth, 120);
    EXPECT_EQ(Doc.BannerHeight, 1);
    EXPECT_EQ(Doc.FileName, "promo");
}

TEST_F(NewBanner, NewFormModalPaths) {
    TNewForm* F = nullptr;
    Application->CreateForm(F);
    int Prepared = 0;
    F->PrepareMainWindow = [&] { ++Prepared; };
    // Double-clicking a model closes the dialog with mrOk, the same as pressing OK.
    Application->OnIdle = [&](TObject*, bool&) { F->Models->DblClick(); };
    EXPECT_EQ(F->ShowModal(), mrOk);
    Application->OnIdle = [&](TObject*, bool&) { F->Cancelbtn->Click(); };
    EXPECT_EQ(F->ShowModal(), mrCancel);
    // PrepareMainWindow ran once for each ShowModal, whichever way the dialog closed.
    EXPECT_EQ(Prepared, 2);
    // Return in the name field presses OK; Escape presses Annuler; Return on
    // the focused Annuler presses that one.
    auto Key = [&](TWinControl* Target, Word VK) {
        // Target and VK are copied so the idle handler uses this call's control and key.
        Application->OnIdle = [&, Target, VK](TObject*, bool&) {
            Target->SetFocus();
            SendNativeKey(Target, true, VK, VK == VK_RETURN ? "\r" : "\x1b");
        };
        return F->ShowModal();
    };
    EXPECT_EQ(Key(F->Bnedit, VK_RETURN), mrOk);
    EXPECT_EQ(Key(F->Bnedit, VK_ESCAPE), mrCancel);
    EXPECT_EQ(Key(F->Cancelbtn, VK_RETURN), mrCancel);
}

class ResizeDialog : public NewBanner {
protected:
    void SetUp() override {
        NewBanner::SetUp();
        Application->CreateForm(R);
        // Each redraw records the document size it drew, then reports back through RedrawDone so
        // the document can keep or drop the shown size.
        R->RedrawBanner = [this](bool Keep) {
            Redraws.push_back({Doc.BannerWidth, Doc.BannerHeight});
            Doc.RedrawDone(Keep);
        };
        // Default options give the 468 x 60 banner that the resize tests start from.
        Doc.NewBanner(TNewBannerOptions{});
    }
    Tresizeform* R = nullptr;
    TBannerDocument Doc;
    std::vector<std::pair<int, int>> Redraws;
};

TEST_F(ResizeDialog, PreviewFollowsTheFieldsAndCancelRestores) {
    R->Prepare(Doc);
    // Prepare fills the fields, here width 468, without redrawing while the dialog is hidden.
    EXPECT_TRUE(Redraws.empty()); // loading the fields of a hidden dialog previews nothing
    EXPECT_EQ(R->bannerwidth->GetIntegerValue(), 468);
    R->Show();
    R->bannerwidth->SetText("500");
    EXPECT_EQ(Doc.BannerWidth, 500);
    // A blank height field reads as 1.
    R->bannerheight->SetText("  ");
    EXPECT_EQ(Doc.BannerHeight, 1);
    // Unchecking preview puts back the original size. Checking it again reapplies the fields (500
    // x 1).
    R->prevcheck->SetChecked(false);
    EXPECT_EQ(Doc.BannerWidth, 468);
    EXPECT_EQ(Doc.BannerHeight, 60);
    R->prevcheck->SetChecked(true);
    EXPECT_EQ(Doc.BannerWidth, 500);
    R->prevcheck->SetEnabled(false);
    R->bannerwidth->SetText("510");
    EXPECT_EQ(Doc.BannerWidth, 500); // a disabled preview keeps what is shown
    R->Hide();
    // Cancelling restores the size the dialog started from.
    R->Finish(mrCancel);
    EXPECT_EQ(Doc.BannerWidth, 468);
    EXPECT_EQ(Doc.BannerHeight, 60);
    // The five redraws, in order: width typed, height blanked, preview off, preview on, cancel.
    EXPECT_EQ(Redraws, (std::vector<std::pair<int, int>>{
                           {500, 60}, {500, 1}, {468, 60}, {500, 1}, {468, 60}}));
    // Cancelled, the dialog changed nothing: no save is asked for.
    EXPECT_FALSE(Doc.Modified);
}

TEST_F(ResizeDialog, ExecuteAppliesTheFieldsOnOk) {
    // With preview off, nothing is drawn until OK, so the last redraw carries the 640 x 48 that OK
    // applied.
    R->prevcheck->SetChecked(false);
    Application->OnIdle = [&](TObject*, bool&) {
        R->bannerwidth->SetText("640");
        R->bannerheight->SetText("48");
        R->Okbtn->Click();
    };
    EXPECT_EQ(R->Execute(Doc), mrOk);
    EXPECT_EQ(Doc.BannerWidth, 640);
    EXPECT_EQ(Doc.BannerHeight, 48);
    ASSERT_FALSE(Redraws.empty());
    EXPECT_EQ(Redraws.back(), (std::pair<int, int>{640, 48}));
    // OrigWidth and OrigHeight keep the size from before the first Execute.
    EXPECT_EQ(R->OrigWidth, 468);
    EXPECT_EQ(R->OrigHeight, 60);

    Application->OnIdle = [&](TObject*, bool&) {
        R->bannerwidth->SetText("90");
        R->Cancelbtn->Click();
    };
    EXPECT_EQ(R->Execute(Doc), mrCancel);
    // The second Execute started from 640, so cancelling it leaves 640.
    EXPECT_EQ(Doc.BannerWidth, 640);
}

// The dialog's picture of a composition shows what it holds: one text box,
// or the first text over the alternating one and no image.
TEST(NewBannerDialog, CompositionPicturesShowTheirTextsOnly) {
    TScriptedDialogService Dialogs;
    TDialogServiceScope Scope(&Dialogs);
    TProgramOptions Options;
    bool Ran = false;
    Options.OnRunning = [&](TMainform& M) {
        // OnIdle is cleared first so the checks below run only once.
        Application->OnIdle = [&](TObject*, bool&) {
            Application->OnIdle = nullptr;
            Ran = true;
            const TControl* P = NewForm->ModelPicture;
            for (int Row : {0, 1}) {
                NewForm->Models->UserSelect(Row);
                NewForm->Repaint();
                std::vector<std::uint32_t> Px;
                int W = 0, H = 0;
                ASSERT_TRUE(GrabNativeWindow(NewForm, Px, W, H));
                ASSERT_LE(P->Left() + P->Width(), W);
                ASSERT_LE(P->Top() + P->Height(), H);
                // Reads a pixel relative to the picture's corner, keeping only its low 24 colour
                // bits.
                auto At = [&](int X, int Y) {
                    return Px[std::size_t(P->Top() + Y) * std::size_t(W) +
                              std::size_t(P->Left() + X)] &
                           0xFFFFFF;
                };
                // Text boxes met going down a column: at the left and at
                // the right of the picture.
                auto Boxes = [&](int X) {
                    int Count = 0;
                    // A box is counted where a 0xC0C0C0 pixel has a different pixel just above it,
                    // so each box counts once at its top edge.
                    for (int Y = 1; Y < P->Height(); ++Y)
                        if (At(X, Y) == 0xC0C0C0 && At(X, Y - 1) != 0xC0C0C0) ++Count;
                    return Count;
                };
                int Navy = 0;
                for (int Y = 0; Y < P->Height(); ++Y)
                    for (int X = 0; X < P->Width(); ++X)
                        if (At(X, Y) == 0x000080) ++Navy;
                EXPECT_EQ(Navy, 0) << Row;
                // At x = 20 the left column meets one box for row 0 and two for row 1, while the
                // right column meets one box in both.
                EXPECT_EQ(Boxes(20), Row + 1);
                EXPECT_EQ(Boxes(P->Width() - 20), 1) << Row;
            }
            NewForm->Cancelbtn->Click();
        };
        // NewCmd shows the dialog modally; the idle handler above checks both rows and then
        // cancels it.
        M.NewCmd(nullptr);
    };
    EXPECT_EQ(ProgramMain(Options), 0);
    EXPECT_TRUE(Ran);
}

} // namespace
