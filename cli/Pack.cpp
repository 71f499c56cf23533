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

// A spreadsheet's first row names the columns.
bool IsHeader(const std::vector<std::string>& AFields)
{
    return AFields.size() >= 2 && !IsAddress(AFields[0]) && !IsAddress(AFields[1]);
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

TPackRow RowOf(std::vector<std::string>& AFields, std::size_t ALine, char ADelimiter)
{
    if (AFields.size() != 4)
        throw EPackInput(ALine, "expected 4 fields (start,end,country,local), found " +
                                    std::to_string(AFields.size()) +
                                    DelimiterHint(AFields, ADelimiter));
    RefuseControls(AFields[2], "country", ALine);
    RefuseControls(AFields[3], "local", ALine);
    return {AddressField(AFields[0], "start", ALine), AddressField(AFields[1], "end", ALine),
            std::move(AFields[2]), std::move(AFields[3]), ALine};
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

void AddInput(const TPackOptions& AOptions, TQQWryBuilder& ABuilder)
{
    if (AOptions.Input == StandardInput) {
        std::ios::sync_with_stdio(false);
        UseBinaryStandardStreams();
        AddRows(std::cin, ABuilder, AOptions.Rows);
        if (std::cin.bad())
            throw std::runtime_error("Cannot read the standard input.");
        return;
    }
    std::ifstream Input = OpenInputFile(AOptions.Input);
    AddRows(Input, ABuilder, AOptions.Rows);
    if (Input.bad())
        throw std::runtime_error("Cannot read file \"" + ExpandFileName(AOptions.Input) + "\".");
}

}  // namespace

void ForEachRow(std::istream& AInput, const TPackRowOptions& AOptions,
                const std::function<void(TPackRow&)>& AHandle)
{
    TCsvReader Reader(AInput, AOptions.Delimiter);
    std::optional<TTextFitter> Fitter;
    if (AOptions.Transliterate)
        Fitter.emplace();
    std::vector<std::string> Fields;
    for (bool First = true;; First = false) {
        try {
            if (!Reader.Next(Fields))
                return;
        } catch (const ECsvError& Error) {
            throw EPackInput(Error.Line(), Error.what());
        }
        if (First && (AOptions.Header || IsHeader(Fields)))
            continue;
        TPackRow Row = RowOf(Fields, Reader.Line(), AOptions.Delimiter);
        if (Fitter) {
            Row.Country = Fitter->Fit(Row.Country);
            Row.Local = Fitter->Fit(Row.Local);
        }
        AHandle(Row);
    }
}

void AddRows(std::istream& AInput, TQQWryBuilder& ABuilder, const TPackRowOptions& AOptions)
{
    if (!AOptions.Sort) {
        ForEachRow(AInput, AOptions, [&](TPackRow& ARow) { AddRow(ABuilder, ARow); });
        return;
    }
    std::vector<TPackRow> Rows;
    ForEachRow(AInput, AOptions, [&](TPackRow& ARow) { Rows.push_back(std::move(ARow)); });
    // Stable, so that of two rows with the same start the later is refused.
    std::stable_sort(Rows.begin(), Rows.end(),
                     [](const TPackRow& ALeft, const TPackRow& ARight) { return ALeft.Start < ARight.Start; });
    for (const TPackRow& Row : Rows)
        AddRow(ABuilder, Row);
}

int RunPack(const TPackOptions& AOptions)
{
    try {
        RefuseOutputOverInput(AOptions);
        TQQWryBuilder Builder(AOptions.Publisher, AOptions.Edition);
        AddInput(AOptions, Builder);
        Builder.Save(AOptions.Output);
    } catch (const EQQWryBuild& Error) {
        return PackRefused(AOptions.Input, Error.Line(), Error.Reason());
    } catch (const EPackInput& Error) {
        return PackRefused(AOptions.Input, Error.Line(), Error.what());
    }
    return 0;
}

}  // namespace Tessarune
