// The one place where a batch looks up an address: all it learns about it
// comes through TLocator, over a database that threads may share.
#pragma once

#include <cstdint>
#include <string_view>

#include "address/AddressText.h"
#include "address/IPv6Text.h"
#include "mmdb/MmdbDatabase.h"
#include "qqwry/QQWryDatabase.h"
#include "set/DatabaseSet.h"

namespace Tessarune {

// What a lookup tells about one address. All texts are empty when Found is
// false; they stay valid until the next lookup through the same locator.
struct TLocation {
    bool Found = false;
    std::string_view Location;  // country and local text joined, as TQQWry::Find gives it
    std::string_view Country;   // the record's texts, trimmed of codes 0 to 32 at both ends
    std::string_view Local;
    std::string_view Start;  // the range's addresses, plain dotted or in IPv6's one form
    std::string_view End;
    // Why nothing was found: NotAnAddress or InNoRange; empty when found.
    std::string_view Reason;
    // The MMDB file that answered, and where its record lies; nullptr when
    // a QQWry file answered, or none. Set with the range's addresses.
    const TMmdbDatabase* Record = nullptr;
    std::uint32_t RecordOffset = 0;
};

inline constexpr std::string_view NotAnAddress = "not an address";
inline constexpr std::string_view InNoRange = "in no range";

// Looks up in a database set: each address in the first database that
// holds a range for it. IPv6 texts are addresses only to a set that holds
// IPv6 addresses; an IPv4-mapped one is looked up as its IPv4 address.
class TLocator {
public:
    explicit TLocator(const TDatabaseSet& ASet) : FSet(ASet) {}

    // Looks up AText, an address by the lookup's rules, or an address read
    // already. With ARecord false only Found and Location are filled, which
    // is all a lookup costs; the range's addresses cost a little more.
    const TLocation& Find(std::string_view AText, bool ARecord);
    const TLocation& Find(std::uint32_t AAddress, bool ARecord);
    const TLocation& Find(const TIPv6Address& AAddress, bool ARecord);
    // What a lookup of a text that is no address tells.
    const TLocation& NoAddress() { return NotFound(false); }

    const TDatabaseSet& Set() const { return FSet; }

private:
    const TLocation& Answer(const TSetMember* AMember, bool ARecord);
    const TLocation& NotFound(bool AIsAddress);
    // FLocation found with these texts; the range is the caller's to add.
    void Found(std::string_view ALocation, std::string_view ACountry, std::string_view ALocal, bool ARecord);
    const TLocation& Answer(const TQQWryLocation& AAnswer, bool ARecord);
    const TLocation& Answer(const TMmdbDatabase& ADatabase, const TMmdbLocation& AAnswer, bool ARecord);

    const TDatabaseSet& FSet;
    TQQWryLocation FQQWry;
    TMmdbLocation FMmdb;
    TLocation FLocation;
    char FStart[LongestIPv6];
    char FEnd[LongestIPv6];
};

}  // namespace Tessarune
