/*
 * Saves and restores a form's window placement and chosen property values in the registry or an
 * ini file. TFormPlacement hooks the owning form's OnShow, OnCloseQuery and OnDestroy in Loaded,
 * so it restores on show and saves on close or destruction, then calls the handlers it replaced.
 * Each save or restore opens a TPlacementStorage through IniNeeded, handles the placement values
 * and the registered TIniLink objects, and closes the storage with IniFree even when a step
 * throws. TFormStorage adds named component properties, which TPropsStorage turns into text with
 * nested objects, collections and string lists in sub-sections, plus TStoredValue entries. A
 * message hook on the form applies PreventResize and MinMaxInfo limits.
 */
#include "controls/FormStorage.h"

#include "platform/base/Convert.h"
#include "platform/base/FileNames.h"
#include "platform/base/FloatText.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Screen.h"
#include "platform/system/RegistryStore.h"

#include <algorithm>
#include <cstdint>

namespace {

// Frame sizes of the classic window metrics (SM_CXBORDER, SM_CXDLGFRAME,
// SM_CXFRAME); the maximised position is minus the frame.
constexpr int CXBorder = 1;
constexpr int CXDlgFrame = 3;
constexpr int CXFrame = 4;

// Counts read back from the storage bound what is allocated for them.
constexpr int MaxStoredItems = 100000;
// A stored rectangle larger than this is not a window the program made.
constexpr std::int64_t MaxStoredExtent = 1 << 20;

// Words in stored position lists are separated by spaces or commas, so '10, 20,300 400' reads as
// four numbers.
constexpr const char* Delims = " ,";

std::string PosText(int A, int B, int C, int D) {
    // Example: Left 10, Top 20, Right 810, Bottom 620 give '10,20,810,620', which WordInt reads
    // back word by word.
    return Format("%d,%d,%d,%d", {A, B, C, D});
}

// Example: a 1920 x 1080 screen gives '(1920x1080)', appended to key names so each screen size
// keeps its own positions; without a Screen it gives '(0x0)'.
std::string ResolutionSuffix() {
    const int W = Screen != nullptr ? Screen->Width() : 0;
    const int H = Screen != nullptr ? Screen->Height() : 0;
    return Format("(%dx%d)", {W, H});
}

int PlacementPixelsPerInch() {
    // 96 when there is no Screen; ReadPlacementValues compares the stored density with this same
    // value.
    return Screen != nullptr ? Screen->PixelsPerInch() : 96;
}

// Also true when there is no application or no main form yet, so a lone form is treated as the
// main one.
bool IsMainFormOrNone(const TCustomForm* Form) {
    return Application == nullptr || Application->MainForm() == nullptr ||
           Application->MainForm() == Form;
}

int WordInt(const std::string& Text, int N, int Default) {
    // Word N counts from 1. A missing or non-numeric word gives Default, so reading word 1 of
    // 'abc,5' gives Default.
    return StrToIntDef(Trim(ExtractWordAt(N, Text, Delims)), Default);
}

// The frame width for each border style; UpdatePlacement negates it for the maximised position, so
// bsSizeable puts it at (-4, -4).
int FrameSize(TFormBorderStyle Style) {
    switch (Style) {
    case bsNone:
        return 0;
    case bsSingle:
    case bsToolWindow:
        return CXBorder;
    case bsSizeable:
    case bsSizeToolWin:
        return CXFrame;
    case bsDialog:
        return CXDlgFrame;
    }
    // Reached only by a value outside the listed styles.
    return 0;
}

void HandleFormException(TObject* Sender) {
    // Without an application the current exception is rethrown; both callers invoke this from
    // inside a catch block, where a bare throw has one to rethrow.
    if (Application != nullptr)
        Application->HandleException(Sender);
    else
        throw;
}

} // namespace

// The text names the folder the write went to; TellSettingsNotSaved shows it at most once per run.
std::string SettingsNotSavedMessage(const std::string& Folder) {
    return "Les réglages de la fenêtre n'ont pas pu être enregistrés dans le dossier « " + Folder +
           " » : vérifiez que ce dossier existe, que vous pouvez y écrire et que le disque n'est "
           "pas plein.";
}

std::string DefaultRegistryKey() {
    // Example: an executable 'C:\Apps\Editor.exe' gives 'Software\Editor'.
    return "Software\\" + ChangeFileExt(ExtractFileName(ApplicationExeName()), "");
}

// ---- TWinMinMaxInfo ----

void TWinMinMaxInfo::Assign(const TPersistent* Source) {
    // Only another TWinMinMaxInfo is copied, all values at once with a single owner notification;
    // other sources go to the base class.
    if (auto* S = dynamic_cast<const TWinMinMaxInfo*>(Source)) {
        std::copy(std::begin(S->FValues), std::end(S->FValues), std::begin(FValues));
        if (FOwner != nullptr) FOwner->MinMaxInfoChanged();
        return;
    }
    TPersistent::Assign(Source);
}

bool TWinMinMaxInfo::DefaultMinMaxInfo() const {
    // All zero means no limits; WndMessage likewise skips each zero value, so 0 always leaves that
    // value to the system.
    return std::all_of(std::begin(FValues), std::end(FValues), [](int V) { return V == 0; });
}

void TWinMinMaxInfo::SetValue(int Index, int Value) {
    // An unchanged value notifies nobody; otherwise the owning placement updates its maximised
    // position and its hook.
    if (FValues[Index] == Value) return;
    FValues[Index] = Value;
    if (FOwner != nullptr) FOwner->MinMaxInfoChanged();
}

// ---- storage shims ----

std::string TPlacementStorage::ReadString(const std::string& Section, const std::string& Ident,
                                          const std::string& Default) {
    // IniNeeded sets only one of the two back ends; with neither, the default comes back and
    // writes are dropped.
    if (Reg) return Reg->ReadString(Section, Ident, Default);
    if (Ini) return Ini->ReadString(Section, Ident, Default);
    return Default;
}

void TPlacementStorage::WriteString(const std::string& Section, const std::string& Ident,
                                    const std::string& Value) {
    if (Reg) {
        Reg->WriteString(Section, Ident, Value);
    } else if (Ini) {
        // The ini reader strips one pair of quotes: protect a quoted text.
        std::string S = Value;
        // Example: a value of x between double quotes is written between two pairs, so the
        // reader's stripping leaves the original quoted text.
        if (S.size() > 1 &&
            ((S.front() == '"' && S.back() == '"') || (S.front() == '\'' && S.back() == '\'')))
            S = '"' + S + '"';
        Ini->WriteString(Section, Ident, S);
    }
}

int TPlacementStorage::ReadInteger(const std::string& Section, const std::string& Ident,
                                   int Default) {
    if (Reg) return Reg->ReadInteger(Section, Ident, Default);
    if (Ini) return Ini->ReadInteger(Section, Ident, Default);
    return Default;
}

void TPlacementStorage::WriteInteger(const std::string& Section, const std::string& Ident,
                                     int Value) {
    if (Reg)
        Reg->WriteInteger(Section, Ident, Value);
    else if (Ini)
        Ini->WriteInteger(Section, Ident, Value);
}

void TPlacementStorage::EraseSection(const std::string& Section) {
    if (Reg)
        Reg->EraseSection(Section);
    else if (Ini)
        Ini->EraseSection(Section);
}

