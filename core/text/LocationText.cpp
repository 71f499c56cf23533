#include "text/LocationText.h"

#include <algorithm>

namespace Tessarune {

namespace {

char AsciiUpper(char AChar)
{
    return (AChar >= 'a' && AChar <= 'z') ? static_cast<char>(AChar - 'a' + 'A') : AChar;
}

char AsciiLower(char AChar)
{
    return (AChar >= 'A' && AChar <= 'Z') ? static_cast<char>(AChar - 'A' + 'a') : AChar;
}

bool MarkAt(std::string_view AText, std::size_t APos, std::string_view AMark)
{
    if (AText.size() - APos < AMark.size())
        return false;
    for (std::size_t I = 0; I < AMark.size(); ++I)
        if (AsciiUpper(AText[APos + I]) != AsciiUpper(AMark[I]))
            return false;
    return true;
}

// Where the first letter of AMark first occurs in AText from AFrom on, in either case.
std::size_t FirstMarkLetter(std::string_view AText, std::string_view AMark, std::size_t AFrom)
{
    return std::min(AText.find(AsciiUpper(AMark[0]), AFrom), AText.find(AsciiLower(AMark[0]), AFrom));
}

// Where AMark first occurs in AText, in any ASCII letter case. Most texts
// hold the mark's first letter somewhere, few hold the mark.
std::size_t FindMark(std::string_view AText, std::string_view AMark)
{
    for (std::size_t Pos = FirstMarkLetter(AText, AMark, 0); Pos != std::string_view::npos;
         Pos = FirstMarkLetter(AText, AMark, Pos + 1))
        if (MarkAt(AText, Pos, AMark))
            return Pos;
    return std::string_view::npos;
}

bool IsBlankOrControl(unsigned char AChar)
{
    return AChar <= ' ';
}

void TrimBlanksAndControls(std::string& AText)
{
    std::size_t End = AText.size();
    while (End > 0 && IsBlankOrControl(AText[End - 1]))
        --End;
    std::size_t Start = 0;
    while (Start < End && IsBlankOrControl(AText[Start]))
        ++Start;
    AText.erase(End);
    AText.erase(0, Start);
}

}  // namespace

EQQWryMark::EQQWryMark(std::string_view AMark)
    : std::invalid_argument("The publisher mark \"" + std::string(AMark) +
                            "\" is not a non-empty ASCII text without blanks")
{
}

void CheckPublisherMark(std::string_view AMark)
{
    const auto Printable = [](char AChar) { return AChar > ' ' && AChar < 0x7F; };
    if (AMark.empty() || !std::all_of(AMark.begin(), AMark.end(), Printable))
        throw EQQWryMark(AMark);
}

bool HoldsMark(std::string_view AText, std::string_view AMark)
{
    return FindMark(AText, AMark) != std::string_view::npos;
}

void RemovePublisherMarkInPlace(std::string& AText, std::string_view AMark)
{
    const std::size_t First = FindMark(AText, AMark);
    if (First == std::string::npos)
        return;
    std::size_t Kept = First;
    for (std::size_t Pos = First; Pos < AText.size();) {
        if (MarkAt(AText, Pos, AMark))
            Pos += AMark.size();
        else
            AText[Kept++] = AText[Pos++];
    }
    AText.resize(Kept);
}

std::string RemovePublisherMark(std::string_view AText, std::string_view AMark)
{
    std::string Result(AText);
    RemovePublisherMarkInPlace(Result, AMark);
    return Result;
}

void JoinLocation(std::string_view ACountry, std::string_view ALocal, std::string_view AMark,
                  std::string& ALocation)
{
    ALocation.assign(ACountry).append(ALocal);
    RemovePublisherMarkInPlace(ALocation, AMark);
    TrimBlanksAndControls(ALocation);
}

}  // namespace Tessarune
