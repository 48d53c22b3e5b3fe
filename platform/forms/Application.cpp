/*
 * Creates and frees the global Application and Screen, and runs the application's message loop,
 * exception display, session-end query and control hints. InitForms builds Screen, then
 * Application, and connects thread-call wake-ups, a font watch and a theme listener. DoneForms
 * disconnects them, frees both objects and empties the queue. Run repeats HandleMessage, which
 * dispatches one queued message or, with none, idles: OnIdle, then pending worker calls, then a
 * bridge wait until the next timer. Hints start in HintMouseMessage. Two timers on the hidden
 * window, handled in WndProc, show and hide them, and free notifications drop a destroyed hint
 * control or window.
 */
#include "platform/forms/Application.h"
#include "platform/forms/PublishedProperties.h"

#include "platform/base/FileNames.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/DesktopServices.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/QtBridge.h"
#include "platform/forms/Screen.h"
#include "platform/graphics/FontDatabase.h"
#include "platform/graphics/QtSupport.h"
#include "platform/system/Thread.h"

#include <csignal>
#include <filesystem>
#include <system_error>
#include <vector>

// Both stay null until InitForms and go back to null in DoneForms; the free functions and
// callbacks here test them before use.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {
// The id AddDesktopThemeListener returned, kept so that DoneForms can remove the same listener;
// zero while none is registered.
int SysColorListener = 0;
} // namespace

// Gathers every control breadth-first before sending anything. All starts with the forms, and each
// windowed control appends its children as the walk reaches it, so a form holding a panel that
// holds a button gives form, panel, button.
void NotifySysColorChange() {
    if (Screen == nullptr) return;
    std::vector<TControl*> All;
    for (int I = 0; I < Screen->FormCount(); ++I)
        All.push_back(Screen->Forms(I));
    // An index rather than iterators, because push_back during the walk may reallocate All.
    for (std::size_t I = 0; I < All.size(); ++I) {
        if (auto* W = dynamic_cast<TWinControl*>(All[I]))
            for (int K = 0; K < W->ControlCount(); ++K)
                All.push_back(W->Controls(K));
    }
    // The message goes out only once the tree is collected: forms first, then each deeper level.
    for (TControl* C : All)
        C->Perform(CM_SYSCOLORCHANGE, 0, 0);
}

// A second call returns here, so each TWinControl constructor can call it at no cost.
void InitForms() {
    if (Application != nullptr) return;
    // A write past the user's file-size limit would end the program, and the
    // open banner with it; ignored, the write fails as on a full disk and the
    // save reports it.
    std::signal(SIGXFSZ, SIG_IGN);
    // A zero id means threads were not set up yet; the calling thread then becomes the main
    // thread.
    if (MainThreadID() == 0) InitThreads();
    RegisterFormsProperties();
    EnsureGuiApplication();
    Screen = new TScreen(nullptr);
    Application = new TApplication(nullptr);
    // A wake of the posted-message queue is passed to the bridge, so a wait in Idle can end when a
    // message is posted.
    SetMessageQueueWakeHook([] { BridgeWake(); });
    // The toolkit's own modal loops (message boxes, file dialogs) never pass
    // through our message loop: the wake-up serves the workers' calls itself,
    // so that an animation playing behind such a dialog goes on painting
    // instead of standing blank until the dialog closes.
    SetWakeMainThread([] {
        BridgeWake([] {
            // Worker calls are served only on the main thread and only while Application exists; a
            // wake on any other thread does nothing here.
            if (Application == nullptr || GetCurrentThreadId() != MainThreadID()) return;
            try {
                // A zero timeout serves the calls already queued without waiting for more. An
                // exception from one of them goes to HandleException and does not leave through
                // the toolkit's loop.
                CheckSynchronize(0);
            } catch (...) {
                Application->HandleException(Application);
            }
        });
    });
    BridgeInstallApplicationHooks();
    // A font installed or removed while the program runs: the screen's list
    // is read again and every window hears of it, as the window system
    // tells its windows.
    StartFontWatch([] {
        if (Screen == nullptr) return;
        // The font list is reset before the broadcast, so a window handling WM_FONTCHANGE reads
        // the new list.
        Screen->ResetFonts();
        for (int I = 0; I < Screen->FormCount(); ++I)
            BroadcastToWindows(Screen->Forms(I), WM_FONTCHANGE);
    });
    SysColorListener = AddDesktopThemeListener(NotifySysColorChange);
}