// ---- placement values ----

void WritePlacementValues(TCustomForm* Form, TPlacementStorage& Storage, const std::string& Section,
                          const TWindowPlacement& Placement) {
    // A copy is adjusted, leaving the caller's placement untouched.
    TWindowPlacement P = Placement;
    // A minimised main form is recorded as SW_SHOWMINIMIZED (2), which ReadPlacementValues turns
    // into minimising the application.
    if (Application != nullptr && Application->MainForm() == Form &&
        Form->WindowState() == wsMinimized)
        P.showCmd = SW_SHOWMINIMIZED;
    if (Form->FormStyle() == fsMDIChild && Form->WindowState() == wsMinimized)
        P.flags |= WPF_SETMINPOSITION;
    // Flags and ShowCmd are stored as plain integers. On reading, ShowCmd 1, 5 and 9 mean normal,
    // 2, 6 and 7 mean minimised, and 3 means maximised.
    Storage.WriteInteger(Section, "Flags", int(P.flags));
    Storage.WriteInteger(Section, "ShowCmd", int(P.showCmd));
    // The pixel density is recorded so a rectangle saved at another density is not applied.
    Storage.WriteInteger(Section, "PixelsPerInch", PlacementPixelsPerInch());
    const std::string Suffix = ResolutionSuffix();
    const std::string MinMax =
        PosText(P.ptMinPosition.X, P.ptMinPosition.Y, P.ptMaxPosition.X, P.ptMaxPosition.Y);
    // Each position is written twice: under the key with the resolution suffix and under a plain
    // key, which is read when the current resolution has no entry of its own.
    Storage.WriteString(Section, "MinMaxPos" + Suffix, MinMax);
    Storage.WriteString(Section, "MinMaxPos", MinMax);
    const TRect& R = P.rcNormalPosition;
    const std::string Norm = PosText(R.Left, R.Top, R.Right, R.Bottom);
    Storage.WriteString(Section, "NormPos" + Suffix, Norm);
    Storage.WriteString(Section, "NormPos", Norm);
}

TWindowPlacement ReadPlacementValues(TCustomForm* Form, TPlacementStorage& Storage,
                                     const std::string& Section, bool LoadPosition, bool LoadState,
                                     TWindowPlacement Current) {
    // Starts from the current placement, so anything not read keeps its present value;
    // LoadPlacement keeps the result as FPlacement.
    TWindowPlacement P = Current;
    if (!LoadPosition && !LoadState) return P;
    if (!Form->Visible()) P.showCmd = SW_HIDE;
    if (LoadPosition) {
        P.flags = UINT(Storage.ReadInteger(Section, "Flags", int(P.flags)));
        const std::string Suffix = ResolutionSuffix();
        // The key for the current screen size is preferred, and the plain key serves as fallback.
        std::string S = Storage.ReadString(Section, "MinMaxPos" + Suffix, "");
        if (S.empty()) S = Storage.ReadString(Section, "MinMaxPos", "");
        // DataFound marks that either key held a position; minimum and maximum positions read as 0
        // where words are missing.
        bool DataFound = !S.empty();
        if (!S.empty()) {
            P.ptMinPosition = {WordInt(S, 1, 0), WordInt(S, 2, 0)};
            P.ptMaxPosition = {WordInt(S, 3, 0), WordInt(S, 4, 0)};
        }
        S = Storage.ReadString(Section, "NormPos" + Suffix, "");
        if (S.empty()) S = Storage.ReadString(Section, "NormPos", "");
        TRect R = P.rcNormalPosition;
        if (!S.empty()) {
            DataFound = true;
            // Missing words fall back to the form's present edges, so '10,20' gives a right edge
            // of 10 + Width and a bottom of 20 + Height.
            R.Left = WordInt(S, 1, Form->Left());
            R.Top = WordInt(S, 2, Form->Top());
            R.Right = WordInt(S, 3, Form->Left() + Form->Width());
            R.Bottom = WordInt(S, 4, Form->Top() + Form->Height());
        }
        // A missing PixelsPerInch reads as the current one, so data without it is still applied; a
        // different density leaves the stored rectangle unused.
        const int Ppi = Storage.ReadInteger(Section, "PixelsPerInch", PlacementPixelsPerInch());
        if (DataFound && Ppi == PlacementPixelsPerInch()) {
            // A form that the user cannot resize keeps its current size; only the stored top-left
            // corner is used.
            if (Form->BorderStyle() != bsSizeable && Form->BorderStyle() != bsSizeToolWin) {
                R.Right = R.Left + Form->Width();
                R.Bottom = R.Top + Form->Height();
            }
            // A damaged value must not give an inverted or absurd window.
            const std::int64_t W = std::int64_t(R.Right) - R.Left;
            const std::int64_t H = std::int64_t(R.Bottom) - R.Top;
            // Example: '100,100,50,400' gives W = -50 and is discarded. The width must be
            // positive, while a zero height is accepted, and 64-bit differences keep extreme
            // stored values from overflowing.
            if (W > 0 && H >= 0 && W <= MaxStoredExtent && H <= MaxStoredExtent) {
                // A centring position is switched to poDesigned so it does not override the stored
                // bounds.
                if (Form->Position() == poScreenCenter || Form->Position() == poDesktopCenter)
                    Form->SetPosition(poDesigned);
                P.rcNormalPosition = R;
                Form->SetBoundsRect(R);
            }
        }
    }
    if (LoadState) {
        // The default before ShowCmd is read: maximised for a main or lone form that is an MDI
        // parent, or a normal form with poDefault; otherwise normal. A missing ShowCmd (0) keeps
        // this default.
        TWindowState WinState = wsNormal;
        const bool MainOrNone = IsMainFormOrNone(Form);
        if (MainOrNone && (Form->FormStyle() == fsMDIForm ||
                           (Form->FormStyle() == fsNormal && Form->Position() == poDefault)))
            WinState = wsMaximized;
        switch (Storage.ReadInteger(Section, "ShowCmd", 0)) {
        case 1:
        case 5:
        case 9:
            WinState = wsNormal;
            break;
        case 2:
        case 6:
        case 7:
            WinState = wsMinimized;
            break;
        case 3:
            WinState = wsMaximized;
            break;
        default:
            break;
        }
        // A minimised main form is shown normal and the application minimised instead; the early
        // return also skips the repaint.
        if (WinState == wsMinimized && MainOrNone) {
            Form->SetWindowState(wsNormal);
            // Minimising the main form minimises the whole program.
            if (Application != nullptr) Application->Minimize();
            return P;
        }
        Form->SetWindowState(WinState);
    }
    if (Form->HandleAllocated()) Form->Repaint();
    return P;
}

// ---- TFormPlacement ----

TFormPlacement::TFormPlacement(TComponent* AOwner) : TComponent(AOwner) {
    // Only a form owner gets state and position saved by default; other owners start with no
    // options.
    if (dynamic_cast<TCustomForm*>(AOwner) != nullptr) FOptions = {fpState, fpPosition};
    // The hook starts inactive; CheckToggleHook turns it on only after Loaded has attached it to
    // the form and a limit or PreventResize needs it.
    FWinHook = new TCtlWindowHook(this);
    FWinHook->SetActive(false);
    FWinHook->AfterMessage = [this](TObject* Sender, TMessage& Msg, bool& Handled) {
        WndMessage(Sender, Msg, Handled);
    };
}

