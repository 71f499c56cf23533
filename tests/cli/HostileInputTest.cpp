// tessarune-cli under input no address list should hold: millions of lines,
// one enormous line, binary garbage, and an output it cannot write.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "qqwry/QQWryBuilder.h"
#include "RunProcess.h"

namespace Tessarune {
namespace {

namespace fs = std::filesystem;

class CliHostileInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFolder = MakeTempFolder("tessarune-cli-hostile-");
        TQQWryBuilder Builder("P", "E");
        Builder.Add(0x01000000, 0x01FFFFFF, "澳大利亚", " 网络", 1);
        Builder.Add(0x08000000, 0x08FFFFFF, "美国", "", 2);
        Builder.Save((FFolder / "QQWry.dat").string());
    }
    void TearDown() override { fs::remove_all(FFolder); }

    TRun Lookup(std::string_view AInput) const
    {
        return RunProcess(FFolder, TESSARUNE_CLI, {"lookup"}, AInput);
    }

    // Runs a shell command in the test's folder and gives its standard output.
    std::string Shell(const std::string& ACommand) const
    {
        const std::string Command = "cd " + Quoted(FFolder.string()) + " && " + ACommand;
        std::string Output;
        if (std::FILE* Pipe = popen(Command.c_str(), "r")) {
            char Block[4096];
            while (std::size_t Count = std::fread(Block, 1, sizeof Block, Pipe))
                Output.append(Block, Count);
            pclose(Pipe);
        }
        return Output;
    }

    // Looks up ALines generated addresses through a pipe on two threads;
    // gives the number of output lines and the tool's peak memory in KiB.
    // Built with AddressSanitizer, the tool keeps what it frees for a while
    // to catch late uses; that memory is the sanitizer's, so it is turned off
    // here.
    std::pair<long, long> LookUpGenerated(long ALines) const
    {
        const std::string Count = Shell(
            "seq 1 " + std::to_string(ALines) +
            " | awk '{ print ($1 % 9) \".\" int($1 / 9) % 256 \".\" int($1 / 2304) % 256 \".1\" }'"
            " | ASAN_OPTIONS=\"$ASAN_OPTIONS:quarantine_size_mb=0\" /usr/bin/time -f %M -o peak.txt " +
            Quoted(TESSARUNE_CLI) + " lookup --threads 2 | wc -l");
        return {std::stol(Count), std::stol(ReadFile(FFolder / "peak.txt"))};
    }

    // Runs ACommand on one line of ABytes blanks and an address, through a
    // pipe; gives the output's size in bytes and the tool's peak memory in
    // KiB (the sanitizer's quarantine off, as above).
    std::pair<long, long> RunOnALongLine(const std::string& ACommand, long ABytes) const
    {
        const std::string Size = Shell(
            "{ head -c " + std::to_string(ABytes) + " /dev/zero | tr '\\0' ' '; echo 8.8.8.8; }"
            " | ASAN_OPTIONS=\"$ASAN_OPTIONS:quarantine_size_mb=0\" /usr/bin/time -f %M -o peak.txt " +
            Quoted(TESSARUNE_CLI) + " " + ACommand + " | wc -c");
        return {std::stol(Size), std::stol(ReadFile(FFolder / "peak.txt"))};
    }

    fs::path FFolder;
};

// Ten times as many lines take no more memory than the threads' own blocks:
// each holds one block of input and its output, at most 8 MiB a thread for
// these lines, and how large they have grown by the end of a run depends on
// the order the threads ran in. Anything kept for each line would take
// hundreds of MiB more.
TEST_F(CliHostileInputTest, TenMillionLinesTakeNoMoreMemoryThanOneMillion)
{
    constexpr long MostForTheBlocks = 2 * 8 * 1024;  // KiB
    const auto [FewLines, FewPeak] = LookUpGenerated(1000000);
    const auto [ManyLines, ManyPeak] = LookUpGenerated(10000000);
    EXPECT_EQ(FewLines, 1000000);
    EXPECT_EQ(ManyLines, 10000000);
    EXPECT_LT(ManyPeak - FewPeak, MostForTheBlocks) << FewPeak << " KiB, then " << ManyPeak << " KiB";
}

TEST_F(CliHostileInputTest, ALineOfTenMegabytesComesBackWhole)
{
    std::string Line;
    while (Line.size() < 10u << 20)
        Line += "1.0.0.1.";
    const TRun Result = Lookup(Line + "\n");
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    EXPECT_TRUE(Result.Out == Line + "----\n") << Result.Out.size() << " bytes out";
}

