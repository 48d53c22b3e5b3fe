/*
 * Implements the base controls. TControl lives in its parent's coordinates and pixels. TWinControl
 * owns a native widget through the bridge, holds child controls, paints into its own pixel buffer
 * and aligns its children. TGraphicControl is painted by its parent. Messages go through Perform
 * to WindowProc (WndProc by default), then Dispatch and DefaultHandler; a TWinControl first routes
 * mouse messages to the lightweight child under the pointer. Focus, mouse capture and keyboard
 * shift state are file-level globals shared by every control. A small message-handler table sits
 * in a read-only memory page and is found by class name.
 */
#include "platform/forms/Controls.h"
#include "platform/forms/ActnList.h"

#include <atomic>

#include "platform/base/Exception.h"
#include "platform/base/Memory.h"
#include "platform/forms/Application.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Hooks.h"
#include "platform/forms/QtBridge.h"
#include "platform/graphics/QtSupport.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>
#include <cstring>

namespace {

// The control with keyboard focus; changes go through ChangeFocus so that the old and new controls
// hear of them.
TWinControl* GFocused = nullptr;
// Set on a press in a csCaptureMouse control, and dropped on a release that leaves no button down.
TControl* GCapture = nullptr;
// Set from outside through SetKeyboardShiftState; mouse messages take their Alt bit from here.
TShiftState GKeyboardShift;

// Backing buffers (and the temporary buffers of children painted on their
// parent) are limited to this many pixels: more would only come from absurd
// bounds.
constexpr std::int64_t MaxBufferPixels = std::int64_t(8192) * 8192;

// Focus is stored before either message, so handlers see the new value. WM_SETFOCUS goes out only
// if the old control's WM_KILLFOCUS left focus on New.
void ChangeFocus(TWinControl* New) {
    TWinControl* Old = GFocused;
    if (Old == New) return;
    GFocused = New;
    if (Old != nullptr) Old->Perform(WM_KILLFOCUS, 0, 0);
    if (New != nullptr && GFocused == New) New->Perform(WM_SETFOCUS, 0, 0);
}

// Whether C1 stacks before C2, counting from the edge of one alignment inward. Top and left sort
// by smaller position; bottom and right by the farther far edge. An equal top or left puts C1
// after C2; an equal bottom or right edge puts it before.
bool InsertBefore(const TControl* C1, const TControl* C2, TAlign AAlign) {
    switch (AAlign) {
    case alTop:
        return C1->Top() < C2->Top();
    case alBottom:
        return C1->Top() + C1->Height() >= C2->Top() + C2->Height();
    case alLeft:
        return C1->Left() < C2->Left();
    case alRight:
        return C1->Left() + C1->Width() >= C2->Left() + C2->Width();
    default:
        return false;
    }
}

} // namespace

// Mouse flags carry no Alt bit, so Alt comes from the stored keyboard state.
TShiftState KeysToShiftState(WPARAM Keys) {
    TShiftState S;
    if (Keys & MK_SHIFT) S.Include(ssShift);
    if (Keys & MK_CONTROL) S.Include(ssCtrl);
    if (Keys & MK_LBUTTON) S.Include(ssLeft);
    if (Keys & MK_RBUTTON) S.Include(ssRight);
    if (Keys & MK_MBUTTON) S.Include(ssMiddle);
    if (GKeyboardShift.Contains(ssAlt)) S.Include(ssAlt);
    return S;
}

TShiftState KeyboardStateToShiftState() {
    return GKeyboardShift;
}
void SetKeyboardShiftState(TShiftState State) {
    GKeyboardShift = State;
}

TWinControl* FindFocusedControl() {
    return GFocused;
}
TControl* GetCaptureControl() {
    return GCapture;
}
void SetCaptureControl(TControl* Control) {
    GCapture = Control;
}

// A focus-out clears focus only when Control still holds it, so a late focus-out from an earlier
// widget cannot undo a newer focus.
void NotifyNativeFocus(TWinControl* Control, bool FocusIn) {
    if (FocusIn) {
        if (GFocused != Control) ChangeFocus(Control);
    } else if (GFocused == Control) {
        ChangeFocus(nullptr);
    }
}

// Walks to the topmost parent. The result is null when that control is not a form, and is the
// control itself for a form without a parent.
TCustomForm* GetParentForm(const TControl* Control) {
    if (Control == nullptr) return nullptr;
    const TControl* Top = Control;
    while (Top->Parent() != nullptr)
        Top = Top->Parent();
    return dynamic_cast<TCustomForm*>(const_cast<TControl*>(Top));
}

// ---------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
    // Perform sends through WindowProc, so code that replaces it sees every message before WndProc
    // does.
    WindowProc = [this](TMessage& M) { WndProc(M); };
    // Each change to the font, including a copy from the parent, reaches FontChanged.
    FFont.OnChange = [this](TObject*) { FontChanged(); };
}

TControl::~TControl() {
    Destroying();
    // The action, the WindowProc registrations and the capture that refer to this control are
    // released before it leaves its parent.
    SetAction(nullptr);
    WindowProcTargetDestroyed(&WindowProc);
    if (GCapture == this) GCapture = nullptr;
    if (FParent != nullptr) FParent->RemoveControl(this);
}

TComponent* TControl::GetParentComponent() const {
    return FParent;
}

// Refuses the control itself and any of its descendants as parent, either of which would close a
// loop: a panel P holding a panel Q cannot take Q as its parent.
void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent) return;
    if (static_cast<TControl*>(AParent) == this)
        throw EInvalidOperation("A control cannot have itself as its parent");
    if (auto* Self = dynamic_cast<TWinControl*>(this);
        Self != nullptr && AParent != nullptr && Self->ContainsControl(AParent))
        throw EInvalidOperation("A control cannot have itself as its parent");
    if (FParent != nullptr) FParent->RemoveControl(this);
    // InsertControl sets FParent, so the field is not written here.
    if (AParent != nullptr) AParent->InsertControl(this);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Negative sizes become 0 before the unchanged check, so (0, 0, -5, 10) matches a control
    // already at (0, 0, 0, 10).
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
    const bool Sized = AWidth != FWidth || AHeight != FHeight;
    // The parent is invalidated for the old place here and, through Invalidate below, for the new
    // one.
    if (FParent != nullptr) FParent->Invalidate();
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    // The anchor distances are taken afresh from the new bounds at the next alignment, so the
    // control is not moved back to the old ones.
    FAnchorsValid = false;
    Invalidate();
    Perform(WM_WINDOWPOSCHANGED, 0, 0);
    RequestAlign();
    // OnResize fires for a change of size, not for a move.
    if (Sized) Resize();
}

// Stores the bounds alone, without messages or alignment; callers send those themselves.
void TControl::UpdateBoundsFromNative(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    FWidth = std::max(AWidth, 0);
    FHeight = std::max(AHeight, 0);
    FAnchorsValid = false;
}

void TControl::SetClientWidth(int V) {
    // Keeps the frame: with Width 100 and ClientWidth 96, SetClientWidth(200) sets Width 204.
    SetWidth(FWidth - ClientWidth() + V);
}
void TControl::SetClientHeight(int V) {
    SetHeight(FHeight - ClientHeight() + V);
}