void DoneForms() {
    // The watch, the listener and the hooks go first, so none of their callbacks runs against an
    // Application or Screen that is being freed.
    StopFontWatch();
    RemoveDesktopThemeListener(SysColorListener);
    SysColorListener = 0;
    SetWakeMainThread(nullptr);
    SetMessageQueueWakeHook(nullptr);
    delete Application;
    Application = nullptr;
    delete Screen;
    Screen = nullptr;
    // Nothing posted for this application may reach the next one.
    TMsg M;
    // Removes messages until the queue is empty; the loop also ends once it has taken a WM_TIMER.
    while (PeekMessage(M, nullptr, 0, 0, PM_REMOVE) && M.message != WM_TIMER) {
    }
}

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication() {
    // Marked as destroying first, so a HintMouseMessage that arrives while owned forms are freed
    // is ignored. CancelHint kills the hint timers and drops the free notification before the
    // owned components go.
    Destroying();
    CancelHint();
    DestroyComponents();
    if (FHandle != nullptr) DeallocateHWnd(FHandle);
}

std::string TApplication::ExeName() const {
    // Reads the /proc/self/exe link. When the link cannot be read, the error code is set and the
    // result is an empty string.
    std::error_code Ec;
    const auto P = std::filesystem::read_symlink("/proc/self/exe", Ec);
    return Ec ? std::string() : P.string();
}

std::string TApplication::Title() const {
    if (!FTitle.empty()) return FTitle;
    // Without a set title, the stem of the executable path is used: "/opt/app/bin/viewer.bin"
    // gives "viewer".
    return std::filesystem::path(ExeName()).stem().string();
}

HWND TApplication::Handle() {
    // Made on first use. The hint timers are set on this handle, so their WM_TIMER messages reach
    // WndProc.
    if (FHandle == nullptr) FHandle = AllocateHWnd([this](TMessage& M) { WndProc(M); });
    return FHandle;
}

void TApplication::WndProc(TMessage& Message) {
    if (Message.Msg == WM_TIMER) {
        HintTimer(UINT_PTR(Message.WParam));
        return;
    }
    if (Message.Msg == WM_ACTIVATEAPP) {
        const bool Value = Message.WParam != 0;
        // A repeat of the current state is dropped, so neither event fires twice and the top-level
        // windows are not told again.
        if (Value == FActive) return;
        FActive = Value;
        if (Value && OnActivate) OnActivate(this);
        if (!Value && OnDeactivate) OnDeactivate(this);
        // Every top-level window hears of it, as the system tells them all.
        for (HWND Wnd : TopLevelWindows())
            SendMessage(Wnd, WM_ACTIVATEAPP, Message.WParam, 0);
    }
}

void TApplication::SetApplicationActive(bool Value) {
    // Goes through WndProc, so the repeat check and the broadcast apply to the bridge's calls too.
    SendMessage(Handle(), WM_ACTIVATEAPP, Value ? 1 : 0, 0);
}

void TApplication::FormDestroyed(TCustomForm* Form) {
    if (FMainForm == Form) FMainForm = nullptr;
}

bool TApplication::ServeSynchronize(int TimeoutMs) {
    // Worker calls are served only on the main thread; elsewhere the result is false. Idle treats
    // a true result as work done.
    if (GetCurrentThreadId() != MainThreadID()) return false;
    return CheckSynchronize(TimeoutMs);
}