// A line is never held whole: ten times as long a line takes the same memory
// in every command, and comes out whole.
TEST_F(CliHostileInputTest, ALineOfAnyLengthTakesTheSameMemory)
{
    constexpr long Short = 8 << 20;
    constexpr long Long = 80 << 20;
    constexpr long MostMore = 8 * 1024;  // KiB
    struct TCase {
        const char* Command;
        long ExtraBytes;  // in the output, beyond the line's blanks
    };
    const TCase Cases[] = {
        {"lookup", 7 + 4 + 7},  // the address, "----", "美国\n"
        // The header, the address, the quotes that leading blanks need, ",\n".
        {"lookup --format csv --fields input,reason", 13 + 7 + 2 + 2},
        {"annotate", 7 + 9},  // the address, "[美国]\n"
        {"annotate --only-addresses", -1},
        {"summary", -1},
        {"summary --extract", -1},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Command);
        const auto [ShortSize, ShortPeak] = RunOnALongLine(Case.Command, Short);
        const auto [LongSize, LongPeak] = RunOnALongLine(Case.Command, Long);
        if (Case.ExtraBytes >= 0) {
            EXPECT_EQ(LongSize, Long + Case.ExtraBytes);
        }
        EXPECT_LT(LongPeak - ShortPeak, MostMore) << ShortPeak << " KiB, then " << LongPeak << " KiB";
    }
}

