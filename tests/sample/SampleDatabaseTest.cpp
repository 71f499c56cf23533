// The sample database the build packs from the open data: every range reads
// back to its row of the data, and the version record names the edition.
#include <gtest/gtest.h>

#include <fstream>

#include "Csv.h"
#include "QQWry.h"

namespace Tessarune {
namespace {

TEST(SampleDatabaseTest, EveryRowOfTheDataReadsBack)
{
    std::ifstream Input(TESSARUNE_SAMPLE_CSV, std::ios::binary);
    ASSERT_TRUE(Input) << TESSARUNE_SAMPLE_CSV;
    TCsvReader Rows(Input);
    TQQWryFile Reader(TESSARUNE_SAMPLE_DB);

    std::vector<std::string> Row;
    std::uint32_t Index = 0;
    std::size_t Mismatches = 0;
    std::string Location;
    for (; Rows.Next(Row) && Mismatches < 10; ++Index) {
        ASSERT_EQ(Row.size(), 4u) << "line " << Rows.Line();
        ASSERT_TRUE(Reader.Seek(Index)) << "line " << Rows.Line();
        const bool Same = RemoveBlanks(Reader.StartIP()) == Row[0] &&
                          RemoveBlanks(Reader.EndIP()) == Row[1] && Reader.Country() == Row[2] &&
                          Reader.Local() == Row[3] && Reader.Find(Row[0], Location);
        if (!Same) {
            ++Mismatches;
            ADD_FAILURE() << "line " << Rows.Line() << ": " << Row[0] << "," << Row[1] << ","
                          << Row[2] << "," << Row[3] << " reads back as " << Reader.StartIP()
                          << "," << Reader.EndIP() << "," << Reader.Country() << ","
                          << Reader.Local();
        }
    }
    EXPECT_EQ(Index, Reader.RecCount());
    EXPECT_GE(Reader.RecCount(), 300000u);
}

TEST(SampleDatabaseTest, KnownAddressesAndTheEdition)
{
    TQQWryFile Reader(TESSARUNE_SAMPLE_DB);
    std::string Location;
    EXPECT_TRUE(Reader.Find("1.0.0.1", Location));
    EXPECT_EQ(Location, "澳大利亚 Cloudflare, Inc.");
    EXPECT_TRUE(Reader.Find("8.8.8.8", Location));
    EXPECT_EQ(Location, "美国 Google LLC");
    EXPECT_EQ(Reader.DateTime(), "2026年06月17日");
    EXPECT_NE(Reader.Author().find("Tessarune"), std::string::npos);
}

}  // namespace
}  // namespace Tessarune