void TControl::SetAlign(TAlign Value) {
    if (Value == FAlign) return;
    FAlign = Value;
    RequestAlign();
}

void TControl::SetAnchors(TAnchors Value) {
    FAnchors = Value;
    FAnchorsValid = false;
}

void TControl::RequestAlign() {
    // The parent aligns with this control as the changed one, which has its anchor distances
    // recorded again.
    if (FParent != nullptr) FParent->AlignControl(this);
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible) return;
    FVisible = Value;
    Perform(CM_VISIBLECHANGED, WPARAM(Value), 0);
    RequestAlign();
    if (FParent != nullptr) FParent->Invalidate();
}

void TControl::Show() {
    // The parent is asked first; TWinControl::ShowControl passes the request up its own chain.
    if (FParent != nullptr) FParent->ShowControl(this);
    SetVisible(true);
}

void TWinControl::ShowControl(TControl* AControl) {
    if (Parent() != nullptr) Parent()->ShowControl(this);
}

void TControl::Hide() {
    SetVisible(false);
}

bool TControl::Showing() const {
    // True when this control is visible and its parent is showing, which tests each windowed
    // parent up to the top-level one.
    return FVisible && FParent != nullptr && FParent->Showing();
}

void TControl::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetText(const std::string& Value) {
    if (Value == FText) return;
    FText = Value;
    Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetColor(TColor Value) {
    // Setting a colour, even the present one, ends ParentColor.
    if (Value == FColor) {
        FParentColor = false;
        return;
    }
    FColor = Value;
    FParentColor = false;
    Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool Value) {
    if (Value == FParentColor) return;
    FParentColor = Value;
    if (Value) ParentColorChanged();
}

void TControl::ParentColorChanged() {
    // Copies the parent's colour and sends CM_COLORCHANGED only when the colour differs.
    // ParentColor is left true whatever that message's handlers did.
    if (!FParentColor || FParent == nullptr) return;
    if (FColor != FParent->FColor) {
        FColor = FParent->FColor;
        Perform(CM_COLORCHANGED, 0, 0);
    }
    FParentColor = true;
}

void TControl::FontChanged() {
    // A change the control makes to its own font ends ParentFont. A copy from the parent runs with
    // FSettingParentFont set and keeps it.
    if (!FSettingParentFont) FParentFont = false;
    Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool Value) {
    if (Value == FParentFont) return;
    FParentFont = Value;
    if (Value) ParentFontChanged();
}

void TControl::ParentFontChanged() {
    if (!FParentFont || FParent == nullptr) return;
    FSettingParentFont = true;
    // Assign fires the font's OnChange, which sends CM_FONTCHANGED through FontChanged.
    FFont.Assign(FParent->FFont);
    FSettingParentFont = false;
}

void TControl::SetShowHint(bool Value) {
    FShowHint = Value;
    // An explicit value stops following the parent.
    FParentShowHint = false;
}

void TControl::SetParentShowHint(bool Value) {
    FParentShowHint = Value;
    // The parent's value is copied now; InsertControl copies it again when the control joins a
    // parent.
    if (Value && FParent != nullptr) FShowHint = FParent->FShowHint;
}

void TControl::SetBiDiMode(TBiDiMode Value) {
    if (Value == FBiDiMode) return;
    FBiDiMode = Value;
    Perform(CM_BIDIMODECHANGED, 0, 0);
}

void TControl::SetCursor(TCursor Value) {
    if (Value == FCursor) return;
    FCursor = Value;
    Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::WndProc(TMessage& Message) {
    // A press or a key takes the control's hint away.
    if (Application != nullptr && Application->HintWindow() != nullptr &&
        ((Message.Msg >= WM_KEYDOWN && Message.Msg <= WM_SYSKEYUP) ||
         Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_RBUTTONDOWN ||
         Message.Msg == WM_MBUTTONDOWN))
        Application->CancelHint();
    Dispatch(Message);
}

// Mouse cases break to DefaultHandler afterwards; the notification cases return without it.
void TControl::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
    // Mouse messages go on to the default handling afterwards, so that a
    // native control (an edit, a combo box, a slider) sees the pointer too.
    case WM_LBUTTONDOWN:
        // csClicked records a press on a control that takes click events; the release decides
        // whether it was a click.
        if (FControlStyle.Contains(csClickEvents)) FControlState.Include(csClicked);
        DoMouseDown(Message, mbLeft, {});
        break;
    case WM_LBUTTONDBLCLK:
        // On a double click, DblClick fires before OnMouseDown.
        if (FControlStyle.Contains(csClickEvents)) DblClick();
        DoMouseDown(Message, mbLeft, {ssDouble});
        break;
    case WM_RBUTTONDOWN:
        DoMouseDown(Message, mbRight, {});
        break;
    case WM_RBUTTONDBLCLK:
        DoMouseDown(Message, mbRight, {ssDouble});
        break;
    case WM_MBUTTONDOWN:
        DoMouseDown(Message, mbMiddle, {});
        break;
    case WM_MBUTTONDBLCLK:
        DoMouseDown(Message, mbMiddle, {ssDouble});
        break;
    case WM_LBUTTONUP: {
        if (FControlState.Contains(csClicked)) {
            FControlState.Exclude(csClicked);
            // The click belongs to a release inside the control only.
            if (PtInRect(ClientRect(), PointFromLParam(Message.LParam))) Click();
        }
        DoMouseUp(Message, mbLeft);
        break;
    }
    case WM_RBUTTONUP:
        DoMouseUp(Message, mbRight);
        break;
    case WM_MBUTTONUP:
        DoMouseUp(Message, mbMiddle);
        break;
    case WM_MOUSEMOVE: {
        // csNoStdEvents skips OnMouseMove, but the message still reaches DefaultHandler.
        if (!FControlStyle.Contains(csNoStdEvents)) {
            const TPoint P = PointFromLParam(Message.LParam);
            MouseMove(KeysToShiftState(Message.WParam), P.X, P.Y);
        }
        break;
    }
    case CM_MOUSEENTER:
        MouseEnter();
        return;
    case CM_MOUSELEAVE:
        MouseLeave();
        return;
    case CM_HITTEST:
        // A nonzero result claims the point. ControlAtPos passes over a control that answers zero.
        Message.Result = HTCLIENT;
        return;
    case CM_PARENTCOLORCHANGED:
        ParentColorChanged();
        return;
    case CM_PARENTFONTCHANGED:
        ParentFontChanged();
        return;
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
    case CM_ENABLEDCHANGED:
    case CM_BIDIMODECHANGED:
        // Each of these changes notifies and repaints the control.
        Changed();
        Invalidate();
        return;
    default:
        break;
    }
    DefaultHandler(Message);
}

void TControl::DefaultHandler(TMessage& Message) {
    // Only WM_NCHITTEST has a default result here; other messages keep the result they came with.
    if (Message.Msg == WM_NCHITTEST) Message.Result = HTCLIENT;
}

LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
    TMessage M{Msg, WParam, LParam, 0};
    // Without a WindowProc the message goes straight to Dispatch, past WndProc's hint check.
    if (WindowProc)
        WindowProc(M);
    else
        Dispatch(M);
    // The result starts at 0, which is what a handler that leaves it alone returns.
    return M.Result;
}

