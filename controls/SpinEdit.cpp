/*
 * Implements a numeric edit box whose text is parsed into a double by GetValue and rewritten from
 * one by SetValueImpl, with either a system up-down pair or a painted arrow button as child
 * controls. Button clicks, held presses repeated by the button's timer, Up/Down keys and the
 * up-down's WM_VSCROLL all lead to Step, which adds plus or minus Increment, lets SetValueImpl
 * clamp and reformat, and raises Change once only when the text really differs. The bound setters
 * and check setters share FAutoMin/FAutoMax, so a bound that leaves zero can switch the checks on
 * except for checks streamed in while loading. Paste and cut are routed through the control's own
 * checks instead of the native edit, and RegisterSpinEditClasses publishes the stream properties a
 * single time.
 */
#include "controls/SpinEdit.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/base/Convert.h"
#include "platform/base/FloatText.h"
#include "platform/base/Format.h"
#include "platform/base/Rounding.h"
#include "platform/base/Text.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/classes/PropertyRegistry.h"
#include "platform/graphics/Clipboard.h"
#include "platform/graphics/TextRender.h"

namespace {

// Null until SetSpinBeepProc is called; while it is null, MessageBeep below does nothing.
TSpinBeepProc GBeep = nullptr;

void MessageBeep() {
    if (GBeep != nullptr) GBeep();
}

// SM_CXVSCROLL and SM_CYBORDER of the fixed system metrics.
constexpr int CXVScroll = 17;
// Used by SetBounds to work out the minimum height.
constexpr int CYBorder = 1;

// Range error text raised by DoExit; its two %g take MinValue and then MaxValue.
const char* const SRangeError = "La valeur doit être comprise entre %g et %g";

} // namespace

// Passing null makes the beep silent again.
void SetSpinBeepProc(TSpinBeepProc Proc) {
    GBeep = Proc;
}

// The first pass only measures the format: "0" before the point raises MinInt, "0" after it raises
// both MinDec and MaxDec, "#" after it raises MaxDec alone, and "," before the point turns
// grouping on; "#" before the point counts for nothing. For example, ",0.##" gives Thousands on,
// MinInt 1, MinDec 0 and MaxDec 2.
std::string SpinFormatFloat(const std::string& Fmt, double Value) {
    bool Thousands = false, SeenPoint = false;
    int MinInt = 0, MinDec = 0, MaxDec = 0;
    for (char C : Fmt) {
        if (C == '.')
            SeenPoint = true;
        else if (C == ',' && !SeenPoint)
            Thousands = true;
        else if (C == '0')
            SeenPoint ? (++MinDec, ++MaxDec) : ++MinInt;
        else if (C == '#' && SeenPoint)
            ++MaxDec;
    }
    // NaN and infinities skip the format and come back in FloatToStr's form.
    if (!std::isfinite(Value)) return FloatToStr(Value);
    const TFormatSettings& FS = FormatSettings();
    // Round once at the requested decimals, then drop optional zeros.
    std::string S =
        FloatToTextFixed(Value, MaxDec, FS.DecimalSeparator, Thousands ? FS.ThousandSeparator : 0);
    // Runs only when "#" decimals exist. Trailing zeros are cut back to MinDec digits, and a point
    // left with no digits is cut as well. With "0.##", a fixed text of "2.50" becomes "2.5", and
    // "2.00" loses both zeros and then the point, leaving "2".
    if (MaxDec > MinDec) {
        const std::size_t Point = S.find(FS.DecimalSeparator);
        if (Point != std::string::npos) {
            std::size_t Keep = Point + 1 + std::size_t(MinDec);
            std::size_t End = S.size();
            while (End > Keep && S[End - 1] == '0')
                --End;
            if (End == Point + 1) End = Point;
            S.erase(End);
        }
    }
    // The sign is split off so that the leading-zero rule and the zero test below see only digits.
    const bool Neg = !S.empty() && S[0] == '-';
    std::string Body = Neg ? S.substr(1) : S;
    // With no "0" before the point, as in "#.##", a fixed text of "0.5" loses its leading zero and
    // becomes ".5".
    if (MinInt == 0 && Body.size() > 1 && Body[0] == '0' && Body[1] == FS.DecimalSeparator)
        Body.erase(0, 1);
    // "-0" only when a digit other than zero is shown.
    const bool AllZero = Body.find_first_of("123456789") == std::string::npos;
    // With "0.##", a fixed text of "-0.00" is trimmed to "-0"; its body "0" holds no digit from 1
    // to 9, so plain "0" is returned.
    return (Neg && !AllZero ? "-" : "") + Body;
}

// ---------------------------------------------------------------------------
// TCtlSpinButton

