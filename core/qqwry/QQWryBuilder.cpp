#include "qqwry/QQWryBuilder.h"

#include <cstdio>

#include "base/OutputFile.h"
#include "base/Stream.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryLayout.h"

namespace Tessarune {

namespace {

using Layout::EditionSuffix;
using Layout::HeaderSize;
using Layout::OffsetReach;
// Start and end address of the version record's entry.
constexpr std::uint32_t VersionStartIP = 0xFFFFFF00u;
constexpr std::uint32_t VersionEndIP = 0xFFFFFFFFu;

void AppendUInt(std::string& ABytes, std::uint32_t AValue, int AWidth)
{
    for (int I = 0; I < AWidth; ++I)
        ABytes += static_cast<char>((AValue >> (8 * I)) & 0xFFu);
}

void AppendRedirect(std::string& ABytes, std::uint8_t AByte, std::uint32_t AOffset)
{
    ABytes += static_cast<char>(AByte);
    AppendUInt(ABytes, AOffset, 3);
}

void AppendText(std::string& ABytes, const std::string& AText)
{
    ABytes += AText;
    ABytes += '\0';
}

std::string AddressText(std::uint32_t AIP)
{
    return RemoveBlanks(TQQWry::IPToStr(AIP));
}

// Remembers where a text was first written, when a redirect can reach it.
void Remember(std::unordered_map<std::string, std::uint32_t>& AOffsets, const std::string& AKey,
              std::uint32_t AOffset)
{
    if (AOffset < OffsetReach)
        AOffsets.emplace(AKey, AOffset);
}

}  // namespace

EQQWryBuild::EQQWryBuild(std::size_t ALine, const std::string& AReason)
    : std::runtime_error(ALine > 0 ? "line " + std::to_string(ALine) + ": " + AReason : AReason),
      FLine(ALine), FReason(AReason)
{
}

TQQWryBuilder::TQQWryBuilder(std::string_view APublisher, std::string_view AEdition)
{
    FPublisher = EncodeText(APublisher, "the publisher text", 0);
    FEdition = EncodeText(std::string(AEdition) + std::string(EditionSuffix), "the edition text", 0);
}

std::string TQQWryBuilder::EncodeText(std::string_view AText, std::string_view AWhat,
                                      std::size_t ALine)
{
    const std::string What(AWhat);
    if (AText.find('\0') != std::string_view::npos)
        throw EQQWryBuild(ALine, What + " holds a NUL character");
    std::optional<std::string> Bytes = FEncoding.Encode(AText);
    if (!Bytes)
        throw EQQWryBuild(ALine, What + " \"" + std::string(AText) + "\" " + WhyNotEncodable(AText));
    // A text cannot begin with a byte that the reader takes for a redirect.
    if (!Bytes->empty() && ((*Bytes)[0] == 1 || (*Bytes)[0] == 2))
        throw EQQWryBuild(ALine, What + " begins with the control character U+000" +
                                     std::to_string(int((*Bytes)[0])) +
                                     ", which cannot start a text");
    return *Bytes;
}

std::string TQQWryBuilder::WhyNotEncodable(std::string_view AText)
{
    const std::optional<char32_t> Missing = FEncoding.FirstMissing(AText);
    if (!Missing)
        return "is not valid UTF-8";
    char CodePoint[16];
    std::snprintf(CodePoint, sizeof CodePoint, "U+%04X", static_cast<unsigned>(*Missing));
    return "holds " + std::string(CodePoint) + ", which code page 936 lacks";
}

std::uint32_t TQQWryBuilder::NextRecordOffset() const
{
    // Add keeps every record, the version record included, within reach.
    return static_cast<std::uint32_t>(HeaderSize + FRecords.size());
}

void TQQWryBuilder::AppendLocal(std::string& ARecord, std::uint32_t ARecordOffset,
                                const std::string& ALocal, TOffsets& ANewLocals) const
{
    if (const auto Earlier = FLocalAt.find(ALocal); Earlier != FLocalAt.end()) {
        AppendRedirect(ARecord, Layout::RedirectCountry, Earlier->second);
        return;
    }
    Remember(ANewLocals, ALocal, ARecordOffset + static_cast<std::uint32_t>(ARecord.size()));
    AppendText(ARecord, ALocal);
}

void TRangeOrder::Check(std::uint32_t AStartIP, std::uint32_t AEndIP, std::size_t ALine) const
{
    if (AStartIP > AEndIP)
        throw EQQWryBuild(ALine, "the range starts at " + AddressText(AStartIP) +
                                     ", above its end " + AddressText(AEndIP));
    if (FAny && AStartIP <= FLastEndIP)
        throw EQQWryBuild(ALine, "the range starting at " + AddressText(AStartIP) +
                                     " is not above the previous range, which ends at " +
                                     AddressText(FLastEndIP) +
                                     (FLastLine > 0 ? " on line " + std::to_string(FLastLine) : "") +
                                     " (ranges must be sorted and must not overlap)");
}

void TRangeOrder::Take(std::uint32_t AEndIP, std::size_t ALine)
{
    FAny = true;
    FLastEndIP = AEndIP;
    FLastLine = ALine;
}

void TQQWryBuilder::Add(std::uint32_t AStartIP, std::uint32_t AEndIP, std::string_view ACountry,
                        std::string_view ALocal, std::size_t ALine)
{
    FOrder.Check(AStartIP, AEndIP, ALine);
    const std::string Country = EncodeText(ACountry, "the country text", ALine);
    const std::string Local = EncodeText(ALocal, "the local text", ALine);
    const std::uint32_t Offset = NextRecordOffset();
    std::string Location = Country;
    Location += '\0';
    Location += Local;
    const std::uint32_t LocationOffset = Offset + 4;

    std::string Record;
    AppendUInt(Record, AEndIP, 4);
    TOffsets NewCountries, NewLocals, NewLocations;
    if (const auto Whole = FLocationAt.find(Location); Whole != FLocationAt.end()) {
        AppendRedirect(Record, Layout::RedirectWhole, Whole->second);
    } else {
        if (const auto Earlier = FCountryAt.find(Country); Earlier != FCountryAt.end()) {
            AppendRedirect(Record, Layout::RedirectCountry, Earlier->second);
        } else {
            Remember(NewCountries, Country, LocationOffset);
            AppendText(Record, Country);
        }
        AppendLocal(Record, Offset, Local, NewLocals);
        Remember(NewLocations, Location, LocationOffset);
    }
    // The next record, the version record at the latest, must start within reach.
    if (Offset + Record.size() >= OffsetReach)
        throw EQQWryBuild(ALine, "the database is full: the records would reach offset "
                                 "16,777,216, beyond what 24-bit offsets can point to");

    FRecords += Record;
    FIndex.push_back({AStartIP, Offset});
    FOrder.Take(AEndIP, ALine);
    FCountryAt.merge(NewCountries);
    FLocalAt.merge(NewLocals);
    FLocationAt.merge(NewLocations);
}

std::string TQQWryBuilder::Build() const
{
    if (FIndex.size() < 2)
        throw EQQWryBuild(0, "a database needs at least 2 ranges, and there " +
                                 std::string(FIndex.size() == 1 ? "is 1" : "are none"));
    const std::uint32_t VersionOffset = NextRecordOffset();

    std::string VersionRecord;
    AppendUInt(VersionRecord, VersionEndIP, 4);
    AppendText(VersionRecord, FPublisher);
    AppendText(VersionRecord, FEdition);

    const std::size_t IndexOffset = HeaderSize + FRecords.size() + VersionRecord.size();
    const std::size_t LastIndexOffset = IndexOffset + 7 * FIndex.size();
    std::string File;
    File.reserve(LastIndexOffset + 7);
    AppendUInt(File, static_cast<std::uint32_t>(IndexOffset), 4);
    AppendUInt(File, static_cast<std::uint32_t>(LastIndexOffset), 4);
    File += FRecords;
    File += VersionRecord;
    for (const TIndexEntry& Entry : FIndex) {
        AppendUInt(File, Entry.StartIP, 4);
        AppendUInt(File, Entry.RecordOffset, 3);
    }
    AppendUInt(File, VersionStartIP, 4);
    AppendUInt(File, VersionOffset, 3);
    return File;
}

void TQQWryBuilder::Save(const std::string& AFile) const
{
    WriteOutputFile(AFile, Build());
}

}  // namespace Tessarune