void TControl::DoMouseDown(TMessage& Message, TMouseButton Button, TShiftState Extra) {
    // The capture is taken even with csNoStdEvents, so the control still receives the release.
    if (FControlStyle.Contains(csCaptureMouse)) SetCaptureControl(this);
    if (FControlStyle.Contains(csNoStdEvents)) return;
    const TPoint P = PointFromLParam(Message.LParam);
    TShiftState S = KeysToShiftState(Message.WParam);
    if (Extra.Contains(ssDouble)) S.Include(ssDouble);
    MouseDown(Button, S, P.X, P.Y);
}

void TControl::DoMouseUp(TMessage& Message, TMouseButton Button) {
    // Capture ends only when no button remains down: releasing the left button while the right one
    // is held keeps it.
    if (GCapture == this && (Message.WParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0)
        SetCaptureControl(nullptr);
    if (FControlStyle.Contains(csNoStdEvents)) return;
    const TPoint P = PointFromLParam(Message.LParam);
    MouseUp(Button, KeysToShiftState(Message.WParam), P.X, P.Y);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::MouseEnter() {
    FMouseInControl = true;
    if (Application != nullptr) Application->HintMouseMessage(this, true);
    if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::MouseLeave() {
    FMouseInControl = false;
    if (Application != nullptr) Application->HintMouseMessage(this, false);
    if (OnMouseLeave) OnMouseLeave(this);
}
void TControl::Resize() {
    if (OnResize) OnResize(this);
}
void TControl::Click() {
    // OnClick takes precedence; the action runs only without it, and not at design time.
    if (OnClick)
        OnClick(this);
    else if (FAction != nullptr && !ComponentState().Contains(csDesigning))
        FAction->Execute();
}

void TControl::SetAction(TBasicAction* Value) {
    if (Value == FAction) return;
    // The old action is unregistered first, so it no longer updates this control.
    if (FAction != nullptr) FAction->UnRegisterChanges(this);
    FAction = Value;
    if (FAction == nullptr) return;
    FAction->RegisterChanges(this);
    // CheckDefaults is true while loading, so values already read from the stream survive.
    ActionChange(FAction, ComponentState().Contains(csLoading));
}

void TControl::ActionChange(TObject* Sender, bool CheckDefaults) {
    auto* A = dynamic_cast<TCustomAction*>(Sender);
    if (A == nullptr) return;
    // With CheckDefaults, only properties still at their defaults change: an empty caption or
    // hint, or Enabled and Visible left true. A caption of "Open" set earlier stays.
    if (!CheckDefaults || Caption().empty()) SetCaption(A->Caption());
    if (!CheckDefaults || Enabled()) SetEnabled(A->Enabled());
    if (!CheckDefaults || Hint().empty()) SetHint(A->Hint());
    if (!CheckDefaults || Visible()) SetVisible(A->Visible());
}
void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TControl::Invalidate() {
    // A lightweight control has no surface of its own, so the whole parent is marked; a hidden
    // control marks nothing.
    if (FParent != nullptr && FVisible) FParent->Invalidate();
}
void TControl::Update() {
    // Painting happens in the parent's buffer, so updating this control means updating the parent.
    if (FParent != nullptr) FParent->Update();
}
void TControl::Repaint() {
    Invalidate();
    Update();
}

TPoint TControl::ClientOrigin() const {
    // Adds each Left and Top up to the top-level control, whose own position is used as is. A form
    // at (100, 50), a panel at (10, 20) in it and a button at (5, 5) in the panel give the button
    // (115, 75).
    if (FParent == nullptr) return {FLeft, FTop};
    const TPoint O = FParent->ClientOrigin();
    return {O.X + FLeft, O.Y + FTop};
}

TPoint TControl::ClientToScreen(const TPoint& P) const {
    const TPoint O = ClientOrigin();
    return {P.X + O.X, P.Y + O.Y};
}

TPoint TControl::ScreenToClient(const TPoint& P) const {
    const TPoint O = ClientOrigin();
    return {P.X - O.X, P.Y - O.Y};
}

// Adds each offset up to AParent; an AParent that is not an ancestor runs out of parents and
// throws. For a button at (5, 5) in a panel at (10, 20), the point (1, 1) becomes (16, 26) in the
// panel's parent.
TPoint TControl::ClientToParent(const TPoint& P, TWinControl* AParent) const {
    if (AParent == nullptr) AParent = FParent;
    if (AParent == nullptr) throw EInvalidOperation("Control has no parent window");
    TPoint R = P;
    const TControl* C = this;
    while (C != AParent) {
        if (C->FParent == nullptr) throw EInvalidOperation("Control has no parent window");
        R.X += C->FLeft;
        R.Y += C->FTop;
        C = C->FParent;
    }
    return R;
}

void TControl::BringToFront() {
    SetZOrder(true);
}
void TControl::SendToBack() {
    SetZOrder(false);
}

// Z order is list order: the end of a list is painted last and hit first, since ControlAtPos walks
// backward. Lightweight and windowed controls reorder only within their own lists, and a windowed
// control also raises or lowers its widget. A control without a parent moves only its widget.
void TControl::SetZOrder(bool TopMost) {
    if (FParent != nullptr) {
        auto Move = [&](auto& List, auto* Item) {
            auto It = std::find(List.begin(), List.end(), Item);
            if (It == List.end()) return;
            List.erase(It);
            if (TopMost)
                List.push_back(Item);
            else
                List.insert(List.begin(), Item);
        };
        if (auto* W = dynamic_cast<TWinControl*>(this)) {
            Move(FParent->FWinControls, W);
            if (W->FWidget != nullptr) BridgeRaise(W->FWidget, TopMost);
        } else {
            Move(FParent->FControls, this);
        }
        FParent->Invalidate();
        FParent->RequestAlign();
    } else if (auto* W = dynamic_cast<TWinControl*>(this); W != nullptr && W->FWidget != nullptr) {
        BridgeRaise(W->FWidget, TopMost);
    }
}

// ---------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {
    // Makes sure Application and Screen exist before the first window is built.
    InitForms();
    FControlStyle.Include(csAcceptsControls);
}

TWinControl::~TWinControl() {
    Destroying();
    WindowProcTargetDestroyed(&WindowProc);
    // A windowed control frees the controls it holds, whoever owns them.
    while (ControlCount() > 0) {
        // Children are freed last first. RemoveControl clears each child's parent before the
        // delete, so the child's destructor does not remove it a second time.
        TControl* C = Controls(ControlCount() - 1);
        RemoveControl(C);
        C->BeforeDestruction();
        delete C;
    }
    if (GFocused == this) GFocused = nullptr;
    // Focus and this control's widget go only after the children, whose widgets RemoveControl
    // already destroyed.
    DestroyHandle();
    if (Parent() != nullptr) Parent()->RemoveControl(this);
}

// Indices cover the lightweight controls first, then the windowed ones. With 2 lightweight and 3
// windowed, index 3 is FWinControls[1], and index 5 or more throws.
TControl* TWinControl::Controls(int Index) const {
    if (Index < 0 || Index >= ControlCount()) throw EListError("Control index out of bounds");
    if (std::size_t(Index) < FControls.size()) return FControls[std::size_t(Index)];
    return FWinControls[std::size_t(Index) - FControls.size()];
}

void TWinControl::InsertControl(TControl* AControl) {
    AControl->FParent = this;
    // A windowed control joins both the child list and the end of the tab order.
    if (auto* W = dynamic_cast<TWinControl*>(AControl)) {
        FWinControls.push_back(W);
        FTabList.push_back(W);
    } else {
        FControls.push_back(AControl);
    }
    AControl->FAnchorsValid = false;
    // The child takes the parent's colour and font now, if it follows them.
    AControl->Perform(CM_PARENTCOLORCHANGED, 0, 0);
    AControl->Perform(CM_PARENTFONTCHANGED, 0, 0);
    if (AControl->FParentShowHint) AControl->FShowHint = ShowHint();
    AlignControl(AControl);
    // A windowed child that is showing gets its widget created here.
    if (auto* W = dynamic_cast<TWinControl*>(AControl)) W->UpdateShowing();
    Invalidate();
}

void TWinControl::RemoveControl(TControl* AControl) {
    // A control that is not a child of this one is ignored.
    if (AControl == nullptr || AControl->FParent != this) return;
    if (auto* W = dynamic_cast<TWinControl*>(AControl)) {
        // Focus inside the removed windowed subtree is dropped, so it does not stay on a control
        // leaving the form.
        if (GFocused != nullptr && W->ContainsControl(GFocused)) ChangeFocus(nullptr);
        if (W->FWidget != nullptr) W->DestroyHandle();
        std::erase(FWinControls, W);
        std::erase(FTabList, W);
    } else {
        std::erase(FControls, AControl);
        // dynamic_cast fails on a control in its base destructor
        std::erase_if(FWinControls, [&](TWinControl* C) { return C == AControl; });
        std::erase_if(FTabList, [&](TWinControl* C) { return C == AControl; });
    }
    if (FCaptureControl == AControl) FCaptureControl = nullptr;
    if (FMouseControl == AControl) FMouseControl = nullptr;
    AControl->FParent = nullptr;
    // No realign or repaint while this control itself is being destroyed.
    if (!ComponentState().Contains(csDestroying)) {
        Realign();
        Invalidate();
    }
}

bool TWinControl::ContainsControl(const TControl* Control) const {
    // Walks Control's parent chain; a control contains itself.
    for (const TControl* C = Control; C != nullptr; C = C->Parent())
        if (C == this) return true;
    return false;
}

// Windowed children are checked first when allowed, each list from its end, so the topmost control
// at Pos wins. CM_HITTEST gets the point relative to the child: Pos (30, 40) on a child at (20,
// 30) sends (10, 10), and a zero answer lets the search go on.
TControl* TWinControl::ControlAtPos(const TPoint& Pos, bool AllowDisabled,
                                    bool AllowWinControls) const {
    auto Hit = [&](TControl* C) {
        return C->FVisible && (AllowDisabled || C->FEnabled) && PtInRect(C->BoundsRect(), Pos) &&
               C->Perform(CM_HITTEST, 0, PointToLParam({Pos.X - C->FLeft, Pos.Y - C->FTop})) != 0;
    };
    if (AllowWinControls)
        for (auto It = FWinControls.rbegin(); It != FWinControls.rend(); ++It)
            if (Hit(*It)) return *It;
    for (auto It = FControls.rbegin(); It != FControls.rend(); ++It)
        if (Hit(*It)) return *It;
    return nullptr;
}

HWND TWinControl::Handle() {
    HandleNeeded();
    return FHandle;
}

// Parent widgets are made first, from the top down, so each widget is created inside its parent's.
// The fresh widget is marked invalid so that its first paint fills the buffer.
void TWinControl::HandleNeeded() {
    if (FHandle != nullptr) return;
    if (ComponentState().Contains(csDestroying))
        throw EInvalidOperation("Cannot create a window for a control being destroyed");
    QWidget* ParentWidget = nullptr;
    if (Parent() != nullptr) {
        Parent()->HandleNeeded();
        ParentWidget = Parent()->FWidget;
    }
    EnsureGuiApplication();
    TCreateParams P = GetCreateParams();
    FWidget = CreateNativeWidget(P, ParentWidget);
    FHandle = AllocateControlHandle(this);
    BridgeAttach(FWidget, this, P);
    FInvalid = true;
    NativeWidgetCreated();
    Perform(WM_CREATE, 0, 0);
    // Only top-level windows get size limits.
    if (Parent() == nullptr) UpdateMinMaxInfo();
}

// The largest size starts as the screen's, and the tracking range as 0 to BridgeMaxWindowSize. A
// WM_GETMINMAXINFO handler can change them through the pointer in LParam before they go to the
// widget.
void TWinControl::UpdateMinMaxInfo() {
    if (FWidget == nullptr) return;
    TMinMaxInfo Info;
    const TRect Screen = BridgeScreenRect(false);
    Info.ptMaxSize = {Screen.Width(), Screen.Height()};
    Info.ptMaxPosition = {0, 0};
    Info.ptMinTrackSize = {0, 0};
    Info.ptMaxTrackSize = {BridgeMaxWindowSize, BridgeMaxWindowSize};
    Perform(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&Info));
    BridgeSetSizeLimits(FWidget, Info.ptMinTrackSize.X, Info.ptMinTrackSize.Y,
                        Info.ptMaxTrackSize.X, Info.ptMaxTrackSize.Y);
}

// Children lose their widgets first. csDestroyingHandle is set while WM_DESTROY and
// NativeWidgetDestroying run, and FWidget is cleared before the widget is deleted, so code reached
// during the deletion finds no widget.
void TWinControl::DestroyHandle() {
    if (FHandle == nullptr) return;
    for (TWinControl* C : FWinControls)
        C->DestroyHandle();
    FControlState.Include(csDestroyingHandle);
    Perform(WM_DESTROY, 0, 0);
    NativeWidgetDestroying();
    QWidget* W = FWidget;
    FWidget = nullptr;
    BridgeDeleteWidget(W);
    ReleaseControlHandle(FHandle);
    FHandle = nullptr;
    FControlState.Exclude(csDestroyingHandle);
}

TCreateParams TWinControl::GetCreateParams() {
    TCreateParams P;
    CreateParams(P);
    return P;
}

void TWinControl::CreateParams(TCreateParams& Params) {
    Params.Caption = Text();
    Params.X = Left();
    Params.Y = Top();
    Params.Width = Width();
    Params.Height = Height();
    Params.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    // Only a control with a parent is a child window.
    if (Parent() != nullptr) Params.Style |= WS_CHILD;
    if (!Enabled()) Params.Style |= WS_DISABLED;
    if (FTabStop) Params.Style |= WS_TABSTOP;
    Params.WndParent = Parent();
}

QWidget* TWinControl::CreateNativeWidget(const TCreateParams& Params, QWidget* ParentWidget) {
    return BridgeCreatePlainWindow(this, Params, ParentWidget);
}

bool TWinControl::Showing() const {
    if (!Visible()) return false;
    // A top-level window counts as showing only when FTopLevel is set.
    if (Parent() == nullptr) return FTopLevel;
    return Parent()->Showing();
}

// Creates the widget only when the control is showing, and sends CM_SHOWINGCHANGED only on a
// change.
void TWinControl::UpdateShowing() {
    if (ComponentState().Contains(csDestroying)) return;
    const bool Show = Showing();
    if (Show) HandleNeeded();
    if (FWidget != nullptr) BridgeSetVisible(FWidget, Show);
    // Told once the window is up (or down), so that what a control does on
    // showing (a shaped window setting its shape) finds its window.
    if (Show != FShowing) {
        FShowing = Show;
        Perform(CM_SHOWINGCHANGED, 0, 0);
    }
    // A copy, because a child's showing handlers may change FWinControls.
    for (TWinControl* C : std::vector<TWinControl*>(FWinControls))
        C->UpdateShowing();
}

int TWinControl::TabOrder() const {
    // The position in the parent's tab list, or -1 without a parent.
    if (Parent() == nullptr) return -1;
    const auto& L = Parent()->FTabList;
    auto It = std::find(L.begin(), L.end(), this);
    return It == L.end() ? -1 : int(It - L.begin());
}

void TWinControl::SetTabOrder(int Value) {
    if (Parent() == nullptr) return;
    auto& L = Parent()->FTabList;
    auto It = std::find(L.begin(), L.end(), this);
    if (It == L.end()) return;
    L.erase(It);
    // Clamped after removal. In a list of 3, SetTabOrder(10) leaves 2 others and puts the control
    // at index 2, the end; a negative value puts it first.
    Value = std::clamp(Value, 0, int(L.size()));
    L.insert(L.begin() + Value, this);
}

bool TWinControl::Focused() const {
    return GFocused == this;
}

// Every control from this one up to, but not including, the form must be visible and enabled, and
// the form must be enabled; the form's own visibility is not checked. A control on no form cannot
// take focus.
bool TWinControl::CanFocus() const {
    TCustomForm* Form = GetParentForm(this);
    if (Form == nullptr) return false;
    for (const TControl* C = this; C != Form; C = C->Parent())
        if (!C->Visible() || !C->Enabled()) return false;
    return Form->Enabled();
}

void TWinControl::SetFocus() {
    if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    // The form records the control as its focused one before focus changes.
    if (TCustomForm* Form = GetParentForm(this); Form != nullptr && Form != this)
        Form->SetFocusedControl(this);
    ChangeFocus(this);
    if (FWidget != nullptr) BridgeSetFocus(FWidget);
}

void TWinControl::RemoveFocus() {
    TCustomForm* Form = GetParentForm(this);
    if (Form == nullptr || Form == this) return;
    // Acts when focus, or the form's ActiveControl, lies inside this control.
    const bool Holds = GFocused != nullptr && ContainsControl(GFocused);
    if (!Holds && !ContainsControl(Form->ActiveControl())) return;
    // The form keeps the keyboard: a hidden control that kept it would
    // take keys the user cannot see going anywhere (Space clicking a
    // button of a page that is gone).
    Form->SetFocusedControl(nullptr);
    if (Holds) ChangeFocus(Form);
    if (Form->NativeWidget() != nullptr) BridgeSetFocus(Form->NativeWidget());
}

// Depth first: each windowed child, then its own children in tab order, so a panel's controls
// follow the panel.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) const {
    for (TWinControl* C : FTabList) {
        List.push_back(C);
        C->GetTabOrderList(List);
    }
}

