// A thread that copied and hashed files ends without freeing memory it no longer owns.
// With MinGW a thread_local object's storage is freed before its destructor runs at thread
// exit, so a read buffer kept in a thread_local vector is destroyed from freed memory: its
// destructor frees whatever pointer another allocation has written there since (under
// load, another thread's; heap corruption). The test writes that pointer on purpose: its own
// thread_local, made last and so destroyed first, takes the small blocks the ending thread
// freed and fills them with the address of a large live buffer.
#include <gtest/gtest.h>

#include <windows.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/files/files.h"
#include "support/temp_folder.h"

namespace borvant::platform {
namespace {

using testing_support::TempFolder;

// Large enough for the heap to give it pages of its own, which freeing it gives back.
constexpr std::size_t liveBufferSize = 4 << 20;
char* liveBuffer = nullptr;

struct FillFreedBlocks {
    // Largest first, so that each freed block goes to a request of its own size; the blocks
    // are kept, so that they still hold the address when the thread's later destructors run.
    ~FillFreedBlocks() {
        for (std::size_t size = 64; size >= 8; size -= 8)
            for (int i = 0; i < 256; ++i) {
                auto* block = static_cast<char**>(std::malloc(size));
                std::fill(block, block + _msize(block) / sizeof(char*), liveBuffer);
            }
    }
};

bool committed(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(address, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT;
}

TEST(CopyThreadExit, AThreadThatCopiedEndsWithoutFreeingAnotherOnesMemory) {
    TempFolder root;
    root.write("source.dat", std::string(3000, 'x'));
    liveBuffer = static_cast<char*>(std::malloc(liveBufferSize));
    ASSERT_NE(liveBuffer, nullptr);
    std::fill(liveBuffer, liveBuffer + liveBufferSize, 'k');

    for (int round = 0; round < 3; ++round) {
        std::thread copier([&] {
            std::string n = std::to_string(round);
            EXPECT_TRUE(copyFileContent(root.text("source.dat"), root.text("copy" + n + ".dat")).ok());
            EXPECT_TRUE(copyToNewFile(root.text("source.dat"), root.text("new" + n + ".dat")).ok());
            EXPECT_TRUE(hashFileContent(root.text("source.dat")).ok());
            static thread_local FillFreedBlocks fill;
            (void)&fill;
        });
        copier.join();
        ASSERT_TRUE(committed(liveBuffer)) << "round " << round << ": the ending thread freed the live buffer";
        EXPECT_EQ(liveBuffer[0], 'k');
        EXPECT_EQ(liveBuffer[liveBufferSize - 1], 'k');
    }
    std::free(liveBuffer);
}

}  // namespace
}  // namespace borvant::platform
