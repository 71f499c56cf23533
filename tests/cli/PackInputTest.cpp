// tessarune-cli pack on CSV as spreadsheets and other programs write it: a
// byte order mark, a header row, other delimiters, standard input, rows out
// of order, other encodings, characters code page 936 lacks, and an output
// that is the input. Run as a separate process; each database is read back
// with dump.
#include <gtest/gtest.h>

#include <filesystem>

#include "RunProcess.h"

namespace Tessarune {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

class PackInputTest : public ::testing::Test {
protected:
    void SetUp() override { FFolder = MakeTempFolder("tessarune-pack-"); }
    void TearDown() override { fs::remove_all(FFolder); }

    TRun Run(const std::vector<std::string>& AArgs, std::string_view AInput = {}) const
    {
        return RunProcess(FFolder, TESSARUNE_CLI, AArgs, AInput);
    }

    // The rows of the database AFile, as dump prints them.
    std::string Dump(const std::string& AFile) const
    {
        const TRun Result = Run({"dump", "--db", AFile});
        EXPECT_EQ(Result.Status, 0) << Result.Err;
        return Result.Out;
    }

    fs::path FFolder;
};

TEST_F(PackInputTest, SpreadsheetExportsPackLikePlainCsv)
{
    const std::string Rows = "1.0.0.0,1.0.0.255,澳大利亚,\" Tsrnetwork, Inc.\"\n"
                             "10.0.0.0,10.255.255.255,局域网,\n";
    struct TCase {
        const char* Name;
        std::vector<std::string> Options;
        std::string Csv;
    };
    const TCase Cases[] = {
        {"byte order mark", {}, std::string(ByteOrderMark) + Rows},
        {"byte order mark and header",
         {},
         std::string(ByteOrderMark) + "start,end,country,local\r\n" + Rows},
        {"header of other names, CR LF", {}, "起始,结束,国家,地区\r\n" + Rows},
        {"header named by --header though its first field is an address",
         {"--header"},
         "0.0.0.0,end,country,local\n" + Rows},
        {"semicolons",
         {"--delimiter", ";"},
         "start;end;country;local\n"
         "1.0.0.0;1.0.0.255;澳大利亚;\" Tsrnetwork, Inc.\"\n"
         "10.0.0.0;10.255.255.255;局域网;\n"},
        {"tabs",
         {"--delimiter", "tab"},
         "1.0.0.0\t1.0.0.255\t澳大利亚\t Tsrnetwork, Inc.\n"
         "10.0.0.0\t10.255.255.255\t局域网\t\n"},
        {"rows out of order, sorted",
         {"--sort"},
         "start,end,country,local\n10.0.0.0,10.255.255.255,局域网,\n"
         "1.0.0.0,1.0.0.255,澳大利亚,\" Tsrnetwork, Inc.\"\n"},
        {"networks", {}, "network,country,local\n1.0.0.0/24,澳大利亚,\" Tsrnetwork, Inc.\"\n10.0.0.0/8,局域网,\n"},
        {"a network's host bits", {}, "1.0.0.77/24,澳大利亚,\" Tsrnetwork, Inc.\"\n10.1.2.3/8,局域网,\n"},
        {"locations in one field", {}, "1.0.0.0,1.0.0.255,\"澳大利亚 Tsrnetwork, Inc.\"\n10.0.0.0,10.255.255.255,局域网\n"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        WriteFile(FFolder / "sheet.csv", Case.Csv);
        std::vector<std::string> Args = {"pack"};
        Args.insert(Args.end(), Case.Options.begin(), Case.Options.end());
        for (const bool FromStandardInput : {false, true}) {
            SCOPED_TRACE(FromStandardInput ? "standard input" : "file");
            fs::remove(FFolder / "out.dat");
            std::vector<std::string> Command = Args;
            Command.insert(Command.end(), {FromStandardInput ? "-" : "sheet.csv", "out.dat"});
            const TRun Result = Run(Command, FromStandardInput ? Case.Csv : "");
            ASSERT_EQ(Result.Status, 0) << Result.Err;
            EXPECT_EQ(Dump("out.dat"), Rows);
        }
    }
}

// Published files nest a network and a more specific one within it: the
// innermost range holds its addresses, the ranges around it the rest, at
// any depth and in any order with --sort.
TEST_F(PackInputTest, NestedRangesTheInnermostWins)
{
    const std::string Nested = "0.0.0.0/0,W,w\n10.0.0.0/8,L,l\n10.1.0.0/16,M,m\n10.1.2.3,10.1.2.3,N,n\n"
                               "10.1.2.4,10.1.255.255,O,o\n";
    const std::string Flat = "0.0.0.0,9.255.255.255,W,w\n10.0.0.0,10.0.255.255,L,l\n10.1.0.0,10.1.2.2,M,m\n"
                             "10.1.2.3,10.1.2.3,N,n\n10.1.2.4,10.1.255.255,O,o\n10.2.0.0,10.255.255.255,L,l\n"
                             "11.0.0.0,255.255.255.255,W,w\n";
    for (const bool Shuffled : {false, true}) {
        SCOPED_TRACE(Shuffled ? "shuffled, with --sort" : "in order");
        std::string Csv = Nested;
        if (Shuffled)
            Csv = "10.1.2.4,10.1.255.255,O,o\n10.1.2.3,10.1.2.3,N,n\n0.0.0.0/0,W,w\n10.1.0.0/16,M,m\n10.0.0.0/8,L,l\n";
        WriteFile(FFolder / "nested.csv", Csv);
        std::vector<std::string> Args = {"pack", "nested.csv", "out.dat"};
        if (Shuffled)
            Args.insert(Args.begin() + 1, "--sort");
        const TRun Result = Run(Args);
        ASSERT_EQ(Result.Status, 0) << Result.Err;
        EXPECT_EQ(Dump("out.dat"), Flat);
    }
}

TEST_F(PackInputTest, RefusedInputIsNamedByLineAndWhy)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Options;
        std::string Csv;
        std::string Message;
    };
    const TCase Cases[] = {
        {"the byte order mark is not part of the first address",
         {},
         std::string(ByteOrderMark) + "10.0.0.0,10.0.0.9,A,\n10.0.0.5,10.0.0.255,B,\n",
         "sheet.csv:2: the range starting at 10.0.0.5 is not above the previous range, "
         "which ends at 10.0.0.9 on line 1 (ranges must be sorted and must not overlap)\n"},
        {"sorted overlapping rows name both lines",
         {"--sort"},
         "start,end,country,local\n5.0.0.0,5.0.0.255,A,\n9.0.0.0,9.0.0.255,B,\n"
         "1.0.0.0,1.0.0.255,C,\n5.0.0.128,5.0.1.255,D,\n",
         "sheet.csv:5: the range starting at 5.0.0.128 is not above the previous range, "
         "which ends at 5.0.0.255 on line 2 (ranges must be sorted and must not overlap)\n"},
        {"code page 936 bytes",
         {},
         "1.0.0.0,1.0.0.255,A,\n2.0.0.0,2.0.0.255,\xD6\xD0\xB9\xFA,\n",
         "sheet.csv:2: not valid UTF-8: byte 19 of the line is 0xD6 (save the file as UTF-8)\n"},
        {"bytes that are no UTF-8 on the second line of a quoted text",
         {},
         "1.0.0.0,1.0.0.255,A,\"one\ntwo \xE9t\xE9\"\n",
         "sheet.csv:2: not valid UTF-8: byte 5 of the line is 0xE9 (save the file as UTF-8)\n"},
        {"a character code page 936 lacks",
         {},
         "1.0.0.0,1.0.0.255,A,\n2.0.0.0,2.0.0.255,ไทย,\n",
         "sheet.csv:2: the country text \"ไทย\" holds U+0E44, which code page 936 lacks\n"},
        {"a first row with an address is data, not a header",
         {},
         "1.0.0.0,end,country,local\n2.0.0.0,2.0.0.255,B,\n",
         "sheet.csv:1: the end address \"end\" is neither a dotted IPv4 address nor an IPv6 address\n"},
        {"only the first row can be a header",
         {},
         "start,end,country,local\n1.0.0.0,1.0.0.255,A,\nstart,end,country,local\n",
         "sheet.csv:3: the start address \"start\" is neither a dotted IPv4 address nor an IPv6 address\n"},
        {"a delimiter other than the file's",
         {"--delimiter", ";"},
         "1.0.0.0,1.0.0.255,A,\n2.0.0.0,2.0.0.255,B,\n",
         "sheet.csv:1: expected 4 fields (start,end,country,local), 5 (with the country's code), or 3 "
         "(NETWORK,country,local or start,end,location), found 1; if , separates "
         "them, give --delimiter ','\n"},
        {"semicolons without the delimiter named",
         {},
         "start;end;country;local\n1.0.0.0;1.0.0.255;A;\n",
         "sheet.csv:1: expected 4 fields (start,end,country,local), 5 (with the country's code), or 3 "
         "(NETWORK,country,local or start,end,location), found 1; if ; separates "
         "them, give --delimiter ';'\n"},
        {"tabs without the delimiter named",
         {},
         "1.0.0.0\t1.0.0.255\tA\t\n",
         "sheet.csv:1: expected 4 fields (start,end,country,local), 5 (with the country's code), or 3 "
         "(NETWORK,country,local or start,end,location), found 1; if tab separates "
         "them, give --delimiter tab\n"},
        {"a record too long for a CSV file, across lines of a quoted field",
         {},
         "1.0.0.0,1.0.0.255,A,\n2.0.0.0,2.0.0.255,\"" + std::string(9 << 20, 'x') + "\n" +
             std::string(9 << 20, 'y') + "\",\n",
         "sheet.csv:3: a record longer than 16 MiB: is this a CSV file?\n"},
        {"a header and a single range", {}, "start,end,country,local\n1.0.0.0,1.0.0.255,A,\n",
         "sheet.csv: a database needs at least 2 ranges, and there is 1; the first row, "
         "\"start,end,country,local\", was taken for a header\n"},
    };
    WriteFile(FFolder / "out.dat", "previous output");
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        WriteFile(FFolder / "sheet.csv", Case.Csv);
        std::vector<std::string> Args = {"pack"};
        Args.insert(Args.end(), Case.Options.begin(), Case.Options.end());
        Args.insert(Args.end(), {"sheet.csv", "out.dat"});
        const TRun Result = Run(Args);
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Result.Err, Case.Message);
        EXPECT_EQ(ReadFile(FFolder / "out.dat"), "previous output");
    }
    const TRun FromStandardInput = Run({"pack", "-", "out.dat"}, "1.0.0.0,1.0.0.256,A,\n");
    EXPECT_EQ(FromStandardInput.Status, 1);
    EXPECT_EQ(FromStandardInput.Err,
              "(standard input):1: the end address \"1.0.0.256\" is neither a dotted IPv4 address nor an IPv6 address\n");
}