TCtlSpinButton::TCtlSpinButton(TComponent* AOwner)
    : TGraphicControl(AOwner), FUpGlyph(std::make_unique<TBitmap>()),
      FDownGlyph(std::make_unique<TBitmap>()), FRepeatTimer(std::make_unique<TTimer>(nullptr)) {
    // The timer starts disabled; only MouseDown switches it on, and MouseUp or a failing click
    // handler switches it off.
    SetBounds(0, 0, 20, 20);
    FRepeatTimer->SetEnabled(false);
    FRepeatTimer->OnTimer = [this](TObject* S) { TimerTick(S); };
}

TCtlSpinButton::~TCtlSpinButton() = default;

// The cached faces were drawn for the old style, so they are dropped here and Face redraws them
// lazily on the next paint.
void TCtlSpinButton::SetButtonStyle(TrSpinButtonStyle Value) {
    if (FButtonStyle == Value) return;
    FButtonStyle = Value;
    for (auto& F : FFaces)
        F.reset();
    Invalidate();
}

// Classic style splits at Height/2, with the middle row going to the bottom half. The std::max
// guards against a zero width.
TCtlSpinButton::TSpinHalf TCtlSpinButton::HalfAt(int X, int Y) const {
    if (FButtonStyle == sbsClassic) return Y >= Height() / 2 ? shBottom : shTop;
    // Below the line from the bottom-left to the top-right corner:
    // Y > H - X * H / W, kept in integers.
    const std::int64_t W = std::max(Width(), 1), H = Height();
    // Example with W = H = 20: the point (15, 10) gives 10 * 20 = 200 > 20 * 5 = 100, so it falls
    // in the bottom half. The point (5, 10) gives 200 > 300, which is false, so it falls in the
    // top half.
    return std::int64_t(Y) * W > H * (W - X) ? shBottom : shTop;
}

// shNone fires nothing, and a half with no handler attached is skipped.
void TCtlSpinButton::FireHalf(TSpinHalf Half) {
    if (Half == shTop && OnTopClick) OnTopClick(this);
    if (Half == shBottom && OnBottomClick) OnBottomClick(this);
}

// Repaints only when the pressed half actually changes.
void TCtlSpinButton::SetDown(TSpinHalf Value) {
    if (FDown == Value) return;
    FDown = Value;
    Invalidate();
}

// Only a left press on an enabled button counts. The focus control takes focus first, so the edit
// is focused before its value changes. The half fires at once, and the timer's first tick then
// comes after a 400 ms delay. FDragDown remembers the half for the whole drag.
void TCtlSpinButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft || !Enabled()) return;
    if (FFocusControl != nullptr && FFocusControl->TabStop() && FFocusControl->CanFocus() &&
        !FFocusControl->Focused())
        FFocusControl->SetFocus();
    const TSpinHalf Half = HalfAt(X, Y);
    FDragDown = Half;
    FireHalf(Half);
    SetDown(Half);
    FRepeatTimer->SetInterval(400);
    FRepeatTimer->SetEnabled(true);
}

// During a drag, the face looks pressed only while the pointer is inside the control and over the
// same half. Leaving that half sets FDown to shNone, which pauses the repeats because TimerTick
// skips them, but the timer keeps running, so coming back resumes them.
void TCtlSpinButton::MouseMove(TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseMove(Shift, X, Y);
    if (FDragDown == shNone) return;
    const bool Inside = X >= 0 && Y >= 0 && X < Width() && Y < Height();
    SetDown(Inside && HalfAt(X, Y) == FDragDown ? FDragDown : shNone);
}

// Any button release ends the drag and the repeats.
void TCtlSpinButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    FRepeatTimer->SetEnabled(false);
    FDragDown = shNone;
    SetDown(shNone);
}

// The interval drops to 100 ms on the first tick, so repeats speed up after the initial delay.
// Ticks are skipped while no half is pressed or while another control holds the mouse capture. If
// a click handler throws, the timer is stopped before the rethrow so the same error does not recur
// on every tick.
void TCtlSpinButton::TimerTick(TObject*) {
    FRepeatTimer->SetInterval(100);
    if (FDown == shNone || GetCaptureControl() != this) return;
    try {
        FireHalf(FDown);
    } catch (...) {
        FRepeatTimer->SetEnabled(false);
        throw;
    }
}

// There is one cached face per TSpinHalf value, shNone included, which is why FFaces has three
// slots. A face is rebuilt when it is missing or when its size no longer matches the control's
// size.
TBitmap* TCtlSpinButton::Face(TSpinHalf Half) {
    auto& F = FFaces[Half];
    if (!F || F->Width() != Width() || F->Height() != Height()) {
        F = std::make_unique<TBitmap>();
        F->SetSize(Width(), Height());
        DrawFace(F.get(), Half);
    }
    return F.get();
}

