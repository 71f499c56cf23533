// Looking up an address: which ranges contain it, and the location text
// handed out (publisher mark removed, then trimmed).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "FileImage.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryBuilder.h"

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

// Files of other publishers carry another mark: the reader removes the one it
// is given, in any ASCII letter case, and keeps ours as any other text.
TEST(FindTest, AnotherPublishersMarkIsRemovedInstead)
{
    const std::string Ours(PublisherMark);
    const auto Image = PlainDatabase({{MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 255), "中国Ex-Mark.Example", " 北京"},
                                      {MakeIP(2, 0, 0, 0), MakeIP(2, 0, 0, 255), "中国" + Ours, " ex-mark.EXAMPLE "}},
                                     {0, 0, "作者", "2026IP数据"});
    const auto Reader = Image.Open("EX-MARK.example");
    EXPECT_EQ(Reader->Mark(), "EX-MARK.example");
    std::string Address;
    EXPECT_TRUE(Reader->Find("1.0.0.1", Address));
    EXPECT_EQ(Address, "中国 北京");
    EXPECT_TRUE(Reader->Find("2.0.0.1", Address));
    EXPECT_EQ(Address, "中国" + Ours);
    EXPECT_EQ(Reader->Local(), "  ");
}

TEST(FindTest, AMarkThatCannotBeOneIsRefused)
{
    const auto Image = PlainDatabase({{MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 255), "中国", ""},
                                      {MakeIP(2, 0, 0, 0), MakeIP(2, 0, 0, 255), "中国", ""}},
                                     {0, 0, "作者", "2026IP数据"});
    for (const std::string& Mark : {std::string(), std::string("TSR TEST"), std::string("TSR.TEST\t"),
                                   std::string("中国"), std::string("MARK\x7F"), std::string(1, '\0')}) {
        SCOPED_TRACE(Mark);
        EXPECT_THROW(Image.Open(Mark), EQQWryMark);
    }
    EXPECT_NO_THROW(Image.Open("X"));
    try {
        Image.Open("a b");
    } catch (const EQQWryMark& Error) {
        EXPECT_STREQ(Error.what(), "The publisher mark \"a b\" is not a non-empty ASCII text without blanks");
    }
}

// What a lookup leaves behind: its result and the reader's cursor.
struct TLookup {
    bool Found;
    std::string Address;
    std::string StartIP;
    std::string EndIP;
    std::string Country;
    std::string Local;
    bool operator==(const TLookup&) const = default;
};

std::ostream& operator<<(std::ostream& AStream, const TLookup& ALookup)
{
    return AStream << (ALookup.Found ? "found \"" : "not found \"") << ALookup.Address << "\" cursor "
                   << ALookup.StartIP << " - " << ALookup.EndIP << " \"" << ALookup.Country << "\" \""
                   << ALookup.Local << "\"";
}

TLookup LookUp(TQQWry& AReader, std::uint32_t AIP)
{
    TLookup Lookup;
    Lookup.Found = AReader.Find(TQQWry::IPToStr(AIP), Lookup.Address);
    Lookup.StartIP = AReader.StartIP();
    Lookup.EndIP = AReader.EndIP();
    Lookup.Country = AReader.Country();
    Lookup.Local = AReader.Local();
    return Lookup;
}

// The reader remembers what it learned about a range the first time it
// found an address there. Later lookups must leave the same result and the
// same cursor as that first one: for records that lead to shared locations,
// ranges next to each other and ranges before a gap, and lookups that find
// nothing, which keep the texts of the lookup before.
TEST(FindTest, RepeatedLookupsLeaveTheCursorAsTheFirst)
{
    const struct {
        std::uint32_t Start;
        std::uint32_t End;
        const char* Country;
        const char* Local;
    } Ranges[] = {
        {MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 255), "甲", "一"},
        {MakeIP(1, 0, 1, 0), MakeIP(1, 0, 1, 255), "乙", "一"},    // the local text shared
        {MakeIP(1, 0, 2, 0), MakeIP(1, 0, 2, 255), "甲", "一"},    // the whole location shared
        {MakeIP(1, 0, 3, 0), MakeIP(1, 0, 3, 255), "甲", "二"},    // the country text shared
        {MakeIP(1, 0, 4, 0), MakeIP(1, 0, 4, 0), "甲", "二"},      // one address
        {MakeIP(1, 0, 4, 1), MakeIP(1, 0, 9, 255), "乙", "一"},    // a gap follows
        {MakeIP(1, 0, 20, 0), MakeIP(1, 0, 20, 255), "甲", "一"},
        {MakeIP(1, 0, 21, 0), MakeIP(1, 0, 21, 255), "乙", "一"},  // the last range, then a gap
    };
    TQQWryBuilder Builder("作者", "2026年06月17日");
    std::vector<std::uint32_t> Probes;
    for (const auto& Range : Ranges) {
        Builder.Add(Range.Start, Range.End, Range.Country, Range.Local, 0);
        for (const std::uint32_t IP : {Range.Start, Range.Start + (Range.End - Range.Start) / 2, Range.End,
                                       Range.End + 1, Range.Start})
            Probes.push_back(IP);
    }
    const std::string File = Builder.Build();

    TImageReader Reader(File);
    std::vector<TLookup> First;
    for (const std::uint32_t IP : Probes)
        First.push_back(LookUp(Reader, IP));
    for (std::size_t I = 0; I < Probes.size(); ++I) {
        SCOPED_TRACE(TQQWry::IPToStr(Probes[I]));
        EXPECT_EQ(LookUp(Reader, Probes[I]), First[I]);
        if (First[I].Found) {
            TImageReader Fresh(File);
            EXPECT_EQ(LookUp(Fresh, Probes[I]), First[I]);
        }
    }
}

}  // namespace

