/*
 * Looks up a text through the TQQWry reader into the TLocator's one reused TLocation. The record's
 * trimmed texts and plain addresses are filled only when ARecord asks for them.
 */
#include "Locator.h"

#include "QQWry.h"

namespace Tessarune {

std::string_view TrimControls(std::string_view AText)
{
    // Codes 0 to 32 count, so spaces, tabs and CRs at either end are removed. Bytes of multibyte
    // characters, 128 and up as unsigned, are kept.
    const auto IsControl = [](char AChar) { return static_cast<unsigned char>(AChar) <= ' '; };
    while (!AText.empty() && IsControl(AText.front()))
        AText.remove_prefix(1);
    while (!AText.empty() && IsControl(AText.back()))
        AText.remove_suffix(1);
    return AText;
}

const TLocation& TLocator::Find(std::string_view AText, bool ARecord)
{
    FText.assign(AText);
    FLocation.Found = FReader.Find(FText, FLocation.Location);
    if (!FLocation.Found || !ARecord) {
        FLocation.Country.clear();
        FLocation.Local.clear();
        FLocation.Start.clear();
        FLocation.End.clear();
        return FLocation;
    }
    FLocation.Country.assign(TrimControls(FReader.Country()));
    FLocation.Local.assign(TrimControls(FReader.Local()));
    FLocation.Start = RemoveBlanks(FReader.StartIP());
    FLocation.End = RemoveBlanks(FReader.EndIP());
    return FLocation;
}

}  // namespace Tessarune
