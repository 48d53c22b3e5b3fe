/*
 * Wraps system services behind the library's older interface. Error texts come from errno.
 * TCoreMutex adds in-process, recursive, per-thread ownership on top of a TNamedLock that other
 * processes share. One state object per name is shared through a global table of weak pointers,
 * and a thread-local list abandons whatever a thread still owns when it ends. Module paths come
 * from /proc/self/exe or the dynamic loader. Version records come from the build constants or a PE
 * version resource. A counted list of run-time type data releases its entries outside its lock.
 * Dynamic-method readers index a count-prefixed table.
 */
#include "menus/SysClasses.h"

#include "platform/forms/Controls.h"
#include "platform/system/PeResources.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Compared with Name.size() in bytes: a 260-byte name is accepted, and a 261-byte one throws with
// ENAMETOOLONG.
constexpr std::size_t MaxMutexName = 260;

// The code is printed unsigned, so a code of -1 appears as 4294967295.
std::string Win32ErrorMessage(int code, const std::string& msg, const std::string& text) {
    return "Win32 error: " + msg + " (" + std::to_string(static_cast<unsigned>(code)) + ")\r\n" +
           text;
}

} // namespace

std::string SystemErrorText(int ErrorCode) {
    char buffer[256] = {};
    // The GNU form returns a pointer that may or may not be the buffer.
    const char* text = strerror_r(ErrorCode, buffer, sizeof buffer);
    // A null result gives an empty text, not an exception.
    return text ? std::string(text) : std::string();
}

// Reads errno when the exception is built, so it has to be constructed before any other call can
// overwrite errno.
ECoreWin32Error::ECoreWin32Error(const std::string& ResourceText)
    : ECoreWin32Error(errno, ResourceText) {}

// SystemErrorText is called twice: once for the full message and once for the stored LastErrorMsg.
ECoreWin32Error::ECoreWin32Error(int ErrorCode, const std::string& ResourceText)
    : ECoreError(Win32ErrorMessage(ErrorCode, SystemErrorText(ErrorCode), ResourceText)),
      FLastError(ErrorCode), FLastErrorMsg(SystemErrorText(ErrorCode)) {}

// Only exact values match, so for example 1 or 0x81 falls through to Error.
TCoreWaitResult MapSystemWaitResult(std::uint32_t SystemResult) {
    switch (SystemResult) {
    case 0:
        return TCoreWaitResult::Signaled;
    case 0x80:
        return TCoreWaitResult::Abandoned;
    case 0xC0:
        return TCoreWaitResult::IoCompletion;
    case 258:
        return TCoreWaitResult::Timeout;
    default:
        return TCoreWaitResult::Error;
    }
}

// Dispatches through the virtual WaitFor, so a TCoreMutex gets its recursive, abandonment-aware
// wait.
TCoreWaitResult WaitForCoreObject(TCoreDispatcherObject& Object, int TimeoutMs) {
    return Object.WaitFor(TimeoutMs);
}

// ---------------------------------------------------------------------------
// Named mutexes

// Threads of the process take the mutex here first; the owner of a named
// one then takes the system's lock of that name, which the other modules
// and processes using the name share.
struct TCoreNamedMutexState {
    // Guards every other field of the state. Holders take it only briefly and never across the
    // system lock's wait.
    std::mutex Lock;
    // Notified, one waiter at a time, whenever Owner returns to the empty id.
    std::condition_variable Freed;
    // The default-constructed id means nobody owns the mutex.
    std::thread::id Owner;
    // Recursion count of the owner: each WaitFor by the owner adds one and each Release takes one
    // away.
    unsigned Depth = 0;
    // Set when an owning thread ended. Only the next thread to take ownership sees it, and that
    // take clears it.
    bool Abandoned = false;
    // Null for an unnamed mutex. When set, it is the lock shared across processes, created with
    // the state and kept for its life.
    std::unique_ptr<TNamedLock> System;
};

