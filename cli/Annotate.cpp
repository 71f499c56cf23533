#include <string_view>
#include <utility>
#include <vector>

#include "AddressScan.h"
#include "Batch.h"
#include "Commands.h"
#include "Input.h"
#include "LocationRows.h"
#include "Locator.h"
#include "Output.h"
#include "QQWryDatabase.h"

namespace Tessarune {

namespace {

// What annotate does with blocks of whole lines, one for each thread. No
// address spans a line end, so a block is searched as one text.
class TAnnotation {
public:
    TAnnotation(const TQQWryDatabase& ADatabase, const TAnnotateOptions& AOptions)
        : FDatabase(ADatabase), FLocator(ADatabase), FRows(AOptions.Rows), FOnlyAddresses(AOptions.OnlyAddresses)
    {
    }
    TAnnotation(const TAnnotation& AOther)
        : FDatabase(AOther.FDatabase), FLocator(AOther.FDatabase), FRows(AOther.FRows),
          FOnlyAddresses(AOther.FOnlyAddresses)
    {
    }

    void operator()(std::string_view ALines, TLineBuffer& AOutput)
    {
        if (FOnlyAddresses)
            WriteAddressRows(ALines, AOutput);
        else
            AnnotateLines(ALines, AOutput);
    }

    TBlockWork ForBlocks() const
    {
        return [Annotation = *this](std::string_view ALines, TLineBuffer& AOutput) mutable {
            Annotation(ALines, AOutput);
        };
    }

    // The rows' header, which comes once before all rows.
    void Header(TLineBuffer& AOutput)
    {
        if (FOnlyAddresses)
            FRows.Header(AOutput);
    }

private:
    // ALines as they are, with "[LOCATION]" right after each address that a range covers.
    void AnnotateLines(std::string_view ALines, TLineBuffer& AOutput)
    {
        std::size_t Written = 0;
        ForEachAddress(ALines, [&](const TAddressMatch& AMatch) {
            const TLocation& Location = FLocator.Find(AMatch.Value, false);
            if (!Location.Found)
                return;
            AOutput.Write(ALines.substr(Written, AMatch.End() - Written), "[", Location.Location, "]");
            Written = AMatch.End();
        });
        AOutput.Write(ALines.substr(Written));
    }

    // A row for each address in ALines. All are found first, then looked up
    // one after the other: the processor then overlaps the memory reads of
    // one lookup with those of the next.
    void WriteAddressRows(std::string_view ALines, TLineBuffer& AOutput)
    {
        FMatches.clear();
        ForEachAddress(ALines, [&](const TAddressMatch& AMatch) { FMatches.push_back(AMatch); });
        for (const TAddressMatch& Match : FMatches)
            FRows.Write(AOutput, ALines.substr(Match.Offset, Match.Length),
                        FLocator.Find(Match.Value, FRows.NeedsRecord()));
    }

    const TQQWryDatabase& FDatabase;
    TLocator FLocator;
    TLocationRows FRows;
    bool FOnlyAddresses;
    std::vector<TAddressMatch> FMatches;
};

}  // namespace

void AnnotateLines(const TQQWryDatabase& ADatabase, std::FILE* AInput, std::FILE* AOutput,
                   const TAnnotateOptions& AOptions, bool AHeader)
{
    TAnnotation Annotation(ADatabase, AOptions);
    if (AHeader) {
        TLineBuffer Header;
        Annotation.Header(Header);
        WriteOut(AOutput, Header.View());
    }
    RunBlocks(AInput, AOutput, AOptions.Batch, [&] { return Annotation.ForBlocks(); });
}

int RunAnnotate(const TDatabaseOptions& ADatabase, const TAnnotateOptions& AOptions)
{
    UseBinaryStandardStreams();
    const auto Database = OpenDatabase(ADatabase);
    bool First = true;
    ForEachInputFile(AOptions.Files, [&](std::FILE* AInput) {
        AnnotateLines(*Database, AInput, stdout, AOptions, std::exchange(First, false));
    });
    return 0;
}

}  // namespace Tessarune
