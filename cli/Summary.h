// The table that summary writes, and its bar chart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tessarune {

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

// The rows as a horizontal bar chart in SVG, one bar for each, under
// ATitle. Raises EFCreateError when AFile cannot be written; an existing
// AFile stays as it was.
void WriteSummaryChart(const std::string& AFile, const std::string& ATitle, const std::vector<TSummaryRow>& ARows);

}  // namespace Tessarune