TFormPlacement::~TFormPlacement() {
    // Only a placement that hooked the form undoes the hook; the hook is left alone on a form
    // already being destroyed.
    if (FHooked) {
        TCustomForm* F = Form();
        if (F != nullptr && !F->ComponentState().Contains(csDestroying)) FWinHook->SetActive(false);
        RestoreEvents();
    }
    // Closes any storage still open.
    IniFree();
}

TCustomForm* TFormPlacement::Form() const {
    return dynamic_cast<TCustomForm*>(Owner());
}

bool TFormPlacement::IsActive() const {
    // A placement never acts at design time, whatever Active says.
    return FActive && !ComponentState().Contains(csDesigning);
}

void TFormPlacement::Loaded() {
    TComponent::Loaded();
    TCustomForm* F = Form();
    // Hooking happens once, only at run time and only for a form owner; FHooked guards against
    // repeated Loaded calls.
    if (F == nullptr || ComponentState().Contains(csDesigning) || FHooked) return;
    FHooked = true;
    // The form's own handlers are kept and called from FormShow, FormCloseQuery and FormDestroy,
    // so hooking does not replace them.
    FSaveFormShow = F->OnShow;
    FSaveFormCloseQuery = F->OnCloseQuery;
    FSaveFormDestroy = F->OnDestroy;
    F->OnShow = [this](TObject* Sender) { FormShow(Sender); };
    F->OnCloseQuery = [this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
    F->OnDestroy = [this](TObject* Sender) { FormDestroy(Sender); };
    // The designed maximise icon is remembered before UpdatePreventResize may remove it, so
    // clearing PreventResize can bring it back.
    FDefMaximize = F->BorderIcons().Contains(biMaximize);
    if (FPreventResize) UpdatePreventResize();
    FWinHook->SetWinControl(F);
    CheckToggleHook();
}

void TFormPlacement::RestoreEvents() {
    TCustomForm* F = Form();
    // FHooked is cleared first, so a later CheckToggleHook no longer activates the hook.
    FHooked = false;
    // A form being destroyed has already dropped its event members.
    if (F == nullptr || F->ComponentState().Contains(csDestroying)) return;
    F->OnShow = FSaveFormShow;
    F->OnCloseQuery = FSaveFormCloseQuery;
    F->OnDestroy = FSaveFormDestroy;
}

void TFormPlacement::CheckToggleHook() {
    // The hook runs only while it has work: a MinMaxInfo limit or PreventResize, on a hooked form.
    FWinHook->SetActive(Form() != nullptr && FHooked && (FWinMinMaxInfo.IsSet() || FPreventResize));
}

void TFormPlacement::MinMaxInfoChanged() {
    UpdatePlacement();
    // During loading, the CheckToggleHook call in Loaded decides instead.
    if (!ComponentState().Contains(csLoading)) CheckToggleHook();
}

void TFormPlacement::SetPreventResize(bool Value) {
    if (Value == FPreventResize) return;
    FPreventResize = Value;
    // While loading, Loaded applies PreventResize itself.
    if (Form() == nullptr || ComponentState().Contains(csLoading)) return;
    UpdatePlacement();
    UpdatePreventResize();
    CheckToggleHook();
}

void TFormPlacement::UpdatePreventResize() {
    TCustomForm* F = Form();
    if (F == nullptr || ComponentState().Contains(csDesigning)) return;
    // FActive is off while the border icons change, so IsActive reads false during SetBorderIcons,
    // and it is restored afterwards.
    const bool IsActive = FActive;
    FActive = false;
    TBorderIcons Icons = F->BorderIcons();
    // The maximise icon returns only when resizing is allowed, the form had the icon when loaded,
    // and the form is not a dialog.
    if (FPreventResize || !FDefMaximize || F->BorderStyle() == bsDialog)
        Icons.Exclude(biMaximize);
    else
        Icons.Include(biMaximize);
    F->SetBorderIcons(Icons);
    FActive = IsActive;
}

void TFormPlacement::UpdatePlacement() {
    TCustomForm* F = Form();
    // Only for a form with a window and no custom limits; with MinMaxInfo or PreventResize, the
    // maximised position is left as it is.
    if (F == nullptr || !F->HandleAllocated() || ComponentState().Contains(csLoading) ||
        FPreventResize || FWinMinMaxInfo.IsSet())
        return;
    const int Frame = FrameSize(F->BorderStyle());
    // Example: a bsSizeable form gets (-4, -4), and a bsNone form gets (0, 0).
    FPlacement.ptMaxPosition = {-Frame, -Frame};
}

TWindowPlacement TFormPlacement::CurrentPlacement() const {
    TWindowPlacement P = FPlacement;
    TCustomForm* F = Form();
    if (F == nullptr) return P;
    switch (F->WindowState()) {
    case wsMinimized:
        P.showCmd = SW_SHOWMINIMIZED;
        break;
    case wsMaximized:
        P.showCmd = SW_SHOWMAXIMIZED;
        break;
    default:
        P.showCmd = SW_SHOWNORMAL;
        break;
    }
    // A maximised window's bounds are the screen's: the placement keeps the
    // rectangle it is restored to.
    P.rcNormalPosition = F->NormalBoundsRect();
    return P;
}

void TFormPlacement::WndMessage(TObject*, TMessage& Msg, bool&) {
    TCustomForm* F = Form();
    if (F == nullptr) return;
    if (FPreventResize) {
        // With PreventResize, the minimum and maximum track sizes both equal the current size, so
        // dragging cannot change it; a null LParam is skipped.
        if (Msg.Msg == WM_GETMINMAXINFO && F->Visible() && Msg.LParam != 0) {
            auto* Info = reinterpret_cast<TMinMaxInfo*>(Msg.LParam);
            Info->ptMinTrackSize = {F->Width(), F->Height()};
            Info->ptMaxTrackSize = {F->Width(), F->Height()};
        } else if (Msg.Msg == WM_NCHITTEST) {
            // Hit-test results on the sizing borders, HTLEFT through HTBOTTOMRIGHT, become
            // HTNOWHERE, so the borders offer no resizing.
            if (Msg.Result >= HTLEFT && Msg.Result <= HTBOTTOMRIGHT) Msg.Result = HTNOWHERE;
        }
        // The window system here has no system menu whose sizing items
        // would need greying.
        return;
    }
    // Only non-zero limits replace the values in the message; zeros keep the ones already there.
    if (Msg.Msg == WM_GETMINMAXINFO && Msg.LParam != 0 && FWinMinMaxInfo.IsSet()) {
        auto* Info = reinterpret_cast<TMinMaxInfo*>(Msg.LParam);
        const TWinMinMaxInfo& M = FWinMinMaxInfo;
        if (M.MinTrackWidth() != 0) Info->ptMinTrackSize.X = M.MinTrackWidth();
        if (M.MinTrackHeight() != 0) Info->ptMinTrackSize.Y = M.MinTrackHeight();
        if (M.MaxTrackWidth() != 0) Info->ptMaxTrackSize.X = M.MaxTrackWidth();
        if (M.MaxTrackHeight() != 0) Info->ptMaxTrackSize.Y = M.MaxTrackHeight();
        if (M.MaxSizeWidth() != 0) Info->ptMaxSize.X = M.MaxSizeWidth();
        if (M.MaxSizeHeight() != 0) Info->ptMaxSize.Y = M.MaxSizeHeight();
        if (M.MaxPosLeft() != 0) Info->ptMaxPosition.X = M.MaxPosLeft();
        if (M.MaxPosTop() != 0) Info->ptMaxPosition.Y = M.MaxPosTop();
    }
}

void TFormPlacement::FormShow(TObject* Sender) {
    // Restoring happens before the form's own OnShow; a failure goes to the exception handler and
    // that OnShow still runs.
    if (IsActive()) {
        try {
            RestoreFormState();
        } catch (...) {
            HandleFormException(this);
        }
    }
    if (FSaveFormShow) FSaveFormShow(Sender);
}

void TFormPlacement::FormCloseQuery(TObject* Sender, bool& CanClose) {
    // The form's own handler decides first; saving happens only if closing is still allowed and
    // the window exists.
    if (FSaveFormCloseQuery) FSaveFormCloseQuery(Sender, CanClose);
    TCustomForm* F = Form();
    if (CanClose && IsActive() && F != nullptr && F->HandleAllocated()) SaveFormStateOnClose();
}

void TFormPlacement::FormDestroy(TObject* Sender) {
    // Saves only if nothing was saved yet, for example after a refused close. FDestroying makes
    // StorePlacement write Visible as 1.
    if (IsActive() && !FSaved) {
        FDestroying = true;
        try {
            SaveFormStateOnClose();
        } catch (...) {
            FDestroying = false;
            throw;
        }
        FDestroying = false;
    }
    if (FSaveFormDestroy) FSaveFormDestroy(Sender);
}

void TFormPlacement::SaveFormStateOnClose() {
    // A storage that failed as the window closed is not tried again as it is
    // destroyed: the failure was told, and would only be told again.
    try {
        SaveFormState();
    } catch (const ERegistryException&) {
        // Registry failures name the registry store's folder; ini file failures name the folder of
        // the ini file.
        TellSettingsNotSaved(RegistryStoreFolder());
    } catch (const EIniFileException&) {
        TellSettingsNotSaved(ExtractFileDir(ExpandFileName(IniFileName())));
    } catch (const EFCreateError&) {
        TellSettingsNotSaved(ExtractFileDir(ExpandFileName(IniFileName())));
    } catch (...) {
        HandleFormException(this);
    }
}

void TFormPlacement::TellSettingsNotSaved(const std::string& Folder) {
    FSaved = true;
    // A settings folder that cannot be written fails every storage of every
    // window and again as each is destroyed: the user hears of it once per
    // run, in French, and the program still closes. The mark is owned by
    // the application, so the next run starts unmarked.
    const char* const Mark = "SettingsNotSavedTold";
    // The mark is a named component owned by the application; finding it means the message was
    // already shown in this run.
    if (Application == nullptr || Application->FindComponent(Mark) != nullptr) return;
    (new TComponent(Application))->SetName(Mark);
    MessageDlg(SettingsNotSavedMessage(Folder), mtWarning, {mbOK}, 0);
}

std::string TFormPlacement::IniFileName() const {
    // An explicit name wins; at design time the stored name is returned even when empty, so
    // nothing is derived while designing.
    if (!FIniFileName.empty() || ComponentState().Contains(csDesigning)) return FIniFileName;
    if (FUseRegistry) return DefaultRegistryKey();
    // Example: 'C:\Apps\Editor.exe' gives 'C:\Apps\Editor.INI'; with UseRegistry the name is
    // 'Software\Editor' instead.
    return ChangeFileExt(ApplicationExeName(), ".INI");
}

std::string TFormPlacement::IniSection() const {
    // The derived section is the class name for a form owner. For a control it is the form's class
    // name plus the control's name, for example 'TMainForm' + 'Panel1' = 'TMainFormPanel1'. Any
    // other owner gives 'FormClass.Name'.
    if (!FIniSection.empty() || ComponentState().Contains(csDesigning)) return FIniSection;
    TComponent* O = Owner();
    if (O == nullptr) return std::string();
    if (auto* F = dynamic_cast<TCustomForm*>(O)) return F->ClassName();
    if (auto* C = dynamic_cast<TControl*>(O)) {
        if (TCustomForm* F = GetParentForm(C)) return F->ClassName() + C->Name();
        if (C->Parent() != nullptr) return C->Parent()->Name() + C->Name();
        return C->Name();
    }
    std::string FormName;
    for (TComponent* P = O->Owner(); P != nullptr; P = P->Owner())
        if (auto* F = dynamic_cast<TCustomForm*>(P)) {
            FormName = F->ClassName();
            break;
        }
    // If no form appears in the owner chain, FormName is empty and the section starts with a dot.
    return Format("%s.%s", {FormName, O->Name()});
}

void TFormPlacement::IniNeeded(bool ReadOnly) {
    // An open storage is reused. SaveFormState and RestoreFormState pair IniNeeded with IniFree,
    // and the single-value helpers open and close a storage only when none is open.
    if (FStorage) return;
    auto S = std::make_unique<TPlacementStorage>();
    const std::string FileName = IniFileName();
    if (FUseRegistry) {
        // Restoring asks for read access only; saving asks for full access.
        S->Reg = std::make_unique<TRegIniFile>(FileName, ReadOnly ? Cardinal(KEY_READ)
                                                                  : Cardinal(KEY_ALL_ACCESS));
        HKEY Root = HKEY_CURRENT_USER;
        switch (FRegistryRoot) {
        case prLocalMachine:
            Root = HKEY_LOCAL_MACHINE;
            break;
        case prCurrentConfig:
            Root = HKEY_CURRENT_CONFIG;
            break;
        case prClassesRoot:
            Root = HKEY_CLASSES_ROOT;
            break;
        case prUsers:
            Root = HKEY_USERS;
            break;
        case prDynData:
            Root = HKEY_DYN_DATA;
            break;
        default:
            break;
        }
        // The key object opens under the current user; any other root closes it and reopens the
        // key under that root, allowing creation only when writing.
        if (Root != HKEY_CURRENT_USER) {
            S->Reg->CloseKey();
            S->Reg->SetRootKey(Root);
            S->Reg->OpenKey(FileName, !ReadOnly);
        }
    } else {
        S->Ini = std::make_unique<TIniFile>(FileName);
    }
    FStorage = std::move(S);
}

void TFormPlacement::IniFree() {
    FStorage.reset();
}

std::string TFormPlacement::ReadStoredString(const std::string& Ident, const std::string& Default) {
    // Inside a save or restore the open storage is used; otherwise one is opened read-only for
    // this value alone and closed again, also on failure.
    if (FStorage) return FStorage->ReadString(IniSection(), Ident, Default);
    IniNeeded(true);
    std::string Result;
    try {
        Result = FStorage->ReadString(IniSection(), Ident, Default);
    } catch (...) {
        IniFree();
        throw;
    }
    IniFree();
    return Result;
}

void TFormPlacement::WriteStoredString(const std::string& Ident, const std::string& Value) {
    if (FStorage) {
        FStorage->WriteString(IniSection(), Ident, Value);
        return;
    }
    IniNeeded(false);
    try {
        FStorage->WriteString(IniSection(), Ident, Value);
    } catch (...) {
        IniFree();
        throw;
    }
    IniFree();
}

int TFormPlacement::ReadStoredInteger(const std::string& Ident, int Default) {
    if (FStorage) return FStorage->ReadInteger(IniSection(), Ident, Default);
    // Without an open storage the integer goes through the string path, so a stored 'abc' reads as
    // Default.
    return StrToIntDef(ReadStoredString(Ident, IntToStr(Default)), Default);
}

void TFormPlacement::WriteStoredInteger(const std::string& Ident, int Value) {
    if (FStorage) {
        FStorage->WriteInteger(IniSection(), Ident, Value);
        return;
    }
    WriteStoredString(Ident, IntToStr(Value));
}

// Erasing needs an open storage; without one, nothing happens.
void TFormPlacement::EraseStoredSection(const std::string& Section) {
    if (FStorage) FStorage->EraseSection(Section);
}

void TFormPlacement::AddLink(TIniLink* Link) {
    // Null and duplicate links are ignored.
    if (Link != nullptr && std::find(FLinks.begin(), FLinks.end(), Link) == FLinks.end())
        FLinks.push_back(Link);
}

void TFormPlacement::RemoveLink(TIniLink* Link) {
    FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), Link), FLinks.end());
}

