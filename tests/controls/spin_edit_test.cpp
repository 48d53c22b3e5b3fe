/*
 * Tests the spin edit control through its setters and window messages: how each value type is
 * formatted and parsed, the bounds checks, stepping by buttons and keys, the painted button pair,
 * typed-character filtering, the exit check, pasting and streaming. The fixture builds a fresh
 * form and edit for each test. It counts OnChange, OnTopClick and OnBottomClick in its own fields.
 * The beep hook is a free function, so its count lives at file scope and is reset in SetUp.
 * TearDown deletes the form and clears the hook so later code does not call into this file.
 */
#include "controls/SpinEdit.h"
#include "platform/base/Exception.h"
#include "platform/classes/Filer.h"
#include "platform/classes/Stream.h"
#include "platform/forms/Application.h"
#include "platform/forms/Forms.h"
#include "platform/graphics/Clipboard.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

int Beeps = 0;
void CountBeep() {
    ++Beeps;
}

class SpinEdit : public ::testing::Test {
protected:
    void SetUp() override {
        InitForms();
        SetSpinBeepProc(CountBeep);
        Beeps = 0;
        Form = new TForm(Application);
        // The edit is owned by Form and is never deleted on its own; deleting Form in TearDown is
        // what frees it.
        E = new TCtlSpinEdit(Form);
        E->SetParent(Form);
        E->OnChange = [this](TObject*) { ++Changes; };
        E->OnTopClick = [this](TObject*) { ++Tops; };
        E->OnBottomClick = [this](TObject*) { ++Bottoms; };
    }
    void TearDown() override {
        delete Form;
        SetSpinBeepProc(nullptr);
    }
    // WM_CHAR sends the character down the control's key handling, so the typing filter applies,
    // unlike SetText.
    void Type(char32_t C) { E->Perform(WM_CHAR, C, 0); }
    TForm* Form = nullptr;
    TCtlSpinEdit* E = nullptr;
    int Changes = 0, Tops = 0, Bottoms = 0;
};

TEST_F(SpinEdit, FormatsAndParsesEachValueType) {
    EXPECT_EQ(E->Text(), "0");
    E->SetValue(2.5);
    // Rounding is half to even: 2.5 gives "2", 3.5 gives "4", and -7.9 gives -8.
    EXPECT_EQ(E->Text(), "2"); // half to even
    E->SetValue(3.5);
    EXPECT_EQ(E->Text(), "4");
    E->SetValue(-7.9);
    EXPECT_EQ(E->GetIntegerValue(), -8);

    E->SetValueType(TCtlSpinEdit::vtHex);
    E->SetValue(255);
    EXPECT_EQ(E->Text(), "FF");
    EXPECT_DOUBLE_EQ(E->Value(), 255);
    E->SetValue(-5);
    EXPECT_DOUBLE_EQ(E->Value(), -5); // 64-bit two's complement reads back

    E->SetValueType(TCtlSpinEdit::vtFloat);
    E->SetValue(1.5);
    EXPECT_EQ(E->Text(), "1.50");
    // With no decimals, 1.5 shows as "2".
    E->SetDecimal(0);
    EXPECT_EQ(E->Text(), "2");
    E->SetDisplayFormat(",0.##");
    E->SetValue(1234.567);
    EXPECT_EQ(E->Text(), "1,234.57");
    // Value reads back the rounded text, so 1234.567 displayed as "1,234.57" gives 1234.57.
    EXPECT_DOUBLE_EQ(E->Value(), 1234.57);
    E->SetText("-");
    EXPECT_DOUBLE_EQ(E->Value(), 0);

    EXPECT_EQ(SpinFormatFloat("0.##", 2.0), "2");
    EXPECT_EQ(SpinFormatFloat("0.0#", -0.001), "0.0"); // no "-0.0"
    // 0.125 is exact in binary, so this is a true tie, and it goes down to "0.12".
    EXPECT_EQ(SpinFormatFloat("0.00", 0.125), "0.12");
    EXPECT_EQ(SpinFormatFloat(",0", 1234567), "1,234,567");
}

TEST_F(SpinEdit, UnreadableTextGivesMinValue) {
    E->SetMinValue(3);
    E->SetMaxValue(9);
    E->SetText("abc");
    // Text that does not parse yields MinValue, here 3, both as an integer and as a float.
    EXPECT_DOUBLE_EQ(E->Value(), 3);
    E->SetValueType(TCtlSpinEdit::vtFloat);
    E->SetText("1.2.3");
    EXPECT_DOUBLE_EQ(E->Value(), 3);
}

