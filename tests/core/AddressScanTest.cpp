// Addresses found in free text: which runs of digits and dots are
// addresses, and where each lies.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "address/AddressScan.h"
#include "qqwry/QQWry.h"

namespace {

using namespace Tessarune;

// Each address found, as its text in AText.
std::vector<std::string> Found(std::string_view AText)
{
    std::vector<std::string> Addresses;
    ForEachAddress(AText, [&](const TAddressMatch& AMatch) {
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
// after that the rules forbid.
std::vector<std::string> FoundByTheRules(const std::string& AText)
{
    const auto Digit = [&](std::size_t APos) { return APos < AText.size() && AText[APos] >= '0' && AText[APos] <= '9'; };
    std::vector<std::string> Addresses;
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
            Addresses.push_back(AText.substr(Start, Pos - Start));
            Start = Pos;
        } else {
            ++Start;
        }
    }
    return Addresses;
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

}  // namespace
