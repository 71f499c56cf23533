// tessarune-cli as scripts use it: its output formats, exit statuses and
// messages, run as a separate process.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliFolder.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryBuilder.h"
#include "RunProcess.h"

namespace Tessarune {
namespace {

namespace fs = std::filesystem;

// Fixture that writes a database of four ranges into the test's own folder before each test, so
// every test reads a file it built itself; FDatabase keeps the file's full path.
class CliTest : public TCliFolderTest {
protected:
    void SetUp() override
    {
        TCliFolderTest::SetUp();
        // The publisher and edition given here are what the info test expects to be printed back.
        TQQWryBuilder Builder("Tessarune 测试", "2026年06月17日");
        Builder.Add(0x01000000, 0x010000FF, "澳大利亚", " Tsrnetwork, Inc.", 1);
        Builder.Add(0x01000100, 0x010003FF, "中国", " 电信 \"福建\"", 2);
        Builder.Add(0x08080800, 0x080808FF, "美国", "", 3);
        // Blanks around both texts and the builder's PublisherMark suffix: lookup prints "中国 南京",
        // so the blanks are trimmed and the mark removed. Dump prints " 中国" and " 南京 ", so it
        // drops only the mark.
        Builder.Add(0x72727200, 0x727272FF, " 中国", std::string(" 南京 ") + std::string(PublisherMark), 4);
        // Path joins the name onto the test's folder.
        FDatabase = Path("QQWry.dat");
        Builder.Save(FDatabase);
    }

