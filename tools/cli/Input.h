// Lines of an input file as the commands read them: lines end at LF, and a
// CR right before the LF is not part of the line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "LargeArray.h"
#include "Output.h"

namespace Tessarune {

// An input file cut into blocks of whole lines, one block in memory at a
// time (and a line longer than a block, whole).
class TLineBlocks {
public:
    // AWhatArrived: hand out a block as soon as a whole line has arrived, as
    // live input (a terminal, a log being written) needs, rather than once a
    // block is full.
    // Blocks are ABlockSize bytes or a little more.
    explicit TLineBlocks(std::FILE* AInput, bool AWhatArrived = false, std::size_t ABlockSize = BlockSize);

    // Reads the next block into ABlock, which grows as needed: lines with
    // their LF, and at the end of the input the last line without one.
    // Returns its length; 0 at the end of the input. Raises
    // std::runtime_error when the input cannot be read.
    std::size_t Next(TLargeArray<char>& ABlock);

private:
    // Reads into ABuffer up to ACount bytes: that many unless the input ends,
    // or, with FWhatArrived, what has arrived, at least one byte.
    std::size_t Read(char* ABuffer, std::size_t ACount);

    std::FILE* FInput;
    bool FWhatArrived;
    std::size_t FBlockSize;
    bool FEnded = false;
    TLargeArray<char> FCarry;  // the bytes after the last LF of the block before
    std::size_t FCarried = 0;
};

// Calls AHandle for each line of ABlock, a block that TLineBlocks gave.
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

// Calls AHandle for every line of AInput.
template <typename THandler>
void ForEachLine(std::FILE* AInput, THandler&& AHandle)
{
    TLineBlocks Blocks(AInput);
    TLargeArray<char> Block;
    while (const std::size_t Size = Blocks.Next(Block))
        ForEachLineOf(std::string_view(Block.Data(), Size), AHandle);
}

}  // namespace Tessarune
