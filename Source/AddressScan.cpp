#include "AddressScan.h"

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

// The first dot in AText from APos on, or AText.size(). Dots in logs lie a
// few bytes apart, closer than a library search pays for: 16 bytes are
// compared at once where the processor can.
std::size_t FindDot(std::string_view AText, std::size_t APos)
{
#ifdef __SSE2__
    const __m128i Dots = _mm_set1_epi8('.');
    for (; APos + 16 <= AText.size(); APos += 16) {
        const __m128i Chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AText.data() + APos));
        if (const unsigned Mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Chunk, Dots))))
            return APos + static_cast<std::size_t>(__builtin_ctz(Mask));
    }
#endif
    const void* const Found = std::memchr(AText.data() + APos, '.', AText.size() - APos);
    return Found ? static_cast<const char*>(Found) - AText.data() : AText.size();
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

}  // namespace

bool TAddressScanner::Next(TAddressMatch& AMatch)
{
    const char* const Text = FText.data();
    const std::size_t Size = FText.size();
    while (FPosition < Size) {
        const std::size_t Dot = FindDot(FText, FPosition);
        if (Dot == Size) {
            FPosition = Size;
            break;
        }
        FPosition = Dot + 1;
        if (Dot == 0 || !IsDigit(Text[Dot - 1]) || Dot + 1 == Size || !IsDigit(Text[Dot + 1]))
            continue;
        // The first dot between digits since the last run: its run starts
        // at the digits before it, which lie after the last run's end.
        std::size_t Start = Dot - 1;
        while (Start > 0 && IsDigit(Text[Start - 1]))
            --Start;
        const TDottedRun Run = ReadDottedRun(FText, Start);
        FPosition = Run.End;
        const bool AfterDottedDigit = Start >= 2 && Text[Start - 1] == '.' && IsDigit(Text[Start - 2]);
        if (Run.Valid && !AfterDottedDigit) {
            AMatch = {Start, Run.End - Start, Run.Value};
            return true;
        }
    }
    return false;
}

}  // namespace Tessarune
