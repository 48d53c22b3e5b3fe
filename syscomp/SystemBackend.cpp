/*
 * Implements the default system backend and the switch to an installed one. Tray requests become
 * native tray icons keyed by window and ID, and their events are posted back to the owning window
 * as its callback message. An add made while no tray is available is queued; a one-second timer on
 * a hidden window polls until the tray appears, then each waiting window is sent "TaskbarCreated".
 * Sound, power, autostart, association and icon requests go to desktop helpers.
 */
#include "syscomp/SystemBackend.h"

#include "platform/forms/Application.h"
#include "platform/classes/Stream.h"
#include "platform/forms/DesktopServices.h"
#include "platform/graphics/Icon.h"
#include "platform/system/PeResources.h"
#include "syscomp/InstanceGuard.h"
#include "syscomp/SysUtilities.h"

#include <atomic>

namespace {
// Never destroyed: its tray icons must not outlive the toolkit at exit.
TSysBackend& DefaultBackend() {
    static TSysBackend* b = new TSysBackend;
    return *b;
}
std::atomic<TSysBackend*> Installed{nullptr};
} // namespace

TSysBackend::TSysBackend() = default;

TSysBackend::~TSysBackend() {
    if (FWatchWindow != nullptr) DeallocateHWnd(FWatchWindow);
}

void TSysBackend::WaitForNotificationArea(HWND Wnd, UINT ID) {
    // The timer starts only when the set was empty, so more waiting icons do not restart it.
    // Because it is a set, a repeated add is held once.
    const bool idle = FWaitingIcons.empty();
    FWaitingIcons.insert({Wnd, ID});
    if (FWatchWindow == nullptr)
        FWatchWindow = AllocateHWnd([this](TMessage& M) {
            if (M.Msg == WM_TIMER) CheckNotificationArea();
        });
    if (idle) SetTimer(FWatchWindow, 1, 1000);
}

void TSysBackend::CheckNotificationArea() {
    // Entries whose window is gone are dropped first, so no message goes to a destroyed window.
    std::erase_if(FWaitingIcons, [](const auto& Icon) { return !IsWindow(Icon.first); });
    const bool appeared = !FWaitingIcons.empty() && TNativeTrayIcon::Available();
    std::set<HWND> windows;
    // Windows are collected into a set, so a window with two waiting icons gets one message.
    if (appeared)
        for (const auto& icon : FWaitingIcons)
            windows.insert(icon.first);
    // The timer stops when the tray appears or when nothing live is left waiting; otherwise it
    // fires again a second later.
    if (appeared || FWaitingIcons.empty()) {
        FWaitingIcons.clear();
        KillTimer(FWatchWindow, 1);
    }
    for (HWND wnd : windows)
        PostMessage(wnd, SysRegisterWindowMessage("TaskbarCreated"));
}

bool TSysBackend::ShellNotifyIcon(TSysTrayCommand Command, const TSysNotifyIconData& Data) {
    const auto key = std::make_pair(Data.Wnd, Data.ID);
    auto it = FTrayIcons.find(key);
    if (Command == stcDelete) {
        // A delete also cancels a pending wait for the pair. It returns false when no icon exists
        // for the pair.
        FWaitingIcons.erase(key);
        if (it == FTrayIcons.end()) return false;
        FTrayIcons.erase(it);
        return true;
    }
    if (!TNativeTrayIcon::Available()) {
        // Only an add is queued. A modify made while no tray is available returns false and is
        // dropped.
        if (Command == stcAdd) WaitForNotificationArea(Data.Wnd, Data.ID);
        return false;
    }
    if (Command == stcAdd) {
        if (it != FTrayIcons.end()) return false;
        auto icon = std::make_unique<TNativeTrayIcon>();
        const HWND wnd = Data.Wnd;
        const UINT id = Data.ID;
        const UINT msg = Data.CallbackMessage;
        // The lambda captures copies of the window, ID and message, not Data. The ID is posted in
        // wParam and the mouse or balloon notification in lParam, and a click is posted as a
        // button-down followed by a button-up.
        icon->OnEvent = [wnd, id, msg](TNativeTrayEvent e) {
            auto post = [&](LPARAM l) { PostMessage(wnd, msg, id, l); };
            switch (e) {
            case nteClick:
                post(WM_LBUTTONDOWN);
                post(WM_LBUTTONUP);
                break;
            case nteDoubleClick:
                post(WM_LBUTTONDBLCLK);
                break;
            case nteContext:
                post(WM_RBUTTONDOWN);
                post(WM_RBUTTONUP);
                break;
            case nteMiddleClick:
                post(WM_MBUTTONDOWN);
                post(WM_MBUTTONUP);
                break;
            case nteMouseMove:
                post(WM_MOUSEMOVE);
                break;
            case nteBalloonShown:
                post(NIN_BALLOONSHOW);
                break;
            case nteBalloonClick:
                post(NIN_BALLOONUSERCLICK);
                break;
            case nteBalloonTimeout:
                post(NIN_BALLOONTIMEOUT);
                break;
            }
        };
        it = FTrayIcons.emplace(key, std::move(icon)).first;
    } else if (it == FTrayIcons.end()) {
        return false;
    }
    // With NIF_INFO only the balloon is shown. Otherwise the icon and tip are set, and each is
    // cleared when its flag is missing, even on the add that just made the icon.
    if (Data.Flags & NIF_INFO)
        return it->second->ShowBalloon(Data.InfoTitle, Data.Info, int(Data.InfoFlags),
                                       int(Data.Timeout));
    return it->second->Show(Data.Flags & NIF_ICON ? Data.Icon : nullptr,
                            Data.Flags & NIF_TIP ? Data.Tip : std::string());
}

