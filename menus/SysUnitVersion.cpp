/*
 * Keeps one registry of library module versions per process, and lets separately loaded modules
 * find it through a named shared block. The file also drives each module's start-up and exit.
 * InitSysLibModules walks SysLibModules in order, runs each StartUp once and hands its version
 * record to AddModuleVersion. That goes through AcquireVersionRegistry, whose single
 * TUnitVersioningLink either reads the registry address from the block or makes a TUnitVersioning
 * and writes its address there while holding the named mutex. SharedGetMem and SharedFreeMem keep
 * a counted list of mapped blocks, guarded by a lazily made critical section. DoneSysLibModules
 * walks back in reverse, and once the registry module's exit finalizes the link, acquiring yields
 * nullptr until ReopenVersionRegistry.
 */
#include "menus/SysUnitVersion.h"

#include "menus/MenuGraphics.h"
#include "menus/SysInfo.h"
#include "menus/SysUnicode.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// Its address identifies the program among loaded modules.
const char GMainInstanceAnchor = 0;

// The value between "$Keyword: " and " $".
std::string KeywordValue(const char* line) {
    // A null keyword pointer gives an empty string, so the TUnitVersion accessors never build a
    // std::string from null.
    if (!line) return std::string();
    std::string s(line);
    // Only lines starting with '$' are parsed; anything else comes back unchanged. For "$Revision:
    // 3266 $", colon is 9 and end is 15, so substr(11, 4) gives "3266".
    if (s.size() >= 2 && s[0] == '$') {
        const std::size_t colon = s.find(": ");
        const std::size_t end = s.rfind(" $");
        // The end >= colon + 2 test rejects a line with no value, such as "$Date: $", where " $"
        // starts on the space after the colon (colon 5, end 6); that line is returned whole
        // instead of with a negative length.
        if (colon != std::string::npos && end != std::string::npos && end >= colon + 2)
            return s.substr(colon + 2, end - colon - 2);
    }
    return s;
}

} // namespace

TModuleInstance MainInstance() {
    // The anchor has internal linkage, so this value is fixed for the linked image that holds it;
    // the image's entries in the registry are keyed by it.
    return reinterpret_cast<TModuleInstance>(&GMainInstanceAnchor);
}

// FInfo is dereferenced without a check, so a TUnitVersion must be built from a non-null record.
std::string TUnitVersion::RCSfile() const {
    return KeywordValue(FInfo->RCSfile);
}
std::string TUnitVersion::Revision() const {
    return KeywordValue(FInfo->Revision);
}
std::string TUnitVersion::Date() const {
    return KeywordValue(FInfo->Date);
}
// LogPath and Extra are plain text, not keyword lines, so only a null pointer is mapped to an
// empty string.
std::string TUnitVersion::LogPath() const {
    return FInfo->LogPath ? FInfo->LogPath : "";
}
std::string TUnitVersion::Extra() const {
    return FInfo->Extra ? FInfo->Extra : "";
}

TUnitVersion* TUnitVersioningModule::Items(int Index) const {
    // Items(3) on a three-item list throws "List index out of bounds (3)"; negative indexes are
    // rejected the same way.
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FItems[std::size_t(Index)].get();
}

int TUnitVersioningModule::IndexOfInfo(const TUnitVersionInfo* Info) const {
    // Records are compared by address, not content, so two records with equal strings at different
    // addresses both count.
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Info() == Info) return int(i);
    return -1;
}

void TUnitVersioningModule::Add(const TUnitVersionInfo* Info) {
    // A record added twice, as when a module starts again, is listed once.
    if (IndexOfInfo(Info) < 0) FItems.push_back(std::make_unique<TUnitVersion>(Info));
}

void TUnitVersioning::Add(TModuleInstance Instance, const TUnitVersionInfo* Info) {
    // FindModule returns the first entry for the instance, so a later Add joins that entry and one
    // instance never gets two.
    TUnitVersioningModule* module = FindModule(Instance);
    if (!module) {
        FModules.push_back(std::make_unique<TUnitVersioningModule>(Instance));
        module = FModules.back().get();
    }
    module->Add(Info);
}

void TUnitVersioning::UnregisterModule(TModuleInstance Instance) {
    // Searches from the back and removes at most one entry. Providers are told even when no entry
    // was found.
    for (std::size_t i = FModules.size(); i-- > 0;)
        if (FModules[i]->Instance() == Instance) {
            FModules.erase(FModules.begin() + std::ptrdiff_t(i));
            break;
        }
    for (auto& provider : FProviders)
        provider->ReleaseModule(Instance);
}

