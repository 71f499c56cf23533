// Code page 936 decoding as ICU's windows-936 converter decodes, as a table
// that the build writes from ICU (tools/cp936table): decoding then needs no
// converter, which costs a program's start-up milliseconds to load and open.
#pragma once

#include <cstddef>

namespace Tessarune::CP936Table {

// Bytes from FirstLead to LastLead lead a pair; bytes below 0x80 are ASCII.
constexpr unsigned FirstLead = 0x81;
constexpr unsigned LastLead = 0xFE;
constexpr std::size_t HighByteCount = 0x80;
constexpr std::size_t PairCount = (LastLead - FirstLead + 1) * 0x100;

// For each byte from 0x80: its UTF-16 unit when it stands alone, 0 for a
// lead byte.
extern const char16_t HighBytes[HighByteCount];
// For each lead byte, for each byte after it: the pair's unit, or 0 when
// the lead byte alone becomes U+FFFD and the byte after it is read afresh.
// A lead byte at the end becomes U+FFFD.
extern const char16_t Pairs[PairCount];

}  // namespace Tessarune::CP936Table
