// Addresses found in free text: which runs of digits and dots are
// addresses, and where each lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "address/AddressScan.h"
#include "address/IPv6Text.h"
#include "qqwry/QQWry.h"

namespace {

using namespace Tessarune;

// Each address found, as its text in AText.
std::vector<std::string> Found(std::string_view AText, bool AIPv6 = false)
{
    std::vector<std::string> Addresses;
    ForEachAddress(AText, AIPv6, [&](const TAddressMatch& AMatch) {
        Addresses.emplace_back(AText.substr(AMatch.Offset, AMatch.Length));
    });
    return Addresses;
}

TEST(AddressScanTest, AddressesInText)
{
    const struct {
        const char* Text;
        std::vector<std::string> Addresses;
    } Cases[] = {
        {"1.2.3.4", {"1.2.3.4"}},
        {"0.0.0.0 255.255.255.255", {"0.0.0.0", "255.255.255.255"}},
        {"", {}},
        {"no address here", {}},
        // What may stand around an address.
        {"1.2.3.4:80", {"1.2.3.4"}},
        {"[1.2.3.4]", {"1.2.3.4"}},
        {"::ffff:1.2.3.4", {"1.2.3.4"}},
        {"ip=1.2.3.4,", {"1.2.3.4"}},
        {"1.2.3.4.", {"1.2.3.4"}},
        {"1.2.3.4..5", {"1.2.3.4"}},
        {".1.2.3.4", {"1.2.3.4"}},
        {"a.1.2.3.4", {"1.2.3.4"}},
        {"v1.2.3.4", {"1.2.3.4"}},
        {"1.2.3.4/24", {"1.2.3.4"}},
        {"-1.2.3.4-", {"1.2.3.4"}},
        {"1.2.3.4\t5.6.7.8\r", {"1.2.3.4", "5.6.7.8"}},
        {"中国1.2.3.4北京", {"1.2.3.4"}},
        // Runs that are no address.
        {"1.2.3.4.5", {}},
        {"0.1.2.3.4", {}},
        {"311.2.3.4", {}},
        {"1.2.3.256", {}},
        {"1.2.3.1000", {}},
        {"1234.2.3.4", {}},
        {"1.2.3", {}},
        {"1..2.3.4", {}},
        {"1.2..3.4", {}},
        {"1.2.3.4a", {"1.2.3.4"}},
        {"1. 2.3.4", {}},
        {"1.2.3.-4", {}},
        {"Chrome/120.0.6099.109", {}},
        // Product versions, as a User-Agent names them, are no address.
        {"Chrome/120.0.0.0", {}},
        {"Mozilla/5.0 (X11) Chrome/120.0.0.0 Edg/124.0.0.0 Safari/537.36", {}},
        {"\"Edg/124.0.0.0\" (Win_64/1.2.3.4; x-agent/5.6.7.8,Tool2/9.9.9.9)", {}},
        {"line one\nChrome/120.0.0.0\n", {}},
        {"GET /ip/1.2.3.4 HTTP/1.1", {"1.2.3.4"}},
        {"http://1.2.3.4/ and ?x=/5.6.7.8", {"1.2.3.4", "5.6.7.8"}},
        {"9name/1.2.3.4 _x/1.2.3.4 a.b/1.2.3.4 x=a/1.2.3.4", {"1.2.3.4", "1.2.3.4", "1.2.3.4", "1.2.3.4"}},
        {"version 1.2.3.4.5.6 then 7.8.9.10", {"7.8.9.10"}},
        // Leading zeros: up to three digits in all, read as decimal.
        {"01.02.003.4", {"01.02.003.4"}},
        {"0001.2.3.4", {}},
        {"1.2.3.0255", {}},
        // At the ends of the text and next to each other.
        {"1.2.3.4 5.6.7.8", {"1.2.3.4", "5.6.7.8"}},
        {"1.2.3.4,5.6.7.8", {"1.2.3.4", "5.6.7.8"}},
        {"1.2.3.4.5.6.7.8", {}},
        {"1.2.3.4..5.6.7.8", {"1.2.3.4", "5.6.7.8"}},
        {"x9", {}},
        {"9.", {}},
        {".9", {}},
        {"...", {}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(Found(Case.Text), Case.Addresses);
        // Texts without colons hold the same with IPv6 asked for.
        if (std::string_view(Case.Text).find(':') == std::string_view::npos) {
            EXPECT_EQ(Found(Case.Text, true), Case.Addresses);
        }
    }
}

TEST(AddressScanTest, IPv6AddressesInText)
{
    const struct {
        const char* Text;
        std::vector<std::string> WithIPv6;
        std::vector<std::string> IPv4Only;
    } Cases[] = {
        {"2001:db8::1", {"2001:db8::1"}, {}},
        {"2001:0DB8:0000:0000:0000:0000:0000:0001", {"2001:0DB8:0000:0000:0000:0000:0000:0001"}, {}},
        {"::1 fe80:: 1:2:3:4:5:6:7:8", {"::1", "fe80::", "1:2:3:4:5:6:7:8"}, {}},
        // Brackets, URLs, lists, prefixes, zones and punctuation around an address.
        {"[2001:db8::1]:443", {"2001:db8::1"}, {}},
        {"http://[2001:db8::1]/x https://[2001:db8::2]:8080/", {"2001:db8::1", "2001:db8::2"}, {}},
        {"X-Forwarded-For: 2001:db8::1, 198.51.100.7,2001:db8::2",
         {"2001:db8::1", "198.51.100.7", "2001:db8::2"},
         {"198.51.100.7"}},
        {"for=\"[2001:db8::1]\";by=2001:db8::2", {"2001:db8::1", "2001:db8::2"}, {}},
        {"2001:db8::/32 (2001:db8::1) 2001:db8::1-2001:db8::9", {"2001:db8::", "2001:db8::1", "2001:db8::1", "2001:db8::9"}, {}},
        {"fe80::1%eth0 fe80::2%25en0", {"fe80::1", "fe80::2"}, {}},
        {"ip:2001:db8::1 2001:db8::2: refused 2001:db8::3. 2001:db8::4:zz", {"2001:db8::1", "2001:db8::2", "2001:db8::3", "2001:db8::4"}, {}},
        {"中国2001:db8::1北京 Chrome/120.0.0.0 ::2\n::3\t", {"2001:db8::1", "::2", "::3"}, {}},
        // An IPv4 tail is part of the address; IPv4 addresses in runs that are no IPv6 address stay.
        {"::ffff:1.2.3.4", {"::ffff:1.2.3.4"}, {"1.2.3.4"}},
        {"::1.2.3.4 1:2:3:4:5:6:1.2.3.4", {"::1.2.3.4", "1:2:3:4:5:6:1.2.3.4"}, {"1.2.3.4", "1.2.3.4"}},
        {"2001:db8::1 1.2.3.4 ::ffff:5.6.7.8 9.9.9.9", {"2001:db8::1", "1.2.3.4", "::ffff:5.6.7.8", "9.9.9.9"}, {"1.2.3.4", "5.6.7.8", "9.9.9.9"}},
        {"::ffff:01.2.3.4", {"01.2.3.4"}, {"01.2.3.4"}},
        {"1.2.3.4:80 1.2.3.4::1", {"1.2.3.4", "1.2.3.4"}, {"1.2.3.4", "1.2.3.4"}},
        {"1:2:3:4:5:6:7:1.2.3.4", {"1.2.3.4"}, {"1.2.3.4"}},
        {"2001:db8::1.2.3.4.5 2001:db8::1.2.3 ::ffff:1.2.3.4a", {"1.2.3.4"}, {"1.2.3.4"}},
        // Whole runs or nothing.
        {"2001:db8::1:443", {"2001:db8::1:443"}, {}},
        {"2001:db8::1:54321 2001:db8::12345 12345::1", {}, {}},
        {"abcd2001:db8::1 x2001:db8::1 2001:db8::1g 2001:db8::1_ _::1", {}, {}},
        {"v1.fe80::1 fe80::1.x fe80::a.1", {}, {}},
        {"1:2:3:4:5:6:7:8:9 1:2:3:4:5:6:7 1::2::3 :::1 1:::", {}, {}},
        // No "::" alone, no names in code, no MAC addresses, times or hardware names.
        {":: [::]:80 ::: ::::", {}, {}},
        {"a::b dead::beef std::string Foo::Bar ::ffff", {}, {}},
        {"00:1a:2b:3c:4d:5e 00-1a-2b-3c-4d-5e 001a.2b3c.4d5e", {}, {}},
        {"12:34:56 12:34:56.789 [10/Oct/2000:13:55:36 -0700] 1:2", {}, {}},
        {"50:06:01:60:3b:a0:1a:2f 00:1a:2b:ff:fe:3c:4d:5e", {}, {}},
        {"5:06:01:60:3b:a0:1a:2f", {"5:06:01:60:3b:a0:1a:2f"}, {}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(Found(Case.Text, true), Case.WithIPv6);
        EXPECT_EQ(Found(Case.Text), Case.IPv4Only);
    }
}

// An IPv6 address's value is what StrToIPv6 reads from its text.
TEST(AddressScanTest, IPv6ValueIsWhatItsTextReads)
{
    const std::string Text = "a 2001:DB8::1, ::ffff:1.2.3.4 1.2.3.4 [fe80::1%eth0]";
    std::vector<TAddressMatch> Matches;
    ForEachAddress(Text, true, [&](const TAddressMatch& AMatch) { Matches.push_back(AMatch); });
    ASSERT_EQ(Matches.size(), 4u);
    for (const TAddressMatch& Match : Matches) {
        const std::string Address = Text.substr(Match.Offset, Match.Length);
        SCOPED_TRACE(Address);
        TIPv6Address Expected;
        EXPECT_EQ(Match.IPv6, StrToIPv6(Address, Expected));
        if (Match.IPv6) {
            EXPECT_EQ(Match.Value6, Expected);
            EXPECT_EQ(Match.Value, 0u);
        } else {
            EXPECT_EQ(Match.Value, 0x01020304u);
        }
    }
}

TEST(AddressScanTest, SelectedAddressesOfBothFamilies)
{
    const std::string Line = "2001:db8::1 - 1.2.3.4,::ffff:5.6.7.8\t[::2]:80 9.9.9.9";
    const struct {
        TAddressSelection Selection;
        std::vector<std::string> Addresses;
    } Cases[] = {
        {{0, false, true}, {"2001:db8::1", "1.2.3.4", "::ffff:5.6.7.8", "::2", "9.9.9.9"}},
        {{0, false, false}, {"1.2.3.4", "5.6.7.8", "9.9.9.9"}},
        {{3, false, true}, {"1.2.3.4", "::ffff:5.6.7.8"}},
        {{4, true, true}, {"::2"}},
        {{0, true, true}, {"2001:db8::1"}},
        {{0, true, false}, {"1.2.3.4"}},
        {{2, false, true}, {}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Selection.Field) + (Case.Selection.First ? " first" : "") +
                     (Case.Selection.IPv6 ? " IPv6" : ""));
        std::vector<std::string> Addresses;
        ForEachSelectedAddress(Line, Case.Selection, [&](const TAddressMatch& AMatch) {
            Addresses.push_back(Line.substr(AMatch.Offset, AMatch.Length));
        });
        EXPECT_EQ(Addresses, Case.Addresses);
    }
}

// The value is what a lookup reads from the same text, leading zeros as decimal.
TEST(AddressScanTest, ValueIsWhatLookupsRead)
{
    for (const char* Text : {"1.2.3.4", "255.255.255.255", "0.0.0.0", "010.08.009.1", "114.114.114.114"}) {
        SCOPED_TRACE(Text);
        std::vector<TAddressMatch> Matches;
        ForEachAddress(Text, [&](const TAddressMatch& AMatch) { Matches.push_back(AMatch); });
        ASSERT_EQ(Matches.size(), 1u);
        std::uint32_t Expected = 0;
        ASSERT_TRUE(TQQWry::StrToIP(Text, Expected));
        EXPECT_EQ(Matches[0].Value, Expected);
        EXPECT_EQ(Matches[0].Offset, 0u);
        EXPECT_EQ(Matches[0].Length, std::string_view(Text).size());
    }
}

// Long runs of digits and dots, and texts made of nothing else, are read in
// one pass: each address in a long text is found where it lies.
TEST(AddressScanTest, LongTexts)
{
    std::string Text;
    std::vector<std::string> Expected;
    for (int I = 0; I < 10000; ++I) {
        Text += std::string(40, '9') + "." + std::string(40, '.') + "7.7.7." + std::to_string(I % 256) + " ";
        Expected.push_back("7.7.7." + std::to_string(I % 256));
    }
    EXPECT_EQ(Found(Text), Expected);
    EXPECT_EQ(Found(std::string(100000, '1') + ".2.3.4"), std::vector<std::string>{});
    std::string Chain = "1";
    for (int I = 0; I < 50000; ++I)
        Chain += ".1";
    EXPECT_EQ(Found(Chain + " 2.2.2.2"), std::vector<std::string>{"2.2.2.2"});
}

// The rules read literally: at each position, four numbers of 1 to 3
// digits, each at most 255, joined by single dots, with nothing before or
// after that the rules forbid. Each address as its offset and length.
std::vector<std::pair<std::size_t, std::size_t>> IPv4ByTheRules(const std::string& AText)
{
    const auto Digit = [&](std::size_t APos) { return APos < AText.size() && AText[APos] >= '0' && AText[APos] <= '9'; };
    std::vector<std::pair<std::size_t, std::size_t>> Addresses;
    for (std::size_t Start = 0; Start < AText.size();) {
        const bool FreeBefore = (Start == 0 || !Digit(Start - 1)) &&
                                (Start < 2 || AText[Start - 1] != '.' || !Digit(Start - 2));
        std::size_t Pos = Start;
        bool Matched = FreeBefore;
        for (int Number = 0; Matched && Number < 4; ++Number) {
            if (Number > 0 && (Pos >= AText.size() || AText[Pos++] != '.'))
                Matched = false;
            const std::size_t First = Pos;
            while (Matched && Digit(Pos) && Pos - First < 3)
                ++Pos;
            Matched = Matched && Pos > First && std::stoi(AText.substr(First, Pos - First)) <= 255;
        }
        Matched = Matched && !Digit(Pos) && !(Pos < AText.size() && AText[Pos] == '.' && Digit(Pos + 1));
        if (Matched) {
            Addresses.emplace_back(Start, Pos - Start);
            Start = Pos;
        } else {
            ++Start;
        }
    }
    return Addresses;
}

std::vector<std::string> FoundByTheRules(const std::string& AText)
{
    std::vector<std::string> Addresses;
    for (const auto& [Offset, Length] : IPv4ByTheRules(AText))
        Addresses.push_back(AText.substr(Offset, Length));
    return Addresses;
}

// The IPv6 rules read literally, with the IPv4 addresses that lie outside
// the IPv6 ones.
std::vector<std::string> FoundWithIPv6ByTheRules(const std::string& AText)
{
    const auto At = [&](std::size_t APos) { return APos < AText.size() ? AText[APos] : '\0'; };
    const auto Digit = [](char AChar) { return AChar >= '0' && AChar <= '9'; };
    const auto Alphanumeric = [&](char AChar) { return std::isalnum(static_cast<unsigned char>(AChar)) != 0; };
    const auto InRun = [&](std::size_t APos) {
        const char Char = AText[APos];
        return std::isxdigit(static_cast<unsigned char>(Char)) || Char == ':' ||
               (Char == '.' && APos > 0 && Digit(At(APos - 1)) && Digit(At(APos + 1)));
    };
    std::vector<std::pair<std::size_t, std::size_t>> Addresses;
    for (std::size_t Pos = 0; Pos < AText.size();) {
        if (!InRun(Pos)) {
            ++Pos;
            continue;
        }
        std::size_t Start = Pos;
        std::size_t End = Pos;
        while (End < AText.size() && InRun(End))
            ++End;
        Pos = End;
        std::string Run = AText.substr(Start, End - Start);
        if (Run.size() >= 2 && Run.starts_with(':') && !Run.starts_with("::")) {
            Run.erase(0, 1);
            ++Start;
        }
        if (Run.size() >= 2 && Run.ends_with(':') && !Run.ends_with("::")) {
            Run.pop_back();
            --End;
        }
        const char Before = Start > 0 ? AText[Start - 1] : ' ';
        const char After = At(End);
        TIPv6Address Value;
        if (Alphanumeric(Before) || Before == '_' || (Before == '.' && Start >= 2 && Alphanumeric(AText[Start - 2])) ||
            Alphanumeric(After) || After == '_' || (After == '.' && Alphanumeric(At(End + 1))) ||
            !StrToIPv6(Run, Value))
            continue;
        if (Run.find("::") != std::string::npos && std::none_of(Run.begin(), Run.end(), Digit))
            continue;
        std::vector<std::string> Groups(1);
        for (const char Char : Run)
            if (Char == ':')
                Groups.emplace_back();
            else
                Groups.back() += Char;
        if (Groups.size() == 8 && std::all_of(Groups.begin(), Groups.end(), [](const std::string& AGroup) { return AGroup.size() == 2; }))
            continue;
        Addresses.emplace_back(Start, End - Start);
    }
    const std::size_t IPv6Count = Addresses.size();
    for (const auto& [Offset, Length] : IPv4ByTheRules(AText))
        if (std::none_of(Addresses.begin(), Addresses.begin() + IPv6Count, [&](const auto& AIPv6) {
                return Offset < AIPv6.first + AIPv6.second && AIPv6.first < Offset + Length;
            }))
            Addresses.emplace_back(Offset, Length);
    std::sort(Addresses.begin(), Addresses.end());
    std::vector<std::string> Texts;
    for (const auto& [Offset, Length] : Addresses)
        Texts.push_back(AText.substr(Offset, Length));
    return Texts;
}

// Random texts of digits, dots and a few other bytes, short and long (the
// finder tests 16 bytes at a time where it can, byte by byte near the end).
TEST(AddressScanTest, SameAddressesAsTheRulesReadLiterally)
{
    std::mt19937 Random(20260617);
    const std::string Alphabet = "0123456789012345....1 a:";
    for (int Case = 0; Case < 20000; ++Case) {
        std::string Text(Random() % (Case % 10 == 0 ? 400 : 40), ' ');
        for (char& C : Text)
            C = Alphabet[Random() % Alphabet.size()];
        SCOPED_TRACE(Text);
        ASSERT_EQ(Found(Text), FoundByTheRules(Text));
    }
}

// Random texts made of the pieces of addresses and what stands around them,
// short and long (colons are searched for 16 bytes at a time, byte by byte
// near the end).
TEST(AddressScanTest, SameIPv6AddressesAsTheRulesReadLiterally)
{
    std::mt19937 Random(20260618);
    const std::string Pieces[] = {"2001", "db8", "DB8", ":", ":", "::", "::", "1", "0", "12", "ffff", "a", "abcd",
                                  "12345", ".", "1.2.3.4", "255.", "01", " ", " ", ",", "[", "]", "%", "g", "_", "x.",
                                  "::ffff:", "1:2:3:4:5:6:", "-"};
    for (int Case = 0; Case < 20000; ++Case) {
        std::string Text;
        for (std::size_t Count = Random() % (Case % 10 == 0 ? 100 : 12); Count > 0; --Count)
            Text += Pieces[Random() % std::size(Pieces)];
        SCOPED_TRACE(Text);
        ASSERT_EQ(Found(Text, true), FoundWithIPv6ByTheRules(Text));
    }
}

}  // namespace
