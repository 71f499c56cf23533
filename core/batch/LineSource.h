// Where a batch's lines come from: a stream or memory, cut into blocks of
// whole lines. Lines end at LF, and a CR right before the LF is not part of
// the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/LargeArray.h"
#include "batch/Output.h"

namespace Tessarune {

// A block of lines as a TLineSource gave it, the number of lines of the
// input before it, and its own. A line too long to hold whole comes in
// pieces: blocks of one Unfinished piece each, then a Continued block whose
// first line is the line's rest, empty where the input ends after a piece. A batch hands the pieces of one line to
// one work, one after the other, each in its turn.
struct TLineBlock {
    std::string_view Lines;
    std::uint64_t FirstLine = 0;  // the lines that ended in the blocks before
    std::size_t LineCount = 0;    // the lines that end in this block
    bool Continued = false;       // the first line began in the blocks before
    bool Unfinished = false;      // the block is a piece of a line that goes on

    // Whether the block is worked on in its turn, after the blocks before it
    // have been handed on: what its work makes may then go out as it goes.
    bool InTurn() const { return Continued || Unfinished; }
};

// A piece of a line too long to hold whole, and whether it is the last.
struct TLinePiece {
    std::string_view Text;
    bool Last = false;
};

// Blocks of whole lines, one after the other: lines with their LF, and at
// the end of the input the last line without one. A block is a little more
// than a source's block size. A line longer than that comes whole from a
// source in memory; a stream gives it in pieces of about a block, each a
// block of its own and Unfinished, so that no line of any length is ever
// held whole. The block after the last piece begins with the line's rest.
class TLineSource {
public:
    virtual ~TLineSource() = default;

    // The next block; empty at the end of the input. It lies in ASpare,
    // which grows as needed, or in memory the source holds, and stays valid
    // until ASpare is used again. Raises std::runtime_error when the input
    // cannot be read.
    virtual std::string_view Next(TLargeArray<char>& ASpare) = 0;
    // Whether the block Next gave last is a piece of a line that goes on in
    // the next block: a block with no LF, which never ends in the CR of a
    // CR LF.
    virtual bool Unfinished() const { return false; }

    // The next block, and where it lies among the lines; false at the end
    // of the input. Raises as Next does.
    bool NextBlock(TLargeArray<char>& ASpare, TLineBlock& ABlock);

private:
    std::uint64_t FLinesGiven = 0;
    bool FContinuing = false;  // the block given last was an unfinished piece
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
    bool Unfinished() const override { return FUnfinished; }

    // A UTF-8 byte order mark at the start of the input is not part of its
    // first line.
    void SkipByteOrderMark() { FSkipMark = true; }

private:
    // Reads into ABuffer up to ACount bytes: what has arrived, at least one
    // byte, unless the input has ended.
    std::size_t Read(char* ABuffer, std::size_t ACount);
    // Reads what has arrived into ABlock after its AUsed bytes, a byte order
    // mark at the input's start left out; 0 at the end of the input.
    std::size_t ReadInto(TLargeArray<char>& ABlock, std::size_t AUsed);
    // Whether the input has more to read now, or within a moment.
    bool Pending() const;

    std::FILE* FInput;
    int FDescriptor = -1;  // read directly where there is one
    bool FWhatArrived;
    std::size_t FBlockSize;
    bool FEnded = false;
    bool FSkipMark = false;
    bool FStarted = false;
    bool FUnfinished = false;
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

// Calls AWhole(std::string_view) for each whole line of ABlock, as
// ForEachLineOf does, and APiece(TLinePiece) for each piece of a long line,
// before them: a work keeps what it needs of a long line between pieces.
template <typename TWhole, typename TPiece>
void ForEachLineOf(const TLineBlock& ABlock, TWhole&& AWhole, TPiece&& APiece)
{
    if (ABlock.Unfinished) {
        APiece(TLinePiece{ABlock.Lines, false});
        return;
    }
    std::string_view Lines = ABlock.Lines;
    if (ABlock.Continued) {
        const std::size_t End = Lines.find('\n');
        std::string_view Rest = Lines.substr(0, End);
        if (End != std::string_view::npos) {
            if (!Rest.empty() && Rest.back() == '\r')
                Rest.remove_suffix(1);
            Lines.remove_prefix(End + 1);
        } else {
            Lines = {};
        }
        APiece(TLinePiece{Rest, true});
    }
    ForEachLineOf(Lines, AWhole);
}

// The number of lines in ABlock, a block that a TLineSource gave.
std::size_t CountLines(std::string_view ABlock);

// Calls AWhole for each whole line of AInput and APiece for each piece of a
// line too long to hold, as ForEachLineOf does for a block; a byte order
// mark at the input's start is skipped.
template <typename TWhole, typename TPiece>
void ForEachLine(std::FILE* AInput, TWhole&& AWhole, TPiece&& APiece)
{
    TStreamLines Source(AInput);
    Source.SkipByteOrderMark();
    TLargeArray<char> Spare;
    for (TLineBlock Block; Source.NextBlock(Spare, Block);)
        ForEachLineOf(Block, AWhole, APiece);
}

}  // namespace Tessarune