TEST_F(SpinEdit, BoundsSwitchChecksOnAndClamp) {
    E->SetValue(-50);
    EXPECT_EQ(E->Text(), "-50"); // no bounds, no clamping
    // With MinValue 0, a non-zero MaxValue turns both checks on and clamps the current -50 to 0.
    E->SetMaxValue(1000);
    EXPECT_TRUE(E->CheckMinValue());
    EXPECT_TRUE(E->CheckMaxValue());
    EXPECT_EQ(E->Text(), "0"); // re-clamped by the new lower bound 0
    E->SetValue(5000);
    EXPECT_EQ(E->Text(), "1000");
    E->SetCheckMaxValue(false); // MaxValue is non-zero: the check stays
    EXPECT_TRUE(E->CheckMaxValue());
    // Once both bounds are back to zero, both checks go off, so 5000 is kept as typed.
    E->SetMaxValue(0);
    EXPECT_FALSE(E->CheckMinValue());
    E->SetValue(5000);
    EXPECT_EQ(E->Text(), "5000");
}

TEST_F(SpinEdit, IncrementFollowsIntegerTypes) {
    E->SetValueType(TCtlSpinEdit::vtFloat);
    E->SetIncrement(0.5);
    E->SetValueType(TCtlSpinEdit::vtInteger);
    EXPECT_DOUBLE_EQ(E->Increment(), 1); // 0.5 rounds to 0, then 1
    E->SetValueType(TCtlSpinEdit::vtFloat);
    E->SetIncrement(2.5);
    E->SetValueType(TCtlSpinEdit::vtHex);
    // Switching to hex also makes the increment a whole number: 2.5 ends as 2.
    EXPECT_DOUBLE_EQ(E->Increment(), 2);
}

TEST_F(SpinEdit, StepsFireChangeOnlyWhenTextChanges) {
    E->SetButtonKind(bkStandard);
    // The standard kind builds the up-down control and no painted button.
    ASSERT_NE(E->UpDown(), nullptr);
    EXPECT_EQ(E->SpinButton(), nullptr);
    E->SetMinValue(0);
    E->SetMaxValue(2);
    E->SetValue(1);
    Changes = 0;
    E->UpDown()->Press(btNext);
    EXPECT_EQ(E->Text(), "2");
    EXPECT_EQ(E->UpDown()->Position(), 0); // back at rest for the next press
    EXPECT_EQ(Changes, 1);
    EXPECT_TRUE(E->Modified());
    E->UpDown()->Press(btNext); // at the bound: no change, still the click
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Tops, 2);
    // VK_DOWN steps from 2 to 1 and fires the bottom click as a button press would.
    E->Perform(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(E->Text(), "1");
    EXPECT_EQ(Bottoms, 1);
    E->SetArrowKeys(false);
    E->Perform(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(E->Text(), "1");

    E->SetReadOnly(true);
    // While read-only, a press beeps once, leaves the text alone and fires no bottom click.
    E->UpDown()->Press(btPrev);
    EXPECT_EQ(E->Text(), "1");
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(Bottoms, 1);
}

TEST_F(SpinEdit, PaintedButtonHalvesStepTheEdit) {
    TCtlSpinButton* B = E->SpinButton();
    ASSERT_NE(B, nullptr); // bkDiagonal when made
    B->SetBounds(0, 0, 20, 20);
    // On a 20x20 button, these points fall on either side of the split in each style.
    EXPECT_EQ(B->HalfAt(2, 2), TCtlSpinButton::shTop);
    EXPECT_EQ(B->HalfAt(12, 6), TCtlSpinButton::shTop);
    EXPECT_EQ(B->HalfAt(12, 10), TCtlSpinButton::shBottom);
    EXPECT_EQ(B->HalfAt(18, 18), TCtlSpinButton::shBottom);
    B->SetButtonStyle(sbsClassic);
    EXPECT_EQ(B->HalfAt(18, 2), TCtlSpinButton::shTop);
    EXPECT_EQ(B->HalfAt(2, 12), TCtlSpinButton::shBottom);
    // Pressing the top half steps the edit once, from 0 to 1, and starts the 400 ms repeat timer;
    // releasing the button stops it.
    B->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(18, 2));
    EXPECT_EQ(B->Pressed(), TCtlSpinButton::shTop);
    EXPECT_TRUE(B->RepeatTimer()->Enabled());
    EXPECT_EQ(B->RepeatTimer()->Interval(), 400u);
    B->Perform(WM_LBUTTONUP, 0, MakeLParam(18, 2));
    EXPECT_FALSE(B->RepeatTimer()->Enabled());
    EXPECT_EQ(B->Pressed(), TCtlSpinButton::shNone);
    // The face is painted on the host window: arrows in button text colour.
    auto* Host = static_cast<TWinControl*>(B->Parent());
    Host->Invalidate();
    Host->PaintPending();
    const TPixelSurface& S = Host->BufferSurface();
    ASSERT_TRUE(S.Valid());
    int Dark = 0;
    for (int Y = 0; Y < S.Height; ++Y)
        for (int X = 0; X < S.Width; ++X)
            Dark += (S.Row(Y)[X] & 0xFFFFFF) == 0;
    EXPECT_GT(Dark, 4);
    B->OnTopClick(B);
    B->OnBottomClick(B);
    // Starting from the 1 set by the mouse press, the direct top click gives 2 and the bottom
    // click brings it back to 1, so Tops is 2.
    EXPECT_EQ(E->Text(), "1");
    EXPECT_EQ(Tops, 2);
    EXPECT_EQ(Bottoms, 1);
}

