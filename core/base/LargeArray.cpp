#include "base/LargeArray.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace Tessarune {

namespace {
constexpr std::size_t HugePage = 2u << 20;

bool OnHugePages(std::size_t ASize)
{
#ifdef __linux__
    return ASize >= HugePage / 8;
#else
    (void)ASize;
    return false;
#endif
}

// Whether a zeroed block of ASize bytes comes straight from the system, on
// huge pages, rather than from calloc.
bool ZeroedBySystem(std::size_t ASize)
{
#ifdef __linux__
    return ASize >= HugePage;
#else
    (void)ASize;
    return false;
#endif
}
}  // namespace

void AdviseHugePages(void* AData, std::size_t ASize)
{
#ifdef __linux__
    const auto Start = reinterpret_cast<std::uintptr_t>(AData);
    const std::uintptr_t First = (Start + HugePage - 1) / HugePage * HugePage;
    const std::uintptr_t Last = (Start + ASize) / HugePage * HugePage;
    if (First < Last)
        madvise(reinterpret_cast<void*>(First), Last - First, MADV_HUGEPAGE);
#else
    (void)AData;
    (void)ASize;
#endif
}

std::size_t LargeBlockRoom(std::size_t ASize)
{
    return OnHugePages(ASize) ? (ASize + HugePage - 1) / HugePage * HugePage : ASize;
}

void* AllocateLargeBlock(std::size_t ASize)
{
#ifdef __linux__
    if (OnHugePages(ASize)) {
        const std::size_t Rounded = LargeBlockRoom(ASize);
        if (void* Block = std::aligned_alloc(HugePage, Rounded)) {
            madvise(Block, Rounded, MADV_HUGEPAGE);
            return Block;
        }
    }
#endif
    if (void* Block = std::malloc(std::max<std::size_t>(ASize, 1)))
        return Block;
    throw std::bad_alloc();
}

void FreeLargeBlock(void* ABlock)
{
    std::free(ABlock);
}

void* AllocateZeroedBlock(std::size_t ASize)
{
#ifdef __linux__
    if (ZeroedBySystem(ASize)) {
        // Fresh pages of the system's read as zero.
        void* Block = mmap(nullptr, ASize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (Block == MAP_FAILED)
            throw std::bad_alloc();
        madvise(Block, ASize, MADV_HUGEPAGE);
        return Block;
    }
#endif
    if (void* Block = std::calloc(std::max<std::size_t>(ASize, 1), 1))
        return Block;
    throw std::bad_alloc();
}

void FreeZeroedBlock(void* ABlock, std::size_t ASize)
{
#ifdef __linux__
    if (ZeroedBySystem(ASize)) {
        munmap(ABlock, ASize);
        return;
    }
#else
    (void)ASize;
#endif
    std::free(ABlock);
}

}  // namespace Tessarune
