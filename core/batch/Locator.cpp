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

const TLocation& TLocator::Find(std::string_view AText, bool ARecord)
{
    if (FDatabase.Lookup(AText, FAnswer))
        return Answer(true, ARecord, true);
    // Read again only on this path, which lookups in no range take.
    std::uint32_t Value = 0;
    return Answer(false, ARecord, StrToIP(AText, Value));
}

const TLocation& TLocator::Find(std::uint32_t AAddress, bool ARecord)
{
    return Answer(FDatabase.Lookup(AAddress, FAnswer), ARecord, true);
}

const TLocation& TLocator::Answer(bool AFound, bool ARecord, bool AIsAddress)
{
    FLocation = TLocation();
    FLocation.Found = AFound;
    if (!AFound)
        FLocation.Reason = AIsAddress ? InNoRange : NotAnAddress;
    if (AFound)
        FLocation.Location = FAnswer.Location();
    if (AFound && ARecord) {
        FLocation.Country = TrimControls(FAnswer.Country());
        FLocation.Local = TrimControls(FAnswer.Local());
        FLocation.Start = {FStart, WritePlainIP(FAnswer.StartIP(), FStart)};
        FLocation.End = {FEnd, WritePlainIP(FAnswer.EndIP(), FEnd)};
    }
    return FLocation;
}

}  // namespace Tessarune
