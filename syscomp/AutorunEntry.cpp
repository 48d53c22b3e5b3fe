/*
 * Keeps TSysAutoRun's entry in step with its three properties. Each setter removes the entry under
 * the old file name or kind, stores the new value, then applies it again, so no stale entry is
 * left under the old name. While the component is loading or being destroyed the setters only
 * store values, and Loaded then applies them once. Add writes the registry value first, then the
 * backend's autostart entry. Remove does the same steps in the opposite order.
 */
#include "syscomp/AutorunEntry.h"

#include "platform/base/FileNames.h"
#include "syscomp/SysUtilities.h"
#include "syscomp/SystemBackend.h"

namespace {

bool IsServiceKind(TSysAutoExecKind Kind) {
    return Kind == aekServiceRun || Kind == aekServiceRunOnce;
}

bool IsOnceKind(TSysAutoExecKind Kind) {
    return Kind == aekMachineRunOnce || Kind == aekUserRunOnce;
}

} // namespace

HKEY SysAutoRunRoot(TSysAutoExecKind Kind) {
    return Kind == aekUserRun || Kind == aekUserRunOnce ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// The table is indexed by the enum's order, so the machine and user kinds share the "Run" and
// "RunOnce" names and differ only by root.
std::string SysAutoRunKey(TSysAutoExecKind Kind) {
    static const char* Names[] = {"Run",     "RunOnce",     "Run",
                                  "RunOnce", "RunServices", "RunServicesOnce"};
    return std::string("Software\\Microsoft\\Windows\\CurrentVersion\\") + Names[Kind];
}

TSysAutoRun::TSysAutoRun(TComponent* AOwner) : TSysComponent(AOwner) {
    // At run time the entry names this program unless told otherwise.
    FFileName = ApplicationExeName();
}

// Removing before the value changes matters, because Remove finds the old entry by the current
// file name and kind.
void TSysAutoRun::SetAutoRun(bool Value) {
    if (Value == FAutoRun) return;
    if (!Busy()) Remove();
    FAutoRun = Value;
    if (!Busy()) Apply();
}

void TSysAutoRun::SetFileName(const std::string& Value) {
    if (Value == FFileName) return;
    if (!Busy()) Remove();
    FFileName = Value;
    if (!Busy()) Apply();
}

void TSysAutoRun::SetKind(TSysAutoExecKind Value) {
    if (Value == FKind) return;
    if (!Busy()) Remove();
    FKind = Value;
    if (!Busy()) Apply();
}

// Properties read from the stream were set while loading, when the setters skip the registry, so
// the entry is applied here once.
void TSysAutoRun::Loaded() {
    TSysComponent::Loaded();
    Apply();
}

void TSysAutoRun::Apply() {
    if (IsDesigning()) return;
    Remove();
    if (FAutoRun) Add();
}

// An empty file name or a service kind writes nothing. Any Exception from the registry or backend
// becomes false.
bool TSysAutoRun::Add() {
    if (IsServiceKind(FKind) || FFileName.empty()) return false;
    try {
        const std::string name = SysFileNamePart(FFileName);
        SysWriteRegString(SysAutoRunRoot(FKind), SysAutoRunKey(FKind), name, FFileName);
        return SysBackend()->AddAutostart(
            name, FFileName, SysAutoRunRoot(FKind) == HKEY_LOCAL_MACHINE, IsOnceKind(FKind));
    } catch (const Exception&) {
        return false;
    }
}

// Removes the backend entry even when the registry key is absent. A missing key or value is not an
// error.
void TSysAutoRun::Remove() {
    if (IsDesigning() || IsServiceKind(FKind) || FFileName.empty()) return;
    const std::string name = SysFileNamePart(FFileName);
    SysBackend()->RemoveAutostart(name, SysAutoRunRoot(FKind) == HKEY_LOCAL_MACHINE);
    TRegistry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(SysAutoRunRoot(FKind));
    if (!reg.OpenKey("\\" + SysAutoRunKey(FKind), false)) return;
    if (reg.ValueExists(name)) reg.DeleteValue(name);
}
