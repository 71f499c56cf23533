// Regions' names from their two-letter codes (ISO 3166-1), as ICU's locale
// data gives them.
#pragma once

#include <string>
#include <string_view>

namespace Tessarune {

// The region's Chinese name ("AU" gives 澳大利亚), or the code itself when
// it is not two letters or ICU has no name for it.
std::string ChineseRegionName(std::string_view ACode);

}  // namespace Tessarune
