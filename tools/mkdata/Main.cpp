// tessarune-mkdata: turns the numeric range lists of country codes and of
// network operators into the four-column CSV (start,end,country,local) that
// "tessarune-cli pack" makes a database of, with the special-purpose address
// blocks (private, loopback, multicast, ...) named for what they are.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qqwry/QQWry.h"
#include "text/Csv.h"
#include "text/RegionNames.h"
#include "text/TextFitter.h"

namespace Tessarune {

namespace {

constexpr std::uint32_t NoText = UINT32_MAX;

struct TRange {
    std::uint32_t Start;
    std::uint32_t End;   // inclusive
    std::uint32_t Text;  // index into the list's texts, or NoText
};

// One input list: its distinct texts and its ranges in file order.
struct TRangeList {
    std::vector<std::string> Texts;
    std::vector<TRange> Ranges;
};

std::uint32_t ParseAddress(const std::string& AField)
{
    std::uint64_t Value = 0;
    const char* End = AField.data() + AField.size();
    const auto [Ptr, Error] = std::from_chars(AField.data(), End, Value);
    if (Error != std::errc() || Ptr != End || Value > UINT32_MAX)
        throw std::runtime_error("not an IPv4 address number: \"" + AField + "\"");
    return static_cast<std::uint32_t>(Value);
}

// Reads "start,end,..." rows whose text is in column ATextColumn.
TRangeList ReadRangeList(const std::string& AFile, std::size_t ATextColumn)
{
    std::ifstream Input(AFile, std::ios::binary);
    if (!Input)
        throw std::runtime_error(AFile + ": cannot be opened");
    TRangeList List;
    std::unordered_map<std::string, std::uint32_t> TextIndex;
    TCsvReader Reader(Input);
    std::vector<std::string> Fields;
    const auto AddRow = [&] {
        if (Fields.size() <= ATextColumn)
            throw std::runtime_error("too few fields");
        TRange Range{ParseAddress(Fields[0]), ParseAddress(Fields[1]), 0};
        if (Range.Start > Range.End)
            throw std::runtime_error("the range starts above its end");
        const auto [It, Added] = TextIndex.try_emplace(
            Fields[ATextColumn], static_cast<std::uint32_t>(List.Texts.size()));
        if (Added)
            List.Texts.push_back(Fields[ATextColumn]);
        Range.Text = It->second;
        List.Ranges.push_back(Range);
    };
    try {
        while (Reader.Next(Fields)) {
            try {
                AddRow();
            } catch (const std::runtime_error& E) {
                throw ECsvError(Reader.Line(), E.what());
            }
        }
    } catch (const ECsvError& E) {
        throw std::runtime_error(AFile + ":" + std::to_string(E.Line()) + ": " + E.what());
    }
    if (Input.bad())
        throw std::runtime_error(AFile + ": read error");
    return List;
}

// Pieces of address ranges (TRange or TSegment), keyed by start.
template <typename TPiece>
using TPieces = std::map<std::uint32_t, TPiece>;

// Cuts the piece holding AAt, if any, so that a piece starts at AAt.
template <typename TPiece>
void SplitAt(TPieces<TPiece>& APieces, std::uint32_t AAt)
{
    const auto Next = APieces.upper_bound(AAt);
    if (Next == APieces.begin())
        return;
    TPiece& Piece = std::prev(Next)->second;
    if (Piece.Start == AAt || Piece.End < AAt)
        return;
    TPiece Rest = Piece;
    Rest.Start = AAt;
    APieces.emplace_hint(Next, AAt, Rest);
    Piece.End = AAt - 1;
}

// Sorted ranges that do not overlap. Where ranges overlap, the later row
// holds the addresses it covers and the earlier keeps the rest, as the
// lists' own MMDB editions have it. Both lists are sorted by start, so a
// range inside a broader one comes later and holds its part.
template <typename TPiece>
std::vector<TPiece> Disjoint(const std::vector<TPiece>& ARanges)
{
    TPieces<TPiece> Pieces;
    for (const TPiece& Range : ARanges) {
        SplitAt(Pieces, Range.Start);
        if (Range.End < UINT32_MAX)
            SplitAt(Pieces, Range.End + 1);
        Pieces.erase(Pieces.lower_bound(Range.Start), Pieces.upper_bound(Range.End));
        Pieces.emplace(Range.Start, Range);
    }
    std::vector<TPiece> Result;
    Result.reserve(Pieces.size());
    for (const auto& Piece : Pieces)
        Result.push_back(Piece.second);
    return Result;
}

struct TSegment {
    std::uint32_t Start;
    std::uint32_t End;
    std::uint32_t Country;   // index into the country texts, or NoText
    std::uint32_t Operator;  // index into the operator texts, or NoText
};

// Cuts the addresses that either list covers into segments over which
// neither list changes. Both lists are sorted and disjoint.
std::vector<TSegment> Overlay(const std::vector<TRange>& ACountries,
                              const std::vector<TRange>& AOperators)
{
    std::vector<TSegment> Segments;
    auto Country = ACountries.begin();
    auto Operator = AOperators.begin();
    std::uint64_t Pos = 0;
    for (;;) {
        while (Country != ACountries.end() && Country->End < Pos)
            ++Country;
        while (Operator != AOperators.end() && Operator->End < Pos)
            ++Operator;
        const TRange* CountryRange = Country != ACountries.end() ? &*Country : nullptr;
        const TRange* OperatorRange = Operator != AOperators.end() ? &*Operator : nullptr;
        if (!CountryRange && !OperatorRange)
            break;
        // Addresses neither list covers are skipped.
        Pos = std::max<std::uint64_t>(
            Pos, std::min(CountryRange ? CountryRange->Start : UINT32_MAX,
                          OperatorRange ? OperatorRange->Start : UINT32_MAX));
        // The segment ends where a covering range ends or the next one begins.
        std::uint64_t End = UINT32_MAX;
        const auto TextAt = [&](const TRange* ARange) {
            if (!ARange)
                return NoText;
            if (ARange->Start > Pos) {
                End = std::min<std::uint64_t>(End, ARange->Start - 1);
                return NoText;
            }
            End = std::min<std::uint64_t>(End, ARange->End);
            return ARange->Text;
        };
        const std::uint32_t CountryText = TextAt(CountryRange);
        const std::uint32_t OperatorText = TextAt(OperatorRange);
        Segments.push_back({static_cast<std::uint32_t>(Pos), static_cast<std::uint32_t>(End),
                            CountryText, OperatorText});
        Pos = End + 1;
    }
    return Segments;
}

constexpr std::uint32_t IPv4(std::uint32_t A, std::uint32_t B, std::uint32_t C, std::uint32_t D)
{
    return A << 24 | B << 16 | C << 8 | D;
}

// An address block of the IANA IPv4 Special-Purpose Address Registry (and
// multicast, reserved and broadcast) with the texts that say what it is.
struct TSpecialRange {
    std::uint32_t Prefix;
    int Length;  // of the prefix, in bits
    const char* Country;
    const char* Local;  // empty, or a short description
};

// Registries hand some of these blocks to a country (192.168.0.0/16 to
// Australia), yet an address in them belongs to no place. Laid over the
// lists in this order, a later block holding what it shares with an earlier.
constexpr TSpecialRange SpecialRanges[] = {
    {IPv4(0, 0, 0, 0), 8, "保留地址", "本网络"},
    {IPv4(10, 0, 0, 0), 8, "局域网", "私有地址"},
    {IPv4(100, 64, 0, 0), 10, "共享地址", "运营商级NAT"},
    {IPv4(127, 0, 0, 0), 8, "本机地址", "环回地址"},
    {IPv4(169, 254, 0, 0), 16, "链路本地地址", "自动配置"},
    {IPv4(172, 16, 0, 0), 12, "局域网", "私有地址"},
    {IPv4(192, 0, 0, 0), 24, "保留地址", "IETF协议分配"},
    {IPv4(192, 0, 2, 0), 24, "文档地址", "TEST-NET-1"},
    {IPv4(192, 88, 99, 0), 24, "保留地址", "6to4中继任播(已弃用)"},
    {IPv4(192, 168, 0, 0), 16, "局域网", "私有地址"},
    {IPv4(198, 18, 0, 0), 15, "保留地址", "网络基准测试"},
    {IPv4(198, 51, 100, 0), 24, "文档地址", "TEST-NET-2"},
    {IPv4(203, 0, 113, 0), 24, "文档地址", "TEST-NET-3"},
    {IPv4(224, 0, 0, 0), 4, "组播地址", ""},
    {IPv4(240, 0, 0, 0), 4, "保留地址", "未来使用"},
    {IPv4(255, 255, 255, 255), 32, "广播地址", "受限广播"},
};

// A local text as lookups show it, after the country text: set apart by a blank.
std::string LocalText(const std::string& AText)
{
    return AText.empty() ? AText : ' ' + AText;
}

// ASegments with the special-purpose blocks laid over them; their texts are
// added to ACountryTexts and ALocalTexts.
std::vector<TSegment> WithSpecialRanges(std::vector<TSegment> ASegments,
                                        std::vector<std::string>& ACountryTexts,
                                        std::vector<std::string>& ALocalTexts)
{
    for (const TSpecialRange& Special : SpecialRanges) {
        const std::uint32_t Last = Special.Prefix + ((1u << (32 - Special.Length)) - 1);
        ASegments.push_back({Special.Prefix, Last,
                             static_cast<std::uint32_t>(ACountryTexts.size()),
                             static_cast<std::uint32_t>(ALocalTexts.size())});
        ACountryTexts.push_back(Special.Country);
        ALocalTexts.push_back(LocalText(Special.Local));
    }
    return Disjoint(ASegments);
}

std::string FormatIPv4(std::uint32_t AIP)
{
    return RemoveBlanks(TQQWry::IPToStr(AIP));
}

// Writes one row per run of adjacent segments whose texts are the same.
void WriteRows(const std::vector<TSegment>& ASegments,
               const std::vector<std::string>& ACountryTexts,
               const std::vector<std::string>& ALocalTexts, std::ostream& AOutput)
{
    static const std::string Empty;
    const auto TextOf = [](const std::vector<std::string>& ATexts, std::uint32_t AIndex)
        -> const std::string& { return AIndex == NoText ? Empty : ATexts[AIndex]; };
    std::string Out;
    for (std::size_t First = 0, Last = 0; First < ASegments.size(); First = ++Last) {
        const std::string& Country = TextOf(ACountryTexts, ASegments[First].Country);
        const std::string& Local = TextOf(ALocalTexts, ASegments[First].Operator);
        while (Last + 1 < ASegments.size() &&
               ASegments[Last + 1].Start == std::uint64_t(ASegments[Last].End) + 1 &&
               TextOf(ACountryTexts, ASegments[Last + 1].Country) == Country &&
               TextOf(ALocalTexts, ASegments[Last + 1].Operator) == Local)
            ++Last;
        const std::string Start = FormatIPv4(ASegments[First].Start);
        const std::string End = FormatIPv4(ASegments[Last].End);
        Out += CsvLine({Start, End, Country, Local});
        Out += '\n';
    }
    AOutput << Out;
}

void Run(const std::string& ACountryFile, const std::string& AAsnFile, bool AChineseNames,
         bool ASpecialRanges)
{
    TRangeList Countries = ReadRangeList(ACountryFile, 2);
    TRangeList Operators = AAsnFile.empty() ? TRangeList{} : ReadRangeList(AAsnFile, 3);
    TTextFitter Fitter;
    std::vector<std::string> CountryTexts;
    for (const std::string& Code : Countries.Texts)
        CountryTexts.push_back(Fitter.FitTrimmed(AChineseNames ? ChineseRegionName(Code) : Code));
    std::vector<std::string> LocalTexts;
    for (const std::string& Name : Operators.Texts)
        LocalTexts.push_back(LocalText(Fitter.FitTrimmed(Name)));
    std::vector<TSegment> Segments =
        Overlay(Disjoint(Countries.Ranges), Disjoint(Operators.Ranges));
    if (ASpecialRanges)
        Segments = WithSpecialRanges(std::move(Segments), CountryTexts, LocalTexts);
    WriteRows(Segments, CountryTexts, LocalTexts, std::cout);
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
}

}  // namespace

}  // namespace Tessarune

