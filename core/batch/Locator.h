// The one place where a batch looks up an address: all it learns about it
// comes through TLocator, over a database that threads may share.
#pragma once

#include <cstdint>
#include <string_view>

#include "address/AddressText.h"
#include "qqwry/QQWryDatabase.h"

namespace Tessarune {

// What a lookup tells about one address. All texts are empty when Found is
// false; they stay valid until the next lookup through the same locator.
struct TLocation {
    bool Found = false;
    std::string_view Location;  // country and local text joined, as TQQWry::Find gives it
    std::string_view Country;   // the record's texts, trimmed of codes 0 to 32 at both ends
    std::string_view Local;
    std::string_view Start;  // the range's addresses, plain dotted
    std::string_view End;
    // Why nothing was found: NotAnAddress or InNoRange; empty when found.
    std::string_view Reason;
};

inline constexpr std::string_view NotAnAddress = "not an address";
inline constexpr std::string_view InNoRange = "in no range";

class TLocator {
public:
    explicit TLocator(const TQQWryDatabase& ADatabase) : FDatabase(ADatabase) {}

    // Looks up AText, an address by the lookup's rules, or an address read
    // already. With ARecord false only Found and Location are filled, which
    // is all a lookup costs; the range's addresses cost a little more.
    const TLocation& Find(std::string_view AText, bool ARecord);
    const TLocation& Find(std::uint32_t AAddress, bool ARecord);
    // What a lookup of a text that is no address tells.
    const TLocation& NoAddress() { return Answer(false, false, false); }

private:
    const TLocation& Answer(bool AFound, bool ARecord, bool AIsAddress);

    const TQQWryDatabase& FDatabase;
    TQQWryLocation FAnswer;
    TLocation FLocation;
    char FStart[LongestPlainIP];
    char FEnd[LongestPlainIP];
};

// AText without codes 0 to 32 at either end.
std::string_view TrimControls(std::string_view AText);

}  // namespace Tessarune
