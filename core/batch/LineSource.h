// Where a batch's lines come from: a stream or memory, cut into blocks of
// whole lines. Lines end at LF, and a CR right before the LF is not part of
// the line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "base/LargeArray.h"
#include "batch/Output.h"

namespace Tessarune {

// Blocks of whole lines, one after the other: lines with their LF, and at
// the end of the input the last line without one. A block is a little more
// than a source's block size, or one line longer than that, whole.
class TLineSource {
public:
    virtual ~TLineSource() = default;

    // The next block; empty at the end of the input. It lies in ASpare,
    // which grows as needed, or in memory the source holds, and stays valid
    // until ASpare is used again. Raises std::runtime_error when the input
    // cannot be read.
    virtual std::string_view Next(TLargeArray<char>& ASpare) = 0;
};

// The lines of a stream, one block in memory at a time. The stream has
// nothing buffered yet (fresh from fopen, or standard input not read from):
// where it has a file descriptor, that is read directly.
class TStreamLines final : public TLineSource {
public:
    // AWhatArrived: hand out a block as soon as a whole line has arrived,
    // rather than once a block is full or the input has nothing more for the
    // moment.
    explicit TStreamLines(std::FILE* AInput, bool AWhatArrived = false, std::size_t ABlockSize = BlockSize);

    std::string_view Next(TLargeArray<char>& ABlock) override;

    // A UTF-8 byte order mark at the start of the input is not part of its
    // first line.
    void SkipByteOrderMark() { FSkipMark = true; }

private:
    // Reads into ABuffer up to ACount bytes: what has arrived, at least one
    // byte, unless the input has ended.
    std::size_t Read(char* ABuffer, std::size_t ACount);
    // Whether the input has more to read now, or within a moment.
    bool Pending() const;

    std::FILE* FInput;
    int FDescriptor = -1;  // read directly where there is one
    bool FWhatArrived;
    std::size_t FBlockSize;
    bool FEnded = false;
    bool FSkipMark = false;
    bool FStarted = false;
    TLargeArray<char> FCarry;  // the bytes after the last LF of the block before
    std::size_t FCarried = 0;
};

// The lines of a text in memory, handed out where they lie.
class TMemoryLines final : public TLineSource {
public:
    explicit TMemoryLines(std::string_view AText, std::size_t ABlockSize = BlockSize)
        : FRest(AText), FBlockSize(ABlockSize)
    {
    }

    std::string_view Next(TLargeArray<char>& ASpare) override;

private:
    std::string_view FRest;
    std::size_t FBlockSize;
};

// Calls AHandle for each line of ABlock, a block that a TLineSource gave.
template <typename THandler>
void ForEachLineOf(std::string_view ABlock, THandler&& AHandle)
{
    std::size_t Start = 0;
    for (std::size_t End; (End = ABlock.find('\n', Start)) != std::string_view::npos; Start = End + 1) {
        std::string_view Line = ABlock.substr(Start, End - Start);
        if (!Line.empty() && Line.back() == '\r')
            Line.remove_suffix(1);
        AHandle(Line);
    }
    // The last line of the input, without its LF: as it is.
    if (Start < ABlock.size())
        AHandle(ABlock.substr(Start));
}

// The number of lines in ABlock, a block that a TLineSource gave.
std::size_t CountLines(std::string_view ABlock);

// Calls AHandle for each block of whole lines of AInput, as TStreamLines
// cuts them, a byte order mark at its start skipped.
template <typename THandler>
void ForEachLineBlock(std::FILE* AInput, THandler&& AHandle)
{
    TStreamLines Source(AInput);
    Source.SkipByteOrderMark();
    TLargeArray<char> Spare;
    for (std::string_view Block; !(Block = Source.Next(Spare)).empty();)
        AHandle(Block);
}

// Calls AHandle for every line of AInput.
template <typename THandler>
void ForEachLine(std::FILE* AInput, THandler&& AHandle)
{
    ForEachLineBlock(AInput, [&](std::string_view ABlock) { ForEachLineOf(ABlock, AHandle); });
}

}  // namespace Tessarune
