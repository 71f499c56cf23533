/*
 * Holds a page-aligned, uncleared image of a stream, sized once at construction, with one flag for
 * each page. Load clips a range to that size. Under the mutex, it reads each run of consecutive
 * unread pages with one ReadAt, then marks them read.
 */
#include "base/StreamPages.h"

#include <algorithm>
#include <new>

namespace Tessarune {

TStreamPages::TStreamPages(std::unique_ptr<TStream> AStream)
    : FStream(std::move(AStream)),
      FSize(FStream->Size()),
      FImage(static_cast<char*>(::operator new(static_cast<std::size_t>(FSize), std::align_val_t(PageSize)))),
      FLoaded((FSize + PageSize - 1) / PageSize, false)
{
}

void TStreamPages::TFreeImage::operator()(char* AImage) const
{
    ::operator delete(AImage, std::align_val_t(PageSize));
}

void TStreamPages::Load(std::uint64_t AOffset, std::uint64_t ACount) const
{
    // Example: with a size of 10000, Load(9000, 5000) ends at 10000.
    const std::uint64_t End = std::min(FSize, AOffset + std::min(ACount, FSize));
    if (AOffset >= End)
        return;
    // The lock is held across the reads, so no page is read twice. A thread that finds a page
    // flagged sees its bytes once it has taken the lock.
    const std::lock_guard Lock(FMutex);
    std::uint64_t Page = AOffset / PageSize;
    // Example: Load(5000, 4000) ends at 9000 and covers pages 1 and 2, so EndPage is 3.
    const std::uint64_t EndPage = (End + PageSize - 1) / PageSize;
    while (Page < EndPage) {
        if (FLoaded[Page]) {
            ++Page;
            continue;
        }
        // The run stops at the first page already read, so each page is read only once.
        std::uint64_t RunEnd = Page + 1;
        while (RunEnd < EndPage && !FLoaded[RunEnd])
            ++RunEnd;
        ReadPages(Page, RunEnd);
        Page = RunEnd;
    }
}

void TStreamPages::ReadPages(std::uint64_t AFirst, std::uint64_t AEnd) const
{
    const std::uint64_t Start = AFirst * PageSize;
    // The last page is clipped to the size. Pages 2 to 3 of 10000 bytes give Start 8192 and Count
    // 1808.
    const std::uint64_t Count = std::min(FSize, AEnd * PageSize) - Start;
    // A stream reads fewer bytes than asked only at its end.
    if (FStream->ReadAt(Start, FImage.get() + Start, static_cast<std::size_t>(Count)) < Count)
        throw EReadError("Read error: the database file became shorter while it was open");
    // Flags are set only after a full read. A throw leaves the pages unread, so a later Load tries
    // them again.
    std::fill(FLoaded.begin() + static_cast<std::ptrdiff_t>(AFirst),
              FLoaded.begin() + static_cast<std::ptrdiff_t>(AEnd), true);
}

}  // namespace Tessarune