bool TApplication::ProcessMessage(TMsg& Msg) {
    // False only when the queue is empty. WM_QUIT is consumed here: it sets Terminated and is not
    // dispatched.
    if (!PeekMessage(Msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (Msg.message == WM_QUIT) {
        FTerminated = true;
        return true;
    }
    bool Handled = false;
    if (OnMessage) OnMessage(Msg, Handled);
    if (!Handled) DispatchMessage(Msg);
    return true;
}

void TApplication::ProcessMessages() {
    BridgeProcessEvents();
    ServeSynchronize(0);
    TMsg Msg;
    // A WM_QUIT taken here sets Terminated but does not stop the draining.
    while (ProcessMessage(Msg)) {
    }
}

void TApplication::HandleMessage() {
    BridgeProcessEvents();
    TMsg Msg;
    if (!ProcessMessage(Msg)) Idle();
}

void TApplication::Idle() {
    // Done starts true. OnIdle sets it false to be called again without a wait, and served worker
    // calls count the same way.
    bool Done = true;
    if (OnIdle) OnIdle(this, Done);
    if (ServeSynchronize(0)) Done = false;
    if (!Done || FTerminated) return;
    if (QueuedMessageCount() > 0) return;
    const int Due = NextTimerDue();
    // NextTimerDue is the limit passed to BridgeWait; with zero, no wait is made.
    if (Due == 0) return;
    BridgeWait(Due);
}

void TApplication::Run() {
    if (FMainForm == nullptr) return;
    if (FShowMainForm) FMainForm->Show();
    while (!FTerminated) {
        try {
            HandleMessage();
        } catch (...) {
            // An exception from one message is reported, and the loop goes on with the next.
            HandleException(this);
        }
    }
}

void TApplication::Terminate() {
    PostQuitMessage(0);
}

bool TApplication::QueryEndSession() {
    FEndSessionAgreed = false;
    // The main form first, since it holds the user's work, then the windows
    // on the screen; hidden dialogs hold nothing to lose.
    std::vector<TCustomForm*> Forms;
    if (FMainForm != nullptr) Forms.push_back(FMainForm);
    for (int I = 0; Screen != nullptr && I < Screen->FormCount(); ++I)
        if (Screen->Forms(I) != FMainForm && Screen->Forms(I)->Visible())
            Forms.push_back(Screen->Forms(I));
    // Asking stops at the first form that answers zero. With a main form and two visible dialogs,
    // where the first dialog refuses, the second is not asked and the result is false.
    for (TCustomForm* Form : Forms)
        if (Form->Perform(WM_QUERYENDSESSION, 0, 0) == 0) return false;
    FEndSessionAgreed = true;
    return true;
}

bool TApplication::EndSession() {
    // A prior agreement skips asking again. The flag is cleared either way, so the next session
    // end asks afresh.
    const bool Agreed = FEndSessionAgreed || QueryEndSession();
    FEndSessionAgreed = false;
    if (Agreed) Terminate();
    return Agreed;
}

void TApplication::HandleException(TObject* Sender) {
    std::exception_ptr P = std::current_exception();
    if (!P) return;
    try {
        std::rethrow_exception(P);
    } catch (const EAbort&) {
    } catch (const Exception& E) {
        if (OnException)
            OnException(Sender, E);
        else
            ShowException(E);
    } catch (const std::exception& E) {
        // A standard exception is wrapped with its what() text, so OnException and ShowException
        // receive an Exception in each case.
        Exception Wrapped(E.what());
        if (OnException)
            OnException(Sender, Wrapped);
        else
            ShowException(Wrapped);
    } catch (...) {
        Exception Wrapped("Unknown exception");
        if (OnException)
            OnException(Sender, Wrapped);
        else
            ShowException(Wrapped);
    }
}

void TApplication::ShowException(const Exception& E) {
    std::string Msg = E.Message();
    // Compared as unsigned, so a final UTF-8 byte (0x80 and up) also sorts after '.'. "File not
    // found" becomes "File not found.", while "Disk full!" and "Done." stay as they are: '!' sorts
    // before '.', and '.' does not sort after itself.
    if (!Msg.empty() && static_cast<unsigned char>(Msg.back()) > '.') Msg += '.';
    MessageBox(Msg, Title(), MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, int Flags) {
    return DialogService()->MessageBox(Text, Caption.empty() ? Title() : Caption, Flags);
}

void TApplication::SetHint(const std::string& Value) {
    if (Value == FHint) return;
    FHint = Value;
    if (OnHint) OnHint(this);
}

// ---- Control hints ---------------------------------------------------------

namespace {

// The pause timer shows the pending hint; the hide timer takes a shown hint away.
constexpr UINT_PTR HintPauseTimer = 1;
constexpr UINT_PTR HintHideTimer = 2;
// How far below the pointer's hot spot a hint starts: the height of the
// arrow pointer.
constexpr int HintCursorMargin = 20;

// The short part of a hint: the text before "|".
std::string ShortHint(const std::string& Hint) {
    const std::size_t Bar = Hint.find('|');
    // "Save|Saves the file" gives "Save"; text without a bar is used whole.
    return Bar == std::string::npos ? Hint : Hint.substr(0, Bar);
}

} // namespace

THintWindow* TApplication::HintWindow() const {
    // Null while a window exists but no hint is up, so TControl::WndProc cancels only a visible
    // hint.
    return FHintShown ? FHintWindow : nullptr;
}

void TApplication::SetHintWindowClass(THintWindowClass Value) {
    // The shown hint is hidden before its window is freed; the next ActivateHint builds a window
    // from the new class.
    CancelHint();
    FHintWindowClass = std::move(Value);
    FreeHintWindow();
}

void TApplication::FreeHintWindow() {
    THintWindow* W = FHintWindow;
    // The field is cleared before the delete, so Notification, if reached during the window's
    // destruction, finds nothing to clear.
    FHintWindow = nullptr;
    delete W;
}

void TApplication::CancelHint() {
    // Timers are killed only if the hidden window exists, so cancelling does not create it.
    if (FHandle != nullptr) {
        KillTimer(FHandle, HintPauseTimer);
        KillTimer(FHandle, HintHideTimer);
    }
    if (FHintControl != nullptr) FHintControl->RemoveFreeNotification(this);
    FHintControl = nullptr;
    // The window is hidden, not freed, and the next hint reuses it.
    if (FHintShown && FHintWindow != nullptr) FHintWindow->SetVisible(false);
    FHintShown = false;
}

void TApplication::HintMouseMessage(TControl* Control, bool Entered) {
    if (Control == nullptr || ComponentState().Contains(csDestroying)) return;
    if (!Entered) {
        // Leaving cancels only when the control left is the one whose hint is pending or shown.
        if (Control == FHintControl) CancelHint();
        return;
    }
    // The hint window itself gets no hint, so moving onto it does not replace the hint shown.
    if (dynamic_cast<THintWindow*>(Control) != nullptr) return;
    if (!FShowHint || !Control->ShowHint() || ShortHint(Control->Hint()).empty()) return;
    // A hint already up means the pointer moved from one hinted control to another. The new
    // control then waits HintShortPause (50 ms by default) instead of HintPause (500 ms).
    const bool Quick = FHintShown;
    CancelHint();
    FHintControl = Control;
    Control->FreeNotification(this);
    SetTimer(Handle(), HintPauseTimer, UINT(Quick ? FHintShortPause : FHintPause));
}

void TApplication::HintTimer(UINT_PTR Id) {
    // Each timer fires once: it is killed as it arrives.
    KillTimer(Handle(), Id);
    if (Id == HintHideTimer) {
        CancelHint();
        return;
    }
    if (Id != HintPauseTimer || FHintControl == nullptr) return;
    const TPoint P = GetCursorPos();
    try {
        // A cursor at (300, 200) puts the hint's top-left at (300, 220).
        ActivateHint(FHintControl, {P.X, P.Y + HintCursorMargin});
    } catch (...) {
        // A failure while showing drops the half-made hint and reports the exception, so it does
        // not leave WndProc.
        CancelHint();
        HandleException(this);
    }
}

void TApplication::ActivateHint(TControl* Control, const TPoint& Pos) {
    if (Control == nullptr) return;
    const std::string Text = ShortHint(Control->Hint());
    if (Text.empty()) return;
    if (FHintWindow == nullptr)
        FHintWindow = FHintWindowClass ? FHintWindowClass(this) : new THintWindow(this);
    if (Control != FHintControl) {
        if (FHintControl != nullptr) FHintControl->RemoveFreeNotification(this);
        FHintControl = Control;
        Control->FreeNotification(this);
    }
    // Without Screen, hints are limited to 1024 pixels wide.
    const int MaxWidth = Screen != nullptr ? Screen->Width() : 1024;
    TRect R = FHintWindow->CalcHintRect(MaxWidth, Text, nullptr);
    // A rect (0, 0, 120, 20) with Pos (300, 220) becomes (300, 220, 420, 240).
    OffsetRect(R, Pos.X, Pos.Y);
    FHintWindow->SetBiDiMode(Control->BiDiMode()); // the hint reads as its control
    FHintWindow->ActivateHintData(R, Text, nullptr);
    FHintShown = true;
    // A HintHidePause of zero or less leaves the hint up until CancelHint.
    if (FHintHidePause > 0) SetTimer(Handle(), HintHideTimer, UINT(FHintHidePause));
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (AComponent == FHintControl) {
        // Cleared before CancelHint, so no free notification is removed from a control that is
        // being destroyed.
        FHintControl = nullptr;
        CancelHint();
    }
    if (AComponent == FHintWindow) {
        // The pointer is only forgotten, not deleted here; the next hint makes a new window.
        FHintWindow = nullptr;
        FHintShown = false;
    }
}

void TApplication::BringToFront() {
    if (FMainForm != nullptr) FMainForm->BringToFront();
}

void TApplication::Minimize() {
    if (FMainForm != nullptr) FMainForm->SetWindowState(wsMinimized);
    if (OnMinimize) OnMinimize(this);
}

void TApplication::Restore() {
    if (FMainForm != nullptr) FMainForm->SetWindowState(wsNormal);
    if (OnRestore) OnRestore(this);
}
