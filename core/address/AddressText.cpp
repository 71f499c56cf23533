#include "address/AddressText.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

// Plain addresses are read with SSSE3 where the processor has it, which GCC
// and Clang let one function use whatever the rest is built for.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TESSARUNE_X86_VECTORS 1
#include <immintrin.h>
#else
#define TESSARUNE_X86_VECTORS 0
#endif

namespace Tessarune {

namespace {

// ---- The general rules -----------------------------------------------------

bool IsSeparatorControl(unsigned char AChar)
{
    return AChar >= 1 && AChar <= ' ';
}

int HexDigit(char AChar)
{
    if (AChar >= '0' && AChar <= '9')
        return AChar - '0';
    if (AChar >= 'a' && AChar <= 'f')
        return AChar - 'a' + 10;
    if (AChar >= 'A' && AChar <= 'F')
        return AChar - 'A' + 10;
    return -1;
}

}  // namespace

// A whole number as the runtime's integer conversion reads it: leading blanks,
// an optional sign, then decimal digits within the signed 32-bit range, or
// hexadecimal digits after "$", "x", "X", "0x" or "0X", read as 32 bits.
void TAddressTextReader::TNumber::Take(char AChar)
{
    switch (State) {
    case TState::Blanks:
        if (AChar == ' ')
            return;
        State = TState::Sign;
        if (AChar == '+' || AChar == '-') {
            Negative = AChar == '-';
            return;
        }
        [[fallthrough]];
    case TState::Sign:
        if (AChar == '$' || AChar == 'x' || AChar == 'X') {
            State = TState::Hex;
            return;
        }
        if (AChar == '0') {
            State = TState::Zero;
            Digits = true;
            return;
        }
        State = TState::Decimal;
        break;
    case TState::Zero:
        if (AChar == 'x' || AChar == 'X') {
            State = TState::Hex;
            Digits = false;
            return;
        }
        State = TState::Decimal;
        break;
    case TState::Hex:
        if (const int Digit = HexDigit(AChar); Digit >= 0 && Value <= 0x0FFFFFFFu) {
            Value = Value << 4 | static_cast<std::uint64_t>(Digit);
            Digits = true;
            return;
        }
        State = TState::Refused;
        return;
    case TState::Decimal:
        break;
    case TState::Refused:
        return;
    }
    // A decimal digit, in the Decimal state.
    const std::uint64_t Limit = Negative ? 2147483648u : 2147483647u;
    if (AChar < '0' || AChar > '9' || (Value = Value * 10 + static_cast<unsigned>(AChar - '0')) > Limit) {
        State = TState::Refused;
        return;
    }
    Digits = true;
}

bool TAddressTextReader::TNumber::Octet(std::uint32_t& AOctet) const
{
    if (State == TState::Refused || !Digits)
        return false;
    std::int64_t Signed;
    if (State == TState::Hex) {
        const auto Bits = static_cast<std::uint32_t>(Value);
        Signed = static_cast<std::int32_t>(Negative ? 0u - Bits : Bits);
    } else {
        Signed = Negative ? -static_cast<std::int64_t>(Value) : static_cast<std::int64_t>(Value);
    }
    if (Signed < 0 || Signed > 255)
        return false;
    AOctet = static_cast<std::uint32_t>(Signed);
    return true;
}

// The text is cut into pieces at ".", blanks and control characters; a
// piece in double quotes ("" inside stands for ") holds what it holds, and
// without its closing quote runs to the end. A "." that ends the text leaves
// one more, empty, piece.
void TAddressTextReader::Feed(std::string_view APiece)
{
    for (const char Char : APiece) {
        if (FState == TState::Refused || FState == TState::Ended)
            return;
        if (Char == '\0') {
            EndText();
            return;
        }
        Take(Char);
    }
}

void TAddressTextReader::Take(char AChar)
{
    switch (FState) {
    case TState::AfterPiece:
        if (AChar == '.') {
            FState = TState::AfterDot;
            FDotLast = true;
            return;
        }
        [[fallthrough]];
    case TState::AfterDot:
        FDotLast = false;
        [[fallthrough]];
    case TState::Between:
        if (IsSeparatorControl(static_cast<unsigned char>(AChar)))
            return;
        BeginPiece(AChar);
        return;
    case TState::Plain:
        if (static_cast<unsigned char>(AChar) > ' ' && AChar != '.') {
            FNumber.Take(AChar);
            return;
        }
        EndPiece(AChar);
        return;
    case TState::Quoted:
        if (AChar == '"')
            FState = TState::QuoteSeen;
        else
            FNumber.Take(AChar);
        return;
    case TState::QuoteSeen:
        if (AChar == '"') {
            FNumber.Take('"');
            FState = TState::Quoted;
            return;
        }
        EndPiece(AChar);
        return;
    case TState::Refused:
    case TState::Ended:
        return;
    }
}

void TAddressTextReader::BeginPiece(char AChar)
{
    if (FPieces == 4) {
        FState = TState::Refused;
        return;
    }
    ++FPieces;
    FNumber = TNumber();
    if (AChar == '"') {
        FState = TState::Quoted;
        return;
    }
    FState = TState::Plain;
    Take(AChar);
}

// Ends the piece being read; AChar, the character after it, is then taken.
void TAddressTextReader::EndPiece(char AChar)
{
    AddOctet();
    if (FState == TState::Refused)
        return;
    FState = TState::AfterPiece;
    Take(AChar);
}

void TAddressTextReader::AddOctet()
{
    std::uint32_t Octet = 0;
    if (!FNumber.Octet(Octet)) {
        FState = TState::Refused;
        return;
    }
    FValue |= Octet << (8 * (4 - FPieces));
}

void TAddressTextReader::EndText()
{
    switch (FState) {
    case TState::Plain:
    case TState::Quoted:
    case TState::QuoteSeen:
        AddOctet();
        break;
    case TState::AfterDot:
        // The empty piece after a last "." is no number.
        if (FDotLast)
            FState = TState::Refused;
        break;
    default:
        break;
    }
    if (FState != TState::Refused)
        FState = TState::Ended;
}

bool TAddressTextReader::Address(std::uint32_t& AValue) const
{
    TAddressTextReader Ended = *this;
    Ended.EndText();
    if (Ended.FState == TState::Refused || Ended.FPieces != 4)
        return false;
    AValue = Ended.FValue;
    return true;
}

namespace {

// ---- Words of bytes --------------------------------------------------------

constexpr std::uint64_t EachByte(std::uint8_t AByte)
{
    return 0x0101010101010101ull * AByte;
}

// AWord with its bytes in little-endian order, the first byte lowest; the
// same word on little-endian machines.
std::uint64_t LittleEndian(std::uint64_t AWord)
{
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t Swapped = 0;
        for (int I = 0; I < 8; ++I, AWord >>= 8)
            Swapped = Swapped << 8 | (AWord & 0xFF);
        return Swapped;
    }
    return AWord;
}

std::uint64_t LoadLittleEndian64(const unsigned char* ABytes)
{
    std::uint64_t Word;
    std::memcpy(&Word, ABytes, sizeof Word);
    return LittleEndian(Word);
}

void StoreLittleEndian64(unsigned char* ABytes, std::uint64_t AWord)
{
    AWord = LittleEndian(AWord);
    std::memcpy(ABytes, &AWord, sizeof AWord);
}

// Bit 7 set in each byte of AWord that is 0, all other bits clear.
constexpr std::uint64_t ZeroBytes(std::uint64_t AWord)
{
    const std::uint64_t Low7 = EachByte(0x7F);
    return ~(((AWord & Low7) + Low7) | AWord | Low7);
}

constexpr std::uint64_t EqualBytes(std::uint64_t AWord, char AChar)
{
    return ZeroBytes(AWord ^ EachByte(static_cast<std::uint8_t>(AChar)));
}

// Bit 7 set in each byte of AWord that is an ASCII digit, all other bits
// clear. No byte's sum or difference carries into the next byte.
constexpr std::uint64_t DigitBytes(std::uint64_t AWord)
{
    const std::uint64_t AtLeast0 = (AWord | EachByte(0x80)) - EachByte('0');
    const std::uint64_t Above9 = (AWord & EachByte(0x7F)) + EachByte(0x80 - ('9' + 1));
    return AtLeast0 & ~Above9 & ~AWord & EachByte(0x80);
}

// Bit I of the result is bit 7 of byte I of AWord.
constexpr unsigned ByteMask(std::uint64_t AWord)
{
    return static_cast<unsigned>((((AWord >> 7) & EachByte(1)) * 0x0102040810204080ull) >> 56);
}

}  // namespace

