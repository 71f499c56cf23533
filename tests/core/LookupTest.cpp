// Lookups without a cursor: TQQWryDatabase::Lookup answers as a reader that
// has done nothing else finds, for address texts of every rendering, and
// gives the same answers from many threads at once, beside readers with
// cursors of their own on the same database.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FileImage.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryBuilder.h"
#include "qqwry/QQWryLayout.h"

namespace {

using namespace Tessarune;

// What a lookup tells about one address text.
struct TAnswer {
    bool Found = false;
    std::string Location;
    std::string Country;
    std::string Local;
    std::string Start;
    std::string End;
    bool operator==(const TAnswer&) const = default;
};

std::ostream& operator<<(std::ostream& AStream, const TAnswer& AAnswer)
{
    return AStream << (AAnswer.Found ? "found \"" : "not found \"") << AAnswer.Location << "\" " << AAnswer.Start
                   << "-" << AAnswer.End << " \"" << AAnswer.Country << "\" \"" << AAnswer.Local << "\"";
}

// What Find gives on a reader of its own that has done nothing else, and
// the cursor's fields when it found the address.
TAnswer FreshReaderAnswer(const std::shared_ptr<const TQQWryDatabase>& ADatabase, const std::string& AText)
{
    TQQWry Reader(ADatabase);
    TAnswer Answer;
    Answer.Found = Reader.Find(AText, Answer.Location);
    if (Answer.Found) {
        Answer.Country = Reader.Country();
        Answer.Local = Reader.Local();
        Answer.Start = RemoveBlanks(Reader.StartIP());
        Answer.End = RemoveBlanks(Reader.EndIP());
    }
    return Answer;
}

TAnswer AnswerOf(bool AFound, const TQQWryLocation& ALocation)
{
    TAnswer Answer;
    Answer.Found = AFound;
    EXPECT_EQ(AFound, ALocation.Found());
    Answer.Location = ALocation.Location();
    Answer.Country = ALocation.Country();
    Answer.Local = ALocation.Local();
    if (AFound) {
        Answer.Start = PlainIPToStr(ALocation.StartIP());
        Answer.End = PlainIPToStr(ALocation.EndIP());
    }
    return Answer;
}

TAnswer LookupAnswer(const TQQWryDatabase& ADatabase, const std::string& AText, TQQWryLocation& ALocation)
{
    return AnswerOf(ADatabase.Lookup(AText, ALocation), ALocation);
}

const std::string Mark(PublisherMark);

// Ranges whose records share whole locations (mode byte 1), country texts
// (mode byte 2) and local texts; texts with the publisher mark in any case
// and with blanks to trim; ranges next to each other and before gaps.
std::shared_ptr<const TQQWryDatabase> MixedDatabase()
{
    const struct {
        std::uint32_t Start;
        std::uint32_t End;
        std::string Country;
        std::string Local;
    } Ranges[] = {
        {MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 255), "中国", " 北京 "},
        {MakeIP(1, 0, 1, 0), MakeIP(1, 0, 1, 255), "美国", " 北京 "},
        {MakeIP(1, 0, 2, 0), MakeIP(1, 0, 2, 255), "中国", " 北京 "},
        {MakeIP(1, 0, 3, 0), MakeIP(1, 0, 3, 0), "中国", "上海" + Mark},
        {MakeIP(1, 0, 3, 1), MakeIP(1, 0, 9, 255), " " + Mark, "Example Net"},
        {MakeIP(1, 0, 20, 0), MakeIP(1, 0, 20, 255), "中国", " 北京 "},
        {MakeIP(8, 8, 8, 0), MakeIP(8, 8, 8, 255), "US", ""},
        {MakeIP(9, 0, 0, 0), MakeIP(9, 0, 0, 255), "Test" + Mark.substr(0, 4), Mark.substr(4) + "x"},
        {MakeIP(200, 0, 0, 0), MakeIP(255, 255, 255, 254), "美国", "T" + std::string("sr.test")},
    };
    TQQWryBuilder Builder("作者 " + Mark, "2026年06月17日");
    for (const auto& Range : Ranges)
        Builder.Add(Range.Start, Range.End, Range.Country, Range.Local, 0);
    TMemoryStream Stream(Builder.Build());
    return std::make_shared<const TQQWryDatabase>(Stream);
}

