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
    TIPv6Address Value6;
    return PlainStrToIP(AText, Value) || StrToIPv6(AText, Value6);
}

// A spreadsheet's first row names the columns: neither of its first two
// fields is an address, nor its first one before a "/".
bool IsHeader(const std::vector<std::string>& AFields)
{
    return AFields.size() >= 2 && !IsAddress(AFields[0]) && !IsAddress(AFields[1]) &&
           !IsAddress(AFields[0].substr(0, AFields[0].find('/')));
}

// An IPv4-mapped range would be answered as IPv4 by some readers and as
// IPv6 by others: it is written in its IPv4 form instead.
void RefuseMapped(const TIPv6Address& AAddress, const std::string& AText, std::size_t ALine)
{
    if (std::uint32_t IPv4 = 0; IPv4Mapped(AAddress, IPv4))
        throw EPackInput(ALine, "\"" + AText + "\" is an IPv4-mapped address; write it as the IPv4 address " +
                                    PlainIPToStr(IPv4));
}

// The row's start and end addresses, both IPv4 or both IPv6.
void ReadRange(const std::string& AStart, const std::string& AEnd, std::size_t ALine, TPackRow& ARow)
{
    const auto Read = [&](const std::string& AText, std::string_view AName, std::uint32_t& AValue,
                          TIPv6Address& AValue6) {
        if (PlainStrToIP(AText, AValue))
            return false;
        if (StrToIPv6(AText, AValue6)) {
            RefuseMapped(AValue6, AText, ALine);
            return true;
        }
        throw EPackInput(ALine, "the " + std::string(AName) + " address \"" + AText +
                                    "\" is neither a dotted IPv4 address nor an IPv6 address");
    };
    ARow.IPv6 = Read(AStart, "start", ARow.Start, ARow.Start6);
    if (Read(AEnd, "end", ARow.End, ARow.End6) != ARow.IPv6)
        throw EPackInput(ALine, "the range from \"" + AStart + "\" to \"" + AEnd + "\" mixes IPv4 and IPv6");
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

// A network as "ADDRESS/BITS", IPv4 or IPv6: its first and last address.
bool ReadNetwork(const std::string& AText, std::size_t ALine, TPackRow& ARow)
{
    const std::size_t Slash = AText.find('/');
    if (Slash == std::string::npos)
        return false;
    const std::string Bits = AText.substr(Slash + 1);
    if (Bits.empty() || Bits.size() > 3 || !std::all_of(Bits.begin(), Bits.end(), [](char AChar) {
            return AChar >= '0' && AChar <= '9';
        }))
        return false;
    const int Prefix = std::stoi(Bits);
    const std::string Address = AText.substr(0, Slash);
    if (Prefix <= 32 && PlainStrToIP(Address, ARow.Start)) {
        const std::uint32_t Host = Prefix == 0 ? ~0u : (1u << (32 - Prefix)) - 1;
        ARow.Start &= ~Host;
        ARow.End = ARow.Start | Host;
        return true;
    }
    if (Prefix > 128 || !StrToIPv6(Address, ARow.Start6))
        return false;
    RefuseMapped(ARow.Start6, Address, ALine);
    ARow.IPv6 = true;
    for (int Bit = Prefix; Bit < 128; ++Bit)
        ARow.Start6.Bytes[Bit / 8] &= static_cast<std::uint8_t>(~(0x80 >> (Bit % 8)));
    ARow.End6 = ARow.Start6;
    for (int Bit = Prefix; Bit < 128; ++Bit)
        ARow.End6.Bytes[Bit / 8] |= static_cast<std::uint8_t>(0x80 >> (Bit % 8));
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
// NETWORK,country,local; or start,end,location; the first two forms may
// end with the country's code.
TPackRow RowOf(std::vector<std::string>& AFields, std::size_t ALine, char ADelimiter)
{
    TPackRow Row;
    Row.Line = ALine;
    const bool Network = !AFields.empty() && AFields[0].find('/') != std::string::npos;
    if (Network && (AFields.size() == 3 || AFields.size() == 4)) {
        if (!ReadNetwork(AFields[0], ALine, Row))
            throw EPackInput(ALine, "the network \"" + AFields[0] + "\" is not an address, \"/\" and a prefix "
                                    "length (0 to 32 for IPv4, to 128 for IPv6)");
        Row.Country = std::move(AFields[1]);
        Row.Local = std::move(AFields[2]);
        if (AFields.size() == 4)
            Row.Code = std::move(AFields[3]);
    } else if (AFields.size() >= 3 && AFields.size() <= 5) {
        ReadRange(AFields[0], AFields[1], ALine, Row);
        if (AFields.size() >= 4) {
            Row.Country = std::move(AFields[2]);
            Row.Local = std::move(AFields[3]);
        } else {
            std::tie(Row.Country, Row.Local) = SplitLocation(AFields[2]);
        }
        if (AFields.size() == 5)
            Row.Code = std::move(AFields[4]);
    } else {
        throw EPackInput(ALine, "expected 4 fields (start,end,country,local), 5 (with the country's code), or 3 "
                                "(NETWORK,country,local or start,end,location), found " +
                                    std::to_string(AFields.size()) + DelimiterHint(AFields, ADelimiter));
    }
    RefuseControls(Row.Country, "country", ALine);
    RefuseControls(Row.Local, "local", ALine);
    return Row;
}

void AddRow(TPackTarget& ATarget, const TPackRow& ARow)
{
    ATarget.Add(ARow.Start, ARow.End, ARow);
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
std::string AddInput(const TPackOptions& AOptions, TPackTarget& ABuilder)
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
    explicit TNestedRanges(TPackTarget& ATarget) : FBuilder(ATarget) {}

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
            FBuilder.Add(static_cast<std::uint32_t>(AFrom), static_cast<std::uint32_t>(ATo), ARow);
    }

    TPackTarget& FBuilder;
    std::vector<TPackRow> FOpen;  // the ranges that hold the next address, the innermost last
    std::uint64_t FNext = 0;      // the first address not added yet
    std::uint32_t FLastStart = 0;
};

}  // namespace

