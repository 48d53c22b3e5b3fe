/*
 * Registers the system component classes and their streamed properties with the class registry,
 * and tracks whether the library has been started. InitSysComponents runs once until
 * DoneSysComponents clears its flag. It gets the number of the "TaskbarCreated" message and
 * registers the extra colour names. It then walks SysComponentClassNames and passes each name not
 * yet registered to RegisterSysComponentClass, or to RegisterOwn when that returns false.
 * SysTaskbarCreatedMessage reads the number kept by the start.
 */
#include "syscomp/SysRegistration.h"

#include "platform/classes/ClassRegistry.h"
#include "platform/classes/PropertyRegistry.h"
#include "syscomp/HookComponent.h"
#include "syscomp/ScreenColorPicker.h"
#include "syscomp/StartButton.h"
#include "syscomp/SysComponent.h"
#include "syscomp/SysUtilities.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Menus.h"
#include "syscomp/TrayIcon.h"
#include "syscomp/WavePlayer.h"

#include <atomic>
#include <mutex>

namespace {

// Holds the number set by InitSysComponents. It is 0 before the first start and keeps its value
// after DoneSysComponents.
std::atomic<UINT> TaskbarCreated{0};
// Set by InitSysComponents and cleared by DoneSysComponents, so a second start without an end does
// nothing, and neither does an end without a start.
std::atomic<bool> Started{false};

void RegisterTimer() {
    // Publishes no properties of its own, but it registers the parent name that TSysTrayIcon and
    // TSysColorPicker give below.
    TPublishedProperties<TSysCustomTimer>("TSysCustomTimer", "TSysComponent").Register();
    RegisterClass<TSysCustomTimer>("TSysCustomTimer");
}

void RegisterWndProcHooks(bool Published) {
    // With Published false, only the bare base class is registered. With true, TSysWndProcHook
    // gets Active, AutoDrag and WinControl on top of that base.
    if (!Published) {
        TPublishedProperties<TSysCustomWndProcHook>("TSysCustomWndProcHook", "TSysComponent")
            .Register();
        RegisterClass<TSysCustomWndProcHook>("TSysCustomWndProcHook");
        return;
    }
    using H = TSysWndProcHook;
    // WinControl is read through AssignedWinControl, so only a control set explicitly is written.
    // The owner that WinControl() falls back to never reaches the stream.
    TPublishedProperties<H>("TSysWndProcHook", "TSysCustomWndProcHook")
        .Boolean("Active", &H::Active, &H::SetActive)
        .Default(false)
        .Boolean("AutoDrag", &H::AutoDrag, &H::SetAutoDrag)
        .Default(false)
        .Component("WinControl", &H::AssignedWinControl, &H::SetWinControl)
        .Register();
    RegisterClass<H>("TSysWndProcHook");
}

void RegisterTrayIcon() {
    TPublishedProperties<TSysIconData>("TSysIconData", "").Register();
    using T = TSysTrayIcon;
    TPublishedProperties<T>("TSysTrayIcon", "TSysCustomTimer")
        .Boolean("CycleIcons", &T::CycleIcons, &T::SetCycleIcons)
        .Default(false)
        .Integer(
            "CycleInterval", [](T& t) { return int(t.CycleInterval()); },
            [](T& t, int v) { t.SetCycleInterval(std::uint32_t(v)); })
        .Default(200)
        .Boolean("Enabled", &T::Enabled, &T::SetEnabled)
        .Default(true)
        .String("Hint", &T::Hint, &T::SetHint)
        .Class("Icon", &T::IconStream)
        .Stored([](T& t) { return t.ImageList() == nullptr; })
        .Component("ImageList", &T::ImageList, &T::SetImageList)
        .Integer("ImageIndex", &T::ImageIndex, &T::SetImageIndex)
        .Default(0)
        .Integer("IconID", &T::IconID, &T::SetIconID)
        .Default(0)
        .Boolean("MinimizeToTray", &T::MinimizeToTray, &T::SetMinimizeToTray)
        .Default(false)
        .Boolean("MinimizeOnStart", &T::MinimizeOnStart, &T::SetMinimizeOnStart)
        .Default(false)
        .Component("PopupMenu", &T::PopupMenu, &T::SetPopupMenu)
        .Boolean("PopupByLeft", &T::PopupByLeft, &T::SetPopupByLeft)
        .Default(false)
        .Boolean("ShowHint", &T::ShowHint, &T::SetShowHint)
        .Default(true)
        .Boolean("Visible", &T::Visible, &T::SetVisible)
        .Default(false)
        .Boolean("VisibleOnDesigning", &T::VisibleOnDesigning, &T::SetVisibleOnDesigning)
        .Default(false)
        .String("InfoText", &T::InfoText, &T::SetInfoText)
        .String("InfoTitle", &T::InfoTitle, &T::SetInfoTitle)
        .Integer("InfoTimeout", &T::InfoTimeout, &T::SetInfoTimeout)
        .Default(10000)
        .Enumeration("InfoType", &T::InfoType, &T::SetInfoType,
                     {"tiiNone", "tiiInfo", "tiiWarning", "tiiError"})
        .Default(tiiNone)
        .Register();
    RegisterClass<T>("TSysTrayIcon");
}

void RegisterWav() {
    using W = TSysWav;
    TPublishedProperties<W>("TSysWav", "TSysCustomFileStorage")
        .Boolean("AsyncPlay", &W::AsyncPlay, &W::SetAsyncPlay)
        .Default(true)
        .String("EventAlias", &W::EventAlias, &W::SetEventAlias)
        .Default(".Default")
        .Stored([](W& w) { return w.PlayFrom() == pfSystemEvent; })
        .String("FileName", &W::FileName, [](W& w, const std::string& v) { w.SetFileName(v); })
        .Stored([](W& w) { return w.PlayFrom() == pfFile; })
        .Boolean("Looped", &W::Looped, &W::SetLooped)
        .Default(false)
        .Boolean("NoDefaultSound", &W::NoDefaultSound, &W::SetNoDefaultSound)
        .Default(true)
        .Boolean("NoStopSound", &W::NoStopSound, &W::SetNoStopSound)
        .Default(false)
        .Boolean("NoWaitIfBusy", &W::NoWaitIfBusy, &W::SetNoWaitIfBusy)
        .Default(true)
        .Enumeration("PlayFrom", &W::PlayFrom, &W::SetPlayFrom,
                     {"pfFile", "pfResource", "pfDFM", "pfSystemEvent"})
        .Default(pfFile)
        .String("ResourceName", &W::ResourceName, &W::SetResourceName)
        .Default("WAVE1")
        .Stored([](W& w) { return w.PlayFrom() == pfResource; })
        .Register();
    RegisterClass<W>("TSysWav");
}

void RegisterStartButton() {
    using S = TSysStartButtonProperties;
    TPublishedProperties<S>("TSysStartButtonProperties", "TSysComponent")
        .Integer("ButtonLeft", &S::ButtonLeft, &S::SetButtonLeft)
        .Integer("ButtonTop", &S::ButtonTop, &S::SetButtonTop)
        .Integer("ButtonWidth", &S::ButtonWidth, &S::SetButtonWidth)
        .Integer("ButtonHeight", &S::ButtonHeight, &S::SetButtonHeight)
        .Boolean("Enabled", &S::Enabled, &S::SetEnabled)
        .Default(true)
        .Boolean("Visible", &S::Visible, &S::SetVisible)
        .Default(true)
        .Register();
    RegisterClass<S>("TSysStartButtonProperties");
}

void RegisterColorPicker() {
    using C = TSysColorPicker;
    TPublishedProperties<C>("TSysColorPicker", "TSysCustomTimer")
        .Boolean(
            "Enabled", [](C& c) { return c.Enabled(); }, [](C& c, bool v) { c.SetEnabled(v); })
        .Default(true)
        .Integer(
            "Interval", [](C& c) { return int(c.Interval()); },
            [](C& c, int v) { c.SetInterval(std::uint32_t(v)); })
        .Default(100)
        .Register();
    RegisterClass<C>("TSysColorPicker");
}

// The classes this library adds to the family; the others are registered
// by RegisterSysComponentClass.
void RegisterOwn(const std::string& Name) {
    // Only these seven names are handled here. Any other name that RegisterSysComponentClass
    // turned down stays unregistered and raises no error.
    if (Name == "TSysCustomTimer")
        RegisterTimer();
    else if (Name == "TSysCustomWndProcHook")
        RegisterWndProcHooks(false);
    else if (Name == "TSysWndProcHook")
        RegisterWndProcHooks(true);
    else if (Name == "TSysTrayIcon")
        RegisterTrayIcon();
    else if (Name == "TSysWav")
        RegisterWav();
    else if (Name == "TSysStartButtonProperties")
        RegisterStartButton();
    else if (Name == "TSysColorPicker")
        RegisterColorPicker();
}

} // namespace

