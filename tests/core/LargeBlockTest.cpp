// The blocks that hold files, tables and buffers: a buffer growing by steps
// keeps what it holds and moves only once its block's room is used up, and a
// sparse table's block reads as zero however large it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/LargeArray.h"

namespace {

using namespace Tessarune;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

TEST(LargeBlockTest, AGrowingBufferKeepsItsValuesAndMovesOnlyWhenItsRoomIsUsedUp)
{
    TLargeArray<char> Buffer;
    std::size_t Used = 0;
    const char* Block = nullptr;
    std::size_t Room = 0;
    for (const std::size_t Wanted : {std::size_t{40}, 100 * KiB, 300 * KiB, 700 * KiB, 1500 * KiB, 2 * MiB, 3 * MiB}) {
        Buffer.Reserve(Wanted, Used);
        ASSERT_GE(Buffer.Size(), Wanted);
        if (Wanted <= Room) {
            EXPECT_EQ(Buffer.Data(), Block) << "moved at " << Wanted << " bytes within a room of " << Room;
        }
        Block = Buffer.Data();
        // A block takes whole huge pages where the system offers them.
        Room = LargeBlockRoom(Buffer.Size());
        for (std::size_t I = 0; I < Used; ++I)
            ASSERT_EQ(Buffer[I], static_cast<char>(I % 251)) << "byte " << I << " lost at " << Wanted;
        for (; Used < Wanted; ++Used)
            Buffer[Used] = static_cast<char>(Used % 251);
    }
}

TEST(LargeBlockTest, AZeroedBlockReadsAsZeroAfterAnotherWasWrittenAndFreed)
{
    for (const std::size_t Size : {std::size_t{1}, 4 * KiB, 2 * MiB, 2 * MiB + 8, 8 * MiB}) {
        for (int Round = 0; Round < 2; ++Round) {
            auto* Block = static_cast<unsigned char*>(AllocateZeroedBlock(Size));
            EXPECT_TRUE(std::all_of(Block, Block + Size, [](unsigned char AByte) { return AByte == 0; }))
                << Size << " bytes, round " << Round;
            std::memset(Block, 0xA5, Size);
            FreeZeroedBlock(Block, Size);
        }
    }
}

}  // namespace