// The address texts looked up: every range's edges and neighbours, in the
// plain form and in the others that the lookup reads, and texts that are no
// address.
std::vector<std::string> ProbeTexts()
{
    std::vector<std::string> Texts = {"", "abc", "1.0.0", "1.0.0.1.2", "256.0.0.1", "1..0.1", "-1.0.0.1",
                                      "0.0.0.0", "255.255.255.255", std::string("1.0.0.1\0x", 9)};
    for (const std::uint32_t IP :
         {MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 200), MakeIP(1, 0, 1, 255), MakeIP(1, 0, 2, 9), MakeIP(1, 0, 3, 0),
          MakeIP(1, 0, 3, 1), MakeIP(1, 0, 9, 255), MakeIP(1, 0, 10, 0), MakeIP(1, 0, 19, 255), MakeIP(1, 0, 20, 0),
          MakeIP(8, 8, 8, 8), MakeIP(9, 0, 0, 7), MakeIP(200, 0, 0, 0), MakeIP(255, 255, 255, 254), 0xFFFFFFFF}) {
        const unsigned A = IP >> 24, B = IP >> 16 & 0xFF, C = IP >> 8 & 0xFF, D = IP & 0xFF;
        const auto Number = [](unsigned AValue) { return std::to_string(AValue); };
        Texts.push_back(PlainIPToStr(IP));
        Texts.push_back(IPToStr(IP));
        Texts.push_back(Number(A) + " " + Number(B) + "\t" + Number(C) + " " + Number(D));
        Texts.push_back("\"" + Number(A) + "\".\"" + Number(B) + "\".\"" + Number(C) + "\".\"" + Number(D) + "\"");
        Texts.push_back("0x" + Number(A) + "." + Number(B) + "." + Number(C) + "." + Number(D));
        Texts.push_back(PlainIPToStr(IP) + ". ");
        Texts.push_back(PlainIPToStr(IP) + ".");
    }
    return Texts;
}

TEST(LookupTest, AnswersAsAFreshReader)
{
    const auto Database = MixedDatabase();
    TQQWryLocation Location;  // one for all: nothing of one answer may stay in the next
    for (const std::string& Text : ProbeTexts()) {
        SCOPED_TRACE("\"" + Text + "\"");
        const TAnswer Expected = FreshReaderAnswer(Database, Text);
        EXPECT_EQ(LookupAnswer(*Database, Text, Location), Expected);
        std::uint32_t IP = 0;
        if (StrToIP(Text, IP)) {
            EXPECT_EQ(AnswerOf(Database->Lookup(IP, Location), Location), Expected);
        }
    }
}

// Record A has mode byte 1 and leads to X; record B's location starts in
// place at X, with a chain of as many country redirects as the layout
// follows. A spends one redirect on the way to X, so the two decode
// differently: A's country lies past the redirects it may follow.
TFileImage RedirectChainDatabase()
{
    TFileImage Image;
    std::size_t Offset = Image.PutPlainRecord(8, MakeIP(255, 255, 255, 255), "V", "E");
    const auto RecordA = static_cast<std::uint32_t>(Offset);
    const auto RecordB = RecordA + 8;
    const std::uint32_t ChainStart = RecordB + 4;
    Image.Put32(RecordA, MakeIP(1, 255, 255, 255));
    Image.PutRedirect(RecordA + 4, Layout::RedirectWhole, ChainStart);
    Image.Put32(RecordB, MakeIP(17, 255, 255, 255));
    // Each link: a country redirect to the next, then a local text.
    constexpr std::uint32_t Link = 10;
    Offset = ChainStart;
    for (int I = 0; I < Layout::MaxRedirects; ++I)
        Offset = Image.PutText(
            Image.PutRedirect(Offset, Layout::RedirectCountry, static_cast<std::uint32_t>(Offset) + Link), "LOCAL");
    Offset = Image.PutText(Offset, "COUNTRY");
    Image.PutIndex(static_cast<std::uint32_t>(Offset), {{MakeIP(1, 0, 0, 0), RecordA},
                                                        {MakeIP(17, 0, 0, 0), RecordB},
                                                        {MakeIP(255, 255, 255, 0), 8}});
    return Image;
}

