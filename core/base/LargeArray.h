// Memory for large blocks of plain values: the file's bytes, the table built
// over its index, blocks of input and output, the slots of the caches.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace Tessarune {

// A block for ASize bytes, not cleared. Where the system offers huge pages, a
// block of a quarter megabyte or more is aligned and marked for them: filling
// it then takes a few page faults instead of one for every 4 KiB, which
// matters most on virtual machines, where a page fault is slow (filling
// 256 KiB in 4 KiB pages takes longer there than filling a 2 MiB huge page).
// Raises std::bad_alloc.
void* AllocateLargeBlock(std::size_t ASize);
// The bytes a block for ASize bytes has room for: whole huge pages where it
// is marked for them.
std::size_t LargeBlockRoom(std::size_t ASize);
// Asks for the whole huge pages inside ASize bytes at AData, where the
// platform has them: memory written once, in bulk, then takes a fraction of
// the page faults.
void AdviseHugePages(void* AData, std::size_t ASize);
void FreeLargeBlock(void* ABlock);
// A block for ASize bytes, all zero, for a table that fills sparsely: its
// pages take memory once touched. A block of 2 MiB or more is marked for
// huge pages, so that a table touched all over takes a few page faults, not
// two for every 4 KiB (a read, then a write). Raises std::bad_alloc.
void* AllocateZeroedBlock(std::size_t ASize);
void FreeZeroedBlock(void* ABlock, std::size_t ASize);

// ACount values, not initialised.
template <typename T>
class TLargeArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    TLargeArray() = default;
    explicit TLargeArray(std::size_t ACount)
        : FData(static_cast<T*>(AllocateLargeBlock(ACount * sizeof(T)))), FCount(ACount)
    {
    }

    T* Data() { return FData.get(); }
    const T* Data() const { return FData.get(); }
    std::size_t Size() const { return FCount; }
    bool Empty() const { return FCount == 0; }
    T& operator[](std::size_t AIndex) { return FData.get()[AIndex]; }
    const T& operator[](std::size_t AIndex) const { return FData.get()[AIndex]; }

    // Room for at least ACount values, the first AKept kept. It grows to at
    // least twice its size, so that growing step by step copies each value
    // only a few times, and takes all the room its block has: a buffer that
    // grows by steps then fills each huge page once, not once for each step.
    void Reserve(std::size_t ACount, std::size_t AKept)
    {
        if (ACount <= FCount)
            return;
        TLargeArray Larger(LargeBlockRoom(std::max(ACount, 2 * FCount) * sizeof(T)) / sizeof(T));
        if (AKept > 0)  // an empty array may hold no block at all
            std::memcpy(Larger.Data(), Data(), AKept * sizeof(T));
        *this = std::move(Larger);
    }

private:
    struct TFree {
        void operator()(T* AData) const { FreeLargeBlock(AData); }
    };
    std::unique_ptr<T, TFree> FData;
    std::size_t FCount = 0;
};

}  // namespace Tessarune
