#include <string_view>

#include "AddressScan.h"
#include "Commands.h"
#include "Input.h"
#include "LocationRows.h"
#include "Locator.h"
#include "Output.h"
#include "QQWry.h"

namespace Tessarune {

namespace {

// The work on one line depends on that line alone, so that lines can be
// shared out among threads.

// The line with "[LOCATION]" right after each address that a range covers.
void AnnotateLine(TLocator& ALocator, std::string_view ALine, TOutput& AOutput)
{
    std::size_t Written = 0;
    ForEachAddress(ALine, [&](const TAddressMatch& AMatch) {
        const TLocation& Location = ALocator.Find(ALine.substr(AMatch.Offset, AMatch.Length), false);
        if (!Location.Found)
            return;
        AOutput.Write(ALine.substr(Written, AMatch.End() - Written), "[", Location.Location, "]");
        Written = AMatch.End();
    });
    AOutput.Write(ALine.substr(Written));
}

// A row for each address in the line.
void WriteAddressRows(TLocator& ALocator, std::string_view ALine, TLocationRows& ARows)
{
    ForEachAddress(ALine, [&](const TAddressMatch& AMatch) {
        const std::string_view Address = ALine.substr(AMatch.Offset, AMatch.Length);
        ARows.Write(Address, ALocator.Find(Address, ARows.NeedsRecord()));
    });
}

}  // namespace

int RunAnnotate(const TDatabaseOptions& ADatabase, const TAnnotateOptions& AOptions)
{
    UseBinaryStandardStreams();
    TQQWryFile Reader(ADatabase.Path, ADatabase.Mark);
    TLocator Locator(Reader);
    TOutput Output;
    if (AOptions.OnlyAddresses) {
        TLocationRows Rows(Output, AOptions.Rows);
        ForEachInputFile(AOptions.Files, [&](std::FILE* AInput) {
            ForEachLine(AInput, [&](std::string_view ALine) { WriteAddressRows(Locator, ALine, Rows); });
        });
    } else {
        ForEachInputFile(AOptions.Files, [&](std::FILE* AInput) {
            ForEachLineAndEnd(AInput, [&](std::string_view ALine, std::string_view AEnd) {
                AnnotateLine(Locator, ALine, Output);
                Output.Write(AEnd);
            });
        });
    }
    Output.Flush();
    return 0;
}

}  // namespace Tessarune