TEST(LookupTest, AnAnswerNeverDependsOnWhatWasLookedUpBefore)
{
    const TFileImage Image = RedirectChainDatabase();
    const auto Fresh = [&] {
        TMemoryStream Stream(Image.Bytes());
        return std::make_shared<const TQQWryDatabase>(Stream);
    };
    const std::string A = "1.0.0.0";
    const std::string B = "17.0.0.0";
    const TAnswer AnswerA = FreshReaderAnswer(Fresh(), A);
    const TAnswer AnswerB = FreshReaderAnswer(Fresh(), B);
    ASSERT_EQ(AnswerA.Location, "LOCAL");
    ASSERT_EQ(AnswerB.Location, "COUNTRYLOCAL");
    for (const auto& Order : {std::vector{A, B}, std::vector{B, A}}) {
        SCOPED_TRACE(Order.front() + " first");
        const auto Database = Fresh();
        TQQWryLocation Location;
        TQQWry Reader(Database);
        for (const std::string& Text : Order) {
            EXPECT_EQ(LookupAnswer(*Database, Text, Location), Text == A ? AnswerA : AnswerB);
            std::string Found;
            Reader.Find(Text, Found);
            EXPECT_EQ(Found, (Text == A ? AnswerA : AnswerB).Location);
        }
    }
}

TEST(LookupTest, VersionTextsAsTheReaderGivesThem)
{
    const auto Database = MixedDatabase();
    TQQWry Reader(Database);
    EXPECT_EQ(Database->Author(), Reader.Author());
    EXPECT_EQ(Database->DateTime(), Reader.DateTime());
    EXPECT_EQ(Database->DateTime(), "2026年06月17日");
}

// Thousands of ranges, some hundreds of distinct locations, every text
// decoded from code page 936: the caches fill while threads race to fill them.
std::string ManyRangesFile()
{
    static const char* const Countries[] = {"中国", "美国", "日本", "德国", "法国", "韩国", "英国"};
    TQQWryBuilder Builder("作者", "2026年06月17日");
    std::mt19937 Random(20261215);
    std::uint32_t Start = MakeIP(1, 0, 0, 0);
    for (int I = 0; I < 20000; ++I) {
        const std::uint32_t End = Start + 255;
        const std::string Local = "网络" + std::to_string(Random() % 700) + (Random() % 9 == 0 ? Mark : "");
        Builder.Add(Start, End, Countries[Random() % std::size(Countries)], Local, 0);
        Start = End + 1 + (Random() % 4 == 0 ? 256 : 0);  // a gap now and then
    }
    return Builder.Build();
}

TEST(LookupTest, ManyThreadsAtOnceAnswerAsOne)
{
    const std::string File = ManyRangesFile();
    std::vector<std::string> Probes;
    std::mt19937 Random(7);
    for (int I = 0; I < 20000; ++I)
        Probes.push_back(PlainIPToStr(MakeIP(1, 0, 0, 0) + Random() % (30000u * 256)));

    // Expected from a database of its own, so that the shared one starts empty.
    std::vector<TAnswer> Expected;
    {
        TMemoryStream Stream(File);
        const auto Alone = std::make_shared<const TQQWryDatabase>(Stream);
        for (const std::string& Probe : Probes)
            Expected.push_back(FreshReaderAnswer(Alone, Probe));
    }

    TMemoryStream Stream(File);
    const auto Shared = std::make_shared<const TQQWryDatabase>(Stream);
    std::atomic<int> Mismatches{0};
    const auto Work = [&](unsigned ASeed, bool AWithCursor) {
        std::vector<std::size_t> Order(Probes.size());
        for (std::size_t I = 0; I < Order.size(); ++I)
            Order[I] = I;
        std::shuffle(Order.begin(), Order.end(), std::mt19937(ASeed));
        TQQWryLocation Location;
        TQQWry Reader(Shared);
        for (const std::size_t I : Order) {
            TAnswer Answer;
            if (AWithCursor) {
                Answer.Found = Reader.Find(Probes[I], Answer.Location);
                if (Answer.Found) {
                    Answer.Country = Reader.Country();
                    Answer.Local = Reader.Local();
                    Answer.Start = RemoveBlanks(Reader.StartIP());
                    Answer.End = RemoveBlanks(Reader.EndIP());
                }
            } else {
                Answer = AnswerOf(Shared->Lookup(Probes[I], Location), Location);
            }
            if (!(Answer == Expected[I]))
                ++Mismatches;
        }
    };
    std::vector<std::thread> Threads;
    for (unsigned I = 0; I < 8; ++I)
        Threads.emplace_back(Work, I, I % 4 == 3);
    for (std::thread& Thread : Threads)
        Thread.join();
    EXPECT_EQ(Mismatches.load(), 0);
}

}  // namespace
