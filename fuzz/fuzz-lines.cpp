// Arbitrary text cut into blocks of lines as a batch reads it, from a
// stream and from memory, in blocks of a few bytes: long lines come in many
// reads, and from a stream in pieces. The blocks give the text back, the
// engine hands them on in order with the right line numbers, and lookup,
// annotate and extract write for lines in pieces what they write for the
// same lines whole.
//
// Input: 1 byte, whose low 5 bits are the block size less one, bits 5 and 6
// the format, bit 7 extract rather than annotate, and bits 0 to 2 the
// field and whether only the first address counts; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "base/Stream.h"
#include "batch/Batch.h"
#include "batch/LineSource.h"
#include "batch/LineWork.h"
#include "qqwry/QQWryBuilder.h"
#include "text/Utf8Text.h"

using namespace Tessarune;

namespace {

// The blocks ASource gives, checked one by one, joined.
std::string Blocks(TLineSource& ASource)
{
    std::string Joined;
    TLargeArray<char> Spare;
    bool Piece = false;
    for (TLineBlock Block; ASource.NextBlock(Spare, Block);) {
        // Only the last block, or a piece, may end without its LF.
        FUZZ_CHECK(Joined.empty() || Joined.back() == '\n' || Piece);
        // A piece holds no line's end.
        Piece = Block.Unfinished;
        FUZZ_CHECK(!Piece || Block.Lines.find('\n') == std::string_view::npos);
        Joined += Block.Lines;
    }
    return Joined;
}

std::shared_ptr<const TQQWryDatabase> SmallDatabase()
{
    static const std::shared_ptr<const TQQWryDatabase> Database = [] {
        TQQWryBuilder Builder("fuzz", "fuzz");
        Builder.Add(0x01000000u, 0x01FFFFFFu, "甲", "一", 1);
        Builder.Add(0x08080800u, 0x080808FFu, "乙", "", 2);
        static TMemoryStream Stream(Builder.Build());
        return std::make_shared<const TQQWryDatabase>(Stream);
    }();
    return Database;
}

// What ARun writes for AText, whole from memory and in pieces from a stream
// in blocks of ABlockSize: the same bytes.
template <typename TRun>
void CheckPiecesAsWhole(const std::string& AText, std::size_t ABlockSize, TRun&& ARun)
{
    TMemoryLines Memory(AText);
    std::string Whole;
    TStringSink WholeSink(Whole);
    ARun(Memory, WholeSink);
    std::FILE* File = fmemopen(const_cast<char*>(AText.data()), AText.size(), "rb");
    FUZZ_CHECK(File != nullptr);
    TStreamLines Stream(File, false, ABlockSize);
    std::string Pieces;
    TStringSink PiecesSink(Pieces);
    ARun(Stream, PiecesSink);
    std::fclose(File);
    FUZZ_CHECK(Pieces == Whole);
}

void CheckLineWork(const std::string& AText, std::size_t ABlockSize, std::uint8_t AChoice)
{
    if (AText.empty())
        return;
    const auto Database = SmallDatabase();
    constexpr TFormat Formats[] = {TFormat::Text, TFormat::Tsv, TFormat::Csv, TFormat::Jsonl};
    const TFormat Format = Formats[AChoice >> 5 & 3];
    CheckPiecesAsWhole(AText, ABlockSize, [&](TLineSource& AInput, TLineSink& AOutput) {
        LookupLines(TDatabaseSet::Of(Database), AInput, AOutput, 1, {Format, AllLocationFields()});
    });
    TAnnotationOptions Options;
    Options.OnlyAddresses = (AChoice & 0x80) != 0;
    Options.Rows.Format = Format;
    Options.Selection = {static_cast<std::size_t>(AChoice >> 1 & 3), (AChoice & 1) != 0};
    CheckPiecesAsWhole(AText, ABlockSize, [&](TLineSource& AInput, TLineSink& AOutput) {
        AnnotateLines(*TDatabaseSet::Of(Database), AInput, AOutput, Options);
    });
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

    CheckLineWork(Text, BlockSize, AData[0]);

    TMemoryLines Lines(Text, BlockSize);
    std::string Output;
    TBatch Batch(Lines, [&] { return std::make_unique<TNumbering>(Output); }, 1);
    Batch.Run();
    FUZZ_CHECK(Output == Numbered(Text));
    FUZZ_CHECK(Batch.LinesDone() == CountLines(Text));
    return 0;
}