    std::string FDatabase;
};

TEST_F(CliTest, LookupPrintsEachLineUnchangedWithItsLocation)
{
    // The input mixes CR LF endings, an empty line, a line of only CR, leading blanks, a
    // non-address and a last line without LF. Empty lines give no row, the CR is dropped, leading
    // blanks stay in the echoed line, an unknown address gets an empty location, and the last line
    // gains its LF.
    const std::string Input = "1.0.0.1\r\n\n  1.0.2.3\n8.8.8.8\n9.9.9.9\nnot an address\n\r\n114.114.114.114";
    const TRun Result = Run({"lookup", "--db", FDatabase}, Input);
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    EXPECT_EQ(Result.Out,
              "1.0.0.1----澳大利亚 Tsrnetwork, Inc.\n"
              "  1.0.2.3----中国 电信 \"福建\"\n"
              "8.8.8.8----美国\n"
              "9.9.9.9----\n"
              "not an address----\n"
              "114.114.114.114----中国 南京\n");
}

// An argument is an address when it reads as one, "-" and an existing file
// stand for their lines, anything else is looked up as it is; the rows come
// in the order of the arguments, one header before all.
TEST_F(CliTest, LookupArgumentsAreAddressesFilesOrStandardInput)
{
    // list.txt holds an empty line. Plain output drops it, but CSV output gives it a row of its
    // own (",").
    WriteFile(FFolder / "list.txt", "8.8.8.8\n\n1.0.0.1\n");
    // A file named like an address shows that reading an argument as an address comes before
    // opening it as a file.
    WriteFile(FFolder / "1.0.0.1", "a file named as an address is not read\n");
    const struct {
        std::vector<std::string> Args;
        std::string Output;
    } Cases[] = {
        {{"9.9.9.9", "list.txt", "-", "absent.txt", "1.0.0.1"},
         "9.9.9.9----\n8.8.8.8----美国\n1.0.0.1----澳大利亚 Tsrnetwork, Inc.\n"
         "114.114.114.114----中国 南京\nabsent.txt----\n1.0.0.1----澳大利亚 Tsrnetwork, Inc.\n"},
        {{"--format", "csv", "--fields", "input,location", "list.txt", "8.8.8.8"},
         "input,location\n8.8.8.8,美国\n,\n1.0.0.1,\"澳大利亚 Tsrnetwork, Inc.\"\n8.8.8.8,美国\n"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::PrintToString(Case.Args));
        std::vector<std::string> Args = {"lookup", "--db", FDatabase};
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        const TRun Result = Run(Args, "114.114.114.114\n");
        EXPECT_EQ(Result.Status, 0) << Result.Err;
        EXPECT_EQ(Result.Out, Case.Output);
    }
    // A folder given as a file fails with status 1 and the system's own message.
    const TRun Folder = Run({"lookup", "--db", FDatabase, "."});
    EXPECT_EQ(Folder.Status, 1);
    EXPECT_NE(Folder.Err.find("Is a directory"), std::string::npos) << Folder.Err;
}

TEST_F(CliTest, LookupTakesAddressArgumentsAndTheDefaultDatabase)
{
    fs::rename(FDatabase, FFolder / std::string(DefaultDatabaseName));
    const TRun Result = Run({"lookup", "8.8.8.8", "", "1.0.0.0"}, "1.0.0.1\n");
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    EXPECT_EQ(Result.Out, "8.8.8.8----美国\n1.0.0.0----澳大利亚 Tsrnetwork, Inc.\n");
}

// Lines that arrive one by one, from a log being written or a terminal, are
// answered as they arrive: the next line is written only once the answer to
// the one before has come back.
TEST_F(CliTest, LiveInputIsAnsweredLineByLine)
{
    const std::string Cli = Quoted(TESSARUNE_CLI);
    const struct {
        const char* Name;
        std::string Command;  // reads the questions from the FIFO "questions", writes to "answers"
    } Cases[] = {
        {"--line-buffered", Cli + " lookup --line-buffered <questions >answers"},
        // No option: the output goes out whenever the input has nothing more.
        {"a pipe on two threads", Cli + " lookup --threads 2 <questions >answers"},
        {"a pipe on one thread", Cli + " lookup --threads 1 <questions >answers"},
        {"a terminal as standard output",
         "script -qfec " + Quoted(Cli + " lookup <questions; stty -onlcr") + " /dev/null >answers"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Both FIFOs are opened read-write on descriptors 3 and 4, so neither open blocks. One
        // address is written and its answer awaited for up to 20 seconds before the second is
        // written. Closing descriptor 3 then ends the tool's input. A tool that held its output
        // until the end would leave First as "timeout".
        const std::string Script = "rm -f questions answers; mkfifo questions answers; (" + Case.Command +
                                   ") & exec 3<>questions 4<>answers; echo 8.8.8.8 >&3; "
                                   "read -t 20 First <&4 || First=timeout; echo 1.0.0.1 >&3; exec 3>&-; "
                                   "read -t 20 Second <&4 || Second=timeout; wait; echo \"$First|$Second\"";
        // bash is needed for mkfifo, read -t and the numbered descriptors.
        const TRun Result = RunProcess(FFolder, "/bin/bash", {"-c", Script});
        std::string Out = Result.Out;
        std::erase(Out, '\r');  // a terminal may end its lines with CR LF
        EXPECT_EQ(Out, "8.8.8.8----美国|1.0.0.1----澳大利亚 Tsrnetwork, Inc.\n") << Result.Err;
    }
}

TEST_F(CliTest, InfoPrintsRecordsPublisherAndEdition)
{
    const TRun Result = Run({"info", "--db", FDatabase});
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    // The record count is the four ranges added in SetUp.
    EXPECT_EQ(Result.Out, "records: 4\npublisher: Tessarune 测试\nedition: 2026年06月17日\n");
}

TEST_F(CliTest, DumpWritesCsvThatPacksBackIntoTheSameAnswers)
{
    const TRun Dump = Run({"dump", "--db", FDatabase});
    // ASSERT stops the test here, since pack reads this very output.
    ASSERT_EQ(Dump.Status, 0) << Dump.Err;
    // A field is quoted when it starts with a blank or holds a comma or a quote, and inner quotes
    // are doubled. The mark is gone from the last local text, but its trailing blank stays.
    EXPECT_EQ(Dump.Out,
              "1.0.0.0,1.0.0.255,澳大利亚,\" Tsrnetwork, Inc.\"\n"
              "1.0.1.0,1.0.3.255,中国,\" 电信 \"\"福建\"\"\"\n"
              "8.8.8.0,8.8.8.255,美国,\n"
              "114.114.114.0,114.114.114.255,\" 中国\",\" 南京 \"\n");

    WriteFile(FFolder / "dump.csv", Dump.Out);
    const TRun Pack = Run({"pack", "--publisher", "P", "--edition", "E", "dump.csv", "again.dat"});
    ASSERT_EQ(Pack.Status, 0) << Pack.Err;
    const std::string Addresses = "0.255.255.255\n1.0.0.0\n1.0.0.255\n1.0.1.0\n1.0.3.255\n1.0.4.0\n"
                                  "8.8.8.8\n114.114.114.114\n255.255.255.255\n";
    EXPECT_EQ(Run({"lookup", "--db", "again.dat"}, Addresses).Out,
              Run({"lookup", "--db", FDatabase}, Addresses).Out);
    EXPECT_EQ(Run({"info", "--db", "again.dat"}).Out, "records: 4\npublisher: P\nedition: E\n");
}

// Every command that reads a database takes another publisher's mark.
TEST_F(CliTest, MarkNamesThePublisherMarkToRemove)
{
    // The country ends in a lowercase "ex.mark". The expected output shows --mark EX.MARK removing
    // it while the builder's own PublisherMark stays.
    TQQWryBuilder Builder("Other EX.MARK", "2026");
    Builder.Add(0x01000000, 0x010000FF, "中国ex.mark", " 北京 " + std::string(PublisherMark), 1);
    Builder.Add(0x02000000, 0x020000FF, "美国", "", 2);
    Builder.Save(Path("other.dat"));
    EXPECT_EQ(Run({"lookup", "--db", "other.dat", "--mark", "EX.MARK", "1.0.0.1"}).Out,
              "1.0.0.1----中国 北京 " + std::string(PublisherMark) + "\n");
    EXPECT_EQ(Run({"dump", "--db", "other.dat", "--mark", "EX.MARK"}).Out,
              "1.0.0.0,1.0.0.255,中国,\" 北京 " + std::string(PublisherMark) + "\"\n2.0.0.0,2.0.0.255,美国,\n");
    EXPECT_EQ(Run({"info", "--db", "other.dat", "--mark", "EX.MARK"}).Out,
              "records: 2\npublisher: Other EX.MARK\nedition: 2026\n");
    // A mark holding a blank is a usage error, status 2, in each command that reads a database.
    for (const char* Command : {"lookup", "info", "dump"}) {
        const TRun Result = Run({Command, "--db", "other.dat", "--mark", "EX MARK"});
        EXPECT_EQ(Result.Status, 2) << Command;
        EXPECT_NE(Result.Err.find("is not a non-empty ASCII text without blanks"), std::string::npos) << Result.Err;
    }
}

// Without --db and TESSARUNE_DB: QQWry.dat here, else the user's data folder.
TEST_F(CliTest, WithoutADatabaseNamedTheUsersDataFolderIsSearched)
{
    fs::create_directories(FFolder / "data" / "tessarune");
    fs::rename(FDatabase, FFolder / "data" / "tessarune" / "QQWry.dat");
    const std::string Previous = std::getenv("XDG_DATA_HOME");
    // setenv changes this test process's environment, which the child inherits; the previous value
    // is put back after the run.
    setenv("XDG_DATA_HOME", (FFolder / "data").c_str(), 1);
    const TRun Result = Run({"lookup", "8.8.8.8"});
    setenv("XDG_DATA_HOME", Previous.c_str(), 1);
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    EXPECT_EQ(Result.Out, "8.8.8.8----美国\n");
}

TEST_F(CliTest, UnusableDatabasesFailWithTheReadersMessage)
{
    // Seven bytes are too few for a header, and the message gives no detail.
    WriteFile(FFolder / "short.dat", "1234567");
    // A database cut short within its index, as a download that broke off.
    const std::string Whole = ReadFile(FDatabase);
    // Dropping the last 3 bytes cuts the index, so the message names the whole size as its end and
    // the size less 3 as the file's size.
    WriteFile(FFolder / "cut.dat", Whole.substr(0, Whole.size() - 3));
    const std::string CutShort = "cut.dat: LoadHeader Error: not a database in the QQWry layout, or cut short: "
                                 "its index ends at byte " + std::to_string(Whole.size()) + " of a file of " +
                                 std::to_string(Whole.size() - 3) + " bytes\n";
    struct TCase {
        std::vector<std::string> Args;
        std::string Message;
    };
    const TCase Cases[] = {
        {{"lookup", "--db", "short.dat", "1.1.1.1"}, "short.dat: LoadHeader Error\n"},
        {{"info", "--db", "short.dat"}, "short.dat: LoadHeader Error\n"},
        {{"--db", "short.dat", "dump"}, "short.dat: LoadHeader Error\n"},
        {{"lookup", "--db", "cut.dat", "1.1.1.1"}, CutShort},
        {{"--db", "cut.dat", "dump"}, CutShort},
        {{"lookup", "--db", "missing.dat", "1.1.1.1"},
         "Cannot open file \"" + Path("missing.dat") + "\". No such file or directory\n"},
        {{"info"}, "No database found; looked for " + Path("QQWry.dat") + ", " + std::getenv("XDG_DATA_HOME") +
                       "/tessarune/QQWry.dat, " + fs::path(TESSARUNE_CLI).parent_path().parent_path().string() +
                       "/share/tessarune/QQWry.dat. Name one with --db FILE or the environment variable TESSARUNE_DB.\n"},
    };
    // With the database gone, the {"info"} case searches the default places and fails.
    fs::remove(FDatabase);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Args[0] + " " + Case.Args.back());
        const TRun Result = Run(Case.Args);
        // Every failure exits 1, writes nothing to standard output and gives exactly the reader's
        // message.
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Result.Out, "");
        EXPECT_EQ(Result.Err, Case.Message);
    }
}