// The text keeps clear of the up-down: right-aligned it ends beside the
// arrows instead of under them; left-aligned it starts at the left edge.
// (Text pixels: anything but the white ground, the selection included.)
TEST_F(SpinEdit, TextStaysClearOfTheButtonsWhateverItsAlignment) {
    E->SetButtonKind(bkStandard);
    E->SetBounds(10, 10, 80, 24);
    E->SetValue(1);
    Form->Show();
    const int Arrows = E->UpDown()->Left();
    // Columns are recorded once each, at their first pixel whose lowest or third byte is below
    // 0xA0. Rows 3 to H-4 are scanned so the border is skipped.
    auto DarkColumns = [this](int From, int To) {
        std::vector<std::uint32_t> Px;
        int W = 0, H = 0;
        EXPECT_TRUE(GrabNativeWindow(E, Px, W, H));
        std::vector<int> Cols;
        for (int X = From; X < std::min(To, W); ++X)
            for (int Y = 3; Y < H - 3; ++Y)
                if ((Px[std::size_t(Y) * W + X] & 0xFF) < 0xA0 ||
                    (Px[std::size_t(Y) * W + X] & 0xFF0000) < 0xA00000) {
                    Cols.push_back(X);
                    break;
                }
        return Cols;
    };
    std::vector<int> Cols = DarkColumns(3, Arrows);
    ASSERT_FALSE(Cols.empty());
    EXPECT_LT(Cols.front(), 12);
    E->SetAlignment(taRightJustify);
    Cols = DarkColumns(3, Arrows);
    ASSERT_FALSE(Cols.empty());
    // Right-aligned, the digit starts within 16 pixels of the arrows and ends before them.
    EXPECT_GT(Cols.front(), Arrows - 16);
    EXPECT_LT(Cols.back(), Arrows);
    // A long number scrolls inside the room left of the arrows.
    E->SetValue(123456789012.0);
    // EM_GETMARGINS packs the left margin in the low word and the right margin in the high word.
    // Here the right margin equals the up-down's width.
    EXPECT_EQ(E->Perform(EM_GETMARGINS), LRESULT(E->UpDown()->Width()) << 16);
    // Right to left, the arrows move to the left edge and the text keeps
    // clear of them there.
    E->SetValue(1);
    E->SetAlignment(taLeftJustify);
    E->SetBiDiMode(bdRightToLeft);
    EXPECT_EQ(E->UpDown()->Left(), 0);
    EXPECT_EQ(E->Perform(EM_GETMARGINS), LRESULT(E->UpDown()->Width()));
    // The scan starts past the arrows, which now sit at the left.
    Cols = DarkColumns(E->UpDown()->Width(), E->Width());
    ASSERT_FALSE(Cols.empty());
    EXPECT_GT(Cols.front(), E->UpDown()->Width());
    EXPECT_LT(Cols.front(), E->UpDown()->Width() + 12);
    Form->Hide();
}

TEST_F(SpinEdit, TypedCharactersAreFiltered) {
    E->SetText("");
    Type('a');
    EXPECT_EQ(Beeps, 1);
    Type('7');
    Type('-');
    EXPECT_EQ(Beeps, 1);

    E->SetValueType(TCtlSpinEdit::vtHex);
    Type('a');
    Type('G');
    // Hex accepts 'a' and refuses 'G', which brings the total to two beeps.
    EXPECT_EQ(Beeps, 2);

    E->SetValueType(TCtlSpinEdit::vtFloat);
    E->SetText("1E5");
    Beeps = 0;
    Type('e');
    // The text already holds an exponent, and 'e' is refused.
    EXPECT_EQ(Beeps, 1);
    Type('.');
    EXPECT_EQ(Beeps, 1); // no decimal separator yet
    E->SetText("1.5");
    Type('.');
    EXPECT_EQ(Beeps, 2);

    E->SetEditorEnabled(false);
    Beeps = 0;
    Type('5');
    // With the editor disabled, digits and backspace (8) beep.
    Type(8);
    EXPECT_EQ(Beeps, 2);
    Type(3); // other control characters pass
    EXPECT_EQ(Beeps, 2);
}

