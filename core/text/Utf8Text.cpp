#include "text/Utf8Text.h"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace Tessarune {

namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// Calls AHandle(code point, bytes) for each character of AText; each byte
// of an ill-formed sequence comes as a code point below 0 of its own.
template <typename THandler>
void ForEachCodePoint(std::string_view AText, THandler&& AHandle)
{
    const auto* const Bytes = reinterpret_cast<const std::uint8_t*>(AText.data());
    const auto Length = static_cast<std::int32_t>(AText.size());
    for (std::int32_t Pos = 0; Pos < Length;) {
        const std::int32_t Start = Pos;
        UChar32 CodePoint;
        U8_NEXT(Bytes, Pos, Length, CodePoint);
        if (CodePoint >= 0) {
            AHandle(CodePoint, AText.substr(Start, Pos - Start));
            continue;
        }
        for (std::int32_t Bad = Start; Bad < Pos; ++Bad)
            AHandle(-1, AText.substr(Bad, 1));
    }
}

}  // namespace

std::size_t WholeCharactersEnd(std::string_view AText)
{
    for (std::size_t Back = 1; Back <= 3 && Back <= AText.size(); ++Back) {
        const auto Byte = static_cast<unsigned char>(AText[AText.size() - Back]);
        if (Byte < 0x80)
            return AText.size();
        if (Byte >= 0xC0) {
            const std::size_t Length = Byte >= 0xF0 ? 4 : Byte >= 0xE0 ? 3 : 2;
            return Length > Back ? AText.size() - Back : AText.size();
        }
    }
    return AText.size();
}

void AppendRepairedUtf8(std::string& AOut, std::string_view AText)
{
    // Well-formed runs go out whole; most texts are one such run.
    const auto* const Bytes = reinterpret_cast<const std::uint8_t*>(AText.data());
    const auto Length = static_cast<std::int32_t>(AText.size());
    std::int32_t RunStart = 0;
    for (std::int32_t Pos = 0; Pos < Length;) {
        if (Bytes[Pos] < 0x80) {
            ++Pos;
            continue;
        }
        const std::int32_t Start = Pos;
        UChar32 CodePoint;
        U8_NEXT(Bytes, Pos, Length, CodePoint);
        if (CodePoint >= 0)
            continue;
        AOut.append(AText.substr(RunStart, Start - RunStart));
        for (std::int32_t Bad = Start; Bad < Pos; ++Bad)
            AOut += ReplacementCharacter;
        RunStart = Pos;
    }
    AOut.append(AText.substr(RunStart));
}

std::string RepairedUtf8(std::string_view AText)
{
    std::string Out;
    Out.reserve(AText.size());
    AppendRepairedUtf8(Out, AText);
    return Out;
}

std::size_t DisplayWidth(std::string_view AText)
{
    std::size_t Width = 0;
    ForEachCodePoint(AText, [&](UChar32 ACodePoint, std::string_view) {
        if (ACodePoint < 0x80) {
            ++Width;
            return;
        }
        const auto EastAsian = u_getIntPropertyValue(ACodePoint, UCHAR_EAST_ASIAN_WIDTH);
        const auto Category = u_charType(ACodePoint);
        if (EastAsian == U_EA_WIDE || EastAsian == U_EA_FULLWIDTH)
            Width += 2;
        else if (Category != U_NON_SPACING_MARK && Category != U_ENCLOSING_MARK)
            Width += 1;
    });
    return Width;
}

bool HoldsControls(std::string_view AText)
{
    return std::any_of(AText.begin(), AText.end(), IsControl);
}

void AppendVisible(std::string& AOut, std::string_view AText)
{
    constexpr char Digits[] = "0123456789ABCDEF";
    for (const char Char : AText) {
        if (!IsControl(Char)) {
            AOut += Char;
            continue;
        }
        const auto Code = static_cast<unsigned char>(Char);
        AOut += {'\\', 'x', Digits[Code >> 4], Digits[Code & 0xF]};
    }
}

std::string Visible(std::string_view AText)
{
    std::string Text;
    AppendVisible(Text, AText);
    return Text;
}

std::string_view TrimControls(std::string_view AText)
{
    const auto IsControl = [](char AChar) { return static_cast<unsigned char>(AChar) <= ' '; };
    while (!AText.empty() && IsControl(AText.front()))
        AText.remove_prefix(1);
    while (!AText.empty() && IsControl(AText.back()))
        AText.remove_suffix(1);
    return AText;
}

}  // namespace Tessarune