TEST_F(CliTest, PackRefusesBadInputNamingTheLineAndKeepsThePreviousOutput)
{
    struct TCase {
        std::string Csv;
        std::string Message;
    };
    const TCase Cases[] = {
        {"1.0.0.0,1.0.0.255,A,\n1.0.0.128,1.0.1.9,B,\n", "in.csv:2: the range starting at 1.0.0.128 is not above"},
        {"1.0.0.0,1.0.0.255,A,\n1.0.0.0,1.0.0.255,B,\n", "in.csv:2: the range starting at 1.0.0.0 is not above"},
        {"1.0.0.0,1.0.0.255,A,\n2.0.0.9,2.0.0.1,B,\n", "in.csv:2: the range starts at 2.0.0.9, above its end"},
        {"1.0.0.0,1.0.0.255,A,\n\n2.0.0.0,2.0.0.1,ไทย,\n", "in.csv:3: the country text"},
        {"1.0.0.0,1.0.0.255,A,\n2.0.0.0,2.0.0.1\n", "in.csv:2: expected 4 fields"},
        {"1.0.0.0/33,A,\n2.0.0.0,2.0.0.1,B\n", "in.csv:1: the network \"1.0.0.0/33\" is not an address, \"/\" and a prefix length"},
        {"1.0.0.0,1.0.0.256,A,\n", "in.csv:1: the end address \"1.0.0.256\" is neither a dotted IPv4 address nor an IPv6 address"},
        {"1.0.0.0,1.0.0.255,\"A,\n", "in.csv:1: a quoted field is never closed"},
        {"1.0.0.0,1.0.0.255,A,\n", "in.csv: a database needs at least 2 ranges"},
        {"1.0.0.0,1.0.0.255,A,\n2.0.0.0,2.0.0.1,B\x1b[31mC,\n",
         "in.csv:2: the country text \"B\\x1B[31mC\" holds the control character U+001B, which no text may hold"},
        {"1.0.0.0,1.0.0.255,A,\"a\rb\"\n2.0.0.0,2.0.0.1,B,\n", "in.csv:1: the local text \"a\\x0Db\" holds the control"},
        {"1.0.0.0,1.0.0.255,A\xe2\x80\x8bZ,a\n2.0.0.0,2.0.0.1,B,\n",
         "in.csv:1: the country text \"A\xe2\x80\x8bZ\" holds U+200B, which code page 936 lacks"},
    };
    // The existing out.dat must survive every refused pack.
    WriteFile(FFolder / "out.dat", "previous output");
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Csv);
        WriteFile(FFolder / "in.csv", Case.Csv);
        const TRun Result = Run({"pack", "in.csv", "out.dat"});
        EXPECT_EQ(Result.Status, 1);
        // rfind starting at 0 matches only at the very start, so Message is a prefix of the error.
        EXPECT_EQ(Result.Err.rfind(Case.Message, 0), 0u) << Result.Err;
        EXPECT_EQ(ReadFile(FFolder / "out.dat"), "previous output");
    }
    // A missing input file fails too, and also leaves the output alone.
    EXPECT_EQ(Run({"pack", "absent.csv", "out.dat"}).Status, 1);
    EXPECT_EQ(ReadFile(FFolder / "out.dat"), "previous output");
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndHelpWithZero)
{
    // No arguments, an unknown command, an unknown option and pack without its output file are
    // each usage errors, status 2.
    for (const std::vector<std::string>& Args :
         std::vector<std::vector<std::string>>{{}, {"frobnicate"}, {"lookup", "--bogus"}, {"pack", "in.csv"}}) {
        SCOPED_TRACE(Args.empty() ? "(none)" : Args[0]);
        EXPECT_EQ(Run(Args).Status, 2);
    }
    for (const char* Command : {"lookup", "annotate", "summary", "verify", "info", "dump", "pack"}) {
        const TRun Help = Run({Command, "--help"});
        EXPECT_EQ(Help.Status, 0) << Command;
        EXPECT_NE(Help.Out.find("Usage"), std::string::npos) << Command;
        EXPECT_NE(Help.Out.find("Exit status: 0 success; 1 "), std::string::npos) << Command;
    }
    const std::string LookupHelp = Run({"lookup", "--help"}).Out;
    // The lookup help must show each of these address forms.
    for (const char* Form : {"1.2.3.4", "1 2 3 4", "\"8\".\"8\".\"8\".\"8\"", "0x7f.0.0.1", "+1.2.3.4"})
        EXPECT_NE(LookupHelp.find(Form), std::string::npos) << Form;
}

