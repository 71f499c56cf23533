// tessarune-mkdata: turns the numeric range lists of country codes and of
// network operators, IPv4 or IPv6, into the CSV (start,end,country,local and,
// with --codes, the country's code) that "tessarune-cli pack" makes a
// database of, with the special-purpose address blocks (private, loopback,
// multicast, ...) named for what they are.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "address/IPv6Text.h"
#include "qqwry/QQWry.h"
#include "text/Csv.h"
#include "text/RegionNames.h"
#include "text/TextFitter.h"

namespace Tessarune {

namespace {

// An IPv6 address as the lists write it: a 128-bit number.
using TIPv6Number = unsigned __int128;

template <typename TAddress>
constexpr TAddress LastAddress = static_cast<TAddress>(~TAddress(0));

template <typename TAddress>
constexpr int AddressBits = static_cast<int>(sizeof(TAddress) * 8);

// What sets the address families apart: their name, how an address is
// written out and the special-purpose blocks. Defined below, by the blocks.
template <typename TAddress>
struct TFamily;

constexpr std::uint32_t NoText = UINT32_MAX;

template <typename TAddress>
struct TRange {
    TAddress Start;
    TAddress End;        // inclusive
    std::uint32_t Text;  // index into the list's texts, or NoText
};

// One input list: its distinct texts and its ranges in file order.
template <typename TAddress>
struct TRangeList {
    std::vector<std::string> Texts;
    std::vector<TRange<TAddress>> Ranges;
};

// A decimal number that fits TAddress: no sign, no blank.
template <typename TAddress>
TAddress ParseAddress(const std::string& AField)
{
    TAddress Value = 0;
    bool Valid = !AField.empty();
    for (const char Char : AField) {
        const unsigned Digit = static_cast<unsigned>(static_cast<unsigned char>(Char)) - '0';
        if (Digit > 9 || Value > (LastAddress<TAddress> - Digit) / 10) {
            Valid = false;
            break;
        }
        Value = Value * 10 + Digit;
    }
    if (!Valid)
        throw std::runtime_error(std::string("not an ") + TFamily<TAddress>::Name + " address number: \"" +
                                 AField + "\"");
    return Value;
}

// Reads "start,end,..." rows whose text is in column ATextColumn.
template <typename TAddress>
TRangeList<TAddress> ReadRangeList(const std::string& AFile, std::size_t ATextColumn)
{
    std::ifstream Input(AFile, std::ios::binary);
    if (!Input)
        throw std::runtime_error(AFile + ": cannot be opened");
    TRangeList<TAddress> List;
    std::unordered_map<std::string, std::uint32_t> TextIndex;
    TCsvReader Reader(Input);
    std::vector<std::string> Fields;
    const auto AddRow = [&] {
        if (Fields.size() <= ATextColumn)
            throw std::runtime_error("too few fields");
        TRange<TAddress> Range{ParseAddress<TAddress>(Fields[0]), ParseAddress<TAddress>(Fields[1]), 0};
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
using TPieces = std::map<decltype(TPiece::Start), TPiece>;

// Cuts the piece holding AAt, if any, so that a piece starts at AAt.
template <typename TPiece>
void SplitAt(TPieces<TPiece>& APieces, decltype(TPiece::Start) AAt)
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
    using TAddress = decltype(TPiece::Start);
    TPieces<TPiece> Pieces;
    for (const TPiece& Range : ARanges) {
        SplitAt(Pieces, Range.Start);
        if (Range.End < LastAddress<TAddress>)
            SplitAt(Pieces, static_cast<TAddress>(Range.End + 1));
        Pieces.erase(Pieces.lower_bound(Range.Start), Pieces.upper_bound(Range.End));
        Pieces.emplace(Range.Start, Range);
    }
    std::vector<TPiece> Result;
    Result.reserve(Pieces.size());
    for (const auto& Piece : Pieces)
        Result.push_back(Piece.second);
    return Result;
}

template <typename TAddress>
struct TSegment {
    TAddress Start;
    TAddress End;
    std::uint32_t Country;   // index into the country texts, or NoText
    std::uint32_t Operator;  // index into the operator texts, or NoText
};

// Cuts the addresses that either list covers into segments over which
// neither list changes. Both lists are sorted and disjoint.
template <typename TAddress>
std::vector<TSegment<TAddress>> Overlay(const std::vector<TRange<TAddress>>& ACountries,
                                        const std::vector<TRange<TAddress>>& AOperators)
{
    std::vector<TSegment<TAddress>> Segments;
    auto Country = ACountries.begin();
    auto Operator = AOperators.begin();
    TAddress Pos = 0;
    for (;;) {
        while (Country != ACountries.end() && Country->End < Pos)
            ++Country;
        while (Operator != AOperators.end() && Operator->End < Pos)
            ++Operator;
        const TRange<TAddress>* CountryRange = Country != ACountries.end() ? &*Country : nullptr;
        const TRange<TAddress>* OperatorRange = Operator != AOperators.end() ? &*Operator : nullptr;
        if (!CountryRange && !OperatorRange)
            break;
        // Addresses neither list covers are skipped.
        Pos = std::max(Pos, std::min(CountryRange ? CountryRange->Start : LastAddress<TAddress>,
                                     OperatorRange ? OperatorRange->Start : LastAddress<TAddress>));
        // The segment ends where a covering range ends or the next one begins.
        TAddress End = LastAddress<TAddress>;
        const auto TextAt = [&](const TRange<TAddress>* ARange) {
            if (!ARange)
                return NoText;
            if (ARange->Start > Pos) {
                End = std::min<TAddress>(End, ARange->Start - 1);
                return NoText;
            }
            End = std::min(End, ARange->End);
            return ARange->Text;
        };
        const std::uint32_t CountryText = TextAt(CountryRange);
        const std::uint32_t OperatorText = TextAt(OperatorRange);
        Segments.push_back({Pos, End, CountryText, OperatorText});
        if (End == LastAddress<TAddress>)
            break;
        Pos = End + 1;
    }
    return Segments;
}

constexpr std::uint32_t IPv4(std::uint32_t A, std::uint32_t B, std::uint32_t C, std::uint32_t D)
{
    return A << 24 | B << 16 | C << 8 | D;
}

// The address of eight groups, the ones left out zero: IPv6(0x2001, 0xdb8)
// is 2001:db8::.
constexpr TIPv6Number IPv6(std::uint16_t A0, std::uint16_t A1 = 0, std::uint16_t A2 = 0,
                           std::uint16_t A3 = 0, std::uint16_t A4 = 0, std::uint16_t A5 = 0,
                           std::uint16_t A6 = 0, std::uint16_t A7 = 0)
{
    TIPv6Number Value = 0;
    for (const std::uint16_t Group : {A0, A1, A2, A3, A4, A5, A6, A7})
        Value = Value << 16 | Group;
    return Value;
}

// An address block of the IANA Special-Purpose Address Registries (and
// multicast, reserved and broadcast) with the texts that say what it is.
template <typename TAddress>
struct TSpecialRange {
    TAddress Prefix;
    int Length;  // of the prefix, in bits
    const char* Country;
    const char* Local;  // empty, or a short description
};

// Registries hand some of these blocks to a country (192.168.0.0/16 to
// Australia), yet an address in them belongs to no place. Laid over the
// lists in this order, a later block holding what it shares with an earlier.
constexpr TSpecialRange<std::uint32_t> SpecialRanges4[] = {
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

// ::ffff:0:0/96 is missing on purpose: an IPv4-mapped address is looked up
// as its IPv4 address. 2001::/23 holds the blocks after it that have texts
// of their own; its other blocks (anycast addresses, AMT, AS112) read as it.
constexpr TSpecialRange<TIPv6Number> SpecialRanges6[] = {
    {IPv6(0), 128, "保留地址", "未指定地址"},
    {IPv6(0, 0, 0, 0, 0, 0, 0, 1), 128, "本机地址", "环回地址"},
    {IPv6(0x64, 0xff9b), 96, "保留地址", "IPv4/IPv6转换"},
    {IPv6(0x64, 0xff9b, 1), 48, "保留地址", "IPv4/IPv6本地转换"},
    {IPv6(0x100), 64, "保留地址", "丢弃专用"},
    {IPv6(0x2001), 23, "保留地址", "IETF协议分配"},
    {IPv6(0x2001), 32, "保留地址", "Teredo隧道"},
    {IPv6(0x2001, 2), 48, "保留地址", "网络基准测试"},
    {IPv6(0x2001, 0x20), 28, "保留地址", "ORCHIDv2"},
    {IPv6(0x2001, 0xdb8), 32, "文档地址", "示例前缀"},
    {IPv6(0x2002), 16, "保留地址", "6to4隧道"},
    {IPv6(0x3fff), 20, "文档地址", "扩展示例前缀"},
    {IPv6(0x5f00), 16, "保留地址", "SRv6段标识"},
    {IPv6(0xfc00), 7, "局域网", "唯一本地地址"},
    {IPv6(0xfe80), 10, "链路本地地址", "自动配置"},
    {IPv6(0xfec0), 10, "保留地址", "站点本地(已弃用)"},
    {IPv6(0xff00), 8, "组播地址", ""},
};

template <>
struct TFamily<std::uint32_t> {
    static constexpr const char* Name = "IPv4";
    static constexpr std::span<const TSpecialRange<std::uint32_t>> SpecialRanges = SpecialRanges4;
    static std::string Format(std::uint32_t AIP) { return RemoveBlanks(TQQWry::IPToStr(AIP)); }
};

template <>
struct TFamily<TIPv6Number> {
    static constexpr const char* Name = "IPv6";
    static constexpr std::span<const TSpecialRange<TIPv6Number>> SpecialRanges = SpecialRanges6;
    static std::string Format(TIPv6Number AIP)
    {
        TIPv6Address Address;
        for (auto Byte = Address.Bytes.rbegin(); Byte != Address.Bytes.rend(); ++Byte, AIP >>= 8)
            *Byte = static_cast<std::uint8_t>(AIP);
        return IPv6ToStr(Address);
    }
};

// The texts the segments point to; a country's code is at its text's index.
struct TTexts {
    std::vector<std::string> Countries;
    std::vector<std::string> Codes;
    std::vector<std::string> Locals;
};

// A local text as lookups show it, after the country text: set apart by a blank.
std::string LocalText(const std::string& AText)
{
    return AText.empty() ? AText : ' ' + AText;
}

// ASegments with the special-purpose blocks laid over them; their texts,
// with no code, are added to ATexts.
template <typename TAddress>
std::vector<TSegment<TAddress>> WithSpecialRanges(std::vector<TSegment<TAddress>> ASegments, TTexts& ATexts)
{
    for (const TSpecialRange<TAddress>& Special : TFamily<TAddress>::SpecialRanges) {
        const TAddress Host =
            Special.Length == AddressBits<TAddress> ? 0 : LastAddress<TAddress> >> Special.Length;
        ASegments.push_back({Special.Prefix, static_cast<TAddress>(Special.Prefix | Host),
                             static_cast<std::uint32_t>(ATexts.Countries.size()),
                             static_cast<std::uint32_t>(ATexts.Locals.size())});
        ATexts.Countries.push_back(Special.Country);
        ATexts.Codes.emplace_back();
        ATexts.Locals.push_back(LocalText(Special.Local));
    }
    return Disjoint(ASegments);
}

// Writes one row per run of adjacent segments whose fields are the same;
// with ACodes, the country's code is the fifth field.
template <typename TAddress>
void WriteRows(const std::vector<TSegment<TAddress>>& ASegments, const TTexts& ATexts, bool ACodes,
               std::ostream& AOutput)
{
    static const std::string Empty;
    const auto TextOf = [](const std::vector<std::string>& AList, std::uint32_t AIndex)
        -> const std::string& { return AIndex == NoText ? Empty : AList[AIndex]; };
    const auto SameFields = [&](const TSegment<TAddress>& A, const TSegment<TAddress>& B) {
        return TextOf(ATexts.Countries, A.Country) == TextOf(ATexts.Countries, B.Country) &&
               TextOf(ATexts.Locals, A.Operator) == TextOf(ATexts.Locals, B.Operator) &&
               (!ACodes || TextOf(ATexts.Codes, A.Country) == TextOf(ATexts.Codes, B.Country));
    };
    std::string Out;
    for (std::size_t First = 0, Last = 0; First < ASegments.size(); First = ++Last) {
        while (Last + 1 < ASegments.size() && ASegments[Last + 1].Start - 1 == ASegments[Last].End &&
               SameFields(ASegments[Last + 1], ASegments[First]))
            ++Last;
        const TSegment<TAddress>& Segment = ASegments[First];
        const std::string Start = TFamily<TAddress>::Format(Segment.Start);
        const std::string End = TFamily<TAddress>::Format(ASegments[Last].End);
        std::vector<std::string_view> Fields = {Start, End, TextOf(ATexts.Countries, Segment.Country),
                                                TextOf(ATexts.Locals, Segment.Operator)};
        if (ACodes)
            Fields.push_back(TextOf(ATexts.Codes, Segment.Country));
        Out += CsvLine(Fields);
        Out += '\n';
    }
    AOutput << Out;
}

struct TOptions {
    std::string CountryFile;
    std::string AsnFile;
    bool IPv6 = false;
    bool ChineseNames = true;
    bool SpecialRanges = true;
    bool Codes = false;
};

template <typename TAddress>
void Run(const TOptions& AOptions)
{
    TRangeList<TAddress> Countries = ReadRangeList<TAddress>(AOptions.CountryFile, 2);
    TRangeList<TAddress> Operators =
        AOptions.AsnFile.empty() ? TRangeList<TAddress>{} : ReadRangeList<TAddress>(AOptions.AsnFile, 3);
    TTextFitter Fitter;
    TTexts Texts;
    for (const std::string& Code : Countries.Texts) {
        Texts.Countries.push_back(Fitter.FitTrimmed(AOptions.ChineseNames ? ChineseRegionName(Code) : Code));
        Texts.Codes.push_back(Code);
    }
    for (const std::string& Name : Operators.Texts)
        Texts.Locals.push_back(LocalText(Fitter.FitTrimmed(Name)));
    std::vector<TSegment<TAddress>> Segments =
        Overlay(Disjoint(Countries.Ranges), Disjoint(Operators.Ranges));
    if (AOptions.SpecialRanges)
        Segments = WithSpecialRanges(std::move(Segments), Texts);
    WriteRows(Segments, Texts, AOptions.Codes, std::cout);
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
}

}  // namespace

}  // namespace Tessarune

int main(int AArgCount, char** AArgs)
{
    CLI::App App{"Turns numeric IPv4 or IPv6 range lists of country codes and network operators into "
                 "the CSV that \"tessarune-cli pack\" reads; writes it to standard output."};
    Tessarune::TOptions Options;
    std::string Names = "zh";
    App.add_option("--country", Options.CountryFile, "rows start,end,country code")
        ->required()
        ->check(CLI::ExistingFile);
    App.add_option("--asn", Options.AsnFile, "rows start,end,AS number,operator name")
        ->check(CLI::ExistingFile);
    App.add_flag("--ipv6", Options.IPv6,
                 "the lists' addresses are IPv6 ones, as 128-bit numbers; the rows are written "
                 "in RFC 5952 form");
    bool LeaveSpecialRanges = false;
    App.add_option("--names", Names, "country texts: Chinese region names or the codes")
        ->check(CLI::IsMember({"zh", "code"}))
        ->capture_default_str();
    App.add_flag("--codes", Options.Codes,
                 "write the country's code as a fifth field (empty where the country list has "
                 "none, and for the special-purpose blocks)");
    App.add_flag("--no-special", LeaveSpecialRanges,
                 "leave the IANA special-purpose blocks (private, loopback, multicast, "
                 "reserved, ...) as the lists have them; by default they get texts that say "
                 "what they are, such as 局域网 or 本机地址");
    CLI11_PARSE(App, AArgCount, AArgs);
    Options.ChineseNames = Names == "zh";
    Options.SpecialRanges = !LeaveSpecialRanges;

    std::ios::sync_with_stdio(false);
    try {
        if (Options.IPv6)
            Tessarune::Run<Tessarune::TIPv6Number>(Options);
        else
            Tessarune::Run<std::uint32_t>(Options);
    } catch (const std::exception& E) {
        std::cerr << "tessarune-mkdata: " << E.what() << '\n';
        return 1;
    }
    return 0;
}
