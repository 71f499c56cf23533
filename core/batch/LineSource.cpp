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

std::size_t TStreamLines::ReadInto(TLargeArray<char>& ABlock, std::size_t AUsed)
{
    // Room for the mark, whatever the block size.
    ABlock.Reserve(AUsed + std::max(FBlockSize, ByteOrderMark.size()), AUsed);
    char* const Data = ABlock.Data() + AUsed;
    std::size_t Count = Read(Data, FBlockSize);
    if (!FSkipMark || std::exchange(FStarted, true))
        return Count;
    // The mark's three bytes may come in more than one read.
    const std::string_view Mark = ByteOrderMark;
    while (Count > 0 && Count < Mark.size() && Mark.starts_with(std::string_view(Data, Count))) {
        const std::size_t More = Read(Data + Count, Mark.size() - Count);
        if (More == 0)
            break;
        Count += More;
    }
    if (!std::string_view(Data, Count).starts_with(Mark))
        return Count;
    std::memmove(Data, Data + Mark.size(), Count - Mark.size());
    Count -= Mark.size();
    // Nothing after the mark yet: read on, as if it had not come.
    return Count > 0 ? Count : Read(Data, FBlockSize);
}

std::string_view TStreamLines::Next(TLargeArray<char>& ABlock)
{
    ABlock.Reserve(FCarried + FBlockSize, 0);
    CopyBytes(ABlock.Data(), FCarry.Data(), FCarried);
    std::size_t Used = FCarried;
    std::size_t LastBreak = std::string_view::npos;  // where the last LF lies; none is carried
    // A piece of a line too long to hold whole ends before a CR, which may be
    // the line's end.
    const auto PieceEnd = [&] { return Used - (ABlock.Data()[Used - 1] == '\r'); };
    while (!FEnded) {
        // Whole lines go out once the block is full, or as soon as the input
        // has nothing more for the moment: a live pipe is answered line by
        // line, a file or a busy pipe in full blocks.
        const bool Enough = LastBreak != std::string_view::npos && (FWhatArrived || Used >= FBlockSize || !Pending());
        if (Enough)
            break;
        if (LastBreak == std::string_view::npos && Used >= FBlockSize && PieceEnd() > 0)
            break;
        const std::size_t Count = ReadInto(ABlock, Used);
        if (Count == 0) {
            FEnded = true;
            break;
        }
        if (const std::size_t Break = std::string_view(ABlock.Data() + Used, Count).rfind('\n');
            Break != std::string_view::npos)
            LastBreak = Used + Break;
        Used += Count;
    }
    FUnfinished = !FEnded && LastBreak == std::string_view::npos;
    const std::size_t End = FEnded ? Used : FUnfinished ? PieceEnd() : LastBreak + 1;
    FCarried = Used - End;
    FCarry.Reserve(FCarried, 0);
    CopyBytes(FCarry.Data(), ABlock.Data() + End, FCarried);
    return {ABlock.Data(), End};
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

bool TLineSource::NextBlock(TLargeArray<char>& ASpare, TLineBlock& ABlock)
{
    ABlock.Lines = Next(ASpare);
    // The input may end right after a piece: the line then ends with an
    // empty rest.
    if (ABlock.Lines.empty() && !FContinuing)
        return false;
    ABlock.Unfinished = Unfinished();
    ABlock.Continued = std::exchange(FContinuing, ABlock.Unfinished);
    ABlock.FirstLine = FLinesGiven;
    // An unfinished piece holds no LF: no line ends in it.
    ABlock.LineCount = ABlock.Unfinished ? 0 : ABlock.Lines.empty() ? 1 : CountLines(ABlock.Lines);
    FLinesGiven += ABlock.LineCount;
    return true;
}

std::size_t CountLines(std::string_view ABlock)
{
    const auto Breaks = static_cast<std::size_t>(std::count(ABlock.begin(), ABlock.end(), '\n'));
    return Breaks + (!ABlock.empty() && ABlock.back() != '\n');
}

}  // namespace Tessarune
