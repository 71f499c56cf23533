// A check of a whole database file in the QQWry layout: everything a reader
// would stumble on, each with its record number or file offset. Records are
// decoded exactly as TQQWry decodes them (QQWryLayout.h has the layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tessarune {

struct TQQWryFinding {
    bool Warning = false;  // a problem otherwise
    // The range it concerns, by number; the number of ranges for the version
    // record; nothing for the header and the index as a whole.
    std::optional<std::uint32_t> Record;
    std::uint64_t Offset = 0;  // where in the file it lies
    std::string Text;          // what is wrong, in UTF-8
};

struct TQQWryCheckReport {
    std::uint32_t Records = 0;  // ranges, as the header counts them
    std::uint64_t Problems = 0;
    std::uint64_t Warnings = 0;
    // The first problems and the first warnings, up to the number asked for
    // of each, in the order found.
    std::vector<TQQWryFinding> Findings;
};

// Checks the file whose bytes are ABytes:
//   problems   a header or an index that does not lie within the file, or
//              that no reader opens; start addresses that do not strictly
//              ascend; an end address below its range's start, or not below
//              the next range's start; a record, redirect or text that lies
//              past the end of the file or inside the header; redirect
//              chains that loop or pass Layout::MaxRedirects; texts that run
//              to the end of the file; texts that are not code page 936
//   warnings   an index whose length is not a whole number of entries; a
//              version record whose edition text lacks Layout::EditionSuffix
// A fault in a text or redirect that many records share counts once, with
// the first record that leads to it. Time and memory grow with the file's
// size, whatever its header claims.
TQQWryCheckReport CheckQQWry(std::string_view ABytes, std::size_t AListed = 20);

}  // namespace Tessarune