TEST_F(SpinEdit, ExitCheckRaisesFrenchRangeError) {
    E->SetMinValue(1);
    E->SetMaxValue(10);
    E->SetCheckOnExit(true);
    E->SetText("50");
    try {
        E->Perform(WM_KILLFOCUS, 0, 0);
        FAIL() << "no range error";
    } catch (const ERangeError& Err) {
        EXPECT_STREQ(Err.what(), "La valeur doit être comprise entre 1 et 10");
    }
    // The error does not reset the out-of-range text.
    EXPECT_EQ(E->Text(), "50"); // left for the user to correct
    E->SetText("4");
    EXPECT_NO_THROW(E->Perform(WM_KILLFOCUS, 0, 0));
}

TEST_F(SpinEdit, FailedPasteRestoresValue) {
    E->SetValue(12);
    E->SelectAll();
    E->PasteText("x1");
    // A paste that fails the checks leaves the earlier value in place.
    EXPECT_EQ(E->Text(), "12");
    E->SelectAll();
    E->PasteText("34");
    EXPECT_EQ(E->Text(), "34");
    SetKeyboardShiftState({ssCtrl});
    Clipboard()->SetAsText("77");
    E->SelectAll();
    // The keyboard state must say Ctrl so that 'V' acts as paste.
    E->Perform(WM_KEYDOWN, 'V', 0); // through the checks, not the native edit
    EXPECT_EQ(E->Text(), "77");
    Clipboard()->SetAsText("9z");
    E->SelectAll();
    E->Perform(WM_KEYDOWN, 'V', 0);
    EXPECT_EQ(E->Text(), "77");
    E->SelectAll();
    E->SetReadOnly(true);
    E->Perform(WM_KEYDOWN, 'X', 0);
    // The shift state is cleared again so later input is not read as Ctrl chords.
    SetKeyboardShiftState({});
    EXPECT_EQ(E->Text(), "77");
    E->SetReadOnly(false);
    E->SetEditorEnabled(false);
    E->SelectAll();
    // A disabled editor refuses pastes as well.
    E->PasteText("56");
    EXPECT_EQ(E->Text(), "77");
}

TEST_F(SpinEdit, StreamRoundTripKeepsAutomaticChecks) {
    // Registration lets the reader create the classes by name; the button at 347 is read with no
    // root instance.
    RegisterSpinEditClasses();
    E->SetValueType(TCtlSpinEdit::vtFloat);
    E->SetMaxValue(100); // both checks on by themselves: not written
    E->SetValue(5);
    auto* F = new TCtlSpinEdit(Form);
    F->SetCheckMaxValue(true); // bounds zero: the explicit check is written
    TMemoryStream S;
    WriteComponentToStream(S, E);
    // The stream is copied into a string so property names can be searched for.
    const std::string Bytes(static_cast<const char*>(S.Memory()), std::size_t(S.Size()));
    EXPECT_EQ(Bytes.find("CheckMinValue"), std::string::npos);
    // A DisplayFormat that was never set is not written.
    EXPECT_EQ(Bytes.find("DisplayFormat"), std::string::npos);

    TCtlSpinEdit Copy(nullptr);
    S.SetPosition(0);
    ReadComponentFromStream(S, &Copy);
    EXPECT_TRUE(Copy.CheckMinValue());
    EXPECT_TRUE(Copy.CheckMaxValue());
    EXPECT_EQ(Copy.Text(), "5.00");
    Copy.SetValue(-3);
    // Bounds 0 and 100 come back with the checks they imply, so -3 clamps to "0.00".
    EXPECT_EQ(Copy.Text(), "0.00");

    TMemoryStream S2;
    WriteComponentToStream(S2, F);
    TCtlSpinEdit Copy2(nullptr);
    S2.SetPosition(0);
    ReadComponentFromStream(S2, &Copy2);
    EXPECT_TRUE(Copy2.CheckMaxValue());
    EXPECT_FALSE(Copy2.CheckMinValue());
    Copy2.SetValue(7);
    // The explicit max check comes back with MaxValue 0, so 7 is clamped to 0.
    EXPECT_EQ(Copy2.Text(), "0");

    // The painted button pair streams its style and glyphs.
    TCtlSpinButton Button(nullptr);
    Button.SetButtonStyle(sbsClassic);
    Button.UpGlyph()->SetSize(5, 3);
    TMemoryStream S3;
    WriteComponentToStream(S3, &Button);
    S3.SetPosition(0);
    // The component is read with no owner, so the unique_ptr frees it.
    std::unique_ptr<TComponent> Read(ReadComponentFromStream(S3, nullptr));
    auto* Button2 = dynamic_cast<TCtlSpinButton*>(Read.get());
    ASSERT_NE(Button2, nullptr);
    EXPECT_EQ(Button2->ButtonStyle(), sbsClassic);
    EXPECT_EQ(Button2->UpGlyph()->Width(), 5);
    EXPECT_TRUE(Button2->DownGlyph()->Empty());
}

} // namespace
