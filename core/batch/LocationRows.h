// What lookup writes for each text it looks up, in any format, and the
// fields of the machine-readable formats.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/Locator.h"
#include "batch/Output.h"
#include "batch/RowWriter.h"

namespace Tessarune {

// input (the text looked up), location, country, local, start, end, and
// reason (why nothing was found: "not an address" or "in no range").
enum class TLocationField { Input, Location, Country, Local, Start, End, Reason };

// The fields named in AList, comma-separated, in their order; nothing when
// a name is unknown or the list is empty.
std::optional<std::vector<TLocationField>> ParseLocationFields(std::string_view AList);
// The fields rows have unless told: all but reason, in the order above.
std::vector<TLocationField> AllLocationFields();
// The names of every field, comma-separated.
std::string LocationFieldNames();

struct TLocationRowOptions {
    TFormat Format = TFormat::Text;
    std::vector<TLocationField> Fields = AllLocationFields();
};

// Writes one row for each text looked up:
//   text   TEXT----LOCATION, and nothing for an empty text; control
//          characters in LOCATION written as \xHH
//   tsv, csv, jsonl   the fields, empty but for input when not found; a row
//          for an empty text too, so that output rows line up with input
//          rows; jsonl adds "found": true or false and "reason" (null when
//          found) unless the fields name it
// One for each thread; the header comes once, before the rows of all.
class TLocationRows {
public:
    explicit TLocationRows(const TLocationRowOptions& AOptions);

    // Whether the rows show more of the record than its location.
    bool NeedsRecord() const { return FNeedsRecord; }
    // The CSV header row; nothing in the other formats.
    void Header(TLineBuffer& AOutput);
    void Write(TLineBuffer& AOutput, std::string_view AInput, const TLocation& ALocation);

    // AText, or its visible form (AppendVisible) where it holds control
    // characters; valid until the next call.
    std::string_view VisibleText(std::string_view AText);

private:
    TLocationRowOptions FOptions;
    bool FNeedsRecord = false;
    bool FAddsReason = false;
    std::optional<TRowWriter> FRows;
    std::vector<TCell> FCells;
    std::string FVisible;
};

}  // namespace Tessarune
