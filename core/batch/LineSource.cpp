#include "batch/LineSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

#include "text/Utf8Text.h"

namespace Tessarune {

namespace {

[[noreturn]] void ReadFailed()
{
    throw std::runtime_error(std::string("Cannot read the input. ") + std::strerror(errno));
}

// ACount bytes from ASource to ATarget; an empty block has no bytes to give.
void CopyBytes(char* ATarget, const char* ASource, std::size_t ACount)
{
    if (ACount > 0)
        std::memcpy(ATarget, ASource, ACount);
}

}  // namespace

TStreamLines::TStreamLines(std::FILE* AInput, bool AWhatArrived, std::size_t ABlockSize)
    : FInput(AInput), FWhatArrived(AWhatArrived), FBlockSize(ABlockSize)
{
#ifndef _WIN32
    FDescriptor = fileno(AInput);
#endif
}

std::size_t TStreamLines::Read(char* ABuffer, std::size_t ACount)
{
#ifndef _WIN32
    // The file's own descriptor returns what has arrived; the C library's
    // buffer would wait for all ACount bytes.
    if (FDescriptor >= 0) {
        for (;;) {
            const ssize_t Count = read(FDescriptor, ABuffer, ACount);
            if (Count >= 0)
                return static_cast<std::size_t>(Count);
            if (errno != EINTR)
                ReadFailed();
        }
    }
#endif
    const std::size_t Count = std::fread(ABuffer, 1, ACount, FInput);
    if (Count < ACount && std::ferror(FInput))
        ReadFailed();
    return Count;
}

bool TStreamLines::Pending() const
{
#ifndef _WIN32
    // A writer a little slower than the reading gets a moment to catch up,
    // so that a pipe from a program keeps its blocks large; a person or a
    // log being written does not notice it.
    constexpr int CatchUpMilliseconds = 5;
    if (FDescriptor >= 0) {
        pollfd Input{FDescriptor, POLLIN, 0};
        return poll(&Input, 1, CatchUpMilliseconds) != 0;  // a failure says nothing: read on
    }
#endif
    return true;
}

std::string_view TStreamLines::Next(TLargeArray<char>& ABlock)
{
    ABlock.Reserve(FCarried + FBlockSize, 0);
    CopyBytes(ABlock.Data(), FCarry.Data(), FCarried);
    std::size_t Used = FCarried;
    std::size_t LastBreak = std::string_view::npos;  // where the last LF lies; none is carried
    while (!FEnded) {
        // Whole lines go out once the block is full, or as soon as the input
        // has nothing more for the moment: a live pipe is answered line by
        // line, a file or a busy pipe in full blocks.
        const bool Enough = LastBreak != std::string_view::npos && (FWhatArrived || Used >= FBlockSize || !Pending());
        if (Enough)
            break;
        ABlock.Reserve(Used + FBlockSize, Used);
        const std::size_t Count = Read(ABlock.Data() + Used, FBlockSize);
        if (Count == 0) {
            FEnded = true;
            break;
        }
        if (const std::size_t Break = std::string_view(ABlock.Data() + Used, Count).rfind('\n');
            Break != std::string_view::npos)
            LastBreak = Used + Break;
        Used += Count;
    }
    const std::size_t End = FEnded || LastBreak == std::string_view::npos ? Used : LastBreak + 1;
    FCarried = Used - End;
    FCarry.Reserve(FCarried, 0);
    CopyBytes(FCarry.Data(), ABlock.Data() + End, FCarried);
    const std::string_view Block(ABlock.Data(), End);
    // The first block holds the first line whole, and so the mark.
    if (FSkipMark && !std::exchange(FStarted, true))
        return WithoutByteOrderMark(Block);
    return Block;
}

std::string_view TMemoryLines::Next(TLargeArray<char>&)
{
    std::size_t End = FRest.size();
    if (FBlockSize < End) {
        const std::size_t Break = FRest.find('\n', FBlockSize - 1);
        End = Break == std::string_view::npos ? FRest.size() : Break + 1;
    }
    const std::string_view Block = FRest.substr(0, End);
    FRest.remove_prefix(End);
    return Block;
}

std::size_t CountLines(std::string_view ABlock)
{
    const auto Breaks = static_cast<std::size_t>(std::count(ABlock.begin(), ABlock.end(), '\n'));
    return Breaks + (!ABlock.empty() && ABlock.back() != '\n');
}

}  // namespace Tessarune
