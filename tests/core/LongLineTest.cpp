// Lines too long to hold: a stream gives them in pieces, and lookup,
// annotate and extract write exactly what they write for the same lines
// held whole, and the addresses found in the pieces, IPv6 ones too, are
// those of the whole line. Small blocks make every line here a long one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FileImage.h"
#include "address/AddressScan.h"
#include "batch/LineWork.h"
#include "qqwry/QQWryBuilder.h"

namespace {

using namespace Tessarune;

std::shared_ptr<const TQQWryDatabase> SmallDatabase()
{
    TQQWryBuilder Builder("作者", "2026年06月17日");
    Builder.Add(MakeIP(1, 0, 0, 0), MakeIP(1, 255, 255, 255), "甲国", "一城", 0);
    Builder.Add(MakeIP(8, 8, 8, 0), MakeIP(8, 8, 8, 255), "乙国", "二城", 0);
    static TMemoryStream Stream;
    Stream = TMemoryStream(Builder.Build());
    return std::make_shared<const TQQWryDatabase>(Stream);
}

const std::string Texts[] = {
    "GET /ip/1.2.3.4 Chrome/120.0.0.0 from 8.8.8.8,x\n",
    // A product's name longer than what a piece keeps of the line before.
    "(" + std::string(100, 'A') + "/1.2.3.4 and #" + std::string(100, 'B') + "/1.2.3.5\n",
    std::string(70, 'x') + "9" + std::string(70, '_') + "/1.2.3.6 q" + std::string(80, '-') + "/8.8.8.8\n",
    // Runs of digits and dots longer than any address.
    std::string(100, '1') + ".2.3.4 8.8.8.8\n",
    [] {
        std::string Dots;
        for (int I = 0; I < 60; ++I)
            Dots += "1.";
        return Dots + "1 8.8.8.9 1.2.3.4.";
    }(),
    // Lookup's forms: endless blanks or zeros, a NUL, quotes.
    "1" + std::string(200, ' ') + ".2.3.4\n" + "8.8.8." + std::string(90, '0') + "8\n",
    std::string("8.8.8.8\0junk", 12) + std::string(50, 'z') + "\n",
    "\"1\".\"" + std::string(40, ' ') + "2\".3.4\n",
    // What CSV quotes, JSON escapes and TSV shows.
    "a,\"b\" 8.8.8.8 " + std::string(60, ',') + "\t\x01\n",
    [] {
        std::string Text;
        for (int I = 0; I < 30; ++I)
            Text += "中文é";
        return Text + " 8.8.8.8 \xff\xfe\xe4\xb8 1.0.0.1 \xf0\x9f\x98\x80" + Text + "\n";
    }(),
    // Fields, CR LF ends, short lines around a long one, no LF at the end.
    "  x\t8.8.8.8   1.0.0.1  y 1.0.0.2 " + std::string(50, ' ') + "8.8.8.7\n",
    "8.8.8.8\r\n1.0.0.1 abc\r\n" + std::string(90, 'q') + " 1.0.0.3\r\n\r\n1.0.0.4",
    std::string(50, '\r') + "\n" + std::string(50, ' ') + "1.0.0.9 " + std::string(50, '\r'),
};

// IPv6 addresses: the longest, with the punctuation around it; runs of hex
// digits and colons longer than any address; addresses that a letter joins
// far after the line's start.
const std::string IPv6Texts[] = {
    "[2001:db8::1]:443 GET http://[fe80::1]/x from ::ffff:1.2.3.4,8.8.8.8 2001:db8::1:zz fe80::2%eth0\n",
    ":1111:2222:3333:4444:5555:6666:255.255.255.255: " + std::string(70, ' ') +
        "[1111:2222:3333:4444:5555:6666:255.255.255.255]:1\n",
    std::string(100, 'a') + "::1 " + std::string(100, 'b') + ":2::3 " + std::string(100, '1') + "::1 ::2\n",
    std::string(100, ':') + "1::2 " + std::string(100, '0') + ":" + std::string(60, '0') + " 2001:db8::1\n",
    std::string(100, 'x') + "d::1 " + std::string(100, 'q') + ".fe80::1 " + std::string(100, '_') + "::3 ::4\n",
    [] {
        std::string Run;
        for (int I = 0; I < 40; ++I)
            Run += "1.2.";
        return Run + "3::ffff:1.2.3.4 1.2.3.4::1 ::ffff:1.2.3.4\n";
    }(),
    [] {
        std::string Times;
        for (int I = 0; I < 20; ++I)
            Times += "12:34:56.789 00:1a:2b:3c:4d:5e 50:06:01:60:3b:a0:1a:2f ";
        return Times + "2001:db8::1\n";
    }(),
    [] {
        std::string List = "X-Forwarded-For: ";
        for (int I = 0; I < 20; ++I)
            List += "2001:db8::" + std::to_string(I) + ", 198.51.100." + std::to_string(I) + ",";
        return List + "\n";
    }(),
};

const std::size_t BlockSizes[] = {1, 2, 3, 5, 8, 13, 33, 64};

using TRun = std::function<void(TLineSource& AInput, TLineSink& AOutput, unsigned AThreads)>;

// What ARun writes for AText held whole, and for AText read from a stream
// in blocks of each size, on one thread and on two.
void ExpectSameForPieces(const TRun& ARun)
{
    std::vector<std::string> AllTexts(std::begin(Texts), std::end(Texts));
    AllTexts.insert(AllTexts.end(), std::begin(IPv6Texts), std::end(IPv6Texts));
    for (const std::string& Text : AllTexts) {
        SCOPED_TRACE(Text.substr(0, 40));
        std::string Whole;
        TMemoryLines Memory(Text);
        TStringSink WholeSink(Whole);
        ARun(Memory, WholeSink, 1);
        for (const std::size_t BlockSize : BlockSizes)
            for (const unsigned Threads : {1u, 2u}) {
                std::FILE* File = fmemopen(const_cast<char*>(Text.data()), Text.size(), "rb");
                ASSERT_NE(File, nullptr);
                TStreamLines Stream(File, false, BlockSize);
                std::string Pieces;
                TStringSink PiecesSink(Pieces);
                ARun(Stream, PiecesSink, Threads);
                std::fclose(File);
                ASSERT_EQ(Pieces, Whole) << "blocks of " << BlockSize << ", " << Threads << " threads";
            }
    }
}

TEST(LongLineTest, LookupWritesWhatItWritesForWholeLines)
{
    const auto Database = SmallDatabase();
    const TLocationRowOptions RowsCases[] = {
        {TFormat::Text, AllLocationFields(), TTextEncoding::Utf8},
        {TFormat::Tsv, AllLocationFields(), TTextEncoding::Utf8},
        {TFormat::Csv, *ParseLocationFields("reason,input,location"), TTextEncoding::Utf8},
        {TFormat::Csv, *ParseLocationFields("input"), TTextEncoding::Utf8},
        {TFormat::Jsonl, AllLocationFields(), TTextEncoding::CP936},
    };
    for (const TLocationRowOptions& Rows : RowsCases) {
        SCOPED_TRACE("format " + std::to_string(static_cast<int>(Rows.Format)));
        ExpectSameForPieces([&](TLineSource& AInput, TLineSink& AOutput, unsigned AThreads) {
            LookupLines(TDatabaseSet::Of(Database), AInput, AOutput, AThreads, Rows);
        });
    }
}

TEST(LongLineTest, AnnotateAndExtractFindWhatTheyFindInWholeLines)
{
    const auto Database = SmallDatabase();
    const TAddressSelection Selections[] = {{0, false}, {2, false}, {0, true}, {3, true}, {9, false}};
    for (const bool OnlyAddresses : {false, true})
        for (const TAddressSelection& Selection : Selections) {
            SCOPED_TRACE((OnlyAddresses ? "extract, field " : "annotate, field ") + std::to_string(Selection.Field) +
                         (Selection.First ? ", first" : ""));
            TAnnotationOptions Options;
            Options.OnlyAddresses = OnlyAddresses;
            Options.Rows.Format = TFormat::Jsonl;
            Options.Selection = Selection;
            ExpectSameForPieces([&](TLineSource& AInput, TLineSink& AOutput, unsigned AThreads) {
                AnnotateLines(*TDatabaseSet::Of(Database), AInput, AOutput, Options, AThreads);
            });
        }
}

struct TFound {
    std::size_t Offset;
    std::size_t Length;
    bool IPv6;
    std::uint32_t Value;
    TIPv6Address Value6;

