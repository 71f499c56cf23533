// tessarune-mkdata run as a separate process on small range lists: how it
// resolves overlapping ranges, overlays the country and operator lists, names
// countries, fits operator names into code page 936, names the
// special-purpose blocks and refuses bad rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "RunProcess.h"

namespace Tessarune {
namespace {

class MkdataTest : public ::testing::Test {
protected:
    void SetUp() override { FFolder = MakeTempFolder("tessarune-mkdata-"); }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    // Runs tessarune-mkdata on ACountry as country.csv and, when given, AAsn
    // as asn.csv, with AExtraArgs after them. Unless ASpecialRanges, the
    // special-purpose blocks are left out, so that the output holds only
    // what the lists give.
    TRun Run(const std::string& ACountry, const std::optional<std::string>& AAsn,
             const std::vector<std::string>& AExtraArgs, bool ASpecialRanges = false) const
    {
        WriteFile(FFolder / "country.csv", ACountry);
        std::vector<std::string> Args = {"--country", "country.csv"};
        if (!ASpecialRanges)
            Args.push_back("--no-special");
        if (AAsn) {
            WriteFile(FFolder / "asn.csv", *AAsn);
            Args.insert(Args.end(), {"--asn", "asn.csv"});
        }
        Args.insert(Args.end(), AExtraArgs.begin(), AExtraArgs.end());
        return RunProcess(FFolder, TESSARUNE_MKDATA, Args);
    }