TEST_F(PackInputTest, TransliterateStoresWhatCodePage936LacksAsTheSampleDataDoes)
{
    WriteFile(FFolder / "sheet.csv",
              "1.0.0.0,1.0.0.255,ไทย,\" Bangkok\"\n"
              "2.0.0.0,2.0.0.255,Côte d'Ivoire,\" Abidjan\u00A0Télécom \U0001F600\"\n"
              "3.0.0.0,3.0.0.255,中国,\" Café Ростелеком \"\n"
              "4.0.0.0,4.0.0.255,A\u200BZ\uFEFF,\"soft\u00ADhy\u2060phen\"\n");
    const TRun Result = Run({"pack", "--transliterate", "sheet.csv", "out.dat"});
    ASSERT_EQ(Result.Status, 0) << Result.Err;
    // é and Cyrillic are in the code page and stay; the blanks at either end
    // of a text stay too.
    EXPECT_EQ(Dump("out.dat"), "1.0.0.0,1.0.0.255,thiy,\" Bangkok\"\n"
                               "2.0.0.0,2.0.0.255,Cote d'Ivoire,\" Abidjan Télécom ?\"\n"
                               "3.0.0.0,3.0.0.255,中国,\" Café Ростелеком \"\n"
                               "4.0.0.0,4.0.0.255,AZ,soft-hyphen\n");
}