namespace {

// Names to live states; a name vanishes with the last TCoreMutex using it.
// Made on first use and never destroyed, so no exit-order question arises.
struct TMutexTable {
    std::mutex Lock;
    // An entry can briefly point to a dead state. The destructor removes the entry only when no
    // TCoreMutex of that name remains.
    std::map<std::string, std::weak_ptr<TCoreNamedMutexState>> Names;
};

TMutexTable& MutexTable() {
    static TMutexTable* table = new TMutexTable;
    return *table;
}

// The mutexes the current thread owns, so that its end can abandon them
// instead of leaving their waiters blocked for ever.
struct TOwnedMutexes {
    // Weak pointers, so a thread's list never keeps a mutex state alive after the last TCoreMutex
    // using it is gone.
    std::vector<std::weak_ptr<TCoreNamedMutexState>> States;
    // Runs when the thread ends. For each state this thread still owns, it drops ownership at any
    // depth, marks the state abandoned, passes the abandonment to the system lock and wakes one
    // waiter. States the thread has already released are skipped.
    ~TOwnedMutexes() {
        for (auto& weak : States) {
            auto state = weak.lock();
            if (!state) continue;
            std::lock_guard<std::mutex> guard(state->Lock);
            if (state->Owner != std::this_thread::get_id()) continue;
            state->Owner = std::thread::id();
            state->Depth = 0;
            state->Abandoned = true;
            if (state->System) state->System->Abandon();
            state->Freed.notify_one();
        }
    }
};

// One list per thread; its destructor runs at that thread's exit.
thread_local TOwnedMutexes OwnedMutexes;

// Prunes dead entries while scanning and adds a state only once. A thread that takes the same
// mutex recursively therefore keeps one entry, and the list holds only live, distinct states.
void NoteOwned(const std::shared_ptr<TCoreNamedMutexState>& state) {
    auto& list = OwnedMutexes.States;
    for (auto it = list.begin(); it != list.end();) {
        auto s = it->lock();
        if (!s) {
            it = list.erase(it);
            continue;
        }
        if (s == state) return;
        ++it;
    }
    list.push_back(state);
}

// Takes the mutex for the calling thread; the caller holds state.Lock.
TCoreWaitResult TakeOwnership(TCoreNamedMutexState& state) {
    state.Owner = std::this_thread::get_id();
    state.Depth = 1;
    if (state.Abandoned) {
        state.Abandoned = false;
        return TCoreWaitResult::Abandoned;
    }
    return TCoreWaitResult::Signaled;
}

} // namespace

// An unnamed mutex gets a private state. A named one looks up its slot under the table lock, which
// is held even while the TNamedLock is created, so two objects of the same name in this process
// cannot make two states. A live state is reused, and FExisted is then true because another object
// holds it. Otherwise FExisted comes from the system lock.
TCoreMutex::TCoreMutex(bool InitialOwner, const std::string& Name) : TCoreDispatcherObject(Name) {
    if (Name.size() > MaxMutexName) throw ECoreMutexError(ENAMETOOLONG, "Failed to create mutex");
    if (Name.empty()) {
        FState = std::make_shared<TCoreNamedMutexState>();
    } else {
        TMutexTable& table = MutexTable();
        std::lock_guard<std::mutex> guard(table.Lock);
        auto& slot = table.Names[Name];
        FState = slot.lock();
        FExisted = FState != nullptr;
        if (!FState) {
            auto state = std::make_shared<TCoreNamedMutexState>();
            state->System = std::make_unique<TNamedLock>(Name);
            if (const int error = state->System->Error()) {
                // operator[] created an empty slot on the failing path; removing it stops a dead
                // entry from staying in the table.
                table.Names.erase(Name);
                throw ECoreMutexError(error, "Failed to create mutex");
            }
            FExisted = state->System->Existed();
            FState = state;
            slot = FState;
        }
    }
    // Like the system, an initial owner only gets the mutex when it is free.
    if (InitialOwner) WaitFor(0);
}

// An unnamed state goes away with FState alone. For a named one, the reference is dropped under
// the table lock so that no constructor can revive the state between the reset and the expired()
// check. The entry stays while another TCoreMutex of the name exists.
TCoreMutex::~TCoreMutex() {
    if (Name().empty()) return;
    TMutexTable& table = MutexTable();
    std::lock_guard<std::mutex> guard(table.Lock);
    FState.reset();
    auto it = table.Names.find(Name());
    if (it != table.Names.end() && it->second.expired()) table.Names.erase(it);
}