TUnitVersioningModule* TUnitVersioning::Modules(int Index) const {
    // Same bounds rule as Items, against ModuleCount.
    if (Index < 0 || Index >= ModuleCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FModules[std::size_t(Index)].get();
}

TUnitVersioningModule* TUnitVersioning::FindModule(TModuleInstance Instance) const {
    for (auto& module : FModules)
        if (module->Instance() == Instance) return module.get();
    return nullptr;
}

void TUnitVersioning::AddProvider(std::unique_ptr<TCustomUnitVersioningProvider> Provider) {
    // Null providers are dropped, so UnregisterModule can call every stored provider without a
    // check.
    if (Provider) FProviders.push_back(std::move(Provider));
}

// ---------------------------------------------------------------------------
// Named shared memory

namespace {

struct TSharedMemEntry {
    TSharedMemEntry* Next;
    TNamedBlock Block;
    // How many SharedGetMem calls in this module share the mapping; SharedFreeMem unmaps it only
    // when the count is below 2.
    int Count;
};

// The mapped blocks of this module, newest first.
TSharedMemEntry* GSharedMemList = nullptr;

// Made on first use by whichever thread gets there first; never freed, so
// the lock outlives every caller.
std::atomic<TCoreIntfCriticalSection*> GSharedMemSection{nullptr};

TCoreIntfCriticalSection& SharedMemSection() {
    // Double-checked creation. The acquire load and the acq_rel exchange make the winner's
    // constructed object visible to later callers.
    TCoreIntfCriticalSection* section = GSharedMemSection.load(std::memory_order_acquire);
    if (section) return *section;
    auto* made = new TCoreIntfCriticalSection;
    // On failure, compare_exchange_strong loads the winning pointer into section, which the code
    // below returns.
    if (GSharedMemSection.compare_exchange_strong(section, made, std::memory_order_acq_rel))
        return *made;
    delete made; // another thread won; section now holds its object
    return *section;
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

TNamedBlockAccess BlockAccess(TSharedMemAccess access) {
    switch (access) {
    case TSharedMemAccess::Read:
        return TNamedBlockAccess::Read;
    case TSharedMemAccess::Copy:
        return TNamedBlockAccess::Copy;
    default:
        // Write and AllAccess both fall to the default and map read-write.
        return TNamedBlockAccess::ReadWrite;
    }
}

} // namespace

int SharedGetMem(const std::string& Name, std::size_t Size, TSharedMemAccess Access, void*& View) {
    // An empty name cannot be found again; the old systems also refuse "\".
    if (Name.empty() ||
        (ClassifyWindowsVersion() <= wvWinNT4 && Name.find('\\') != std::string::npos))
        throw ESharedMemError("Invalid MMF name " + Quoted(Name));
    // The list is walked and changed only while this section is held.
    TCoreSectionReference hold(SharedMemSection());
    // A name this module has already mapped reuses its view instead of mapping again. Two calls
    // for one name give the same View and a Count of 2, and the second returns
    // ERROR_ALREADY_EXISTS.
    for (TSharedMemEntry* e = GSharedMemList; e; e = e->Next)
        if (e->Block.Name == Name) {
            // A larger view than the block would let the caller write past it.
            if (Size > e->Block.Size)
                throw ESharedMemError("The MMF named " + Quoted(Name) + " is smaller than " +
                                      std::to_string(Size) + " bytes");
            ++e->Count;
            View = e->Block.Address;
            return ERROR_ALREADY_EXISTS;
        }
    TNamedBlock block;
    // OpenNamedBlock's errno-style codes become the exceptions documented for SharedGetMem;
    // nothing is added to the list on failure.
    switch (const int error = OpenNamedBlock(Name, Size, BlockAccess(Access), block)) {
    case 0:
        break;
    case ENOENT:
        throw ESharedMemError("The MMF named " + Quoted(Name) + " cannot be created empty");
    case EOVERFLOW:
        throw ESharedMemError("The MMF named " + Quoted(Name) + " is smaller than " +
                              std::to_string(Size) + " bytes");
    default:
        throw EOSError(SystemErrorText(error) + " (" + std::to_string(error) + ")");
    }
    // Pushed at the front, which keeps the list newest first.
    GSharedMemList = new TSharedMemEntry{GSharedMemList, block, 1};
    View = block.Address;
    // Created tells a block made by this call apart from one another module or process made
    // earlier.
    return block.Created ? 0 : ERROR_ALREADY_EXISTS;
}

bool SharedFreeMem(void*& View) {
    if (!View) return true;
    TCoreSectionReference hold(SharedMemSection());
    // Walking a pointer to the link, not to the node, lets the head be unlinked with the same code
    // as any other node.
    TSharedMemEntry** link = &GSharedMemList;
    while (*link && (*link)->Block.Address != View)
        link = &(*link)->Next;
    TSharedMemEntry* entry = *link;
    // A View that SharedGetMem did not hand out leaves the list alone, keeps View set and returns
    // false.
    if (!entry) return false;
    // The last user unlinks and unmaps the entry; any other user only counts it down, and the
    // mapping stays for the rest.
    if (entry->Count < 2) {
        *link = entry->Next;
        CloseNamedBlock(entry->Block);
        delete entry;
    } else {
        --entry->Count;
    }
    View = nullptr;
    return true;
}

// ---------------------------------------------------------------------------
// The registry protocol

namespace {

// The published registry is an address within this process, so the block
// also carries the process's start stamp: a block left behind by an ended
// process whose id this one reuses holds another stamp and counts as empty.
struct TRegistryBlock {
    // Held as a fixed 64-bit field, so the block's layout does not depend on the pointer width.
    std::uint64_t Address;
    // Zero means the block was never filled in or its registry was withdrawn.
    std::uint64_t ProcessStamp;
};

TRegistryBlock BlockRecord(const void* block) {
    TRegistryBlock record;
    // The mapped bytes are copied out, so no typed pointer into the block is ever dereferenced.
    std::memcpy(&record, block, sizeof record);
    return record;
}

TUnitVersioning* ReadBlock(const void* block) {
    const TRegistryBlock record = BlockRecord(block);
    // Both a withdrawn block (stamp 0) and one stamped by another process give nullptr.
    if (record.ProcessStamp != ProcessStartStamp()) return nullptr;
    return reinterpret_cast<TUnitVersioning*>(static_cast<std::uintptr_t>(record.Address));
}

// The block holds the registry of the running process it is named after,
// another process than this one: it is not ours to use or to replace.
bool PublishedByAnother(const void* block, std::uint32_t processId) {
    const TRegistryBlock record = BlockRecord(block);
    // All four tests must hold: an address is present, the stamp is not this process's, and it
    // matches the live process of that id. A block left by an ended process fails the last test
    // and may be taken over.
    return record.Address != 0 && record.ProcessStamp != 0 &&
           record.ProcessStamp != ProcessStartStamp() &&
           record.ProcessStamp == ProcessStartStamp(int(processId));
}

void WriteBlock(void* block, TUnitVersioning* registry) {
    // Withdrawing writes address 0 with stamp 0, so ReadBlock returns nullptr afterwards.
    const TRegistryBlock record{reinterpret_cast<std::uintptr_t>(registry),
                                registry ? ProcessStartStamp() : 0};
    std::memcpy(block, &record, sizeof record);
}

class TMutexHold {
public:
    // The mutex is released in the destructor, so it is also freed when an exception leaves the
    // guarded scope.
    explicit TMutexHold(TCoreMutex& mutex) : FMutex(mutex) { FMutex.WaitFor(-1); }
    ~TMutexHold() { FMutex.Release(); }
    TMutexHold(const TMutexHold&) = delete;
    TMutexHold& operator=(const TMutexHold&) = delete;

private:
    TCoreMutex& FMutex;
};

// The highest process id the system gives out; larger ids are no process's.
constexpr unsigned long HighestProcessId = 4194304;

// The process id a name of the registry's ends in, or 0.
std::uint32_t NamedProcess(const std::string& name, const std::string& prefix) {
    // Callers pass names found by prefix, so the name starts with prefix.
    const std::string digits = name.substr(prefix.size());
    // At most seven digits, so strtoul cannot overflow. "ShmNPA_UnitVersioning_1234" gives 1234,
    // while "…_12a" and a bare "…_" give 0.
    if (digits.empty() || digits.size() > 7 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const unsigned long id = std::strtoul(digits.c_str(), nullptr, 10);
    return id <= HighestProcessId ? std::uint32_t(id) : 0;
}

// Removes the registry names that processes which ended without their exit
// (killed, crashed) left behind: a block whose process no longer runs (or
// is another process of the same id now) and a mutex of a process id that
// no process has.
void SweepEndedProcesses(std::uint32_t self) {
    const std::string blockPrefix = "ShmNPA_UnitVersioning_";
    for (const std::string& name : NamedObjectsStartingWith(blockPrefix)) {
        const std::uint32_t id = NamedProcess(name, blockPrefix);
        // Unparsable names and this process's own names are skipped.
        if (id == 0 || id == self) continue;
        TNamedBlock block;
        // A block that will not open read-only at the record's size is skipped, not removed.
        if (OpenNamedBlock(name, sizeof(TRegistryBlock), TNamedBlockAccess::Read, block) != 0)
            continue;
        const TRegistryBlock record = BlockRecord(block.Address);
        CloseNamedBlock(block);
        // A running process's block not yet filled in is left alone.
        const std::uint64_t running = ProcessStartStamp(int(id));
        // Removed when no process has the id (running 0) or the stamp belongs to an earlier
        // process of that id. A stamp of 0 with a live process is a block still being filled and
        // is kept.
        if (running == 0 || (record.ProcessStamp != 0 && record.ProcessStamp != running))
            RemoveNamedObject(name);
    }
    const std::string mutexPrefix = "MutexNPA_UnitVersioning_";
    for (const std::string& name : NamedObjectsStartingWith(mutexPrefix)) {
        const std::uint32_t id = NamedProcess(name, mutexPrefix);
        // A mutex carries no stamp, so it is removed only when no process of that id runs at all.
        if (id != 0 && id != self && ProcessStartStamp(int(id)) == 0) RemoveNamedObject(name);
    }
}

} // namespace

TUnitVersioningLink::TUnitVersioningLink(std::uint32_t ProcessId) : FProcessId(ProcessId) {}

TUnitVersioningLink::~TUnitVersioningLink() {
    // Destruction finalizes, so a link that goes out of scope still withdraws and frees its
    // registry.
    Finalize();
}

std::string TUnitVersioningLink::BlockName() const {
    // Process 1234 gives "ShmNPA_UnitVersioning_1234"; MutexName follows the same pattern, so
    // every module in the process opens the same pair of names.
    return "ShmNPA_UnitVersioning_" + std::to_string(FProcessId);
}

std::string TUnitVersioningLink::MutexName() const {
    return "MutexNPA_UnitVersioning_" + std::to_string(FProcessId);
}

TUnitVersioning* TUnitVersioningLink::Acquire() {
    if (FFinalized) return nullptr;
    // Made on first use and kept until Finalize; every later step of Acquire runs while holding
    // it.
    if (!FMutex) FMutex = std::make_unique<TCoreMutex>(false, MutexName());
    TMutexHold hold(*FMutex);
    if (FRegistry && FBlock) {
        // The module that made it may have withdrawn it since.
        FRegistry = ReadBlock(FBlock);
        if (FRegistry) return FRegistry;
    }
    if (!FRegistry) {
        if (!FBlock) {
            // If the block cannot be mapped, FBlock stays null and a private registry is made that
            // no other module can find.
            try {
                void* view = nullptr;
                SharedGetMem(BlockName(), sizeof(TRegistryBlock), TSharedMemAccess::AllAccess,
                             view);
                FBlock = view;
            } catch (const Exception&) {
                FBlock = nullptr; // a private registry below
            }
            // A block holding another live process's registry is let go (SharedFreeMem clears
            // FBlock), so this process makes a private one.
            if (FBlock && PublishedByAnother(FBlock, FProcessId)) SharedFreeMem(FBlock);
        }
        // A registry published by a module of this process is used as it is, and FCreatedHere
        // stays false.
        if (FBlock && ReadBlock(FBlock)) {
            FRegistry = ReadBlock(FBlock);
        } else {
            // A registry this module made earlier and withdrew is never reused.
            FRegistry = new TUnitVersioning;
            FCreatedHere = true;
            // Only a published registry sweeps the stale names, and it does so while still holding
            // the mutex.
            if (FBlock) {
                WriteBlock(FBlock, FRegistry);
                SweepEndedProcesses(FProcessId);
            }
        }
    }
    return FRegistry;
}

void TUnitVersioningLink::Finalize() {
    if (FFinalized) return;
    // Set before any work, so a repeated call returns at once and Acquire yields nullptr from now
    // on.
    FFinalized = true;
    try {
        if (FBlock && FMutex) {
            TMutexHold hold(*FMutex);
            // Only the maker withdraws the address: the others leave it for
            // the modules still using it.
            if (FCreatedHere && ReadBlock(FBlock) == FRegistry) WriteBlock(FBlock, nullptr);
            // Every module lets its view go, maker or not; the block itself goes once the last
            // view in the process is freed.
            SharedFreeMem(FBlock);
        }
        // Deleted only by its maker, and only after the withdrawal above, so other modules reading
        // the block get nullptr instead of a freed address.
        if (FCreatedHere) delete FRegistry;
    } catch (...) {
        // Exit goes on whatever fails here.
    }
    // Cleared even when a step above threw, so the link holds no dangling pointers.
    FRegistry = nullptr;
    FCreatedHere = false;
    FBlock = nullptr;
    FMutex.reset();
}

namespace {

TUnitVersioningLink* GProcessLink = nullptr;
bool GProcessLinkFinalized = false;

std::mutex& ProcessLinkLock() {
    // Never freed, so exit code running during static destruction can still lock it.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

} // namespace

TUnitVersioning* AcquireVersionRegistry() {
    std::lock_guard<std::mutex> guard(ProcessLinkLock());
    // Once finalized, late registrations and drops find no registry and do nothing.
    if (GProcessLinkFinalized) return nullptr;
    // Keyed by getpid(), so the block and mutex names match those of every other module in this
    // process.
    if (!GProcessLink) GProcessLink = new TUnitVersioningLink(std::uint32_t(getpid()));
    return GProcessLink->Acquire();
}

void AddModuleVersion(TModuleInstance Instance, const TUnitVersionInfo* Info) {
    if (TUnitVersioning* registry = AcquireVersionRegistry()) registry->Add(Instance, Info);
}

void DropModuleVersions(TModuleInstance Instance) {
    if (TUnitVersioning* registry = AcquireVersionRegistry()) registry->UnregisterModule(Instance);
}

void ReopenVersionRegistry() {
    std::lock_guard<std::mutex> guard(ProcessLinkLock());
    // Only the flag is cleared; the next AcquireVersionRegistry makes a fresh link, since
    // FinalizeVersionRegistry has already deleted the old one.
    GProcessLinkFinalized = false;
}

void FinalizeVersionRegistry() {
    std::lock_guard<std::mutex> guard(ProcessLinkLock());
    GProcessLinkFinalized = true;
    // GProcessLink is deleted while the lock is held, so no Acquire can run on it during
    // finalization.
    delete GProcessLink; // finalizes it
    GProcessLink = nullptr;
}

// ---------------------------------------------------------------------------
// Module start-up and exit

namespace {

#define QM_UNIT_VERSION(Unit, Rev, Folder, When, French)                                           \
    const TUnitVersionInfo Unit##Version = {                                                       \
        "$URL: https://vcs.quillomark.invalid/syslib/trunk/source/" Folder "/" #Unit ".cpp $",     \
        "$Revision: " #Rev " $",                                                                   \
        "$Date: " When " (" French ") $",                                                          \
        "syslib\\source\\" Folder,                                                                 \
        "",                                                                                        \
        nullptr}

QM_UNIT_VERSION(CoreResources, 3266, "common", "2010-06-02 11:14:07 +0200", "mer., 02 juin 2010");
QM_UNIT_VERSION(CoreWin32, 3276, "windows", "2010-06-23 09:41:55 +0200", "mer., 23 juin 2010");
QM_UNIT_VERSION(CoreLogic, 2921, "common", "2009-08-08 20:12:31 +0200", "sam., 08 août 2009");
QM_UNIT_VERSION(CoreStringConversions, 2921, "common", "2009-08-08 20:12:31 +0200",
                "sam., 08 août 2009");
QM_UNIT_VERSION(CoreCharsets, 2892, "common", "2009-07-18 14:02:10 +0200", "sam., 18 juil. 2009");
QM_UNIT_VERSION(Core8087, 2921, "windows", "2009-08-08 20:12:31 +0200", "sam., 08 août 2009");
QM_UNIT_VERSION(Snmp, 3188, "windows", "2010-02-17 16:30:44 +0100", "mer., 17 févr. 2010");
QM_UNIT_VERSION(CoreIniFiles, 2892, "common", "2009-07-18 14:02:10 +0200", "sam., 18 juil. 2009");
QM_UNIT_VERSION(CoreSysInfo, 3213, "common", "2010-03-06 18:22:09 +0100", "sam., 06 mars 2010");
QM_UNIT_VERSION(CoreUnicode, 3256, "common", "2010-05-22 10:05:48 +0200", "sam., 22 mai 2010");
QM_UNIT_VERSION(CoreWideStrings, 3139, "common", "2010-01-16 12:47:20 +0100",
                "sam., 16 janv. 2010");
QM_UNIT_VERSION(CoreRegistry, 3321, "windows", "2010-08-19 21:03:37 +0200", "jeu., 19 août 2010");
QM_UNIT_VERSION(CoreSynch, 2984, "common", "2009-09-21 08:55:02 +0200", "lun., 21 sept. 2009");
QM_UNIT_VERSION(CoreMath, 3070, "common", "2009-11-27 19:36:14 +0100", "ven., 27 nov. 2009");
QM_UNIT_VERSION(CoreStreams, 3160, "common", "2010-01-30 15:11:58 +0100", "sam., 30 janv. 2010");
QM_UNIT_VERSION(CoreAnsiStrings, 3321, "common", "2010-08-19 21:03:37 +0200", "jeu., 19 août 2010");
QM_UNIT_VERSION(CoreStrings, 3321, "common", "2010-08-19 21:03:37 +0200", "jeu., 19 août 2010");
QM_UNIT_VERSION(CoreShell, 3179, "windows", "2010-02-09 22:18:40 +0100", "mar., 09 févr. 2010");
QM_UNIT_VERSION(CoreSecurity, 3097, "windows", "2009-12-12 13:27:03 +0100", "sam., 12 déc. 2009");
QM_UNIT_VERSION(CoreDateTime, 2921, "common", "2009-08-08 20:12:31 +0200", "sam., 08 août 2009");
QM_UNIT_VERSION(CoreFileUtils, 3321, "common", "2010-08-19 21:03:37 +0200", "jeu., 19 août 2010");
QM_UNIT_VERSION(CoreConsole, 2993, "windows", "2009-09-26 17:44:29 +0200", "sam., 26 sept. 2009");
QM_UNIT_VERSION(CoreSysUtils, 3321, "common", "2010-08-19 21:03:37 +0200", "jeu., 19 août 2010");
QM_UNIT_VERSION(CoreUnitVersioning, 3188, "common", "2010-02-17 16:30:44 +0100",
                "mer., 17 févr. 2010");
QM_UNIT_VERSION(CoreBase, 3336, "common", "2010-09-03 07:58:12 +0200", "ven., 03 sept. 2010");
QM_UNIT_VERSION(CoreVclResources, 3020, "windows", "2009-10-10 11:09:51 +0200",
                "sam., 10 oct. 2009");
QM_UNIT_VERSION(CoreGraphUtils, 3187, "windows", "2010-02-16 14:20:36 +0100",
                "mar., 16 févr. 2010");
QM_UNIT_VERSION(CoreRTTI, 3193, "common", "2010-02-21 09:12:25 +0100", "dim., 21 févr. 2010");
QM_UNIT_VERSION(CoreMime, 2921, "common", "2009-08-08 20:12:31 +0200", "sam., 08 août 2009");

#undef QM_UNIT_VERSION

// The result is discarded; only the call itself, made at start-up, matters. CoreAnsiStrings and
// CoreStrings both use this step.
void BuildCharTables() {
    (void)CharTables();
}

void ReadAnsiReplacementChar() {
    (void)AnsiReplacementChar();
}

// Exit work of the modules that have some, by module index.
struct TSysLibExit {
    const char* Name;
    void (*Exit)();
};

// DoneSysLibModules looks each module up here by name; a module not listed has no exit work.
constexpr TSysLibExit SysLibExits[] = {
    {"CoreUnitVersioning", FinalizeVersionRegistry},
    {"CoreGraphUtils", DoneGraphBlendRoutines},
    {"CoreRTTI", ClearRuntimeTypeData},
};

// Start counts, indexed like SysLibModules, which has 29 entries; the array must have at least as
// many slots as the list has modules.
int GModuleStarts[64] = {};

} // namespace

const std::vector<TSysLibModule>& SysLibModules() {
    // Never freed, so DoneSysLibModules can still walk the list during static destruction.
    static const auto* modules = new std::vector<TSysLibModule>{
        {"CoreResources", 3266, &CoreResourcesVersion, nullptr},
        {"CoreWin32", 3276, &CoreWin32Version, nullptr},
        {"CoreLogic", 2921, &CoreLogicVersion, nullptr},
        {"CoreStringConversions", 2921, &CoreStringConversionsVersion, nullptr},
        {"CoreCharsets", 2892, &CoreCharsetsVersion, nullptr},
        {"Core8087", 2921, &Core8087Version, nullptr},
        {"Snmp", 3188, &SnmpVersion, nullptr},
        {"CoreIniFiles", 2892, &CoreIniFilesVersion, nullptr},
        {"CoreSysInfo", 3213, &CoreSysInfoVersion, InitSysInfo},
        {"CoreUnicode", 3256, &CoreUnicodeVersion, PrepareWideCompare},
        {"CoreWideStrings", 3139, &CoreWideStringsVersion, nullptr},
        {"CoreRegistry", 3321, &CoreRegistryVersion, nullptr},
        {"CoreSynch", 2984, &CoreSynchVersion, nullptr},
        {"CoreMath", 3070, &CoreMathVersion, nullptr},
        {"CoreStreams", 3160, &CoreStreamsVersion, nullptr},
        {"CoreAnsiStrings", 3321, &CoreAnsiStringsVersion, BuildCharTables},
        {"CoreStrings", 3321, &CoreStringsVersion, BuildCharTables},
        {"CoreShell", 3179, &CoreShellVersion, nullptr},
        {"CoreSecurity", 3097, &CoreSecurityVersion, nullptr},
        {"CoreDateTime", 2921, &CoreDateTimeVersion, nullptr},
        {"CoreFileUtils", 3321, &CoreFileUtilsVersion, nullptr},
        {"CoreConsole", 2993, &CoreConsoleVersion, nullptr},
        {"CoreSysUtils", 3321, &CoreSysUtilsVersion, nullptr},
        {"CoreUnitVersioning", 3188, &CoreUnitVersioningVersion, nullptr},
        {"CoreBase", 3336, &CoreBaseVersion, ReadAnsiReplacementChar},
        {"CoreVclResources", 3020, &CoreVclResourcesVersion, nullptr},
        {"CoreGraphUtils", 3187, &CoreGraphUtilsVersion, InitGraphBlendRoutines},
        {"CoreRTTI", 3193, &CoreRTTIVersion, nullptr},
        {"CoreMime", 2921, &CoreMimeVersion, nullptr},
    };
    return *modules;
}

void InitSysLibModules() {
    const auto& modules = SysLibModules();
    // Started again after their exit, the modules are as if loaded anew:
    // the registry module has not been finalized yet.
    for (std::size_t i = 0; i < modules.size(); ++i)
        if (std::strcmp(modules[i].Name, "CoreUnitVersioning") == 0 && GModuleStarts[i] == 0)
            ReopenVersionRegistry();
    for (std::size_t i = 0; i < modules.size(); ++i) {
        // The post-increment lets only the first start run a module's work. A second
        // InitSysLibModules only raises every count to 2.
        if (GModuleStarts[i]++ != 0) continue;
        // The module's own preparation comes before its version record is added.
        if (modules[i].StartUp) modules[i].StartUp();
        AddModuleVersion(MainInstance(), modules[i].Info);
    }
}

void DoneSysLibModules() {
    const auto& modules = SysLibModules();
    // Reverse order, so CoreUnitVersioning's exit runs after the modules listed after it, CoreBase
    // through CoreMime.
    for (std::size_t i = modules.size(); i-- > 0;) {
        // Modules never started are skipped so counts cannot go negative. After two
        // InitSysLibModules calls, the first DoneSysLibModules only counts down to 1.
        if (GModuleStarts[i] == 0 || --GModuleStarts[i] != 0) continue;
        // Drops the whole MainInstance entry, not only this module's record.
        DropModuleVersions(MainInstance());
        // The module's exit work, if any, runs after the drop, found by name in SysLibExits.
        for (const TSysLibExit& exit : SysLibExits)
            if (std::strcmp(exit.Name, modules[i].Name) == 0) exit.Exit();
    }
}
