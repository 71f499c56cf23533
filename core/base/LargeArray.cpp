#include "base/LargeArray.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace Tessarune {

void* AllocateLargeBlock(std::size_t ASize)
{
#ifdef __linux__
    constexpr std::size_t HugePage = 2u << 20;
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
