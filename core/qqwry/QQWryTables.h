// The file's bytes, read once at opening, and what is learned from them to
// answer quickly, which the record cursors of one database share.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/ConcurrentCache.h"
#include "base/LargeArray.h"
#include "base/Stream.h"
#include "base/StreamPages.h"

namespace Tessarune {

// The file's header is unusable: too short, fewer than two ranges, or an
// index that does not lie wholly in the file as whole entries.
class EQQWry : public std::runtime_error {
public:
    EQQWry() : std::runtime_error("LoadHeader Error") {}
    explicit EQQWry(std::string AReason) : EQQWry() { FReason = std::move(AReason); }

    // Why, where more is known than that the header is unusable; else empty.
    const std::string& Reason() const { return FReason; }
    // The file, as it was named to the open; empty when it was a stream.
    const std::string& File() const { return FFile; }
    void SetFile(std::string AFile) { FFile = std::move(AFile); }
    // "AFILE: LoadHeader Error", and ": " and the reason when there is one.
    std::string Describe(const std::string& AFile) const
    {
        return AFile + ": " + what() + (FReason.empty() ? "" : ": " + FReason);
    }

private:
    std::string FReason;
    std::string FFile;
};

// A record's location decoded once, kept by where it lies: where a mode byte
// 1 leads, for the records that share a location, or right after the end
// address, for the others. It holds what decoding leaves in the cursor and
// the texts as they are handed out.
class TDecodedLocation {
public:
    TDecodedLocation(std::string_view ACountry, std::string_view ALocal, std::string_view AMark,
                     bool AMetRedirectCountry, std::uint32_t AEndIpOff);

    // As decoded.
    std::string_view DecodedCountry() const { return Part(0); }
    std::string_view DecodedLocal() const { return Part(1); }
    // Publisher mark removed, not trimmed.
    std::string_view Country() const { return Part(FMarkFree ? 0 : 3); }
    std::string_view Local() const { return Part(FMarkFree ? 1 : 4); }
    // Joined, mark removed, trimmed.
    std::string_view Location() const { return Part(2); }

    // Whether decoding met a redirect byte 2, which sets the cursor's mode
    // byte to 2 and moves its record offset to EndIpOff(); else both stay
    // as the record gave them.
    bool MetRedirectCountry() const { return FMetRedirectCountry; }
    std::uint32_t EndIpOff() const { return FEndIpOff; }
    // The memory it takes.
    std::size_t Bytes() const { return sizeof *this + FEnds[4]; }

private:
    std::string_view Part(int AIndex) const
    {
        const std::uint32_t Start = AIndex == 0 ? 0 : FEnds[AIndex - 1];
        return {FTexts.get() + Start, FEnds[AIndex] - Start};
    }

    std::unique_ptr<char[]> FTexts;  // each part after the one before
    std::uint32_t FEnds[5] = {};
    bool FMarkFree;  // neither text holds the mark: parts 3 and 4 are parts 0 and 1
    bool FMetRedirectCountry;
    std::uint32_t FEndIpOff;
};

// The whole file and what is learned from it: the header's numbers, a table
// of the index, and the locations and texts decoded so far. What it answers
// never changes after opening, so any number of cursors on any number of
// threads may read it at once, without a lock.
//
// Memory: the file's size, 8 bytes for each index entry, and caches of
// decoded locations and texts bounded to 32 MiB and 16 MiB, each with up to
// 4 MiB of slots.
class TQQWryTables {
public:
    // Reads AStream whole. Raises EQQWry when the header is unusable (its
    // index must lie wholly in the file); lets stream errors through. AMark is a mark CheckPublisherMark accepts.
    TQQWryTables(TStream& AStream, std::string_view AMark);
    // Keeps AStream and reads of it only what the lookups need, when they
    // need it (see Pages): for a few lookups, sooner than reading it whole.
    // Builds no table of the index.
    TQQWryTables(std::unique_ptr<TStream> AStream, std::string_view AMark);
    ~TQQWryTables();
    TQQWryTables(const TQQWryTables&) = delete;
    TQQWryTables& operator=(const TQQWryTables&) = delete;

    // The file's bytes; where Pages() is set, only those it has loaded.
    const unsigned char* Data() const { return FData; }
    std::uint64_t Size() const { return FSize; }
    // What loads the bytes before they are read, when the file is read on
    // demand; else nullptr.
    const TStreamPages* Pages() const { return FPages.get(); }
    // The publisher mark removed from the texts handed out.
    const std::string& Mark() const { return FMark; }
    // Number of address ranges; the version record is not counted.
    std::uint32_t RecCount() const { return FRecCount; }
    // The first index entry's offset.
    std::uint32_t FirstStartIp() const { return FFirstStartIp; }

