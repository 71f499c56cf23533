// Standard output and input as the commands use them: large blocks, bytes
// as they are.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "LargeArray.h"

namespace Tessarune {

// Input is read and output written in blocks of this size.
inline constexpr std::size_t BlockSize = 1 << 20;

// Standard input and output carry bytes unchanged (no CR LF translation
// where the platform has it).
void UseBinaryStandardStreams();

// An output file (standard output by default) written in large blocks.
class TOutput {
public:
    explicit TOutput(std::FILE* AFile = stdout) : FFile(AFile), FBuffer(2 * BlockSize) {}
    // What was written before a failure still goes out; the failure is
    // reported by whoever stops on it.
    ~TOutput();
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    // Writes the texts one after the other and ends the line; the buffer
    // goes out once it holds a block.
    template <typename... TTexts>
    void Line(const TTexts&... ATexts)
    {
        Write(ATexts..., std::string_view("\n", 1));
    }

    // Writes the texts one after the other.
    template <typename... TTexts>
    void Write(const TTexts&... ATexts)
    {
        const std::size_t Length = (std::string_view(ATexts).size() + ...);
        char* Out = Reserve(Length);
        ((Out = Append(Out, ATexts)), ...);
        FUsed += Length;
        if (FUsed >= BlockSize)
            Flush();
    }

    // Writes out what the buffer holds. Raises std::runtime_error when the
    // output cannot be written.
    void Flush();

private:
    static char* Append(char* AOut, std::string_view AText)
    {
        // An empty view may hold no pointer at all, which memcpy must not get.
        if (!AText.empty())
            std::memcpy(AOut, AText.data(), AText.size());
        return AOut + AText.size();
    }

    // Room for ALength more bytes; a line longer than the buffer gets one of its own.
    char* Reserve(std::size_t ALength);

    std::FILE* FFile;
    TLargeArray<char> FBuffer;
    std::size_t FUsed = 0;
};

}  // namespace Tessarune