// Each Edge call draws a lit line and a dark line, swapping the two colours when its half is
// sunken. A pressed half's glyph also shifts one pixel towards the bottom right.
void TCtlSpinButton::DrawFace(TBitmap* Bmp, TSpinHalf Half) {
    TCanvas* C = Bmp->Canvas();
    const int W = Width(), H = Height();
    C->Brush()->SetColor(clBtnFace);
    C->FillRect({0, 0, W, H});
    auto Edge = [C](const std::vector<TPoint>& Lit, const std::vector<TPoint>& Dark, bool Sunken) {
        C->Pen()->SetColor(Sunken ? clBtnShadow : clBtnHighlight);
        C->Polyline(Lit);
        C->Pen()->SetColor(Sunken ? clBtnHighlight : clBtnShadow);
        C->Polyline(Dark);
    };
    // A filled triangle with a base 6 pixels wide. For up, D is -1, so the base lies at Cy + 1 and
    // the tip at Cy - 2; down mirrors this.
    auto Arrow = [C](int Cx, int Cy, bool Up) {
        C->Brush()->SetColor(clBtnText);
        C->Pen()->SetColor(clBtnText);
        const int D = Up ? -1 : 1;
        const std::array<TPoint, 3> P{TPoint{Cx - 3, Cy - D}, TPoint{Cx + 3, Cy - D},
                                      TPoint{Cx, Cy + 2 * D}};
        C->Polygon(P);
    };
    // A glyph is centred on (Cx, Cy) and drawn transparent; an empty bitmap falls back to the
    // built-in arrow.
    auto Glyph = [C, &Arrow](TBitmap* G, int Cx, int Cy, bool Up) {
        if (G->Empty()) {
            Arrow(Cx, Cy, Up);
            return;
        }
        G->SetTransparent(true);
        C->Draw(Cx - G->Width() / 2, Cy - G->Height() / 2, G);
    };
    if (FButtonStyle == sbsDefault) {
        const bool TopDown = Half == shTop, BottomDown = Half == shBottom;
        Edge({{0, H - 1}, {0, 0}, {W - 1, 0}}, {{W - 1, 0}, {0, H - 1}}, TopDown);
        Edge({{W - 1, 0}, {0, H - 1}}, {{0, H - 1}, {W - 1, H - 1}, {W - 1, 0}}, BottomDown);
        const int ShiftT = TopDown ? 1 : 0, ShiftB = BottomDown ? 1 : 0;
        // With W = H = 20, the arrows are centred on (5, 5) and (15, 15), one in each triangle. A
        // pressed top half moves the up arrow to (6, 6).
        Glyph(FUpGlyph.get(), W / 4 + ShiftT, H / 4 + ShiftT, true);
        Glyph(FDownGlyph.get(), 3 * W / 4 + ShiftB, 3 * H / 4 + ShiftB, false);
    } else {
        const int Mid = H / 2;
        Edge({{0, Mid - 1}, {0, 0}, {W - 1, 0}}, {{W - 1, 0}, {W - 1, Mid - 1}, {0, Mid - 1}},
             Half == shTop);
        Edge({{0, H - 1}, {0, Mid}, {W - 1, Mid}}, {{W - 1, Mid}, {W - 1, H - 1}, {0, H - 1}},
             Half == shBottom);
        // With H = 20, Mid is 10, so the arrows are centred on (10, 5) and (10, 15).
        Glyph(FUpGlyph.get(), W / 2, Mid / 2 + (Half == shTop ? 1 : 0), true);
        Glyph(FDownGlyph.get(), W / 2, Mid + (H - Mid) / 2 + (Half == shBottom ? 1 : 0), false);
    }
}

// Paint only copies the cached face for the current pressed state.
void TCtlSpinButton::Paint() {
    Canvas()->Draw(0, 0, Face(FDown));
}

// ---------------------------------------------------------------------------
// TCtlUpDown

TCtlUpDown::TCtlUpDown(TComponent* AOwner) : TCustomUpDown(AOwner) {
    SetOrientation(udVertical);
    SetMin(-1);
    SetMax(1);
    SetPosition(0);
    // min(17, 15) gives a width of 15, the same width LayoutButtons gives the up-down.
    SetWidth(std::min(CXVScroll, 15));
}

// ---------------------------------------------------------------------------
// TCtlCustomSpinEdit

namespace {
// The parent window of the painted buttons.
class TSpinButtonHost : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
};
} // namespace

