#pragma once
// Named objects of the system: blocks of shared memory and locks that every
// module of a process, and every other process, reach by the same name.
// Both live in the system's shared-memory namespace (/dev/shm on Linux).
//
// A name is removed by the one who made it when it is done with it (blocks)
// or by the last one to let it go (locks); a process that ends without
// doing so leaves the name behind, which is why users put a process id and
// a ProcessStartStamp into what they publish.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TNamedBlockAccess { Read, ReadWrite, Copy };

// One mapped view of a named block.
struct TNamedBlock {
    void* Address = nullptr;
    std::size_t Size = 0;
    bool Created = false; // made by this open; its closing removes the name
    std::string Name;
};

// Maps the block Name, made zero-filled of Size bytes when it does not
// exist (Copy access maps it copy-on-write: changes stay in this view).
// Returns 0 and fills Block, or an error code: ENOENT when the block does
// not exist and Size is 0, EOVERFLOW when the existing block is smaller
// than Size, EINVAL for an empty name, or the system's code (ENAMETOOLONG
// for a name longer than the namespace allows, ...).
int OpenNamedBlock(const std::string& Name, std::size_t Size, TNamedBlockAccess Access,
                   TNamedBlock& Block);
// Unmaps the view; a block made by this view's open loses its name, so the
// next open makes a new one. Block is cleared.
void CloseNamedBlock(TNamedBlock& Block);

// True when a block of that name exists.
bool NamedBlockExists(const std::string& Name);

// The names of the system's named objects (blocks and locks) that start
// with Prefix, for sweeping what ended processes left behind; empty where
// the system cannot list them.
std::vector<std::string> NamedObjectsStartingWith(const std::string& Prefix);
// Removes the name of a block or lock; whoever has it open keeps it.
void RemoveNamedObject(const std::string& Name);

enum class TNamedLockResult { Acquired, Abandoned, Timeout, Error };

// An exclusive lock by name, not recursive: one holder at a time among all
// the TNamedLock objects of that name in every process. A holder that ends
// (its process exits or crashes, or it is closed while held) frees it, and
// the next holder is told Abandoned instead of Acquired.
class TNamedLock {
public:
    // Opens the lock, making its name when missing; Error() tells a failure.
    explicit TNamedLock(std::string Name);
    ~TNamedLock();
    TNamedLock(const TNamedLock&) = delete;
    TNamedLock& operator=(const TNamedLock&) = delete;

    // The name existed before this object opened it.
    bool Existed() const { return FExisted; }
    // 0, or the system's code for a lock that could not be opened.
    int Error() const { return FError; }

    // Waits up to TimeoutMs milliseconds (a negative time-out for ever).
    TNamedLockResult Acquire(int TimeoutMs);
    // Frees it; Abandon frees it so that the next holder hears Abandoned.
    void Release();
    void Abandon();
    bool Held() const { return FHeld; }

private:
    bool Reopen(bool create);
    bool TryLock(TNamedLockResult& result);

    std::string FName;
    int FFd = -1;
    int FError = 0;
    bool FExisted = false;
    bool FHeld = false;
};

// A number that tells this process from any earlier process that had the
// same id since the system started (its start time in clock ticks); the
// same in every module of the process. 0 when the system does not say.
std::uint64_t ProcessStartStamp();
// The same for the running process of that id; 0 when none runs.
std::uint64_t ProcessStartStamp(int ProcessId);