TEST_F(CliHostileInputTest, BinaryLinesComeBackUnchanged)
{
    using namespace std::string_literals;
    struct TCase {
        const char* Name;
        std::string Line;
        std::string Location;
    };
    const TCase Cases[] = {
        {"a NUL byte ends the address", "1.0.0.1\0garbage"s, "澳大利亚 网络"},
        {"a NUL byte alone", "\0"s, ""},
        {"invalid UTF-8", "8.8.8.8\xff\xfe"s, ""},
        {"invalid UTF-8 after a blank", "8.8.8.8 \xc3"s, ""},
        {"control characters between the numbers", "8\t8\v8\f8"s, "美国"},
        {"bytes of every value", [] {
             std::string All;
             for (int Byte = 0; Byte < 256; ++Byte)
                 if (Byte != '\n')
                     All += static_cast<char>(Byte);
             return All;
         }(), ""},
        {"a CR alone in the middle", "1.0.0.1\r1"s, ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TRun Result = Lookup(Case.Line + "\r\n");
        EXPECT_EQ(Result.Status, 0) << Result.Err;
        EXPECT_TRUE(Result.Out == Case.Line + "----" + Case.Location + "\n") << Result.Out;
    }
}

// Lines of every kind, on one thread or several, in blocks that end inside
// long lines: the output is byte for byte the same.
TEST_F(CliHostileInputTest, ThreadsWriteWhatOneThreadWrites)
{
    std::string Input;
    for (int I = 0; I < 300000; ++I) {
        Input.append(std::to_string(I % 9)).append(".").append(std::to_string(I % 256)).append(".0.1");
        Input += I % 7 == 0 ? "\r\n" : I % 11 == 0 ? "\n\n" : "\n";
        if (I % 50000 == 0)
            Input += std::string(3u << 20, 'x') + "\n";  // longer than any block
    }
    Input += "8.8.8.8\r";  // the last line, without its LF
    const TRun One = RunProcess(FFolder, TESSARUNE_CLI, {"lookup", "--threads", "1"}, Input);
    ASSERT_EQ(One.Status, 0) << One.Err;
    for (const char* Threads : {"2", "3", "8"}) {
        const TRun Many = RunProcess(FFolder, TESSARUNE_CLI, {"lookup", "--threads", Threads}, Input);
        EXPECT_EQ(Many.Status, 0) << Many.Err;
        EXPECT_TRUE(Many.Out == One.Out) << Threads << " threads: " << Many.Out.size() << " bytes, not "
                                         << One.Out.size();
    }
    EXPECT_TRUE(One.Out.ends_with("\n8.8.8.8\r----美国\n"));
    for (const char* Threads : {"1", "2"}) {
        EXPECT_EQ(Shell(Quoted(TESSARUNE_CLI) + " lookup --threads " + Threads + " <stdin 2>&1 >/dev/full; echo $?"),
                  "Cannot write the output. No space left on device\n1\n");
        for (const char* Command : {"lookup", "annotate"}) {
            EXPECT_EQ(Shell(Quoted(TESSARUNE_CLI) + " " + Command + " --threads " + Threads + " <. 2>&1; echo $?"),
                      "Cannot read the input. Is a directory\n1\n")
                << Command << " on " << Threads << " threads";
        }
    }
}

// A UTF-8 byte order mark, as some editors write one, is no part of the
// first line; anywhere else it is a byte like any other.
TEST_F(CliHostileInputTest, AByteOrderMarkAtTheStartIsSkipped)
{
    const std::string Mark = "\xEF\xBB\xBF";
    for (const char* Threads : {"1", "2"}) {
        const TRun Result = RunProcess(FFolder, TESSARUNE_CLI, {"lookup", "--threads", Threads},
                                       Mark + "8.8.8.8\n" + Mark + "8.8.8.8\n");
        EXPECT_EQ(Result.Out, "8.8.8.8----美国\n" + Mark + "8.8.8.8----\n") << Threads << " threads";
    }
    const TRun Summary = RunProcess(FFolder, TESSARUNE_CLI, {"summary", "--format", "csv"}, Mark + "8.8.8.8\n");
    EXPECT_EQ(Summary.Out, "group,lines,addresses,share\n美国,1,1,100.0\n(total),1,1,100.0\n");
}

// A database read from a stream that never ends is refused soon, in bounded
// memory; one through a pipe or FIFO that ends reads as the file would.
TEST_F(CliHostileInputTest, DatabaseStreamsThatNeverEndAreRefusedOnesThatEndRead)
{
    const std::string Cli = Quoted(TESSARUNE_CLI);
    const struct {
        const char* Name;
        std::string Command;
        std::string Output;
    } Cases[] = {
        {"a device", Cli + " info --db /dev/zero 2>&1; echo status $?",
         "Cannot open file \"/dev/zero\". It is not a regular file, and it runs on past 64 MiB\nstatus 1\n"},
        {"a FIFO that keeps writing",
         "mkfifo endless && (yes 1.0.0.1 >endless 2>/dev/null &) && " + Cli +
             " lookup --db endless 8.8.8.8 2>&1 | sed 's|\"/.*/endless\"|\"endless\"|'; rm endless",
         "Cannot open file \"endless\". It is not a regular file, and it runs on past 64 MiB\n"},
        {"a FIFO that ends", "mkfifo once && (cat QQWry.dat >once &) && " + Cli + " lookup --db once 8.8.8.8; rm once",
         "8.8.8.8----美国\n"},
        {"a pipe that ends", "cat QQWry.dat | " + Cli + " lookup --db /dev/stdin 1.0.0.1", "1.0.0.1----澳大利亚 网络\n"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Shell("/usr/bin/time -f %M -o peak.txt sh -c " + Quoted(Case.Command)), Case.Output);
        EXPECT_LT(std::stol(ReadFile(FFolder / "peak.txt")), 256 * 1024);
    }
}

// Where pack and --chart write: devices, FIFOs and links are written
// through or followed, never replaced; "-" is standard output; a file
// replaced keeps its mode; no temporary file stays.
TEST_F(CliHostileInputTest, OutputFilesAreWrittenThroughDevicesFifosAndLinks)
{
    WriteFile(FFolder / "in.csv", "1.0.0.0,1.0.0.255,A,\n2.0.0.0,2.0.0.255,B,\n");
    const std::string Cli = Quoted(TESSARUNE_CLI);
    ASSERT_EQ(Shell(Cli + " pack in.csv expected.dat; echo $?"), "0\n");
    const struct {
        const char* Name;
        std::string Command;
        std::string Output;
    } Cases[] = {
        {"standard output", Cli + " pack in.csv - | cmp - expected.dat && echo same", "same\n"},
        {"a FIFO", "mkfifo fifo && { cat fifo >got & } && " + Cli +
                       " pack in.csv fifo && wait && test -p fifo && cmp got expected.dat && echo same",
         "same\n"},
        {"a device that is full", Cli + " pack in.csv /dev/full 2>&1; echo $?; test -c /dev/full && echo device",
         "Cannot write file \"/dev/full\". No space left on device\n1\ndevice\n"},
        {"a symbolic link", "echo old >real.dat && ln -s real.dat link.dat && " + Cli +
                                " pack in.csv link.dat && test -L link.dat && cmp real.dat expected.dat && echo same",
         "same\n"},
        {"a file of mode 600", "echo old >private.dat && chmod 600 private.dat && " + Cli +
                                   " pack in.csv private.dat && stat -c %a private.dat",
         "600\n"},
        {"the chart on standard output", "echo 1.0.0.1 | " + Cli + " summary --db expected.dat --chart - | grep -c '<svg'",
         "1\n"},
        {"the chart into a full device", "echo 1.0.0.1 | " + Cli +
                                             " summary --db expected.dat --chart /dev/full >/dev/null 2>&1; echo $?",
         "1\n"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Shell(Case.Command), Case.Output);
    }
    EXPECT_EQ(Shell("ls | grep -c tmp-"), "0\n");
}

TEST_F(CliHostileInputTest, PackIntoAPlaceThatCannotBeWrittenFailsAndLeavesNoFile)
{
    WriteFile(FFolder / "in.csv", "1.0.0.0,1.0.0.255,A,\n2.0.0.0,2.0.0.255,B,\n");
    WriteFile(FFolder / "plain-file", "not a folder");
    fs::create_directory(FFolder / "a-folder");
    for (const std::string Output : {"plain-file/out.dat", "missing/out.dat", "a-folder"}) {
        SCOPED_TRACE(Output);
        const TRun Result = RunProcess(FFolder, TESSARUNE_CLI, {"pack", "in.csv", Output});
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Result.Err.rfind("Cannot create file \"", 0), 0u) << Result.Err;
    }
    EXPECT_EQ(ReadFile(FFolder / "plain-file"), "not a folder");
    EXPECT_TRUE(fs::is_empty(FFolder / "a-folder"));
    std::size_t Entries = 0;
    for ([[maybe_unused]] const auto& Entry : fs::directory_iterator(FFolder))
        ++Entries;
    EXPECT_EQ(Entries, 7u);  // QQWry.dat, in.csv, plain-file, a-folder, stdin, stdout, stderr
}

}  // namespace
}  // namespace Tessarune