const std::vector<std::string>& SysComponentClassNames() {
    // The list is allocated and never freed, so it stays usable during static destruction. Each
    // parent named in the registrations above (TSysComponent, TSysCustomTimer,
    // TSysCustomWndProcHook, TSysCustomFileStorage) comes before its children.
    static const auto* names = new std::vector<std::string>{"TSysComponent",
                                                            "TSysCustomThreadComponent",
                                                            "TSysCustomTimer",
                                                            "TSysCustomThreadTimer",
                                                            "TSysCustomWndProcHook",
                                                            "TSysCustomFileStorage",
                                                            "TSysAutoRun",
                                                            "TSysOneInstance",
                                                            "TSysShutdown",
                                                            "TSysTrayIcon",
                                                            "TSysWndProcHook",
                                                            "TSysFileStorage",
                                                            "TSysWav",
                                                            "TSysThreadComponent",
                                                            "TSysThreadTimer",
                                                            "TSysFileOperation",
                                                            "TSysFileAssociation",
                                                            "TSysCustomFolderMonitor",
                                                            "TSysFolderMonitor",
                                                            "TSysCustomRegistryMonitor",
                                                            "TSysRegistryMonitor",
                                                            "TSysStartButtonProperties",
                                                            "TSysColorPicker"};
    return *names;
}

