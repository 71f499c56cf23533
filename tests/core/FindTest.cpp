// Looking up an address: which ranges contain it, and the location text
// handed out (publisher mark removed, then trimmed).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "FileImage.h"
#include "QQWry.h"

namespace {

using namespace Tessarune;

const TPlainRange Version = {MakeIP(255, 255, 255, 0), MakeIP(255, 255, 255, 255), "作者",
                             "2026年06月17日IP数据"};

TEST(FindTest, RangeBoundariesAndGaps)
{
    const auto Reader = PlainDatabase({{MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 255), "甲", ""},
                                       {MakeIP(1, 0, 1, 0), MakeIP(1, 0, 3, 255), "乙", "北京"},
                                       {MakeIP(2, 0, 0, 0), MakeIP(2, 0, 0, 0), "丙", ""},
                                       {MakeIP(100, 0, 0, 0), MakeIP(200, 0, 0, 0), "丁", " 海淀"},
                                       {MakeIP(224, 0, 0, 0), MakeIP(239, 255, 255, 255), "戊", ""}},
                                      Version)
                            .Open();
    ASSERT_EQ(Reader->RecCount(), 5u);

    const struct {
        const char* Text;
        bool Found;
        const char* Address;
    } Cases[] = {
        {"0.0.0.0", false, ""},
        {"0.255.255.255", false, ""},  // below the first range
        {"1.0.0.0", true, "甲"},        // start
        {"1.0.0.128", true, "甲"},      // inside
        {"1.0.0.255", true, "甲"},      // end
        {"1.0.1.0", true, "乙北京"},    // start of the adjacent range; texts joined directly
        {"1.0.2.7", true, "乙北京"},
        {"1.0.3.255", true, "乙北京"},
        {"1.0.4.0", false, ""},  // gap
        {"1.255.255.255", false, ""},
        {"2.0.0.0", true, "丙"},  // a range of one address
        {"2.0.0.1", false, ""},
        {"99.255.255.255", false, ""},
        {"100.0.0.0", true, "丁 海淀"},
        {"150.1.2.3", true, "丁 海淀"},
        {"200.0.0.0", true, "丁 海淀"},
        {"200.0.0.1", false, ""},
        {"224.0.0.0", true, "戊"},
        {"239.255.255.255", true, "戊"},
        {"240.0.0.0", false, ""},  // above the last range
        {"255.255.255.0", false, ""},  // the version record's range
        {"255.255.255.255", false, ""},
        // Any text StrToIP accepts.
        {" 1 0 0 5 ", true, "甲"},
        {"\"1\".0.$3.0x10", true, "乙北京"},
        {"1.0.0.1.", false, ""},
        {"", false, ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        std::string Address = "stale";
        EXPECT_EQ(Reader->Find(Case.Text, Address), Case.Found);
        EXPECT_EQ(Address, Case.Address);
    }
}

// Every start, inside and end address of many ranges is found with its own
// text, and every address in a gap is not.
TEST(FindTest, ManyRanges)
{
    constexpr std::uint32_t Count = 300;
    constexpr std::uint32_t Step = 0x20000;  // a range of 0x10000 addresses, then a gap as long
    std::vector<TPlainRange> Ranges;
    for (std::uint32_t I = 0; I < Count; ++I)
        Ranges.push_back({I * Step, I * Step + 0xFFFF, "第" + std::to_string(I) + "段", ""});
    const auto Reader = PlainDatabase(Ranges, {Count * Step, 0xFFFFFFFF, "作者", "IP数据"}).Open();
    ASSERT_EQ(Reader->RecCount(), Count);

    std::string Address;
    for (std::uint32_t I = 0; I < Count; ++I) {
        SCOPED_TRACE("range " + std::to_string(I));
        const std::string Text = "第" + std::to_string(I) + "段";
        for (const std::uint32_t IP : {I * Step, I * Step + 0x1234, I * Step + 0xFFFF}) {
            EXPECT_TRUE(Reader->Find(TQQWry::IPToStr(IP), Address));
            EXPECT_EQ(Address, Text);
        }
        for (const std::uint32_t IP : {I * Step + 0x10000, I * Step + 0x1FFFF})
            EXPECT_FALSE(Reader->Find(TQQWry::IPToStr(IP), Address));
    }
}

std::string LowerCase(std::string AText)
{
    for (char& Char : AText)
        Char = static_cast<char>(std::tolower(static_cast<unsigned char>(Char)));
    return AText;
}

// Upper and lower case in turn: "AbCd...".
std::string MixedCase(std::string AText)
{
    for (std::size_t I = 0; I < AText.size(); ++I) {
        const auto Char = static_cast<unsigned char>(AText[I]);
        AText[I] = static_cast<char>(I % 2 == 0 ? std::toupper(Char) : std::tolower(Char));
    }
    return AText;
}

TEST(FindTest, PublisherMarkRemovedThenTrimmed)
{
    const std::string Mark(PublisherMark);
    const std::string Lower = LowerCase(Mark);
    const std::string Mixed = MixedCase(Mark);
    const std::string Head = Mark.substr(0, 4);
    const std::string Tail = Mark.substr(4);
    ASSERT_NE(Lower, Mixed);
    const struct {
        std::string Country;
        std::string Local;
        std::string Address;
    } Cases[] = {
        {Mark, "", ""},
        {" " + Lower + " ", "\t", ""},
        {"中国" + Mark, "", "中国"},
        {Mark + "中国" + Mixed, Lower + " 北京", "中国 北京"},
        // A mark made whole only by joining the two texts.
        {"前" + Head, Tail + "后", "前后"},
        // Trimmed after the mark is gone.
        {Mark, " 北京", "北京"},
        {"中国 ", Mark, "中国"},
        {"A " + Mark + " B", "", "A  B"},
        // Codes 0 to 32 are trimmed, others are not.
        {"\x1F\t\r\n 中国", " 北京\x1F ", "中国 北京"},
        {"中国", "北京\x7F", "中国北京\x7F"},
        {"\u3000中国", "", "\u3000中国"},
        {"中国", "北京", "中国北京"},
        {"", "", ""},
    };

    // Case I is the range (I + 1).0.0.0 to (I + 1).0.0.255.
    const auto CaseCount = static_cast<std::uint32_t>(std::size(Cases));
    std::vector<TPlainRange> Ranges;
    for (std::uint32_t I = 0; I < CaseCount; ++I)
        Ranges.push_back({MakeIP(I + 1, 0, 0, 0), MakeIP(I + 1, 0, 0, 255), Cases[I].Country, Cases[I].Local});
    const auto Reader = PlainDatabase(Ranges, Version).Open();

    for (std::uint32_t I = 0; I < CaseCount; ++I) {
        SCOPED_TRACE("case " + std::to_string(I));
        std::string Address = "stale";
        EXPECT_TRUE(Reader->Find(std::to_string(I + 1) + ".0.0.9", Address));
        EXPECT_EQ(Address, Cases[I].Address);
    }
}

}  // namespace
