// Where a batch's output goes, and the buffers it is gathered in: large
// blocks, bytes as they are.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/LargeArray.h"

namespace Tessarune {

// Input is read and output written in blocks of this size.
inline constexpr std::size_t BlockSize = 1 << 20;

// Standard input and output carry bytes unchanged (no CR LF translation
// where the platform has it).
void UseBinaryStandardStreams();

class TLineSink;

// Lines gathered in memory; the buffer grows as lines need, from nothing:
// a small batch takes little memory, a large one grows it to the size of its
// blocks' output within a few steps.
class TLineBuffer {
public:
    TLineBuffer() = default;

    // Writes the texts one after the other and ends the line.
    template <typename... TTexts>
    void Line(const TTexts&... ATexts)
    {
        const std::size_t Length = (std::string_view(ATexts).size() + ... + 1);
        char* Out = Reserve(Length);
        ((Out = Append(Out, ATexts)), ...);
        *Out = '\n';
        FUsed += Length;
    }

    // Writes the texts one after the other.
    template <typename... TTexts>
    void Write(const TTexts&... ATexts)
    {
        const std::size_t Length = (std::string_view(ATexts).size() + ...);
        char* Out = Reserve(Length);
        ((Out = Append(Out, ATexts)), ...);
        FUsed += Length;
    }

    std::string_view View() const { return {FBuffer.Data(), FUsed}; }
    std::size_t Size() const { return FUsed; }
    void Clear() { FUsed = 0; }

    // Where Spill sends what the buffer holds: the sink of a block worked on
    // in its turn, or none.
    void SpillTo(TLineSink* ASink) { FSpill = ASink; }
    // Sends what the buffer holds to the sink that SpillTo named, once it
    // holds a block: a text of any length is written in the same memory.
    void Spill();

private:
    static char* Append(char* AOut, std::string_view AText)
    {
        if (!AText.empty())  // an empty view may point nowhere
            std::memcpy(AOut, AText.data(), AText.size());
        return AOut + AText.size();
    }

    // Room for ALength more bytes.
    char* Reserve(std::size_t ALength)
    {
        FBuffer.Reserve(FUsed + ALength, FUsed);
        return FBuffer.Data() + FUsed;
    }

    TLargeArray<char> FBuffer;
    std::size_t FUsed = 0;
    TLineSink* FSpill = nullptr;
};

// Writes AText to AFile and flushes it. Raises std::runtime_error when the
// output cannot be written.
void WriteOut(std::FILE* AFile, std::string_view AText);

// Where the lines a batch makes go, a block at a time in input order.
class TLineSink {
public:
    virtual ~TLineSink() = default;
    // Raises std::runtime_error when the output cannot be written.
    virtual void Write(std::string_view ALines) = 0;
};

// A stream, flushed after each block.
class TStreamSink final : public TLineSink {
public:
    explicit TStreamSink(std::FILE* AFile) : FFile(AFile) {}
    void Write(std::string_view ALines) override { WriteOut(FFile, ALines); }

private:
    std::FILE* FFile;
};

// Text in memory.
class TStringSink final : public TLineSink {
public:
    explicit TStringSink(std::string& AText) : FText(AText) {}
    void Write(std::string_view ALines) override { FText.append(ALines); }

private:
    std::string& FText;
};

// An output file (standard output by default) written in large blocks.
class TOutput {
public:
    explicit TOutput(std::FILE* AFile = stdout) : FFile(AFile) {}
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
        FBuffer.Line(ATexts...);
        if (FBuffer.Size() >= BlockSize)
            Flush();
    }

    // Writes the texts one after the other.
    template <typename... TTexts>
    void Write(const TTexts&... ATexts)
    {
        FBuffer.Write(ATexts...);
        if (FBuffer.Size() >= BlockSize)
            Flush();
    }

    // What was written so far and not yet sent: a buffer to write lines to.
    TLineBuffer& Buffer() { return FBuffer; }

    // Writes out what the buffer holds. Raises std::runtime_error when the
    // output cannot be written.
    void Flush();

private:
    std::FILE* FFile;
    TLineBuffer FBuffer;
};

}  // namespace Tessarune