namespace {

constexpr std::size_t ShortestPlain = 7;  // 0.0.0.0
constexpr std::size_t LongestPlain = 15;  // 255.255.255.255

// The text of ASize bytes (ShortestPlain to LongestPlain) at ASource as two
// little-endian words, 0 bytes after its end, read without a loop and
// without reading past it.
void LoadPlainText(const unsigned char* ASource, std::size_t ASize, std::uint64_t& ALow, std::uint64_t& AHigh)
{
    AHigh = 0;
    if (ASize >= 8) {
        ALow = LoadLittleEndian64(ASource);
        // The last eight bytes, of which those past the first eight move down.
        AHigh = LoadLittleEndian64(ASource + ASize - 8) >> (8 * (LongestPlain - ASize)) >> 8;
    } else {
        unsigned char Shortest[8] = {};
        std::memcpy(Shortest, ASource, ShortestPlain);
        ALow = LoadLittleEndian64(Shortest);
    }
}

// Where the dots of the plain form lie: exactly three, each number between
// them (and before the first and after the last) of 1 to 3 characters. ADots
// has bit I set for a dot at byte I of a text of ASize bytes.
struct TDotLayout {
    unsigned First;
    unsigned Second;
    unsigned Third;
    bool Valid;
};

TDotLayout DotLayout(unsigned ADots, std::size_t ASize)
{
    const unsigned AfterFirst = ADots & (ADots - 1);
    const unsigned AfterSecond = AfterFirst & (AfterFirst - 1);
    if (AfterSecond == 0 || (AfterSecond & (AfterSecond - 1)) != 0)
        return {0, 0, 0, false};
    const unsigned First = std::countr_zero(ADots);
    const unsigned Second = std::countr_zero(AfterFirst);
    const unsigned Third = std::countr_zero(AfterSecond);
    const auto Fits = [](unsigned ALength) { return ALength - 1 <= 2; };
    return {First, Second, Third,
            Fits(First) && Fits(Second - First - 1) && Fits(Third - Second - 1) &&
                Fits(static_cast<unsigned>(ASize) - Third - 1)};
}

// The plain form read a word at a time: dots and digits are found in all
// bytes at once, and each number is taken from the up to three bytes before
// its end, weighed by the number's length.
bool PlainWordsToIP(std::uint64_t ALow, std::uint64_t AHigh, std::size_t ASize, std::uint32_t& AValue)
{
    const unsigned Dots = ByteMask(EqualBytes(ALow, '.')) | ByteMask(EqualBytes(AHigh, '.')) << 8;
    const unsigned Digits = ByteMask(DigitBytes(ALow)) | ByteMask(DigitBytes(AHigh)) << 8;
    // Digits and the dots, nothing else: a 0 byte or a blank inside leaves
    // the text to the general rules.
    const TDotLayout Layout = DotLayout(Dots, ASize);
    if ((Dots | Digits) != (1u << ASize) - 1 || !Layout.Valid)
        return false;
    // The text in bytes, after 0 bytes that the digits of each number are
    // picked from by position.
    unsigned char Bytes[8 + 16];
    StoreLittleEndian64(Bytes, 0);
    StoreLittleEndian64(Bytes + 8, ALow);
    StoreLittleEndian64(Bytes + 16, AHigh);
    const unsigned char* const Text = Bytes + 8;
    // Weights of the second and third digit from the end, by length.
    static constexpr unsigned char Tens[4] = {0, 0, 10, 10};
    static constexpr unsigned char Hundreds[4] = {0, 0, 0, 100};
    unsigned TooLarge = 0;
    const auto Number = [&](unsigned AStart, unsigned AEnd) {
        const unsigned Length = AEnd - AStart;  // 1 to 3
        const unsigned char* const Last = Text + AEnd - 1;
        // Bytes before AStart are dots or the 0 bytes in front: weighed by 0.
        const auto DigitAt = [&](int AOffset) { return static_cast<unsigned>(Last[AOffset] - '0'); };
        const unsigned Value = DigitAt(0) + Tens[Length] * DigitAt(-1) + Hundreds[Length] * DigitAt(-2);
        TooLarge |= static_cast<unsigned>(Value > 255);
        return Value & 0xFF;
    };
    const std::uint32_t Value = Number(0, Layout.First) << 24 | Number(Layout.First + 1, Layout.Second) << 16 |
                                Number(Layout.Second + 1, Layout.Third) << 8 |
                                Number(Layout.Third + 1, static_cast<unsigned>(ASize));
    if (TooLarge)
        return false;
    AValue = Value;
    return true;
}

#if TESSARUNE_X86_VECTORS

// The plain form read with SSSE3: dots and digits found in all 16 bytes by
// two comparisons, the digits moved by one shuffle into 4 bytes for each
// number (hundreds, tens, ones, nothing), which two multiply-adds weigh. The
// shuffle for each of the 81 layouts of numbers of 1 to 3 digits is in a
// table by the numbers' lengths.
struct alignas(16) TShuffle {
    std::int8_t Bytes[16];
};

constexpr auto NumberShuffles = [] {
    std::array<TShuffle, 81> Shuffles{};
    for (unsigned Layout = 0; Layout < 81; ++Layout) {
        const unsigned Lengths[4] = {Layout / 27 + 1, Layout / 9 % 3 + 1, Layout / 3 % 3 + 1, Layout % 3 + 1};
        unsigned End = 0;
        for (unsigned Number = 0; Number < 4; ++Number) {
            End += Lengths[Number];
            std::int8_t* const Slots = Shuffles[Layout].Bytes + 4 * Number;
            for (unsigned Digit = 0; Digit < 3; ++Digit)  // hundreds, tens, ones
                Slots[Digit] = 3 - Digit <= Lengths[Number] ? static_cast<std::int8_t>(End - (3 - Digit)) : -1;
            Slots[3] = -1;
            ++End;  // the dot
        }
    }
    return Shuffles;
}();

__attribute__((target("ssse3"))) bool PlainVectorToIP(std::uint64_t ALow, std::uint64_t AHigh, std::size_t ASize,
                                                      std::uint32_t& AValue)
{
    const __m128i Text = _mm_set_epi64x(static_cast<long long>(AHigh), static_cast<long long>(ALow));
    const unsigned Dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Text, _mm_set1_epi8('.'))));
    const __m128i Values = _mm_sub_epi8(Text, _mm_set1_epi8('0'));
    const unsigned Digits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(Values, _mm_set1_epi8(9)), Values)));
    const TDotLayout Layout = DotLayout(Dots, ASize);
    if ((Dots | Digits) != (1u << ASize) - 1 || !Layout.Valid)
        return false;
    const unsigned Index = (Layout.First - 1) * 27 + (Layout.Second - Layout.First - 2) * 9 +
                           (Layout.Third - Layout.Second - 2) * 3 + (static_cast<unsigned>(ASize) - Layout.Third - 2);
    const __m128i Arranged =
        _mm_shuffle_epi8(Values, _mm_load_si128(reinterpret_cast<const __m128i*>(NumberShuffles[Index].Bytes)));
    const __m128i Weighed = _mm_maddubs_epi16(Arranged, _mm_setr_epi8(100, 10, 1, 0, 100, 10, 1, 0, 100, 10, 1, 0,
                                                                     100, 10, 1, 0));
    const __m128i Numbers = _mm_madd_epi16(Weighed, _mm_set1_epi16(1));
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(Numbers, _mm_set1_epi32(255))) != 0)
        return false;
    // The first number in the most significant byte.
    AValue = static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(_mm_shuffle_epi8(Numbers, _mm_setr_epi8(12, 8, 4, 0, -1, -1, -1, -1, -1, -1, -1, -1,
                                                                  -1, -1, -1, -1))));
    return true;
}

