#include <string_view>

#include "AddressScan.h"
#include "Commands.h"
#include "Input.h"
#include "LocationRows.h"
#include "Locator.h"
#include "Output.h"
#include "QQWryDatabase.h"

namespace Tessarune {

namespace {

// The work on lines depends on those lines alone, so that blocks of lines
// can be shared out among threads. No address spans a line end, so a block
// of whole lines is searched as one text.

// ALines as they are, with "[LOCATION]" right after each address that a range covers.
void AnnotateLines(TLocator& ALocator, std::string_view ALines, TOutput& AOutput)
{
    std::size_t Written = 0;
    ForEachAddress(ALines, [&](const TAddressMatch& AMatch) {
        const TLocation& Location = ALocator.Find(AMatch.Value, false);
        if (!Location.Found)
            return;
        AOutput.Write(ALines.substr(Written, AMatch.End() - Written), "[", Location.Location, "]");
        Written = AMatch.End();
    });
    AOutput.Write(ALines.substr(Written));
}

// A row for each address in ALines.
void WriteAddressRows(TLocator& ALocator, std::string_view ALines, TLocationRows& ARows)
{
    ForEachAddress(ALines, [&](const TAddressMatch& AMatch) {
        const std::string_view Address = ALines.substr(AMatch.Offset, AMatch.Length);
        ARows.Write(Address, ALocator.Find(AMatch.Value, ARows.NeedsRecord()));
    });
}

}  // namespace

int RunAnnotate(const TDatabaseOptions& ADatabase, const TAnnotateOptions& AOptions)
{
    UseBinaryStandardStreams();
    const auto Database = OpenDatabase(ADatabase);
    TLocator Locator(*Database);
    TOutput Output;
    if (AOptions.OnlyAddresses) {
        TLocationRows Rows(Output, AOptions.Rows);
        ForEachInputFile(AOptions.Files, [&](std::FILE* AInput) {
            ForEachLineBlock(AInput, [&](std::string_view ALines) { WriteAddressRows(Locator, ALines, Rows); });
        });
    } else {
        ForEachInputFile(AOptions.Files, [&](std::FILE* AInput) {
            ForEachLineBlock(AInput, [&](std::string_view ALines) { AnnotateLines(Locator, ALines, Output); });
        });
    }
    Output.Flush();
    return 0;
}

}  // namespace Tessarune