void TFormPlacement::StorePlacement() {
    TCustomForm* F = Form();
    const std::string Section = IniSection();
    if (F != nullptr && FStorage) {
        if (FOptions.Contains(fpState) || FOptions.Contains(fpPosition))
            WritePlacementValues(F, *FStorage, Section, CurrentPlacement());
        // Visible is 1 only when saved while the form is being destroyed, and 0 when saved on
        // close.
        FStorage->WriteString(Section, "Visible", FDestroying ? "1" : "0");
        if (FOptions.Contains(fpActiveControl) && F->ActiveControl() != nullptr)
            FStorage->WriteString(Section, "ActiveControl", F->ActiveControl()->Name());
    }
    // Links are walked on a copy of the list, so a link that adds or removes links while saving
    // does not disturb the loop.
    for (TIniLink* L : std::vector<TIniLink*>(FLinks))
        L->SaveToIni();
}

void TFormPlacement::LoadPlacement() {
    TCustomForm* F = Form();
    if (F != nullptr && FStorage && (FOptions.Contains(fpState) || FOptions.Contains(fpPosition)))
        FPlacement = ReadPlacementValues(F, *FStorage, IniSection(), FOptions.Contains(fpPosition),
                                         FOptions.Contains(fpState), CurrentPlacement());
    for (TIniLink* L : std::vector<TIniLink*>(FLinks))
        L->LoadFromIni();
}

