#include "address/AddressScan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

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
bool FollowsNameStart(char AChar)
{
    switch (AChar) {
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

// A blank between fields.
bool IsBlank(char AChar)
{
    return AChar == ' ' || AChar == '\t';
}

bool IsProductVersion(std::string_view AText, std::size_t AStart)
{
    if (AStart < 2 || AText[AStart - 1] != '/')
        return false;
    std::size_t NameStart = AStart - 1;
    while (NameStart > 0 && IsNameChar(AText[NameStart - 1]))
        --NameStart;
    if (NameStart == AStart - 1 || !IsLetter(AText[NameStart]))
        return false;
    return NameStart == 0 || FollowsNameStart(AText[NameStart - 1]);
}

}  // namespace

bool TAddressScanner::NextIPv4(TAddressMatch& AMatch)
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
            AMatch = {Start, Run.End - Start, Run.Value, false, {}};
            return true;
        }
    }
    return false;
}

namespace {

constexpr std::size_t LongestIPv6Text = 45;  // six groups of four digits and an IPv4 tail
constexpr std::size_t IPv6Groups = 8;

bool IsAlphanumeric(char AChar)
{
    return IsLetter(AChar) || IsDigit(AChar);
}

// The first colon in AText from APos on, or AText.size().
std::size_t FindColon(std::string_view AText, std::size_t APos)
{
    const char* const Text = AText.data();
#ifdef __SSE2__
    const __m128i Colons = _mm_set1_epi8(':');
    for (; APos + 16 <= AText.size(); APos += 16) {
        const __m128i Chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + APos));
        if (const unsigned Mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Chunk, Colons))))
            return APos + static_cast<std::size_t>(__builtin_ctz(Mask));
    }
#endif
    for (; APos < AText.size(); ++APos)
        if (Text[APos] == ':')
            return APos;
    return AText.size();
}

// The bytes of the runs IPv6 addresses are read from: hexadecimal digits
// and colons, and dots between two decimal digits.
enum : std::uint8_t { RunByte = 1, RunDot = 2 };

constexpr auto IPv6RunBytes = [] {
    std::array<std::uint8_t, 256> Bytes{};
    for (const char Char : std::string_view("0123456789abcdefABCDEF:"))
        Bytes[static_cast<unsigned char>(Char)] = RunByte;
    Bytes['.'] = RunDot;
    return Bytes;
}();

bool InIPv6Run(std::string_view AText, std::size_t APos)
{
    const std::uint8_t Kind = IPv6RunBytes[static_cast<unsigned char>(AText[APos])];
    if (Kind != RunDot)
        return Kind == RunByte;
    return APos > 0 && APos + 1 < AText.size() && IsDigit(AText[APos - 1]) && IsDigit(AText[APos + 1]);
}

// Where the hexadecimal digits and colons from APos on end, 16 bytes
// tested at once where the processor can: an address's are a run of 10 to
// 40 bytes.
std::size_t HexAndColonsEnd(std::string_view AText, std::size_t APos)
{
    const char* const Text = AText.data();
#ifdef __SSE2__
    // Digits, and letters made lower case, moved to the lowest signed byte values.
    const __m128i DigitShift = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m128i DigitLimit = _mm_set1_epi8(static_cast<char>(-128 + 10));
    const __m128i LetterShift = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
    const __m128i LetterLimit = _mm_set1_epi8(static_cast<char>(-128 + 6));
    const __m128i LowerCase = _mm_set1_epi8(0x20);
    const __m128i Colons = _mm_set1_epi8(':');
    for (; APos + 16 <= AText.size(); APos += 16) {
        const __m128i Chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + APos));
        const __m128i Digits = _mm_cmplt_epi8(_mm_add_epi8(Chunk, DigitShift), DigitLimit);
        const __m128i Letters =
            _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(Chunk, LowerCase), LetterShift), LetterLimit);
        const __m128i In = _mm_or_si128(_mm_or_si128(Digits, Letters), _mm_cmpeq_epi8(Chunk, Colons));
        if (const unsigned Out = ~static_cast<unsigned>(_mm_movemask_epi8(In)) & 0xFFFFu)
            return APos + static_cast<std::size_t>(__builtin_ctz(Out));
    }
