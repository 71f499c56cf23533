#include "text/RegionNames.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace Tessarune {

std::string ChineseRegionName(std::string_view ACode)
{
    const auto IsLetter = [](char AChar) {
        return (AChar >= 'A' && AChar <= 'Z') || (AChar >= 'a' && AChar <= 'z');
    };
    if (ACode.size() != 2 || !std::all_of(ACode.begin(), ACode.end(), IsLetter))
        return std::string(ACode);
    const std::string Code(ACode);
    icu::UnicodeString Name;
    icu::Locale("", Code.c_str()).getDisplayCountry(icu::Locale("zh"), Name);
    std::string Result;
    Name.toUTF8String(Result);
    // ICU gives the code back when it has no name.
    return Result.empty() ? Code : Result;
}

}  // namespace Tessarune