void TFormPlacement::SaveFormState() {
    // An active placement saves nothing until a restore has run, so a form whose settings were
    // never read does not overwrite them; an inactive one, called directly, saves.
    if (!FRestored && IsActive()) return;
    IniNeeded(false);
    try {
        // FormVersion goes first; RestoreFormState loads only when the stored version is at least
        // Version, so raising Version discards settings saved earlier.
        WriteStoredInteger("FormVersion", FVersion);
        StorePlacement();
        if (OnSavePlacement) OnSavePlacement(this);
        FSaved = true;
    } catch (...) {
        IniFree();
        throw;
    }
    IniFree();
}

void TFormPlacement::RestoreFormState() {
    // Cleared so the next close or destroy saves again.
    FSaved = false;
    IniNeeded(true);
    try {
        // Example: with Version 3, a stored FormVersion of 2, or none (read as 0), skips loading,
        // while 3 or 4 loads.
        if (ReadStoredInteger("FormVersion", 0) >= FVersion) {
            LoadPlacement();
            FRestored = true;
            if (OnRestorePlacement) OnRestorePlacement(this);
            TCustomForm* F = Form();
            if (FOptions.Contains(fpActiveControl) && F != nullptr) {
                const std::string Name = ReadStoredString("ActiveControl", "");
                // An empty or unknown name finds nothing, and only a control that can take focus
                // becomes active.
                auto* C = dynamic_cast<TWinControl*>(F->FindComponent(Name));
                if (C != nullptr && C->CanFocus()) F->SetActiveControl(C);
            }
        }
    } catch (...) {
        // FRestored is set even on failure, so later saves are not blocked.
        FRestored = true;
        IniFree();
        throw;
    }
    FRestored = true;
    IniFree();
    // After the storage is closed, the maximised position is recomputed from the border style.
    UpdatePlacement();
}

// ---- stored values ----

void TStoredValue::Assign(const TPersistent* Source) {
    if (auto* S = dynamic_cast<const TStoredValue*>(Source)) {
        // Copies contents and handlers but not Name.
        Value = S->Value;
        KeyString = S->KeyString;
        OnSave = S->OnSave;
        OnRestore = S->OnRestore;
        // The name stays: it must remain unique in this collection.
        return;
    }
    TPersistent::Assign(Source);
}

void TStoredValue::SetName(const std::string& Value) {
    if (Value == FName) return;
    // Names must be unique within the collection. IndexOf there compares with AnsiSameText, so
    // 'Color' and 'color' clash, while an empty name is always allowed.
    if (!Value.empty() && FCollection != nullptr) {
        TStoredValue* Other = FCollection->FindValue(Value);
        if (Other != nullptr && Other != this)
            throw EStringListError("La liste de chaînes n'autorise pas les doublons");
    }
    FName = Value;
}

std::string TStoredValue::DisplayName() const {
    // An unnamed value displays as its class name.
    return FName.empty() ? std::string(ClassName()) : FName;
}

void TStoredValue::Save(TFormPlacement* Storage) {
    std::string Text = Value;
    // OnSave may rewrite the text before it is encoded and written under Name.
    if (OnSave) OnSave(this, Text);
    if (!KeyString.empty()) Text = XorToHex(KeyString, Text);
    Storage->WriteStoredString(FName, Text);
}

void TStoredValue::Restore(TFormPlacement* Storage) {
    std::string Default = Value;
    // The default goes through the same XorToHex, so XorFromHex below receives it in the same form
    // as a stored entry.
    if (!KeyString.empty()) Default = XorToHex(KeyString, Default);
    std::string Text = Storage->ReadStoredString(FName, Default);
    if (!KeyString.empty()) Text = XorFromHex(KeyString, Text);
    if (OnRestore) OnRestore(this, Text);
    Value = Text;
}

TStoredValue* TStoredValues::Items(int Index) const {
    // An index out of range throws EListError naming the index.
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FItems[std::size_t(Index)].get();
}

TStoredValue* TStoredValues::Add() {
    // Each value is created with this collection, which SetName uses for its duplicate check; the
    // vector owns the values.
    FItems.push_back(std::make_unique<TStoredValue>(this));
    return FItems.back().get();
}

int TStoredValues::IndexOf(std::string_view Name) const {
    for (int I = 0; I < Count(); ++I)
        if (AnsiSameText(FItems[std::size_t(I)]->Name(), Name)) return I;
    return -1;
}

TStoredValue* TStoredValues::FindValue(std::string_view Name) const {
    const int I = IndexOf(Name);
    return I < 0 ? nullptr : FItems[std::size_t(I)].get();
}

// ---- TPropsStorage ----

std::string TPropsStorage::ReadString(const std::string& ASection, const std::string& Item,
                                      const std::string& Default) {
    // With no OnReadString handler the result is empty, not Default.
    return OnReadString ? OnReadString(ASection, Item, Default) : std::string();
}