// Steps through the flattened tab list with wrap-around and tries each entry once, with CurControl
// last. A CurControl not in the list starts forward at the end, so the first step tries entry 0;
// backward, it starts at 0, so the first step tries the last entry.
TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward,
                                          bool CheckTabStop, bool CheckParent) const {
    std::vector<TWinControl*> List;
    GetTabOrderList(List);
    if (List.empty()) return nullptr;
    const int N = int(List.size());
    int Start = int(std::find(List.begin(), List.end(), CurControl) - List.begin());
    if (Start == N) Start = GoForward ? N - 1 : 0;
    int I = Start;
    for (int Step = 0; Step < N; ++Step) {
        I = GoForward ? (I + 1) % N : (I + N - 1) % N;
        TWinControl* C = List[std::size_t(I)];
        if ((!CheckTabStop || C->FTabStop) && (!CheckParent || C->Parent() == this) &&
            C->CanFocus())
            return C;
    }
    return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
    // Without the tab-stop test, the search is limited to direct children.
    if (TWinControl* C = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop))
        C->SetFocus();
}

void TWinControl::EnableAlign() {
    // Nested disabling counts up. Only the outermost EnableAlign realigns, and only if an
    // alignment was asked for in between; a level already at 0 stays there.
    if (FAlignLevel > 0 && --FAlignLevel == 0 && FControlState.Contains(csAlignmentNeeded))
        Realign();
}

