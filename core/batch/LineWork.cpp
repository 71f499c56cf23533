#include "batch/LineWork.h"

#include <algorithm>
#include <utility>

namespace Tessarune {

TLineLookup::TLineLookup(std::shared_ptr<const TDatabaseSet> ASet, const TLocationRowOptions& ARows)
    : FSet(std::move(ASet)), FLocator(*FSet), FRows(ARows), FSkipEmpty(ARows.Format == TFormat::Text)
{
}

TLineLookup::TLineLookup(const TLineLookup& AOther)
    : FSet(AOther.FSet), FLocator(*FSet), FRows(AOther.FRows), FSkipEmpty(AOther.FSkipEmpty)
{
}

void TLineLookup::operator()(std::string_view ALine, TLineBuffer& AOutput)
{
    if (ALine.empty() && FSkipEmpty)
        return;
    FRows.Write(AOutput, ALine, FLocator.Find(ALine, FRows.NeedsRecord()));
}

void TLineLookup::operator()(const TLinePiece& APiece, TLineBuffer& AOutput)
{
    if (!FLong)
        FLong = std::make_unique<TLongLine>();
    FLong->Address.Feed(APiece.Text);
    if (FSet->HoldsIPv6())
        FLong->IPv6.Feed(APiece.Text);
    FLong->Text.Append(APiece.Text);
    if (!APiece.Last)
        return;
    FRows.WriteLong(AOutput, FLong->Text, FindLong(*FLong));
    FLong.reset();
}

const TLocation& TLineLookup::FindLong(const TLongLine& ALine)
{
    if (std::uint32_t Value = 0; ALine.Address.Address(Value))
        return FLocator.Find(Value, FRows.NeedsRecord());
    if (TIPv6Address Value; FSet->HoldsIPv6() && ALine.IPv6.Address(Value))
        return FLocator.Find(Value, FRows.NeedsRecord());
    return FLocator.NoAddress();
}

void TLineLookup::operator()(const TLineBlock& ABlock, TLineBuffer& AOutput)
{
    ForEachLineOf(
        ABlock, [&](std::string_view ALine) { (*this)(ALine, AOutput); },
        [&](const TLinePiece& APiece) { (*this)(APiece, AOutput); });
}

TAnnotation::TAnnotation(const TDatabaseSet& ASet, const TAnnotationOptions& AOptions)
    : FSet(ASet), FLocator(ASet), FRows(AOptions.Rows), FOnlyAddresses(AOptions.OnlyAddresses),
      FSelection(AOptions.Selection)
{
    // IPv6 addresses are looked for only where the set can answer them.
    FSelection.IPv6 = ASet.HoldsIPv6();
}

TAnnotation::TAnnotation(const TAnnotation& AOther)
    : FSet(AOther.FSet), FLocator(AOther.FSet), FRows(AOther.FRows),
      FOnlyAddresses(AOther.FOnlyAddresses), FSelection(AOther.FSelection)
{
}

// No address spans a line end, so without a selection the block is searched
// as one text; with one, line by line.
void TAnnotation::FindAddresses(std::string_view ALines)
{
    FMatches.clear();
    if (FSelection.All()) {
        ForEachAddress(ALines, FSelection.IPv6, [&](const TAddressMatch& AMatch) { FMatches.push_back(AMatch); });
        return;
    }
    ForEachLineOf(ALines, [&](std::string_view ALine) {
        const auto Start = static_cast<std::size_t>(ALine.data() - ALines.data());
        ForEachSelectedAddress(ALine, FSelection, [&](TAddressMatch AMatch) {
            AMatch.Offset += Start;
            FMatches.push_back(AMatch);
        });
    });
}

void TAnnotation::operator()(std::string_view ALines, TLineBuffer& AOutput)
{
    FindAddresses(ALines);
    Write(ALines, AOutput);
}

void TAnnotation::operator()(const TLineBlock& ABlock, TLineBuffer& AOutput)
{
    if (ABlock.Unfinished) {
        Piece(ABlock.Lines, false, AOutput);
        return;
    }
    std::string_view Lines = ABlock.Lines;
    if (ABlock.Continued) {
        // The line's rest as it is, its CR too; its LF goes with the lines after.
        const std::size_t End = std::min(Lines.find('\n'), Lines.size());
        Piece(Lines.substr(0, End), true, AOutput);
        Lines.remove_prefix(End);
    }
    (*this)(Lines, AOutput);
}

void TAnnotation::Piece(std::string_view APiece, bool ALast, TLineBuffer& AOutput)
{
    if (!FLong)
        FLong.emplace(FSelection);
    Write(FLong->Feed(APiece, ALast, FMatches), AOutput);
    if (ALast)
        FLong.reset();
}

void TAnnotation::Header(TLineBuffer& AOutput)
{
    if (FOnlyAddresses)
        FRows.Header(AOutput);
}

void TAnnotation::Write(std::string_view AText, TLineBuffer& AOutput)
{
    if (FOnlyAddresses)
        WriteAddressRows(AText, AOutput);
    else
        AnnotateLines(AText, AOutput);
}

const TLocation& TAnnotation::FindMatch(const TAddressMatch& AMatch, bool ARecord)
{
    return AMatch.IPv6 ? FLocator.Find(AMatch.Value6, ARecord) : FLocator.Find(AMatch.Value, ARecord);
}

// AText as it is, with "[LOCATION]" right after each address that a range covers.
void TAnnotation::AnnotateLines(std::string_view AText, TLineBuffer& AOutput)
{
    std::size_t Written = 0;
    for (const TAddressMatch& Match : FMatches) {
        const TLocation& Location = FindMatch(Match, false);
        if (!Location.Found)
            continue;
        AOutput.Write(AText.substr(Written, Match.End() - Written), "[", FRows.Shown(Location.Location), "]");
        Written = Match.End();
    }
    AOutput.Write(AText.substr(Written));
}

// A row for each address in AText. All are found first, then looked up one
// after the other: the processor then overlaps the memory reads of one
// lookup with those of the next.
void TAnnotation::WriteAddressRows(std::string_view AText, TLineBuffer& AOutput)
{
    for (const TAddressMatch& Match : FMatches)
        FRows.Write(AOutput, AText.substr(Match.Offset, Match.Length), FindMatch(Match, FRows.NeedsRecord()));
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

void LookupLines(const std::shared_ptr<const TDatabaseSet>& ASet, TLineSource& AInput, TLineSink& AOutput,
                 unsigned AThreads, const TLocationRowOptions& ARows, bool AHeader)
{
    TLineLookup Lookup(ASet, ARows);
    if (AHeader)
        WriteHeader(Lookup, AOutput);
    WriteLines(AInput, AOutput, AThreads, [&] {
        return [Lookup](const TLineBlock& ABlock, TLineBuffer& ABuffer) mutable { Lookup(ABlock, ABuffer); };
    });
}

void AnnotateLines(const TDatabaseSet& ASet, TLineSource& AInput, TLineSink& AOutput,
                   const TAnnotationOptions& AOptions, unsigned AThreads, bool AHeader)
{
    TAnnotation Annotation(ASet, AOptions);
    if (AHeader)
        WriteHeader(Annotation, AOutput);
    WriteLines(AInput, AOutput, AThreads, [&] {
        return [Annotation](const TLineBlock& ABlock, TLineBuffer& ABuffer) mutable { Annotation(ABlock, ABuffer); };
    });
}

}  // namespace Tessarune
