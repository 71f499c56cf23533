// UTF-8 texts as they are written out for people and for other programs:
// repaired where their bytes are not UTF-8, and measured in terminal columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Tessarune {

// The mark some editors put at the start of a UTF-8 file.
inline constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// AText without a byte order mark at its start.
inline std::string_view WithoutByteOrderMark(std::string_view AText)
{
    if (AText.starts_with(ByteOrderMark))
        AText.remove_prefix(ByteOrderMark.size());
    return AText;
}

// Where a piece of a longer text stops holding whole characters: its size,
// unless it ends in the first bytes of a multi-byte character that the
// next piece may finish. Pieces cut there read as the whole text does.
std::size_t WholeCharactersEnd(std::string_view AText);

// The text's bytes, but that each byte that is not part of a well-formed
// UTF-8 sequence becomes U+FFFD.
void AppendRepairedUtf8(std::string& AOut, std::string_view AText);
std::string RepairedUtf8(std::string_view AText);

// How many columns AText takes in a terminal: East Asian wide and fullwidth
// characters take two, combining marks none, every other character one
// (ambiguous ones included, as terminals outside East Asian locales show
// them). Bytes that are not UTF-8 take one column each, as U+FFFD does.
std::size_t DisplayWidth(std::string_view AText);

// Whether AChar is a control character that can break a line or steer a
// terminal: U+0000 to U+001F but the tab, and U+007F.
inline bool IsControl(char AChar)
{
    const auto Code = static_cast<unsigned char>(AChar);
    return (Code < 0x20 && AChar != '\t') || Code == 0x7F;
}
// Whether AText holds one.
bool HoldsControls(std::string_view AText);
// AText with each such control character written as \xHH (ESC as \x1B): the
// visible form in which a text from a database goes into a line of text
// output, where it can then neither break the line nor steer a terminal.
void AppendVisible(std::string& AOut, std::string_view AText);
std::string Visible(std::string_view AText);

// AText without codes 0 to 32 at either end.
std::string_view TrimControls(std::string_view AText);

}  // namespace Tessarune