bool TSysBackend::PlaySound(const TSysSound& Sound) {
    return SysPlaySound(Sound);
}

void TSysBackend::StopSound() {
    SysStopSound();
}

bool TSysBackend::StartButtonRect(TRect&) {
    return false;
}

bool TSysBackend::SetStartButtonRect(const TRect&) {
    return false;
}

bool TSysBackend::ExitSystem(TSysPowerAction Action, bool Force) {
    static const TSessionRequest Requests[] = {srPowerOff, srHalt,    srReboot,
                                               srLogOut,   srSuspend, srHibernate};
    // Values outside spaPowerOff to spaHibernate are rejected before Requests is read by position
    // with Action.
    if (Action < spaPowerOff || Action > spaHibernate) return false;
    return RequestSessionAction(Requests[Action], Force);
}

bool TSysBackend::AddAutostart(const std::string& Name, const std::string& Command, bool Machine,
                               bool Once) {
    return WriteAutostartEntry(DesktopAutostartFolder(Machine), Name, Command, Once);
}

bool TSysBackend::RemoveAutostart(const std::string& Name, bool Machine) {
    return RemoveAutostartEntry(DesktopAutostartFolder(Machine), Name);
}

bool TSysBackend::RegisterAssociation(const TDesktopAssociation& Association) {
    return WriteDesktopAssociation(DataFolder(), Association);
}

bool TSysBackend::RemoveAssociation(const std::string& Extension) {
    return RemoveDesktopAssociation(DataFolder(), Extension);
}

void TSysBackend::AssociationsChanged() {
    RefreshDesktopDatabases(DataFolder());
}

std::string TSysBackend::DataFolder() const {
    return FDataFolder.empty() ? DesktopDataFolder() : FDataFolder;
}

namespace {

bool LoadIcon(const TByteVector& Bytes, TIcon* Icon) {
    // A null icon counts as success, since that size was not wanted.
    if (Icon == nullptr) return true;
    try {
        TMemoryStream m;
        m.WriteBuffer(Bytes.data(), std::int64_t(Bytes.size()));
        m.SetPosition(0);
        Icon->LoadFromStream(m);
        return true;
    } catch (const Exception&) {
        return false; // an image our icon class cannot show
    }
}

template <class Get> bool FillIcons(Get GetIcon, TIcon* Large, TIcon* Small) {
    TByteVector large, small;
    // Both the 32- and 16-pixel images are fetched before either is loaded, so a failed fetch
    // leaves both icons untouched. A failed large load skips the small one.
    if (!GetIcon(32, large) || !GetIcon(16, small)) return false;
    return LoadIcon(large, Large) && LoadIcon(small, Small);
}

} // namespace

bool TSysBackend::ExtractIcons(const std::string& FileName, int Index, TIcon* Large, TIcon* Small) {
    if (FileName.empty()) {
        static const TDesktopIcon Stock[] = {diDocument, diDocument, diProgram, diFolder, diFolder};
        // With no file name, the index picks a stock icon, and any index outside 0 to 4 gives
        // diDocument.
        const TDesktopIcon kind = Index >= 0 && Index < 5 ? Stock[Index] : diDocument;
        return FillIcons([&](int size, TByteVector& b) { return DesktopIcon(kind, size, b); },
                         Large, Small);
    }
    return FillIcons(
        [&](int size, TByteVector& b) { return ExtractIconFile(FileName, Index, size, b); }, Large,
        Small);
}

bool TSysBackend::FileTypeIcons(const std::string& Extension, TIcon* Large, TIcon* Small) {
    return FillIcons(
        [&](int size, TByteVector& b) { return DesktopFileTypeIcon(Extension, size, b); }, Large,
        Small);
}

bool TSysBackend::ActivatePrevInstance(const std::string& InstanceName) {
    // The first copy raises its own window when asked: another process's
    // window cannot be raised from here.
    return SysSendActivate(InstanceName);
}

void TSysBackend::TerminateApplication() {
    if (Application) Application->Terminate();
}

bool TSysBackend::ShowMainForm() {
    return Application ? Application->ShowMainForm() : true;
}

void TSysBackend::SetShowMainForm(bool Value) {
    if (Application) Application->SetShowMainForm(Value);
}

TSysBackend* SysBackend() {
    TSysBackend* b = Installed.load();
    // An installed backend takes precedence; with none installed, or after SetSysBackend(nullptr),
    // the default is used.
    return b ? b : &DefaultBackend();
}

void SetSysBackend(TSysBackend* Backend) {
    Installed.store(Backend);
}

// Saves whatever was installed, including null, so the destructor restores exactly that and scopes
// can nest.
TSysBackendScope::TSysBackendScope(TSysBackend* Backend) : FPrevious(Installed.load()) {
    SetSysBackend(Backend);
}

TSysBackendScope::~TSysBackendScope() {
    SetSysBackend(FPrevious);
}