// Waits first for ownership inside this process and then, for a named mutex, for the system lock,
// charging both waits to one deadline. A negative TimeoutMs waits with no limit. The owner's own
// call only deepens the count and never blocks.
TCoreWaitResult TCoreMutex::WaitFor(int TimeoutMs) {
    TCoreNamedMutexState& state = *FState;
    std::unique_lock<std::mutex> lock(state.Lock);
    const auto self = std::this_thread::get_id();
    if (state.Owner == self) {
        // Refuses to deepen the count past UINT_MAX, which would otherwise wrap to 0.
        if (state.Depth == UINT_MAX) return TCoreWaitResult::Error;
        ++state.Depth;
        return TCoreWaitResult::Signaled;
    }
    const auto isFree = [&] { return state.Owner == std::thread::id(); };
    // Taken before any waiting, so that the system wait below gets only what is left of TimeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    if (TimeoutMs < 0) {
        state.Freed.wait(lock, isFree);
    } else if (!state.Freed.wait_until(lock, deadline, isFree)) {
        return TCoreWaitResult::Timeout;
    }
    TCoreWaitResult result = TakeOwnership(state);
    if (state.System) {
        // Owned within the process, so the other threads wait above while
        // this one waits for the other modules and processes.
        const bool abandonedHere = result == TCoreWaitResult::Abandoned;
        int remaining = -1;
        if (TimeoutMs >= 0)
            remaining =
                int(std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now())
                                                  .count()));
        // Unlocked while blocking on the system lock so that other threads can still reach the
        // state. They see Owner set and keep waiting on Freed.
        lock.unlock();
        const TNamedLockResult system = state.System->Acquire(remaining);
        lock.lock();
        // Gives in-process ownership back and restores an abandonment consumed by this call, so
        // the next taker still learns of it.
        if (system == TNamedLockResult::Timeout || system == TNamedLockResult::Error) {
            state.Owner = std::thread::id();
            state.Depth = 0;
            state.Abandoned = abandonedHere;
            state.Freed.notify_one();
            return system == TNamedLockResult::Timeout ? TCoreWaitResult::Timeout
                                                       : TCoreWaitResult::Error;
        }
        // An abandonment seen by the system lock, from another process, also reaches the caller.
        if (system == TNamedLockResult::Abandoned) result = TCoreWaitResult::Abandoned;
    }
    lock.unlock();
    // Called after unlocking; it touches only this thread's own list.
    NoteOwned(FState);
    return result;
}

