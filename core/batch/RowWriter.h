// Rows of values in the formats other programs read: TSV as database engines
// read it, CSV as RFC 4180 has it, and JSON Lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/Spool.h"
#include "batch/Output.h"

namespace Tessarune {

enum class TFormat { Text, Tsv, Csv, Jsonl };

// One value of a row. A bare value (a number, true, false) is written
// without quotes in JSON; in TSV and CSV all values are written alike. A
// value too long to hold is read from Long instead of Text, and the row goes
// out as it is written (TLineBuffer::Spill).
struct TCell {
    std::string_view Text;
    bool Bare = false;
    TSpool* Long = nullptr;
};

// Writes rows of the same columns in one of the machine-readable formats:
//   tsv    no header; tab, LF, CR and backslash in a value written as \t,
//          \n, \r, \\, other control characters as \xHH (other bytes as
//          they are)
//   csv    a header row, then the rows, fields quoted where RFC 4180 needs it
//   jsonl  one JSON object per row, the column names as keys; bytes that are
//          not UTF-8 become U+FFFD, each on its own
// Each row ends with LF.
class TRowWriter {
public:
    // AFormat is Tsv, Csv or Jsonl.
    TRowWriter(TFormat AFormat, std::vector<std::string> AColumns);

    // The header row of CSV, which comes once before the rows; nothing in the other formats.
    void Header(TLineBuffer& AOutput);
    // ACells in the order of the columns.
    void Row(TLineBuffer& AOutput, const std::vector<TCell>& ACells);

private:
    void AppendCell(TLineBuffer& AOutput, const TCell& ACell);
    void AppendLongCell(TLineBuffer& AOutput, TSpool& AText);
    void AppendTsv(std::string_view AText);
    void AppendJson(std::string_view AText);
    void AppendJsonText(std::string_view AText);

    TFormat FFormat;
    std::vector<std::string> FColumns;
    std::vector<std::string> FJsonKeys;  // "name": of each column, in JSON Lines
    std::string FRow;
    std::string FRepaired;
};

}  // namespace Tessarune
