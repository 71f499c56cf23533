// Database bytes written by hand, for test fixtures.
//
// Most fixtures need exact bytes at exact offsets (a redirect byte here, a
// text without its 0 byte there), so TFileImage is a byte buffer that grows
// as values are put into it; gaps between what was put are 0 bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Stream.h"
#include "qqwry/QQWry.h"
#include "text/CP936.h"

namespace Tessarune {

// The IPv4 value of A1.A2.A3.A4.
constexpr std::uint32_t MakeIP(std::uint32_t A1, std::uint32_t A2, std::uint32_t A3, std::uint32_t A4)
{
    return A1 << 24 | A2 << 16 | A3 << 8 | A4;
}

// AText (UTF-8) as code page 936 bytes, without a terminating 0 byte.
inline std::string CP936(std::string_view AText)
{
    static TCP936Encoding Encoding;
    const std::optional<std::string> Bytes = Encoding.Encode(AText);
    if (!Bytes)
        throw std::invalid_argument("not in code page 936: " + std::string(AText));
    return *Bytes;
}

namespace Detail {
// Holds the stream of a TImageReader, so that it is built before the reader.
struct TImageStream {
    explicit TImageStream(std::string ABytes) : FImageStream(std::move(ABytes)) {}
    TMemoryStream FImageStream;
};
}  // namespace Detail

// A reader over bytes in memory, together with the stream it reads.
class TImageReader : private Detail::TImageStream, public TQQWry {
public:
    explicit TImageReader(std::string ABytes, std::string_view AMark = PublisherMark)
        : TImageStream(std::move(ABytes)), TQQWry(FImageStream, AMark)
    {
    }
};

// One index entry: the start address of a range and the offset of its record.
struct TIndexEntry {
    std::uint32_t StartIP;
    std::uint32_t RecordOffset;
};

class TFileImage {
public:
    // Each Put returns the offset just past what it wrote.
    std::size_t PutBytes(std::size_t AOffset, std::string_view ABytes)
    {
        if (FBytes.size() < AOffset + ABytes.size())
            FBytes.resize(AOffset + ABytes.size());
        std::copy(ABytes.begin(), ABytes.end(), FBytes.begin() + static_cast<std::ptrdiff_t>(AOffset));
        return AOffset + ABytes.size();
    }

    std::size_t Put32(std::size_t AOffset, std::uint32_t AValue) { return PutLittleEndian(AOffset, AValue, 4); }
    std::size_t Put24(std::size_t AOffset, std::uint32_t AValue) { return PutLittleEndian(AOffset, AValue, 3); }
    std::size_t PutByte(std::size_t AOffset, std::uint8_t AValue) { return PutLittleEndian(AOffset, AValue, 1); }

    // AText (UTF-8) in code page 936, followed by its 0 byte.
    std::size_t PutText(std::size_t AOffset, std::string_view AText)
    {
        return PutBytes(AOffset, CP936(AText) + '\0');
    }

    // A redirect byte (1 or 2) and the 24-bit offset it leads to.
    std::size_t PutRedirect(std::size_t AOffset, std::uint8_t AByte, std::uint32_t ATarget)
    {
        return Put24(PutByte(AOffset, AByte), ATarget);
    }

    // The header and the index from AFirst on; the last entry is the version record.
    std::size_t PutIndex(std::uint32_t AFirst, const std::vector<TIndexEntry>& AEntries)
    {
        const auto Last = static_cast<std::uint32_t>(AFirst + 7 * (AEntries.size() - 1));
        Put32(Put32(0, AFirst), Last);
        std::size_t Offset = AFirst;
        for (const TIndexEntry& Entry : AEntries)
            Offset = Put24(Put32(Offset, Entry.StartIP), Entry.RecordOffset);
        return Offset;
    }

    // A plain record: end address, country text in place, local text after it.
    std::size_t PutPlainRecord(std::size_t AOffset, std::uint32_t AEndIP, std::string_view ACountry,
                               std::string_view ALocal)
    {
        return PutText(PutText(Put32(AOffset, AEndIP), ACountry), ALocal);
    }

    const std::string& Bytes() const { return FBytes; }
    std::size_t Size() const { return FBytes.size(); }

    std::unique_ptr<TImageReader> Open(std::string_view AMark = PublisherMark) const
    {
        return std::make_unique<TImageReader>(FBytes, AMark);
    }

private:
    std::size_t PutLittleEndian(std::size_t AOffset, std::uint32_t AValue, std::size_t AWidth)
    {
        char Bytes[4];
        for (std::size_t I = 0; I < AWidth; ++I)
            Bytes[I] = static_cast<char>(AValue >> (8 * I) & 0xFF);
        return PutBytes(AOffset, std::string_view(Bytes, AWidth));
    }

    std::string FBytes;
};

// An address range with its texts (UTF-8).
struct TPlainRange {
    std::uint32_t StartIP;
    std::uint32_t EndIP;
    std::string Country;
    std::string Local;
};

// A well-formed database of plain records: the header, the records from
// offset 8 on, then the index. AVersion is the version record.
inline TFileImage PlainDatabase(const std::vector<TPlainRange>& ARanges, const TPlainRange& AVersion)
{
    TFileImage Image;
    std::vector<TIndexEntry> Entries;
    std::size_t Offset = 8;
    const auto PutRange = [&](const TPlainRange& ARange) {
        Entries.push_back({ARange.StartIP, static_cast<std::uint32_t>(Offset)});
        Offset = Image.PutPlainRecord(Offset, ARange.EndIP, ARange.Country, ARange.Local);
    };
    for (const TPlainRange& Range : ARanges)
        PutRange(Range);
    PutRange(AVersion);
    Image.PutIndex(static_cast<std::uint32_t>(Offset), Entries);
    return Image;
}

}  // namespace Tessarune
