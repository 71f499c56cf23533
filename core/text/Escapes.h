// How values are escaped in the text formats other programs read.
#pragma once

#include <string>
#include <string_view>

namespace Tessarune {

// How TSV and JSON both write a tab, a line break and a backslash in a
// value; empty for any other character.
std::string_view CommonEscape(char AChar);

// AText as the inside of a JSON string, appended to AOut: bytes that are not
// UTF-8 become U+FFFD, each on its own (repaired in AScratch).
void AppendJsonText(std::string& AOut, std::string_view AText, std::string& AScratch);

}  // namespace Tessarune
