#include <string_view>
#include <vector>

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

// A row for each address in ALines. All are found first, then looked up one
// after the other: the processor then overlaps the memory reads of one
// lookup with those of the next.
void WriteAddressRows(TLocator& ALocator, std::string_view ALines, TLocationRows& ARows,
                      std::vector<TAddressMatch>& AMatches)
{
    AMatches.clear();
    ForEachAddress(ALines, [&](const TAddressMatch& AMatch) { AMatches.push_back(AMatch); });
    for (const TAddressMatch& Match : AMatches)
        ARows.Write(ALines.substr(Match.Offset, Match.Length), ALocator.Find(Match.Value, ARows.NeedsRecord()));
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
        std::vector<TAddressMatch> Matches;
        ForEachInputFile(AOptions.Files, [&](std::FILE* AInput) {
            ForEachLineBlock(AInput,
                             [&](std::string_view ALines) { WriteAddressRows(Locator, ALines, Rows, Matches); });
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
