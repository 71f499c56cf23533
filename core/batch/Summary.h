// What summary counts: the addresses of lines, or of free text, by location
// or country, and the table it writes of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "address/AddressScan.h"
#include "batch/LineSource.h"
#include "batch/Output.h"
#include "set/DatabaseSet.h"

namespace Tessarune {

enum class TSummaryGroup { Location, Country };

// The table's formats: text columns, CSV, JSON Lines (a row each), and JSON
// (one array of the rows, for a single document).
enum class TSummaryFormat { Text, Csv, Jsonl, Json };

struct TSummaryCounting {
    TSummaryGroup By = TSummaryGroup::Location;
    // Every address found in free text, not one per line; also when
    // Selection picks a field or the first address.
    bool Extract = false;
    TAddressSelection Selection;

    bool Extracts() const { return Extract || !Selection.All(); }
};

// One row of the table: a group, or the rows "(others)" and "(total)".
struct TSummaryRow {
    std::string Group;
    std::uint64_t Lines = 0;
    std::uint64_t Addresses = 0;  // distinct
    std::uint64_t Share = 0;      // of all lines, in tenths of a percent
};

// Share in percent with one decimal, as the table and the chart write it: "12.5".
inline std::string ShareText(const TSummaryRow& ARow)
{
    return std::to_string(ARow.Share / 10) + "." + std::to_string(ARow.Share % 10);
}

// Counts lines, or addresses found in text, by group, over any number of
// inputs. Memory grows with the number of groups and of distinct
// addresses, not with the input.
class TSummary {
public:
    TSummary(const TDatabaseSet& ASet, const TSummaryCounting& AOptions);
    ~TSummary();
    TSummary(const TSummary&) = delete;
    TSummary& operator=(const TSummary&) = delete;

    // Counts the lines of AInput; empty lines are skipped. Raises what
    // AInput raises.
    void Count(TLineSource& AInput);
    // The first ATop groups by lines, most first, then by their text's
    // bytes; "(others)" for the rest, when there is a rest; "(total)".
    std::vector<TSummaryRow> Rows(std::size_t ATop) const;

private:
    class TCounter;
    std::unique_ptr<TCounter> FCounter;
    TSummaryCounting FOptions;
};

// The table of ARows in AFormat, columns group, lines, addresses, share.
void WriteSummary(TLineBuffer& AOutput, TSummaryFormat AFormat, const std::vector<TSummaryRow>& ARows);

}  // namespace Tessarune
