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

void* AllocateLargeBlock(std::size_t ASize)
{
#ifdef __linux__
    if (ASize >= HugePage / 8) {
        const std::size_t Rounded = (ASize + HugePage - 1) / HugePage * HugePage;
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

}  // namespace Tessarune