// The buttons of the default kind from the field initialiser are created here and laid out at
// once.
TCtlCustomSpinEdit::TCtlCustomSpinEdit(TComponent* AOwner) : TCustomEdit(AOwner) {
    SetText("0");
    RecreateButtons();
}

TCtlCustomSpinEdit::~TCtlCustomSpinEdit() = default;

// The two checks are independent. With MinValue 0, MaxValue 10 and both checks on, -3 becomes 0
// and 12 becomes 10; with only the max check on, -3 stays -3.
double TCtlCustomSpinEdit::CheckValue(double X) const {
    if (FCheckMinValue && X < FMinValue) X = FMinValue;
    if (FCheckMaxValue && X > FMaxValue) X = FMaxValue;
    return X;
}

// The automatic checks are recomputed only when a bound crosses zero in either direction, and only
// while auto mode is on. Both checks then follow whether either bound is nonzero. For example,
// raising MaxValue from 0 to 100 switches both checks on. The value is then set again so that it
// is re-clamped.
void TCtlCustomSpinEdit::BoundChanged(double Old, double New) {
    if ((Old == 0) != (New == 0)) {
        const bool Any = FMinValue != 0 || FMaxValue != 0;
        if (FAutoMin) FCheckMinValue = Any;
        if (FAutoMax) FCheckMaxValue = Any;
    }
    SetValue(GetValue());
}

// An unchanged bound returns early, so the value is not clamped again.
void TCtlCustomSpinEdit::SetMinValue(double Value) {
    if (Value == FMinValue) return;
    const double Old = FMinValue;
    FMinValue = Value;
    BoundChanged(Old, Value);
}

void TCtlCustomSpinEdit::SetMaxValue(double Value) {
    if (Value == FMaxValue) return;
    const double Old = FMaxValue;
    FMaxValue = Value;
    BoundChanged(Old, Value);
}

// A nonzero MinValue forces the check on whatever Value is. A check streamed in while loading
// turns auto mode off, so bounds read later from the stream cannot override it; Loaded turns auto
// mode back on.
void TCtlCustomSpinEdit::SetCheckMinValue(bool Value) {
    if (ComponentState().Contains(csLoading)) FAutoMin = false;
    FCheckMinValue = FMinValue != 0 ? true : Value;
    SetValue(GetValue());
}

void TCtlCustomSpinEdit::SetCheckMaxValue(bool Value) {
    if (ComponentState().Contains(csLoading)) FAutoMax = false;
    FCheckMaxValue = FMaxValue != 0 ? true : Value;
    SetValue(GetValue());
}

// The check is stored only while its own bound is zero, because a nonzero bound forces it on
// anyway, and only when it differs from what the other bound would set automatically. For example,
// with MinValue 0 and MaxValue 5, the min check is stored only when it is off.
bool TCtlCustomSpinEdit::IsCheckMinValueStored() const {
    return FMinValue == 0 && FCheckMinValue != (FMaxValue != 0);
}

bool TCtlCustomSpinEdit::IsCheckMaxValueStored() const {
    return FMaxValue == 0 && FCheckMaxValue != (FMinValue != 0);
}

// After loading, auto mode is back on for bound changes made at run time.
void TCtlCustomSpinEdit::Loaded() {
    TCustomEdit::Loaded();
    FAutoMin = FAutoMax = true;
}

// The value is read under the old decimals and then rewritten with the new ones.
void TCtlCustomSpinEdit::SetDecimal(std::uint8_t Value) {
    if (Value == FDecimal) return;
    const double V = GetValue();
    FDecimal = Value;
    SetValue(V);
}

// The format change only repaints; the text keeps its old form until the next SetValue.
void TCtlCustomSpinEdit::SetDisplayFormat(const std::string& Value) {
    if (Value == FDisplayFormat) return;
    FDisplayFormat = Value;
    Invalidate();
}

// The value is read under the old type and rewritten under the new one. For integer and hex types,
// the increment is rounded half to even: 2.5 becomes 2, and 0.4 becomes 0 and is then raised to 1,
// so stepping never stands still.
void TCtlCustomSpinEdit::SetValueTypeImpl(TValueType Value) {
    if (Value == FValueType) return;
    const double V = GetValue();
    FValueType = Value;
    SetValue(V);
    if (FValueType == vtInteger || FValueType == vtHex) {
        FIncrement = double(RoundHalfEven(FIncrement));
        if (FIncrement == 0) FIncrement = 1;
    }
}

// Alignment is a window style set in CreateParams, so the change goes through EditStyleChanged.
void TCtlCustomSpinEdit::SetAlignment(TAlignment Value) {
    if (Value == FAlignment) return;
    FAlignment = Value;
    EditStyleChanged();
}

