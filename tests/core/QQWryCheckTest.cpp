// The check of whole database files: sound files, unusual but sound
// layouts, and each kind of fault, with the record or offset it names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DamagedFiles.h"
#include "FileImage.h"
#include "qqwry/QQWryCheck.h"

namespace {

using namespace Tessarune;
using namespace Tessarune::DamagedFiles;

// ---- Files of our own, besides the damaged ones ----------------------------

const TPlainRange Version = {MakeIP(255, 255, 255, 0), MakeIP(255, 255, 255, 255), "作者", "2026年06月01日IP数据"};

// Records that reach their texts in every way the layout allows: mode byte
// 1 to a location written as a plain record, mode byte 1 to a mode byte 2,
// a plain record's local text through redirect bytes 2 then 1, and mode
// byte 2 with its local text redirected into the middle of another text.
std::string UnusualButSound()
{
    TFileImage Image;
    Image.PutIndex(0x400, {{MakeIP(1, 0, 0, 0), 0x100},
                           {MakeIP(2, 0, 0, 0), 0x140},
                           {MakeIP(3, 0, 0, 0), 0x180},
                           {MakeIP(4, 0, 0, 0), 0x1C0},
                           {MakeIP(255, 255, 255, 0), 0x1E0}});
    Image.PutText(Image.PutText(0x200, "中国"), "北京");
    Image.Put32(0x100, MakeIP(1, 255, 255, 255));
    Image.PutRedirect(0x104, 1, 0x200);
    Image.Put32(0x140, MakeIP(2, 255, 255, 255));
    Image.PutRedirect(0x144, 1, 0x240);
    Image.PutRedirect(0x240, 2, 0x200);
    Image.PutText(0x244, "朝阳");
    Image.Put32(0x180, MakeIP(3, 255, 255, 255));
    Image.PutRedirect(Image.PutText(0x184, "美国"), 2, 0x2C0);
    Image.PutRedirect(0x2C0, 1, 0x300);
    Image.PutText(0x300, "上海");
    Image.Put32(0x1C0, MakeIP(4, 255, 255, 255));
    Image.PutRedirect(0x1C4, 2, 0x200);
    Image.PutRedirect(0x1C8, 1, 0x205);
    Image.PutPlainRecord(0x1E0, MakeIP(255, 255, 255, 255), "作者", "IP数据");
    return Image.Bytes();
}

// Ranges out of order: record 1 starts where record 0 does, record 2 ends
// below its start, record 3 reaches into record 4.
std::string RangesOutOfOrder()
{
    return PlainDatabase({{MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 255), "甲", ""},
                          {MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 9), "乙", ""},
                          {MakeIP(3, 0, 0, 9), MakeIP(3, 0, 0, 1), "丙", ""},
                          {MakeIP(4, 0, 0, 0), MakeIP(4, 0, 1, 0), "丁", ""},
                          {MakeIP(4, 0, 0, 255), MakeIP(4, 0, 0, 255), "戊", ""}},
                         Version)
        .Bytes();
}

std::string EditionWithoutSuffix()
{
    return PlainDatabase({{MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 255), "甲", ""},
                          {MakeIP(2, 0, 0, 0), MakeIP(2, 0, 0, 255), "乙", ""}},
                         {MakeIP(255, 255, 255, 0), MakeIP(255, 255, 255, 255), "作者", "2026年06月01日"})
        .Bytes();
}

// Standard(), its last index offset 3 bytes further: the same 3 ranges and
// the version record, and 3 bytes the reader drops.
std::string IndexNotWholeEntries()
{
    TFileImage Image;
    Image.PutBytes(0, Standard());
    Image.Put32(4, IndexAt + 3 * 7 + 3);
    return Image.Bytes();
}

// Standard(), but R0's country text through mode byte 2 to offset 9,
// inside the header.
std::string TextInsideTheHeader()
{
    TFileImage Image;
    Image.PutBytes(0, Standard());
    Image.PutRedirect(R0 + 4, 2, 9);
    return Image.Bytes();
}

// Standard(), but entry 0 leads to offset 4, inside the header.
std::string RecordInsideTheHeader()
{
    TFileImage Image;
    Image.PutBytes(0, Standard());
    Image.Put24(IndexAt + 4, 4);
    return Image.Bytes();
}