int main(int AArgCount, char** AArgs)
{
    CLI::App App{"Turns numeric IPv4 range lists of country codes and network operators into "
                 "the CSV that \"tessarune-cli pack\" reads; writes it to standard output."};
    std::string CountryFile;
    std::string AsnFile;
    std::string Names = "zh";
    App.add_option("--country", CountryFile, "rows start,end,country code")
        ->required()
        ->check(CLI::ExistingFile);
    App.add_option("--asn", AsnFile, "rows start,end,AS number,operator name")
        ->check(CLI::ExistingFile);
    bool LeaveSpecialRanges = false;
    App.add_option("--names", Names, "country texts: Chinese region names or the codes")
        ->check(CLI::IsMember({"zh", "code"}))
        ->capture_default_str();
    App.add_flag("--no-special", LeaveSpecialRanges,
                 "leave the IANA special-purpose blocks (private, loopback, multicast, "
                 "reserved, ...) as the lists have them; by default they get texts that say "
                 "what they are, such as 局域网 or 本机地址");
    CLI11_PARSE(App, AArgCount, AArgs);

    std::ios::sync_with_stdio(false);
    try {
        Tessarune::Run(CountryFile, AsnFile, Names == "zh", !LeaveSpecialRanges);
    } catch (const std::exception& E) {
        std::cerr << "tessarune-mkdata: " << E.what() << '\n';
        return 1;
    }
    return 0;
}