    std::filesystem::path FFolder;
};

// Addresses as numbers: 1.0.0.0 is 16777216, 1.0.X.Y is 16777216 + 256 X + Y.
TEST_F(MkdataTest, OverlappingRangesAndTheTwoListsBecomeRowsWithConstantTexts)
{
    struct TCase {
        const char* Name;
        std::string Country;
        std::optional<std::string> Asn;
        std::string Expected;
    };
    const TCase Cases[] = {
        {"a range inside a broader one, listed after it, holds its part; listed before, it is covered",
         "16777216,16777471,AU\n"   // 1.0.0.0-1.0.0.255
         "16777344,16777359,CN\n"   // 1.0.0.128-1.0.0.143
         "16777736,16777743,JP\n"   // 1.0.2.8-1.0.2.15
         "16777728,16777983,US\n",  // 1.0.2.0-1.0.2.255
         std::nullopt,
         "1.0.0.0,1.0.0.127,AU,\n"
         "1.0.0.128,1.0.0.143,CN,\n"
         "1.0.0.144,1.0.0.255,AU,\n"
         "1.0.2.0,1.0.2.255,US,\n"},
        {"of two partly overlapping ranges the later holds the overlap, even when wider",
         "16777216,16777315,AU\n"   // 1.0.0.0-1.0.0.99
         "16777266,16777515,CN\n",  // 1.0.0.50-1.0.0.299 (wider)
         std::nullopt,
         "1.0.0.0,1.0.0.49,AU,\n"
         "1.0.0.50,1.0.1.43,CN,\n"},
        {"of identical ranges the last listed wins, in both lists",
         "16777216,16777471,AU\n16777216,16777471,CN\n16777216,16777471,JP\n",
         "16777216,16777471,1,Alpha\n16777216,16777471,2,Beta\n",
         "1.0.0.0,1.0.0.255,JP,\" Beta\"\n"},
        {"addresses only one list covers keep an empty text for the other; uncovered ones are left out",
         "16777216,16777471,AU\n"   // 1.0.0.0-1.0.0.255
         "16777984,16778239,CN\n",  // 1.0.3.0-1.0.3.255
         "0,255,64512,Zero\n"
         "16777344,16777727,64500,Tsrnetwork\n",  // 1.0.0.128-1.0.1.255
         "0.0.0.0,0.0.0.255,,\" Zero\"\n"
         "1.0.0.0,1.0.0.127,AU,\n"
         "1.0.0.128,1.0.0.255,AU,\" Tsrnetwork\"\n"
         "1.0.1.0,1.0.1.255,,\" Tsrnetwork\"\n"
         "1.0.3.0,1.0.3.255,CN,\n"},
        {"ranges ending at the last address, one inside the whole address space",
         "0,4294967295,ZZ\n"
         "4294967040,4294967295,AQ\n",         // 255.255.255.0-255.255.255.255
         "4294967280,4294967295,64512,Top\n",  // 255.255.255.240-255.255.255.255
         "0.0.0.0,255.255.254.255,ZZ,\n"
         "255.255.255.0,255.255.255.239,AQ,\n"
         "255.255.255.240,255.255.255.255,AQ,\" Top\"\n"},
        {"adjacent segments with the same texts are joined, across a gap they are not",
         "16777216,16777343,AU\n"   // 1.0.0.0-1.0.0.127
         "16777344,16777471,AU\n"   // 1.0.0.128-1.0.0.255
         "16777728,16777983,AU\n"   // 1.0.2.0-1.0.2.255
         "16777984,16778239,CN\n"   // 1.0.3.0-1.0.3.255
         "16778000,16778010,CN\n",  // 1.0.3.16-1.0.3.26
         "16777216,16777279,1,Net\n"        // 1.0.0.0-1.0.0.63
         "16777280,16777471,2,\"Net \"\n"  // 1.0.0.64-1.0.0.255, the same name once fitted
         "16777728,16777983,3,Net\n",       // 1.0.2.0-1.0.2.255
         "1.0.0.0,1.0.0.255,AU,\" Net\"\n"
         "1.0.2.0,1.0.2.255,AU,\" Net\"\n"
         "1.0.3.0,1.0.3.255,CN,\n"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TRun Result = Run(Case.Country, Case.Asn, {"--names", "code"});
        EXPECT_EQ(Result.Status, 0) << Result.Err;
        EXPECT_EQ(Result.Out, Case.Expected);
    }
}

TEST_F(MkdataTest, CountryCodesBecomeChineseRegionNamesUnlessCodesAreAsked)
{
    const std::string Country = "16777216,16777471,AU\n16777472,16777727,CN\n16777728,16777983,A1\n";
    const std::string Asn = "16777216,16777727,64500,\"Tsrnetwork, Inc.\"\n";
    struct TCase {
        std::vector<std::string> Args;
        std::string Expected;
    };
    const TCase Cases[] = {
        {{},
         "1.0.0.0,1.0.0.255,澳大利亚,\" Tsrnetwork, Inc.\"\n"
         "1.0.1.0,1.0.1.255,中国,\" Tsrnetwork, Inc.\"\n"
         "1.0.2.0,1.0.2.255,A1,\n"},
        {{"--names", "zh"},
         "1.0.0.0,1.0.0.255,澳大利亚,\" Tsrnetwork, Inc.\"\n"
         "1.0.1.0,1.0.1.255,中国,\" Tsrnetwork, Inc.\"\n"
         "1.0.2.0,1.0.2.255,A1,\n"},
        {{"--names", "code"},
         "1.0.0.0,1.0.0.255,AU,\" Tsrnetwork, Inc.\"\n"
         "1.0.1.0,1.0.1.255,CN,\" Tsrnetwork, Inc.\"\n"
         "1.0.2.0,1.0.2.255,A1,\n"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Args.empty() ? "(default)" : Case.Args.back());
        const TRun Result = Run(Country, Asn, Case.Args);
        EXPECT_EQ(Result.Status, 0) << Result.Err;
        EXPECT_EQ(Result.Out, Case.Expected);
    }
}

TEST_F(MkdataTest, OperatorNamesAreMadeStorableInCodePage936)
{
    struct TCase {
        const char* Name;
        std::string Local;
    };
    const TCase Cases[] = {
        {"Non\u00A0Breaking", " Non Breaking"},
        {"Foo \u00AD Bar", " Foo - Bar"},
        {"Bell\u0007Ringer", " Bell?Ringer"},
        {"Smile \U0001F600 Net", " Smile ? Net"},
        {"Zero\u200BWidth\u200E", " ZeroWidth"},
        {"\u00A0 Padded \u00A0", " Padded"},
        {"Café Ростелеком 中国电信", " Café Ростелеком 中国电信"},
        {"Françoise Côte", " Francoise Cote"},
        {"O\u00B4Brien", " O'Brien"},
        {"\u200B", ""},
    };
    std::string Asn;
    std::string Expected;
    std::uint32_t Start = 16777216;  // 1.0.0.0, one /24 for each name
    for (const TCase& Case : Cases) {
        Asn += std::to_string(Start) + "," + std::to_string(Start + 255) + ",64512,\"" + Case.Name + "\"\n";
        const std::string Prefix = "1.0." + std::to_string((Start >> 8) & 0xFF);
        Expected += Prefix + ".0," + Prefix + ".255,," +
                    (Case.Local.empty() ? "" : "\"" + Case.Local + "\"") + "\n";
        Start += 256;
    }
    const TRun Result = Run("", Asn, {});
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    EXPECT_EQ(Result.Out, Expected);
}

// Registries hand private and reserved blocks to countries; the blocks get
// texts that say what they are, over both lists, whatever the lists hold.
TEST_F(MkdataTest, SpecialPurposeBlocksAreLaidOverTheLists)
{
    const std::string Country = "0,4294967295,ZZ\n";
    const std::string Asn = "3232235264,3232301311,1,Edge\n"   // 192.167.255.0-192.169.0.255
                            "4294967040,4294967295,2,Top\n";  // 255.255.255.0-255.255.255.255
    const TRun Result = Run(Country, Asn, {"--names", "code"}, true);
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    EXPECT_EQ(Result.Out,
              "0.0.0.0,0.255.255.255,保留地址,\" 本网络\"\n"
              "1.0.0.0,9.255.255.255,ZZ,\n"
              "10.0.0.0,10.255.255.255,局域网,\" 私有地址\"\n"
              "11.0.0.0,100.63.255.255,ZZ,\n"
              "100.64.0.0,100.127.255.255,共享地址,\" 运营商级NAT\"\n"
              "100.128.0.0,126.255.255.255,ZZ,\n"
              "127.0.0.0,127.255.255.255,本机地址,\" 环回地址\"\n"
              "128.0.0.0,169.253.255.255,ZZ,\n"
              "169.254.0.0,169.254.255.255,链路本地地址,\" 自动配置\"\n"
              "169.255.0.0,172.15.255.255,ZZ,\n"
              "172.16.0.0,172.31.255.255,局域网,\" 私有地址\"\n"
              "172.32.0.0,191.255.255.255,ZZ,\n"
              "192.0.0.0,192.0.0.255,保留地址,\" IETF协议分配\"\n"
              "192.0.1.0,192.0.1.255,ZZ,\n"
              "192.0.2.0,192.0.2.255,文档地址,\" TEST-NET-1\"\n"
              "192.0.3.0,192.88.98.255,ZZ,\n"
              "192.88.99.0,192.88.99.255,保留地址,\" 6to4中继任播(已弃用)\"\n"
              "192.88.100.0,192.167.254.255,ZZ,\n"
              "192.167.255.0,192.167.255.255,ZZ,\" Edge\"\n"
              "192.168.0.0,192.168.255.255,局域网,\" 私有地址\"\n"
              "192.169.0.0,192.169.0.255,ZZ,\" Edge\"\n"
              "192.169.1.0,198.17.255.255,ZZ,\n"
              "198.18.0.0,198.19.255.255,保留地址,\" 网络基准测试\"\n"
              "198.20.0.0,198.51.99.255,ZZ,\n"
              "198.51.100.0,198.51.100.255,文档地址,\" TEST-NET-2\"\n"
              "198.51.101.0,203.0.112.255,ZZ,\n"
              "203.0.113.0,203.0.113.255,文档地址,\" TEST-NET-3\"\n"
              "203.0.114.0,223.255.255.255,ZZ,\n"
              "224.0.0.0,239.255.255.255,组播地址,\n"
              "240.0.0.0,255.255.255.254,保留地址,\" 未来使用\"\n"
              "255.255.255.255,255.255.255.255,广播地址,\" 受限广播\"\n");
}

TEST_F(MkdataTest, AMalformedRowFailsNamingTheFileAndLine)
{
    struct TCase {
        std::string Country;
        std::string Asn;
        std::string Message;
    };
    const TCase Cases[] = {
        {"16777216,16777471,AU\n1.0.1.0,16777727,CN\n", "",
         "country.csv:2: not an IPv4 address number: \"1.0.1.0\""},
        {"16777216,16777471,AU\n\n16777727,16777472,CN\n", "",
         "country.csv:3: the range starts above its end"},
        {"0,4294967296,AU\n", "", "country.csv:1: not an IPv4 address number: \"4294967296\""},
        {"16777216,16777471,AU\n", "16777216,16777471,64500,Tsrnetwork\n16777472,16777727,64500\n",
         "asn.csv:2: too few fields"},
        {"16777216,16777471,AU\n", "16777216,16777471,64500,\"Tsrnetwork\n",
         "asn.csv:1: a quoted field is never closed"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Message);
        const TRun Result = Run(Case.Country, Case.Asn, {});
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Result.Out, "");
        EXPECT_EQ(Result.Err, "tessarune-mkdata: " + Case.Message + "\n");
    }
}

}  // namespace
}  // namespace Tessarune
