// tessarune-cli over logs, run as a separate process: lookup's
// machine-readable rows, annotate, summary and verify, with their outputs
// byte for byte, exit statuses and messages. (tests/cli/formats_test.py
// reads the machine-readable formats back with real parsers.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliFolder.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryBuilder.h"
#include "text/CP936.h"
#include "RunProcess.h"

namespace Tessarune {
namespace {

class LogToolsTest : public TCliFolderTest {
protected:
    void SetUp() override
    {
        TCliFolderTest::SetUp();
        TQQWryBuilder Builder("Tessarune 测试", "2026年06月17日");
        Builder.Add(0x01000000, 0x010000FF, "澳大利亚", " Tsrnetwork, Inc.", 1);
        Builder.Add(0x08080800, 0x080808FF, "美国", " Tsrlab LLC", 2);
        Builder.Add(0x72727200, 0x727272FF, " 中国", " 南京\t\"电信\" " + std::string(PublisherMark), 3);
        Builder.Save(Path("QQWry.dat"));
    }

    // What the command writes with each case's arguments after ACommand,
    // AInput on standard input.
    struct TOutputCase {
        std::vector<std::string> Args;
        std::string Output;
    };
    void ExpectOutputs(const std::vector<std::string>& ACommand, const std::vector<TOutputCase>& ACases,
                       std::string_view AInput) const
    {
        for (const TOutputCase& Case : ACases) {
            std::vector<std::string> Args = ACommand;
            Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
            SCOPED_TRACE(testing::PrintToString(Args));
            const TRun Result = Run(Args, AInput);
            EXPECT_EQ(Result.Status, 0) << Result.Err;
            EXPECT_EQ(Result.Out, Case.Output);
        }
    }
};

// ---- lookup ----------------------------------------------------------------

// A database from elsewhere may hold any bytes in its texts: none of them
// breaks a line of text or TSV output or reaches a terminal as it is.
TEST_F(LogToolsTest, ControlCharactersFromADatabaseAreWrittenVisibly)
{
    TQQWryBuilder Builder("Pub\x1b]0;title\x07", "2026\x1b[2J");
    Builder.Add(0x01000000, 0x010000FF, "A\x1b[31m", "x\ny\tz", 1);
    Builder.Add(0x02000000, 0x020000FF, "B", "", 2);
    Builder.Save(Path("hostile.dat"));
    const struct {
        std::vector<std::string> Args;
        std::string Input;
        std::string Output;
    } Cases[] = {
        {{"lookup"}, "1.0.0.1\n", "1.0.0.1----A\\x1B[31mx\\x0Ay\tz\n"},
        {{"lookup", "1.0.0.1"}, "", "1.0.0.1----A\\x1B[31mx\\x0Ay\tz\n"},
        {{"lookup", "--format", "tsv", "--fields", "country,local"}, "1.0.0.1\n", "A\\x1B[31m\tx\\ny\\tz\n"},
        {{"annotate"}, "at 1.0.0.1 now\n", "at 1.0.0.1[A\\x1B[31mx\\x0Ay\tz] now\n"},
        {{"info"}, "", "records: 2\npublisher: Pub\\x1B]0;title\\x07\nedition: 2026\\x1B[2J\n"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::PrintToString(Case.Args));
        std::vector<std::string> Args = Case.Args;
        Args.insert(Args.end(), {"--db", "hostile.dat"});
        const TRun Result = Run(Args, Case.Input);
        EXPECT_EQ(Result.Status, 0) << Result.Err;
        EXPECT_EQ(Result.Out, Case.Output);
    }
}

TEST_F(LogToolsTest, LookupWritesARowForEveryLine)
{
    const std::string Input = "1.0.0.1\r\n\n114.114.114.114\nnot, \"an\" address\\\n";
    ExpectOutputs({"lookup"}, {
        {{"--format", "tsv"},
         "1.0.0.1\t澳大利亚 Tsrnetwork, Inc.\t澳大利亚\tTsrnetwork, Inc.\t1.0.0.0\t1.0.0.255\n"
         "\t\t\t\t\t\n"
         "114.114.114.114\t中国 南京\\t\"电信\"\t中国\t南京\\t\"电信\"\t114.114.114.0\t114.114.114.255\n"
         "not, \"an\" address\\\\\t\t\t\t\t\n"},
        {{"--format", "tsv", "--fields", "location"},
         "澳大利亚 Tsrnetwork, Inc.\n\n中国 南京\\t\"电信\"\n\n"},
        {{"--format", "csv", "--fields", "input,start,location"},
         "input,start,location\n"
         "1.0.0.1,1.0.0.0,\"澳大利亚 Tsrnetwork, Inc.\"\n"
         ",,\n"
         "114.114.114.114,114.114.114.0,\"中国 南京\t\"\"电信\"\"\"\n"
         "\"not, \"\"an\"\" address\\\",,\n"},
        {{"--format", "csv", "--fields", "end"}, "end\n1.0.0.255\n\"\"\n114.114.114.255\n\"\"\n"},
        {{"--format", "tsv", "--fields", "reason,input"},
         "\t1.0.0.1\nnot an address\t\n\t114.114.114.114\nnot an address\tnot, \"an\" address\\\\\n"},
        {{"--format", "jsonl", "--fields", "local,input"},
         "{\"found\":true,\"local\":\"Tsrnetwork, Inc.\",\"input\":\"1.0.0.1\",\"reason\":null}\n"
         "{\"found\":false,\"local\":\"\",\"input\":\"\",\"reason\":\"not an address\"}\n"
         "{\"found\":true,\"local\":\"南京\\t\\\"电信\\\"\",\"input\":\"114.114.114.114\",\"reason\":null}\n"
         "{\"found\":false,\"local\":\"\",\"input\":\"not, \\\"an\\\" address\\\\\",\"reason\":\"not an address\"}\n"},
        {{}, "1.0.0.1----澳大利亚 Tsrnetwork, Inc.\n114.114.114.114----中国 南京\t\"电信\"\n"
             "not, \"an\" address\\----\n"},
    }, Input);
}

TEST_F(LogToolsTest, JsonShowsEachByteThatIsNotUtf8AsAReplacementCharacter)
{
    const TRun Result = Run({"lookup", "--format", "jsonl", "--fields", "input"}, "a\xFF\xE4\xB8z\x01\n");
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    EXPECT_EQ(Result.Out, "{\"found\":false,\"input\":\"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\\u0001\","
                          "\"reason\":\"not an address\"}\n");
    EXPECT_EQ(Run({"lookup", "--format", "tsv", "--fields", "input"}, "a\xFF\xE4\xB8z\n").Out, "a\xFF\xE4\xB8z\n");
}

// ---- annotate --------------------------------------------------------------

TEST_F(LogToolsTest, AnnotateWritesEveryByteBackWithLocations)
{
    const std::string Input =
        "1.0.0.1 - - [17/Jun/2026:10:00:00 +0800] \"GET /a.html HTTP/1.1\" 200 512\n"
        "from [8.8.8.8]:53 and 9.9.9.9, via ::ffff:114.114.114.114.\r\n"
        "\n"
        "no address: 1.2.3.4.5 311.2.3.4 1.0.0.256\r\n"
        "last 1.0.0.2";
    const TRun Result = Run({"annotate", "--db", "QQWry.dat"}, Input);
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    EXPECT_EQ(Result.Out,
              "1.0.0.1[澳大利亚 Tsrnetwork, Inc.] - - [17/Jun/2026:10:00:00 +0800] \"GET /a.html HTTP/1.1\" 200 512\n"
              "from [8.8.8.8[美国 Tsrlab LLC]]:53 and 9.9.9.9, via ::ffff:114.114.114.114[中国 南京\t\"电信\"].\r\n"
              "\n"
              "no address: 1.2.3.4.5 311.2.3.4 1.0.0.256\r\n"
              "last 1.0.0.2[澳大利亚 Tsrnetwork, Inc.]");
}

// --field N takes the addresses inside the Nth blank-separated field, as
// awk counts fields; --first the first address of each line (or field).
TEST_F(LogToolsTest, FieldAndFirstSelectTheAddressesOfEachLine)
{
    const std::string Log = "1.0.0.1 - - \"GET /8.8.8.8 HTTP/1.1\" from 114.114.114.114\r\n"
                            "\t 8.8.8.8  1.0.0.2,1.0.0.3\nno address\n";
    ExpectOutputs({"annotate"}, {
        {{"--field", "1"},
         "1.0.0.1[澳大利亚 Tsrnetwork, Inc.] - - \"GET /8.8.8.8 HTTP/1.1\" from 114.114.114.114\r\n"
         "\t 8.8.8.8[美国 Tsrlab LLC]  1.0.0.2,1.0.0.3\nno address\n"},
        {{"--field", "2", "--first"},
         "1.0.0.1 - - \"GET /8.8.8.8 HTTP/1.1\" from 114.114.114.114\r\n"
         "\t 8.8.8.8  1.0.0.2[澳大利亚 Tsrnetwork, Inc.],1.0.0.3\nno address\n"},
        {{"--first", "--only-addresses"}, "1.0.0.1----澳大利亚 Tsrnetwork, Inc.\n8.8.8.8----美国 Tsrlab LLC\n"},
        {{"--field", "8", "--only-addresses", "--format", "csv", "--fields", "input"}, "input\n114.114.114.114\n"},
    }, Log);
    ExpectOutputs({"summary"}, {
        {{"--field", "1", "--format", "csv"},
         "group,lines,addresses,share\n\"澳大利亚 Tsrnetwork, Inc.\",1,1,50.0\n美国 Tsrlab LLC,1,1,50.0\n(total),2,2,100.0\n"},
    }, Log);
}

// --encoding gbk: the database's texts in code page 936 among GBK lines,
// which stay as they are.
TEST_F(LogToolsTest, GbkTextGetsGbkLocations)
{
    TCP936Encoding Encoding;
    const auto Gbk = [&](std::string_view AText) { return *Encoding.Encode(AText); };
    const std::string Line = Gbk("来自 ") + "1.0.0.1 " + Gbk("的访问");
    ExpectOutputs({"annotate"}, {
        {{"--encoding", "gbk"}, Gbk("来自 ") + "1.0.0.1[" + Gbk("澳大利亚 Tsrnetwork, Inc.") + "] " + Gbk("的访问") + "\n"},
        {{"--encoding", "cp936", "--only-addresses", "--format", "csv", "--fields", "input,country"},
         "input,country\n1.0.0.1," + Gbk("澳大利亚") + "\n"},
    }, Line + "\n");
    ExpectOutputs({"lookup"}, {
        {{"--encoding", "gbk"}, "1.0.0.1----" + Gbk("澳大利亚 Tsrnetwork, Inc.") + "\n"},
    }, "1.0.0.1\n");
    ExpectOutputs({"summary", "--format", "csv"}, {
        {{"--encoding", "gbk"}, "group,lines,addresses,share\n\"" + Gbk("澳大利亚 Tsrnetwork, Inc.") +
                                    "\",1,1,100.0\n(total),1,1,100.0\n"},
    }, "1.0.0.1\n");
    const TRun Json = Run({"lookup", "--encoding", "gbk", "--format", "jsonl", "1.0.0.1"});
    EXPECT_EQ(Json.Status, 2);
    EXPECT_EQ(Json.Err.rfind("--encoding: JSON Lines are UTF-8", 0), 0u) << Json.Err;
}

// A CSV file enriched: each row back with location, country and local
// columns for the address of one column, quoted as CSV needs.
TEST_F(LogToolsTest, AnnotateCsvAddsLocationColumns)
{
    const std::string Csv = "time,src,note\n10:00,1.0.0.1,\"a, \"\"quoted\"\" note\"\n10:01,not here,x\n10:02\n";
    const std::string Added = "time,src,note,location,country,local\n"
                              "10:00,1.0.0.1,\"a, \"\"quoted\"\" note\",\"澳大利亚 Tsrnetwork, Inc.\",澳大利亚,"
                              "\"Tsrnetwork, Inc.\"\n"
                              "10:01,not here,x,,,\n10:02,,,\n";
    ExpectOutputs({"annotate"}, {
        {{"--csv", "src"}, Added},
        {{"--csv", "2"}, Added},
    }, Csv);
    ExpectOutputs({"annotate", "--csv", "1", "--delimiter", ";"}, {
        {{}, "8.8.8.8;x;美国 Tsrlab LLC;美国;Tsrlab LLC\n"
             "114.114.114.114;;\"中国 南京\t\"\"电信\"\"\";中国;\"南京\t\"\"电信\"\"\"\n"},
    }, "8.8.8.8;x\n114.114.114.114;\n");
    const TRun Missing = Run({"annotate", "--csv", "address"}, Csv);
    EXPECT_EQ(Missing.Status, 1);
    EXPECT_EQ(Missing.Err, "(standard input): the column \"address\" is not in the header row\n");
}

TEST_F(LogToolsTest, AnnotateOnlyAddressesWritesWhatLookupWritesForEach)
{
    WriteFile(FFolder / "a.log", "x 1.0.0.1 y 9.9.9.9\n");
    WriteFile(FFolder / "b.log", "8.8.8.8,01.0.0.7\n");
    ExpectOutputs({"annotate", "--only-addresses"}, {
        {{"a.log", "-", "b.log"},
         "1.0.0.1----澳大利亚 Tsrnetwork, Inc.\n9.9.9.9----\n114.114.114.9----中国 南京\t\"电信\"\n"
         "8.8.8.8----美国 Tsrlab LLC\n01.0.0.7----澳大利亚 Tsrnetwork, Inc.\n"},
        {{"--format", "csv", "--fields", "input,country", "b.log"},
         "input,country\n8.8.8.8,美国\n01.0.0.7,澳大利亚\n"},
        {{"--format", "jsonl", "--fields", "input", "a.log"},
         "{\"found\":true,\"input\":\"1.0.0.1\",\"reason\":null}\n"
         "{\"found\":false,\"input\":\"9.9.9.9\",\"reason\":\"in no range\"}\n"},
    }, "no address\nat 114.114.114.9\n");
}

// Blocks shared among threads, and lines longer than any block: the same
// bytes as on one thread.
TEST_F(LogToolsTest, AnnotateOnThreadsWritesWhatOneThreadWrites)
{
    std::string Input;
    for (int I = 0; I < 200000; ++I) {
        Input += "GET /" + std::to_string(I) + " from " + std::to_string(I % 3 == 0 ? 1 : 8) + ".0." +
                 std::to_string(I % 256) + ".1:" + std::to_string(I % 65536) + (I % 5 == 0 ? "\r\n" : "\n");
        if (I % 40000 == 0)
            Input += std::string(2u << 20, '7') + " 1.0.0.3\n";
    }
    for (const std::vector<std::string>& Mode : {std::vector<std::string>{}, {"--only-addresses"}}) {
        std::vector<std::string> One = {"annotate", "--threads", "1"};
        One.insert(One.end(), Mode.begin(), Mode.end());
        std::vector<std::string> Three = One;
        Three[2] = "3";
        const TRun Expected = Run(One, Input);
        const TRun Actual = Run(Three, Input);
        ASSERT_EQ(Expected.Status, 0) << Expected.Err;
        EXPECT_TRUE(Actual.Out == Expected.Out) << Actual.Out.size() << " bytes, not " << Expected.Out.size();
        EXPECT_NE(Expected.Out.find("8.0.5.1"), std::string::npos);
    }
}

// ---- summary ---------------------------------------------------------------

TEST_F(LogToolsTest, SummaryCountsLinesAndDistinctAddressesByGroup)
{
    const std::string Input = "8.8.8.8\n1.0.0.1\n\n1.0.0.2\r\n1.0.0.1\n8.8.8.9\n114.114.114.114\n"
                              "9.9.9.9\nnot an address\n1.0.0.3\n";
    ExpectOutputs({"summary"}, {
        {{},
         "group                      lines  addresses   share\n"
         "澳大利亚 Tsrnetwork, Inc.      4          3   44.4%\n"
         "美国 Tsrlab LLC                2          2   22.2%\n"
         "(no address)                   1          0   11.1%\n"
         "(not found)                    1          1   11.1%\n"
         "中国 南京 \"电信\"               1          1   11.1%\n"
         "(total)                        9          7  100.0%\n"},
        {{"--by", "country", "--top", "2", "--format", "csv"},
         "group,lines,addresses,share\n澳大利亚,4,3,44.4\n美国,2,2,22.2\n(others),3,2,33.3\n(total),9,7,100.0\n"},
        {{"--top", "0", "--format", "jsonl"},
         "{\"group\":\"(others)\",\"lines\":9,\"addresses\":7,\"share\":100.0}\n"
         "{\"group\":\"(total)\",\"lines\":9,\"addresses\":7,\"share\":100.0}\n"},
        {{"--top", "0", "--format", "json"},
         "[{\"group\":\"(others)\",\"lines\":9,\"addresses\":7,\"share\":100.0},"
         "{\"group\":\"(total)\",\"lines\":9,\"addresses\":7,\"share\":100.0}]\n"},
    }, Input);
}

TEST_F(LogToolsTest, SummaryExtractCountsEveryAddressInFreeText)
{
    WriteFile(FFolder / "access.log", "1.0.0.1 GET /x 200\n8.8.8.8 to 1.0.0.1 and 1.0.0.9\nno address\n\n");
    const TRun Result = Run({"summary", "--extract", "--format", "csv", "access.log"});
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    EXPECT_EQ(Result.Out,
              "group,lines,addresses,share\n\"澳大利亚 Tsrnetwork, Inc.\",3,2,75.0\n美国 Tsrlab LLC,1,1,25.0\n"
              "(total),4,3,100.0\n");
}

// Addresses are counted exactly, however often each comes.
TEST_F(LogToolsTest, SummaryCountsDistinctAddressesExactly)
{
    std::string Input;
    for (int Round = 0; Round < 50; ++Round)
        for (int Last = 0; Last < 256; Last += 1 + Round % 3)
            Input += "1.0.0." + std::to_string(Last) + "\n8.8.8." + std::to_string(Last % 7) + "\n";
    const TRun Result = Run({"summary", "--format", "csv", "--by", "country"}, Input);
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    EXPECT_NE(Result.Out.find("\n澳大利亚,"), std::string::npos) << Result.Out;
    EXPECT_NE(Result.Out.find(",256,"), std::string::npos) << Result.Out;
    EXPECT_NE(Result.Out.find("\n美国,"), std::string::npos);
    EXPECT_NE(Result.Out.find(",7,"), std::string::npos) << Result.Out;
    EXPECT_NE(Result.Out.find("(total)"), std::string::npos);
    EXPECT_NE(Result.Out.find(",263,100.0\n"), std::string::npos) << Result.Out;
}

// ---- verify ----------------------------------------------------------------

TEST_F(LogToolsTest, VerifyReportsASoundDatabase)
{
    const TRun Result = Run({"verify", "--db", "QQWry.dat"});
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    EXPECT_EQ(Result.Out, "records: 3\nproblems: 0\nwarnings: 0\n");
}

TEST_F(LogToolsTest, VerifyListsTheFirstProblemsAndWarnings)
{
    // 25 ranges that all start at 1.0.0.0, and an edition text without
    // "IP数据": the builder refuses such ranges, so the first range's start
    // address is copied over the others', and "IP" in the edition blanked.
    TQQWryBuilder Builder("P", "E");
    for (std::uint32_t I = 0; I < 25; ++I)
        Builder.Add(0x01000000 + I * 0x100, 0x010000FF + I * 0x100, "甲", "", I + 1);
    std::string Bytes = Builder.Build();
    const std::uint32_t Index = static_cast<unsigned char>(Bytes[0]) | static_cast<unsigned char>(Bytes[1]) << 8 |
                                static_cast<unsigned char>(Bytes[2]) << 16;
    for (std::uint32_t I = 1; I < 25; ++I)
        Bytes.replace(Index + 7 * I, 4, Bytes.substr(Index, 4));
    Bytes.replace(Bytes.rfind("EIP"), 3, "E  ");
    WriteFile(FFolder / "damaged.dat", Bytes);

    const TRun Result = Run({"verify", "--db", "damaged.dat"});
    EXPECT_EQ(Result.Status, 1);
    const std::string Head = "records: 25\nproblems: 24\nwarnings: 1\n"
                             "problem: record 1, offset 0x";
    EXPECT_EQ(Result.Out.substr(0, Head.size()), Head) << Result.Out;
    EXPECT_NE(Result.Out.find(": the start address 1.0.0.0 is not above the previous range's, 1.0.0.0\n"),
              std::string::npos);
    EXPECT_NE(Result.Out.find("\nproblem: record 20, "), std::string::npos);
    EXPECT_EQ(Result.Out.find("\nproblem: record 21, "), std::string::npos);
    EXPECT_NE(Result.Out.find("\nwarning: version record, offset 0x"), std::string::npos);
    EXPECT_NE(Result.Out.find("lacks \"IP数据\"\n"), std::string::npos);
}

TEST_F(LogToolsTest, VerifyFailsOnFilesNoReaderOpens)
{
    WriteFile(FFolder / "short.dat", "1234567");
    const TRun Short = Run({"verify", "--db", "short.dat"});
    EXPECT_EQ(Short.Status, 1);
    EXPECT_EQ(Short.Out, "records: 0\nproblems: 1\nwarnings: 0\n"
                         "problem: offset 0x0: the file holds 7 bytes, fewer than the 8 of the header\n");
    const TRun Missing = Run({"verify", "--db", "missing.dat"});
    EXPECT_EQ(Missing.Status, 1);
    EXPECT_EQ(Missing.Err, "Cannot open file \"" + Path("missing.dat") + "\". No such file or directory\n");
}

// ---- every command ---------------------------------------------------------

TEST_F(LogToolsTest, FailuresAndUsageErrors)
{
    WriteFile(FFolder / "a.log", "1.0.0.1\n");
    std::filesystem::create_directory(FFolder / "folder");
    const struct {
        std::vector<std::string> Args;
        int Status;
        std::string Message;  // the start of standard error
    } Cases[] = {
        {{"annotate", "a.log", "missing.log"}, 1, "Cannot open file \"" + Path("missing.log") + "\". No such file"},
        {{"summary", "folder"}, 1, "Cannot open file \"" + Path("folder") + "\". Is a directory"},
        {{"annotate", "--db", "missing.dat"}, 1, "Cannot open file \"" + Path("missing.dat") + "\""},
        {{"summary", "--chart", "no/such/folder/chart.svg", "a.log"}, 1, "Cannot create file"},
        {{"lookup", "--fields", "location"}, 2, "--fields: needs --format tsv, csv or jsonl"},
        {{"lookup", "--format", "tsv", "--fields", "location,town"}, 2, "--fields: unknown field in \"location,town\""},
        {{"lookup", "--format", "xml"}, 2, "--format: \"xml\" is not one of text|tsv|csv|jsonl; for example --format jsonl"},
        {{"lookup", "--format", "3"}, 2, "--format: \"3\" is not one of text|tsv|csv|jsonl"},
        {{"lookup", "--threads", "abc"}, 2, "--threads: \"abc\" is not a whole number from 1 to 1024; for example --threads 4"},
        {{"summary", "--by", "city"}, 2, "--by: \"city\" is not one of location|country; for example --by country"},
        {{"summary", "--top", "99999999999999999999999"}, 2, "--top: \"99999999999999999999999\" is not a whole number"},
        {{"annotate", "--format", "csv"}, 2, "--format requires --only-addresses"},
        {{"summary", "--format", "tsv"}, 2, "--format: \"tsv\" is not one of text|csv|jsonl|json"},
        {{"summary", "--by", "city"}, 2, "--by: "},
        {{"summary", "--top", "-1"}, 2, "--top: \"-1\" is not a whole number from 0 to 1000000; for example --top 10"},
        {{"verify", "extra"}, 2, "The following argument was not expected: extra"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::PrintToString(Case.Args));
        const TRun Result = Run(Case.Args, "1.0.0.1\n");
        EXPECT_EQ(Result.Status, Case.Status);
        EXPECT_EQ(Result.Err.rfind(Case.Message, 0), 0u) << Result.Err;
    }
    for (const char* Command : {"annotate", "summary", "verify"}) {
        const TRun Help = Run({Command, "--help"});
        EXPECT_EQ(Help.Status, 0) << Command;
        EXPECT_NE(Help.Out.find("--db"), std::string::npos) << Command;
        EXPECT_NE(Help.Out.find("--mark"), std::string::npos) << Command;
    }
}

}  // namespace
}  // namespace Tessarune