TEST_F(PackInputTest, AnOutputThatIsTheInputIsRefusedAndTheInputKept)
{
    const std::string Csv = "1.0.0.0,1.0.0.255,A,\n2.0.0.0,2.0.0.255,B,\n";
    WriteFile(FFolder / "same.csv", Csv);
    fs::create_hard_link(FFolder / "same.csv", FFolder / "hard.csv");
    fs::create_symlink(FFolder / "same.csv", FFolder / "link.csv");
    fs::create_directory(FFolder / "sub");
    struct TCase {
        std::string Input;
        std::string Output;
        std::string Shown;  // the input's name in the message
    };
    const TCase Cases[] = {
        {"same.csv", "same.csv", "same.csv"},
        {"same.csv", "sub/../same.csv", "same.csv"},
        {"same.csv", (FFolder / "same.csv").string(), "same.csv"},
        {"same.csv", "hard.csv", "same.csv"},
        {"link.csv", "same.csv", "link.csv"},
        // Standard input comes from the file "stdin".
        {"-", "stdin", "(standard input)"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Input + " " + Case.Output);
        const TRun Result = Run({"pack", Case.Input, Case.Output}, Csv);
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Result.Err, Case.Shown + ": the output \"" + Case.Output +
                                  "\" is the input file; write the database to another file\n");
        EXPECT_EQ(ReadFile(FFolder / "same.csv"), Csv);
        EXPECT_EQ(ReadFile(FFolder / "stdin"), Csv);
    }
    // Two names of different files are fine, and so is a pipe.
    EXPECT_EQ(Run({"pack", "same.csv", "other.dat"}).Status, 0);
    EXPECT_EQ(Run({"pack", "-", "piped.dat"}, Csv).Status, 0);
    EXPECT_EQ(Dump("piped.dat"), Dump("other.dat"));
}

