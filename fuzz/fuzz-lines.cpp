// Arbitrary text cut into blocks of lines as a batch reads it, from a
// stream and from memory, in blocks of a few bytes: long lines come in many
// reads. Each block holds whole lines, the blocks give the text back, and the
// engine hands them on in order with the right line numbers.
//
// Input: 1 byte, the block size less one; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "batch/Batch.h"
#include "batch/LineSource.h"
#include "text/Utf8Text.h"

using namespace Tessarune;

namespace {

// The blocks ASource gives, checked one by one, joined.
std::string Blocks(TLineSource& ASource)
{
    std::string Joined;
    TLargeArray<char> Spare;
    for (std::string_view Block; !(Block = ASource.Next(Spare)).empty();) {
        // Only the last block may end without its LF.
        FUZZ_CHECK(Joined.empty() || Joined.back() == '\n');
        Joined += Block;
    }
    return Joined;
}

// Numbers each line as the engine counts them.
class TNumbering final : public TBlockWork {
public:
    explicit TNumbering(std::string& AOutput) : FOutput(AOutput) {}
    void Work(const TLineBlock& ABlock) override
    {
        FMade.clear();
        std::uint64_t Line = ABlock.FirstLine;
        ForEachLineOf(ABlock.Lines, [&](std::string_view AText) {
            FMade += std::to_string(Line++);
            FMade += ':';
            FMade += AText;
            FMade += '\n';
        });
    }
    void HandOn() override { FOutput += FMade; }

private:
    std::string& FOutput;
    std::string FMade;
};

std::string Numbered(std::string_view AText)
{
    std::string Expected;
    std::uint64_t Line = 0;
    ForEachLineOf(AText, [&](std::string_view ALine) {
        Expected += std::to_string(Line++);
        Expected += ':';
        Expected += ALine;
        Expected += '\n';
    });
    return Expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    if (ASize < 1)
        return 0;
    const std::size_t BlockSize = 1 + AData[0] % 32;
    const std::string Text(reinterpret_cast<const char*>(AData) + 1, ASize - 1);

    TMemoryLines Memory(Text, BlockSize);
    FUZZ_CHECK(Blocks(Memory) == Text);

    if (!Text.empty()) {
        std::FILE* File = fmemopen(const_cast<char*>(Text.data()), Text.size(), "rb");
        FUZZ_CHECK(File != nullptr);
        TStreamLines Stream(File, false, BlockSize);
        Stream.SkipByteOrderMark();
        FUZZ_CHECK(Blocks(Stream) == WithoutByteOrderMark(Text));
        std::fclose(File);
    }

    TMemoryLines Lines(Text, BlockSize);
    std::string Output;
    TBatch Batch(Lines, [&] { return std::make_unique<TNumbering>(Output); }, 1);
    Batch.Run();
    FUZZ_CHECK(Output == Numbered(Text));
    FUZZ_CHECK(Batch.LinesDone() == CountLines(Text));
    return 0;
}