void TPropsStorage::WriteString(const std::string& ASection, const std::string& Item,
                                const std::string& Value) {
    if (OnWriteString) OnWriteString(ASection, Item, Value);
}

void TPropsStorage::EraseSection(const std::string& ASection) {
    if (OnEraseSection) OnEraseSection(ASection);
}

std::unique_ptr<TPropsStorage> TPropsStorage::CreateInfoStorage() {
    return std::make_unique<TPropsStorage>();
}

namespace {

std::string BoolIdent(std::int64_t V) {
    return V != 0 ? "True" : "False";
}

int IdentIndex(const std::vector<std::string>& Idents, std::string_view Name) {
    for (std::size_t I = 0; I < Idents.size(); ++I)
        if (AnsiSameText(Idents[I], Name)) return int(I);
    return -1;
}

} // namespace

// The text form of a property's value, which LoadAnyProperty parses back; class, collection and
// unknown kinds give an empty text.
std::string TPropsStorage::PropertyText(const TPropInfo& Prop, TPersistent* Object) {
    switch (Prop.Kind) {
    case pkInteger:
    case pkColor:
        return IntToStr(Prop.GetOrd(Object));
    case pkBoolean:
        return BoolIdent(Prop.GetOrd(Object));
    case pkEnumeration: {
        const std::int64_t V = Prop.GetOrd(Object);
        // An ordinal beyond the known identifiers is written as its number; on loading no
        // identifier matches, so the property stays unchanged.
        if (V >= 0 && V < std::int64_t(Prop.Idents.size())) return Prop.Idents[std::size_t(V)];
        return IntToStr(V);
    }
    case pkSet: {
        const auto Bits = std::uint32_t(Prop.GetOrd(Object));
        std::string S = "[";
        bool First = true;
        // Example: bits 0b101 with idents A, B, C give '[A,C]'; only the first 32 bits are
        // considered.
        for (std::size_t I = 0; I < 32 && I < Prop.Idents.size(); ++I)
            if ((Bits & (1u << I)) != 0) {
                if (!First) S += ',';
                S += Prop.Idents[I];
                First = false;
            }
        return S + "]";
    }
    case pkFloat: {
        // As many significant digits as the declared type holds, stored with
        // "." whatever the separator of the day, so that a value travels
        // between systems.
        static constexpr int Digits[] = {7, 15, 18, 18, 19};
        return FloatToTextGeneral(Prop.GetFloat(Object), Digits[Prop.FloatType], '.');
    }
    case pkString:
        return Prop.GetStr(Object);
    default:
        return std::string();
    }
}

void TPropsStorage::StoreAnyProperty(const TPropInfo& Prop) {
    if (AObject == nullptr) return;
    const std::string Item = GetItemName(Prop.Name);
    if (Prop.Kind == pkClass) {
        StoreClass(Prop, Prop.GetObject(AObject));
        return;
    }
    if (Prop.Kind == pkCollection) {
        // Items go to the sub-section 'Section.Item' under keys prefixed 'Item0_', 'Item1_' and so
        // on, while the count stays in the parent section under 'Item.Count'.
        const std::string Sub = Format("%s.%s", {Section, Item});
        // The sub-section is erased first so that a shorter collection leaves no stale items
        // behind.
        EraseSection(Sub);
        const int N = Prop.ItemCount(AObject);
        WriteString(Section, Item + ".Count", IntToStr(N));
        for (int I = 0; I < N; ++I)
            TransferNested(Prop.Item(AObject, I), Sub, Format("Item%d", {I}) + "_", false);
        return;
    }
    const std::string Text = Trim(PropertyText(Prop, AObject));
    // Empty texts are not written, except for strings, where empty is a real value.
    if (!Text.empty() || Prop.Kind == pkString) WriteString(Section, Item, Text);
}

void TPropsStorage::StoreClass(const TPropInfo& Prop, TPersistent* Value) {
    const std::string Item = GetItemName(Prop.Name);
    if (auto* List = dynamic_cast<TStrings*>(Value)) {
        const std::string Sub = Format("%s.%s", {Section, Item});
        // Erased and rewritten like a collection. An empty list writes no Count, which reads back
        // as 0 and leaves the list as it was on loading.
        EraseSection(Sub);
        if (List->Count() > 0) {
            WriteString(Sub, "Count", IntToStr(List->Count()));
            for (int I = 0; I < List->Count(); ++I)
                WriteString(Sub, Format("Item%d", {I}), List->Strings(I));
        }
        return;
    }
    if (Value == nullptr) {
        // A null object is recorded as '(null)'; LoadClass returns early for a null object, so
        // this text is not parsed back.
        WriteString(Section, Item, "(null)");
        return;
    }
    if (auto* C = dynamic_cast<TComponent*>(Value)) {
        // A reference: owner-qualified unless it lives in our owner.
        std::string Text = C->Name();
        // Example: a component 'Table1' owned by a component named 'Data' is written
        // 'Data.Table1'; an unnamed owner of class 'TData' gives the same text, with the leading T
        // dropped.
        if (C->Owner() != nullptr && C->Owner() != Owner) {
            std::string OwnerName = C->Owner()->Name();
            if (OwnerName.empty()) {
                OwnerName = C->Owner()->ClassName();
                if (!OwnerName.empty() && OwnerName[0] == 'T') OwnerName.erase(0, 1);
            }
            Text = Format("%s.%s", {OwnerName, C->Name()});
        }
        WriteString(Section, Item, Text);
        return;
    }
    // Other objects store their own published properties in the same section, with the property's
    // item name as key prefix.
    TransferNested(Value, Section, Item, false);
}

