#include "QQWry.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace Tessarune {

namespace {

constexpr std::uint32_t IndexEntrySize = 7;
// Index entries are grouped by the top 16 bits of their start address.
constexpr unsigned IndexBucketShift = 16;
constexpr std::uint32_t IndexBucketCount = 1u << (32 - IndexBucketShift);
// Texts stored below this offset would overlap the header and the first
// record's end address; a reference there reads as empty.
constexpr std::uint32_t FirstTextOffset = 12;
// Published files redirect at most a few times in a row; a longer chain is a
// loop in a damaged file.
constexpr int MaxRedirects = 16;
// Texts longer than this are decoded afresh each time rather than cached.
constexpr std::size_t MaxCachedTextLength = 4096;
constexpr std::size_t MaxTextCacheBytes = 16u << 20;
constexpr std::size_t MaxSharedLocationBytes = 16u << 20;

constexpr std::uint8_t RedirectWhole = 1;    // redirects the whole location
constexpr std::uint8_t RedirectCountry = 2;  // redirects a text; the local text follows it

bool IsRedirect(std::uint8_t AByte)
{
    return AByte == RedirectWhole || AByte == RedirectCountry;
}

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

// ---- Address text ----------------------------------------------------------

bool IsSeparatorControl(unsigned char AChar)
{
    return AChar >= 1 && AChar <= ' ';
}

// The pieces of an address text. A quoted piece is kept unquoted in Unquoted;
// the others are views into the text.
struct TAddressPieces {
    std::string_view Pieces[4];
    std::string Unquoted[4];
    int Count = 0;
};

// A quoted piece from APos, at its opening double quote, to the matching one
// ("" inside stands for "), or to the end of the text.
std::string Unquote(std::string_view AText, std::size_t& APos)
{
    std::string Piece;
    ++APos;
    while (APos < AText.size()) {
        if (AText[APos] != '"') {
            Piece += AText[APos++];
        } else if (APos + 1 < AText.size() && AText[APos + 1] == '"') {
            Piece += '"';
            APos += 2;
        } else {
            ++APos;
            break;
        }
    }
    return Piece;
}

// Cuts AText into pieces at ".", blanks and control characters. Gives up,
// returning false, as soon as there would be more than four pieces.
bool SplitAddress(std::string_view AText, TAddressPieces& APieces)
{
    AText = AText.substr(0, AText.find('\0'));
    std::size_t Pos = 0;
    const auto SkipControls = [&] {
        while (Pos < AText.size() && IsSeparatorControl(AText[Pos]))
            ++Pos;
    };
    const auto NextSlot = [&]() -> std::string_view* {
        return APieces.Count < 4 ? &APieces.Pieces[APieces.Count++] : nullptr;
    };

    SkipControls();
    while (Pos < AText.size()) {
        std::string_view* Piece = NextSlot();
        if (!Piece)
            return false;
        if (AText[Pos] == '"') {
            std::string& Unquoted = APieces.Unquoted[APieces.Count - 1];
            Unquoted = Unquote(AText, Pos);
            *Piece = Unquoted;
        } else {
            const std::size_t Start = Pos;
            while (Pos < AText.size() && static_cast<unsigned char>(AText[Pos]) > ' ' &&
                   AText[Pos] != '.')
                ++Pos;
            *Piece = AText.substr(Start, Pos - Start);
        }
        SkipControls();
        if (Pos < AText.size() && AText[Pos] == '.') {
            // A "." that ends the text leaves one more, empty, piece.
            if (Pos + 1 == AText.size() && !NextSlot())
                return false;
            ++Pos;
            SkipControls();
        }
    }
    return true;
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

// A whole number as the runtime's integer conversion reads it: leading blanks,
// an optional sign, then decimal digits within the signed 32-bit range, or
// hexadecimal digits after "$", "x", "X", "0x" or "0X", read as 32 bits.
bool ToInteger(std::string_view AText, std::int64_t& AValue)
{
    std::size_t Pos = 0;
    while (Pos < AText.size() && AText[Pos] == ' ')
        ++Pos;
    bool Negative = false;
    if (Pos < AText.size() && (AText[Pos] == '+' || AText[Pos] == '-'))
        Negative = AText[Pos++] == '-';
    std::string_view Digits = AText.substr(Pos);

    bool Hex = false;
    if (!Digits.empty() && (Digits[0] == '$' || Digits[0] == 'x' || Digits[0] == 'X')) {
        Hex = true;
        Digits.remove_prefix(1);
    } else if (Digits.size() >= 2 && Digits[0] == '0' && (Digits[1] == 'x' || Digits[1] == 'X')) {
        Hex = true;
        Digits.remove_prefix(2);
    }
    if (Digits.empty())
        return false;

    if (Hex) {
        std::uint32_t Value = 0;
        for (char C : Digits) {
            const int Digit = HexDigit(C);
            if (Digit < 0 || Value > 0x0FFFFFFFu)
                return false;
            Value = (Value << 4) | static_cast<std::uint32_t>(Digit);
        }
        if (Negative)
            Value = 0u - Value;
        AValue = static_cast<std::int32_t>(Value);
        return true;
    }

    const std::int64_t Limit = Negative ? 2147483648LL : 2147483647LL;
    std::int64_t Value = 0;
    for (char C : Digits) {
        if (C < '0' || C > '9')
            return false;
        Value = Value * 10 + (C - '0');
        if (Value > Limit)
            return false;
    }
    AValue = Negative ? -Value : Value;
    return true;
}

// An address by the general rules: four pieces, each a whole number from 0 to 255.
bool ParseAddressPieces(std::string_view AText, std::uint32_t& AValue)
{
    TAddressPieces Address;
    if (!SplitAddress(AText, Address) || Address.Count != 4)
        return false;
    for (int I = 0; I < 4; ++I) {
        std::int64_t Octet = 0;
        if (!ToInteger(Address.Pieces[I], Octet) || Octet < 0 || Octet > 255)
            return false;
        AValue += static_cast<std::uint32_t>(Octet) << (24 - 8 * I);
    }
    return true;
}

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

void RemovePublisherMarkInPlace(std::string& AText, std::string_view AMark)
{
    const char Upper = AsciiUpper(AMark[0]);
    const char Lower = AsciiLower(AMark[0]);
    const std::size_t First = std::min(AText.find(Upper), AText.find(Lower));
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

bool PlainStrToIP(std::string_view AText, std::uint32_t& AValue)
{
    // Addresses come in random lengths, so reading byte by byte would guess
    // wrong at most dots. Instead the text is read as two words: dots and
    // digits are found in all bytes at once, and each number is taken from
    // the up to three bytes before its end, weighed by the number's length.
    constexpr std::size_t ShortestPlain = 7;  // 0.0.0.0
    constexpr std::size_t LongestPlain = 15;  // 255.255.255.255
    if (AText.size() < ShortestPlain || AText.size() > LongestPlain)
        return false;
    const auto* const Source = reinterpret_cast<const unsigned char*>(AText.data());
    const std::size_t Size = AText.size();
    // The text in two words, 0 bytes after its end, read without a loop.
    std::uint64_t Low;
    std::uint64_t High = 0;
    if (Size >= 8) {
        Low = LoadLittleEndian64(Source);
        // The last eight bytes, of which those past the first eight move down.
        High = LoadLittleEndian64(Source + Size - 8) >> (8 * (LongestPlain - Size)) >> 8;
    } else {
        unsigned char Shortest[8] = {};
        std::memcpy(Shortest, Source, ShortestPlain);
        Low = LoadLittleEndian64(Shortest);
    }
    // And back in bytes, after 0 bytes that the digits of each number are
    // picked from by position.
    unsigned char Bytes[8 + 16];
    StoreLittleEndian64(Bytes, 0);
    StoreLittleEndian64(Bytes + 8, Low);
    StoreLittleEndian64(Bytes + 16, High);
    const unsigned char* const Text = Bytes + 8;
    const unsigned Dots = ByteMask(EqualBytes(Low, '.')) | ByteMask(EqualBytes(High, '.')) << 8;
    const unsigned Digits = ByteMask(DigitBytes(Low)) | ByteMask(DigitBytes(High)) << 8;
    // Digits and exactly three dots, nothing else: a 0 byte or a blank
    // inside leaves the text to the general rules.
    const unsigned AfterFirst = Dots & (Dots - 1);
    const unsigned AfterSecond = AfterFirst & (AfterFirst - 1);
    if ((Dots | Digits) != (1u << AText.size()) - 1 || AfterSecond == 0 ||
        (AfterSecond & (AfterSecond - 1)) != 0)
        return false;

    // Weights of the second and third digit from the end, by length.
    static constexpr unsigned char Tens[16] = {0, 0, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    static constexpr unsigned char Hundreds[16] = {0, 0, 0, 100, 100, 100, 100, 100,
                                                   100, 100, 100, 100, 100, 100, 100, 100};
    unsigned Bad = 0;
    const auto Number = [&](unsigned AStart, unsigned AEnd) {
        const unsigned Length = AEnd - AStart;  // below 16
        const unsigned char* const Last = Text + AEnd - 1;
        // Bytes before AStart are dots or the 0 bytes in front: weighed by 0.
        const auto DigitAt = [&](int AOffset) { return static_cast<unsigned>(Last[AOffset] - '0'); };
        const unsigned Value = DigitAt(0) + Tens[Length] * DigitAt(-1) + Hundreds[Length] * DigitAt(-2);
        Bad |= static_cast<unsigned>(Length - 1 > 2) | static_cast<unsigned>(Value > 255);
        return Value & 0xFF;
    };
    const unsigned First = std::countr_zero(Dots);
    const unsigned Second = std::countr_zero(AfterFirst);
    const unsigned Third = std::countr_zero(AfterSecond);
    const std::uint32_t Value = Number(0, First) << 24 | Number(First + 1, Second) << 16 |
                                Number(Second + 1, Third) << 8 | Number(Third + 1, AText.size());
    if (Bad)
        return false;
    AValue = Value;
    return true;
}

std::string RemoveBlanks(std::string AText)
{
    std::erase(AText, ' ');
    return AText;
}

namespace {

// The country and local text as one location: joined, publisher mark
// removed, blanks and control characters trimmed.
void JoinLocation(const std::string& ACountry, const std::string& ALocal, std::string_view AMark,
                  std::string& AAddress)
{
    AAddress.assign(ACountry).append(ALocal);
    RemovePublisherMarkInPlace(AAddress, AMark);
    TrimBlanksAndControls(AAddress);
}

}  // namespace

// ---- TQQWry ----------------------------------------------------------------

TQQWry::TQQWry(TStream& AStream, std::string_view AMark)
    : FStream(AStream), FMark((CheckPublisherMark(AMark), AMark)), FBytes(FStream)
{
    if (!LoadHeader())
        throw EQQWry();
    LoadIndexEntries();
}

TQQWry::~TQQWry() = default;

bool TQQWry::StreamReadByte(std::uint8_t& AByte)
{
    if (FPosition >= FBytes.Size())
        return false;
    AByte = static_cast<std::uint8_t>(FBytes.Data()[FPosition++]);
    return true;
}

template <std::size_t ACount>
void TQQWry::StreamReadInto(std::uint32_t& AValue)
{
    const std::size_t Count =
        FPosition < FBytes.Size() ? std::min<std::uint64_t>(ACount, FBytes.Size() - FPosition) : 0;
    const auto* Bytes = reinterpret_cast<const unsigned char*>(FBytes.Data()) + FPosition;
    if (Count == ACount) {
        std::uint32_t Value = 0;
        for (std::size_t I = 0; I < ACount; ++I)
            Value |= std::uint32_t{Bytes[I]} << (8 * I);
        if constexpr (ACount == 4)
            AValue = Value;
        else
            AValue = (AValue & ~((1u << (8 * ACount)) - 1)) | Value;
        FPosition += ACount;
        return;
    }
    for (std::size_t I = 0; I < Count; ++I) {
        const unsigned Shift = 8 * static_cast<unsigned>(I);
        AValue = (AValue & ~(0xFFu << Shift)) | (std::uint32_t{Bytes[I]} << Shift);
    }
    FPosition += Count;
}

bool TQQWry::LoadHeader()
{
    FFirstStartIp = FLastStartIp = FRecCount = 0;
    FStartIP = FEndIP = FEndIpOff = 0;
    FCountryFlag = 0;
    FCountry.clear();
    FLocal.clear();
    FSharedLocation = nullptr;

    if (FBytes.Size() < 8)
        return false;
    StreamSeek(0);
    StreamReadInto<4>(FFirstStartIp);
    StreamReadInto<4>(FLastStartIp);
    // A last offset below the first would wrap into billions of records.
    if (FLastStartIp < FFirstStartIp)
        return false;
    FRecCount = (FLastStartIp - FFirstStartIp) / IndexEntrySize;
    return FRecCount > 1;
}

void TQQWry::ReadIndex(std::uint32_t AIndex)
{
    const std::uint32_t Entry = FFirstStartIp + IndexEntrySize * AIndex;
    if (Entry + std::uint64_t{IndexEntrySize} <= FBytes.Size()) {
        // The whole entry is there: the reads below, without their checks.
        FStartIP = ValueAt(Entry, 4);
        FEndIpOff = ValueAt(Entry + 4, 3);
        FPosition = Entry + IndexEntrySize;
        return;
    }
    StreamSeek(Entry);
    StreamReadInto<4>(FStartIP);
    ReadOffset(FEndIpOff);
}

void TQQWry::ReadOffset(std::uint32_t& AValue)
{
    AValue = 0;
    StreamReadInto<3>(AValue);
}

void TQQWry::ReadEndIP()
{
    StreamSeek(FEndIpOff);
    StreamReadInto<4>(FEndIP);
    std::uint8_t Flag;
    if (StreamReadByte(Flag))
        FCountryFlag = Flag;
}

void TQQWry::ReadAddress()
{
    FSharedLocation = nullptr;
    // A mode byte 1 leads to a location that many records share.
    if (FCountryFlag == RedirectWhole && std::uint64_t{FEndIpOff} + 8 <= FBytes.Size())
        ReadSharedLocation(ValueAt(FEndIpOff + 5, 3));
    else
        DecodeAddress();
}

void TQQWry::DecodeAddress()
{
    if (IsRedirect(FCountryFlag)) {
        FCountry = ReadString(FEndIpOff + 4);
        if (FCountryFlag == RedirectCountry)
            FLocal = ReadString(FEndIpOff + 8);
        else if (FTextEnd != 0)
            // Redirected to a location written as for a plain record: the
            // local text's reference follows the country text.
            FLocal = ReadString(static_cast<std::uint32_t>(FTextEnd));
        else
            FLocal.clear();
    } else {
        FCountry = ReadString(FEndIpOff + 4);
        FLocal = ReadString(static_cast<std::uint32_t>(FPosition));
    }
}

void TQQWry::ReadSharedLocation(std::uint32_t ATarget)
{
    auto Known = FSharedLocations.find(ATarget);
    if (Known == FSharedLocations.end()) {
        DecodeAddress();
        // Whatever decoding does from here on depends on ATarget alone, but
        // for FEndIpOff, which a redirect byte 2 moves away from the record.
        const auto Number = static_cast<std::uint32_t>(FSharedLocationsByNumber.size() + 1);
        TSharedLocation Location{FCountry, FLocal, {}, FCountryFlag, FEndIpOff, Number};
        JoinLocation(FCountry, FLocal, FMark, Location.Address);
        const std::size_t Size = Location.Country.size() + Location.Local.size() + Location.Address.size();
        if (FSharedLocationBytes + Size > MaxSharedLocationBytes)
            return;
        FSharedLocationBytes += Size;
        Known = FSharedLocations.emplace(ATarget, std::move(Location)).first;
        FSharedLocationsByNumber.push_back(&Known->second);
    }
    UseSharedLocation(Known->second);
}

void TQQWry::UseSharedLocation(const TSharedLocation& ALocation)
{
    FSharedLocation = &ALocation;
    FCountryFlag = ALocation.CountryFlag;
    if (FCountryFlag == RedirectCountry)
        FEndIpOff = ALocation.EndIpOff;
}

void TQQWry::ReadRecord(std::uint32_t AIndex)
{
    ReadIndex(AIndex);
    ReadEndIP();
    ReadAddress();
}

std::string_view TQQWry::ReadString(std::uint32_t AOffset)
{
    FTextEnd = 0;
    std::uint32_t Pos = AOffset;
    for (int Hops = 0; Hops <= MaxRedirects; ++Hops) {
        StreamSeek(Pos);
        std::uint8_t Byte;
        if (!StreamReadByte(Byte))
            return {};
        if (!IsRedirect(Byte))
            return Pos >= FirstTextOffset ? ReadZString(Pos) : std::string_view();
        if (Byte == RedirectCountry) {
            FCountryFlag = RedirectCountry;
            FEndIpOff = Pos - 4;
        }
        ReadOffset(Pos);
    }
    return {};
}

std::string_view TQQWry::ReadZString(std::uint32_t AOffset)
{
    const char* const Text = FBytes.Data() + AOffset;
    const char* const Limit = FBytes.Data() + FBytes.Size();
    const char* End = Text;
    unsigned char Bits = 0;  // every byte's bits, to tell ASCII
    while (End != Limit && *End != '\0')
        Bits |= static_cast<unsigned char>(*End++);
    FPosition = FTextEnd = (End - FBytes.Data()) + (End != Limit ? 1 : 0);
    const std::string_view Bytes(Text, End - Text);
    if (Bits < 0x80)
        return Bytes;  // code page 936 keeps ASCII as it is

    if (const auto Cached = FTextCache.find(AOffset); Cached != FTextCache.end())
        return Cached->second;
    // The converter is opened on the first text that needs it: databases of
    // ASCII texts never do.
    if (!FEncoding)
        FEncoding = std::make_unique<TCP936Encoding>();
    std::string Decoded = FEncoding->Decode(Bytes);
    if (Bytes.size() > MaxCachedTextLength || FTextCacheBytes + Decoded.size() > MaxTextCacheBytes) {
        FUncachedText = std::move(Decoded);
        return FUncachedText;
    }
    FTextCacheBytes += Decoded.size();
    return FTextCache.emplace(AOffset, std::move(Decoded)).first->second;
}

bool TQQWry::FindIP(std::uint32_t AIP)
{
    if (FIndexEntries.Empty()) {
        ReadIndex(SearchIndex(AIP));
        return FindInRecord(AIP);
    }
    const std::uint32_t Index = SearchIndexBuckets(AIP);
    TIndexEntry& Entry = FIndexEntries[Index];
    if (Entry.Record & KnownLocation)
        return FindInKnownEntry(Index, AIP);
    // The entry, as ReadIndex would read it from the file.
    FStartIP = Entry.StartIP;
    FEndIpOff = Entry.Record;
    const bool Found = FindInRecord(AIP);
    if (Found && FSharedLocation && Index + 1 < FRecCount && FEndIP + 1 == FIndexEntries[Index + 1].StartIP)
        Entry.Record = KnownLocation | FSharedLocation->Number;
    return Found;
}

bool TQQWry::FindInRecord(std::uint32_t AIP)
{
    ReadEndIP();
    const bool Found = FStartIP <= AIP && AIP <= FEndIP;
    if (Found)
        ReadAddress();
    return Found;
}

bool TQQWry::FindInKnownEntry(std::uint32_t AIndex, std::uint32_t AIP)
{
    // The cursor as reading the record would leave it, but for FEndIpOff,
    // which no one reads before the next record is read.
    const TIndexEntry& Entry = FIndexEntries[AIndex];
    FStartIP = Entry.StartIP;
    FEndIP = FIndexEntries[AIndex + 1].StartIP - 1;
    FCountryFlag = RedirectWhole;
    const bool Found = FStartIP <= AIP && AIP <= FEndIP;
    if (Found)
        UseSharedLocation(*FSharedLocationsByNumber[(Entry.Record & ~KnownLocation) - 1]);
    return Found;
}

std::uint32_t TQQWry::SearchIndex(std::uint32_t AIP)
{
    std::uint32_t Lo = 0;
    std::uint32_t Hi = FRecCount;
    while (Hi - 1 > Lo) {
        const std::uint32_t Mid = (Lo + Hi) >> 1;
        ReadIndex(Mid);
        if (FStartIP == AIP)
            return Mid;
        if (FStartIP < AIP)
            Lo = Mid;
        else
            Hi = Mid;
    }
    return Lo;
}

std::uint32_t TQQWry::ValueAt(std::uint64_t AOffset, int AWidth) const
{
    const auto* Bytes = reinterpret_cast<const unsigned char*>(FBytes.Data()) + AOffset;
    std::uint32_t Value = std::uint32_t{Bytes[0]} | std::uint32_t{Bytes[1]} << 8 | std::uint32_t{Bytes[2]} << 16;
    return AWidth == 4 ? Value | std::uint32_t{Bytes[3]} << 24 : Value;
}

std::uint32_t TQQWry::EntryStartIP(std::uint32_t AIndex) const
{
    return ValueAt(FFirstStartIp + std::uint64_t{IndexEntrySize} * AIndex, 4);
}

std::uint32_t TQQWry::EntryOffset(std::uint32_t AIndex) const
{
    return ValueAt(FFirstStartIp + std::uint64_t{IndexEntrySize} * AIndex + 4, 3);
}

void TQQWry::LoadIndexEntries()
{
    if (FFirstStartIp + std::uint64_t{IndexEntrySize} * FRecCount > FBytes.Size())
        return;
    TLargeArray<TIndexEntry> Entries(FRecCount);
    std::vector<std::uint32_t> Buckets(IndexBucketCount + 1);
    std::uint32_t Bucket = 0;
    for (std::uint32_t I = 0; I < FRecCount; ++I) {
        const std::uint32_t Start = EntryStartIP(I);
        if (I > 0 && Start <= Entries[I - 1].StartIP)
            return;
        Entries[I] = {Start, EntryOffset(I)};
        while (Bucket <= Start >> IndexBucketShift)
            Buckets[Bucket++] = I;
    }
    while (Bucket <= IndexBucketCount)
        Buckets[Bucket++] = FRecCount;
    FIndexEntries = std::move(Entries);
    FIndexBuckets = std::move(Buckets);
}

std::uint32_t TQQWry::SearchIndexBuckets(std::uint32_t AIP) const
{
    // The last entry starting at or below AIP is the one before AIP's bucket
    // or one in it.
    std::uint32_t Lo = FIndexBuckets[AIP >> IndexBucketShift];
    std::uint32_t Hi = FIndexBuckets[(AIP >> IndexBucketShift) + 1];
    while (Lo < Hi) {
        const std::uint32_t Mid = (Lo + Hi) >> 1;
        if (FIndexEntries[Mid].StartIP <= AIP)
            Lo = Mid + 1;
        else
            Hi = Mid;
    }
    return Lo > 0 ? Lo - 1 : 0;
}

bool TQQWry::StrToIP(std::string_view AText, std::uint32_t& AValue)
{
    AValue = 0;
    // The plain form is read without the general rules, which give the
    // same value for it.
    return PlainStrToIP(AText, AValue) || ParseAddressPieces(AText, AValue);
}

std::string TQQWry::IPToStr(std::uint32_t AIP)
{
    char Text[16];
    std::snprintf(Text, sizeof Text, "%3u.%3u.%3u.%3u", (AIP >> 24) & 0xFFu, (AIP >> 16) & 0xFFu,
                  (AIP >> 8) & 0xFFu, AIP & 0xFFu);
    return Text;
}

bool TQQWry::Find(const std::string& AIP, std::string& AAddress)
{
    AAddress.clear();
    std::uint32_t IP = 0;
    if (!StrToIP(AIP, IP) || !FindIP(IP))
        return false;
    if (FSharedLocation)
        AAddress = FSharedLocation->Address;
    else
        JoinLocation(FCountry, FLocal, FMark, AAddress);
    return true;
}

bool TQQWry::Seek(std::uint32_t ARecIndex)
{
    if (ARecIndex >= FRecCount)
        return false;
    ReadRecord(ARecIndex);
    return true;
}

std::string TQQWry::Country() const
{
    return RemovePublisherMark(CursorCountry(), FMark);
}

std::string TQQWry::Local() const
{
    return RemovePublisherMark(CursorLocal(), FMark);
}

std::string TQQWry::Author()
{
    LoadVersionInfo();
    return FAuthor;
}

std::string TQQWry::DateTime()
{
    LoadVersionInfo();
    return FDateTime;
}

void TQQWry::LoadVersionInfo()
{
    if (!FAuthor.empty() || !FDateTime.empty())
        return;
    ReadRecord(FRecCount);
    const std::string& Edition = CursorLocal();
    FDateTime = Edition.substr(0, Edition.find(Layout::EditionSuffix));
    FAuthor = CursorCountry();
}

// ---- TQQWryFile ------------------------------------------------------------

Detail::TQQWryFileStream::TQQWryFileStream(const std::string& AFile)
    : FFile(ExpandFileName(AFile.empty() ? std::string(DefaultDatabaseName) : AFile)),
      FStream(std::make_unique<TFileStream>(FFile))
{
}

TQQWryFile::TQQWryFile(const std::string& AFile, std::string_view AMark)
    : TQQWryFileStream(AFile), TQQWry(*TQQWryFileStream::FStream, AMark)
{
}

TQQWryFile::~TQQWryFile() = default;

}  // namespace Tessarune
