// The builder: files it writes read back to the texts it was given, repeated
// texts are shared as published files share them, bad input is refused with
// its line, and saving never leaves a partial file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "qqwry/QQWry.h"
#include "qqwry/QQWryBuilder.h"

namespace Tessarune {
namespace {

struct TRange {
    std::uint32_t Start;
    std::uint32_t End;
    std::string Country;
    std::string Local;
};

// Packs four octets with A highest, so IP(1, 0, 2, 0) is 0x01000200; each octet must be below 256
// or it spills into the one above.
std::uint32_t IP(unsigned A, unsigned B, unsigned C, unsigned D)
{
    return (A << 24) | (B << 16) | (C << 8) | D;
}

// The form IPToStr gives, with its blanks removed, which is what Find is given throughout these
// tests.
std::string Dotted(std::uint32_t AIP)
{
    return RemoveBlanks(TQQWry::IPToStr(AIP));
}

// Lines count from 1 in the order of ARanges, so a refusal names the range by its position in the
// list.
std::string BuildFile(const std::vector<TRange>& ARanges, std::string_view APublisher = "Publisher",
                      std::string_view AEdition = "2026年06月17日")
{
    TQQWryBuilder Builder(APublisher, AEdition);
    std::size_t Line = 0;
    for (const TRange& Range : ARanges)
        Builder.Add(Range.Start, Range.End, Range.Country, Range.Local, ++Line);
    return Builder.Build();
}

// Reads AWidth bytes least significant first: bytes 10 20 30 at width 3 give 0x302010; at() throws
// if the bytes run past the end.
std::uint32_t UIntAt(const std::string& ABytes, std::size_t AOffset, int AWidth)
{
    std::uint32_t Value = 0;
    for (int I = AWidth - 1; I >= 0; --I)
        Value = (Value << 8) | static_cast<unsigned char>(ABytes.at(AOffset + I));
    return Value;
}

// The byte right after the end address of range AIndex's record.
std::uint8_t ModeByte(const std::string& AFile, std::uint32_t AIndex)
{
    // The first 4 bytes of the file give where the index starts; entry AIndex is 7 bytes, a 4-byte
    // start address and a 3-byte record offset, and the record opens with its 4-byte end address.
    const std::uint32_t Record = UIntAt(AFile, UIntAt(AFile, 0, 4) + 7 * AIndex + 4, 3);
    return static_cast<std::uint8_t>(AFile.at(Record + 4));
}

// Ranges with gaps, both ends of the address space, and texts that repeat
// in every combination: whole locations, countries alone, locals alone.
std::vector<TRange> VariedRanges()
{
    const std::vector<std::string> Countries = {"中国", "美国", "", "Zürich, 瑞士", "日本 東京", "AU"};
    const std::vector<std::string> Locals = {" 电信", "", " Tsrnetwork, Inc.", " \"quoted\"", "联通 ",
                                             " ΑΘΗΝΑ αθηνα", " Москва"};
    // The fixed seed makes every run build the same ranges.
    std::mt19937 Random(17);
    std::vector<TRange> Ranges;
    std::uint32_t Start = 0;
    for (int I = 0; I < 500; ++I) {
        // End is Start + Length, so each range spans 1 to 5000 addresses.
        const std::uint32_t Length = Random() % 5000;
        std::string Local = Locals[Random() % Locals.size()];
        if (Random() % 4 == 0)
            Local += " #" + std::to_string(I);  // a text seen once
        Ranges.push_back({Start, Start + Length, Countries[Random() % Countries.size()], Local});
        // The next range starts right after this one, or in about a third of cases 1 to 1000
        // addresses later, leaving a gap; 500 ranges reach at most about 3 million, far below the
        // last range.
        Start += Length + 1 + (Random() % 3 == 0 ? Random() % 1000 + 1 : 0);
    }
    // This range ends at 0xFFFFFFFF, the last address, as the first range starts at 0.
    Ranges.push_back({IP(255, 255, 255, 0), IP(255, 255, 255, 255), "最后", " 一段"});
    return Ranges;
}

TEST(QQWryBuilderTest, EveryRangeReadsBackToTheTextsItWasGiven)
{
    const std::vector<TRange> Ranges = VariedRanges();
    TMemoryStream Stream(BuildFile(Ranges, "Tessarune 样本", "2026年06月17日"));
    TQQWry Reader(Stream);

    ASSERT_EQ(Reader.RecCount(), Ranges.size());
    for (std::uint32_t I = 0; I < Ranges.size(); ++I) {
        const TRange& Range = Ranges[I];
        SCOPED_TRACE("range " + std::to_string(I) + " starting at " + Dotted(Range.Start));
        ASSERT_TRUE(Reader.Seek(I));
        EXPECT_EQ(Reader.StartIP(), TQQWry::IPToStr(Range.Start));
        EXPECT_EQ(Reader.EndIP(), TQQWry::IPToStr(Range.End));
        EXPECT_EQ(Reader.Country(), Range.Country);
        EXPECT_EQ(Reader.Local(), Range.Local);

        // Find answers with country and local joined and trimmed of spaces at both ends: "中国" and
        // " 电信" give "中国 电信"; when both are empty, find_last_not_of gives npos, npos + 1 wraps to
        // 0, and Joined is left empty.
        std::string Joined = Range.Country + Range.Local;
        Joined.erase(0, Joined.find_first_not_of(' '));
        Joined.erase(Joined.find_last_not_of(' ') + 1);
        // The middle is taken as Start plus half the span, which cannot overflow even for the
        // range ending at 0xFFFFFFFF.
        for (std::uint32_t Address : {Range.Start, Range.End, Range.Start + (Range.End - Range.Start) / 2}) {
            std::string Location;
            EXPECT_TRUE(Reader.Find(Dotted(Address), Location));
            EXPECT_EQ(Location, Joined);
        }
        // Only where a gap follows is End + 1 outside every range; Find must then fail and clear
        // the "stale" text.
        if (I + 1 < Ranges.size() && Ranges[I + 1].Start > Range.End + 1) {
            std::string Location = "stale";
            EXPECT_FALSE(Reader.Find(Dotted(Range.End + 1), Location));
            EXPECT_EQ(Location, "");
        }
    }
    EXPECT_EQ(Reader.Author(), "Tessarune 样本");
    EXPECT_EQ(Reader.DateTime(), "2026年06月17日");
}

TEST(QQWryBuilderTest, RepeatedTextsAreSharedThroughRedirects)
{
    const std::string File = BuildFile({
        {IP(1, 0, 0, 0), IP(1, 0, 0, 255), "中国", " 电信"},  // new texts, written in place
        {IP(1, 0, 1, 0), IP(1, 0, 1, 255), "中国", " 电信"},  // whole location repeated
        {IP(1, 0, 2, 0), IP(1, 0, 2, 255), "中国", " 联通"},  // country repeated
        {IP(1, 0, 3, 0), IP(1, 0, 3, 255), "美国", " 电信"},  // local repeated
        {IP(1, 0, 4, 0), IP(1, 0, 4, 255), "中国", " 联通"},  // a mode 2 location repeated
    });
    // Range 0 writes its texts in place, so the byte after its end address is the first code page
    // 936 byte of its country; range 1 points at range 0's whole location with mode 1, range 2
    // reuses only the country with mode 2, range 3 writes its new country in place (0xC3 starts
    // 美), and range 4 points with mode 1 at range 2's location, itself a mode 2.
    const std::vector<std::uint8_t> ExpectedModes = {0xD6 /* first byte of 中 */, 1, 2, 0xC3, 1};
    for (std::uint32_t I = 0; I < ExpectedModes.size(); ++I)
        EXPECT_EQ(ModeByte(File, I), ExpectedModes[I]) << "range " << I;

    // The repeated local text of range 3 is a redirect byte 2 after the country.
    const std::uint32_t Record3 = UIntAt(File, UIntAt(File, 0, 4) + 7 * 3 + 4, 3);
    // The 4 bytes of the end address, then 美国 as two 2-byte characters and its 0 byte, make 4 + 5.
    EXPECT_EQ(File.at(Record3 + 4 + 5), '\x02');

    TMemoryStream Stream(File);
    TQQWry Reader(Stream);
    const std::vector<std::string> Expected = {"中国 电信", "中国 电信", "中国 联通", "美国 电信",
                                               "中国 联通"};
    for (std::uint32_t I = 0; I < Expected.size(); ++I) {
        std::string Location;
        // Address .9 falls inside range I's block of 256.
        EXPECT_TRUE(Reader.Find("1.0." + std::to_string(I) + ".9", Location));
        EXPECT_EQ(Location, Expected[I]);
    }
}

TEST(QQWryBuilderTest, RefusesBadRangesNamingTheLineAndStaysUsable)
{
    struct TCase {
        const char* Name;
        TRange Range;
        const char* ReasonPart;
    };
    const TCase Cases[] = {
        {"start above end", {IP(9, 0, 0, 9), IP(9, 0, 0, 1), "A", ""}, "above its end"},
        {"overlapping", {IP(5, 0, 0, 255), IP(5, 0, 1, 0), "A", ""},
         "not above the previous range, which ends at 5.0.0.255 on line 1"},
        {"unsorted", {IP(1, 0, 0, 0), IP(1, 0, 0, 1), "A", ""}, "not above the previous range"},
        {"country not in code page 936", {IP(9, 0, 0, 0), IP(9, 0, 0, 1), "ไทย", ""},
         "the country text \"ไทย\" holds U+0E44, which code page 936 lacks"},
        {"local not in code page 936", {IP(9, 0, 0, 0), IP(9, 0, 0, 1), "A", " é😀"},
         "the local text \" é😀\" holds U+1F600, which code page 936 lacks"},
        {"invalid UTF-8", {IP(9, 0, 0, 0), IP(9, 0, 0, 1), "A\xff", ""}, "is not valid UTF-8"},
        {"NUL in a text", {IP(9, 0, 0, 0), IP(9, 0, 0, 1), std::string("A\0B", 3), ""}, "NUL"},
        {"text read as a redirect", {IP(9, 0, 0, 0), IP(9, 0, 0, 1), "A", "\x02x"}, "cannot start a text"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TQQWryBuilder Builder("P", "E");
        Builder.Add(IP(5, 0, 0, 0), IP(5, 0, 0, 255), "甲", " 乙", 1);
        try {
            Builder.Add(Case.Range.Start, Case.Range.End, Case.Range.Country, Case.Range.Local, 7);
            ADD_FAILURE() << "accepted";
        } catch (const EQQWryBuild& Error) {
            EXPECT_EQ(Error.Line(), 7u);
            EXPECT_NE(Error.Reason().find(Case.ReasonPart), std::string::npos) << Error.Reason();
            // Besides the line and reason kept apart, what() must open with the line.
            EXPECT_EQ(std::string(Error.what()).rfind("line 7: ", 0), 0u) << Error.what();
        }
        Builder.Add(IP(6, 0, 0, 0), IP(6, 0, 0, 255), "丙", "", 8);
        TMemoryStream Stream(Builder.Build());
        TQQWry Reader(Stream);
        std::string Location;
        EXPECT_EQ(Reader.RecCount(), 2u);
        EXPECT_TRUE(Reader.Find("6.0.0.1", Location));
        EXPECT_EQ(Location, "丙");
    }
}

TEST(QQWryBuilderTest, RefusesVersionTextsAndFilesNoReaderWouldAccept)
{
    // The publisher and edition texts face the same code page 936 and NUL checks as the range
    // texts.
    EXPECT_THROW(TQQWryBuilder("😀", "E"), EQQWryBuild);
    EXPECT_THROW(TQQWryBuilder("P", std::string("E\0", 2)), EQQWryBuild);

    TQQWryBuilder Builder("P", "E");
    // Build refuses a builder with no range, and still refuses once a single range is added.
    EXPECT_THROW(Builder.Build(), EQQWryBuild);
    Builder.Add(IP(1, 0, 0, 0), IP(1, 0, 0, 0), "A", "", 1);
    EXPECT_THROW(Builder.Build(), EQQWryBuild);
}

TEST(QQWryBuilderTest, RefusesRecordsBeyondTheReachOfTwentyFourBitOffsets)
{
    TQQWryBuilder Builder("P", "E");
    const std::string Filler(60000, 'x');
    std::size_t Line = 0;
    // The loop has no end of its own; it stops when Add refuses a range whose record would lie at
    // 2^24 or beyond, and since Line is increased before each Add, Line is the refused range's
    // line.
    try {
        for (std::uint32_t I = 0;; ++I)
            Builder.Add(I, I, Filler + std::to_string(I), "", ++Line);
    } catch (const EQQWryBuild& Error) {
        EXPECT_EQ(Error.Line(), Line);
        EXPECT_NE(Error.Reason().find("16,777,216"), std::string::npos) << Error.Reason();
    }
    // Everything accepted before still fits, version record included.
    const std::string File = Builder.Build();
    // The entry after the last range is the version record's, and its 3-byte offset must still be
    // below 2^24.
    EXPECT_LT(UIntAt(File, UIntAt(File, 0, 4) + 7 * Builder.RangeCount() + 4, 3), 1u << 24);
    TMemoryStream Stream(File);
    TQQWry Reader(Stream);
    ASSERT_TRUE(Reader.Seek(Reader.RecCount() - 1));
    // The last accepted range, its country over 60000 bytes long, reads back whole.
    EXPECT_EQ(Reader.Country(), Filler + std::to_string(Reader.RecCount() - 1));
}

class QQWryBuilderSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own folder under a random name, so runs side by side keep apart.
        FFolder = std::filesystem::temp_directory_path() /
                  ("tessarune-builder-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    // Sorted so the comparison does not depend on the order the directory lists its entries in.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> Names;
        for (const auto& Entry : std::filesystem::directory_iterator(FFolder))
            Names.push_back(Entry.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    static std::string ReadFile(const std::filesystem::path& APath)
    {
        std::ifstream Input(APath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(Input), {});
    }

    std::filesystem::path FFolder;
};

TEST_F(QQWryBuilderSaveTest, ReplacesTheTargetWhole)
{
    const std::filesystem::path Target = FFolder / "QQWry.dat";
    std::ofstream(Target) << "old contents";
    TQQWryBuilder Builder("P", "E");
    Builder.Add(IP(1, 0, 0, 0), IP(1, 0, 0, 255), "A", "", 1);
    Builder.Add(IP(2, 0, 0, 0), IP(2, 0, 0, 255), "B", "", 2);

    Builder.Save(Target.string());

    EXPECT_EQ(ReadFile(Target), Builder.Build());
    // Only the target remains, so whatever Save writes on the way is gone afterwards.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"QQWry.dat"});
}

TEST_F(QQWryBuilderSaveTest, AFailedSaveLeavesNoPartialFileAndTheOldOneUntouched)
{
    const std::filesystem::path Target = FFolder / "QQWry.dat";
    std::ofstream(Target) << "old contents";
    TQQWryBuilder TooSmall("P", "E");
    // A builder without ranges fails as Build does, before the target is touched.
    EXPECT_THROW(TooSmall.Save(Target.string()), EQQWryBuild);

    TQQWryBuilder Builder("P", "E");
    Builder.Add(IP(1, 0, 0, 0), IP(1, 0, 0, 255), "A", "", 1);
    Builder.Add(IP(2, 0, 0, 0), IP(2, 0, 0, 255), "B", "", 2);
    // A folder in the target's place cannot be replaced by a file.
    std::filesystem::create_directory(FFolder / "busy");
    EXPECT_THROW(Builder.Save((FFolder / "busy").string()), EFCreateError);
    // A missing parent folder also fails as a file that cannot be created.
    EXPECT_THROW(Builder.Save((FFolder / "missing" / "QQWry.dat").string()), EFCreateError);

    EXPECT_EQ(ReadFile(Target), "old contents");
    // After three failed saves, the old file and the folder's entries stay exactly as they were.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"QQWry.dat", "busy"}));
}

}  // namespace
}  // namespace Tessarune