void TPropsStorage::LoadAnyProperty(const TPropInfo& Prop) {
    if (AObject == nullptr) return;
    const std::string Item = GetItemName(Prop.Name);
    if (Prop.Kind == pkClass) {
        LoadClass(Prop, Prop.GetObject(AObject));
        return;
    }
    if (Prop.Kind == pkCollection) {
        const std::string Sub = Format("%s.%s", {Section, Item});
        const int Current = Prop.ItemCount(AObject);
        // A missing or non-numeric count keeps the current item count, and the value is clamped to
        // 0..MaxStoredItems before any items are added.
        int N = StrToIntDef(Trim(ReadString(Section, Item + ".Count", IntToStr(Current))), Current);
        N = std::clamp(N, 0, MaxStoredItems);
        // A different count rebuilds the collection with N fresh items; an equal count loads into
        // the existing ones.
        if (N != Current) {
            Prop.ClearItems(AObject);
            for (int I = 0; I < N; ++I)
                Prop.AddItem(AObject);
        }
        for (int I = 0; I < N; ++I)
            TransferNested(Prop.Item(AObject, I), Sub, Format("Item%d", {I}) + "_", true);
        return;
    }
    // The current value, in stored form, is the default, so a missing entry leaves the property as
    // it was.
    const std::string Default = PropertyText(Prop, AObject);
    std::string Text;
    // Kinds whose current text is empty are not read at all, matching StoreAnyProperty, which did
    // not write them.
    if (!Default.empty() || Prop.Kind == pkString) Text = Trim(ReadString(Section, Item, Default));
    switch (Prop.Kind) {
    case pkInteger:
    case pkColor:
        // A non-numeric stored text sets 0, not the previous value.
        Prop.SetOrd(AObject, StrToInt64Def(Text, 0));
        break;
    case pkBoolean: {
        // Booleans accept 'False' and 'True' in any case; any other text leaves the property
        // unchanged.
        const int I = IdentIndex({"False", "True"}, Text);
        if (I >= 0) Prop.SetOrd(AObject, I);
        break;
    }
    case pkEnumeration: {
        const int I = IdentIndex(Prop.Idents, Text);
        if (I >= 0) Prop.SetOrd(AObject, I);
        break;
    }
    case pkFloat: {
        std::string S = Text;
        // Stored floats use '.', which is replaced by the current decimal separator before
        // parsing, so '2.5' becomes '2,5' where the separator is a comma; text that fails to parse
        // leaves the property unchanged.
        std::replace(S.begin(), S.end(), '.', FormatSettings().DecimalSeparator);
        double V = 0;
        if (TryStrToFloat(S, V)) Prop.SetFloat(AObject, V);
        break;
    }
    case pkString:
        Prop.SetStr(AObject, Text);
        break;
    case pkSet: {
        std::uint32_t Bits = 0;
        const std::string_view SetDelims = " ,[]";
        // Words are split on spaces, commas and brackets, so '[A, C]' yields A and C. Unknown
        // names are skipped, and the set is replaced, not merged.
        const int N = CountWords(Text, SetDelims);
        for (int W = 1; W <= N; ++W) {
            const int I = IdentIndex(Prop.Idents, Trim(ExtractWordAt(W, Text, SetDelims)));
            if (I >= 0 && I < 32) Bits |= 1u << unsigned(I);
        }
        Prop.SetOrd(AObject, Bits);
        break;
    }
    default:
        break;
    }
}

void TPropsStorage::LoadClass(const TPropInfo& Prop, TPersistent* Value) {
    const std::string Item = GetItemName(Prop.Name);
    if (auto* List = dynamic_cast<TStrings*>(Value)) {
        const std::string Sub = Format("%s.%s", {Section, Item});
        // The count is capped at MaxStoredItems; zero or an unreadable count leaves the list
        // unchanged.
        const int N = std::min(StrToIntDef(Trim(ReadString(Sub, "Count", "0")), 0), MaxStoredItems);
        if (N > 0) {
            TStringList Lines;
            for (int I = 0; I < N; ++I)
                Lines.Add(ReadString(Sub, Format("Item%d", {I}), ""));
            // Lines are collected first and assigned to the list in one step.
            List->Assign(&Lines);
        }
        return;
    }
    // A reference cannot be replaced through a nested-object property.
    if (Value == nullptr || dynamic_cast<TComponent*>(Value) != nullptr) return;
    TransferNested(Value, Section, Item, true);
}

void TPropsStorage::TransferNested(TPersistent* Object, const std::string& ASection,
                                   const std::string& APrefix, bool Load) {
    // The child copies this storage's handlers and owner, then gets its own object, section and
    // prefix, so nesting does not alter this storage.
    auto Child = CreateInfoStorage();
    *Child = *this;
    Child->AObject = Object;
    Child->Section = ASection;
    Child->Prefix = APrefix;
    for (const TPropInfoPtr& P : GetPropList(Object)) {
        if (Load)
            Child->LoadAnyProperty(*P);
        else
            Child->StoreAnyProperty(*P);
    }
}

void TPropsStorage::StoreProperties(const std::vector<std::string>& PropNames) {
    if (AObject == nullptr) return;
    // Names that are not properties of the object are skipped.
    for (const std::string& Name : PropNames)
        if (TPropInfoPtr P = FindPropInfo(AObject, Name)) StoreAnyProperty(*P);
}

void TPropsStorage::LoadProperties(const std::vector<std::string>& PropNames) {
    if (AObject == nullptr) return;
    for (const std::string& Name : PropNames)
        if (TPropInfoPtr P = FindPropInfo(AObject, Name)) LoadAnyProperty(*P);
}

// ---- TFormStorage ----

TFormStorage::TFormStorage(TComponent* AOwner)
    : TFormPlacement(AOwner), FStoredProps(std::make_unique<TStringList>()) {}

TFormStorage::~TFormStorage() = default;

void TFormStorage::SetStoredProps(const TStrings* Value) {
    // After the assignment, each entry is resolved against the owner, and entries naming no
    // component are dropped.
    FStoredProps->Assign(Value);
    SetNotification();
}

void TFormStorage::Loaded() {
    TFormPlacement::Loaded();
    ResolveStoredList();
}

namespace {

bool SplitStoredLine(const std::string& Line, std::string& Comp, std::string& Prop) {
    const auto Dot = Line.find('.');
    // Only the first dot splits, so 'Panel1.Font.Color' gives component 'Panel1' and property
    // 'Font.Color'; a line with either part empty is rejected.
    if (Dot == std::string::npos) return false;
    Comp = Trim(std::string_view(Line).substr(0, Dot));
    Prop = Trim(std::string_view(Line).substr(Dot + 1));
    return !Comp.empty() && !Prop.empty();
}

} // namespace

void TFormStorage::ResolveStoredList() {
    TComponent* O = Owner();
    // Walks backwards so that deleting an entry does not skip the next one; each kept line gets
    // its component in the object slot, which Notification and UpdateStoredList use.
    for (int I = FStoredProps->Count() - 1; I >= 0; --I) {
        std::string Comp, Prop;
        TComponent* C = nullptr;
        if (O != nullptr && SplitStoredLine(FStoredProps->Strings(I), Comp, Prop))
            C = O->FindComponent(Comp);
        if (C == nullptr)
            FStoredProps->Delete(I);
        else
            FStoredProps->PutObject(I, C);
    }
}

void TFormStorage::SetNotification() {
    ResolveStoredList();
}

void TFormStorage::UpdateStoredList() {
    // Rewrites each line with the linked component's current name, so after a rename 'Edit1.Text'
    // becomes 'NameEdit.Text'; lines without a component are dropped.
    for (int I = FStoredProps->Count() - 1; I >= 0; --I) {
        auto* C = dynamic_cast<TComponent*>(FStoredProps->Objects(I));
        std::string Comp, Prop;
        if (C == nullptr || !SplitStoredLine(FStoredProps->Strings(I), Comp, Prop))
            FStoredProps->Delete(I);
        else
            FStoredProps->Put(I, C->Name() + "." + Prop);
    }
}

void TFormStorage::Notification(TComponent* AComponent, TOperation Operation) {
    TFormPlacement::Notification(AComponent, Operation);
    // When a linked component is removed, its entries go, so no line keeps pointing at it.
    if (Operation != opRemove || AComponent == this || !FStoredProps) return;
    for (int I = FStoredProps->Count() - 1; I >= 0; --I)
        if (FStoredProps->Objects(I) == AComponent) FStoredProps->Delete(I);
}