void TWinControl::Realign() {
    AlignControl(nullptr);
}

void TWinControl::AlignControl(TControl* AControl) {
    // Deferred while alignment is disabled or the control is loading; csAlignmentNeeded keeps the
    // request for EnableAlign.
    if (FAlignLevel != 0 || ComponentState().Contains(csLoading)) {
        FControlState.Include(csAlignmentNeeded);
        return;
    }
    // DisableAlign and the decrement below bracket the work. Children whose SetBounds asks this
    // control to realign meanwhile only set csAlignmentNeeded, which the second Exclude clears.
    DisableAlign();
    FControlState.Exclude(csAlignmentNeeded);
    TRect R = ClientRect();
    AlignControls(AControl, R);
    FControlState.Exclude(csAlignmentNeeded);
    --FAlignLevel;
}

// Anchored controls go first. Aligned ones follow from the edges inward: top, bottom, left, right
// and last client, each taking its strip from Rect.
void TWinControl::AlignControls(TControl* AControl, TRect& Rect) {
    AdjustClientRect(Rect);
    const int CW = ClientWidth();
    const int CH = ClientHeight();
    // Anchored controls keep their distances to the right and bottom edges.
    for (int I = 0; I < ControlCount(); ++I) {
        TControl* C = Controls(I);
        if (C->FAlign != alNone) continue;
        // New or moved controls only record their distances: Left 300 and Width 80 in a client 400
        // wide give FAnchorRight 20.
        if (!C->FAnchorsValid || C == AControl) {
            C->FAnchorRight = CW - (C->FLeft + C->FWidth);
            C->FAnchorBottom = CH - (C->FTop + C->FHeight);
            C->FAnchorsValid = true;
            continue;
        }
        int L = C->FLeft, T = C->FTop, W = C->FWidth, H = C->FHeight;
        // With that distance, a client grown to 500 moves a right-anchored control to Left 400, or
        // stretches one anchored left and right to Width 180.
        if (C->FAnchors.Contains(akRight)) {
            if (C->FAnchors.Contains(akLeft))
                W = CW - C->FAnchorRight - L;
            else
                L = CW - C->FAnchorRight - W;
        }
        if (C->FAnchors.Contains(akBottom)) {
            if (C->FAnchors.Contains(akTop))
                H = CH - C->FAnchorBottom - T;
            else
                T = CH - C->FAnchorBottom - H;
        }
        if (L != C->FLeft || T != C->FTop || W != C->FWidth || H != C->FHeight) {
            C->SetBounds(L, T, W, H);
            // SetBounds cleared the flag. Setting it again keeps the recorded distances for the
            // next pass instead of taking them from the new bounds.
            C->FAnchorsValid = true;
        }
    }
    DoAlign(AControl, alTop, Rect);
    DoAlign(AControl, alBottom, Rect);
    DoAlign(AControl, alLeft, Rect);
    DoAlign(AControl, alRight, Rect);
    DoAlign(AControl, alClient, Rect);
}

