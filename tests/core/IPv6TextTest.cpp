// IPv6 addresses as text: the forms read, with and without a zone, and the
// one form written.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

#include "address/IPv6Text.h"

namespace {

using namespace Tessarune;

TIPv6Address FromGroups(std::initializer_list<std::uint16_t> AGroups)
{
    TIPv6Address Address;
    std::size_t Byte = 0;
    for (const std::uint16_t Group : AGroups) {
        Address.Bytes[Byte++] = static_cast<std::uint8_t>(Group >> 8);
        Address.Bytes[Byte++] = static_cast<std::uint8_t>(Group);
    }
    return Address;
}

struct TValidCase {
    std::string Text;
    TIPv6Address Value;
    std::string Written;
    const char* Zone = nullptr;  // the zone read with one allowed; none without
};

const TValidCase ValidCases[] = {
    {"2001:db8::1", FromGroups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
    {"2001:0db8:0000:0000:0000:0000:0000:0001", FromGroups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
    {"2001:0DB8:85A3:0000:0000:8A2E:0370:7334", FromGroups({0x2001, 0xdb8, 0x85a3, 0, 0, 0x8a2e, 0x370, 0x7334}),
     "2001:db8:85a3::8a2e:370:7334"},
    {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
     FromGroups({0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}),
     "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    {"::", FromGroups({}), "::"},
    {"0:0:0:0:0:0:0:0", FromGroups({}), "::"},
    {"::1", FromGroups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
    {"1::", FromGroups({1}), "1::"},
    {"1:2:3:4:5:6:7:8", FromGroups({1, 2, 3, 4, 5, 6, 7, 8}), "1:2:3:4:5:6:7:8"},
    // "::" for a single zero group is read, never written.
    {"1:2:3:4:5:6:7::", FromGroups({1, 2, 3, 4, 5, 6, 7, 0}), "1:2:3:4:5:6:7:0"},
    {"::2:3:4:5:6:7:8", FromGroups({0, 2, 3, 4, 5, 6, 7, 8}), "0:2:3:4:5:6:7:8"},
    {"1:2:3::5:6:7:8", FromGroups({1, 2, 3, 0, 5, 6, 7, 8}), "1:2:3:0:5:6:7:8"},
    // RFC 5952's examples: one address in many forms, one form written.
    {"2001:db8:0:0:1:0:0:1", FromGroups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
    {"2001:0db8:0:0:1:0:0:1", FromGroups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
    {"2001:db8::0:1:0:0:1", FromGroups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
    {"2001:0db8::1:0:0:1", FromGroups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
    {"2001:db8:0:0:1::1", FromGroups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
    {"2001:db8:0000:0:1::1", FromGroups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
    {"2001:DB8:0:0:1::1", FromGroups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
    {"2001:db8:aaaa:bbbb:cccc:dddd:eeee:0001",
     FromGroups({0x2001, 0xdb8, 0xaaaa, 0xbbbb, 0xcccc, 0xdddd, 0xeeee, 1}), "2001:db8:aaaa:bbbb:cccc:dddd:eeee:1"},
    {"2001:db8:aaaa:bbbb:cccc:dddd:eeee:01",
     FromGroups({0x2001, 0xdb8, 0xaaaa, 0xbbbb, 0xcccc, 0xdddd, 0xeeee, 1}), "2001:db8:aaaa:bbbb:cccc:dddd:eeee:1"},
    {"2001:db8:aaaa:bbbb:cccc:dddd::1", FromGroups({0x2001, 0xdb8, 0xaaaa, 0xbbbb, 0xcccc, 0xdddd, 0, 1}),
     "2001:db8:aaaa:bbbb:cccc:dddd:0:1"},
    {"2001:db8:0:0:0::1", FromGroups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
    {"2001:db8:0::1", FromGroups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
    {"2001:db8:0:0:aaaa::1", FromGroups({0x2001, 0xdb8, 0, 0, 0xaaaa, 0, 0, 1}), "2001:db8::aaaa:0:0:1"},
    {"2001:db8:aaaa:bbbb:cccc:dddd:eeee:AaAa",
     FromGroups({0x2001, 0xdb8, 0xaaaa, 0xbbbb, 0xcccc, 0xdddd, 0xeeee, 0xaaaa}),
     "2001:db8:aaaa:bbbb:cccc:dddd:eeee:aaaa"},
    {"2001:db8:0:1:1:1:1:1", FromGroups({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},
    {"2001:0:0:1:0:0:0:1", FromGroups({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},
    {"1:0:2:0:0:3:0:0", FromGroups({1, 0, 2, 0, 0, 3, 0, 0}), "1:0:2::3:0:0"},
    // IPv4 tails; only the IPv4-mapped addresses are written with one.
    {"::ffff:1.2.3.4", FromGroups({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}), "::ffff:1.2.3.4"},
    {"::FFFF:192.0.2.1", FromGroups({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}), "::ffff:192.0.2.1"},
    {"0:0:0:0:0:ffff:c000:0201", FromGroups({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}), "::ffff:192.0.2.1"},
    {"::ffff:0:0", FromGroups({0, 0, 0, 0, 0, 0xffff, 0, 0}), "::ffff:0.0.0.0"},
    {"::ffff:255.255.255.255", FromGroups({0, 0, 0, 0, 0, 0xffff, 0xffff, 0xffff}), "::ffff:255.255.255.255"},
    {"::1.2.3.4", FromGroups({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}), "::102:304"},
    {"::0.0.0.0", FromGroups({}), "::"},
    {"1:2:3:4:5:6:1.2.3.4", FromGroups({1, 2, 3, 4, 5, 6, 0x0102, 0x0304}), "1:2:3:4:5:6:102:304"},
    {"64:ff9b::192.0.2.33", FromGroups({0x64, 0xff9b, 0, 0, 0, 0, 0xc000, 0x0221}), "64:ff9b::c000:221"},
    {"1::ffff:1.2.3.4", FromGroups({1, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}), "1::ffff:102:304"},
    // Zones, read only where allowed, are no part of the value.
    {"fe80::1%eth0", FromGroups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1", "eth0"},
    {"FE80::1%25", FromGroups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1", "25"},
    {"::ffff:1.2.3.4%x", FromGroups({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}), "::ffff:1.2.3.4", "x"},
    {"fe80::1%网卡%1", FromGroups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1", "网卡%1"},
};

TEST(IPv6TextTest, ValidForms)
{
    for (const TValidCase& Case : ValidCases) {
        SCOPED_TRACE(Case.Text);
        TIPv6Address Value;
        std::string_view Zone = "unset";
        ASSERT_TRUE(StrToIPv6(Case.Text, Value, &Zone));
        EXPECT_EQ(Value, Case.Value);
        EXPECT_EQ(Zone, Case.Zone ? Case.Zone : "");
        TIPv6Address WithoutZone;
        EXPECT_EQ(StrToIPv6(Case.Text, WithoutZone), Case.Zone == nullptr);
        EXPECT_EQ(IPv6ToStr(Value), Case.Written);
        // What is written reads back as the same address, and is written again the same.
        TIPv6Address Again;
        ASSERT_TRUE(StrToIPv6(Case.Written, Again));
        EXPECT_EQ(Again, Value);
        EXPECT_EQ(IPv6ToStr(Again), Case.Written);
    }
}

TEST(IPv6TextTest, InvalidForms)
{
    const std::string Cases[] = {
        "", ":", ":::", "::::", "1:::2", "1::2::3", "::1::", "::1:2::",
        // Too many groups or too few, too many digits.
        "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8::", "1::2:3:4:5:6:7:8", "::1:2:3:4:5:6:7:8",
        "12345::1", "1:02345::", "00000:0:0:0:0:0:0:0",
        // Single colons at the ends.
        "1:2:3:4:5:6:7:8:", ":1:2:3:4:5:6:7:8", ":1::2", "1::2:", "1:",
        // IPv4 tails: four decimal numbers without leading zeros, in the last 32 bits, ending the text.
        "::ffff:1.2.3", "::1.2.3.04", "::01.2.3.4", "::1.2.3.256", "::1.2.3.4.5", "::ffff:1.2.3.4.", "::1.2..3.4",
        "1.2.3.4", "::1.2.3.4:5", "::1.2.3.4::", "1:2:3:4:5:6:7:1.2.3.4", "1:2:3:4:5:6:7:8:1.2.3.4",
        "::a.2.3.4", "::1.2.3.a", "::1.2.3.-4", "::1.2.3.4%",
        // Other bytes.
        "g::1", "::1g", "0x1::1", "-1::", "+1::", " ::1", "::1 ", ":: 1", "1: :2", "::1\n",
        std::string("::1\0", 4), std::string("\0::1", 4), "[::1]", "::1/128", "1.2::3",
        // Zones, even where allowed: one byte or more, no blank or control character.
        "%eth0", "::1%", "fe80::1%", "fe80::1%eth 0", "fe80::1%eth0\t", "fe80::1% ", "fe80::1%\x7f",
        std::string("fe80::1%a\0b", 11), "1::2::3%eth0", "%",
    };
    const TIPv6Address Untouched = FromGroups({0xdead, 0xbeef});
    for (const std::string& Text : Cases) {
        SCOPED_TRACE(Text);
        TIPv6Address Value = Untouched;
        std::string_view Zone = "unset";
        EXPECT_FALSE(StrToIPv6(Text, Value));
        EXPECT_FALSE(StrToIPv6(Text, Value, &Zone));
        EXPECT_EQ(Value, Untouched);
        EXPECT_EQ(Zone, "unset");
    }
}

TEST(IPv6TextTest, MappedIPv4)
{
    std::uint32_t IPv4 = 0;
    EXPECT_EQ(MapIPv4(0x01020304u), FromGroups({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}));
    ASSERT_TRUE(IPv4Mapped(MapIPv4(0xC0000201u), IPv4));
    EXPECT_EQ(IPv4, 0xC0000201u);
    for (const TIPv6Address& NotMapped :
         {FromGroups({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}), FromGroups({0, 0, 0, 0, 1, 0xffff, 0x0102, 0x0304}),
          FromGroups({0, 0, 0, 0, 0, 0xfffe, 0x0102, 0x0304}), FromGroups({0x64, 0xff9b, 0, 0, 0, 0, 1, 2}),
          FromGroups({1, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304})}) {
        IPv4 = 7;
        EXPECT_FALSE(IPv4Mapped(NotMapped, IPv4)) << IPv6ToStr(NotMapped);
        EXPECT_EQ(IPv4, 7u);
    }
}

// ---- Against the C library's inet_pton and inet_ntop --------------------------

// Random addresses with runs of zero groups, some IPv4-mapped.
TIPv6Address RandomAddress(std::mt19937& ARandom)
{
    if (ARandom() % 8 == 0)
        return MapIPv4(static_cast<std::uint32_t>(ARandom()));
    TIPv6Address Address;
    for (std::size_t Group = 0; Group < 8; ++Group) {
        if (ARandom() % 2 == 0)
            continue;
        const unsigned Bits = 4 * (1 + ARandom() % 4);
        const auto Value = static_cast<std::uint16_t>(ARandom() & ((1u << Bits) - 1));
        Address.Bytes[2 * Group] = static_cast<std::uint8_t>(Value >> 8);
        Address.Bytes[2 * Group + 1] = static_cast<std::uint8_t>(Value);
    }
    return Address;
}

// One of the many texts of AAddress: any zero run (or none) as "::", leading
// zeros, either case, the last 32 bits dotted now and then.
std::string RandomText(const TIPv6Address& AAddress, std::mt19937& ARandom)
{
    std::uint16_t Groups[8];
    for (int Group = 0; Group < 8; ++Group)
        Groups[Group] = static_cast<std::uint16_t>(AAddress.Bytes[2 * Group] << 8 | AAddress.Bytes[2 * Group + 1]);
    const bool Dotted = ARandom() % 4 == 0;
    const int Written = Dotted ? 6 : 8;
    int GapStart = -1;
    int GapEnd = -1;
    for (int Start = static_cast<int>(ARandom() % 8); Start < Written && GapStart < 0; ++Start)
        if (Groups[Start] == 0 && ARandom() % 2 == 0) {
            GapStart = Start;
            GapEnd = Start + 1;
            while (GapEnd < Written && Groups[GapEnd] == 0 && ARandom() % 4 != 0)
                ++GapEnd;
        }
    std::string Text;
    for (int Group = 0; Group < Written; ++Group) {
        if (Group == GapStart) {
            Text += "::";
            Group = GapEnd - 1;
            continue;
        }
        char Digits[8];
        std::snprintf(Digits, sizeof Digits, ARandom() % 2 ? "%0*x" : "%0*X", static_cast<int>(ARandom() % 5),
                      Groups[Group]);
        if (!Text.empty() && Text.back() != ':')
            Text += ':';
        Text += Digits;
    }
    if (Dotted) {
        if (!Text.empty() && Text.back() != ':')
            Text += ':';
        Text += std::to_string(AAddress.Bytes[12]) + "." + std::to_string(AAddress.Bytes[13]) + "." +
                std::to_string(AAddress.Bytes[14]) + "." + std::to_string(AAddress.Bytes[15]);
    }
    return Text;
}

bool LibraryReads(const std::string& AText, TIPv6Address& AValue)
{
    return inet_pton(AF_INET6, AText.c_str(), AValue.Bytes.data()) == 1;
}

TEST(IPv6TextTest, ReadsWhatTheLibraryReads)
{
    std::mt19937 Random(20260618);
    for (int Case = 0; Case < 20000; ++Case) {
        const TIPv6Address Address = RandomAddress(Random);
        const std::string Text = RandomText(Address, Random);
        SCOPED_TRACE(Text);
        TIPv6Address Expected;
        ASSERT_TRUE(LibraryReads(Text, Expected));
        ASSERT_EQ(Expected, Address);
        TIPv6Address Value;
        ASSERT_TRUE(StrToIPv6(Text, Value));
        ASSERT_EQ(Value, Address);
    }
    // Texts mostly invalid, of the bytes addresses are made of.
    const std::string Alphabet = "0123456789abcdefABCDEF::::....";
    for (int Case = 0; Case < 200000; ++Case) {
        std::string Text(1 + Random() % 20, ' ');
        for (char& Char : Text)
            Char = Alphabet[Random() % Alphabet.size()];
        SCOPED_TRACE(Text);
        TIPv6Address Expected;
        TIPv6Address Value;
        const bool Valid = LibraryReads(Text, Expected);
        ASSERT_EQ(StrToIPv6(Text, Value), Valid);
        if (Valid) {
            ASSERT_EQ(Value, Expected);
        }
    }
}

// inet_ntop writes RFC 5952's form but for the deprecated IPv4-compatible
// addresses (::a.b.c.d), which it writes with an IPv4 tail.
TEST(IPv6TextTest, WritesWhatTheLibraryWrites)
{
    std::mt19937 Random(20260619);
    for (int Case = 0; Case < 20000; ++Case) {
        const TIPv6Address Address = RandomAddress(Random);
        const bool Compatible = std::all_of(Address.Bytes.begin(), Address.Bytes.begin() + 12,
                                            [](std::uint8_t AByte) { return AByte == 0; }) &&
                                (Address.Bytes[12] | Address.Bytes[13]) != 0;
        char Expected[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, Address.Bytes.data(), Expected, sizeof Expected), nullptr);
        char Written[LongestIPv6];
        const std::size_t Length = WriteIPv6(Address, Written);
        if (!Compatible) {
            ASSERT_EQ(std::string_view(Written, Length), Expected);
        }
        TIPv6Address Again;
        ASSERT_TRUE(StrToIPv6(std::string_view(Written, Length), Again)) << std::string_view(Written, Length);
        ASSERT_EQ(Again, Address);
    }
}

}  // namespace
