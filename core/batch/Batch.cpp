#include "Batch.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "Input.h"
#include "LargeArray.h"

namespace Tessarune {

namespace {

void RunOnThisThread(TLineBlocks& ABlocks, std::FILE* AOutput, const TBlockWork& AWork)
{
    TLargeArray<char> Block;
    TLineBuffer Output;
    while (const std::size_t Size = ABlocks.Next(Block)) {
        AWork(std::string_view(Block.Data(), Size), Output);
        WriteOut(AOutput, Output.View());
        Output.Clear();
    }
}

// Threads that each read the next block, work on it and write its output
// when the blocks before have been written: no thread only reads or only
// writes, so as many threads as cores keep the cores busy. Each holds one
// block and its output.
class TOrderedWork {
public:
    TOrderedWork(TLineBlocks& ABlocks, std::FILE* AOutput) : FBlocks(ABlocks), FOutput(AOutput) {}

    void Run(unsigned AThreads, const std::function<TBlockWork()>& AMakeWork)
    {
        std::vector<std::thread> Threads;
        for (unsigned I = 0; I < AThreads; ++I)
            Threads.emplace_back([this, Work = AMakeWork()] { Serve(Work); });
        for (std::thread& Thread : Threads)
            Thread.join();
        if (FError)
            std::rethrow_exception(FError);
    }

private:
    static constexpr std::uint64_t NoBlock = ~std::uint64_t{0};

    void Serve(const TBlockWork& AWork)
    {
        TLargeArray<char> Input;
        TLineBuffer Output;
        for (;;) {
            std::size_t Size = 0;
            const std::uint64_t Number = Read(Input, Size);
            if (Number == NoBlock)
                return;
            Output.Clear();
            try {
                AWork(std::string_view(Input.Data(), Size), Output);
            } catch (...) {
                Fail(std::current_exception());
                return;
            }
            if (!Write(Number, Output))
                return;
        }
    }

    // The next block and its number; NoBlock at the end of the input or
    // after a failure. A read that fails ends the input: the blocks read
    // before it are still written, then the failure is raised.
    std::uint64_t Read(TLargeArray<char>& AInput, std::size_t& ASize)
    {
        std::lock_guard Lock(FReading);
        if (FEnded || Failed())
            return NoBlock;
        try {
            ASize = FBlocks.Next(AInput);
        } catch (...) {
            FReadError = std::current_exception();
            ASize = 0;
        }
        if (ASize == 0) {
            FEnded = true;
            std::lock_guard Turn(FWriting);
            FLastBlock = FNextRead;
            FTurn.notify_all();
            return NoBlock;
        }
        return FNextRead++;
    }

    // Writes AOutput once the blocks before ANumber have been written; false
    // after a failure.
    bool Write(std::uint64_t ANumber, const TLineBuffer& AOutput)
    {
        {
            std::unique_lock Turn(FWriting);
            FTurn.wait(Turn, [&] { return FNextWrite == ANumber || FError; });
            if (FError)
                return false;
        }
        try {
            WriteOut(FOutput, AOutput.View());
        } catch (...) {
            Fail(std::current_exception());
            return false;
        }
        std::lock_guard Turn(FWriting);
        if (++FNextWrite == FLastBlock && FReadError)
            FError = FReadError;
        FTurn.notify_all();
        return true;
    }

    void Fail(std::exception_ptr AError)
    {
        std::lock_guard Turn(FWriting);
        if (!FError)
            FError = AError;
        FTurn.notify_all();
    }

    bool Failed()
    {
        std::lock_guard Turn(FWriting);
        return FError != nullptr;
    }

    TLineBlocks& FBlocks;
    std::FILE* FOutput;
    std::mutex FReading;  // one thread reads at a time
    bool FEnded = false;
    std::uint64_t FNextRead = 0;
    std::exception_ptr FReadError;
    std::mutex FWriting;  // guards what follows
    std::condition_variable FTurn;
    std::uint64_t FNextWrite = 0;
    std::uint64_t FLastBlock = NoBlock;  // the number past the last block, once known
    std::exception_ptr FError;
};

}  // namespace

void RunBlocks(std::FILE* AInput, std::FILE* AOutput, const TBatchOptions& AOptions,
               const std::function<TBlockWork()>& AMakeWork)
{
    TLineBlocks Blocks(AInput, AOptions.LineBuffered);
    if (AOptions.Threads <= 1 || AOptions.LineBuffered) {
        RunOnThisThread(Blocks, AOutput, AMakeWork());
        return;
    }
    TOrderedWork Work(Blocks, AOutput);
    Work.Run(AOptions.Threads, AMakeWork);
}

}  // namespace Tessarune
