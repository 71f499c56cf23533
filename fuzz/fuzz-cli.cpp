// Arbitrary text given to tessarune-cli: as the lines of lookup's standard
// input, over one small database written once; as the free text annotate
// finds addresses in, IPv4 alone and with IPv6, each of which must be one;
// and as the CSV input of pack, whose database, when the builder accepts the
// rows, must read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "address/AddressScan.h"
#include "address/IPv6Text.h"
#include "base/Stream.h"
#include "Commands.h"
#include "FuzzCheck.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryBuilder.h"

using namespace Tessarune;

namespace {

constexpr std::string_view Publisher = "Tessarune fuzz";
// Rows of pack input checked one by one after a build; bounds the work per input.
constexpr std::size_t CheckedRows = 256;

// The database lookup reads: built once, written to a temporary file, opened
// as the tool opens it.
TQQWry& LookupDatabase()
{
    static std::unique_ptr<TQQWryFile> Reader = [] {
        TQQWryBuilder Builder(Publisher, "fuzz");
        const std::string Mark(PublisherMark);
        Builder.Add(0x01000000u, 0x01FFFFFFu, "澳大利亚", Mark, 1);
        Builder.Add(0x0A000000u, 0x0AFFFFFFu, "局域网", "内部网络 测试", 2);
        Builder.Add(0x7F000000u, 0x7FFFFFFFu, "回环网络", " " + Mark, 3);
        Builder.Add(0xC0A80000u, 0xC0A8FFFFu, "局域网", "内部网络 测试", 4);
        Builder.Add(0xDF050000u, 0xDF05FFFFu, "中国", "北京 电信", 5);
        Builder.Add(0xDF060000u, 0xDF06FFFFu, "中国", "上海 联通", 6);
        char Name[] = "/tmp/tessarune-fuzz-XXXXXX";
        const int Handle = mkstemp(Name);
        FUZZ_CHECK(Handle >= 0);
        close(Handle);
        Builder.Save(Name);
        auto Opened = std::make_unique<TQQWryFile>(Name);
        std::filesystem::remove(Name);  // the reader holds the whole file
        return Opened;
    }();
    return *Reader;
}

// lookup's output for AText, found without the tool's line reader.
std::string ExpectedLookup(TQQWry& AReader, std::string_view AText)
{
    std::string Output;
    std::string Line;
    std::string Address;
    std::size_t Start = 0;
    while (Start < AText.size()) {
        std::size_t End = AText.find('\n', Start);
        if (End == std::string_view::npos)
            End = AText.size();
        Line.assign(AText.substr(Start, End - Start));
        if (End < AText.size() && !Line.empty() && Line.back() == '\r')
            Line.pop_back();
        Start = End + 1;
        if (Line.empty())
            continue;
        AReader.Find(Line, Address);
        Output += Line + "----" + Address + "\n";
    }
    return Output;
}

void FuzzLookup(std::string_view AText)
{
    if (AText.empty())
        return;
    TQQWry& Reader = LookupDatabase();
    // Blocks of a few bytes, by the text's length: the output is the same
    // whatever the blocks.
    TMemoryLines Input(AText, 1 + AText.size() % 61);
    std::string Written;
    TStringSink Output(Written);
    LookupLines(TDatabaseSet::Of(Reader.Database()), Input, Output);
    FUZZ_CHECK(Written == ExpectedLookup(Reader, AText));
}

bool IsDigit(char AChar)
{
    return AChar >= '0' && AChar <= '9';
}

// Each address found is an address, in order, and stands on its own. With
// IPv6 addresses too, the IPv4 ones are those found without, less those
// inside an IPv6 one.
void FuzzAddressScan(std::string_view AText)
{
    std::size_t Previous = 0;
    std::vector<TAddressMatch> IPv4Only;
    ForEachAddress(AText, [&](const TAddressMatch& AMatch) {
        IPv4Only.push_back(AMatch);
        FUZZ_CHECK(AMatch.Offset >= Previous && AMatch.End() <= AText.size());
        std::uint32_t Value = 0;
        FUZZ_CHECK(PlainStrToIP(AText.substr(AMatch.Offset, AMatch.Length), Value) && Value == AMatch.Value);
        const std::size_t Start = AMatch.Offset;
        const std::size_t End = AMatch.End();
        FUZZ_CHECK(Start == 0 || !IsDigit(AText[Start - 1]));
        FUZZ_CHECK(Start < 2 || AText[Start - 1] != '.' || !IsDigit(AText[Start - 2]));
        FUZZ_CHECK(End == AText.size() || !IsDigit(AText[End]));
        FUZZ_CHECK(End + 1 >= AText.size() || AText[End] != '.' || !IsDigit(AText[End + 1]));
        Previous = End;
    });
    // An IPv4 address not found with IPv6 lies inside the IPv6 one before it.
    std::size_t NextIPv4 = 0;
    TAddressMatch LastIPv6;
    const auto SkipInside = [&](std::size_t AUpTo) {
        for (; NextIPv4 < IPv4Only.size() && IPv4Only[NextIPv4].End() <= AUpTo; ++NextIPv4)
            FUZZ_CHECK(LastIPv6.IPv6 && IPv4Only[NextIPv4].Offset < LastIPv6.End() &&
                       LastIPv6.Offset < IPv4Only[NextIPv4].End());
    };
    Previous = 0;
    ForEachAddress(AText, true, [&](const TAddressMatch& AMatch) {
        FUZZ_CHECK(AMatch.Offset >= Previous && AMatch.End() <= AText.size());
        SkipInside(AMatch.Offset);
        if (AMatch.IPv6) {
            TIPv6Address Value;
            FUZZ_CHECK(StrToIPv6(AText.substr(AMatch.Offset, AMatch.Length), Value) && Value == AMatch.Value6);
            LastIPv6 = AMatch;
        } else {
            FUZZ_CHECK(NextIPv4 < IPv4Only.size() && IPv4Only[NextIPv4].Offset == AMatch.Offset &&
                       IPv4Only[NextIPv4].Length == AMatch.Length && IPv4Only[NextIPv4].Value == AMatch.Value);
            ++NextIPv4;
        }
        Previous = AMatch.End();
    });
    SkipInside(AText.size());
}

void FuzzPack(std::string_view AText)
{
    std::string Database;
    std::size_t Ranges = 0;
    try {
        std::istringstream Input{std::string(AText)};
        TQQWryBuilder Builder(Publisher, "fuzz");
        AddRows(Input, Builder, {});
        Ranges = Builder.RangeCount();
        Database = Builder.Build();
    } catch (const std::runtime_error&) {  // refused rows, EQQWryBuild among them
        return;
    }

    TMemoryStream Stream(Database);
    std::unique_ptr<TQQWry> Reader;
    try {
        Reader = std::make_unique<TQQWry>(Stream);
    } catch (const EQQWry&) {
        FUZZ_CHECK(!"a database that pack built does not open");
    }
    FUZZ_CHECK(Reader->RecCount() == Ranges);

    // Each accepted row's first and last address read back with the texts
    // of the innermost row that holds them: nested rows win over the rows
    // around them.
    std::istringstream Again{std::string(AText)};
    std::vector<TPackRow> Rows;
    ForEachRow(Again, {}, [&](TPackRow& ARow) { Rows.push_back(std::move(ARow)); });
    FUZZ_CHECK(Rows.size() <= Ranges);
    const auto Innermost = [&](std::uint32_t AAddress) {
        const TPackRow* Best = nullptr;
        for (const TPackRow& Row : Rows)
            if (Row.Start <= AAddress && AAddress <= Row.End && (!Best || Row.End - Row.Start < Best->End - Best->Start))
                Best = &Row;
        return Best;
    };
    std::string Found;
    for (std::size_t I = 0; I < Rows.size() && I < CheckedRows; ++I) {
        for (const std::uint32_t Address : {Rows[I].Start, Rows[I].End}) {
            const TPackRow* Expected = Innermost(Address);
            FUZZ_CHECK(Reader->Find(TQQWry::IPToStr(Address), Found));
            FUZZ_CHECK(Reader->Country() == RemovePublisherMark(Expected->Country));
            FUZZ_CHECK(Reader->Local() == RemovePublisherMark(Expected->Local));
        }
    }
    FUZZ_CHECK(Reader->Author() == Publisher);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const std::string_view Text(reinterpret_cast<const char*>(AData), ASize);
    FuzzLookup(Text);
    FuzzAddressScan(Text);
    FuzzPack(Text);
    return 0;
}
