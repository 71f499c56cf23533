// Lines of an input file as the commands read them: lines end at LF, and a
// CR right before the LF is not part of the line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Calls AHandle for each block of whole lines of AInput, as TLineBlocks cuts them.
template <typename THandler>
void ForEachLineBlock(std::FILE* AInput, THandler&& AHandle)
{
    TLineBlocks Blocks(AInput);
    TLargeArray<char> Block;
    while (const std::size_t Size = Blocks.Next(Block))
        AHandle(std::string_view(Block.Data(), Size));
}

// Calls AHandle for every line of AInput.
template <typename THandler>
void ForEachLine(std::FILE* AInput, THandler&& AHandle)
{
    ForEachLineBlock(AInput, [&](std::string_view ABlock) { ForEachLineOf(ABlock, AHandle); });
}

// Calls AHandle(std::FILE*) for each of AFiles (UTF-8 paths) in turn, or for
// standard input when there are none; StandardInput ("-") stands for it too.
// Raises EFOpenError for a file that cannot be opened for reading.
void ForEachInputFile(const std::vector<std::string>& AFiles, const std::function<void(std::FILE*)>& AHandle);

}  // namespace Tessarune
