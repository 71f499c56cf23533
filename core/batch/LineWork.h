// What a batch does with the lines of text: lookup (a row for each line),
// annotate (each address's location written after it) and extract (a row
// for each address in free text).
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "address/AddressScan.h"
#include "address/AddressText.h"
#include "base/Spool.h"
#include "batch/Batch.h"
#include "batch/LocationRows.h"
#include "batch/Locator.h"
#include "set/DatabaseSet.h"

namespace Tessarune {

// Lines looked up, each written as the row options say: by default each
// non-empty line back unchanged with "----" and its location. One for each
// thread.
class TLineLookup {
public:
    TLineLookup(std::shared_ptr<const TDatabaseSet> ASet, const TLocationRowOptions& ARows);
    TLineLookup(const TLineLookup& AOther);

    void operator()(std::string_view ALine, TLineBuffer& AOutput);
    // A piece of a line too long to hold: its row is written, a piece at a
    // time, once the last has come.
    void operator()(const TLinePiece& APiece, TLineBuffer& AOutput);
    // Each line of a block, or each piece.
    void operator()(const TLineBlock& ABlock, TLineBuffer& AOutput);
    // The rows' header, which comes once before all rows.
    void Header(TLineBuffer& AOutput) { FRows.Header(AOutput); }

private:
    // What is kept of a line too long to hold.
    struct TLongLine {
        TAddressTextReader Address;
        TIPv6LineReader IPv6;
        TSpool Text;
    };

    const TLocation& FindLong(const TLongLine& ALine);

    std::shared_ptr<const TDatabaseSet> FSet;
    TLocator FLocator;
    TLocationRows FRows;
    bool FSkipEmpty;
    std::unique_ptr<TLongLine> FLong;
};

struct TAnnotationOptions {
    // A row for each address (extract) instead of the lines annotated.
    bool OnlyAddresses = false;
    TLocationRowOptions Rows;  // of the rows of OnlyAddresses
    TAddressSelection Selection;  // the addresses of each line that count
};

// What annotate does with blocks of whole lines, one for each thread. No
// address spans a line end, so a block is searched as one text.
class TAnnotation {
public:
    TAnnotation(const TDatabaseSet& ASet, const TAnnotationOptions& AOptions);
    TAnnotation(const TAnnotation& AOther);

    void operator()(std::string_view ALines, TLineBuffer& AOutput);
    // A block, whose lines may be pieces of a line too long to hold: each
    // piece is written as it comes, but for a few bytes at its end.
    void operator()(const TLineBlock& ABlock, TLineBuffer& AOutput);
    // The rows' header, which comes once before all rows.
    void Header(TLineBuffer& AOutput);

private:
    void Piece(std::string_view APiece, bool ALast, TLineBuffer& AOutput);
    // What AText makes with the selected addresses FMatches in it.
    void Write(std::string_view AText, TLineBuffer& AOutput);
    void AnnotateLines(std::string_view AText, TLineBuffer& AOutput);
    void WriteAddressRows(std::string_view AText, TLineBuffer& AOutput);
    // FMatches: the selected addresses of ALines, offsets from their start.
    void FindAddresses(std::string_view ALines);
    const TLocation& FindMatch(const TAddressMatch& AMatch, bool ARecord);

    const TDatabaseSet& FSet;
    TLocator FLocator;
    TLocationRows FRows;
    bool FOnlyAddresses;
    TAddressSelection FSelection;
    std::vector<TAddressMatch> FMatches;
    std::optional<TPiecewiseAddresses> FLong;
};

// For each line of AInput, a row as ARows say (by default
// ADDRESS----LOCATION for each non-empty line) on AOutput, after the rows'
// header when AHeader. Raises std::runtime_error when AInput cannot be read
// or AOutput written, and EBatchThreads.
void LookupLines(const std::shared_ptr<const TDatabaseSet>& ASet, TLineSource& AInput, TLineSink& AOutput,
                 unsigned AThreads = 1, const TLocationRowOptions& ARows = {}, bool AHeader = true);

// What annotate writes for the lines of AInput to AOutput; first, when
// AHeader, the rows' header that a format may have. Raises as LookupLines.
void AnnotateLines(const TDatabaseSet& ASet, TLineSource& AInput, TLineSink& AOutput,
                   const TAnnotationOptions& AOptions, unsigned AThreads = 1, bool AHeader = true);

}  // namespace Tessarune
