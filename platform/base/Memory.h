#pragma once
#include <cstddef>
#include <vector>

#include "platform/base/Types.h"

// How the process keeps the memory it frees. An export builds and frees
// hundreds of picture buffers of a few hundred KiB; by default the allocator
// hands the top of its heap back to the system as soon as it is free, and
// the next buffers then cost one page fault per 4 KiB on first touch. On a
// busy virtual machine those faults outweighed the export's own work (about
// two thousand per export of a 728 x 90 banner, two thirds of its build
// time), so the program keeps some freed memory for the next buffers.

// Keeps up to 64 MiB of freed heap for reuse instead of returning it to the
// system. Called once at start-up, before pictures are made; harmless
// elsewhere and where the allocator has no such setting.
void KeepFreedMemory();

// Picture-sized buffers (a bitmap's pixels, a GIF frame's indices, a
// picture file read whole): a block of 2 MiB or more is mapped from the
// system on its own, on a 2 MiB boundary; freed, it goes back to the system
// at once. From 8 MiB on it asks for large pages: a 4000 x 3000 picture
// then costs a few dozen faults instead of thousands. Below, the hundreds
// of 4 MiB frames an export keeps came faster in ordinary pages (the system
// compacts its memory to find large ones). Smaller blocks are ordinary
// allocations; in a build made to find memory errors every block comes from
// the heap, which the sanitizer watches. The memory is not cleared.
void* AllocatePictureMemory(std::size_t Bytes);
void FreePictureMemory(void* P, std::size_t Bytes) noexcept;

// While one of these lives (on any thread), freed picture blocks of 2 MiB
// or more are kept, up to 64 MiB, the oldest given back first, and serve
// the next blocks of their size: a build that makes hundreds of frames of
// one size touches fresh pages for its first few only (fresh pages cost a
// fault and the system's clearing, which outweighed drawing the frames).
// When the last one goes, the kept blocks go back to the system.
class TReusePictureMemory {
public:
    TReusePictureMemory();
    ~TReusePictureMemory();
    TReusePictureMemory(const TReusePictureMemory&) = delete;
    TReusePictureMemory& operator=(const TReusePictureMemory&) = delete;
};

// Frees picture memory of its byte count: the deleter of picture storage
// held by a unique_ptr.
struct TPictureMemoryDelete {
    std::size_t Bytes = 0;
    template <class T> void operator()(T* P) const noexcept { FreePictureMemory(P, Bytes); }
};

template <class T> struct TPictureAllocator {
    using value_type = T;
    TPictureAllocator() noexcept = default;
    template <class U> TPictureAllocator(const TPictureAllocator<U>&) noexcept {}
    T* allocate(std::size_t N) { return static_cast<T*>(AllocatePictureMemory(N * sizeof(T))); }
    void deallocate(T* P, std::size_t N) noexcept { FreePictureMemory(P, N * sizeof(T)); }
    template <class U> bool operator==(const TPictureAllocator<U>&) const noexcept { return true; }
};

// Bytes of a picture.
using TPictureBytes = std::vector<Byte, TPictureAllocator<Byte>>;

// Access of the pages of the process's memory.
enum class TPageAccess { None, ReadOnly, ReadWrite, ReadWriteExecute, ReadExecute };
// The access of the page that holds P, as the system reports it; False
// when P lies in no mapping.
bool GetPageAccess(const void* P, TPageAccess& Access);
// Gives every page that holds a byte of [P, P + Bytes) the access; False
// when the system refuses.
bool SetPageAccess(void* P, std::size_t Bytes, TPageAccess Access);