#endif
    while (APos < AText.size() && IPv6RunBytes[static_cast<unsigned char>(Text[APos])] == RunByte)
        ++APos;
    return APos;
}

// Whether the text from AStart to AEnd, a run less its punctuation, may be
// an IPv6 address by the rules beyond its form (see the header): what
// stands around it, and its groups. Most runs, times and labels, fail here
// for too few groups, before their form is read.
bool StandsAsIPv6(std::string_view AText, std::size_t AStart, std::size_t AEnd)
{
    if (AStart > 0) {
        const char Before = AText[AStart - 1];
        if (IsAlphanumeric(Before) || Before == '_' || (Before == '.' && AStart >= 2 && IsAlphanumeric(AText[AStart - 2])))
            return false;
    }
    if (AEnd < AText.size()) {
        const char After = AText[AEnd];
        if (IsAlphanumeric(After) || After == '_' ||
            (After == '.' && AEnd + 1 < AText.size() && IsAlphanumeric(AText[AEnd + 1])))
            return false;
    }
    std::size_t Colons = 0;
    bool Compressed = false;
    bool DecimalDigit = false;
    for (std::size_t Pos = AStart; Pos < AEnd; ++Pos) {
        if (AText[Pos] == ':') {
            ++Colons;
            Compressed = Compressed || (Pos + 1 < AEnd && AText[Pos + 1] == ':');
        } else {
            DecimalDigit = DecimalDigit || IsDigit(AText[Pos]);
        }
    }
    if (Compressed)
        return DecimalDigit;
    // Eight groups, the last two perhaps an IPv4 tail; not eight of two
    // digits each, as hardware names are written.
    if (Colons < IPv6Groups - 2)
        return false;
    constexpr std::size_t PairsLength = 3 * IPv6Groups - 1;
    if (AEnd - AStart != PairsLength)
        return true;
    for (std::size_t Colon = AStart + 2; Colon < AEnd; Colon += 3)
        if (AText[Colon] != ':')
            return true;
    return false;
}

}  // namespace

bool TAddressScanner::NextOfBoth(TAddressMatch& AMatch)
{
    for (;;) {
        if (!FHasIPv4)
            FHasIPv4 = NextIPv4(FNextIPv4);
        if (!FHasIPv6)
            FHasIPv6 = NextIPv6(FNextIPv6);
        if (FHasIPv4 && FHasIPv6 && FNextIPv4.Offset < FNextIPv6.End() && FNextIPv6.Offset < FNextIPv4.End()) {
            // An IPv4 address inside an IPv6 one, as its tail.
            FHasIPv4 = false;
            continue;
        }
        if (FHasIPv6 && (!FHasIPv4 || FNextIPv6.Offset < FNextIPv4.Offset)) {
            AMatch = FNextIPv6;
            FHasIPv6 = false;
            return true;
        }
        if (FHasIPv4) {
            AMatch = FNextIPv4;
            FHasIPv4 = false;
            return true;
        }
        return false;
    }
}

bool TAddressScanner::NextIPv6(TAddressMatch& AMatch)
{
    const char* const Text = FText.data();
    const std::size_t Size = FText.size();
    while (FPosition6 < Size) {
        const std::size_t Colon = FindColon(FText, FPosition6);
        if (Colon == Size) {
            FPosition6 = Size;
            break;
        }
        // The colon's run; the last run ended before FPosition6.
        std::size_t Start = Colon;
        while (Start > FPosition6 && InIPv6Run(FText, Start - 1))
            --Start;
        std::size_t End = HexAndColonsEnd(FText, Colon + 1);
        while (End < Size && InIPv6Run(FText, End))
            End = HexAndColonsEnd(FText, End + 1);
        FPosition6 = End;
        if (End - Start >= 2 && Text[Start] == ':' && Text[Start + 1] != ':')
            ++Start;
        if (End - Start >= 2 && Text[End - 1] == ':' && Text[End - 2] != ':')
            --End;
        TIPv6Address Value;
        if (End - Start <= LongestIPv6Text && StandsAsIPv6(FText, Start, End) &&
            StrToIPv6(FText.substr(Start, End - Start), Value)) {
            AMatch = {Start, End - Start, 0, true, Value};
            return true;
        }
    }
    return false;
}

