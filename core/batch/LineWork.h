// What a batch does with the lines of text: lookup (a row for each line),
// annotate (each address's location written after it) and extract (a row
// for each address in free text).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "address/AddressScan.h"
#include "batch/Batch.h"
#include "batch/LocationRows.h"
#include "batch/Locator.h"
#include "qqwry/QQWryDatabase.h"

namespace Tessarune {

// Lines looked up, each written as the row options say: by default each
// non-empty line back unchanged with "----" and its location. One for each
// thread.
class TLineLookup {
public:
    TLineLookup(std::shared_ptr<const TQQWryDatabase> ADatabase, const TLocationRowOptions& ARows);
    TLineLookup(const TLineLookup& AOther);

    void operator()(std::string_view ALine, TLineBuffer& AOutput);
    // The rows' header, which comes once before all rows.
    void Header(TLineBuffer& AOutput) { FRows.Header(AOutput); }

private:
    std::shared_ptr<const TQQWryDatabase> FDatabase;
    TLocator FLocator;
    TLocationRows FRows;
    bool FSkipEmpty;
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
    TAnnotation(const TQQWryDatabase& ADatabase, const TAnnotationOptions& AOptions);
    TAnnotation(const TAnnotation& AOther);

    void operator()(std::string_view ALines, TLineBuffer& AOutput);
    // The rows' header, which comes once before all rows.
    void Header(TLineBuffer& AOutput);

private:
    void AnnotateLines(std::string_view ALines, TLineBuffer& AOutput);
    void WriteAddressRows(std::string_view ALines, TLineBuffer& AOutput);
    // Calls AFound for each selected address of ALines, offsets from their start.
    template <typename TFound>
    void ForEachAddressOf(std::string_view ALines, TFound&& AFound);

    const TQQWryDatabase& FDatabase;
    TLocator FLocator;
    TLocationRows FRows;
    bool FOnlyAddresses;
    TAddressSelection FSelection;
    std::vector<TAddressMatch> FMatches;
};

// For each line of AInput, a row as ARows say (by default
// ADDRESS----LOCATION for each non-empty line) on AOutput, after the rows'
// header when AHeader. Raises std::runtime_error when AInput cannot be read
// or AOutput written, and EBatchThreads.
void LookupLines(const std::shared_ptr<const TQQWryDatabase>& ADatabase, TLineSource& AInput, TLineSink& AOutput,
                 unsigned AThreads = 1, const TLocationRowOptions& ARows = {}, bool AHeader = true);

// What annotate writes for the lines of AInput to AOutput; first, when
// AHeader, the rows' header that a format may have. Raises as LookupLines.
void AnnotateLines(const TQQWryDatabase& ADatabase, TLineSource& AInput, TLineSink& AOutput,
                   const TAnnotationOptions& AOptions, unsigned AThreads = 1, bool AHeader = true);

}  // namespace Tessarune