bool HasVectors()
{
    static const bool Has = __builtin_cpu_supports("ssse3");
    return Has;
}

#endif

}  // namespace

bool PlainStrToIP(std::string_view AText, std::uint32_t& AValue)
{
    if (AText.size() < ShortestPlain || AText.size() > LongestPlain)
        return false;
    std::uint64_t Low;
    std::uint64_t High;
    LoadPlainText(reinterpret_cast<const unsigned char*>(AText.data()), AText.size(), Low, High);
#if TESSARUNE_X86_VECTORS
    if (HasVectors())
        return PlainVectorToIP(Low, High, AText.size(), AValue);
#endif
    return PlainWordsToIP(Low, High, AText.size(), AValue);
}

bool StrictStrToIP(std::string_view AText, std::uint32_t& AValue)
{
    if (!PlainStrToIP(AText, AValue))
        return false;
    // A number's first digit is 0 only when it is the number's only digit.
    for (std::size_t Pos = 0; Pos + 1 < AText.size(); ++Pos)
        if (AText[Pos] == '0' && (Pos == 0 || AText[Pos - 1] == '.') && AText[Pos + 1] != '.')
            return false;
    return true;
}

bool Detail::PlainStrToIPByWords(std::string_view AText, std::uint32_t& AValue)
{
    if (AText.size() < ShortestPlain || AText.size() > LongestPlain)
        return false;
    std::uint64_t Low;
    std::uint64_t High;
    LoadPlainText(reinterpret_cast<const unsigned char*>(AText.data()), AText.size(), Low, High);
    return PlainWordsToIP(Low, High, AText.size(), AValue);
}