    // An index entry as the table keeps it. Once a lookup has found an
    // address in its range, decoded its location and learned that the range
    // ends right below the next entry's, the lookups that follow need
    // nothing else: the record's offset gives way to the record's mode byte
    // and where the cache of locations keeps its location. Kept small, so
    // that the table stays in the processor's caches.
    struct TIndexEntry {
        std::uint32_t StartIP;
        std::uint32_t Record;  // the record's offset, or a TKnownRecord's bits
    };
    // A record whose location is known, as its entry keeps it.
    struct TKnownRecord {
        static constexpr std::uint32_t Known = 0x80000000u;
        static constexpr unsigned ModeShift = 23;  // the mode byte, above the slot
        static constexpr std::uint32_t SlotMask = (1u << ModeShift) - 1;

        static bool Is(std::uint32_t ARecord) { return (ARecord & Known) != 0; }
        static std::uint32_t Make(std::uint8_t AModeByte, std::uint32_t ASlot)
        {
            return Known | std::uint32_t{AModeByte} << ModeShift | ASlot;
        }
        static std::uint8_t ModeByte(std::uint32_t ARecord) { return static_cast<std::uint8_t>(ARecord >> ModeShift); }
        static std::uint32_t Slot(std::uint32_t ARecord) { return ARecord & SlotMask; }
    };

    bool HasIndexTable() const { return !FIndexTable.Empty(); }
    // The entry where the search of the index for AIP ends, as the step by
    // step search would end it.
    std::uint32_t SearchIndexTable(std::uint32_t AIP) const;
    std::uint32_t EntryStartIP(std::uint32_t AIndex) const { return FIndexTable[AIndex].StartIP; }
    std::uint32_t EntryRecord(std::uint32_t AIndex) const;
    void RememberLocation(std::uint32_t AIndex, std::uint8_t AModeByte, std::uint32_t ASlot) const;
    // Records' locations by where they lie (see FLocations).
    using TKnownLocation = TConcurrentCache<TDecodedLocation>::TEntry;
    TKnownLocation KnownLocation(std::uint32_t AKey) const;
    bool LocationsFull() const;
    // Keeps ALocation when there is room; the entry is empty when not.
    TKnownLocation KeepLocation(std::uint32_t AKey, TDecodedLocation&& ALocation) const;
    const TDecodedLocation& LocationAt(std::uint32_t ASlot) const;
    // The code page 936 text ABytes at AOffset in UTF-8: from the cache, or
    // decoded, and then cached when ACache and there is room, else kept in AScratch.
    std::string_view DecodedText(std::uint32_t AOffset, std::string_view ABytes, bool ACache,
                                 std::string& AScratch) const;

    // The memory the caches take, their slots included.
    std::size_t CacheBytes() const;

private:
    // Raises EQQWry when the header is unusable.
    void LoadHeader();
    void LoadIndexTable();
    void MakeCaches(std::size_t AMostEntries);

    std::string FMark;
    TStreamBytes FBytes;  // the whole file, unless read on demand
    std::unique_ptr<TStreamPages> FPages;
    const unsigned char* FData = nullptr;
    std::uint64_t FSize = 0;
    std::uint32_t FRecCount = 0;
    std::uint32_t FFirstStartIp = 0;  // the first index offset
    std::uint32_t FLastStartIp = 0;   // the last index offset

    // For an index that lies wholly within the file with strictly ascending
    // start addresses, FIndexTable holds its entries, and FIndexBuckets for
    // each value of an address's top bits (all but FIndexBucketShift; 16 for
    // a large database) the first entry whose start address has at least
    // that value, and one more for the end. There the
    // search of the index for an address always ends on the last entry that
    // starts at or below it (or on entry 0), which the buckets find in a few
    // steps. Both are empty for any other index.
    mutable TLargeArray<TIndexEntry> FIndexTable;  // the memo of a known location changes
    TLargeArray<std::uint32_t> FIndexBuckets;
    unsigned FIndexBucketShift = 0;

    // Records' locations by where they lie; and, for when that cache is
    // full or a record is cut short, decoded texts by offset, but for ASCII
    // ones, which read as they are stored. A text longer than
    // MaxCachedTextLength is decoded afresh each time.
    std::unique_ptr<TConcurrentCache<TDecodedLocation>> FLocations;
    std::unique_ptr<TConcurrentCache<std::string>> FTexts;
};

}  // namespace Tessarune