// ---- The table -------------------------------------------------------------

struct TExpected {
    std::optional<std::uint32_t> Record;
    std::uint64_t Offset;
    std::string Text;  // the start of the finding's text
    bool Warning = false;
};

struct TCheckCase {
    const char* Name;
    std::string (*Bytes)();
    std::vector<TExpected> Findings;  // all of them, in order
};

void PrintTo(const TCheckCase& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

const TCheckCase CheckCases[] = {
    {"BuiltFile", BuiltFile, {}},
    {"HandWritten", Standard, {}},
    {"UnusualButSound", UnusualButSound, {}},
    {"TruncatedInsideHeader", [] { return Cut(BuiltFile(), 7); },
     {{{}, 0, "the file holds 7 bytes, fewer than the 8 of the header"}}},
    {"TruncatedInsideIndex", [] { return Cut(BuiltFile(), BuiltIndexAt() + 2 * 7 + 4); },
     {{{}, BuiltIndexAt() + 2 * 7, "the index claims 4 ranges and the version record, but the file ends after 2 "}}},
    {"TruncatedInsideRecord", [] { return Cut(Standard(), R2 + 4); },
     {{2, IndexAt + 2 * 7 + 4, "the record offset 0x300 leads past the end of the file (772 bytes)"}}},
    {"TruncatedInsideRedirect", [] { return Cut(Standard(), R2LocalRedirect + 1); },
     {{2, R2LocalRedirect, "a redirect of the local text at 0x309 is cut short by the end of the file"},
      {2, 0, "the local text at 0x0 lies inside the header and reads as empty"}}},
    {"TruncatedInsideText", [] { return Cut(Standard(), R2Country + 2); },
     {{2, R2Country, "the country text at 0x304 runs to the end of the file without its 0 byte"},
      {2, R2Country + 2, "the local text would start at 0x306, past the end of the file (774 bytes)"}}},
    {"OffsetsPastTheEnd", OffsetsPastTheEnd,
     {{0, IndexAt + 4, "the record offset 0xffffff leads past the end of the file"},
      {1, R1 + 4, "a redirect of the country text at 0x204 leads to 0xfffff0, past the end of the file"},
      {1, R1 + 8, "a redirect of the local text at 0x208 leads to 0xffffff, past the end of the file"},
      {2, R2 + 4, "a redirect of the country text at 0x304 leads to 0xffffff, past the end of the file"}}},
    {"IndexPastTheEnd", IndexPastTheEnd,
     {{{}, 0x10000000, "the index claims 3 ranges and the version record, but the file ends after 0 "}}},
    {"RedirectLoops", RedirectLoops,
     {{0, R0 + 4, "the redirects of the country text from 0x104 loop back to 0x104; the text reads as empty"},
      {1, R1 + 4, "the redirects of the country text from 0x204 loop back to 0x220"},
      {2, R2Country + 5, "the redirects of the local text from 0x309 loop back to 0x309"}}},
    {"LongRedirectChains", LongChains,
     {{0, R0 + 9, "the redirects of the local text from 0x109 pass 16 in a row; the text reads as empty"},
      {1, R1 + 4, "the redirects of the country text from 0x204 pass 16 in a row"}}},
    {"LastIndexOffsetBelowFirst", LastIndexBelowFirst, {{{}, 4, "the last index offset "}}},
    {"IndexClaimsMoreRecordsThanTheFileHolds", IndexClaimsMoreRecords,
     {{{}, 4, "the index from "}, {{}, BuiltIndexAt() + 5 * 7, "the index claims 613566"}}},
    {"MegabyteTextWithoutZero", MegabyteTextWithoutZero,
     {{2, R2Country, "the country text at 0x304 runs to the end of the file without its 0 byte"},
      {2, R2Country + 2 * LongTextCharacters, "the local text would start at "}}},
    {"BytesNotInCodePage936", NotCodePage936,
     {{2, R2Country, "the country text at 0x304 is not code page 936: byte 0x81 at 0x309"},
      {2, R2Country + 9, "the local text at 0x30d is not code page 936: byte 0x81 at 0x30d"}}},
    // Records of 8 bytes from offset 8, the version record's 30, the index at 78.
    {"RangesOutOfOrder", RangesOutOfOrder,
     {{1, 78 + 7, "the start address 1.0.0.0 is not above the previous range's, 1.0.0.0"},
      {2, 8 + 2 * 8, "the end address 3.0.0.1 lies below the start address 3.0.0.9"},
      {3, 8 + 3 * 8, "the end address 4.0.1.0 is not below the next range's start, 4.0.0.255"}}},
    {"EditionWithoutSuffix", EditionWithoutSuffix,
     {{2, 8 + 2 * 8, "the edition text \"2026年06月01日\" lacks \"IP数据\"", true}}},
    {"IndexNotWholeEntries", IndexNotWholeEntries,
     {{{}, 4, "the index from 0x8 to 0x20 is not a whole number of 7-byte entries; no reader opens the file"}}},
    {"TextInsideTheHeader", TextInsideTheHeader,
     {{0, 9, "the country text at 0x9 lies inside the header and reads as empty"}}},
    // The record's end address is the header's last index offset, its mode
    // byte and texts the index's first bytes.
    {"RecordInsideTheHeader", RecordInsideTheHeader,
     {{0, IndexAt + 4, "the record offset 0x4 leads into the header"},
      {0, 4, "the end address 0.0.0.29 lies below the start address 1.0.0.0"},
      {0, 8, "the country text at 0x8 lies inside the header"},
      {0, 9, "the local text at 0x9 lies inside the header"}}},
};

class QQWryCheckTest : public testing::TestWithParam<TCheckCase> {};

TEST_P(QQWryCheckTest, FindsEachFaultWhereItLies)
{
    const TCheckCase& Case = GetParam();
    const TQQWryCheckReport Report = CheckQQWry(Case.Bytes());
    std::vector<std::string> Found;
    for (const TQQWryFinding& Finding : Report.Findings)
        Found.push_back((Finding.Warning ? "warning " : "problem ") +
                        (Finding.Record ? "record " + std::to_string(*Finding.Record) : std::string("file")) +
                        " offset " + std::to_string(Finding.Offset) + ": " + Finding.Text);
    SCOPED_TRACE(testing::PrintToString(Found));
    std::uint64_t Warnings = 0;
    for (const TExpected& Expected : Case.Findings)
        Warnings += Expected.Warning;
    EXPECT_EQ(Report.Problems, Case.Findings.size() - Warnings);
    EXPECT_EQ(Report.Warnings, Warnings);
    ASSERT_EQ(Report.Findings.size(), Case.Findings.size());
    for (std::size_t I = 0; I < Case.Findings.size(); ++I) {
        const TExpected& Expected = Case.Findings[I];
        const TQQWryFinding& Finding = Report.Findings[I];
        SCOPED_TRACE(Expected.Text);
        EXPECT_EQ(Finding.Warning, Expected.Warning);
        EXPECT_EQ(Finding.Record, Expected.Record);
        EXPECT_EQ(Finding.Offset, Expected.Offset);
        EXPECT_EQ(Finding.Text.rfind(Expected.Text, 0), 0u) << Finding.Text;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, QQWryCheckTest, testing::ValuesIn(CheckCases),
                         [](const testing::TestParamInfo<TCheckCase>& AInfo) { return AInfo.param.Name; });

// Every fault is counted; the first ones of each kind are listed.
TEST(QQWryCheckListTest, CountsAllAndListsTheFirst)
{
    std::vector<TPlainRange> Ranges;
    for (int I = 0; I < 30; ++I)
        Ranges.push_back({MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 0), "甲", ""});
    const std::string Bytes = PlainDatabase(Ranges, {MakeIP(255, 255, 255, 0), MakeIP(255, 255, 255, 255), "作者", ""}).Bytes();
    const TQQWryCheckReport Report = CheckQQWry(Bytes, 5);
    EXPECT_EQ(Report.Records, 30u);
    EXPECT_EQ(Report.Problems, 29u);
    EXPECT_EQ(Report.Warnings, 1u);
    ASSERT_EQ(Report.Findings.size(), 6u);
    for (std::size_t I = 0; I < 5; ++I)
        EXPECT_EQ(Report.Findings[I].Record, I + 1);
    EXPECT_TRUE(Report.Findings[5].Warning);
}

}  // namespace