std::string AddRows(std::istream& AInput, TPackTarget& ATarget, const TPackRowOptions& AOptions)
{
    TNestedRanges Ranges(ATarget);
    const auto Add = [&](const TPackRow& ARow) {
        if (ARow.IPv6)
            ATarget.AddIPv6(ARow);
        else
            Ranges.Add(ARow);
    };
    std::string Header;
    if (!AOptions.Sort) {
        Header = ForEachRow(AInput, AOptions, Add);
        Ranges.Finish();
        return Header;
    }
    std::vector<TPackRow> Rows;
    Header = ForEachRow(AInput, AOptions, [&](TPackRow& ARow) { Rows.push_back(std::move(ARow)); });
    // Stable, so that of two same ranges the later is refused; IPv4 first.
    std::stable_sort(Rows.begin(), Rows.end(), [](const TPackRow& ALeft, const TPackRow& ARight) {
        if (ALeft.IPv6 != ARight.IPv6)
            return ARight.IPv6;
        if (ALeft.IPv6)
            return ALeft.Start6 != ARight.Start6 ? ALeft.Start6 < ARight.Start6 : ALeft.End6 > ARight.End6;
        return ALeft.Start != ARight.Start ? ALeft.Start < ARight.Start : ALeft.End > ARight.End;
    });
    for (const TPackRow& Row : Rows)
        Add(Row);
    Ranges.Finish();
    return Header;
}

std::string AddRows(std::istream& AInput, TQQWryBuilder& ABuilder, const TPackRowOptions& AOptions)
{
    TQQWryTarget Target(ABuilder);
    return AddRows(AInput, Target, AOptions);
}

int RunPack(const TPackOptions& AOptions)
{
    std::string Header;
    try {
        RefuseOutputOverInput(AOptions);
        const std::unique_ptr<TPackTarget> Target = MakePackTarget(AOptions);
        Header = AddInput(AOptions, *Target);
        Target->Save(AOptions.Output);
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
