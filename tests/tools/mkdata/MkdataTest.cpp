// tessarune-mkdata run as a separate process on small range lists, IPv4 and
// IPv6: how it resolves overlapping ranges, overlays the country and operator
// lists, names countries, fits operator names into code page 936, names the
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

// The same over 128-bit numbers, written back in RFC 5952 form with the code.
TEST_F(MkdataTest, IPv6RangesAreResolvedAndMergedAsIPv4Ones)
{
    struct TCase {
        const char* Name;
        std::string Country;
        std::string Asn;
        std::string Expected;
    };
    const TCase Cases[] = {
        {"nested and partly overlapping ranges, the later holding its part; an operator alone; "
         "adjacent rows alike joined",
         "47852207848256971424537054170092404736,47852207927485133938801391763636355071,AU\n"  // 2400::/32
         "47852207848258180350356668799267110912,47852207848259389276176283428441817087,CN\n"  // 2400:0:1::/48
         // 2400:0:fff0:: to 2400:1:7fff:ffff:ffff:ffff:ffff:ffff, over the end of 2400::/32
         "47852207927465791125687557696841056256,47852207967099215195933560560408330239,JP\n"
         "47852207967099215195933560560408330240,47852208006713296453065729357180305407,JP\n",  // 2400:1:8000::/33
         "42540766332054430342639647358109876224,42540766411282592856903984951653826559,64501,Edge\n"  // 2001:db7::/32
         "47852207848258784813266476113854464000,47852207848259389276176283428441817087,64500,Net\n",  // 2400:0:1:8000::/49
         "2001:db7::,2001:db7:ffff:ffff:ffff:ffff:ffff:ffff,,\" Edge\",\n"
         "2400::,2400::ffff:ffff:ffff:ffff:ffff,AU,,AU\n"
         "2400:0:1::,2400:0:1:7fff:ffff:ffff:ffff:ffff,CN,,CN\n"
         "2400:0:1:8000::,2400:0:1:ffff:ffff:ffff:ffff:ffff,CN,\" Net\",CN\n"
         "2400:0:2::,2400:0:ffef:ffff:ffff:ffff:ffff:ffff,AU,,AU\n"
         "2400:0:fff0::,2400:1:ffff:ffff:ffff:ffff:ffff:ffff,JP,,JP\n"},
        {"ranges ending at the last address, one inside the whole address space",
         "0,340282366920938463463374607431768211455,ZZ\n"
         "340277174624079928635746076935438991360,340282366920938463463374607431768211455,AQ\n",  // ffff::/16
         "340282366841710300949110269838224261120,340282366920938463463374607431768211455,64512,Top\n",  // ffff:ffff::/32
         "::,fffe:ffff:ffff:ffff:ffff:ffff:ffff:ffff,ZZ,,ZZ\n"
         "ffff::,ffff:fffe:ffff:ffff:ffff:ffff:ffff:ffff,AQ,,AQ\n"
         "ffff:ffff::,ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,AQ,\" Top\",AQ\n"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TRun Result = Run(Case.Country, Case.Asn, {"--ipv6", "--names", "code", "--codes"});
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
        {{"--codes"},
         "1.0.0.0,1.0.0.255,澳大利亚,\" Tsrnetwork, Inc.\",AU\n"
         "1.0.1.0,1.0.1.255,中国,\" Tsrnetwork, Inc.\",CN\n"
         "1.0.2.0,1.0.2.255,A1,,A1\n"},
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

// ::ffff:0:0/96 stays with the lists: such an address is looked up as IPv4.
TEST_F(MkdataTest, IPv6SpecialPurposeBlocksAreLaidOverTheListsWithoutACode)
{
    const std::string Country = "0,340282366920938463463374607431768211455,ZZ\n";
    const std::string Asn =
        // 2001:db7:8000:: to 2001:db8:7fff:ffff:ffff:ffff:ffff:ffff
        "42540766371668511599771816154881851392,42540766450896674114036153748425801727,1,Edge\n"
        "340282366841710300949110269838224261120,340282366920938463463374607431768211455,2,Top\n";  // ffff:ffff::/32
    const TRun Result = Run(Country, Asn, {"--ipv6", "--names", "code", "--codes"}, true);
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    EXPECT_EQ(Result.Out,
              "::,::,保留地址,\" 未指定地址\",\n"
              "::1,::1,本机地址,\" 环回地址\",\n"
              "::2,64:ff9a:ffff:ffff:ffff:ffff:ffff:ffff,ZZ,,ZZ\n"
              "64:ff9b::,64:ff9b::ffff:ffff,保留地址,\" IPv4/IPv6转换\",\n"
              "64:ff9b::1:0:0,64:ff9b:0:ffff:ffff:ffff:ffff:ffff,ZZ,,ZZ\n"
              "64:ff9b:1::,64:ff9b:1:ffff:ffff:ffff:ffff:ffff,保留地址,\" IPv4/IPv6本地转换\",\n"
              "64:ff9b:2::,ff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,ZZ,,ZZ\n"
              "100::,100::ffff:ffff:ffff:ffff,保留地址,\" 丢弃专用\",\n"
              "100:0:0:1::,2000:ffff:ffff:ffff:ffff:ffff:ffff:ffff,ZZ,,ZZ\n"
              "2001::,2001:0:ffff:ffff:ffff:ffff:ffff:ffff,保留地址,\" Teredo隧道\",\n"
              "2001:1::,2001:1:ffff:ffff:ffff:ffff:ffff:ffff,保留地址,\" IETF协议分配\",\n"
              "2001:2::,2001:2:0:ffff:ffff:ffff:ffff:ffff,保留地址,\" 网络基准测试\",\n"
              "2001:2:1::,2001:1f:ffff:ffff:ffff:ffff:ffff:ffff,保留地址,\" IETF协议分配\",\n"
              "2001:20::,2001:2f:ffff:ffff:ffff:ffff:ffff:ffff,保留地址,\" ORCHIDv2\",\n"
              "2001:30::,2001:1ff:ffff:ffff:ffff:ffff:ffff:ffff,保留地址,\" IETF协议分配\",\n"
              "2001:200::,2001:db7:7fff:ffff:ffff:ffff:ffff:ffff,ZZ,,ZZ\n"
              "2001:db7:8000::,2001:db7:ffff:ffff:ffff:ffff:ffff:ffff,ZZ,\" Edge\",ZZ\n"
              "2001:db8::,2001:db8:ffff:ffff:ffff:ffff:ffff:ffff,文档地址,\" 示例前缀\",\n"
              "2001:db9::,2001:ffff:ffff:ffff:ffff:ffff:ffff:ffff,ZZ,,ZZ\n"
              "2002::,2002:ffff:ffff:ffff:ffff:ffff:ffff:ffff,保留地址,\" 6to4隧道\",\n"
              "2003::,3ffe:ffff:ffff:ffff:ffff:ffff:ffff:ffff,ZZ,,ZZ\n"
              "3fff::,3fff:fff:ffff:ffff:ffff:ffff:ffff:ffff,文档地址,\" 扩展示例前缀\",\n"
              "3fff:1000::,5eff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,ZZ,,ZZ\n"
              "5f00::,5f00:ffff:ffff:ffff:ffff:ffff:ffff:ffff,保留地址,\" SRv6段标识\",\n"
              "5f01::,fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,ZZ,,ZZ\n"
              "fc00::,fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,局域网,\" 唯一本地地址\",\n"
              "fe00::,fe7f:ffff:ffff:ffff:ffff:ffff:ffff:ffff,ZZ,,ZZ\n"
              "fe80::,febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff,链路本地地址,\" 自动配置\",\n"
              "fec0::,feff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,保留地址,\" 站点本地(已弃用)\",\n"
              "ff00::,ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,组播地址,,\n");
}

TEST_F(MkdataTest, AMalformedRowFailsNamingTheFileAndLine)
{
    struct TCase {
        std::string Country;
        std::string Asn;
        std::string Message;
        std::vector<std::string> Args = {};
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
        {"0,340282366920938463463374607431768211456,AU\n", "",  // 2 to the 128th
         "country.csv:1: not an IPv6 address number: \"340282366920938463463374607431768211456\"", {"--ipv6"}},
        {"0,2400::,AU\n", "", "country.csv:1: not an IPv6 address number: \"2400::\"", {"--ipv6"}},
        {"+1,2,AU\n", "", "country.csv:1: not an IPv6 address number: \"+1\"", {"--ipv6"}},
        {"47852208006713296453065729357180305407,47852207967099215195933560560408330240,AU\n", "",
         "country.csv:1: the range starts above its end", {"--ipv6"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Message);
        const TRun Result = Run(Case.Country, Case.Asn, Case.Args);
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Result.Out, "");
        EXPECT_EQ(Result.Err, "tessarune-mkdata: " + Case.Message + "\n");
    }
}

}  // namespace
}  // namespace Tessarune