// For example, after two WaitFor calls the depth is 2. The first Release leaves the mutex owned,
// and the second releases the system lock and then wakes one waiter. The entry in the thread's
// list stays, and the exit handler skips it because the owner no longer matches.
bool TCoreMutex::Release() {
    TCoreNamedMutexState& state = *FState;
    std::lock_guard<std::mutex> guard(state.Lock);
    if (state.Owner != std::this_thread::get_id() || state.Depth == 0) return false;
    if (--state.Depth == 0) {
        if (state.System) state.System->Release();
        state.Owner = std::thread::id();
        state.Freed.notify_one();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Modules

char AnsiReplacementChar() {
    return '?';
}

// readlink does not add a terminator, so the result is built from the returned length n; the
// buffer keeps one spare byte. A failure (-1) or a zero length gives an empty string. Other
// handles are asked for their link map entry.
std::string GetModulePath(TModuleHandle Module) {
    if (!Module) {
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        return n > 0 ? std::string(buffer.data(), std::size_t(n)) : std::string();
    }
    link_map* map = nullptr;
    if (dlinfo(Module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return std::string();
    return map->l_name;
}

// Taking the handle by reference and clearing it makes a second call on the same variable do
// nothing.
void UnloadModule(TModuleHandle& Module) {
    if (Module) dlclose(Module);
    Module = nullptr;
}

TVSFixedFileInfo ProgramFileVersion() {
    TVSFixedFileInfo v{};
    v.dwSignature = 0xFEEF04BD;
    v.dwStrucVersion = 0x00010000;
    v.dwFileVersionMS = (QM_VERSION_MAJOR << 16) | QM_VERSION_MINOR;
    v.dwFileVersionLS = (QM_VERSION_PATCH << 16) | QM_VERSION_TWEAK;
    v.dwProductVersionMS = v.dwFileVersionMS;
    v.dwProductVersionLS = v.dwFileVersionLS;
    v.dwFileFlagsMask = 0x3F;
    v.dwFileOS = 0x00040004; // the NT family, 32-bit windowing
    v.dwFileType = 1;        // an application
    return v;
}

bool GetFixedFileVersion(const std::string& FileName, TVSFixedFileInfo& Info) {
    // Cleared first, so every false return leaves Info all zero.
    Info = TVSFixedFileInfo{};
    std::error_code ec;
    // The running program carries its version in its build, not in a
    // resource.
    const std::string self = GetModulePath(nullptr);
    // Compares by file identity rather than by spelling, so another path or link to the running
    // program also matches. When FileName does not exist, ec is set, the result is false, and the
    // file read below fails instead.
    if (!self.empty() && std::filesystem::equivalent(FileName, self, ec)) {
        Info = ProgramFileVersion();
        return true;
    }
    TByteVector file;
    if (!ReadWholeFile(FileName, file)) return false;
    TByteVector record;
    if (!TPeResources(std::move(file)).ByIndex(RT_VERSION, 0, record)) return false;
    // VS_VERSIONINFO: wLength, wValueLength, wType, the key "VS_VERSION_INFO"
    // in UTF-16 with its terminator, padding to a 32-bit boundary, then the
    // value, which must be exactly the 52-byte fixed record.
    if (record.size() < 6) return false;
    // wValueLength, read little-endian from bytes 2 and 3.
    const std::size_t valueLength = std::size_t(record[2] | (record[3] << 8));
    std::size_t at = 6;
    while (at + 1 < record.size() && (record[at] | record[at + 1]) != 0)
        at += 2;
    // Skips the key's terminator and rounds up to a multiple of 4. For "VS_VERSION_INFO" (15
    // UTF-16 characters), the scan stops at 36, the terminator's end is 38, and 38 rounds up to
    // 40. If no terminator is found, the position ends near the end of the record and the bounds
    // test below fails.
    at = (at + 2 + 3) & ~std::size_t(3);
    if (valueLength != sizeof(TVSFixedFileInfo) || at + valueLength > record.size()) return false;
    std::memcpy(&Info, record.data() + at, sizeof Info);
    return true;
}

// ---------------------------------------------------------------------------
// Run-time type data

namespace {

// Count is the number of AddRuntimeTypeData calls for this pointer not yet matched by a removal.
struct TTypeDataEntry {
    void* TypeData;
    TTypeDataRelease Release;
    std::size_t Count;
};

struct TTypeDataList {
    std::mutex Lock;
    std::vector<TTypeDataEntry> Entries;
};

TTypeDataList& TypeDataList() {
    static TTypeDataList* list = new TTypeDataList;
    return *list;
}

} // namespace

// A null pointer is ignored. On a repeat add, only the count grows and the Release passed this
// time is dropped; the first one stays.
void AddRuntimeTypeData(void* TypeData, TTypeDataRelease Release) {
    if (!TypeData) return;
    TTypeDataList& list = TypeDataList();
    std::lock_guard<std::mutex> guard(list.Lock);
    for (auto it = list.Entries.rbegin(); it != list.Entries.rend(); ++it)
        if (it->TypeData == TypeData) {
            ++it->Count;
            return;
        }
    list.Entries.push_back({TypeData, Release, 1});
}

// Searches newest first. std::next(it).base() turns the reverse iterator into a forward iterator
// to the same element for erase. Null is never listed, so removing null returns false.
bool RemoveRuntimeTypeData(void* TypeData) {
    TTypeDataEntry released{};
    {
        TTypeDataList& list = TypeDataList();
        std::lock_guard<std::mutex> guard(list.Lock);
        auto it = list.Entries.rbegin();
        while (it != list.Entries.rend() && it->TypeData != TypeData)
            ++it;
        if (it == list.Entries.rend()) return false;
        if (--it->Count > 0) return true;
        released = *it;
        list.Entries.erase(std::next(it).base());
    }
    // Outside the lock: releasing a type may release the types it refers to.
    if (released.Release) released.Release(released.TypeData);
    return true;
}

// Pops one entry at a time whatever its count and releases it without the lock. An entry added by
// a release function is therefore popped on a later turn, and the loop ends only when the list is
// found empty.
void ClearRuntimeTypeData() {
    TTypeDataList& list = TypeDataList();
    for (;;) {
        TTypeDataEntry last{};
        {
            std::lock_guard<std::mutex> guard(list.Lock);
            if (list.Entries.empty()) return;
            last = list.Entries.back();
            list.Entries.pop_back();
        }
        if (last.Release) last.Release(last.TypeData);
    }
}

std::size_t RuntimeTypeDataCount() {
    TTypeDataList& list = TypeDataList();
    std::lock_guard<std::mutex> guard(list.Lock);
    // The number of distinct pointers, not the sum of their counts.
    return list.Entries.size();
}

// The table starts with an unaligned 16-bit entry count, followed by that many 16-bit message
// numbers and then the handler addresses. memcpy reads the count without relying on alignment.
int GetDynamicMethodCount(std::string_view ClassName) {
    const void* Table = DynamicMethodTable(ClassName);
    if (Table == nullptr) return 0;
    std::uint16_t Count = 0;
    std::memcpy(&Count, Table, sizeof Count);
    return Count;
}

const std::uint16_t* GetDynamicIndexList(std::string_view ClassName) {
    const void* Table = DynamicMethodTable(ClassName);
    if (Table == nullptr) return nullptr;
    return reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(Table) + 2);
}

void* GetDynamicAddressList(std::string_view ClassName) {
    const void* Table = DynamicMethodTable(ClassName);
    if (Table == nullptr) return nullptr;
    const std::size_t Count = std::size_t(GetDynamicMethodCount(ClassName));
    // The addresses begin after the count and the message numbers. For example, with 3 entries
    // they start at byte 2 + 2 × 3 = 8.
    return const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(Table) + 2 + 2 * Count);
}
