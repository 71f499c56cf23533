#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/Output.h"
#include "Commands.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryBuilder.h"
#include "text/Csv.h"
#include "text/TextFitter.h"
#include "text/Utf8Text.h"

namespace Tessarune {

namespace {

// Input that pack refuses, and its line; 0 when the fault lies in no line.
class EPackInput : public std::runtime_error {
public:
    EPackInput(std::size_t ALine, const std::string& AReason)
        : std::runtime_error(AReason), FLine(ALine) {}
    std::size_t Line() const { return FLine; }

private:
    std::size_t FLine;
};

bool IsAddress(const std::string& AText)
{
    std::uint32_t Value = 0;
    return PlainStrToIP(AText, Value);
}

// A spreadsheet's first row names the columns: neither of its first two
// fields is an address, nor its first one before a "/".
bool IsHeader(const std::vector<std::string>& AFields)
{
    return AFields.size() >= 2 && !IsAddress(AFields[0]) && !IsAddress(AFields[1]) &&
           !IsAddress(AFields[0].substr(0, AFields[0].find('/')));
}

std::uint32_t AddressField(const std::string& AText, std::string_view AName, std::size_t ALine)
{
    std::uint32_t Value = 0;
    if (!PlainStrToIP(AText, Value))
        throw EPackInput(ALine, "the " + std::string(AName) + " address \"" + AText +
                                    "\" is not a dotted IPv4 address");
    return Value;
}

// For a row read as one field that holds another delimiter pack takes: how
// to name that delimiter.
std::string DelimiterHint(const std::vector<std::string>& AFields, char ADelimiter)
{
    if (AFields.size() != 1)
        return {};
    for (const auto& [Name, Delimiter] : PackDelimiters) {
        const bool Spelled = Name != "\t";  // tab is named by the word
        if (Spelled && Delimiter != ADelimiter && AFields[0].find(Delimiter) != std::string::npos) {
            const std::string Argument = Name.size() == 1 ? "'" + Name + "'" : Name;
            return "; if " + Name + " separates them, give --delimiter " + Argument;
        }
    }
    return {};
}

// A control character in a text would break the lines of every output that
// shows it, or steer the terminal that shows them.
void RefuseControls(const std::string& AText, std::string_view AName, std::size_t ALine)
{
    const auto Control = std::find_if(AText.begin(), AText.end(), IsControl);
    if (Control == AText.end())
        return;
    char CodePoint[16];
    std::snprintf(CodePoint, sizeof CodePoint, "U+%04X", static_cast<unsigned>(static_cast<unsigned char>(*Control)));
    throw EPackInput(ALine, "the " + std::string(AName) + " text \"" + Visible(AText) +
                                "\" holds the control character " + CodePoint + ", which no text may hold");
}

// A network as "ADDRESS/BITS": its first and last address.
bool ReadNetwork(const std::string& AText, std::uint32_t& AStart, std::uint32_t& AEnd)
{
    const std::size_t Slash = AText.find('/');
    if (Slash == std::string::npos)
        return false;
    const std::string Bits = AText.substr(Slash + 1);
    if (Bits.empty() || Bits.size() > 2 || !std::all_of(Bits.begin(), Bits.end(), [](char AChar) {
            return AChar >= '0' && AChar <= '9';
        }))
        return false;
    const int Prefix = std::stoi(Bits);
    if (Prefix > 32 || !PlainStrToIP(AText.substr(0, Slash), AStart))
        return false;
    const std::uint32_t Host = Prefix == 0 ? ~0u : (1u << (32 - Prefix)) - 1;
    AStart &= ~Host;
    AEnd = AStart | Host;
    return true;
}

// A location in one field, split at its first blank into the country and
// the local text, which keeps the blank so that the two read as before.
std::pair<std::string, std::string> SplitLocation(const std::string& ALocation)
{
    const std::size_t Blank = ALocation.find(' ');
    if (Blank == std::string::npos)
        return {ALocation, ""};
    return {ALocation.substr(0, Blank), ALocation.substr(Blank)};
}

// The row's range and texts from its fields: start,end,country,local;
// NETWORK,country,local; or start,end,location.
TPackRow RowOf(std::vector<std::string>& AFields, std::size_t ALine, char ADelimiter)
{
    TPackRow Row{0, 0, {}, {}, ALine};
    if (AFields.size() == 3 && AFields[0].find('/') != std::string::npos) {
        if (!ReadNetwork(AFields[0], Row.Start, Row.End))
            throw EPackInput(ALine, "the network \"" + AFields[0] + "\" is not a dotted IPv4 address, \"/\" "
                                    "and a prefix length from 0 to 32");
        Row.Country = std::move(AFields[1]);
        Row.Local = std::move(AFields[2]);
    } else if (AFields.size() == 3 || AFields.size() == 4) {
        Row.Start = AddressField(AFields[0], "start", ALine);
        Row.End = AddressField(AFields[1], "end", ALine);
        if (AFields.size() == 4) {
            Row.Country = std::move(AFields[2]);
            Row.Local = std::move(AFields[3]);
        } else {
            std::tie(Row.Country, Row.Local) = SplitLocation(AFields[2]);
        }
    } else {
        throw EPackInput(ALine, "expected 4 fields (start,end,country,local), or 3 (NETWORK,country,local or "
                                "start,end,location), found " + std::to_string(AFields.size()) +
                                    DelimiterHint(AFields, ADelimiter));
    }
    RefuseControls(Row.Country, "country", ALine);
    RefuseControls(Row.Local, "local", ALine);
    return Row;
}

void AddRow(TQQWryBuilder& ABuilder, const TPackRow& ARow)
{
    ABuilder.Add(ARow.Start, ARow.End, ARow.Country, ARow.Local, ARow.Line);
}

std::string InputName(const std::string& AInput)
{
    return AInput == StandardInput ? "(standard input)" : AInput;
}

int PackRefused(const std::string& AInput, std::size_t ALine, const std::string& AReason)
{
    const std::string Name = InputName(AInput);
    const std::string Where = ALine > 0 ? Name + ":" + std::to_string(ALine) : Name;
    std::fprintf(stderr, "%s: %s\n", Where.c_str(), AReason.c_str());
    return 1;
}

// Writing the database over the file it is read from would lose the input,
// however the two are named.
void RefuseOutputOverInput(const TPackOptions& AOptions)
{
    namespace fs = std::filesystem;
    const fs::path Input =
        AOptions.Input == StandardInput ? fs::path("/dev/stdin") : PathFromUtf8(AOptions.Input);
    std::error_code Error;
    if (fs::equivalent(Input, PathFromUtf8(AOptions.Output), Error))
        throw EPackInput(0, "the output \"" + AOptions.Output +
                                "\" is the input file; write the database to another file");
}

// Adds the input's rows to ABuilder; gives the row taken for a header, if any.
std::string AddInput(const TPackOptions& AOptions, TQQWryBuilder& ABuilder)
{
    if (AOptions.Input == StandardInput) {
        std::ios::sync_with_stdio(false);
        UseBinaryStandardStreams();
        std::string Header = AddRows(std::cin, ABuilder, AOptions.Rows);
        if (std::cin.bad())
            throw std::runtime_error("Cannot read the standard input.");
        return Header;
    }
    std::ifstream Input = OpenInputFile(AOptions.Input);
    std::string Header = AddRows(Input, ABuilder, AOptions.Rows);
    if (Input.bad())
        throw std::runtime_error("Cannot read file \"" + ExpandFileName(AOptions.Input) + "\".");
    return Header;
}

}  // namespace

std::string ForEachRow(std::istream& AInput, const TPackRowOptions& AOptions,
                       const std::function<void(TPackRow&)>& AHandle)
{
    std::string Header;
    TCsvReader Reader(AInput, AOptions.Delimiter);
    std::optional<TTextFitter> Fitter;
    if (AOptions.Transliterate)
        Fitter.emplace();
    std::vector<std::string> Fields;
    for (bool First = true;; First = false) {
        try {
            if (!Reader.Next(Fields))
                return Header;
        } catch (const ECsvError& Error) {
            throw EPackInput(Error.Line(), Error.what());
        }
        if (First && (AOptions.Header || IsHeader(Fields))) {
            for (const std::string& Field : Fields)
                Header += (Header.empty() ? "" : std::string(1, AOptions.Delimiter)) + Field;
            continue;
        }
        TPackRow Row = RowOf(Fields, Reader.Line(), AOptions.Delimiter);
        if (Fitter) {
            Row.Country = Fitter->Fit(Row.Country);
            Row.Local = Fitter->Fit(Row.Local);
        }
        AHandle(Row);
    }
}

namespace {

// Rows in start order added to a builder with nested ranges resolved, as
// published files nest a network and a more specific one within it: the
// inner range holds its addresses, the outer one the rest. Ranges that
// overlap without one lying within the other, or that are the same range,
// the builder refuses, naming both lines.
class TNestedRanges {
public:
    explicit TNestedRanges(TQQWryBuilder& ABuilder) : FBuilder(ABuilder) {}

