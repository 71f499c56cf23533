// The reader over damaged database files (DamagedFiles.h): cut short at
// every part of the layout, offsets past the end, redirect loops and long
// chains, an unusable header, an index that the file does not hold whole, a
// text of megabytes without its 0 byte, and bytes that are not code page 936.
//
// Each file either fails to open with "LoadHeader Error" or opens; then Find,
// Seek, Author and DateTime all return, with the results listed for the
// case. Every lookup reads a bounded number of bytes and redirects, so each
// case finishes well inside the test's time limit.
//
// A file cut short still reads as far as it goes: a value cut short keeps the
// bytes that the cursor held before, and a text reference that is cut short or
// leads past the end is an empty text.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "DamagedFiles.h"
#include "FileImage.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryBuilder.h"

namespace {

using namespace Tessarune;
using namespace Tessarune::DamagedFiles;

std::string PlainAddress(std::uint32_t AIP)
{
    return RemoveBlanks(TQQWry::IPToStr(AIP));
}

// ---- The table -------------------------------------------------------------

enum class TOutcome {
    Found,        // found, with Text
    NotFound,     // not found
    EmptyIfFound, // found or not, with an empty text
};

struct TLookup {
    std::uint32_t IP;
    TOutcome Outcome;
    std::string Text;
};

// ARange's start, an address inside it, and its end, all with one outcome.
std::vector<TLookup> Range(std::uint32_t AStart, TOutcome AOutcome, const std::string& AText = {})
{
    return {{AStart, AOutcome, AText}, {AStart + 0x80, AOutcome, AText}, {AStart + 0xFF, AOutcome, AText}};
}

std::vector<TLookup> Join(std::initializer_list<std::vector<TLookup>> AParts)
{
    std::vector<TLookup> All;
    for (const std::vector<TLookup>& Part : AParts)
        All.insert(All.end(), Part.begin(), Part.end());
    return All;
}

const std::string Edition = "2026年06月01日";
// The first three ranges of Standard() as they read when whole.
const std::vector<TLookup> StandardR0R1 =
    Join({Range(MakeIP(1, 0, 0, 0), TOutcome::Found, "中国北京"), Range(MakeIP(2, 0, 0, 0), TOutcome::Found, "中国上海")});

struct TDamagedCase {
    const char* Name;
    std::string (*Bytes)();
    bool Opens;
    std::vector<TLookup> Lookups;
    // Nothing: whatever the reader makes of the damaged version record.
    std::optional<std::string> Author;
    std::optional<std::string> DateTime;
};

void PrintTo(const TDamagedCase& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

const TDamagedCase DamagedCases[] = {
    {"WholeFiles", Standard, true,
     Join({StandardR0R1, Range(MakeIP(3, 0, 0, 0), TOutcome::Found, "美国北京"),
           {{MakeIP(0, 255, 255, 255), TOutcome::NotFound, ""}, {MakeIP(3, 0, 1, 0), TOutcome::NotFound, ""}}}),
     "Tessarune", Edition},
    {"TruncatedInsideHeader", [] { return Cut(BuiltFile(), 7); }, false, {}, {}, {}},
    // Entries 0 and 1 whole, entry 2 with its start address only, the rest
    // gone: the index no longer lies in the file.
    {"TruncatedInsideIndex", [] { return Cut(BuiltFile(), BuiltIndexAt() + 2 * 7 + 4); }, false, {}, {}, {}},
    // R2 keeps its end address only.
    {"TruncatedInsideRecord", [] { return Cut(Standard(), R2 + 4); }, true,
     Join({StandardR0R1, Range(MakeIP(3, 0, 0, 0), TOutcome::Found, "")}), "Tessarune", Edition},
    // R2's local reference keeps its redirect byte only: the offset reads as
    // 0, where no text can be.
    {"TruncatedInsideRedirect", [] { return Cut(Standard(), R2LocalRedirect + 1); }, true,
     Join({StandardR0R1, Range(MakeIP(3, 0, 0, 0), TOutcome::Found, "美国")}), "Tessarune", Edition},
    // R2's country text keeps "美" and loses "国" and its 0 byte.
    {"TruncatedInsideText", [] { return Cut(Standard(), R2Country + 2); }, true,
     Join({StandardR0R1, Range(MakeIP(3, 0, 0, 0), TOutcome::Found, "美")}), "Tessarune", Edition},
    {"OffsetsPastTheEnd", OffsetsPastTheEnd, true,
     Join({Range(MakeIP(1, 0, 0, 0), TOutcome::EmptyIfFound), Range(MakeIP(2, 0, 0, 0), TOutcome::Found, ""),
           Range(MakeIP(3, 0, 0, 0), TOutcome::Found, "")}),
     "Tessarune", Edition},
    {"IndexPastTheEnd", IndexPastTheEnd, false, {}, {}, {}},
    {"RedirectLoops", RedirectLoops, true,
     Join({Range(MakeIP(1, 0, 0, 0), TOutcome::Found, ""), Range(MakeIP(2, 0, 0, 0), TOutcome::Found, ""),
           Range(MakeIP(3, 0, 0, 0), TOutcome::Found, "美国")}),
     "Tessarune", Edition},
    {"LongRedirectChains", LongChains, true,
     Join({Range(MakeIP(1, 0, 0, 0), TOutcome::Found, "美国"), Range(MakeIP(2, 0, 0, 0), TOutcome::Found, ""),
           Range(MakeIP(3, 0, 0, 0), TOutcome::Found, "美国终点")}),
     "Tessarune", Edition},
    {"LastIndexOffsetBelowFirst", LastIndexBelowFirst, false, {}, {}, {}},
    {"IndexClaimsMoreRecordsThanTheFileHolds", IndexClaimsMoreRecords, false, {}, {}, {}},
    {"MegabyteTextWithoutZero", MegabyteTextWithoutZero, true,
     Join({StandardR0R1, Range(MakeIP(3, 0, 0, 0), TOutcome::Found, RepeatedLong())}), "Tessarune", Edition},
    // ICU's table for code page 936 reads 0xFF as the private-use U+F8F5; a
    // lead byte without its trail byte becomes U+FFFD, and the blank after it
    // stays.
    {"BytesNotInCodePage936", NotCodePage936, true,
     Join({StandardR0R1, Range(MakeIP(3, 0, 0, 0), TOutcome::Found, "中\uF8F5国\uFFFD !\uFFFD")}), "Tessarune",
     Edition},
};

// ---- The checks ------------------------------------------------------------

void ExpectLookup(TQQWry& AReader, const TLookup& ALookup)
{
    std::string Address = "earlier";
    const bool Found = AReader.Find(PlainAddress(ALookup.IP), Address);
    SCOPED_TRACE(PlainAddress(ALookup.IP));
    if (!Found) {
        EXPECT_EQ(Address, "");
    }
    switch (ALookup.Outcome) {
    case TOutcome::Found:
        EXPECT_TRUE(Found);
        // A megabyte text is not worth printing in full.
        EXPECT_TRUE(Address == ALookup.Text) << "[" << Address.substr(0, 200) << "]";
        break;
    case TOutcome::NotFound:
        EXPECT_FALSE(Found);
        break;
    case TOutcome::EmptyIfFound:
        EXPECT_EQ(Address, "");
        break;
    }
}

// Every record by number where there are few; the first and last thousand
// and a thousand between where there are millions.
std::vector<std::uint32_t> RecordNumbers(std::uint32_t ACount)
{
    constexpr std::uint32_t Few = 3000;
    std::vector<std::uint32_t> Numbers;
    if (ACount <= Few) {
        for (std::uint32_t I = 0; I < ACount; ++I)
            Numbers.push_back(I);
        return Numbers;
    }
    for (std::uint32_t I = 0; I < Few / 3; ++I) {
        Numbers.push_back(I);
        Numbers.push_back(ACount - 1 - I);
        Numbers.push_back(static_cast<std::uint32_t>(std::uint64_t{ACount} * I / (Few / 3)));
    }
    return Numbers;
}

class DamagedFileTest : public testing::TestWithParam<TDamagedCase> {};

TEST_P(DamagedFileTest, OpensOrFailsThenEveryRequestReturns)
{
    const TDamagedCase& Case = GetParam();
    const std::string Bytes = Case.Bytes();
    if (!Case.Opens) {
        try {
            TImageReader Reader(Bytes);
            FAIL() << "opened, with " << Reader.RecCount() << " records";
        } catch (const EQQWry& AError) {
            EXPECT_STREQ(AError.what(), "LoadHeader Error");
        }
        return;
    }
    TImageReader Reader(Bytes);

    for (const TLookup& Lookup : Case.Lookups)
        ExpectLookup(Reader, Lookup);

    // Any address, found or not, whatever the cursor held before.
    std::vector<std::uint32_t> Addresses = {0, 0xFFFFFFFF};
    for (const TLookup& Lookup : Case.Lookups) {
        Addresses.push_back(Lookup.IP - 1);
        Addresses.push_back(Lookup.IP + 1);
    }
    std::mt19937 Random(20260601);
    for (int I = 0; I < 500; ++I)
        Addresses.push_back(static_cast<std::uint32_t>(Random()));
    for (const std::uint32_t IP : Addresses) {
        std::string Address = "earlier";
        if (!Reader.Find(PlainAddress(IP), Address)) {
            EXPECT_EQ(Address, "") << PlainAddress(IP);
        }
    }

    for (const std::uint32_t Number : RecordNumbers(Reader.RecCount())) {
        ASSERT_TRUE(Reader.Seek(Number)) << Number;
        EXPECT_EQ(Reader.StartIP().size(), 15u);
        EXPECT_EQ(Reader.EndIP().size(), 15u);
        Reader.Country();
        Reader.Local();
    }
    for (const std::uint32_t Number : {Reader.RecCount(), Reader.RecCount() + 1, std::uint32_t{0xFFFFFFFF}})
        EXPECT_FALSE(Reader.Seek(Number)) << Number;

    for (int Twice = 0; Twice < 2; ++Twice) {
        const std::string Author = Reader.Author();
        const std::string DateTime = Reader.DateTime();
        if (Case.Author) {
            EXPECT_EQ(Author, *Case.Author);
        }
        if (Case.DateTime) {
            EXPECT_EQ(DateTime, *Case.DateTime);
        }
    }

    // The same answers after all that moving of the cursor.
    for (const TLookup& Lookup : Case.Lookups)
        ExpectLookup(Reader, Lookup);
}

// The lookup without a cursor answers as a reader that has done nothing
// else: a reader that has may keep, in values cut short, bytes of what it
// read before.
TEST_P(DamagedFileTest, LookupWithoutCursorAnswersAsAFreshReader)
{
    const TDamagedCase& Case = GetParam();
    if (!Case.Opens)
        return;
    TMemoryStream Stream(Case.Bytes());
    const auto Database = std::make_shared<const TQQWryDatabase>(Stream);
    std::vector<std::uint32_t> Addresses = {0, 0xFFFFFFFF};
    for (const TLookup& Lookup : Case.Lookups)
        for (const std::uint32_t IP : {Lookup.IP - 1, Lookup.IP, Lookup.IP + 1})
            Addresses.push_back(IP);
    TQQWryLocation Location;
    for (int Round = 0; Round < 2; ++Round)  // the second with what the first taught the database
        for (const std::uint32_t IP : Addresses) {
            SCOPED_TRACE(PlainAddress(IP));
            TQQWry Fresh(Database);
            std::string Expected;
            const bool Found = Fresh.Find(PlainAddress(IP), Expected);
            ASSERT_EQ(Database->Lookup(IP, Location), Found);
            EXPECT_TRUE(Location.Location() == Expected) << "[" << Location.Location().substr(0, 200) << "]";
            if (Found) {
                EXPECT_TRUE(Location.Country() == Fresh.Country());
                EXPECT_TRUE(Location.Local() == Fresh.Local());
                EXPECT_EQ(PlainIPToStr(Location.StartIP()), RemoveBlanks(Fresh.StartIP()));
                EXPECT_EQ(PlainIPToStr(Location.EndIP()), RemoveBlanks(Fresh.EndIP()));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFileTest, testing::ValuesIn(DamagedCases),
                         [](const testing::TestParamInfo<TDamagedCase>& AInfo) { return AInfo.param.Name; });

// ---- Caches on a file made to fill them -----------------------------------

// A million ranges whose records lead through mode byte 1 to a million
// distinct locations, each an empty text: the top byte, 0, of the record's
// own end address.
std::string DistinctEmptyLocations()
{
    constexpr std::uint32_t Ranges = 1000000;
    constexpr std::uint32_t RecordsAt = 8;
    constexpr std::uint32_t VersionRecordAt = RecordsAt + 8 * Ranges;
    constexpr std::uint32_t IndexStart = VersionRecordAt + 8;
    std::string Bytes(IndexStart + 7 * (Ranges + 1), '\0');
    const auto Put = [&](std::size_t AOffset, std::uint32_t AValue, int AWidth) {
        for (int I = 0; I < AWidth; ++I)
            Bytes[AOffset + I] = static_cast<char>(AValue >> (8 * I));
    };
    Put(0, IndexStart, 4);
    Put(4, IndexStart + 7 * Ranges, 4);
    for (std::uint32_t I = 0; I < Ranges; ++I) {
        const std::uint32_t Record = RecordsAt + 8 * I;
        Put(Record, 16 * I + 15, 4);
        Put(Record + 4, 1, 1);
        Put(Record + 5, Record + 3, 3);
        Put(IndexStart + 7 * I, 16 * I, 4);
        Put(IndexStart + 7 * I + 4, Record, 3);
    }
    Put(VersionRecordAt, 0xFFFFFFFF, 4);
    Put(VersionRecordAt + 4, 'A', 1);  // "A", then the empty edition
    Put(IndexStart + 7 * Ranges, 0xFFFFFF00, 4);
    Put(IndexStart + 7 * Ranges + 4, VersionRecordAt, 3);
    return Bytes;
}

std::size_t HeapInUse()
{
    const struct mallinfo2 Info = mallinfo2();
    return Info.uordblks + Info.hblkhd;
}

// Each cached location counts at least its own size, empty texts or not, so
// the caches stay within their bound however many locations a walk meets.
TEST(DamagedFileCacheTest, ManyEmptyLocationsStayWithinTheCacheBound)
{
    TImageReader Reader(DistinctEmptyLocations());
    ASSERT_EQ(Reader.RecCount(), 1000000u);
    const std::size_t Before = HeapInUse();
    std::string Address;
    for (std::uint32_t I = 0; I < Reader.RecCount(); ++I) {
        ASSERT_TRUE(Reader.Seek(I));
        ASSERT_TRUE(Reader.Find(PlainAddress(16 * I + 1), Address));
        ASSERT_EQ(Address, "");
    }
    const std::size_t Grown = HeapInUse() - Before;
    EXPECT_LT(Grown, 48u << 20) << (Grown >> 20) << " MiB";
    EXPECT_LE(Reader.Database()->CacheBytes(), (32u << 20) + (16u << 20) + (8u << 20));
}

// ---- A file changed after it was opened ------------------------------------

enum class TChange { Truncated, Rewritten, Deleted };

const char* NameOf(TChange AChange)
{
    switch (AChange) {
    case TChange::Truncated:
        return "Truncated";
    case TChange::Rewritten:
        return "Rewritten";
    case TChange::Deleted:
        return "Deleted";
    }
    return "";
}

void PrintTo(TChange AChange, std::ostream* AStream)
{
    *AStream << NameOf(AChange);
}

class DamagedAfterOpenTest : public testing::TestWithParam<TChange> {
protected:
    void SetUp() override
    {
        std::random_device Random;
        FDirectory = std::filesystem::temp_directory_path() /
                     ("tessarune-damaged-" + std::to_string(Random()) + std::to_string(Random()));
        ASSERT_TRUE(std::filesystem::create_directory(FDirectory));
    }

    void TearDown() override
    {
        std::error_code Ignored;
        std::filesystem::remove_all(FDirectory, Ignored);
    }

    std::filesystem::path FDirectory;
};

// The answers to every range's start, middle and end, the neighbours and a
// few others, and the version texts.
std::vector<std::string> Answers(TQQWry& AReader)
{
    std::vector<std::string> All;
    for (const std::uint32_t First : {1u, 2u, 3u, 4u, 5u})
        for (const std::uint32_t IP :
             {MakeIP(First, 0, 0, 0) - 1, MakeIP(First, 0, 0, 0), MakeIP(First, 0, 0, 0x80), MakeIP(First, 0, 0, 0xFF)}) {
            std::string Address;
            const bool Found = AReader.Find(PlainAddress(IP), Address);
            All.push_back(PlainAddress(IP) + (Found ? " found " : " not found ") + Address);
        }
    for (std::uint32_t I = 0; I < AReader.RecCount(); ++I) {
        AReader.Seek(I);
        All.push_back(AReader.StartIP() + AReader.EndIP() + AReader.Country() + AReader.Local());
    }
    All.push_back(AReader.Author());
    All.push_back(AReader.DateTime());
    return All;
}

TEST_P(DamagedAfterOpenTest, LookupsAnswerAsBefore)
{
    const std::filesystem::path File = FDirectory / "QQWry.dat";
    {
        std::ofstream Output(File, std::ios::binary);
        const std::string Bytes = BuiltFile();
        Output.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
        ASSERT_TRUE(Output.good());
    }
    TQQWryFile Reader(File.string());
    const std::vector<std::string> Before = Answers(Reader);
    ASSERT_EQ(Before.front(), "0.255.255.255 not found ");
    ASSERT_EQ(Before[1], "1.0.0.0 found 中国北京");

    switch (GetParam()) {
    case TChange::Truncated:
        std::filesystem::resize_file(File, 10);
        break;
    case TChange::Rewritten: {
        // In place, through the same file, with other ranges and texts.
        TQQWryBuilder Other("Other", "2020年01月01日");
        Other.Add(MakeIP(1, 0, 0, 0), MakeIP(3, 0, 0, 0), "乙", "丙", 1);
        Other.Add(MakeIP(9, 0, 0, 0), MakeIP(9, 0, 0, 9), "丁", "", 2);
        std::ofstream Output(File, std::ios::binary | std::ios::in | std::ios::out);
        const std::string Bytes = Other.Build() + std::string(1000, '\x02');
        Output.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
        ASSERT_TRUE(Output.good());
        break;
    }
    case TChange::Deleted:
        ASSERT_TRUE(std::filesystem::remove(File));
        break;
    }

    EXPECT_EQ(Answers(Reader), Before);
}

INSTANTIATE_TEST_SUITE_P(Changes, DamagedAfterOpenTest,
                         testing::Values(TChange::Truncated, TChange::Rewritten, TChange::Deleted),
                         [](const testing::TestParamInfo<TChange>& AInfo) { return NameOf(AInfo.param); });

}  // namespace
