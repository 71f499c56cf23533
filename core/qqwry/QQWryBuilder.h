// Writes database files in the QQWry layout that TQQWry reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/CP936.h"

namespace Tessarune {

// Input the builder refuses. Line() is the input line it came from, 0 when
// the fault is not in a range (the version texts, too few ranges, saving).
class EQQWryBuild : public std::runtime_error {
public:
    EQQWryBuild(std::size_t ALine, const std::string& AReason);
    std::size_t Line() const { return FLine; }
    const std::string& Reason() const { return FReason; }

private:
    std::size_t FLine;
    std::string FReason;
};

// Ranges coming in ascending order, each above the one before.
class TRangeOrder {
public:
    // Raises EQQWryBuild, naming ALine and the line of the range before,
    // when AStartIP is above AEndIP or not above the range before.
    void Check(std::uint32_t AStartIP, std::uint32_t AEndIP, std::size_t ALine) const;
    // Takes the range checked as the one before the next.
    void Take(std::uint32_t AEndIP, std::size_t ALine);

private:
    bool FAny = false;
    std::uint32_t FLastEndIP = 0;
    std::size_t FLastLine = 0;  // the input line of the last range taken
};

// Collects ranges in ascending order and writes them as one file. Repeated
// texts are shared through redirects, as published files do: a record whose
// whole location was written before points at it (mode byte 1), one whose
// country text was written before points at that text (mode byte 2), and a
// repeated local text is a redirect byte 2 to its first copy.
class TQQWryBuilder {
public:
    // APublisher and AEdition (UTF-8) form the version record; "IP数据" is
    // appended to the edition. Raises EQQWryBuild when either cannot be stored.
    TQQWryBuilder(std::string_view APublisher, std::string_view AEdition);

    // Adds the range AStartIP to AEndIP (inclusive) with its texts (UTF-8).
    // Raises EQQWryBuild, naming ALine, when the range is not above the
    // previous one, its start is above its end, a text cannot be stored in
    // code page 936, or the records would reach offset 16,777,216, beyond
    // the layout's 24-bit offsets. A refused range leaves the builder as it was.
    void Add(std::uint32_t AStartIP, std::uint32_t AEndIP, std::string_view ACountry,
             std::string_view ALocal, std::size_t ALine);

    std::size_t RangeCount() const { return FIndex.size(); }

    // The complete file. Raises EQQWryBuild when it would hold fewer than two
    // ranges, which no reader accepts.
    std::string Build() const;
    // Writes Build() to AFile (UTF-8 path) as WriteOutputFile writes a file:
    // a failure leaves no partial file and an existing AFile untouched.
    // Raises EQQWryBuild for refused data, EFCreateError when the file cannot
    // be written.
    void Save(const std::string& AFile) const;

private:
    struct TIndexEntry {
        std::uint32_t StartIP;
        std::uint32_t RecordOffset;
    };
    // Offsets of texts and locations written so far, by their bytes.
    using TOffsets = std::unordered_map<std::string, std::uint32_t>;

    std::string EncodeText(std::string_view AText, std::string_view AWhat, std::size_t ALine);
    // Why Encode refused AText: the character the code page lacks, or bytes that are not UTF-8.
    std::string WhyNotEncodable(std::string_view AText);
    std::uint32_t NextRecordOffset() const;
    // A reference to ALocal: a redirect to its first copy, or the text itself.
    void AppendLocal(std::string& ARecord, std::uint32_t ARecordOffset, const std::string& ALocal,
                     TOffsets& ANewLocals) const;

    TCP936Encoding FEncoding;
    std::string FPublisher;  // code page 936
    std::string FEdition;    // code page 936, "IP数据" included
    std::string FRecords;    // the data records, which start at offset 8
    std::vector<TIndexEntry> FIndex;
    TRangeOrder FOrder;
    TOffsets FCountryAt;
    TOffsets FLocalAt;
    TOffsets FLocationAt;  // country and local text, joined by a 0 byte
};

}  // namespace Tessarune
