// The sample database the build packs from the open data: every range reads
// back to its row of the data, the version record names the edition, and
// private and reserved addresses say what they are.
#include <gtest/gtest.h>

#include <fstream>

#include "qqwry/QQWry.h"
#include "text/Csv.h"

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
        ASSERT_EQ(Row.size(), 5u) << "line " << Rows.Line();  // the code last, which a QQWry file has no room for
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

// The registries hand some special-purpose blocks to a country; the sample
// says what they are instead, and leaves their neighbours to the data.
TEST(SampleDatabaseTest, SpecialPurposeAddressesSayWhatTheyAre)
{
    TQQWryFile Reader(TESSARUNE_SAMPLE_DB);
    const struct {
        const char* Address;
        const char* Location;
    } Cases[] = {
        {"0.0.0.0", "保留地址 本网络"},
        {"10.20.30.40", "局域网 私有地址"},
        {"100.64.0.1", "共享地址 运营商级NAT"},
        {"127.0.0.1", "本机地址 环回地址"},
        {"169.254.10.1", "链路本地地址 自动配置"},
        {"172.31.255.255", "局域网 私有地址"},
        {"192.168.0.0", "局域网 私有地址"},
        {"192.168.255.255", "局域网 私有地址"},
        {"198.51.100.7", "文档地址 TEST-NET-2"},
        {"224.0.0.251", "组播地址"},
        {"240.0.0.1", "保留地址 未来使用"},
        {"255.255.255.254", "保留地址 未来使用"},
        {"255.255.255.255", "广播地址 受限广播"},
    };
    std::string Location;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Address);
        EXPECT_TRUE(Reader.Find(Case.Address, Location));
        EXPECT_EQ(Location, Case.Location);
    }
    for (const char* Neighbour : {"192.167.255.255", "192.169.0.0", "172.32.0.0"}) {
        SCOPED_TRACE(Neighbour);
        EXPECT_TRUE(Reader.Find(Neighbour, Location));
        EXPECT_EQ(Location.find("局域网"), std::string::npos) << Location;
    }
}

}  // namespace
}  // namespace Tessarune