// Collects the visible controls of one alignment in stacking order, then gives each a strip of
// Rect. The changed control is entered first, so the others are sorted around its new place.
void TWinControl::DoAlign(TControl* AControl, TAlign AAlign, TRect& Rect) {
    std::vector<TControl*> List;
    if (AControl != nullptr && AControl->FParent == this && AControl->FAlign == AAlign &&
        AControl->FVisible)
        List.push_back(AControl);
    for (int I = 0; I < ControlCount(); ++I) {
        TControl* C = Controls(I);
        if (C->FAlign != AAlign || !C->FVisible || C == AControl) continue;
        std::size_t J = 0;
        while (J < List.size() && !InsertBefore(C, List[J], AAlign))
            ++J;
        List.insert(List.begin() + std::ptrdiff_t(J), C);
    }
    for (TControl* C : List) {
        // Each control starts with the whole remaining rect. alClient keeps it, so several
        // client-aligned controls overlap.
        int L = Rect.Left, T = Rect.Top, W = Rect.Width(), H = Rect.Height();
        switch (AAlign) {
        case alTop:
            // Two top-aligned controls 30 and 40 high go to Top 0 and 30, leaving Rect from 70
            // down for the rest.
            H = C->FHeight;
            Rect.Top += H;
            break;
        case alBottom:
            H = C->FHeight;
            Rect.Bottom -= H;
            T = Rect.Bottom;
            break;
        case alLeft:
            W = C->FWidth;
            Rect.Left += W;
            break;
        case alRight:
            W = C->FWidth;
            Rect.Right -= W;
            L = Rect.Right;
            break;
        default:
            break;
        }
        // Clamped because Rect can be used up, leaving a negative width or height.
        C->SetBounds(L, T, std::max(W, 0), std::max(H, 0));
    }
}

// Bounds are stored before the widget is moved. WM_SIZE, handled in Dispatch, realigns the
// children, repaints and fires OnResize.
void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (ALeft == Left() && ATop == Top() && AWidth == Width() && AHeight == Height()) return;
    const bool Moved = ALeft != Left() || ATop != Top();
    const bool Sized = AWidth != Width() || AHeight != Height();
    if (Parent() != nullptr) Parent()->Invalidate();
    UpdateBoundsFromNative(ALeft, ATop, AWidth, AHeight);
    if (FWidget != nullptr) BridgeSetGeometry(FWidget, this);
    Perform(WM_WINDOWPOSCHANGED, 0, 0);
    if (Moved) Perform(WM_MOVE, 0, MakeLParam(ALeft, ATop));
    if (Sized) Perform(WM_SIZE, SIZE_RESTORED, MakeLParam(ClientWidth(), ClientHeight()));
    RequestAlign();
}

// Takes bounds from the widget with the same fields and messages as SetBounds, but without passing
// the geometry back to the widget.
void TWinControl::NativeBoundsChanged(int ALeft, int ATop, int AWidth, int AHeight) {
    const bool Moved = ALeft != Left() || ATop != Top();
    const bool Sized = AWidth != Width() || AHeight != Height();
    if (!Moved && !Sized) return;
    UpdateBoundsFromNative(ALeft, ATop, AWidth, AHeight);
    Perform(WM_WINDOWPOSCHANGED, 0, 0);
    if (Moved) Perform(WM_MOVE, 0, MakeLParam(ALeft, ATop));
    if (Sized) Perform(WM_SIZE, SIZE_RESTORED, MakeLParam(ClientWidth(), ClientHeight()));
    RequestAlign();
}

void TWinControl::SetEnabled(bool Value) {
    if (Value == Enabled()) return;
    TControl::SetEnabled(Value);
    if (FWidget != nullptr) BridgeSetEnabled(FWidget, Value);
    // Disabling drops focus held inside the control.
    if (!Value && GFocused != nullptr && ContainsControl(GFocused)) ChangeFocus(nullptr);
}

// The whole buffer is marked; the widget's repaint paints it later.
void TWinControl::Invalidate() {
    FInvalid = true;
    if (FWidget != nullptr) BridgeUpdate(FWidget);
}

void TWinControl::Update() {
    // Paints the buffer now if it is invalid, then has the widget repaint at once.
    PaintPending();
    if (FWidget != nullptr) BridgeRepaintNow(FWidget);
}

TCanvas* TWinControl::ControlCanvas() {
    // Made on first use over FSurface. Drawing outside a paint asks the widget to repaint; drawing
    // during a paint does not, since that paint is already under way.
    if (!FCanvas) {
        FCanvas = std::make_unique<TCanvas>(FSurface);
        FCanvas->OnChange = [this](TObject*) {
            if (!FPainting && FWidget != nullptr) BridgeUpdate(FWidget);
        };
    }
    EnsureBuffer();
    return FCanvas.get();
}

void TWinControl::EnsureBuffer() {
    const int W = std::max(ClientWidth(), 0);
    const int H = std::max(ClientHeight(), 0);
    // Rebuilt on a size change, or when the buffer is empty for a non-empty client area; the old
    // pixels are lost and the new ones are zero.
    if (W != FSurface.Width || H != FSurface.Height || (W > 0 && H > 0 && FBuffer.empty())) {
        // The limit is 8192 × 8192 = 67,108,864 pixels; a larger client area throws instead of
        // allocating.
        if (std::int64_t(W) * H > MaxBufferPixels)
            throw EOutOfResources("Control too large to paint");
        FBuffer.assign(std::size_t(W) * std::size_t(H), 0);
        FSurface = TPixelSurface{};
        // A zero width or height leaves an empty surface, which EraseBackground and PaintControls
        // skip.
        if (W > 0 && H > 0) {
            FSurface.Bits = reinterpret_cast<Byte*>(FBuffer.data());
            FSurface.Width = W;
            FSurface.Height = H;
            // Four bytes per pixel: a row of 300 pixels has a stride of 1200 bytes.
            FSurface.Stride = W * 4;
        }
        if (FCanvas) FCanvas->SetSurface(FSurface);
    }
}

void TWinControl::PaintPending() {
    // A paint is not nested inside another. FInvalid is cleared before painting, so an Invalidate
    // during the paint leaves it set for the next pass.
    if (!FInvalid || FPainting) return;
    EnsureBuffer();
    FPainting = true;
    FInvalid = false;
    try {
        Perform(WM_ERASEBKGND, 0, 0);
        Perform(WM_PAINT, 0, 0);
    } catch (...) {
        // The flag is reset on failure too; otherwise no later paint would run.
        FPainting = false;
        throw;
    }
    FPainting = false;
}

void TWinControl::EraseBackground() {
    // csOpaque controls cover their whole area themselves and skip the fill.
    if (FControlStyle.Contains(csOpaque) || !FSurface.Valid()) return;
    TCanvas* C = ControlCanvas();
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Color());
    C->FillRect(FSurface.BoundsRect());
}