void TFormStorage::StoreOrLoad(bool Store) {
    TPropsStorage S;
    // StoreClass uses Owner to decide whether a referenced component needs its owner's name.
    S.Owner = Owner();
    S.Section = IniSection();
    S.OnReadString = [this](const std::string& Section, const std::string& Ident,
                            const std::string& Default) {
        // A Storage object, when present, takes every section. Without one, only the placement's
        // own section is read through ReadStoredString, and other sections give the default.
        if (Storage() != nullptr) return Storage()->ReadString(Section, Ident, Default);
        return Section == IniSection() ? ReadStoredString(Ident, Default) : Default;
    };
    S.OnWriteString = [this](const std::string& Section, const std::string& Ident,
                             const std::string& Value) {
        // Without a Storage object, writes to sub-sections such as collections and string lists
        // are dropped.
        if (Storage() != nullptr)
            Storage()->WriteString(Section, Ident, Value);
        else if (Section == IniSection())
            WriteStoredString(Ident, Value);
    };
    // Erasing is needed only when storing; loading never erases.
    if (Store)
        S.OnEraseSection = [this](const std::string& Section) { EraseStoredSection(Section); };
    for (int I = 0; I < FStoredProps->Count(); ++I) {
        std::string Comp, Prop;
        if (!SplitStoredLine(FStoredProps->Strings(I), Comp, Prop)) continue;
        auto* C = dynamic_cast<TComponent*>(FStoredProps->Objects(I));
        // A line not yet resolved is looked up by name among the owner's components.
        if (C == nullptr && Owner() != nullptr) C = Owner()->FindComponent(Comp);
        if (C == nullptr) continue;
        S.AObject = C;
        // Keys are prefixed with the component's name, so Edit1's Text is stored under an item
        // name built from 'Edit1_'.
        S.Prefix = C->Name() + "_";
        TPropInfoPtr P = FindPropInfo(C, Prop);
        if (!P) continue;
        if (Store) {
            S.StoreAnyProperty(*P);
        } else {
            try {
                S.LoadAnyProperty(*P);
            } catch (const Exception&) {
                // A damaged value leaves the property as it was.
            }
        }
    }
}

void TFormStorage::StoreProps() {
    StoreOrLoad(true);
}

void TFormStorage::LoadProps() {
    StoreOrLoad(false);
}

void TFormStorage::StorePlacement() {
    // Order: placement and links first, then named properties, then stored values, all inside the
    // storage that SaveFormState opened.
    TFormPlacement::StorePlacement();
    StoreProps();
    for (int I = 0; I < FStoredValues.Count(); ++I)
        FStoredValues.Items(I)->Save(this);
}

void TFormStorage::LoadPlacement() {
    TFormPlacement::LoadPlacement();
    SetRestored(true);
    LoadProps();
    for (int I = 0; I < FStoredValues.Count(); ++I)
        FStoredValues.Items(I)->Restore(this);
}

// ---- stream properties ----

void RegisterFormStorageClasses() {
    // Registration happens once, guarded by the class name TFormStorage.
    if (ClassPropertiesRegistered("TFormStorage")) return;
    TPublishedProperties<TWinMinMaxInfo>("TWinMinMaxInfo", "")
        .Integer("MaxPosLeft", &TWinMinMaxInfo::MaxPosLeft, &TWinMinMaxInfo::SetMaxPosLeft)
        .Default(0)
        .Integer("MaxPosTop", &TWinMinMaxInfo::MaxPosTop, &TWinMinMaxInfo::SetMaxPosTop)
        .Default(0)
        .Integer("MaxSizeHeight", &TWinMinMaxInfo::MaxSizeHeight, &TWinMinMaxInfo::SetMaxSizeHeight)
        .Default(0)
        .Integer("MaxSizeWidth", &TWinMinMaxInfo::MaxSizeWidth, &TWinMinMaxInfo::SetMaxSizeWidth)
        .Default(0)
        .Integer("MaxTrackHeight", &TWinMinMaxInfo::MaxTrackHeight,
                 &TWinMinMaxInfo::SetMaxTrackHeight)
        .Default(0)
        .Integer("MaxTrackWidth", &TWinMinMaxInfo::MaxTrackWidth, &TWinMinMaxInfo::SetMaxTrackWidth)
        .Default(0)
        .Integer("MinTrackHeight", &TWinMinMaxInfo::MinTrackHeight,
                 &TWinMinMaxInfo::SetMinTrackHeight)
        .Default(0)
        .Integer("MinTrackWidth", &TWinMinMaxInfo::MinTrackWidth, &TWinMinMaxInfo::SetMinTrackWidth)
        .Default(0)
        .Register();
    // The Options default of 3 is fpState plus fpPosition, the set the constructor gives a form
    // owner.
    TPublishedProperties<TFormPlacement>("TFormPlacement", "TComponent")
        .Boolean("Active", &TFormPlacement::Active, &TFormPlacement::SetActive)
        .Default(1)
        .String("IniFileName", &TFormPlacement::StoredIniFileName, &TFormPlacement::SetIniFileName)
        .String("IniSection", &TFormPlacement::StoredIniSection, &TFormPlacement::SetIniSection)
        .Class("MinMaxInfo", &TFormPlacement::MinMaxInfo)
        .Set(
            "Options", [](TFormPlacement& P) { return P.Options().Bits(); },
            [](TFormPlacement& P, std::uint32_t V) {
                TPlacementOptions O;
                // Only the three lowest bits map to options, so 5 gives fpState and
                // fpActiveControl.
                for (unsigned I = 0; I < 3; ++I)
                    if ((V & (1u << I)) != 0) O.Include(TPlacementOption(I));
                P.SetOptions(O);
            },
            {"fpState", "fpPosition", "fpActiveControl"})
        .Default(3)
        .Boolean("PreventResize", &TFormPlacement::PreventResize, &TFormPlacement::SetPreventResize)
        .Default(0)
        .Enumeration("RegistryRoot", &TFormPlacement::RegistryRoot,
                     &TFormPlacement::SetRegistryRoot,
                     {"prCurrentUser", "prLocalMachine", "prCurrentConfig", "prClassesRoot",
                      "prUsers", "prDynData"})
        .Default(0)
        .Boolean("UseRegistry", &TFormPlacement::UseRegistry, &TFormPlacement::SetUseRegistry)
        .Default(1)
        .Integer("Version", &TFormPlacement::Version, &TFormPlacement::SetVersion)
        .Default(0)
        .Register();
    // A Value is streamed only when non-empty; Name goes through SetName, so a duplicate read from
    // a stream throws.
    TPublishedProperties<TStoredValue>("TStoredValue", "")
        .String("Name", &TStoredValue::Name, &TStoredValue::SetName)
        .String("Value", [](TStoredValue& V) { return V.Value; },
                [](TStoredValue& V, const std::string& S) { V.Value = S; })
        .Stored([](TStoredValue& V) { return !V.Value.empty(); })
        .String("KeyString", [](TStoredValue& V) { return V.KeyString; },
                [](TStoredValue& V, const std::string& S) { V.KeyString = S; })
        .Register();
    TPublishedProperties<TFormStorage>("TFormStorage", "TFormPlacement")
        .Class("StoredProps", &TFormStorage::StoredProps)
        .Collection(
            "StoredValues", [](TFormStorage& F) { return F.StoredValues()->Count(); },
            [](TFormStorage& F, int I) { return F.StoredValues()->Items(I); },
            [](TFormStorage& F) { F.StoredValues()->Clear(); },
            [](TFormStorage& F) { return F.StoredValues()->Add(); })
        .Register();
    RegisterClass<TFormPlacement>("TFormPlacement");
    RegisterClass<TFormStorage>("TFormStorage");
}
