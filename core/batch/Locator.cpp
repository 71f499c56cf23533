#include "batch/Locator.h"

#include "text/Utf8Text.h"

namespace Tessarune {

const TLocation& TLocator::Find(std::string_view AText, bool ARecord)
{
    if (const TQQWryDatabase* Only = FSet.OnlyQQWry()) {
        if (Only->Lookup(AText, FQQWry))
            return Answer(FQQWry, ARecord);
        // Read again only on this path, which lookups in no range take.
        std::uint32_t Value = 0;
        return NotFound(StrToIP(AText, Value));
    }
    std::uint32_t IPv4 = 0;
    TIPv6Address IPv6;
    switch (FSet.ReadAddress(AText, IPv4, IPv6)) {
    case TDatabaseSet::TAddressKind::IPv4:
        return Find(IPv4, ARecord);
    case TDatabaseSet::TAddressKind::IPv6:
        return Find(IPv6, ARecord);
    default:
        return NotFound(false);
    }
}

const TLocation& TLocator::Find(std::uint32_t AAddress, bool ARecord)
{
    return Answer(FSet.Lookup(AAddress, FQQWry, FMmdb), ARecord);
}

const TLocation& TLocator::Find(const TIPv6Address& AAddress, bool ARecord)
{
    return Answer(FSet.Lookup(AAddress, FQQWry, FMmdb), ARecord);
}

const TLocation& TLocator::Answer(const TSetMember* AMember, bool ARecord)
{
    if (!AMember)
        return NotFound(true);
    return AMember->QQWry ? Answer(FQQWry, ARecord) : Answer(*AMember->Mmdb, FMmdb, ARecord);
}

const TLocation& TLocator::NotFound(bool AIsAddress)
{
    FLocation = TLocation();
    FLocation.Reason = AIsAddress ? InNoRange : NotAnAddress;
    return FLocation;
}

void TLocator::Found(std::string_view ALocation, std::string_view ACountry, std::string_view ALocal, bool ARecord)
{
    FLocation = TLocation();
    FLocation.Found = true;
    FLocation.Location = ALocation;
    if (ARecord) {
        FLocation.Country = TrimControls(ACountry);
        FLocation.Local = TrimControls(ALocal);
    }
}

const TLocation& TLocator::Answer(const TQQWryLocation& AAnswer, bool ARecord)
{
    Found(AAnswer.Location(), AAnswer.Country(), AAnswer.Local(), ARecord);
    if (ARecord) {
        FLocation.Start = {FStart, WritePlainIP(AAnswer.StartIP(), FStart)};
        FLocation.End = {FEnd, WritePlainIP(AAnswer.EndIP(), FEnd)};
    }
    return FLocation;
}

const TLocation& TLocator::Answer(const TMmdbDatabase& ADatabase, const TMmdbLocation& AAnswer, bool ARecord)
{
    Found(AAnswer.Location(), AAnswer.Country(), AAnswer.Local(), ARecord);
    if (ARecord) {
        const TMmdbNetwork Network = AAnswer.Network();
        FLocation.Start = {FStart, Network.IPv4 ? WritePlainIP(Network.StartIP, FStart) : WriteIPv6(Network.Start, FStart)};
        FLocation.End = {FEnd, Network.IPv4 ? WritePlainIP(Network.EndIP, FEnd) : WriteIPv6(Network.End, FEnd)};
        FLocation.Record = &ADatabase;
        FLocation.RecordOffset = AAnswer.RecordOffset();
    }
    return FLocation;
}

}  // namespace Tessarune
