#include "batch/Locator.h"

namespace Tessarune {

std::string_view TrimControls(std::string_view AText)
{
    const auto IsControl = [](char AChar) { return static_cast<unsigned char>(AChar) <= ' '; };
    while (!AText.empty() && IsControl(AText.front()))
        AText.remove_prefix(1);
    while (!AText.empty() && IsControl(AText.back()))
        AText.remove_suffix(1);
    return AText;
}

bool LineIPv6(std::string_view AText, TIPv6Address& AValue)
{
    std::string_view Zone;
    return StrToIPv6(TrimControls(AText), AValue, &Zone);
}

void TIPv6LineReader::Feed(std::string_view APiece)
{
    for (const char C : APiece) {
        if (FRefused)
            return;
        if (static_cast<unsigned char>(C) <= ' ') {
            FEnded = !FText.empty();
            continue;
        }
        if (FEnded || FText.size() == MostKept)
            FRefused = true;
        else
            FText += C;
    }
}

bool TIPv6LineReader::Address(TIPv6Address& AValue) const
{
    return !FRefused && LineIPv6(FText, AValue);
}

const TLocation& TLocator::Find(std::string_view AText, bool ARecord)
{
    if (const TQQWryDatabase* Only = FSet.OnlyQQWry()) {
        if (Only->Lookup(AText, FQQWry))
            return Answer(FQQWry, ARecord);
        // Read again only on this path, which lookups in no range take.
        std::uint32_t Value = 0;
        return NotFound(StrToIP(AText, Value));
    }
    // No IPv4 text holds a colon, and every IPv6 text does.
    const bool Colon = AText.find(':') != std::string_view::npos;
    if (std::uint32_t Value = 0; !Colon && StrToIP(AText, Value))
        return Find(Value, ARecord);
    if (TIPv6Address Value; Colon && FSet.HoldsIPv6() && LineIPv6(AText, Value))
        return Find(Value, ARecord);
    return NotFound(false);
}

const TLocation& TLocator::Find(std::uint32_t AAddress, bool ARecord)
{
    for (const TSetMember& Member : FSet.Members()) {
        if (Member.QQWry && Member.QQWry->Lookup(AAddress, FQQWry))
            return Answer(FQQWry, ARecord);
        if (Member.Mmdb && Member.Mmdb->Lookup(AAddress, FMmdb))
            return Answer(*Member.Mmdb, FMmdb, ARecord);
    }
    return NotFound(true);
}

const TLocation& TLocator::Find(const TIPv6Address& AAddress, bool ARecord)
{
    if (std::uint32_t IPv4 = 0; IPv4Mapped(AAddress, IPv4))
        return Find(IPv4, ARecord);
    for (const TSetMember& Member : FSet.Members())
        if (Member.Mmdb && Member.Mmdb->Lookup(AAddress, FMmdb))
            return Answer(*Member.Mmdb, FMmdb, ARecord);
    return NotFound(true);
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
