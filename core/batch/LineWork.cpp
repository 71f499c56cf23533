#include "batch/LineWork.h"

#include <utility>

namespace Tessarune {

TLineLookup::TLineLookup(std::shared_ptr<const TQQWryDatabase> ADatabase, const TLocationRowOptions& ARows)
    : FDatabase(std::move(ADatabase)), FLocator(*FDatabase), FRows(ARows), FSkipEmpty(ARows.Format == TFormat::Text)
{
}

TLineLookup::TLineLookup(const TLineLookup& AOther)
    : FDatabase(AOther.FDatabase), FLocator(*FDatabase), FRows(AOther.FRows), FSkipEmpty(AOther.FSkipEmpty)
{
}

void TLineLookup::operator()(std::string_view ALine, TLineBuffer& AOutput)
{
    if (ALine.empty() && FSkipEmpty)
        return;
    FRows.Write(AOutput, ALine, FLocator.Find(ALine, FRows.NeedsRecord()));
}

TAnnotation::TAnnotation(const TQQWryDatabase& ADatabase, const TAnnotationOptions& AOptions)
    : FDatabase(ADatabase), FLocator(ADatabase), FRows(AOptions.Rows), FOnlyAddresses(AOptions.OnlyAddresses),
      FSelection(AOptions.Selection)
{
}

TAnnotation::TAnnotation(const TAnnotation& AOther)
    : FDatabase(AOther.FDatabase), FLocator(AOther.FDatabase), FRows(AOther.FRows),
      FOnlyAddresses(AOther.FOnlyAddresses), FSelection(AOther.FSelection)
{
}

// No address spans a line end, so without a selection the block is searched
// as one text; with one, line by line.
template <typename TFound>
void TAnnotation::ForEachAddressOf(std::string_view ALines, TFound&& AFound)
{
    if (FSelection.All()) {
        ForEachAddress(ALines, AFound);
        return;
    }
    ForEachLineOf(ALines, [&](std::string_view ALine) {
        const auto Start = static_cast<std::size_t>(ALine.data() - ALines.data());
        ForEachSelectedAddress(ALine, FSelection, [&](TAddressMatch AMatch) {
            AMatch.Offset += Start;
            AFound(AMatch);
        });
    });
}

void TAnnotation::operator()(std::string_view ALines, TLineBuffer& AOutput)
{
    if (FOnlyAddresses)
        WriteAddressRows(ALines, AOutput);
    else
        AnnotateLines(ALines, AOutput);
}

void TAnnotation::Header(TLineBuffer& AOutput)
{
    if (FOnlyAddresses)
        FRows.Header(AOutput);
}

// ALines as they are, with "[LOCATION]" right after each address that a range covers.
void TAnnotation::AnnotateLines(std::string_view ALines, TLineBuffer& AOutput)
{
    std::size_t Written = 0;
    ForEachAddressOf(ALines, [&](const TAddressMatch& AMatch) {
        const TLocation& Location = FLocator.Find(AMatch.Value, false);
        if (!Location.Found)
            return;
        AOutput.Write(ALines.substr(Written, AMatch.End() - Written), "[", FRows.Shown(Location.Location), "]");
        Written = AMatch.End();
    });
    AOutput.Write(ALines.substr(Written));
}

// A row for each address in ALines. All are found first, then looked up one
// after the other: the processor then overlaps the memory reads of one
// lookup with those of the next.
void TAnnotation::WriteAddressRows(std::string_view ALines, TLineBuffer& AOutput)
{
    FMatches.clear();
    ForEachAddressOf(ALines, [&](const TAddressMatch& AMatch) { FMatches.push_back(AMatch); });
    for (const TAddressMatch& Match : FMatches)
        FRows.Write(AOutput, ALines.substr(Match.Offset, Match.Length),
                    FLocator.Find(Match.Value, FRows.NeedsRecord()));
}

namespace {

template <typename TWork>
void WriteHeader(TWork& AWork, TLineSink& AOutput)
{
    TLineBuffer Header;
    AWork.Header(Header);
    AOutput.Write(Header.View());
}

}  // namespace

void LookupLines(const std::shared_ptr<const TQQWryDatabase>& ADatabase, TLineSource& AInput, TLineSink& AOutput,
                 unsigned AThreads, const TLocationRowOptions& ARows, bool AHeader)
{
    TLineLookup Lookup(ADatabase, ARows);
    if (AHeader)
        WriteHeader(Lookup, AOutput);
    WriteLines(AInput, AOutput, AThreads, [&] {
        return [Lookup](std::string_view ALines, TLineBuffer& ABuffer) mutable {
            ForEachLineOf(ALines, [&](std::string_view ALine) { Lookup(ALine, ABuffer); });
        };
    });
}

void AnnotateLines(const TQQWryDatabase& ADatabase, TLineSource& AInput, TLineSink& AOutput,
                   const TAnnotationOptions& AOptions, unsigned AThreads, bool AHeader)
{
    TAnnotation Annotation(ADatabase, AOptions);
    if (AHeader)
        WriteHeader(Annotation, AOutput);
    WriteLines(AInput, AOutput, AThreads, [&] {
        return [Annotation](std::string_view ALines, TLineBuffer& ABuffer) mutable { Annotation(ALines, ABuffer); };
    });
}

}  // namespace Tessarune
