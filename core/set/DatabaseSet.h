// The databases a program answers from, in the order it was given them:
// each address is answered by the first that holds a range for it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mmdb/MmdbDatabase.h"
#include "qqwry/QQWryDatabase.h"

namespace Tessarune {

// One database of a set: a QQWry file or an MMDB file, as its bytes say.
struct TSetMember {
    std::string File;  // as it was named
    std::shared_ptr<const TQQWryDatabase> QQWry;
    std::shared_ptr<const TMmdbDatabase> Mmdb;

    // Opens AFile, reading it as MMDB when it ends with MMDB metadata, else
    // as QQWry with AMark. Raises EFOpenError, EQQWry, EQQWryMark and EMmdb,
    // which name the file. AReading tells how a QQWry file is read (an MMDB
    // file, and anything but a regular file, is read whole).
    static TSetMember Open(const std::string& AFile, std::string_view AMark = PublisherMark,
                           TReading AReading = TReading::Whole);

    // Who published it and its edition: a QQWry file's version record; an
    // MMDB file's description and the day it was built (YYYY-MM-DD, UTC).
    std::string Publisher() const;
    std::string Edition() const;
};

class TDatabaseSet {
public:
    // Raises std::invalid_argument for a set of no database.
    explicit TDatabaseSet(std::vector<TSetMember> AMembers);
    explicit TDatabaseSet(std::shared_ptr<const TQQWryDatabase> ADatabase);

    // Opens each of AFiles (UTF-8 paths) as TSetMember::Open does; "QQWry.dat"
    // when there are none.
    static std::shared_ptr<const TDatabaseSet> Open(const std::vector<std::string>& AFiles,
                                                    std::string_view AMark = PublisherMark,
                                                    TReading AReading = TReading::Whole);
    // The set of one QQWry database.
    static std::shared_ptr<const TDatabaseSet> Of(std::shared_ptr<const TQQWryDatabase> ADatabase)
    {
        return std::make_shared<const TDatabaseSet>(std::move(ADatabase));
    }

    const std::vector<TSetMember>& Members() const { return FMembers; }
    // Whether a database of the set holds IPv6 addresses: only then are
    // IPv6 texts addresses to it.
    bool HoldsIPv6() const { return FHoldsIPv6; }
    // The set's one database when it is a QQWry file alone; else nullptr.
    const TQQWryDatabase* OnlyQQWry() const { return FOnlyQQWry; }

    // The first file that holds AAddress, its answer in AQQWry or AMmdb as
    // the file is; nullptr when none holds it. An IPv4-mapped address is
    // looked up as its IPv4 address.
    const TSetMember* Lookup(std::uint32_t AAddress, TQQWryLocation& AQQWry, TMmdbLocation& AMmdb) const;
    const TSetMember* Lookup(const TIPv6Address& AAddress, TQQWryLocation& AQQWry, TMmdbLocation& AMmdb) const;

    enum class TAddressKind { None, IPv4, IPv6 };
    // What a text looked up is to the set: an IPv4 address by the lookup's
    // rules, an IPv6 one (LineIPv6) where the set holds IPv6, or none.
    TAddressKind ReadAddress(std::string_view AText, std::uint32_t& AIPv4, TIPv6Address& AIPv6) const;

private:
    std::vector<TSetMember> FMembers;
    bool FHoldsIPv6 = false;
    const TQQWryDatabase* FOnlyQQWry = nullptr;
};

// Whether AFile's bytes are an MMDB file's; false for a file that cannot be
// read, which opening then reports.
bool IsMmdbFile(const std::string& AFile);

// The database list of an environment variable: paths separated by the
// platform's path separator (":", on Windows ";"), empty ones left out.
std::vector<std::string> SplitDatabaseList(std::string_view AList);

}  // namespace Tessarune