void TCtlCustomSpinEdit::SetButtonKind(TSpinButtonKind Value) {
    if (Value == FButtonKind) return;
    FButtonKind = Value;
    RecreateButtons();
}

// The old controls are freed before the new ones are built, so only one kind exists at a time. The
// standard kind steps through the WM_VSCROLL messages handled in Dispatch; the other kinds wire
// the painted button's halves to UpClick and DownClick, with this edit as the button's focus
// control.
void TCtlCustomSpinEdit::RecreateButtons() {
    delete FUpDown;
    FUpDown = nullptr;
    delete FButtonHost; // frees FButton, its child
    FButtonHost = nullptr;
    FButton = nullptr;
    if (FButtonKind == bkStandard) {
        FUpDown = new TCtlUpDown(nullptr);
        FUpDown->SetParent(this);
        // A click takes the focus to the edit first.
        FUpDown->OnClick = [this](TObject*, TUDBtnType) {
            if (TabStop() && CanFocus() && !Focused()) SetFocus();
        };
    } else {
        FButtonHost = new TSpinButtonHost(nullptr);
        FButtonHost->SetParent(this);
        FButton = new TCtlSpinButton(nullptr);
        FButton->SetParent(FButtonHost);
        FButton->SetFocusControl(this);
        FButton->SetButtonStyle(FButtonKind == bkClassic ? sbsClassic : sbsDefault);
        FButton->OnTopClick = [this](TObject* S) { UpClick(S); };
        FButton->OnBottomClick = [this](TObject* S) { DownClick(S); };
    }
    LayoutButtons();
}

// Returns 0 when no button control exists.
int TCtlCustomSpinEdit::ButtonWidth() const {
    if (FUpDown != nullptr) return FUpDown->Width();
    if (FButtonHost != nullptr) return FButtonHost->Width();
    return 0;
}

// The up-down is 15 pixels wide and fills the full height, at the left edge under right-to-left
// alignment and at the right edge otherwise. The button host is a square of side Height - 3,
// placed 3 pixels from the right edge, with the button inset 1 pixel. For example, a height of 21
// gives an 18-pixel host and a 16-pixel button.
void TCtlCustomSpinEdit::LayoutButtons() {
    if (FUpDown != nullptr) {
        const int W = std::min(CXVScroll, 15);
        const int X = UseRightToLeftAlignment() ? 0 : Width() - W;
        FUpDown->SetBounds(X, 0, W, Height());
        FUpDown->SetEnabled(Enabled());
    }
    if (FButtonHost != nullptr) {
        const int S = std::max(Height() - 3, 0);
        FButtonHost->SetBounds(std::max(Width() - S - 3, 0), 0, S, S);
        FButton->SetBounds(1, 1, std::max(S - 2, 0), std::max(S - 2, 0));
        FButtonHost->SetEnabled(Enabled());
        FButton->SetEnabled(Enabled());
    }
    // The text keeps clear of the buttons, whatever its length or alignment.
    // An up-down on the left (right-to-left) leaves its room on that side.
    const int BW = ButtonWidth();
    const bool Left = FUpDown != nullptr && UseRightToLeftAlignment();
    // EM_SETMARGINS carries the left margin in the low word and the right margin in the high word,
    // so the shift puts BW into the right margin.
    Perform(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
            Left ? LPARAM(BW) : LPARAM(std::uint32_t(BW) << 16));
    TRect Loc = Left ? TRect(BW + 2, 0, ClientWidth(), ClientHeight() + 1)
                     : TRect(0, 0, std::max(ClientWidth() - BW - 2, 0), ClientHeight() + 1);
    // EM_SETRECTNP sets the text rectangle without a redraw. For example, BW 15 and ClientWidth
    // 100 give a rectangle from 0 to 83.
    Perform(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&Loc));
}

// The height never drops below the font height plus 5; for example, a font height of 16 gives at
// least 21. The buttons are laid out again after every bounds change.
void TCtlCustomSpinEdit::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    const int MinHeight = GetTextMetric(Font()->LogFont()).Height + 4 * CYBorder + 1;
    TCustomEdit::SetBounds(ALeft, ATop, AWidth, std::max(AHeight, MinHeight));
    LayoutButtons();
}

// WS_CLIPCHILDREN keeps the edit's painting off its button children.
void TCtlCustomSpinEdit::CreateParams(TCreateParams& Params) {
    TCustomEdit::CreateParams(Params);
    Params.Style |= WS_CLIPCHILDREN;
    Params.Style |= FAlignment == taRightJustify ? ES_RIGHT
                    : FAlignment == taCenter     ? ES_CENTER
                                                 : ES_LEFT;
}