    // Rows come by start, the outer of two with the same start first.
    void Add(const TPackRow& ARow)
    {
        if (ARow.Start > ARow.End)
            AddRow(FBuilder, ARow);  // refused
        if (ARow.Start < FLastStart) {  // out of order: refused
            Finish();
            AddRow(FBuilder, ARow);
        }
        FLastStart = ARow.Start;
        CloseBefore(ARow.Start);
        if (!FOpen.empty()) {
            const TPackRow& Outer = FOpen.back();
            const bool Same = ARow.Start == Outer.Start && ARow.End == Outer.End;
            if (ARow.End > Outer.End || Same) {
                AddPart(FNext, Outer.End, Outer);
                AddRow(FBuilder, ARow);  // refused: it overlaps Outer
            }
            AddPart(FNext, std::uint64_t{ARow.Start} - 1, Outer);
        }
        FNext = ARow.Start;
        FOpen.push_back(ARow);
    }

    void Finish() { CloseBefore(std::uint64_t{1} << 32); }

private:
    // The ranges that end before AAddress, each with what is left of it.
    void CloseBefore(std::uint64_t AAddress)
    {
        while (!FOpen.empty() && FOpen.back().End < AAddress) {
            const TPackRow Inner = std::move(FOpen.back());
            FOpen.pop_back();
            AddPart(FNext, Inner.End, Inner);
            FNext = std::uint64_t{Inner.End} + 1;
        }
    }

