#include "platform/base/Memory.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib> // defines __GLIBC__ with the C library's version
#include <deque>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
constexpr std::size_t LargePage = std::size_t{2} << 20;
}

void KeepFreedMemory() {
#if defined(__GLIBC__)
    // The heap grows by 64 MiB more than asked (address space only: pages
    // are made when first written) and keeps that much when it shrinks, so
    // a freed frame's pages serve the next frame as they are.
    mallopt(M_TOP_PAD, 64 << 20);
#endif
}

namespace {

// Blocks from this size on ask for large pages (see Memory.h).
constexpr std::size_t HugePagesFrom = std::size_t{8} << 20;
constexpr std::size_t SpareLimit = std::size_t{64} << 20;

// The blocks kept while picture memory is reused, the oldest first.
struct TSpareBlocks {
    std::mutex Lock;
    int Users = 0;
    std::deque<std::pair<void*, std::size_t>> Blocks;
    std::size_t Bytes = 0;
};

TSpareBlocks& Spares() {
    static TSpareBlocks* spares = new TSpareBlocks; // used until the process ends
    return *spares;
}

// Blocks come in sizes of a power of two of 2 MiB pages, so that a kept
// block serves pictures of nearby sizes too (a line of text one letter
// longer); only the pages a picture touches are made.
std::size_t LargeBlockSize(std::size_t Bytes) {
    return std::bit_ceil((Bytes + LargePage - 1) / LargePage) * LargePage;
}

#if defined(__SANITIZE_ADDRESS__)
// Built to find memory errors, the blocks come from the heap the sanitizer
// watches, so that a reader writing past a large picture is caught.
void* MapLargeBlock(std::size_t Size) {
    return ::operator new (Size, std::align_val_t{LargePage});
}
void UnmapLargeBlock(void* P, std::size_t) noexcept {
    ::operator delete (P, std::align_val_t{LargePage});
}
#else
// Large blocks are mapped from the system on their own, so that a freed one
// goes back whole at once (the heap would keep the pages of blocks freed
// below its top, for blocks of other sizes never asked for again).
void* MapLargeBlock(std::size_t Size) {
    void* p =
        mmap(nullptr, Size + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + LargePage - 1) / LargePage * LargePage;
    if (aligned > start) munmap(p, aligned - start);
    const std::uintptr_t tail = start + Size + LargePage - (aligned + Size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + Size), tail);
    return reinterpret_cast<void*>(aligned);
}
void UnmapLargeBlock(void* P, std::size_t Size) noexcept {
    munmap(P, Size);
}
#endif

} // namespace

TReusePictureMemory::TReusePictureMemory() {
    TSpareBlocks& spares = Spares();
    std::lock_guard<std::mutex> lock(spares.Lock);
    ++spares.Users;
}

TReusePictureMemory::~TReusePictureMemory() {
    std::deque<std::pair<void*, std::size_t>> released;
    {
        TSpareBlocks& spares = Spares();
        std::lock_guard<std::mutex> lock(spares.Lock);
        if (--spares.Users > 0) return;
        released.swap(spares.Blocks);
        spares.Bytes = 0;
    }
    for (const auto& block : released)
        UnmapLargeBlock(block.first, block.second);
}

void* AllocatePictureMemory(std::size_t Bytes) {
    if (Bytes < LargePage) return ::operator new(Bytes);
    const std::size_t size = LargeBlockSize(Bytes);
    {
        TSpareBlocks& spares = Spares();
        std::lock_guard<std::mutex> lock(spares.Lock);
        for (auto it = spares.Blocks.rbegin(); it != spares.Blocks.rend(); ++it)
            if (it->second == size) {
                void* p = it->first;
                spares.Bytes -= size;
                spares.Blocks.erase(std::next(it).base());
                return p;
            }
    }
    void* p = MapLargeBlock(size);
#if defined(MADV_HUGEPAGE)
    if (size >= HugePagesFrom) madvise(p, size, MADV_HUGEPAGE);
#endif
    return p;
}

void FreePictureMemory(void* P, std::size_t Bytes) noexcept {
    if (P == nullptr) return;
    if (Bytes < LargePage) {
        ::operator delete(P);
        return;
    }
    const std::size_t size = LargeBlockSize(Bytes);
    TSpareBlocks& spares = Spares();
    std::lock_guard<std::mutex> lock(spares.Lock);
    if (spares.Users > 0 && size <= SpareLimit) {
        while (spares.Bytes + size > SpareLimit) {
            UnmapLargeBlock(spares.Blocks.front().first, spares.Blocks.front().second);
            spares.Bytes -= spares.Blocks.front().second;
            spares.Blocks.pop_front();
        }
        try {
            spares.Blocks.emplace_back(P, size);
            spares.Bytes += size;
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    UnmapLargeBlock(P, size);
}

namespace {

int ProtectionOf(TPageAccess A) {
    switch (A) {
    case TPageAccess::None:
        return PROT_NONE;
    case TPageAccess::ReadOnly:
        return PROT_READ;
    case TPageAccess::ReadWrite:
        return PROT_READ | PROT_WRITE;
    case TPageAccess::ReadWriteExecute:
        return PROT_READ | PROT_WRITE | PROT_EXEC;
    case TPageAccess::ReadExecute:
        return PROT_READ | PROT_EXEC;
    }
    return PROT_NONE;
}

} // namespace

bool GetPageAccess(const void* P, TPageAccess& Access) {
    // The system tells a mapping's access only through its list of maps.
    std::FILE* F = std::fopen("/proc/self/maps", "r");
    if (F == nullptr) return false;
    const auto Address = reinterpret_cast<std::uintptr_t>(P);
    char Line[512];
    bool Found = false;
    while (!Found && std::fgets(Line, sizeof Line, F) != nullptr) {
        unsigned long long Start = 0, End = 0;
        char Perms[5] = {};
        if (std::sscanf(Line, "%llx-%llx %4s", &Start, &End, Perms) != 3) continue;
        if (Address < Start || Address >= End) continue;
        const bool R = Perms[0] == 'r', W = Perms[1] == 'w', X = Perms[2] == 'x';
        Access = !R       ? TPageAccess::None
                 : W && X ? TPageAccess::ReadWriteExecute
                 : W      ? TPageAccess::ReadWrite
                 : X      ? TPageAccess::ReadExecute
                          : TPageAccess::ReadOnly;
        Found = true;
    }
    std::fclose(F);
    return Found;
}

bool SetPageAccess(void* P, std::size_t Bytes, TPageAccess Access) {
    const long Page = sysconf(_SC_PAGESIZE);
    if (Page <= 0 || P == nullptr) return false;
    const auto Start = reinterpret_cast<std::uintptr_t>(P) & ~std::uintptr_t(Page - 1);
    const auto End = reinterpret_cast<std::uintptr_t>(P) + Bytes;
    return mprotect(reinterpret_cast<void*>(Start), End - Start, ProtectionOf(Access)) == 0;
}