void InitSysComponents() {
    // The exchange sets the flag and returns the old value in one step, so when two callers race
    // only one goes on.
    if (Started.exchange(true)) return;
    // Asking SysRegisterWindowMessage for the same name later returns this same number.
    TaskbarCreated = SysRegisterWindowMessage("TaskbarCreated");
    RegisterSysColorIdents();
    for (const std::string& name : SysComponentClassNames()) {
        // A class registered already (by another start-up) stays as it is.
        if (GetClass(name) != nullptr) continue;
        try {
            // RegisterSysComponentClass returns false for a name it does not know, and that hands
            // the name on to RegisterOwn.
            if (!RegisterSysComponentClass(name)) RegisterOwn(name);
        } catch (const std::exception&) {
            // A class the registry refuses stays unavailable to streams.
        }
    }
}

void DoneSysComponents() {
    // Clearing the flag lets a later InitSysComponents run again. Classes registered the first
    // time are then skipped by its GetClass check, because nothing is unregistered here.
    if (!Started.exchange(false)) return;
    // After this call, SysWndProcHookCount reports 0.
    SysFreeWndProcHookList();
    DoneSysComponentsNonVisual();
    UnregisterSysColorIdents();
}

UINT SysTaskbarCreatedMessage() {
    return TaskbarCreated.load();
}