// Change is muted while Step sets the value, so Step alone decides whether to raise it.
void TCtlCustomSpinEdit::Change() {
    if (!FChanging) TCustomEdit::Change();
}

// A read-only edit beeps and stays unchanged. The texts before and after are compared with
// SameText, so a step that is clamped at a bound leaves the same text and sets neither Modified
// nor raises Change, though After still runs. FChanging is reset on both the normal and the
// exception path.
void TCtlCustomSpinEdit::Step(double Delta, const TNotifyEvent& After) {
    if (ReadOnly()) {
        MessageBeep();
        return;
    }
    const std::string Old = Text();
    FChanging = true;
    try {
        SetValue(GetValue() + Delta);
    } catch (...) {
        FChanging = false;
        throw;
    }
    FChanging = false;
    if (!SameText(Old, Text())) {
        SetModified(true);
        Change();
    }
    if (After) After(this);
}

void TCtlCustomSpinEdit::UpClick(TObject*) {
    Step(FIncrement, OnTopClick);
}

void TCtlCustomSpinEdit::DownClick(TObject*) {
    Step(-FIncrement, OnBottomClick);
}

// Signs, digits and control characters below 32 pass for every type. Float adds one decimal
// separator and one E, and hex adds A to F in either case. Without EditorEnabled, backspace and
// every character from 32 to 255 are refused, so only the other control keys get through.
bool TCtlCustomSpinEdit::IsValidChar(char32_t Key) {
    const char Dec = FormatSettings().DecimalSeparator;
    bool Ok = Key == '+' || Key == '-' || (Key >= '0' && Key <= '9') || Key < 32;
    if (!Ok && FValueType == vtFloat) {
        if ((Key == '.' || Key == char32_t(Dec)) && Text().find(Dec) == std::string::npos)
            Ok = true;
        else if ((Key == 'E' || Key == 'e') && UpperCase(Text()).find('E') == std::string::npos)
            Ok = true;
    }
    if (!Ok && FValueType == vtHex) Ok = (Key >= 'A' && Key <= 'F') || (Key >= 'a' && Key <= 'f');
    if (Ok && !FEditorEnabled && (Key == 8 || (Key >= 32 && Key <= 255))) Ok = false;
    return Ok;
}

void TCtlCustomSpinEdit::KeyDown(Word& Key, TShiftState Shift) {
    // The arrow keys step the value, and the key is zeroed so the native edit ignores it.
    if (FArrowKeys && (Key == VK_UP || Key == VK_DOWN)) {
        if (Key == VK_UP)
            UpClick(this);
        else
            DownClick(this);
        Key = 0;
        return;
    }
    // The clipboard keys go through the checks instead of the native edit.
    const bool Ctrl = Shift.Contains(ssCtrl), Sh = Shift.Contains(ssShift);
    if ((Ctrl && Key == 'V') || (Sh && Key == VK_INSERT)) {
        PasteFromClipboard();
        Key = 0;
        return;
    }
    if ((Ctrl && Key == 'X') || (Sh && Key == VK_DELETE)) {
        CutToClipboard();
        Key = 0;
        return;
    }
    TCustomEdit::KeyDown(Key, Shift);
}

// A refused key is zeroed and beeps. Enter and Escape are also sent to the parent form as dialog
// keys, after the edit has seen them; only Enter is then zeroed.
void TCtlCustomSpinEdit::KeyPress(char32_t& Key) {
    if (!IsValidChar(Key)) {
        Key = 0;
        MessageBeep();
    }
    if (Key == '.') Key = char32_t(FormatSettings().DecimalSeparator);
    if (Key != 0) TCustomEdit::KeyPress(Key);
    if (Key == '\r' || Key == 27) {
        if (TCustomForm* Form = GetParentForm(this)) {
            const Word VK = Key == '\r' ? VK_RETURN : VK_ESCAPE;
            Form->Perform(CM_DIALOGKEY, VK, 0);
            if (Key == '\r') Key = 0;
        }
    }
}

// The selection is replaced first. If the whole trimmed text then fails TryStrToFloat, whatever
// the value type, SetValue restores and reformats the old value.
void TCtlCustomSpinEdit::PasteText(const std::string& Value) {
    if (!FEditorEnabled || ReadOnly()) return;
    const double Old = GetValue();
    SetSelText(Value);
    double Parsed;
    if (!TryStrToFloat(Trim(Text()), Parsed)) SetValue(Old);
}

void TCtlCustomSpinEdit::PasteFromClipboard() {
    if (!FEditorEnabled || ReadOnly()) return;
    PasteText(Clipboard()->AsText());
}

