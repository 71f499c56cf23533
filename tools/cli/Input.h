// Lines of an input file as the commands read them.
#pragma once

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

// Calls AHandle(Line, End) for every line of AInput: End is what ended the
// line, "\n", "\r\n", or "" for a last line without a line end, and Line
// the bytes before it. Holds one block of input, and a line longer than a
// block, at a time. Raises std::runtime_error when AInput cannot be read.
template <typename THandler>
void ForEachLineAndEnd(std::FILE* AInput, THandler&& AHandle)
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
            const bool CarriageReturn = End > Start && Block[End - 1] == '\r';
            const std::size_t LineEnd = CarriageReturn ? End - 1 : End;
            AHandle(Block.substr(Start, LineEnd - Start), Block.substr(LineEnd, End + 1 - LineEnd));
        }
        Kept = Block.size() - Start;
        std::memmove(Buffer.Data(), Buffer.Data() + Start, Kept);
    }
    if (std::ferror(AInput))
        throw std::runtime_error(std::string("Cannot read the input. ") + std::strerror(errno));
    if (Kept > 0)
        AHandle(std::string_view(Buffer.Data(), Kept), std::string_view());
}

// Calls AHandle for every line of AInput. Lines end at LF; a CR right
// before the LF is not part of the line. Raises std::runtime_error when
// AInput cannot be read.
template <typename THandler>
void ForEachLine(std::FILE* AInput, THandler&& AHandle)
{
    ForEachLineAndEnd(AInput, [&](std::string_view ALine, std::string_view) { AHandle(ALine); });
}

// Calls AHandle(std::FILE*) for each of AFiles (UTF-8 paths) in turn, or for
// standard input when there are none; "-" stands for standard input too.
// Raises EFOpenError for a file that cannot be opened for reading.
void ForEachInputFile(const std::vector<std::string>& AFiles, const std::function<void(std::FILE*)>& AHandle);

}  // namespace Tessarune
