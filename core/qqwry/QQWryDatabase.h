// An open database in the QQWry layout, shared by any number of readers and
// threads, and the lookup that needs no cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/ConcurrentCache.h"
#include "base/LargeArray.h"
#include "base/Stream.h"
#include "qqwry/QQWryCursor.h"
#include "text/LocationText.h"

namespace Tessarune {

// The file's header is unusable: too short, or fewer than two ranges.
class EQQWry : public std::runtime_error {
public:
    EQQWry() : std::runtime_error("LoadHeader Error") {}
};

// The default database file name.
inline constexpr std::string_view DefaultDatabaseName = "QQWry.dat";

// What a lookup without a cursor answers for one address. Reuse one for
// many lookups: its texts are views that stay valid until the next lookup
// into it, and no longer than the database is open.
class TQQWryLocation {
public:
    // Whether the address is well formed and lies in a range.
    bool Found() const { return FFound; }
    // The range's first and last address; 0 when not found.
    std::uint32_t StartIP() const { return FStartIP; }
    std::uint32_t EndIP() const { return FEndIP; }
    // What TQQWry::Find gives: the country and local texts joined, the
    // publisher mark removed, trimmed; empty when not found.
    std::string_view Location() const { return FLocation; }
    // The record's texts as TQQWry::Country and Local give them: publisher
    // mark removed, not trimmed; empty when not found.
    std::string_view Country() const { return FCountry; }
    std::string_view Local() const { return FLocal; }

private:
    friend class TQQWryDatabase;

    void SetNotFound()
    {
        FFound = false;
        FStartIP = FEndIP = 0;
        FLocation = FCountry = FLocal = {};
    }

    bool FFound = false;
    std::uint32_t FStartIP = 0;
    std::uint32_t FEndIP = 0;
    std::string_view FLocation;
    std::string_view FCountry;
    std::string_view FLocal;
    TRecordCursor FCursor;
    // Texts handed out that neither the file nor the database's caches hold.
    std::string FLocationText;
    std::string FCountryText;
    std::string FLocalText;
};

// The whole file, read once at opening, and what is learned from it to
// answer quickly: a table of the index, and the texts and locations decoded
// so far. What it answers never changes after opening, so any number of
// threads may look up in one database at once, without a lock: through
// Lookup, or each through a TQQWry reader of its own over the database.
//
// Memory: the file's size, 8 bytes for each index entry, and caches of
// decoded locations and texts bounded to 32 MiB and 16 MiB, each with up to
// 4 MiB of slots.
class TQQWryDatabase {
public:
    // Reads AStream whole. Raises EQQWryMark for a mark that cannot be one,
    // EQQWry when the header is unusable; lets stream errors through.
    explicit TQQWryDatabase(TStream& AStream, std::string_view AMark = PublisherMark);
    ~TQQWryDatabase();
    TQQWryDatabase(const TQQWryDatabase&) = delete;
    TQQWryDatabase& operator=(const TQQWryDatabase&) = delete;

    // Opens AFile (a UTF-8 path; "QQWry.dat" when empty) relative to the
    // current working directory, reads it and closes it. Raises EFOpenError
    // too.
    static std::shared_ptr<const TQQWryDatabase> Open(const std::string& AFile,
                                                      std::string_view AMark = PublisherMark);

    // Number of address ranges; the version record is not counted.
    std::uint32_t RecCount() const { return FRecCount; }
    // The publisher mark removed from the texts handed out.
    const std::string& Mark() const { return FMark; }
    // The publisher and edition texts of the version record, as
    // TQQWry::Author and DateTime give them.
    std::string Author() const;
    std::string DateTime() const;

    // Looks up an address text (StrToIP's rules) or value, changing nothing
    // that another lookup sees: the answer is what TQQWry::Find gives on a
    // reader that has done nothing else. Safe to call from many threads.
    bool Lookup(std::string_view AIP, TQQWryLocation& ALocation) const;
    bool Lookup(std::uint32_t AIP, TQQWryLocation& ALocation) const;

    // The memory the caches of decoded locations and texts take, their
    // slots included.
    std::size_t CacheBytes() const;

private:
    // The cursor reads the file's bytes, the table of the index and the
    // caches; the database never reaches into the cursor.
    friend class TRecordCursor;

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

    bool LoadHeader();
    void LoadIndexTable();
    void ReadVersionRecord(TRecordCursor& ACursor) const;

    // ---- What the cursor's fast paths use ----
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

    std::string FMark;
    TStreamBytes FBytes;  // the whole file
    std::uint32_t FRecCount = 0;
    std::uint32_t FFirstStartIp = 0;  // the first index offset
    std::uint32_t FLastStartIp = 0;   // the last index offset

    // For an index that lies wholly within the file with strictly ascending
    // start addresses, FIndexTable holds its entries, and FIndexBuckets for
    // each value of an address's top 16 bits the first entry whose start
    // address has at least that value, and one more for the end. There the
    // search of the index for an address always ends on the last entry that
    // starts at or below it (or on entry 0), which the buckets find in a few
    // steps. Both are empty for any other index.
    mutable TLargeArray<TIndexEntry> FIndexTable;  // the memo of a known location changes
    TLargeArray<std::uint32_t> FIndexBuckets;

    // Records' locations by where they lie; and, for when that cache is
    // full or a record is cut short, decoded texts by offset, but for ASCII
    // ones, which read as they are stored. A text longer than
    // MaxCachedTextLength is decoded afresh each time.
    std::unique_ptr<TConcurrentCache<TDecodedLocation>> FLocations;
    std::unique_ptr<TConcurrentCache<std::string>> FTexts;
};

}  // namespace Tessarune
