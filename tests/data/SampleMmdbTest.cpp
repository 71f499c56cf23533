// The MMDB sample the build packs from the IPv4 and the IPv6 data: every row
// reads back at both its ends with its code, and special-purpose addresses
// say what they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "address/AddressText.h"
#include "address/IPv6Text.h"
#include "mmdb/MmdbDatabase.h"
#include "text/Csv.h"

namespace Tessarune {
namespace {

// The code as the record's JSON holds it, or no iso_code at all.
bool HoldsCode(const std::string& AJson, const std::string& ACode)
{
    if (ACode.empty())
        return AJson.find("iso_code") == std::string::npos;
    return AJson.find("\"iso_code\":\"" + ACode + "\"") != std::string::npos;
}

TEST(SampleMmdbTest, EveryRowOfTheDataReadsBackAtItsEnds)
{
    std::ifstream Input(TESSARUNE_SAMPLE_BOTH_CSV, std::ios::binary);
    ASSERT_TRUE(Input) << TESSARUNE_SAMPLE_BOTH_CSV;
    TCsvReader Rows(Input);
    const auto Database = TMmdbDatabase::Open(TESSARUNE_SAMPLE_MMDB);
    TMmdbLocation Start;
    TMmdbLocation End;
    std::vector<std::string> Row;
    std::size_t IPv4Rows = 0;
    std::size_t IPv6Rows = 0;
    std::size_t Mismatches = 0;
    while (Rows.Next(Row) && Mismatches < 10) {
        ASSERT_EQ(Row.size(), 5u) << "line " << Rows.Line();
        bool Same = false;
        std::uint32_t First = 0;
        std::uint32_t Last = 0;
        TIPv6Address First6;
        TIPv6Address Last6;
        if (PlainStrToIP(Row[0], First) && PlainStrToIP(Row[1], Last)) {
            ++IPv4Rows;
            // In the tree the IPv6 rows ::/128 and ::1/128 hold 0.0.0.0 and 0.0.0.1.
            const std::uint32_t From = std::max(First, 2u);
            Same = Database->Lookup(From, Start) && Database->Lookup(Last, End) &&
                   (From != First || Start.Network().StartIP == First) && End.Network().EndIP == Last;
        } else {
            ASSERT_TRUE(StrToIPv6(Row[0], First6) && StrToIPv6(Row[1], Last6)) << "line " << Rows.Line();
            ++IPv6Rows;
            Same = Database->Lookup(First6, Start) && Database->Lookup(Last6, End) &&
                   Start.Network().Start == First6 && End.Network().End == Last6;
        }
        for (const TMmdbLocation* Location : {&Start, &End})
            Same = Same && Location->Country() == Row[2] && Location->Local() == Row[3] &&
                   HoldsCode(Database->RecordJson(Location->RecordOffset()), Row[4]);
        if (!Same) {
            ++Mismatches;
            ADD_FAILURE() << "line " << Rows.Line() << ": " << Row[0] << "," << Row[1] << "," << Row[2] << ","
                          << Row[3] << "," << Row[4] << " reads back as \"" << Start.Location() << "\" and \""
                          << End.Location() << "\"";
        }
    }
    EXPECT_GE(IPv4Rows, 300000u);
    EXPECT_GE(IPv6Rows, 100000u);
}

TEST(SampleMmdbTest, SpecialPurposeAddressesSayWhatTheyAre)
{
    const auto Database = TMmdbDatabase::Open(TESSARUNE_SAMPLE_MMDB);
    const struct {
        const char* Address;
        const char* Location;
    } Cases[] = {
        {"::", "保留地址 未指定地址"},
        {"::1", "本机地址 环回地址"},
        {"64:ff9b::808:808", "保留地址 IPv4/IPv6转换"},
        {"100::1", "保留地址 丢弃专用"},
        {"2001::1", "保留地址 Teredo隧道"},
        {"2001:4:112::1", "保留地址 IETF协议分配"},
        {"2001:2::1", "保留地址 网络基准测试"},
        {"2001:db8::1", "文档地址 示例前缀"},
        {"3fff::1", "文档地址 扩展示例前缀"},
        {"fd12:3456::1", "局域网 唯一本地地址"},
        {"fe80::1", "链路本地地址 自动配置"},
        {"ff02::1", "组播地址"},
        {"2001:4860:4860::8888", "美国 Google LLC"},
        {"2400:3200::1", "中国 Hangzhou Alibaba Advertising Co.,Ltd."},
    };
    TMmdbLocation Location;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Address);
        TIPv6Address Address;
        ASSERT_TRUE(StrToIPv6(Case.Address, Address));
        EXPECT_TRUE(Database->Lookup(Address, Location));
        EXPECT_EQ(Location.Location(), Case.Location);
    }
    // Where IPv4 lives, at ::/96, the IPv6 rows hold the first two addresses.
    const struct {
        std::uint32_t Address;
        const char* Location;
    } IPv4Cases[] = {
        {0, "保留地址 未指定地址"},
        {1, "本机地址 环回地址"},
        {2, "保留地址 本网络"},
        {0x7F000001, "本机地址 环回地址"},
    };
    for (const auto& Case : IPv4Cases) {
        SCOPED_TRACE(PlainIPToStr(Case.Address));
        EXPECT_TRUE(Database->Lookup(Case.Address, Location));
        EXPECT_EQ(Location.Location(), Case.Location);
    }
}

}  // namespace
}  // namespace Tessarune