    void AddPart(std::uint64_t AFrom, std::uint64_t ATo, const TPackRow& ARow)
    {
        if (AFrom <= ATo)
            FBuilder.Add(static_cast<std::uint32_t>(AFrom), static_cast<std::uint32_t>(ATo), ARow.Country, ARow.Local,
                         ARow.Line);
    }

    TQQWryBuilder& FBuilder;
    std::vector<TPackRow> FOpen;  // the ranges that hold the next address, the innermost last
    std::uint64_t FNext = 0;      // the first address not added yet
    std::uint32_t FLastStart = 0;
};

}  // namespace

std::string AddRows(std::istream& AInput, TQQWryBuilder& ABuilder, const TPackRowOptions& AOptions)
{
    TNestedRanges Ranges(ABuilder);
    std::string Header;
    if (!AOptions.Sort) {
        Header = ForEachRow(AInput, AOptions, [&](TPackRow& ARow) { Ranges.Add(ARow); });
        Ranges.Finish();
        return Header;
    }
    std::vector<TPackRow> Rows;
    Header = ForEachRow(AInput, AOptions, [&](TPackRow& ARow) { Rows.push_back(std::move(ARow)); });
    // Stable, so that of two same ranges the later is refused.
    std::stable_sort(Rows.begin(), Rows.end(), [](const TPackRow& ALeft, const TPackRow& ARight) {
        return ALeft.Start != ARight.Start ? ALeft.Start < ARight.Start : ALeft.End > ARight.End;
    });
    for (const TPackRow& Row : Rows)
        Ranges.Add(Row);
    Ranges.Finish();
    return Header;
}

int RunPack(const TPackOptions& AOptions)
{
    std::string Header;
    try {
        RefuseOutputOverInput(AOptions);
        TQQWryBuilder Builder(AOptions.Publisher, AOptions.Edition);
        Header = AddInput(AOptions, Builder);
        Builder.Save(AOptions.Output);
    } catch (const EQQWryBuild& Error) {
        // Too few rows may be one row short: the first, taken for a header.
        const std::string TakenForHeader =
            Error.Line() == 0 && !Header.empty() ? "; the first row, \"" + Visible(Header) + "\", was taken for a header"
                                                 : "";
        return PackRefused(AOptions.Input, Error.Line(), Error.Reason() + TakenForHeader);
    } catch (const EPackInput& Error) {
        return PackRefused(AOptions.Input, Error.Line(), Error.what());
    }
    return 0;
}

}  // namespace Tessarune