// Does nothing when the selection is empty.
void TCtlCustomSpinEdit::CutToClipboard() {
    if (!FEditorEnabled || ReadOnly() || SelLength() == 0) return;
    Clipboard()->SetAsText(SelText());
    ClearSelection();
}

// FFocused is set before ReshowFocusedText so that the text switches to its editing form.
void TCtlCustomSpinEdit::DoEnter() {
    FFocused = true;
    ReshowFocusedText();
    TCustomEdit::DoEnter();
}

// FFocused is cleared first, so the text goes back to the display format. With CheckOnExit outside
// design time, MinValue 0, MaxValue 10 and a value of 12, CheckValue returns 10, which differs
// from 12, so ERangeError is raised. On any error, focus is reclaimed with all the text selected,
// the exception is rethrown, and TCustomEdit::DoExit does not run.
void TCtlCustomSpinEdit::DoExit() {
    FFocused = false;
    ReshowFocusedText();
    try {
        if (FCheckOnExit && !ComponentState().Contains(csDesigning)) {
            const double V = GetValue();
            if (CheckValue(V) != V) throw ERangeError(Format(SRangeError, {FMinValue, FMaxValue}));
            SetValue(V);
        }
    } catch (...) {
        FFocused = true;
        SelectAll();
        if (CanFocus()) SetFocus();
        throw;
    }
    TCustomEdit::DoExit();
}

void TCtlCustomSpinEdit::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
    case WM_VSCROLL:
        // Only scroll messages from this edit's own up-down are handled here; others reach the
        // base class. The high word carries the signed position, 1 for up and -1 for down.
        // FInScroll keeps a nested scroll from stepping again, and resetting the position to 0
        // lets the next press report its direction again.
        if (FUpDown != nullptr && Message.LParam == reinterpret_cast<LPARAM>(FUpDown)) {
            if ((Message.WParam & 0xFFFF) == SB_THUMBPOSITION && !FInScroll) {
                const int Pos = std::int16_t(std::uint16_t(Message.WParam >> 16));
                FInScroll = true;
                try {
                    if (Pos > 0) UpClick(this);
                    if (Pos < 0) DownClick(this);
                } catch (...) {
                    FInScroll = false;
                    FUpDown->SetPosition(0);
                    throw;
                }
                FInScroll = false;
                FUpDown->SetPosition(0);
            }
            return;
        }
        break;
    case WM_PASTE: // from the context menu: the same checks as the keys
        PasteFromClipboard();
        return;
    case WM_CUT:
        CutToClipboard();
        return;
    // Changes to enabled state, font and bidi mode rerun SetBounds, so the minimum height, the
    // button side and the buttons' enabled state follow them.
    case CM_ENABLEDCHANGED:
    case CM_FONTCHANGED:
    case CM_BIDIMODECHANGED:
        TCustomEdit::Dispatch(Message);
        SetBounds(Left(), Top(), Width(), Height());
        return;
    default:
        break;
    }
    TCustomEdit::Dispatch(Message);
}

// ---------------------------------------------------------------------------
// TCtlSpinEdit

TCtlSpinEdit::TCtlSpinEdit(TComponent* AOwner) : TCtlCustomSpinEdit(AOwner) {}

// The value is clamped first. Float without a DisplayFormat uses FDecimal fixed digits with no
// grouping, and hex uses at least one digit. Whole-number types round half to even, so 2.5 shows
// as 2 and 3.5 as 4.
void TCtlSpinEdit::SetValueImpl(double X) {
    X = CheckValue(X);
    switch (FValueType) {
    case vtFloat:
        if (!FDisplayFormat.empty())
            SetText(SpinFormatFloat(FDisplayFormat, X));
        else
            SetText(FloatToTextFixed(X, FDecimal, FormatSettings().DecimalSeparator, 0));
        break;
    case vtHex:
        SetText(IntToHex(RoundHalfEven(X), 1));
        break;
    case vtInteger:
        SetText(IntToStr(RoundHalfEven(X)));
        break;
    }
    // While focused, the display text is replaced at once by the editing form.
    ReshowFocusedText();
}

// Applies only to a focused float edit with a DisplayFormat. The editing format keeps FDecimal
// optional decimals with no grouping; with FDecimal 2 it is "0.##", so 1234.5 shows as "1234.5"
// instead of "1,234.5".
void TCtlSpinEdit::ReshowFocusedText() {
    if (FValueType != vtFloat || !FFocused || FDisplayFormat.empty()) return;
    const std::string Editing = FDecimal == 0 ? "0" : "0." + std::string(FDecimal, '#');
    const double V = GetValue();
    SetText(SpinFormatFloat(Editing, V));
}

