// What lookup writes for each text it looks up, in any format, and the
// fields of the machine-readable formats.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "batch/Locator.h"
#include "batch/Output.h"
#include "batch/RowWriter.h"
#include "text/CP936.h"

namespace Tessarune {

// input (the text looked up), location, country, local, start, end,
// reason (why nothing was found: "not an address" or "in no range"), and
// data (the MMDB record that answered, as JSON; none from a QQWry file).
enum class TLocationField { Input, Location, Country, Local, Start, End, Reason, Data };

// The fields named in AList, comma-separated, in their order; nothing when
// a name is unknown or the list is empty.
std::optional<std::vector<TLocationField>> ParseLocationFields(std::string_view AList);
// The fields rows have unless told: all but reason and data, in the order above.
std::vector<TLocationField> AllLocationFields();
// The names of every field, comma-separated.
std::string LocationFieldNames();

// How texts of the database are written: UTF-8, or code page 936 (GBK)
// for the tools that read that; the lines read stay as they are.
enum class TTextEncoding { Utf8, CP936 };

struct TLocationRowOptions {
    TFormat Format = TFormat::Text;
    std::vector<TLocationField> Fields = AllLocationFields();
    TTextEncoding Encoding = TTextEncoding::Utf8;
};

// Writes one row for each text looked up:
//   text   TEXT----LOCATION, and nothing for an empty text; control
//          characters in LOCATION written as \xHH
//   tsv, csv, jsonl   the fields, empty but for input when not found; a row
//          for an empty text too, so that output rows line up with input
//          rows; jsonl adds "found": true or false and "reason" (null when
//          found) unless the fields name it; data is a JSON value in
//          jsonl (null where there is no record), its JSON text elsewhere
// One for each thread; the header comes once, before the rows of all.
class TLocationRows {
public:
    explicit TLocationRows(const TLocationRowOptions& AOptions);

    // Whether the rows show more of the record than its location.
    bool NeedsRecord() const { return FNeedsRecord; }
    // The CSV header row; nothing in the other formats.
    void Header(TLineBuffer& AOutput);
    void Write(TLineBuffer& AOutput, std::string_view AInput, const TLocation& ALocation);
    // The row of a text too long to hold, as Write would write it; it goes
    // out as it is written (TLineBuffer::Spill).
    void WriteLong(TLineBuffer& AOutput, TSpool& AInput, const TLocation& ALocation);

    // A text of the database as the rows show it: its visible form
    // (AppendVisible) where it holds control characters, in the rows'
    // encoding; valid until the next call.
    std::string_view Shown(std::string_view AText);

private:
    void WriteRow(TLineBuffer& AOutput, const TCell& AInput, const TLocation& ALocation);

    TLocationRowOptions FOptions;
    bool FNeedsRecord = false;
    bool FAddsReason = false;
    std::optional<TRowWriter> FRows;
    std::vector<TCell> FCells;
    std::string FVisible;
    std::string FData;  // the record of the row being written, as JSON
    // For code page 936: a converter of each copy's own (each thread has a
    // copy), made on first need, and each text converted once.
    struct TOwnEncoding {
        std::unique_ptr<TCP936Encoding> Encoding;
        TOwnEncoding() = default;
        TOwnEncoding(const TOwnEncoding&) {}
        TOwnEncoding& operator=(const TOwnEncoding&) { return *this; }
    };
    TOwnEncoding FEncoding;
    std::unordered_map<std::string, std::string> FEncoded;
    std::vector<std::string> FShown;  // each field's text in code page 936
};

}  // namespace Tessarune