TEST_F(PackInputTest, AFolderAsInputSaysSo)
{
    fs::create_directory(FFolder / "sheets");
    const TRun Result = Run({"pack", "sheets", "out.dat"});
    EXPECT_EQ(Result.Status, 1);
    EXPECT_EQ(Result.Err,
              "Cannot open file \"" + (FFolder / "sheets").string() + "\". Is a directory\n");
    EXPECT_FALSE(fs::exists(FFolder / "out.dat"));
}

TEST_F(PackInputTest, HelpTellsHowHeadersAndLocationsAreRead)
{
    const TRun Help = Run({"pack", "--help"});
    EXPECT_EQ(Help.Status, 0);
    for (const char* Part : {"A first row whose first two fields are not addresses is a header",
                             "byte order mark", "--header", "--delimiter", "--sort",
                             "--transliterate", "- for standard input",
                             "joined directly to the local text"})
        EXPECT_NE(Help.Out.find(Part), std::string::npos) << Part;
    const TRun BadDelimiter = Run({"pack", "--delimiter", ".", "in.csv", "out.dat"});
    EXPECT_EQ(BadDelimiter.Status, 2);
    EXPECT_NE(BadDelimiter.Err.find("\".\" is not , ; | or tab"), std::string::npos) << BadDelimiter.Err;
}

}  // namespace
}  // namespace Tessarune