namespace {

// Bytes a piece's end waits for: the longest address with the punctuation
// around it, and the two bytes after it that tell whether it ends there.
constexpr std::size_t WaitingBytes = 64;
// Bytes kept before those, of what the scanner reads before an address
// (the rest of its run, a dot and a digit); a stand-in tells what lies
// further back.
constexpr std::size_t ContextBytes = 64;

// One or two bytes that stand for AText's first AEnd bytes when what comes
// after them is read: for the start of the run of name characters that the
// kept bytes begin in, whether it may start a product's name.
std::string Standin(std::string_view AText, std::size_t AEnd)
{
    if (AEnd == 0)
        return {};
    std::size_t RunStart = AEnd;
    while (RunStart > 0 && IsNameChar(AText[RunStart - 1]))
        --RunStart;
    const bool NameMayStart = RunStart == 0 || FollowsNameStart(AText[RunStart - 1]);
    std::string Bytes(1, NameMayStart ? ' ' : '#');
    if (RunStart < AEnd)
        Bytes += IsLetter(AText[RunStart]) ? 'a' : '_';
    return Bytes;
}

}  // namespace

std::string_view TPiecewiseAddresses::Feed(std::string_view APiece, bool ALast, std::vector<TAddressMatch>& AMatches)
{
    AMatches.clear();
    KeepContext();
    FText.append(APiece);
    std::size_t Settled =
        ALast ? FText.size() : std::max(FUnsettled, FText.size() - std::min(FText.size(), WaitingBytes));
    TAddressScanner Scanner(FText, FSelection.IPv6);
    for (TAddressMatch Match; Scanner.Next(Match) && Match.Offset < Settled;)
        if (Match.Offset >= FUnsettled && Selected(Match.Offset)) {
            // An address settled is settled whole.
            Settled = std::max(Settled, Match.End());
            Match.Offset -= FUnsettled;
            AMatches.push_back(Match);
        }
    if (FSelection.Field > 0)
        WalkFields(Settled);
    FSettled = Settled;
    return std::string_view(FText).substr(FUnsettled, Settled - FUnsettled);
}

// Drops what was settled but for the context before the bytes that wait,
// and a stand-in for the rest.
void TPiecewiseAddresses::KeepContext()
{
    FUnsettled = FSettled;
    if (FSettled <= ContextBytes)
        return;
    const std::size_t Kept = FSettled - ContextBytes;
    std::string Text = Standin(FText, Kept);
    const std::size_t StandinSize = Text.size();
    Text.append(FText, Kept);
    FText = std::move(Text);
    FUnsettled = StandinSize + ContextBytes;
    FFieldsWalked = FUnsettled;
}

bool TPiecewiseAddresses::Selected(std::size_t AOffset)
{
    if (FSelection.All())
        return true;
    if (FSelection.First && FFirstFound)
        return false;
    WalkFields(AOffset + 1);
    const bool InField = FSelection.Field == 0 || FField == FSelection.Field;
    FFirstFound = FFirstFound || InField;
    return InField;
}

// Counts the fields as FieldOf does, up to AEnd.
void TPiecewiseAddresses::WalkFields(std::size_t AEnd)
{
    for (; FFieldsWalked < AEnd; ++FFieldsWalked) {
        if (IsBlank(FText[FFieldsWalked]))
            FInBlank = true;
        else if (std::exchange(FInBlank, false))
            ++FField;
    }
}

std::string_view FieldOf(std::string_view ALine, std::size_t AField)
{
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
