#include "address/AddressScan.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Tessarune {

namespace {

constexpr int AddressNumbers = 4;
constexpr std::size_t MaxNumberDigits = 3;
constexpr unsigned MaxNumber = 255;

bool IsDigit(char AChar)
{
    return static_cast<unsigned char>(AChar - '0') < 10;
}

// The first dot in AText from APos on that stands between two digits, or
// AText.size(). Logs hold many dots, a few bytes apart: 16 bytes are tested
// at once where the processor can, without a branch for each dot.
std::size_t FindDotBetweenDigits(std::string_view AText, std::size_t APos)
{
    const char* const Text = AText.data();
    std::size_t Pos = APos > 0 ? APos : 1;  // a dot at 0 has no digit before it
#ifdef __SSE2__
    const __m128i Dots = _mm_set1_epi8('.');
    // A digit moved to the 10 lowest signed byte values.
    const __m128i DigitShift = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m128i DigitLimit = _mm_set1_epi8(static_cast<char>(-128 + 10));
    const auto Digits = [&](std::size_t AAt) {
        const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + AAt));
        return _mm_cmplt_epi8(_mm_add_epi8(Bytes, DigitShift), DigitLimit);
    };
    for (; Pos + 17 <= AText.size(); Pos += 16) {
        const __m128i Chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + Pos));
        const __m128i Between = _mm_and_si128(_mm_cmpeq_epi8(Chunk, Dots), _mm_and_si128(Digits(Pos - 1), Digits(Pos + 1)));
        if (const unsigned Mask = static_cast<unsigned>(_mm_movemask_epi8(Between)))
            return Pos + static_cast<std::size_t>(__builtin_ctz(Mask));
    }
#endif
    for (; Pos + 1 < AText.size(); ++Pos)
        if (Text[Pos] == '.' && IsDigit(Text[Pos - 1]) && IsDigit(Text[Pos + 1]))
            return Pos;
    return AText.size();
}

// The numbers joined by single dots from AStart, the first digit of a run
// that no digit or "digit." precedes: how many there are, where they end,
// and whether they make an address.
struct TDottedRun {
    int Numbers = 0;
    bool Valid = true;
    std::size_t End = 0;
    std::uint32_t Value = 0;
};

TDottedRun ReadDottedRun(std::string_view AText, std::size_t AStart)
{
    TDottedRun Run;
    std::size_t Pos = AStart;
    for (;;) {
        const std::size_t NumberStart = Pos;
        unsigned Number = 0;
        while (Pos < AText.size() && IsDigit(AText[Pos])) {
            if (Pos - NumberStart < MaxNumberDigits)
                Number = Number * 10 + static_cast<unsigned>(AText[Pos] - '0');
            ++Pos;
        }
        ++Run.Numbers;
        if (Pos - NumberStart > MaxNumberDigits || Number > MaxNumber || Run.Numbers > AddressNumbers)
            Run.Valid = false;
        Run.Value = Run.Value << 8 | (Number & 0xFF);
        if (Pos + 1 < AText.size() && AText[Pos] == '.' && IsDigit(AText[Pos + 1]))
            ++Pos;
        else
            break;
    }
    Run.End = Pos;
    Run.Valid = Run.Valid && Run.Numbers == AddressNumbers;
    return Run;
}

bool IsLetter(char AChar)
{
    return static_cast<unsigned char>((AChar | 0x20) - 'a') < 26;
}

bool IsNameChar(char AChar)
{
    return IsLetter(AChar) || IsDigit(AChar) || AChar == '_' || AChar == '-';
}

// Whether what starts at AStart follows "NAME/", as a product's version does
// in a User-Agent ("Chrome/120.0.0.0"): NAME is a letter, then letters,
// digits, "_" or "-", and begins the line or follows a blank, "(", '"', ";"
// or ",". "GET /ip/1.2.3.4", "http://1.2.3.4/" and "?x=/1.2.3.4" hold
// addresses all the same.
bool IsProductVersion(std::string_view AText, std::size_t AStart)
{
    if (AStart < 2 || AText[AStart - 1] != '/')
        return false;
    std::size_t NameStart = AStart - 1;
    while (NameStart > 0 && IsNameChar(AText[NameStart - 1]))
        --NameStart;
    if (NameStart == AStart - 1 || !IsLetter(AText[NameStart]))
        return false;
    if (NameStart == 0)
        return true;
    switch (AText[NameStart - 1]) {
    case '\n':
    case ' ':
    case '\t':
    case '(':
    case '"':
    case ';':
    case ',':
        return true;
    default:
        return false;
    }
}

}  // namespace

bool TAddressScanner::Next(TAddressMatch& AMatch)
{
    const char* const Text = FText.data();
    const std::size_t Size = FText.size();
    while (FPosition < Size) {
        const std::size_t Dot = FindDotBetweenDigits(FText, FPosition);
        if (Dot == Size) {
            FPosition = Size;
            break;
        }
        // The first dot between digits since the last run: its run starts
        // at the digits before it, which lie after the last run's end.
        std::size_t Start = Dot - 1;
        while (Start > 0 && IsDigit(Text[Start - 1]))
            --Start;
        const TDottedRun Run = ReadDottedRun(FText, Start);
        FPosition = Run.End;
        const bool AfterDottedDigit = Start >= 2 && Text[Start - 1] == '.' && IsDigit(Text[Start - 2]);
        if (Run.Valid && !AfterDottedDigit && !IsProductVersion(FText, Start)) {
            AMatch = {Start, Run.End - Start, Run.Value};
            return true;
        }
    }
    return false;
}

std::string_view FieldOf(std::string_view ALine, std::size_t AField)
{
    const auto IsBlank = [](char AChar) { return AChar == ' ' || AChar == '\t'; };
    std::size_t Pos = 0;
    for (std::size_t Field = 1;; ++Field) {
        while (Pos < ALine.size() && IsBlank(ALine[Pos]))
            ++Pos;
        const std::size_t Start = Pos;
        while (Pos < ALine.size() && !IsBlank(ALine[Pos]))
            ++Pos;
        if (Field == AField || Start == ALine.size())
            return ALine.substr(Start, Pos - Start);
    }
}

}  // namespace Tessarune
