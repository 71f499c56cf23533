// Lines of an input file as the commands read them.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "LargeArray.h"
#include "Output.h"

namespace Tessarune {

// Calls AHandle(Lines) for AInput in blocks of whole lines: each block but
// the last ends right after a LF, the last where the input does. Holds one
// block of input, and a line longer than a block, at a time. Raises
// std::runtime_error when AInput cannot be read.
template <typename THandler>
void ForEachLineBlock(std::FILE* AInput, THandler&& AHandle)
{
    TLargeArray<char> Buffer(2 * BlockSize);
    std::size_t Kept = 0;  // bytes of a line not yet complete
    for (;;) {
        if (Buffer.Size() < Kept + BlockSize) {
            TLargeArray<char> Larger(2 * Buffer.Size());
            std::memcpy(Larger.Data(), Buffer.Data(), Kept);
            Buffer = std::move(Larger);
        }
        const std::size_t Count = std::fread(Buffer.Data() + Kept, 1, BlockSize, AInput);
        if (Count == 0)
            break;
        const std::string_view Block(Buffer.Data(), Kept + Count);
        const std::size_t Complete = Block.rfind('\n') + 1;  // 0 when there is no line end
        if (Complete > 0)
            AHandle(Block.substr(0, Complete));
        Kept = Block.size() - Complete;
        std::memmove(Buffer.Data(), Buffer.Data() + Complete, Kept);
    }
    if (std::ferror(AInput))
        throw std::runtime_error(std::string("Cannot read the input. ") + std::strerror(errno));
    if (Kept > 0)
        AHandle(std::string_view(Buffer.Data(), Kept));
}

// Calls AHandle for every line of AInput. Lines end at LF; a CR right
// before the LF is not part of the line. Raises std::runtime_error when
// AInput cannot be read.
template <typename THandler>
void ForEachLine(std::FILE* AInput, THandler&& AHandle)
{
    ForEachLineBlock(AInput, [&](std::string_view ALines) {
        for (std::size_t Start = 0; Start < ALines.size();) {
            const std::size_t End = std::min(ALines.find('\n', Start), ALines.size());
            std::string_view Line = ALines.substr(Start, End - Start);
            if (End < ALines.size() && !Line.empty() && Line.back() == '\r')
                Line.remove_suffix(1);
            AHandle(Line);
            Start = End + 1;
        }
    });
}

// Calls AHandle(std::FILE*) for each of AFiles (UTF-8 paths) in turn, or for
// standard input when there are none; "-" stands for standard input too.
// Raises EFOpenError for a file that cannot be opened for reading.
void ForEachInputFile(const std::vector<std::string>& AFiles, const std::function<void(std::FILE*)>& AHandle);

}  // namespace Tessarune
