// A database read on demand, as tessarune-cli reads it for a few addresses:
// every lookup answers as on the file read whole, damaged files included,
// and a file cut short after opening fails with a read error, never with a
// crash or another answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "DamagedFiles.h"
#include "FileImage.h"
#include "qqwry/QQWryBuilder.h"
#include "qqwry/QQWryDatabase.h"
#include "RunProcess.h"
#include "set/DatabaseSet.h"

namespace {

using namespace Tessarune;
using namespace Tessarune::DamagedFiles;

std::shared_ptr<const TQQWryDatabase> OpenOnDemand(const std::string& ABytes)
{
    return std::make_shared<const TQQWryDatabase>(std::make_unique<TMemoryStream>(ABytes), PublisherMark);
}

// Ranges of 0x8000 addresses, each followed by a gap of as many, over some
// pages of index and texts; every third range shares the location of the
// one before.
std::string ManyPages()
{
    TQQWryBuilder Builder("Tessarune", "2026年06月01日");
    for (std::uint32_t I = 0; I < 3000; ++I) {
        const std::uint32_t Start = MakeIP(1, 0, 0, 0) + I * 0x10000;
        const std::string Country = I % 3 == 2 ? "中国" + std::to_string(I - 1) : "中国" + std::to_string(I);
        Builder.Add(Start, Start + 0x7FFF, Country, I % 2 ? "电信" : "Net " + std::to_string(I), I);
    }
    return Builder.Build();
}

// Each range's start, middle and end, the addresses around them, and the
// ends of the address space.
std::vector<std::uint32_t> AddressesOf(const TQQWryDatabase& AWhole)
{
    std::vector<std::uint32_t> Addresses = {0, 1, 0xFFFFFFFE, 0xFFFFFFFF};
    TQQWry Reader(std::shared_ptr<const TQQWryDatabase>(&AWhole, [](const TQQWryDatabase*) {}));
    for (std::uint32_t I = 0; I < Reader.RecCount(); I += 1 + I / 7) {
        Reader.Seek(I);
        std::uint32_t Start = 0;
        std::uint32_t End = 0;
        TQQWry::StrToIP(RemoveBlanks(Reader.StartIP()), Start);
        TQQWry::StrToIP(RemoveBlanks(Reader.EndIP()), End);
        for (const std::uint32_t IP : {Start - 1, Start, Start + (End - Start) / 2, End, End + 1})
            Addresses.push_back(IP);
    }
    return Addresses;
}

void ExpectSameLookup(const TQQWryDatabase& AWhole, const TQQWryDatabase& AOnDemand, std::uint32_t AIP)
{
    SCOPED_TRACE(PlainIPToStr(AIP));
    TQQWryLocation Expected;
    TQQWryLocation Location;
    ASSERT_EQ(AOnDemand.Lookup(AIP, Location), AWhole.Lookup(AIP, Expected));
    EXPECT_TRUE(Location.Location() == Expected.Location()) << "[" << Location.Location().substr(0, 200) << "]";
    EXPECT_TRUE(Location.Country() == Expected.Country());
    EXPECT_TRUE(Location.Local() == Expected.Local());
    EXPECT_EQ(Location.StartIP(), Expected.StartIP());
    EXPECT_EQ(Location.EndIP(), Expected.EndIP());
}

struct TFileCase {
    const char* Name;
    std::string (*Bytes)();
};

const TFileCase FileCases[] = {
    {"ManyPages", ManyPages},
    {"WholeFile", Standard},
    {"TruncatedInsideHeader", [] { return Cut(BuiltFile(), 7); }},
    {"TruncatedInsideIndex", [] { return Cut(BuiltFile(), BuiltIndexAt() + 2 * 7 + 4); }},
    {"TruncatedInsideRecord", [] { return Cut(Standard(), R2 + 4); }},
    {"TruncatedInsideRedirect", [] { return Cut(Standard(), R2LocalRedirect + 1); }},
    {"TruncatedInsideText", [] { return Cut(Standard(), R2Country + 2); }},
    {"OffsetsPastTheEnd", OffsetsPastTheEnd},
    {"IndexPastTheEnd", IndexPastTheEnd},
    {"RedirectLoops", RedirectLoops},
    {"LongRedirectChains", LongChains},
    {"LastIndexOffsetBelowFirst", LastIndexBelowFirst},
    {"IndexClaimsMoreRecordsThanTheFileHolds", IndexClaimsMoreRecords},
    {"MegabyteTextWithoutZero", MegabyteTextWithoutZero},
    {"BytesNotInCodePage936", NotCodePage936},
};

void PrintTo(const TFileCase& ACase, std::ostream* AStream)
{
    *AStream << ACase.Name;
}

class OnDemandTest : public testing::TestWithParam<TFileCase> {};

TEST_P(OnDemandTest, AnswersAndFailsAsTheFileReadWhole)
{
    const std::string Bytes = GetParam().Bytes();
    TMemoryStream Stream(Bytes);
    std::shared_ptr<const TQQWryDatabase> Whole;
    try {
        Whole = std::make_shared<const TQQWryDatabase>(Stream);
    } catch (const EQQWry& Expected) {
        try {
            OpenOnDemand(Bytes);
            FAIL() << "opened on demand";
        } catch (const EQQWry& Error) {
            EXPECT_STREQ(Error.what(), Expected.what());
            EXPECT_EQ(Error.Reason(), Expected.Reason());
        }
        return;
    }
    const std::vector<std::uint32_t> Addresses = AddressesOf(*Whole);
    // Each address as the first lookup of its own database, then all in a
    // row on one.
    for (const std::uint32_t IP : Addresses)
        ExpectSameLookup(*Whole, *OpenOnDemand(Bytes), IP);
    const auto Shared = OpenOnDemand(Bytes);
    for (const std::uint32_t IP : Addresses)
        ExpectSameLookup(*Whole, *Shared, IP);
    EXPECT_EQ(OpenOnDemand(Bytes)->Author(), Whole->Author());
    EXPECT_EQ(OpenOnDemand(Bytes)->DateTime(), Whole->DateTime());
}

INSTANTIATE_TEST_SUITE_P(Files, OnDemandTest, testing::ValuesIn(FileCases),
                         [](const testing::TestParamInfo<TFileCase>& AInfo) { return AInfo.param.Name; });

// A file of ABytes in a folder of its own, removed with it.
class TTemporaryFile {
public:
    explicit TTemporaryFile(const std::string& ABytes) : FFolder(MakeTempFolder("tessarune-ondemand-"))
    {
        WriteFile(Path(), ABytes);
    }
    ~TTemporaryFile()
    {
        std::error_code Ignored;
        std::filesystem::remove_all(FFolder, Ignored);
    }
    std::filesystem::path Path() const { return FFolder / "QQWry.dat"; }

private:
    std::filesystem::path FFolder;
};

TEST(OnDemandFileTest, AFileReadsAtAPositionWhatASeekAndAReadGive)
{
    const std::string Bytes = ManyPages();
    const TTemporaryFile File(Bytes);
    TFileStream Stream(File.Path().string());
    const std::uint64_t Size = Bytes.size();
    struct TCase {
        std::uint64_t Position;
        std::size_t Count;
    };
    // Whole pages, a piece across two, the last bytes asked for with more,
    // the end itself and past it.
    for (const TCase Case : {TCase{0, 4096}, TCase{4096, 8192}, TCase{4000, 200}, TCase{Size - 10, 4096},
                             TCase{Size, 16}, TCase{Size + 4096, 16}}) {
        SCOPED_TRACE(Case.Position);
        std::string Read(Case.Count, '\0');
        Read.resize(Stream.ReadAt(Case.Position, Read.data(), Read.size()));
        EXPECT_EQ(Read, Bytes.substr(std::min(Case.Position, Size), Case.Count));
    }
}

// Past 2 GiB and past 4 GiB, where a 32-bit position would wrap: a sparse
// file, which takes no room on the disk but for its last bytes.
TEST(OnDemandFileTest, AFileIsSizedAndSoughtPastFourGibibytes)
{
    const TTemporaryFile File("");
    const std::string Marker = "the end.";
    const std::uint64_t Size = (std::uint64_t{5} << 30) + 3;
    std::filesystem::resize_file(File.Path(), Size - Marker.size());
    std::ofstream(File.Path(), std::ios::binary | std::ios::app) << Marker;
    TFileStream Stream(File.Path().string());
    ASSERT_EQ(Stream.Size(), Size);
    for (const std::uint64_t Position : {(std::uint64_t{2} << 30) + 1, (std::uint64_t{4} << 30) + 5, Size - 8}) {
        SCOPED_TRACE(Position);
        const std::string Expected = Position == Size - 8 ? Marker : std::string(8, '\0');
        std::string Read(8, 'x');
        Stream.Seek(Position);
        EXPECT_EQ(Stream.Read(Read.data(), Read.size()), Read.size());
        EXPECT_EQ(Read, Expected);
        std::fill(Read.begin(), Read.end(), 'x');
        EXPECT_EQ(Stream.ReadAt(Position, Read.data(), Read.size()), Read.size());
        EXPECT_EQ(Read, Expected);
    }
}

TEST(OnDemandFileTest, AFileCutShortAfterOpeningFailsToReadWhatItNoLongerHolds)
{
    const TTemporaryFile Temporary(ManyPages());
    const std::filesystem::path File = Temporary.Path();
    const TSetMember Member = TSetMember::Open(File.string(), PublisherMark, TReading::OnDemand);
    ASSERT_TRUE(Member.QQWry);
    TQQWryLocation Location;
    ASSERT_TRUE(Member.QQWry->Lookup(MakeIP(1, 0, 0, 1), Location));
    const std::string Before(Location.Location());
    std::filesystem::resize_file(File, 10);
    // The bytes read before stay as they were; the others cannot be read.
    ASSERT_TRUE(Member.QQWry->Lookup(MakeIP(1, 0, 0, 1), Location));
    EXPECT_EQ(Location.Location(), Before);
    EXPECT_THROW(Member.QQWry->Lookup(MakeIP(12, 0, 0, 1), Location), EReadError);
}

}  // namespace
