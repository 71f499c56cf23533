// tessarune-mkdata: turns the numeric range lists of country codes and of
// network operators into the four-column CSV (start,end,country,local) that
// "tessarune-cli pack" makes a database of.
#include <CLI/CLI.hpp>
#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CP936.h"
#include "Csv.h"
#include "QQWry.h"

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
    try {
        while (Reader.Next(Fields)) {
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
        }
    } catch (const std::runtime_error& E) {
        throw std::runtime_error(AFile + ":" + std::to_string(Reader.Line()) + ": " + E.what());
    }
    if (Input.bad())
        throw std::runtime_error(AFile + ": read error");
    return List;
}

using TPieces = std::map<std::uint32_t, TRange>;  // keyed by start

// Cuts the piece holding AAt, if any, so that a piece starts at AAt.
void SplitAt(TPieces& APieces, std::uint32_t AAt)
{
    const auto Next = APieces.upper_bound(AAt);
    if (Next == APieces.begin())
        return;
    TRange& Piece = std::prev(Next)->second;
    if (Piece.Start == AAt || Piece.End < AAt)
        return;
    APieces.emplace_hint(Next, AAt, TRange{AAt, Piece.End, Piece.Text});
    Piece.End = AAt - 1;
}

// Sorted ranges that do not overlap. Where ranges overlap, the later row
// holds the addresses it covers and the earlier keeps the rest, as the
// lists' own MMDB editions have it. Both lists are sorted by start, so a
// range inside a broader one comes later and holds its part.
std::vector<TRange> Disjoint(const std::vector<TRange>& ARanges)
{
    TPieces Pieces;
    for (const TRange& Range : ARanges) {
        SplitAt(Pieces, Range.Start);
        if (Range.End < UINT32_MAX)
            SplitAt(Pieces, Range.End + 1);
        Pieces.erase(Pieces.lower_bound(Range.Start), Pieces.upper_bound(Range.End));
        Pieces.emplace(Range.Start, Range);
    }
    std::vector<TRange> Result;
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

// Makes texts storable in code page 936: each run of characters it lacks is
// spelled in ASCII, and whatever still does not fit becomes "?".
class TTextFitter {
public:
    TTextFitter()
    {
        UErrorCode Status = U_ZERO_ERROR;
        UParseError Where;
        // Latin-ASCII leaves the acute accent and the ordinal indicators as
        // they are; "O´BRIEN" and "1º" read best as "O'BRIEN" and "1o".
        FToAscii.reset(icu::Transliterator::createFromRules(
            "ToAscii",
            u"::Any-Latin; ::Latin-ASCII; \\u00B4 > \\'; ::NFKD; ::[:Nonspacing Mark:] Remove;",
            UTRANS_FORWARD, Where, Status));
        if (U_FAILURE(Status))
            throw std::runtime_error(std::string("no ICU transliterator: ") +
                                     u_errorName(Status));
    }

    std::string Fit(std::string_view AText)
    {
        const icu::UnicodeString Text =
            icu::UnicodeString::fromUTF8(icu::StringPiece(AText.data(), AText.size()));
        icu::UnicodeString Fitted;
        icu::UnicodeString Run;
        for (int32_t I = 0; I < Text.length(); I = Text.moveIndex32(I, 1)) {
            const std::optional<UChar32> Char = Plain(Text.char32At(I));
            if (!Char)
                continue;
            if (Encodable(*Char)) {
                AppendSpelled(Fitted, Run);
                Fitted.append(*Char);
            } else {
                Run.append(*Char);
            }
        }
        AppendSpelled(Fitted, Run);
        std::string Result;
        Fitted.trim().toUTF8String(Result);
        if (!FEncoding.Encode(Result))
            throw std::logic_error("a fitted text is not code page 936: " + Result);
        return Result;
    }

private:
    // Characters that would show as something else, or as nothing. Operator
    // names put a soft hyphen between blanks where they mean a dash.
    static std::optional<UChar32> Plain(UChar32 AChar)
    {
        if (AChar == 0xA0)
            return UChar32(' ');
        if (AChar == 0xAD)
            return UChar32('-');
        switch (u_charType(AChar)) {
        case U_CONTROL_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return UChar32('?');
        case U_FORMAT_CHAR:  // zero-width and direction marks
            return std::nullopt;
        default:
            return AChar;
        }
    }

    bool Encodable(UChar32 AChar)
    {
        if (AChar >= 0x20 && AChar < 0x7F)
            return true;
        const auto [It, Added] = FEncodable.try_emplace(AChar, false);
        if (Added) {
            std::string Utf8;
            icu::UnicodeString(AChar).toUTF8String(Utf8);
            It->second = !u_iscntrl(AChar) && FEncoding.Encode(Utf8).has_value();
        }
        return It->second;
    }

    void AppendSpelled(icu::UnicodeString& AFitted, icu::UnicodeString& ARun)
    {
        if (ARun.isEmpty())
            return;
        FToAscii->transliterate(ARun);
        for (int32_t I = 0; I < ARun.length(); I = ARun.moveIndex32(I, 1)) {
            const UChar32 Char = ARun.char32At(I);
            AFitted.append(Encodable(Char) ? Char : UChar32('?'));
        }
        ARun.remove();
    }

    TCP936Encoding FEncoding;
    std::unique_ptr<icu::Transliterator> FToAscii;
    std::unordered_map<UChar32, bool> FEncodable;
};

// The region's Chinese name from ICU, or the code when ICU has none.
std::string ChineseRegionName(const std::string& ACode)
{
    const auto IsLetter = [](char AChar) {
        return (AChar >= 'A' && AChar <= 'Z') || (AChar >= 'a' && AChar <= 'z');
    };
    if (ACode.size() != 2 || !std::all_of(ACode.begin(), ACode.end(), IsLetter))
        return ACode;
    icu::UnicodeString Name;
    icu::Locale("", ACode.c_str()).getDisplayCountry(icu::Locale("zh"), Name);
    std::string Result;
    Name.toUTF8String(Result);
    return Result.empty() ? ACode : Result;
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

void Run(const std::string& ACountryFile, const std::string& AAsnFile, bool AChineseNames)
{
    TRangeList Countries = ReadRangeList(ACountryFile, 2);
    TRangeList Operators = AAsnFile.empty() ? TRangeList{} : ReadRangeList(AAsnFile, 3);
    TTextFitter Fitter;
    std::vector<std::string> CountryTexts;
    for (const std::string& Code : Countries.Texts)
        CountryTexts.push_back(Fitter.Fit(AChineseNames ? ChineseRegionName(Code) : Code));
    std::vector<std::string> LocalTexts;
    for (const std::string& Name : Operators.Texts) {
        const std::string Fitted = Fitter.Fit(Name);
        LocalTexts.push_back(Fitted.empty() ? Fitted : ' ' + Fitted);
    }
    WriteRows(Overlay(Disjoint(Countries.Ranges), Disjoint(Operators.Ranges)),
              CountryTexts, LocalTexts, std::cout);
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
    App.add_option("--names", Names, "country texts: Chinese region names or the codes")
        ->check(CLI::IsMember({"zh", "code"}))
        ->capture_default_str();
    CLI11_PARSE(App, AArgCount, AArgs);

    std::ios::sync_with_stdio(false);
    try {
        Tessarune::Run(CountryFile, AsnFile, Names == "zh");
    } catch (const std::exception& E) {
        std::cerr << "tessarune-mkdata: " << E.what() << '\n';
        return 1;
    }
    return 0;
}
