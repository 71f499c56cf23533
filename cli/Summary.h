// The table that summary writes, and its bar chart.
#pragma once

#include <string>
#include <vector>

#include "batch/Summary.h"

namespace Tessarune {

// The rows as a horizontal bar chart in SVG, one bar for each, under
// ATitle. Raises EFCreateError when AFile cannot be written; an existing
// AFile stays as it was.
void WriteSummaryChart(const std::string& AFile, const std::string& ATitle, const std::vector<TSummaryRow>& ARows);

}  // namespace Tessarune
