// tessarune-cli with MMDB files: pack writes them from the same rows as
// QQWry files, IPv6 ones too, and every command reads them.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliFolder.h"
#include "RunProcess.h"

namespace Tessarune {
namespace {

namespace fs = std::filesystem;

// IPv4 and IPv6 rows, a network among them, an inner IPv6 range after its
// outer one, a country's code in a fifth field.
constexpr std::string_view Rows =
    "start,end,country,local\n"
    "1.0.0.0,1.0.0.255,澳大利亚, Tsrnetwork\n"
    "8.8.8.0/24,美国,,US\n"
    "2001:db8::,2001:db8:ffff:ffff:ffff:ffff:ffff:ffff,文档地址, IPv6\n"
    "2001:db8:1::,2001:DB8:1::FFFF,内层, 小段\n"
    "2400::/12,亚太,\n";

class MmdbCliTest : public TCliFolderTest {
protected:
    void SetUp() override
    {
        TCliFolderTest::SetUp();
        WriteFile(FFolder / "rows.csv", Rows);
    }
};

TEST_F(MmdbCliTest, PackWritesMmdbThatAnswersAsItsRows)
{
    for (const std::vector<std::string>& Pack :
         {std::vector<std::string>{"pack", "rows.csv", "out.mmdb"},
          std::vector<std::string>{"pack", "--format", "mmdb", "rows.csv", "out.dat"}}) {
        SCOPED_TRACE(Pack.back());
        const TRun Packed = Run(Pack);
        ASSERT_EQ(Packed.Status, 0) << Packed.Err;
        const TRun Result =
            Run({"lookup", "--db", Pack.back(), "--format", "tsv", "--fields", "input,location,start,end",
                 "1.0.0.7", "8.8.8.8", "2001:db8::5", "2001:db8:1::ffff", "2001:db8:1::1:0", "2401::1",
                 "::ffff:1.0.0.1", "fe80::1%eth0", "9.9.9.9", "12:34:56"});
        EXPECT_EQ(Result.Status, 0) << Result.Err;
        EXPECT_EQ(Result.Out,
                  "1.0.0.7\t澳大利亚 Tsrnetwork\t1.0.0.0\t1.0.0.255\n"
                  "8.8.8.8\t美国\t8.8.8.0\t8.8.8.255\n"
                  "2001:db8::5\t文档地址 IPv6\t2001:db8::\t2001:db8:0:ffff:ffff:ffff:ffff:ffff\n"
                  "2001:db8:1::ffff\t内层 小段\t2001:db8:1::\t2001:db8:1::ffff\n"
                  "2001:db8:1::1:0\t文档地址 IPv6\t2001:db8:1::1:0\t2001:db8:1::1:ffff\n"
                  "2401::1\t亚太\t2400::\t240f:ffff:ffff:ffff:ffff:ffff:ffff:ffff\n"
                  "::ffff:1.0.0.1\t澳大利亚 Tsrnetwork\t1.0.0.0\t1.0.0.255\n"
                  "fe80::1%eth0\t\t\t\n"
                  "9.9.9.9\t\t\t\n"
                  "12:34:56\t\t\t\n");
    }
}

// An MMDB file through a pipe is read whole first: its end tells its kind.
TEST_F(MmdbCliTest, MmdbThroughAPipe)
{
    ASSERT_EQ(Run({"pack", "rows.csv", "out.mmdb"}).Status, 0);
    const auto Piped = [&](const std::string& ACommand) {
        return RunProcess(FFolder, "/bin/sh",
                          {"-c", "cat out.mmdb | '" + std::string(TESSARUNE_CLI) + "' " + ACommand});
    };
    const TRun Lookup = Piped("lookup --db /dev/stdin 2001:db8::1 1.0.0.1");
    EXPECT_EQ(Lookup.Status, 0) << Lookup.Err;
    EXPECT_EQ(Lookup.Out, "2001:db8::1----文档地址 IPv6\n1.0.0.1----澳大利亚 Tsrnetwork\n");
    EXPECT_EQ(Piped("dump --db /dev/stdin").Out, Run({"dump", "--db", "out.mmdb"}).Out);
    EXPECT_EQ(Piped("verify --db /dev/stdin").Out, "networks: 84\nproblems: 0\nwarnings: 0\n");
    EXPECT_EQ(Piped("info --db /dev/stdin").Out, Run({"info", "--db", "out.mmdb"}).Out);
}

// The data field: the record that answered as it stands in the file.
TEST_F(MmdbCliTest, RowsMayCarryTheRecordAsItStands)
{
    ASSERT_EQ(Run({"pack", "rows.csv", "out.mmdb"}).Status, 0);
    const TRun Json = Run({"lookup", "--db", "out.mmdb", "--format", "jsonl", "--fields", "input,data", "8.8.8.8",
                           "2001:db8:1::1", "9.9.9.9"});
    EXPECT_EQ(Json.Out,
              "{\"found\":true,\"input\":\"8.8.8.8\",\"data\":{\"country\":{\"names\":{\"zh-CN\":\"美国\"},"
              "\"iso_code\":\"US\"},\"tessarune\":{\"local\":\"\"}},\"reason\":null}\n"
              "{\"found\":true,\"input\":\"2001:db8:1::1\",\"data\":{\"country\":{\"names\":{\"zh-CN\":\"内层\"}},"
              "\"tessarune\":{\"local\":\" 小段\"}},\"reason\":null}\n"
              "{\"found\":false,\"input\":\"9.9.9.9\",\"data\":null,\"reason\":\"in no range\"}\n");
    const TRun Tsv = Run({"lookup", "--db", "out.mmdb", "--format", "tsv", "--fields", "input,data", "9.9.9.9"});
    EXPECT_EQ(Tsv.Out, "9.9.9.9\t\n");
}

// dump gives the rows back, adjacent networks of one record joined; pack
// takes them again.
TEST_F(MmdbCliTest, DumpGivesTheRowsBack)
{
    ASSERT_EQ(Run({"pack", "rows.csv", "out.mmdb"}).Status, 0);
    const TRun Dump = Run({"dump", "--db", "out.mmdb"});
    EXPECT_EQ(Dump.Status, 0) << Dump.Err;
    EXPECT_EQ(Dump.Out,
              "1.0.0.0,1.0.0.255,澳大利亚,\" Tsrnetwork\"\n"
              "8.8.8.0,8.8.8.255,美国,\n"
              "2001:db8::,2001:db8:0:ffff:ffff:ffff:ffff:ffff,文档地址,\" IPv6\"\n"
              "2001:db8:1::,2001:db8:1::ffff,内层,\" 小段\"\n"
              "2001:db8:1::1:0,2001:db8:ffff:ffff:ffff:ffff:ffff:ffff,文档地址,\" IPv6\"\n"
              "2400::,240f:ffff:ffff:ffff:ffff:ffff:ffff:ffff,亚太,\n");
    WriteFile(FFolder / "dump.csv", Dump.Out);
    ASSERT_EQ(Run({"pack", "dump.csv", "again.mmdb"}).Status, 0);
    EXPECT_EQ(Run({"dump", "--db", "again.mmdb"}).Out, Dump.Out);
}

TEST_F(MmdbCliTest, PackRefusesRowsNamingTheirLines)
{
    const struct {
        std::string Csv;
        std::string Output;
        std::string Message;
    } Cases[] = {
        {"1.0.0.0,1.0.0.255,a,\n2001:db8::,2001:db8::ff,b,\n", "out.dat",
         "rows.csv:2: the range starting at 2001:db8:: is IPv6, and a QQWry file holds IPv4 only; write an MMDB "
         "file (--format mmdb, or an output name ending in .mmdb)\n"},
        {"1.0.0.0,2001:db8::,a,\n", "out.mmdb",
         "rows.csv:1: the range from \"1.0.0.0\" to \"2001:db8::\" mixes IPv4 and IPv6\n"},
        {"::ffff:1.0.0.0,::ffff:1.0.0.255,a,\n", "out.mmdb",
         "rows.csv:1: \"::ffff:1.0.0.0\" is an IPv4-mapped address; write it as the IPv4 address 1.0.0.0\n"},
        {"2001:db8::,2001:db8::ff,a,\n2001:db8::80,2001:db8::1ff,b,\n", "out.mmdb",
         "rows.csv:2: the range 2001:db8::80 to 2001:db8::1ff overlaps the range on line 1 without lying within "
         "it\n"},
        {"2001:db8::100,2001:db8::1ff,a,\n2001:db8::,2001:db8::ff,b,\n", "out.mmdb",
         "rows.csv:2: the range starting at 2001:db8:: starts below the previous range (ranges must be sorted)\n"},
        {"2001:db8::ff,2001:db8::,a,\n", "out.mmdb",
         "rows.csv:1: the range starts at 2001:db8::ff, above its end 2001:db8::\n"},
        {"2001:db8::/129,a,\n", "out.mmdb",
         "rows.csv:1: the network \"2001:db8::/129\" is not an address, \"/\" and a prefix length (0 to 32 for "
         "IPv4, to 128 for IPv6)\n"},
        {"", "out.mmdb", "rows.csv: a database needs at least 1 range, and there are none\n"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Csv);
        WriteFile(FFolder / "rows.csv", Case.Csv);
        const TRun Result = Run({"pack", "rows.csv", Case.Output});
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Result.Err, Case.Message);
        EXPECT_FALSE(fs::exists(FFolder / Case.Output));
    }
}

// IPv6 addresses in free text are found by annotate and summary where the
// set holds IPv6; a set without IPv6 passes them by, as it always has.
TEST_F(MmdbCliTest, AnnotateAndSummaryFindIPv6InText)
{
    ASSERT_EQ(Run({"pack", "rows.csv", "out.mmdb"}).Status, 0);
    WriteFile(FFolder / "v4.csv", "1.0.0.0,1.0.0.255,甲国,\n8.8.8.0,8.8.8.255,乙国,\n");
    ASSERT_EQ(Run({"pack", "v4.csv", "v4.dat"}).Status, 0);
    const std::string Log = "GET [2001:db8::5]:443 from 1.0.0.7 at 12:34:56\n"
                            "X-Forwarded-For: 2001:db8:1::1, 8.8.8.8,2401::1 mac 00:1a:2b:3c:4d:5e\n"
                            "no address\n";
    const TRun Annotated = Run({"annotate", "--db", "v4.dat", "--db", "out.mmdb"}, Log);
    EXPECT_EQ(Annotated.Status, 0) << Annotated.Err;
    EXPECT_EQ(Annotated.Out, "GET [2001:db8::5[文档地址 IPv6]]:443 from 1.0.0.7[甲国] at 12:34:56\n"
                             "X-Forwarded-For: 2001:db8:1::1[内层 小段], 8.8.8.8[乙国],2401::1[亚太] mac "
                             "00:1a:2b:3c:4d:5e\n"
                             "no address\n");
    EXPECT_EQ(Run({"annotate", "--db", "v4.dat"}, Log).Out,
              "GET [2001:db8::5]:443 from 1.0.0.7[甲国] at 12:34:56\n"
              "X-Forwarded-For: 2001:db8:1::1, 8.8.8.8[乙国],2401::1 mac 00:1a:2b:3c:4d:5e\n"
              "no address\n");

    const TRun Lines = Run({"summary", "--format", "csv", "--db", "v4.dat", "--db", "out.mmdb"},
                           "2001:db8::5\n2001:db8::6\n1.0.0.7\n::ffff:1.0.0.7\nfe80::1\nx\n");
    EXPECT_EQ(Lines.Out, "group,lines,addresses,share\n文档地址 IPv6,2,2,33.3\n甲国,2,1,33.3\n(no address),1,0,16.7\n"
                         "(not found),1,1,16.7\n(total),6,4,100.0\n");
    const TRun Extracted = Run({"summary", "--extract", "--format", "csv", "--db", "v4.dat", "--db", "out.mmdb"}, Log);
    EXPECT_EQ(Extracted.Out, "group,lines,addresses,share\n乙国,1,1,20.0\n亚太,1,1,20.0\n内层 小段,1,1,20.0\n"
                             "文档地址 IPv6,1,1,20.0\n甲国,1,1,20.0\n(total),5,5,100.0\n");
}

// info and verify report each file of a set.
TEST_F(MmdbCliTest, InfoAndVerifyReportEachFile)
{
    ASSERT_EQ(Run({"pack", "--edition", "2026年06月17日", "--publisher", "测试", "rows.csv", "out.mmdb"}).Status, 0);
    WriteFile(FFolder / "v4.csv", "1.0.0.0,1.0.0.255,a,\n2.0.0.0,2.0.0.255,b,\n");
    ASSERT_EQ(Run({"pack", "--edition", "2026年06月17日", "--publisher", "测试", "v4.csv", "v4.dat"}).Status, 0);
    const TRun Info = Run({"info", "--db", "v4.dat", "--db", "out.mmdb"});
    EXPECT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_EQ(Info.Out,
              "file: v4.dat\nrecords: 2\npublisher: 测试\nedition: 2026年06月17日\n\n"
              "file: out.mmdb\nformat: MMDB 2.0\ntype: Tessarune-Location\ndescription: 测试\n"
              "built: 2026-06-17 00:00:00 UTC\naddresses: IPv6 and IPv4\nlanguages: zh-CN\nnodes: " +
                  Info.Out.substr(Info.Out.rfind(' ') + 1));
    const TRun Verify = Run({"verify", "--db", "v4.dat", "--db", "out.mmdb"});
    EXPECT_EQ(Verify.Status, 0) << Verify.Err;
    EXPECT_EQ(Verify.Out, "file: v4.dat\nrecords: 2\nproblems: 0\nwarnings: 0\n\n"
                          "file: out.mmdb\nnetworks: 84\nproblems: 0\nwarnings: 0\n");
}

}  // namespace
}  // namespace Tessarune
