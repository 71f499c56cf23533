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
#include "qqwry/QQWryTables.h"
#include "text/LocationText.h"

namespace Tessarune {

// The default database file name.
inline constexpr std::string_view DefaultDatabaseName = "QQWry.dat";

// How a database file is read: whole at opening, for work of any size; or
// on demand, only the bytes its lookups need, for a few lookups, which then
// answer sooner than the file is read whole.
enum class TReading { Whole, OnDemand };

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
// answer quickly (TQQWryTables). What it answers never changes after
// opening, so any number of threads may look up in one database at once,
// without a lock: through Lookup, or each through a TQQWry reader of its
// own over the database.
class TQQWryDatabase {
public:
    // Reads AStream whole. Raises EQQWryMark for a mark that cannot be one,
    // EQQWry when the header is unusable; lets stream errors through.
    explicit TQQWryDatabase(TStream& AStream, std::string_view AMark = PublisherMark);
    // Keeps AStream and reads it on demand (TReading::OnDemand); answers as
    // the one above, but for a stream that becomes shorter meanwhile, where
    // a lookup raises EReadError.
    TQQWryDatabase(std::unique_ptr<TStream> AStream, std::string_view AMark);
    ~TQQWryDatabase();
    TQQWryDatabase(const TQQWryDatabase&) = delete;
    TQQWryDatabase& operator=(const TQQWryDatabase&) = delete;

    // Opens AFile (a UTF-8 path; "QQWry.dat" when empty) relative to the
    // current working directory, reads it and closes it. Raises EFOpenError
    // too; an EQQWry names the file.
    static std::shared_ptr<const TQQWryDatabase> Open(const std::string& AFile,
                                                      std::string_view AMark = PublisherMark);

    // Number of address ranges; the version record is not counted.
    std::uint32_t RecCount() const { return FTables.RecCount(); }
    // The publisher mark removed from the texts handed out.
    const std::string& Mark() const { return FTables.Mark(); }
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
    std::size_t CacheBytes() const { return FTables.CacheBytes(); }

    // What record cursors on this database read.
    const TQQWryTables& Tables() const { return FTables; }

private:
    void ReadVersionRecord(TRecordCursor& ACursor) const;

    TQQWryTables FTables;
};

}  // namespace Tessarune
