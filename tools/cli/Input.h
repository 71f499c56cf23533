// Lines of an input file as the commands read them.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "LargeArray.h"
#include "Output.h"

namespace Tessarune {

// Calls AHandle for every line of AInput. Lines end at LF; a CR right
// before the LF is not part of the line. Holds one block of input, and a
// line longer than a block, at a time. Raises std::runtime_error when AInput
// cannot be read.
template <typename THandler>
void ForEachLine(std::FILE* AInput, THandler&& AHandle)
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
        std::size_t Start = 0;
        for (std::size_t End; (End = Block.find('\n', Start)) != std::string_view::npos; Start = End + 1) {
            std::string_view Line = Block.substr(Start, End - Start);
            if (!Line.empty() && Line.back() == '\r')
                Line.remove_suffix(1);
            AHandle(Line);
        }
        Kept = Block.size() - Start;
        std::memmove(Buffer.Data(), Buffer.Data() + Start, Kept);
    }
    if (std::ferror(AInput))
        throw std::runtime_error(std::string("Cannot read the input. ") + std::strerror(errno));
    if (Kept > 0)
        AHandle(std::string_view(Buffer.Data(), Kept));
}

}  // namespace Tessarune
