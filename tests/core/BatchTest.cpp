// The batch engine: blocks handed on in input order on any number of
// threads, whatever order the threads finish in; read errors, a work's
// failure and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "batch/Batch.h"
#include "batch/LineSource.h"

namespace {

using namespace Tessarune;

// "0\n1\n2\n..." up to ACount lines.
std::string NumberedLines(int ACount)
{
    std::string Text;
    for (int I = 0; I < ACount; ++I)
        Text += std::to_string(I) + "\n";
    return Text;
}

// Each line written back after its number in the input, as the block's
// first line says.
class TNumbering final : public TBlockWork {
public:
    explicit TNumbering(std::string& AOutput) : FOutput(AOutput) {}

    void Work(const TLineBlock& ABlock) override
    {
        FMade.clear();
        std::uint64_t Line = ABlock.FirstLine;
        ForEachLineOf(ABlock.Lines, [&](std::string_view AText) {
            FMade += std::to_string(Line++) + ":" + std::string(AText) + "\n";
        });
        // Early blocks take longest, so that threads finish out of order.
        if (ABlock.FirstLine < 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void HandOn() override { FOutput += FMade; }

private:
    std::string& FOutput;
    std::string FMade;
};

std::string Numbered(std::string_view AText)
{
    std::string Expected;
    std::uint64_t Line = 0;
    ForEachLineOf(AText, [&](std::string_view ALine) {
        Expected += std::to_string(Line++) + ":" + std::string(ALine) + "\n";
    });
    return Expected;
}

TEST(BatchThreadsTest, BlocksAreHandedOnInInputOrder)
{
    const std::string Text = NumberedLines(500) + "last line without LF";
    for (const unsigned Threads : {1u, 2u, 5u}) {
        for (const std::size_t BlockSize : {1u, 7u, 64u, 1u << 20}) {
            SCOPED_TRACE(std::to_string(Threads) + " threads, blocks of " + std::to_string(BlockSize));
            TMemoryLines Source(Text, BlockSize);
            std::string Output;
            std::vector<std::uint64_t> Progress;
            TBatch Batch(
                Source, [&] { return std::make_unique<TNumbering>(Output); }, Threads,
                [&](std::uint64_t ADone) { Progress.push_back(ADone); });
            Batch.Run();
            EXPECT_EQ(Output, Numbered(Text));
            ASSERT_FALSE(Progress.empty());
            EXPECT_TRUE(std::is_sorted(Progress.begin(), Progress.end()));
            EXPECT_EQ(Progress.back(), 501u);
            EXPECT_EQ(Batch.LinesDone(), 501u);
        }
    }
}

// Every piece of a long line goes to the thread that took its first piece,
// each worked on in its turn, while the threads share the short lines.
class TPieceKeeper final : public TBlockWork {
public:
    TPieceKeeper(std::string& AOutput, std::thread::id& ALongLineThread, int& AWrongThreads)
        : FOutput(AOutput), FLongLineThread(ALongLineThread), FWrongThreads(AWrongThreads)
    {
    }

    void Work(const TLineBlock& ABlock) override
    {
        // A piece is worked on in its turn: no other block is handed on meanwhile.
        if (ABlock.Continued && FLongLineThread != std::this_thread::get_id())
            ++FWrongThreads;
        if (ABlock.Unfinished)
            FLongLineThread = std::this_thread::get_id();
        FMade.assign(ABlock.Lines);
        if (ABlock.FirstLine % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    void HandOn() override { FOutput += FMade; }

private:
    std::string& FOutput;
    std::thread::id& FLongLineThread;
    int& FWrongThreads;
    std::string FMade;
};

TEST(BatchThreadsTest, PiecesOfALongLineGoToOneThreadInTurn)
{
    std::string Text;
    for (int I = 0; I < 40; ++I)
        Text += std::to_string(I) + "\n" + std::string(I % 7 * 10, 'x') + "\n";
    std::FILE* File = fmemopen(Text.data(), Text.size(), "rb");
    ASSERT_NE(File, nullptr);
    TStreamLines Source(File, false, 8);
    std::string Output;
    std::thread::id LongLineThread;
    int WrongThreads = 0;
    TBatch Batch(Source, [&] { return std::make_unique<TPieceKeeper>(Output, LongLineThread, WrongThreads); }, 4);
    Batch.Run();
    std::fclose(File);
    EXPECT_EQ(Output, Text);
    EXPECT_EQ(WrongThreads, 0);
    EXPECT_EQ(Batch.LinesDone(), 80u);
}

TEST(BatchThreadsTest, MemoryLinesCutBlocksAfterLineEnds)
{
    const struct {
        std::string Text;
        std::size_t BlockSize;
        std::vector<std::string> Blocks;
    } Cases[] = {
        {"", 4, {}},
        {"a\nbb\nccc\n", 1, {"a\n", "bb\n", "ccc\n"}},
        {"a\nbb\nccc\n", 3, {"a\nbb\n", "ccc\n"}},
        {"a\nbb\nccc", 100, {"a\nbb\nccc"}},
        {"abcdefgh\nx", 2, {"abcdefgh\n", "x"}},  // a line longer than a block, whole
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        TMemoryLines Source(Case.Text, Case.BlockSize);
        TLargeArray<char> Spare;
        std::vector<std::string> Blocks;
        for (std::string_view Block; !(Block = Source.Next(Spare)).empty();)
            Blocks.emplace_back(Block);
        EXPECT_EQ(Blocks, Case.Blocks);
    }
}

// Hands out ABlocks blocks of one line, then fails to read.
class TFailingSource final : public TLineSource {
public:
    explicit TFailingSource(int ABlocks) : FBlocks(ABlocks) {}

    std::string_view Next(TLargeArray<char>& ASpare) override
    {
        if (FGiven == FBlocks)
            throw std::runtime_error("Cannot read the input. Is a directory");
        const std::string Line = std::to_string(FGiven++) + "\n";
        ASpare.Reserve(Line.size(), 0);
        std::copy(Line.begin(), Line.end(), ASpare.Data());
        return {ASpare.Data(), Line.size()};
    }

private:
    int FBlocks;
    int FGiven = 0;
};

TEST(BatchThreadsTest, AReadErrorComesAfterTheBlocksBeforeIt)
{
    for (const int Blocks : {0, 1, 3, 40}) {
        for (const unsigned Threads : {1u, 2u, 4u}) {
            SCOPED_TRACE(std::to_string(Blocks) + " blocks, " + std::to_string(Threads) + " threads");
            TFailingSource Source(Blocks);
            std::string Output;
            TBatch Batch(Source, [&] { return std::make_unique<TNumbering>(Output); }, Threads);
            EXPECT_THROW(
                {
                    try {
                        Batch.Run();
                    } catch (const std::runtime_error& Error) {
                        EXPECT_STREQ(Error.what(), "Cannot read the input. Is a directory");
                        throw;
                    }
                },
                std::runtime_error);
            EXPECT_EQ(Output, Numbered(NumberedLines(Blocks)));
        }
    }
}

// Fails on the block that holds line AFailAt.
class TFailingWork final : public TBlockWork {
public:
    TFailingWork(std::string& AOutput, std::uint64_t AFailAt) : FNumbering(AOutput), FFailAt(AFailAt) {}

    void Work(const TLineBlock& ABlock) override
    {
        if (ABlock.FirstLine == FFailAt)
            throw std::runtime_error("Cannot write the output. No space left on device");
        FNumbering.Work(ABlock);
    }
    void HandOn() override { FNumbering.HandOn(); }

private:
    TNumbering FNumbering;
    std::uint64_t FFailAt;
};

TEST(BatchThreadsTest, AWorkFailureEndsTheBatchAfterTheBlocksBeforeIt)
{
    const std::string Text = NumberedLines(200);
    for (const unsigned Threads : {1u, 3u}) {
        SCOPED_TRACE(Threads);
        TMemoryLines Source(Text, 1);
        std::string Output;
        TBatch Batch(Source, [&] { return std::make_unique<TFailingWork>(Output, 120); }, Threads);
        EXPECT_THROW(Batch.Run(), std::runtime_error);
        EXPECT_EQ(Output, Numbered(NumberedLines(120)));
    }
}

TEST(BatchThreadsTest, CancelledBatchStopsAndRaisesNothing)
{
    const std::string Text = NumberedLines(100'000);
    TMemoryLines Source(Text, 16);
    std::string Output;
    std::unique_ptr<TBatch> Batch;
    Batch = std::make_unique<TBatch>(
        Source, [&] { return std::make_unique<TNumbering>(Output); }, 3,
        [&](std::uint64_t ADone) {
            if (ADone >= 1000)
                Batch->Cancel();
        });
    Batch->Start();
    EXPECT_TRUE(Batch->WaitFor(std::chrono::seconds(60)));
    EXPECT_NO_THROW(Batch->Finish());
    EXPECT_LT(Batch->LinesDone(), 100'000u);
    EXPECT_EQ(Output, Numbered(NumberedLines(static_cast<int>(Batch->LinesDone()))));
}

TEST(BatchThreadsTest, ABatchThatCannotStartDoesNoWorkAndLeavesNoThreadRunning)
{
    const std::string Text = NumberedLines(100'000);
    TMemoryLines Source(Text, 16);
    std::string Output;
    int Made = 0;
    TBatch Batch(
        Source,
        [&]() -> std::unique_ptr<TBlockWork> {
            if (++Made == 3)
                throw std::bad_alloc();
            return std::make_unique<TNumbering>(Output);
        },
        4);
    try {
        Batch.Start();
        FAIL() << "the batch started";
    } catch (const EBatchThreads& Error) {
        EXPECT_STREQ(Error.what(), "Cannot start thread 3 of 4. Cannot allocate memory");
    }
    EXPECT_TRUE(Batch.WaitFor(std::chrono::milliseconds(0)));
    EXPECT_EQ(Output, "");
}

}  // namespace
