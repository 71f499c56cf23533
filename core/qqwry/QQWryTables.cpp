// What the database learns from the file to answer quickly: the header's
// numbers, the table of the index and the caches of decoded locations and
// texts.
#include "qqwry/QQWryTables.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "qqwry/QQWryLayout.h"
#include "text/CP936.h"
#include "text/LocationText.h"

namespace Tessarune {

namespace {

// Index entries are grouped by the top bits of their start address: about
// one group for each entry, from 16 groups to 65,536, so that a small
// database opens without a large table.
constexpr unsigned FewestBucketBits = 4;
constexpr unsigned MostBucketBits = 16;

unsigned IndexBucketBits(std::uint32_t ARecCount)
{
    return std::clamp<unsigned>(static_cast<unsigned>(std::bit_width(ARecCount)), FewestBucketBits, MostBucketBits);
}

// Each cache holds at most this many entries, whose values take at most
// the bytes given below; its slots take 16 bytes for each 3/4 entry on top.
constexpr std::size_t MaxCacheEntries = 1u << 18;
constexpr std::size_t MaxLocationBytes = 32u << 20;
constexpr std::size_t MaxTextBytes = 16u << 20;
// A database read on demand answers a few lookups.
constexpr std::size_t MostOnDemandEntries = 64;
// Texts longer than this are decoded afresh each time rather than cached.
constexpr std::size_t MaxCachedTextLength = 4096;
// What the allocator adds to each block, roughly.
constexpr std::size_t BlockOverhead = 16;

// The little-endian value of AWidth bytes at AOffset, which lie within the file.
template <int AWidth>
std::uint32_t ValueAt(const unsigned char* AData, std::uint64_t AOffset)
{
    const auto* Bytes = AData + AOffset;
    std::uint32_t Value = 0;
    for (int I = 0; I < AWidth; ++I)
        Value |= std::uint32_t{Bytes[I]} << (8 * I);
    return Value;
}

std::uint32_t LoadLittleEndian32(const char* ABytes)
{
    std::uint32_t Value;
    std::memcpy(&Value, ABytes, sizeof Value);
    if constexpr (std::endian::native == std::endian::big)
        Value = (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
    return Value;
}

std::size_t CacheCost(const std::string& AText)
{
    return sizeof AText + AText.capacity() + BlockOverhead;
}

std::size_t CacheCost(const TDecodedLocation& ALocation)
{
    return ALocation.Bytes() + 2 * BlockOverhead;
}

}  // namespace

// ---- TDecodedLocation ------------------------------------------------------

TDecodedLocation::TDecodedLocation(std::string_view ACountry, std::string_view ALocal, std::string_view AMark,
                                   bool AMetRedirectCountry, std::uint32_t AEndIpOff)
    : FMarkFree(!HoldsMark(ACountry, AMark) && !HoldsMark(ALocal, AMark)),
      FMetRedirectCountry(AMetRedirectCountry),
      FEndIpOff(AEndIpOff)
{
    std::string Location;
    JoinLocation(ACountry, ALocal, AMark, Location);
    std::string Parts[5] = {std::string(ACountry), std::string(ALocal), std::move(Location)};
    if (!FMarkFree) {
        Parts[3] = RemovePublisherMark(ACountry, AMark);
        Parts[4] = RemovePublisherMark(ALocal, AMark);
    }
    std::size_t Size = 0;
    for (const std::string& Part : Parts)
        Size += Part.size();
    FTexts = std::make_unique<char[]>(Size);
    std::uint32_t End = 0;
    for (int I = 0; I < 5; ++I) {
        std::copy(Parts[I].begin(), Parts[I].end(), FTexts.get() + End);
        FEnds[I] = End += static_cast<std::uint32_t>(Parts[I].size());
    }
}

// ---- Opening ---------------------------------------------------------------

TQQWryTables::TQQWryTables(TStream& AStream, std::string_view AMark)
    : FMark(AMark),
      FBytes(AStream),
      FData(reinterpret_cast<const unsigned char*>(FBytes.Data())),
      FSize(FBytes.Size())
{
    LoadHeader();
    LoadIndexTable();
    // No more locations or texts than records, nor than bytes in the file,
    // whatever the header claims.
    MakeCaches(std::min({std::size_t{FRecCount}, FSize, MaxCacheEntries}));
}

TQQWryTables::TQQWryTables(std::unique_ptr<TStream> AStream, std::string_view AMark)
    : FMark(AMark),
      FPages(std::make_unique<TStreamPages>(std::move(AStream))),
      FData(reinterpret_cast<const unsigned char*>(FPages->Data())),
      FSize(FPages->Size())
{
    FPages->Load(0, Layout::HeaderSize);
    LoadHeader();
    MakeCaches(MostOnDemandEntries);
}

void TQQWryTables::MakeCaches(std::size_t AMostEntries)
{
    FLocations = std::make_unique<TConcurrentCache<TDecodedLocation>>(AMostEntries, MaxLocationBytes);
    FTexts = std::make_unique<TConcurrentCache<std::string>>(AMostEntries, MaxTextBytes);
}

TQQWryTables::~TQQWryTables() = default;

void TQQWryTables::LoadHeader()
{
    if (FSize < Layout::HeaderSize)
        throw EQQWry();
    FFirstStartIp = ValueAt<4>(FData, 0);
    FLastStartIp = ValueAt<4>(FData, 4);
    // A last offset below the first would wrap into billions of records.
    if (FLastStartIp < FFirstStartIp)
        throw EQQWry();
    FRecCount = (FLastStartIp - FFirstStartIp) / Layout::IndexEntrySize;
    if (FRecCount <= 1)
        throw EQQWry();
    // Beyond the layout's own check: an index that the file does not hold
    // whole would have every walk and count run past the file's end, and
    // answer every address with nothing as if all were well.
    const std::uint64_t IndexEnd = std::uint64_t{FLastStartIp} + Layout::IndexEntrySize;
    if (IndexEnd > FSize)
        throw EQQWry("not a database in the QQWry layout, or cut short: its index ends at byte " +
                     std::to_string(IndexEnd) + " of a file of " + std::to_string(FSize) + " bytes");
    if ((FLastStartIp - FFirstStartIp) % Layout::IndexEntrySize != 0)
        throw EQQWry("not a database in the QQWry layout: its index of " +
                     std::to_string(IndexEnd - FFirstStartIp) + " bytes is not a whole number of " +
                     std::to_string(Layout::IndexEntrySize) + "-byte entries");
}

void TQQWryTables::LoadIndexTable()
{
    if (FFirstStartIp + std::uint64_t{Layout::IndexEntrySize} * FRecCount > FSize)
        return;
    const unsigned BucketBits = IndexBucketBits(FRecCount);
    const std::uint32_t BucketCount = 1u << BucketBits;
    const unsigned BucketShift = 32 - BucketBits;
    TLargeArray<TIndexEntry> Entries(FRecCount);
    TLargeArray<std::uint32_t> Buckets(BucketCount + 1);
    std::uint32_t Bucket = 0;
    const char* Entry = FBytes.Data() + FFirstStartIp;
    std::uint32_t Previous = 0;
    for (std::uint32_t I = 0; I < FRecCount; ++I, Entry += Layout::IndexEntrySize) {
        // The record offset's 3 bytes as the top of the word that ends with them.
        const std::uint32_t Start = LoadLittleEndian32(Entry);
        const std::uint32_t Record = LoadLittleEndian32(Entry + 3) >> 8;
        if (Start <= Previous && I > 0)
            return;
        Entries[I] = {Start, Record};
        Previous = Start;
        for (const std::uint32_t Top = Start >> BucketShift; Bucket <= Top;)
            Buckets[Bucket++] = I;
    }
    while (Bucket <= BucketCount)
        Buckets[Bucket++] = FRecCount;
    FIndexTable = std::move(Entries);
    FIndexBuckets = std::move(Buckets);
    FIndexBucketShift = BucketShift;
}

std::size_t TQQWryTables::CacheBytes() const
{
    return FLocations->Bytes() + FLocations->SlotBytes() + FTexts->Bytes() + FTexts->SlotBytes();
}

// ---- What the cursors read ------------------------------------------------

std::uint32_t TQQWryTables::SearchIndexTable(std::uint32_t AIP) const
{
    // The last entry starting at or below AIP is the one before AIP's bucket
    // or one in it.
    std::uint32_t Lo = FIndexBuckets[AIP >> FIndexBucketShift];
    std::uint32_t Hi = FIndexBuckets[(AIP >> FIndexBucketShift) + 1];
    while (Lo < Hi) {
        const std::uint32_t Mid = (Lo + Hi) >> 1;
        if (FIndexTable[Mid].StartIP <= AIP)
            Lo = Mid + 1;
        else
            Hi = Mid;
    }
    return Lo > 0 ? Lo - 1 : 0;
}

std::uint32_t TQQWryTables::EntryRecord(std::uint32_t AIndex) const
{
    return std::atomic_ref(FIndexTable[AIndex].Record).load(std::memory_order_acquire);
}

void TQQWryTables::RememberLocation(std::uint32_t AIndex, std::uint8_t AModeByte, std::uint32_t ASlot) const
{
    // Any thread that learns this learns the same.
    std::atomic_ref(FIndexTable[AIndex].Record)
        .store(TKnownRecord::Make(AModeByte, ASlot), std::memory_order_release);
}

TQQWryTables::TKnownLocation TQQWryTables::KnownLocation(std::uint32_t AKey) const
{
    return FLocations->Find(AKey);
}

bool TQQWryTables::LocationsFull() const
{
    return FLocations->Full();
}

TQQWryTables::TKnownLocation TQQWryTables::KeepLocation(std::uint32_t AKey, TDecodedLocation&& ALocation) const
{
    const std::size_t Cost = CacheCost(ALocation);
    return FLocations->Insert(AKey, std::move(ALocation), Cost);
}

const TDecodedLocation& TQQWryTables::LocationAt(std::uint32_t ASlot) const
{
    return FLocations->At(ASlot);
}

std::string_view TQQWryTables::DecodedText(std::uint32_t AOffset, std::string_view ABytes, bool ACache,
                                             std::string& AScratch) const
{
    ACache = ACache && ABytes.size() <= MaxCachedTextLength;
    if (ACache)
        if (const std::string* Known = FTexts->Find(AOffset).Value)
            return *Known;
    AScratch = DecodeCP936(ABytes);
    if (ACache)
        if (const std::string* Stored = FTexts->Insert(AOffset, std::move(AScratch), CacheCost(AScratch)).Value)
            return *Stored;
    return AScratch;
}

}  // namespace Tessarune