void TWinControl::PaintControls() {
    if (!FSurface.Valid()) return;
    // A copy, because a control's paint handler may change FControls.
    for (TControl* C : std::vector<TControl*>(FControls)) {
        auto* G = dynamic_cast<TGraphicControl*>(C);
        if (G == nullptr || !C->Visible() || C->Width() <= 0 || C->Height() <= 0) continue;
        TRect Clip;
        // Only the part on the parent's surface is copied. A 50×20 control at (-10, 5) on a
        // 100×100 surface gets Clip (0, 5, 40, 25): rows 5 to 24 of the parent, 40 pixels wide, go
        // into rows 0 to 19 of its copy.
        if (!IntersectRect(Clip, C->BoundsRect(), FSurface.BoundsRect())) continue;
        if (std::int64_t(C->Width()) * C->Height() > MaxBufferPixels) continue;
        // The control paints on a copy of the pixels under it, so that what
        // it leaves alone shows the parent, and its own origin is (0, 0).
        std::vector<std::uint32_t> Pixels(std::size_t(C->Width()) * std::size_t(C->Height()));
        TPixelSurface S{reinterpret_cast<Byte*>(Pixels.data()), C->Width(), C->Height(),
                        C->Width() * 4};
        for (int Y = Clip.Top; Y < Clip.Bottom; ++Y)
            std::memcpy(S.Row(Y - C->Top()) + (Clip.Left - C->Left()), FSurface.Row(Y) + Clip.Left,
                        std::size_t(Clip.Width()) * 4);
        G->Canvas()->SetSurface(S);
        G->Canvas()->SetFont(*G->Font());
        G->Canvas()->Brush()->SetColor(G->Color());
        try {
            G->Perform(WM_PAINT, 0, 0);
        } catch (...) {
            // The surface is detached on failure too, so the canvas keeps no pointer into the
            // freed copy.
            G->Canvas()->SetSurface(TPixelSurface{});
            throw;
        }
        G->Canvas()->SetSurface(TPixelSurface{});
        // Only the clipped part goes back, so anything painted outside the parent's surface is
        // dropped.
        for (int Y = Clip.Top; Y < Clip.Bottom; ++Y)
            std::memcpy(FSurface.Row(Y) + Clip.Left, S.Row(Y - C->Top()) + (Clip.Left - C->Left()),
                        std::size_t(Clip.Width()) * 4);
    }
}

// Sends mouse messages to the lightweight child under the pointer, or to the one holding the
// capture, with coordinates made relative to it. Windowed children are not hit-tested. Routed
// stays false when no child is hit and for the wheel; this control then handles the message
// itself.
void TWinControl::MouseRouting(TMessage& Message, bool& Routed) {
    Routed = false;
    const TPoint P = PointFromLParam(Message.LParam);
    TControl* Target = nullptr;
    // A recorded capture counts only while that child still holds the global capture.
    if (FCaptureControl != nullptr && GCapture == FCaptureControl) {
        Target = FCaptureControl;
    } else {
        FCaptureControl = nullptr;
        Target = ControlAtPos(P, false, false);
    }
    // Enter and leave go out only on moves without capture, so a drag stays with its control even
    // when the pointer leaves it.
    if (Message.Msg == WM_MOUSEMOVE && Target != FMouseControl && FCaptureControl == nullptr) {
        TControl* Old = FMouseControl;
        FMouseControl = Target;
        if (Old != nullptr) Old->Perform(CM_MOUSELEAVE, 0, 0);
        if (Target != nullptr) Target->Perform(CM_MOUSEENTER, 0, 0);
        if (FWidget != nullptr) BridgeSetCursor(FWidget, Target ? Target->Cursor() : Cursor());
    }
    if (Target == nullptr || Message.Msg == WM_MOUSEWHEEL) return;
    TMessage M = Message;
    // A point (30, 40) reaches a child at (20, 30) as (10, 10).
    M.LParam = PointToLParam({P.X - Target->Left(), P.Y - Target->Top()});
    const bool Down = Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_RBUTTONDOWN ||
                      Message.Msg == WM_MBUTTONDOWN || Message.Msg == WM_LBUTTONDBLCLK;
    Target->WindowProc(M);
    // A child that took the capture on a press keeps receiving the following messages until it
    // lets go.
    if (Down && GCapture == Target) FCaptureControl = Target;
    if (GCapture != Target) FCaptureControl = nullptr;
    Message.Result = M.Result;
    Routed = true;
}

