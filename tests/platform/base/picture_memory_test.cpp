// Picture blocks freed during an export serve the next pictures of their
// size, and go back to the system once the export is over.
#include "platform/base/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PictureMemory, FreedBlocksServeTheNextPicturesOnlyWhileReused) {
    constexpr std::size_t Frame = std::size_t{16} << 20;
    void* first = nullptr;
    {
        const TReusePictureMemory reuse;
        first = AllocatePictureMemory(Frame);
        std::memset(first, 1, Frame);
        FreePictureMemory(first, Frame);
        // A picture a little smaller takes the same block.
        void* second = AllocatePictureMemory(Frame - 4096);
        EXPECT_EQ(second, first);
        std::memset(second, 2, Frame - 4096);
        FreePictureMemory(second, Frame - 4096);
    }
    // Outside an export nothing is kept: the block is not handed out again
    // as the export left it.
    Byte* third = static_cast<Byte*>(AllocatePictureMemory(Frame));
    EXPECT_NE(third[0], 2);
    FreePictureMemory(third, Frame);
}
