#include "platform/base/Memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib> // defines __GLIBC__ with the C library's version
#include <new>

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

void* AllocatePictureMemory(std::size_t Bytes) {
    if (Bytes < LargePage) return ::operator new(Bytes);
    void* p = nullptr;
    if (posix_memalign(&p, LargePage, Bytes) != 0) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // Only a hint: without large pages the block works as any other.
    madvise(p, Bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void FreePictureMemory(void* P, std::size_t Bytes) noexcept {
    if (Bytes < LargePage)
        ::operator delete(P);
    else
        std::free(P);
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
        Access = !R                ? TPageAccess::None
                 : W && X          ? TPageAccess::ReadWriteExecute
                 : W               ? TPageAccess::ReadWrite
                 : X               ? TPageAccess::ReadExecute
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