namespace {

void DefaultPrintClient(TWinControl* Control, TMessage& Message) {
    Control->DefaultHandler(Message);
}

// TWinControl's table, written once into a page of its own that is then
// made read-only.
const void* MakeWinControlTable() {
    // Layout: a 2-byte count, then one 2-byte message id per entry, then one handler pointer per
    // entry. With one entry, the id sits at offset 2 and the pointer at offset 4.
    static const std::pair<std::uint16_t, TWinControlMessageHandler> Entries[] = {
        {std::uint16_t(WM_PRINTCLIENT), DefaultPrintClient}};
    const std::uint16_t Count = std::uint16_t(std::size(Entries));
    const long Page = sysconf(_SC_PAGESIZE);
    void* P = mmap(nullptr, std::size_t(Page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (P == MAP_FAILED) throw std::bad_alloc();
    auto* B = static_cast<std::uint8_t*>(P);
    // Written and read with memcpy, because the pointers follow 2-byte fields and need not be
    // aligned.
    std::memcpy(B, &Count, sizeof Count);
    for (std::size_t I = 0; I < Count; ++I) {
        std::memcpy(B + 2 + 2 * I, &Entries[I].first, 2);
        std::memcpy(B + 2 + 2 * Count + sizeof(void*) * I, &Entries[I].second, sizeof(void*));
    }
    SetPageAccess(P, std::size_t(Page), TPageAccess::ReadOnly);
    return P;
}

} // namespace

const void* DynamicMethodTable(std::string_view ClassName) {
    // Only TWinControl has a table; any other name gives null.
    if (ClassName != "TWinControl") return nullptr;
    // Built on the first call; C++ runs this initialisation once even with concurrent callers.
    static const void* const Table = MakeWinControlTable(); // lives as long as the process
    return Table;
}

// A linear search of the ids; null when there is no table or no matching entry.
TWinControlMessageHandler FindDynamicHandler(const void* Table, std::uint16_t Msg) {
    if (Table == nullptr) return nullptr;
    const auto* B = static_cast<const std::uint8_t*>(Table);
    std::uint16_t Count = 0;
    std::memcpy(&Count, B, 2);
    for (std::size_t I = 0; I < Count; ++I) {
        std::uint16_t Index = 0;
        std::memcpy(&Index, B + 2 + 2 * I, 2);
        if (Index != Msg) continue;
        TWinControlMessageHandler H = nullptr;
        std::memcpy(&H, B + 2 + 2 * Count + sizeof(void*) * I, sizeof(void*));
        return H;
    }
    return nullptr;
}

void TWinControl::Dispatch(TMessage& Message) {
    const UINT Msg = Message.Msg;
    // A mouse message that a child took is not handled by this control.
    if (Msg >= WM_MOUSEFIRST && Msg <= WM_MOUSELAST) {
        bool Routed = false;
        MouseRouting(Message, Routed);
        if (Routed) return;
    }
    switch (Msg) {
    case WM_PAINT:
        // PaintWindow starts from the control's font and a solid brush of its colour, whatever an
        // earlier paint left on the canvas.
        if (FCanvas) {
            FCanvas->SetFont(*Font());
            FCanvas->Brush()->SetStyle(bsSolid);
            FCanvas->Brush()->SetColor(Color());
        }
        PaintWindow();
        // Lightweight children paint after the control, over its own drawing.
        PaintControls();
        return;
    case WM_PRINTCLIENT:
        if (auto H = FindDynamicHandler(DynamicMethodTable("TWinControl"), WM_PRINTCLIENT))
            H(this, Message);
        else
            DefaultHandler(Message);
        return;
    case WM_ERASEBKGND:
        EraseBackground();
        // A result of 1 says that the background was erased.
        Message.Result = 1;
        return;
    case WM_SIZE:
        Realign();
        Invalidate();
        Resize();
        return;
    case WM_SETFOCUS: {
        if (TCustomForm* Form = GetParentForm(this); Form != nullptr && Form != this)
            Form->SetFocusedControl(this);
        DoEnter();
        DefaultHandler(Message);
        return;
    }
    case WM_KILLFOCUS:
        DoExit();
        DefaultHandler(Message);
        return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // A key that a handler set to zero ends here.
        if (DoKeyDown(Message)) return;
        // Dialog keys (Tab, Return, Escape) go to the form before the
        // control's default, unless the control keeps them for itself.
        TCustomForm* Form = GetParentForm(this);
        const WPARAM K = Message.WParam;
        // Tab, Return and Escape count only on a plain key down; a nonzero answer from the form
        // means it used the key.
        if (Msg == WM_KEYDOWN && (K == VK_TAB || K == VK_RETURN || K == VK_ESCAPE) &&
            !WantsDialogKey(Word(K)) && Form != nullptr && Form->Perform(CM_DIALOGKEY, K, 0) != 0)
            return;
        // Alt with a letter or digit: the control whose caption marks it
        // as its hot key, anywhere on the form, takes it.
        if (Msg == WM_SYSKEYDOWN && ((K >= 'A' && K <= 'Z') || (K >= '0' && K <= '9')) &&
            Form != nullptr && Form->Perform(CM_DIALOGCHAR, K, 0) != 0)
            return;
        DefaultHandler(Message);
        return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (!DoKeyUp(Message)) DefaultHandler(Message);
        return;
    case WM_CHAR:
        if (!DoKeyPress(Message)) DefaultHandler(Message);
        return;
    case CM_MOUSELEAVE:
        // The lightweight child under the pointer leaves too; this control then leaves in
        // TControl::Dispatch.
        if (FMouseControl != nullptr) {
            TControl* Old = FMouseControl;
            FMouseControl = nullptr;
            Old->Perform(CM_MOUSELEAVE, 0, 0);
        }
        break;
    case CM_VISIBLECHANGED:
        UpdateShowing();
        // A control that became hidden gives up focus.
        if (!Visible()) RemoveFocus();
        break;
    case CM_CURSORCHANGED:
        if (FWidget != nullptr) BridgeSetCursor(FWidget, Cursor());
        return;
    case CM_BIDIMODECHANGED:
        if (FWidget != nullptr) BridgeSetRightToLeft(FWidget, UseRightToLeftReading());
        break;
    case CM_COLORCHANGED:
    case CM_FONTCHANGED: {
        // Children that follow the parent are told. The break then lets TControl::Dispatch mark
        // this control changed and repaint it.
        const UINT Notify = Msg == CM_COLORCHANGED ? CM_PARENTCOLORCHANGED : CM_PARENTFONTCHANGED;
        for (int I = 0; I < ControlCount(); ++I)
            Controls(I)->Perform(Notify, 0, 0);
        break;
    }
    case CM_PARENTCOLORCHANGED:
    case CM_PARENTFONTCHANGED:
        // The change of this control's own colour or font passes it on.
        break;
    default:
        break;
    }
    TControl::Dispatch(Message);
}

void TWinControl::DefaultHandler(TMessage& Message) {
    TControl::DefaultHandler(Message);
    // The bridge's default handling runs after the base default.
    BridgeDefaultHandler(this, Message);
}

bool TWinControl::DoKeyDown(TMessage& Message) {
    TCustomForm* Form = GetParentForm(this);
    // With KeyPreview on, the form sees the key first; true from it means the key was taken.
    if (Form != nullptr && Form != this && Form->KeyPreview() &&
        static_cast<TWinControl*>(Form)->DoKeyDown(Message))
        return true;
    if (FControlStyle.Contains(csNoStdEvents)) return false;
    Word Key = Word(Message.WParam);
    KeyDown(Key, KeyboardStateToShiftState());
    // A handler that sets Key to 0 has taken the key. Otherwise the key, possibly changed, is
    // written back for the default handling.
    if (Key == 0) return true;
    Message.WParam = Key;
    return false;
}

bool TWinControl::DoKeyUp(TMessage& Message) {
    TCustomForm* Form = GetParentForm(this);
    if (Form != nullptr && Form != this && Form->KeyPreview() &&
        static_cast<TWinControl*>(Form)->DoKeyUp(Message))
        return true;
    if (FControlStyle.Contains(csNoStdEvents)) return false;
    Word Key = Word(Message.WParam);
    KeyUp(Key, KeyboardStateToShiftState());
    if (Key == 0) return true;
    Message.WParam = Key;
    return false;
}

bool TWinControl::DoKeyPress(TMessage& Message) {
    TCustomForm* Form = GetParentForm(this);
    if (Form != nullptr && Form != this && Form->KeyPreview() &&
        static_cast<TWinControl*>(Form)->DoKeyPress(Message))
        return true;
    if (FControlStyle.Contains(csNoStdEvents)) return false;
    char32_t Key = char32_t(Message.WParam);
    KeyPress(Key);
    // As with keys, a character set to 0 is taken; any other value replaces the one in WParam.
    if (Key == 0) return true;
    Message.WParam = WPARAM(Key);
    return false;
}

void TWinControl::KeyDown(Word& Key, TShiftState Shift) {
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(Word& Key, TShiftState Shift) {
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char32_t& Key) {
    if (OnKeyPress) OnKeyPress(this, Key);
}
void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}

// ---------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}
TGraphicControl::~TGraphicControl() {
    Destroying();
    WindowProcTargetDestroyed(&WindowProc);
}

// A graphic control paints through Paint, on the canvas that its parent's PaintControls set up.
void TGraphicControl::Dispatch(TMessage& Message) {
    if (Message.Msg == WM_PAINT) {
        Paint();
        return;
    }
    TControl::Dispatch(Message);
}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

// Breadth first over windowed controls only, Control first: a form with a panel holding an edit
// sends to the form, the panel and the edit, and skips lightweight children.
void BroadcastToWindows(TWinControl* Control, UINT Msg, WPARAM WParam, LPARAM LParam) {
    std::vector<TWinControl*> All{Control};
    for (std::size_t I = 0; I < All.size(); ++I)
        for (int K = 0; K < All[I]->ControlCount(); ++K)
            if (auto* W = dynamic_cast<TWinControl*>(All[I]->Controls(K))) All.push_back(W);
    for (TWinControl* W : All)
        W->Perform(Msg, WParam, LParam);
}
