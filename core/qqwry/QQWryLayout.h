// The numbers of the QQWry layout, shared by its reader, its writer and its
// checker.
//
// File layout (all integers little-endian, offsets absolute):
//   header    first index offset (4), last index offset (4)
//   index     entries of 7 bytes: start address (4), record offset (3), sorted
//             by start address; the entry at the last index offset is the
//             version record, not an address range
//   record    end address (4), then the location: a mode byte 1 or 2 that
//             redirects, or the country text in place followed by the
//             reference of the local text
// A text reference is a text in code page 936 ending in a 0 byte, or a
// redirect byte 1 or 2 followed by the 24-bit offset of another reference.
#pragma once

#include <cstdint>
#include <string_view>

namespace Tessarune::Layout {

constexpr std::uint32_t HeaderSize = 8;
constexpr std::uint32_t IndexEntrySize = 7;
// Record and redirect offsets are 24-bit.
constexpr std::uint32_t OffsetReach = 1u << 24;
// Texts stored below this offset would overlap the header and the first
// record's end address; a reference there reads as empty.
constexpr std::uint32_t FirstTextOffset = 12;
// Published files redirect at most a few times in a row; a longer chain is a
// loop in a damaged file, and reads as an empty text.
constexpr int MaxRedirects = 16;

constexpr std::uint8_t RedirectWhole = 1;    // redirects the whole location
constexpr std::uint8_t RedirectCountry = 2;  // redirects a text; the local text follows it

constexpr bool IsRedirect(std::uint8_t AByte)
{
    return AByte == RedirectWhole || AByte == RedirectCountry;
}

// Appended to the edition text in the version record.
inline constexpr std::string_view EditionSuffix = "IP数据";

}  // namespace Tessarune::Layout