// Text that fails to parse reads as MinValue, rounded for the whole-number types, and so does
// empty text when there is no DisplayFormat.
double TCtlSpinEdit::GetValue() {
    const TFormatSettings& FS = FormatSettings();
    const char Dec = FS.DecimalSeparator, Thou = FS.ThousandSeparator;
    double V = 0;
    switch (FValueType) {
    case vtFloat: {
        std::string S = Trim(Text());
        if (!FDisplayFormat.empty()) {
            // With a DisplayFormat, thousands separators are removed, and a "." or "," that is not
            // the thousands separator becomes the decimal separator. For example, with "." as the
            // decimal separator and "," for thousands, "1,234.5" reads as 1234.5. Empty text reads
            // as 0 and a lone "-" as -0.
            if (Thou != Dec) S.erase(std::remove(S.begin(), S.end(), Thou), S.end());
            for (char& C : S)
                if ((C == '.' || C == ',') && C != Thou) C = Dec;
            if (S.empty()) S = "0";
            if (S == "-") S = "-0";
        }
        return TryStrToFloat(S, V) ? V : FMinValue;
    }
    case vtHex: {
        std::int64_t N;
        // The "$" prefix makes TryStrToInt64 read the text as hex.
        return TryStrToInt64("$" + Text(), N) ? double(N) : double(RoundHalfEven(FMinValue));
    }
    case vtInteger: {
        std::int64_t N;
        return TryStrToInt64(Text(), N) ? double(N) : double(RoundHalfEven(FMinValue));
    }
    }
    // Reached only for a value-type value outside the three cases above.
    return FMinValue;
}

// A later call returns at once. The base class is registered with no properties of its own; every
// edit property is published on TCtlSpinEdit through the base's accessors, with defaults matching
// the field initialisers.
void RegisterSpinEditClasses() {
    if (ClassPropertiesRegistered("TCtlSpinEdit")) return;
    using E = TCtlCustomSpinEdit;
    TPublishedProperties<E>("TCtlCustomSpinEdit", "TCustomEdit").Register();
    TPublishedProperties<TCtlSpinEdit>("TCtlSpinEdit", "TCtlCustomSpinEdit")
        .Boolean("CheckOnExit", &E::CheckOnExit, &E::SetCheckOnExit)
        .Default(0)
        .Boolean("CheckMinValue", &E::CheckMinValue, &E::SetCheckMinValue)
        .Stored(&E::IsCheckMinValueStored)
        .Boolean("CheckMaxValue", &E::CheckMaxValue, &E::SetCheckMaxValue)
        .Stored(&E::IsCheckMaxValueStored)
        .Enumeration("Alignment", &E::Alignment, &E::SetAlignment,
                     {"taLeftJustify", "taRightJustify", "taCenter"})
        .Default(taLeftJustify)
        .Boolean("ArrowKeys", &E::ArrowKeys, &E::SetArrowKeys)
        .Default(1)
        .String("DisplayFormat", &E::DisplayFormat, &E::SetDisplayFormat)
        .Stored(&E::IsDisplayFormatStored)
        .Enumeration("ButtonKind", &E::ButtonKind, &E::SetButtonKind,
                     {"bkStandard", "bkDiagonal", "bkClassic"})
        .Default(bkDiagonal)
        .Integer("Decimal", &E::Decimal, &E::SetDecimal)
        .Default(2)
        .Boolean("EditorEnabled", &E::EditorEnabled, &E::SetEditorEnabled)
        .Default(1)
        .Float("Increment", &E::Increment, &E::SetIncrement)
        .Default(1.0)
        .Float("MaxValue", &E::MaxValue, &E::SetMaxValue)
        .Float("MinValue", &E::MinValue, &E::SetMinValue)
        .Enumeration("ValueType", &E::ValueType, &E::SetValueType,
                     {"vtInteger", "vtFloat", "vtHex"})
        .Default(E::vtInteger)
        .Float(
            "Value", [](E& S) { return S.Value(); }, [](E& S, double V) { S.SetValue(V); })
        .Register();
    RegisterClass<TCtlSpinEdit>("TCtlSpinEdit");
    using SB = TCtlSpinButton;
    // The glyphs are published as owned objects without setters, so the stream fills the existing
    // bitmaps.
    TPublishedProperties<SB>("TCtlSpinButton", "TGraphicControl")
        .Enumeration("ButtonStyle", &SB::ButtonStyle, &SB::SetButtonStyle,
                     {"sbsDefault", "sbsClassic"})
        .Default(sbsDefault)
        .Class("DownGlyph", &SB::DownGlyph)
        .Class("UpGlyph", &SB::UpGlyph)
        .Component("FocusControl", &SB::FocusControl, &SB::SetFocusControl)
        .Register();
    RegisterClass<SB>("TCtlSpinButton");
}