    bool operator==(const TFound&) const = default;
};

TFound Found(const TAddressMatch& AMatch, std::size_t AOffset)
{
    return {AMatch.Offset + AOffset, AMatch.Length, AMatch.IPv6, AMatch.Value, AMatch.Value6};
}

// The addresses of each line in pieces of each size, against those of the
// line whole, with IPv6 addresses and without.
TEST(LongLineTest, PiecesHoldTheAddressesOfWholeLines)
{
    std::vector<std::string> Lines;
    const auto AddLines = [&](const std::string& AText) {
        for (std::size_t Start = 0; Start <= AText.size();) {
            const std::size_t End = std::min(AText.find('\n', Start), AText.size());
            Lines.push_back(AText.substr(Start, End - Start));
            Start = End + 1;
        }
    };
    std::for_each(std::begin(Texts), std::end(Texts), AddLines);
    std::for_each(std::begin(IPv6Texts), std::end(IPv6Texts), AddLines);
    const TAddressSelection Selections[] = {{0, false, true}, {2, false, true}, {0, true, true}, {3, true, true},
                                            {9, false, true}, {0, false, false}, {2, true, false}};
    for (const std::string& Line : Lines)
        for (const TAddressSelection& Selection : Selections) {
            SCOPED_TRACE(Line.substr(0, 60) + " (field " + std::to_string(Selection.Field) +
                         (Selection.First ? ", first" : "") + (Selection.IPv6 ? ", IPv6)" : ")"));
            std::vector<TFound> Whole;
            ForEachSelectedAddress(Line, Selection, [&](const TAddressMatch& AMatch) { Whole.push_back(Found(AMatch, 0)); });
            for (const std::size_t PieceSize : BlockSizes) {
                TPiecewiseAddresses Addresses(Selection);
                std::vector<TFound> Pieces;
                std::string Settled;
                std::vector<TAddressMatch> Matches;
                for (std::size_t Start = 0;; Start += PieceSize) {
                    const bool Last = Start + PieceSize >= Line.size();
                    const std::string_view Part =
                        Addresses.Feed(std::string_view(Line).substr(std::min(Start, Line.size()), PieceSize), Last, Matches);
                    for (const TAddressMatch& Match : Matches)
                        Pieces.push_back(Found(Match, Settled.size()));
                    Settled += Part;
                    if (Last)
                        break;
                }
                ASSERT_EQ(Settled, Line) << "pieces of " << PieceSize;
                ASSERT_TRUE(Pieces == Whole) << "pieces of " << PieceSize << ": " << Pieces.size() << " addresses, "
                                             << Whole.size() << " in the whole line";
            }
        }
}

// The blocks of a stream: pieces of a long line hold no LF and end in no CR,
// and the lines they count are the lines that end in them.
TEST(LongLineTest, StreamCutsLongLinesIntoPieces)
{
    const std::string Text = "ab\r\r\r\ncdefgh\nij";
    std::FILE* File = fmemopen(const_cast<char*>(Text.data()), Text.size(), "rb");
    TStreamLines Stream(File, false, 2);
    TLargeArray<char> Spare;
    struct TSeen {
        std::string Lines;
        bool Continued, Unfinished;
        std::uint64_t FirstLine;
        std::size_t LineCount;
        bool operator==(const TSeen&) const = default;
    };
    std::vector<TSeen> Seen;
    for (TLineBlock Block; Stream.NextBlock(Spare, Block);)
        Seen.push_back({std::string(Block.Lines), Block.Continued, Block.Unfinished, Block.FirstLine, Block.LineCount});
    std::fclose(File);
    // A CR that may end the line waits for the next block; a line at the
    // input's end ends with an empty rest.
    const std::vector<TSeen> Expected = {
        {"ab", false, true, 0, 0}, {"\r", true, true, 0, 0},  {"\r\r\n", true, false, 0, 1},
        {"cd", false, true, 1, 0}, {"ef", true, true, 1, 0},   {"gh", true, true, 1, 0},
        {"\n", true, false, 1, 1}, {"ij", false, true, 2, 0}, {"", true, false, 2, 1},
    };
    ASSERT_EQ(Seen.size(), Expected.size());
    for (std::size_t I = 0; I < Seen.size(); ++I)
        EXPECT_TRUE(Seen[I] == Expected[I]) << "block " << I;
}

}  // namespace
