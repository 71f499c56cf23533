// IPv6 addresses: their value, the text forms a lookup accepts (RFC 4291)
// and the one form it prints (RFC 5952).
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Tessarune {

// An IPv6 address, its 16 bytes in network order (first byte most
// significant), so that addresses compare as numbers.
struct TIPv6Address {
    std::array<std::uint8_t, 16> Bytes{};

    auto operator<=>(const TIPv6Address&) const = default;
};

// Reads an address in any text form of RFC 4291: eight groups of 1 to 4
// hexadecimal digits in either letter case joined by ":", one run of zero
// groups written "::", the last two groups written as an IPv4 address in
// its dotted form without leading zeros. With AZone, a zone after "%"
// ("fe80::1%eth0": one byte or more, no blank or control character) is
// taken too and AZone set to it (without the "%"), or to an empty text when
// there is none; without, a zone is refused. AValue and AZone are unchanged
// on false.
bool StrToIPv6(std::string_view AText, TIPv6Address& AValue, std::string_view* AZone = nullptr);

// The RFC 5952 form: lower case, no leading zeros, the longest run of two
// or more zero groups (the first of equal runs) written "::", and an
// IPv4-mapped address (::ffff:0:0/96) with its IPv4 tail dotted.
std::string IPv6ToStr(const TIPv6Address& AAddress);
// The same written to AText, which has room for LongestIPv6 characters;
// returns the length written.
std::size_t WriteIPv6(const TIPv6Address& AAddress, char* AText);
inline constexpr std::size_t LongestIPv6 = 39;  // eight groups of four digits

// Whether AAddress is IPv4-mapped (::ffff:a.b.c.d), and its IPv4 address.
bool IPv4Mapped(const TIPv6Address& AAddress, std::uint32_t& AIPv4);
// ::ffff:a.b.c.d for the IPv4 address AIPv4.
TIPv6Address MapIPv4(std::uint32_t AIPv4);

// The address of a line that a lookup takes as IPv6: the text between
// blanks and control characters, in any RFC 4291 form, a zone allowed.
bool LineIPv6(std::string_view AText, TIPv6Address& AValue);

// LineIPv6 over a line given in pieces, of any length: only the text
// between the blanks is kept, and none of it past the longest address.
class TIPv6LineReader {
public:
    void Feed(std::string_view APiece);
    bool Address(TIPv6Address& AValue) const;

private:
    // An address with a zone, and room to tell that a text is longer.
    static constexpr std::size_t MostKept = 256;

    std::string FText;
    bool FEnded = false;    // blanks came after the text
    bool FRefused = false;  // more text after those blanks, or too much
};

}  // namespace Tessarune