bool StrToIP(std::string_view AText, std::uint32_t& AValue)
{
    AValue = 0;
    // The plain form is read without the general rules, which give the
    // same value for it.
    if (PlainStrToIP(AText, AValue))
        return true;
    TAddressTextReader Reader;
    Reader.Feed(AText);
    return Reader.Address(AValue);
}

std::string IPToStr(std::uint32_t AIP)
{
    char Text[16];
    std::snprintf(Text, sizeof Text, "%3u.%3u.%3u.%3u", (AIP >> 24) & 0xFFu, (AIP >> 16) & 0xFFu,
                  (AIP >> 8) & 0xFFu, AIP & 0xFFu);
    return Text;
}

namespace {

// Each octet's decimal digits, padded to 4 bytes, and their number.
struct TOctetText {
    char Digits[4];
    std::uint8_t Length;
};

constexpr auto OctetTexts = [] {
    std::array<TOctetText, 256> Texts{};
    for (unsigned Octet = 0; Octet < 256; ++Octet) {
        TOctetText& Text = Texts[Octet];
        if (Octet >= 100)
            Text.Digits[Text.Length++] = static_cast<char>('0' + Octet / 100);
        if (Octet >= 10)
            Text.Digits[Text.Length++] = static_cast<char>('0' + Octet / 10 % 10);
        Text.Digits[Text.Length++] = static_cast<char>('0' + Octet % 10);
    }
    return Texts;
}();

}  // namespace

std::size_t WritePlainIP(std::uint32_t AIP, char* AText)
{
    // The first three octets' 4 bytes go out whole, the dot and the next
    // octet overwriting what lies past the digits; the last is copied by its
    // length, so that nothing is written past the 15 characters.
    char* Out = AText;
    for (int Shift = 24; Shift > 0; Shift -= 8) {
        const TOctetText& Text = OctetTexts[(AIP >> Shift) & 0xFFu];
        std::memcpy(Out, Text.Digits, 4);
        Out += Text.Length;
        *Out++ = '.';
    }
    const TOctetText& Last = OctetTexts[AIP & 0xFFu];
    std::memcpy(Out, Last.Digits, Last.Length);
    return static_cast<std::size_t>(Out + Last.Length - AText);
}

std::string PlainIPToStr(std::uint32_t AIP)
{
    char Text[LongestPlainIP];
    return std::string(Text, WritePlainIP(AIP, Text));
}

std::string RemoveBlanks(std::string AText)
{
    std::erase(AText, ' ');
    return AText;
}

}  // namespace Tessarune
