#include "address/IPv6Text.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "address/AddressText.h"
#include "text/Utf8Text.h"

namespace Tessarune {

namespace {

constexpr int GroupCount = 8;
constexpr std::size_t MaxGroupDigits = 4;

// Each byte's value as a hexadecimal digit, -1 for other bytes.
constexpr auto HexDigits = [] {
    std::array<std::int8_t, 256> Digits{};
    for (int Char = 0; Char < 256; ++Char)
        Digits[Char] = static_cast<std::int8_t>(Char >= '0' && Char <= '9'   ? Char - '0'
                                                : Char >= 'a' && Char <= 'f' ? Char - 'a' + 10
                                                : Char >= 'A' && Char <= 'F' ? Char - 'A' + 10
                                                                             : -1);
    return Digits;
}();

int HexDigit(char AChar)
{
    return HexDigits[static_cast<unsigned char>(AChar)];
}

// A zone names an interface: any bytes but blanks and control characters.
bool ValidZone(std::string_view AZone)
{
    if (AZone.empty())
        return false;
    for (const char Char : AZone) {
        const auto Byte = static_cast<unsigned char>(Char);
        if (Byte <= ' ' || Byte == 0x7F)
            return false;
    }
    return true;
}

// The eight groups of an address without a zone.
bool ReadGroups(std::string_view AText, std::uint16_t (&AGroups)[GroupCount])
{
    const std::size_t Size = AText.size();
    if (Size == 0)
        return false;
    int Count = 0;
    int Gap = -1;  // the number of groups before "::"
    std::size_t Pos = 0;
    if (Size >= 2 && AText[0] == ':' && AText[1] == ':') {
        Gap = 0;
        Pos = 2;
    }
    while (Pos < Size) {
        const std::size_t GroupStart = Pos;
        unsigned Group = 0;
        for (int Digit; Pos < Size && (Digit = HexDigit(AText[Pos])) >= 0; ++Pos)
            Group = Group << 4 | static_cast<unsigned>(Digit);
        if (Pos < Size && AText[Pos] == '.') {
            // The IPv4 tail: the last 32 bits, and the text's end.
            std::uint32_t IPv4 = 0;
            if (Count > GroupCount - 2 || !StrictStrToIP(AText.substr(GroupStart), IPv4))
                return false;
            AGroups[Count++] = static_cast<std::uint16_t>(IPv4 >> 16);
            AGroups[Count++] = static_cast<std::uint16_t>(IPv4);
            break;
        }
        const std::size_t Digits = Pos - GroupStart;
        if (Digits == 0 || Digits > MaxGroupDigits || Count == GroupCount)
            return false;
        AGroups[Count++] = static_cast<std::uint16_t>(Group);
        if (Pos == Size)
            break;
        if (AText[Pos] != ':' || ++Pos == Size)
            return false;
        if (AText[Pos] == ':') {
            if (Gap >= 0)
                return false;
            Gap = Count;
            ++Pos;
        }
    }
    if (Gap < 0)
        return Count == GroupCount;
    // "::" stands for one zero group or more.
    if (Count == GroupCount)
        return false;
    const int Moved = Count - Gap;
    std::memmove(AGroups + GroupCount - Moved, AGroups + Gap, sizeof AGroups[0] * static_cast<std::size_t>(Moved));
    std::fill(AGroups + Gap, AGroups + GroupCount - Moved, std::uint16_t{0});
    return true;
}

std::uint16_t GroupAt(const TIPv6Address& AAddress, int AGroup)
{
    return static_cast<std::uint16_t>(AAddress.Bytes[2 * AGroup] << 8 | AAddress.Bytes[2 * AGroup + 1]);
}

char* WriteGroup(std::uint16_t AGroup, char* AOut)
{
    static constexpr char Digits[] = "0123456789abcdef";
    const int Nibbles = AGroup == 0 ? 1 : (std::bit_width(AGroup) + 3) / 4;
    for (int Nibble = Nibbles - 1; Nibble >= 0; --Nibble)
        *AOut++ = Digits[(AGroup >> (4 * Nibble)) & 0xF];
    return AOut;
}

}  // namespace

bool StrToIPv6(std::string_view AText, TIPv6Address& AValue, std::string_view* AZone)
{
    // A zone is rare: it is looked for only where the text is no address.
    std::uint16_t Groups[GroupCount];
    std::string_view Zone;
    if (!ReadGroups(AText, Groups)) {
        const std::size_t Percent = AText.find('%');
        if (Percent == std::string_view::npos || AZone == nullptr)
            return false;
        Zone = AText.substr(Percent + 1);
        if (!ValidZone(Zone) || !ReadGroups(AText.substr(0, Percent), Groups))
            return false;
    }
    for (int Group = 0; Group < GroupCount; ++Group) {
        AValue.Bytes[2 * Group] = static_cast<std::uint8_t>(Groups[Group] >> 8);
        AValue.Bytes[2 * Group + 1] = static_cast<std::uint8_t>(Groups[Group]);
    }
    if (AZone != nullptr)
        *AZone = Zone;
    return true;
}

std::size_t WriteIPv6(const TIPv6Address& AAddress, char* AText)
{
    char* Out = AText;
    if (std::uint32_t IPv4 = 0; IPv4Mapped(AAddress, IPv4)) {
        static constexpr std::string_view Prefix = "::ffff:";
        std::memcpy(Out, Prefix.data(), Prefix.size());
        return Prefix.size() + WritePlainIP(IPv4, Out + Prefix.size());
    }
    // The longest run of two zero groups or more, the first of equal runs.
    int RunStart = -1;
    int RunLength = 1;
    for (int Group = 0; Group < GroupCount;) {
        int End = Group;
        while (End < GroupCount && GroupAt(AAddress, End) == 0)
            ++End;
        if (End - Group > RunLength) {
            RunStart = Group;
            RunLength = End - Group;
        }
        Group = End == Group ? Group + 1 : End;
    }
    bool Colon = false;
    for (int Group = 0; Group < GroupCount; ++Group) {
        if (Group == RunStart) {
            *Out++ = ':';
            *Out++ = ':';
            Group += RunLength - 1;
            Colon = false;
            continue;
        }
        if (Colon)
            *Out++ = ':';
        Out = WriteGroup(GroupAt(AAddress, Group), Out);
        Colon = true;
    }
    return static_cast<std::size_t>(Out - AText);
}

std::string IPv6ToStr(const TIPv6Address& AAddress)
{
    char Text[LongestIPv6];
    return std::string(Text, WriteIPv6(AAddress, Text));
}

bool IPv4Mapped(const TIPv6Address& AAddress, std::uint32_t& AIPv4)
{
    for (int Byte = 0; Byte < 10; ++Byte)
        if (AAddress.Bytes[Byte] != 0)
            return false;
    if (AAddress.Bytes[10] != 0xFF || AAddress.Bytes[11] != 0xFF)
        return false;
    AIPv4 = static_cast<std::uint32_t>(AAddress.Bytes[12]) << 24 | static_cast<std::uint32_t>(AAddress.Bytes[13]) << 16 |
            static_cast<std::uint32_t>(AAddress.Bytes[14]) << 8 | AAddress.Bytes[15];
    return true;
}

TIPv6Address MapIPv4(std::uint32_t AIPv4)
{
    TIPv6Address Address;
    Address.Bytes[10] = 0xFF;
    Address.Bytes[11] = 0xFF;
    Address.Bytes[12] = static_cast<std::uint8_t>(AIPv4 >> 24);
    Address.Bytes[13] = static_cast<std::uint8_t>(AIPv4 >> 16);
    Address.Bytes[14] = static_cast<std::uint8_t>(AIPv4 >> 8);
    Address.Bytes[15] = static_cast<std::uint8_t>(AIPv4);
    return Address;
}

// Codes 0 to 32 around the text are left out.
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

}  // namespace Tessarune
