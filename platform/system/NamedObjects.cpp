#include "platform/system/NamedObjects.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// How often an open retries a block that is being made or removed at the
// same moment (1 ms apart).
constexpr int BusyRetries = 2000;

bool ValidName(const std::string& name) {
    return !name.empty();
}

// "/" cannot stand inside a name of the namespace: it and "%" are written
// as "%2F" and "%25". A name too long for the namespace keeps its start and
// ends in a hash of the whole.
std::string PathOf(const std::string& name) {
    std::string path = "/";
    for (const char c : name)
        path += c == '/' ? std::string("%2F") : c == '%' ? std::string("%25") : std::string(1, c);
    constexpr std::size_t Longest = 240;
    if (path.size() > Longest) {
        std::uint64_t hash = 0xCBF29CE484222325ull; // 64-bit FNV-1a
        for (const char c : name)
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "#%016llx", static_cast<unsigned long long>(hash));
        path = path.substr(0, Longest - 17) + tail;
    }
    return path;
}

int OpenObject(const std::string& path, int flags) {
    int fd;
    do {
        fd = shm_open(path.c_str(), flags | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The open object is still the one the name leads to (nobody removed the
// name, or removed it and made another since).
bool StillNamed(int fd, const std::string& path) {
    const int named = OpenObject(path, O_RDONLY);
    if (named < 0) return false;
    struct stat mine {
    }, current{};
    const bool same = fstat(fd, &mine) == 0 && fstat(named, &current) == 0 &&
                      mine.st_dev == current.st_dev && mine.st_ino == current.st_ino;
    close(named);
    return same;
}

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

int OpenNamedBlock(const std::string& Name, std::size_t Size, TNamedBlockAccess Access,
                   TNamedBlock& Block) {
    Block = TNamedBlock{};
    if (!ValidName(Name)) return EINVAL;
    const std::string path = PathOf(Name);
    for (int attempt = 0; attempt < BusyRetries; ++attempt) {
        bool created = false;
        int fd = -1;
        if (Size > 0) {
            fd = OpenObject(path, O_RDWR | O_CREAT | O_EXCL);
            if (fd >= 0) {
                created = true;
                if (ftruncate(fd, off_t(Size)) != 0) {
                    const int error = errno;
                    shm_unlink(path.c_str());
                    close(fd);
                    return error;
                }
            } else if (errno != EEXIST) {
                return errno;
            }
        }
        if (!created) {
            fd = OpenObject(path, Access == TNamedBlockAccess::ReadWrite ? O_RDWR : O_RDONLY);
            if (fd < 0) {
                if (errno == ENOENT && Size > 0) continue; // removed meanwhile: make it
                return errno;
            }
        }
        struct stat info {};
        if (fstat(fd, &info) != 0) {
            const int error = errno;
            close(fd);
            return error;
        }
        if (!created && info.st_size == 0) {
            close(fd); // its maker has not sized it yet
            Pause();
            continue;
        }
        if (std::size_t(info.st_size) < Size) {
            close(fd);
            return EOVERFLOW;
        }
        const std::size_t mapSize = created || Size > 0 ? Size : std::size_t(info.st_size);
        const int protection =
            Access == TNamedBlockAccess::Read ? PROT_READ : PROT_READ | PROT_WRITE;
        const int sharing = Access == TNamedBlockAccess::Copy ? MAP_PRIVATE : MAP_SHARED;
        void* address = mmap(nullptr, mapSize, protection, sharing, fd, 0);
        const int error = errno;
        close(fd); // the mapping keeps the block
        if (address == MAP_FAILED) {
            if (created) shm_unlink(path.c_str());
            return error;
        }
        Block = TNamedBlock{address, mapSize, created, Name};
        return 0;
    }
    return EBUSY;
}

void CloseNamedBlock(TNamedBlock& Block) {
    if (Block.Address) munmap(Block.Address, Block.Size);
    if (Block.Created) shm_unlink(PathOf(Block.Name).c_str());
    Block = TNamedBlock{};
}

bool NamedBlockExists(const std::string& Name) {
    if (!ValidName(Name)) return false;
    const int fd = OpenObject(PathOf(Name), O_RDONLY);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::vector<std::string> NamedObjectsStartingWith(const std::string& Prefix) {
    // The namespace is the shared-memory file system here; names that "/" or
    // "%" were written into are not listed.
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, Prefix.size(), Prefix) == 0 && name.find('%') == std::string::npos &&
            name.find('#') == std::string::npos)
            names.push_back(name);
    }
    return names;
}

void RemoveNamedObject(const std::string& Name) {
    if (ValidName(Name)) shm_unlink(PathOf(Name).c_str());
}

// ---------------------------------------------------------------------------
// Locks: an flock on a shared-memory object of the lock's name. Its first
// byte is 1 while someone holds it, so that a holder that ended without
// releasing it leaves the byte set for the next one to see.

TNamedLock::TNamedLock(std::string Name) : FName(std::move(Name)) {
    if (!ValidName(FName)) {
        FError = EINVAL;
        return;
    }
    const std::string path = PathOf(FName);
    for (int attempt = 0; attempt < BusyRetries && FFd < 0; ++attempt) {
        FFd = OpenObject(path, O_RDWR | O_CREAT | O_EXCL);
        if (FFd >= 0) break;
        if (errno != EEXIST) break;
        FFd = OpenObject(path, O_RDWR);
        if (FFd >= 0)
            FExisted = true;
        else if (errno != ENOENT)
            break; // ENOENT: removed meanwhile, make it
    }
    if (FFd < 0) FError = errno ? errno : EBUSY;
}

TNamedLock::~TNamedLock() {
    if (FFd < 0) return;
    if (FHeld) {
        // Closed while held: abandoned, and the name stays for the next
        // holder to hear of it.
        Abandon();
    } else if (flock(FFd, LOCK_EX | LOCK_NB) == 0) {
        // Free and unheld: the name goes. Anyone who opened it meanwhile
        // finds it gone once they lock it, and makes it again.
        char held = 0;
        const std::string path = PathOf(FName);
        if (StillNamed(FFd, path) && (pread(FFd, &held, 1, 0) != 1 || held == 0))
            shm_unlink(path.c_str());
        flock(FFd, LOCK_UN);
    }
    close(FFd);
}

bool TNamedLock::Reopen(bool create) {
    if (FFd >= 0) close(FFd);
    FFd = OpenObject(PathOf(FName), O_RDWR | (create ? O_CREAT : 0));
    return FFd >= 0;
}

bool TNamedLock::TryLock(TNamedLockResult& result) {
    const std::string path = PathOf(FName);
    for (int attempt = 0; attempt < BusyRetries; ++attempt) {
        if (FFd < 0 && !Reopen(true)) {
            result = TNamedLockResult::Error;
            return true;
        }
        if (flock(FFd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK || errno == EINTR) return false;
            result = TNamedLockResult::Error;
            return true;
        }
        if (!StillNamed(FFd, path)) {
            flock(FFd, LOCK_UN);
            Reopen(true);
            continue;
        }
        char held = 0;
        const bool abandoned = pread(FFd, &held, 1, 0) == 1 && held != 0;
        held = 1;
        if (pwrite(FFd, &held, 1, 0) != 1) {
            flock(FFd, LOCK_UN);
            result = TNamedLockResult::Error;
            return true;
        }
        FHeld = true;
        result = abandoned ? TNamedLockResult::Abandoned : TNamedLockResult::Acquired;
        return true;
    }
    result = TNamedLockResult::Error;
    return true;
}

TNamedLockResult TNamedLock::Acquire(int TimeoutMs) {
    if (FError) return TNamedLockResult::Error;
    if (FHeld) return TNamedLockResult::Error; // not recursive
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        TNamedLockResult result;
        if (TryLock(result)) return result;
        auto wait = pause;
        if (TimeoutMs >= 0) {
            const auto now = Clock::now();
            if (now >= deadline) return TNamedLockResult::Timeout;
            wait = std::min(wait, std::chrono::ceil<std::chrono::microseconds>(deadline - now));
        }
        std::this_thread::sleep_for(wait);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

void TNamedLock::Release() {
    if (!FHeld) return;
    const char held = 0;
    (void)!pwrite(FFd, &held, 1, 0);
    flock(FFd, LOCK_UN);
    FHeld = false;
}

void TNamedLock::Abandon() {
    if (!FHeld) return;
    flock(FFd, LOCK_UN);
    FHeld = false;
}

namespace {

std::uint64_t StartStampOf(const std::string& statFile) {
    std::ifstream file(statFile);
    std::string line;
    std::getline(file, line);
    // The command name may hold anything: the fields follow its last ")".
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // State is field 3 of the line and the start time field 22.
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22) return std::strtoull(field.c_str(), nullptr, 10);
    return 0;
}

} // namespace

std::uint64_t ProcessStartStamp() {
    static const std::uint64_t stamp = StartStampOf("/proc/self/stat");
    return stamp;
}

std::uint64_t ProcessStartStamp(int ProcessId) {
    if (ProcessId <= 0) return 0;
    return StartStampOf("/proc/" + std::to_string(ProcessId) + "/stat");
}