// A misspelt command is named, with the commands there are; --version says
// which tool this is.
TEST_F(CliTest, UnknownCommandsAndTheVersion)
{
    const TRun Misspelt = Run({"lokup", "1.0.0.1"});
    EXPECT_EQ(Misspelt.Status, 2);
    EXPECT_EQ(Misspelt.Err, "tessarune-cli: unknown command \"lokup\"; the commands are lookup, annotate, summary, "
                            "verify, info, dump, pack, serve (--help tells more)\n");
    const TRun Version = Run({"--version"});
    EXPECT_EQ(Version.Status, 0);
    // Only the major version is checked.
    EXPECT_TRUE(Version.Out.starts_with("tessarune-cli 2.")) << Version.Out;
}

// --db before or after the command, once for each file of a set; without
// it TESSARUNE_DB, a list, and without that QQWry.dat in the current
// directory. Each address is answered by the first file that holds it.
TEST_F(CliTest, WhereTheDatabaseIsFound)
{
    TQQWryBuilder Other("Other", "2026");
    Other.Add(0x08000000, 0x08FFFFFF, "别处", "", 1);
    Other.Add(0x09000000, 0x09FFFFFF, "别处", "", 2);
    Other.Save(Path("other.dat"));
    const std::string Here = "8.8.8.8----美国\n";
    const std::string There = "8.8.8.8----别处\n";
    const struct {
        std::vector<std::string> Environment;
        std::vector<std::string> Args;
        std::string Out;
    } Cases[] = {
        {{}, {"lookup", "8.8.8.8"}, Here},
        {{}, {"--db", "other.dat", "lookup", "8.8.8.8"}, There},
        {{}, {"lookup", "8.8.8.8", "--db", "other.dat"}, There},
        {{"TESSARUNE_DB=other.dat"}, {"lookup", "8.8.8.8"}, There},
        {{"TESSARUNE_DB=other.dat"}, {"lookup", "--db", "QQWry.dat", "8.8.8.8"}, Here},
        {{"TESSARUNE_DB="}, {"lookup", "8.8.8.8"}, Here},
        {{}, {"lookup", "--db", "other.dat", "--db", "QQWry.dat", "8.8.8.8"}, There},
        {{}, {"--db", "QQWry.dat", "lookup", "--db", "other.dat", "8.8.8.8", "9.1.1.1"}, Here + "9.1.1.1----别处\n"},
        {{"TESSARUNE_DB=QQWry.dat::other.dat"}, {"lookup", "9.1.1.1", "8.8.8.8"}, "9.1.1.1----别处\n" + Here},
        {{"TESSARUNE_DB=other.dat:QQWry.dat"}, {"lookup", "1.0.0.1"}, "1.0.0.1----澳大利亚 Tsrnetwork, Inc.\n"},
    };
    for (const auto& Case : Cases) {
        std::vector<std::string> Command = Case.Environment;
        Command.push_back(TESSARUNE_CLI);
        Command.insert(Command.end(), Case.Args.begin(), Case.Args.end());
        // env sets the variables for the child alone, so the test process's environment stays
        // unchanged.
        const TRun Result = RunProcess(FFolder, "/usr/bin/env", Command);
        EXPECT_EQ(Result.Out, Case.Out) << testing::PrintToString(Command) << Result.Err;
    }
}

}  // namespace
}  // namespace Tessarune
