#include "Batch.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "Input.h"
#include "LargeArray.h"

namespace Tessarune {

namespace {

// Blocks that threads take turns at: large enough that handing them over
// costs nothing, small enough that a few for each thread take little memory.
constexpr std::size_t SharedBlockSize = 256u << 10;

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

// A block on its way: read by the calling thread, worked on by one of the
// others, written by the calling thread.
struct TSlot {
    TLargeArray<char> Input;
    std::size_t Size = 0;
    TLineBuffer Output{SharedBlockSize};
    bool Done = false;
    std::exception_ptr Error;
};

// The blocks in their slots and the threads that work on them.
class TBlockPipeline {
public:
    TBlockPipeline(unsigned AThreads, const std::function<TBlockWork()>& AMakeWork) : FSlots(2 * AThreads)
    {
        for (unsigned I = 0; I < AThreads; ++I)
            FThreads.emplace_back([this, Work = AMakeWork()] { Serve(Work); });
    }
    ~TBlockPipeline()
    {
        {
            std::lock_guard Lock(FMutex);
            FStopping = true;
        }
        FWorkReady.notify_all();
        for (std::thread& Thread : FThreads)
            Thread.join();
    }

    void Run(TLineBlocks& ABlocks, std::FILE* AOutput)
    {
        std::uint64_t Read = 0;
        std::uint64_t Written = 0;
        bool Ended = false;
        while (!Ended || Written < Read) {
            if (!Ended && Read - Written < FSlots.size()) {
                TSlot& Slot = FSlots[Read % FSlots.size()];
                Slot.Size = ABlocks.Next(Slot.Input);
                if (Slot.Size == 0) {
                    Ended = true;
                    continue;
                }
                Submit(Read++ % FSlots.size());
                continue;
            }
            Write(FSlots[Written++ % FSlots.size()], AOutput);
        }
    }

private:
    void Submit(std::size_t ASlot)
    {
        {
            std::lock_guard Lock(FMutex);
            FSlots[ASlot].Done = false;
            FSlots[ASlot].Error = nullptr;
            FQueue.push_back(ASlot);
        }
        FWorkReady.notify_one();
    }

    // Waits until the block in ASlot is done, then writes its output.
    void Write(TSlot& ASlot, std::FILE* AOutput)
    {
        {
            std::unique_lock Lock(FMutex);
            FSlotDone.wait(Lock, [&] { return ASlot.Done; });
        }
        if (ASlot.Error)
            std::rethrow_exception(ASlot.Error);
        WriteOut(AOutput, ASlot.Output.View());
    }

    void Serve(const TBlockWork& AWork)
    {
        for (;;) {
            std::size_t Next;
            {
                std::unique_lock Lock(FMutex);
                FWorkReady.wait(Lock, [&] { return FStopping || !FQueue.empty(); });
                if (FStopping)
                    return;
                Next = FQueue.front();
                FQueue.pop_front();
            }
            TSlot& Slot = FSlots[Next];
            Slot.Output.Clear();
            try {
                AWork(std::string_view(Slot.Input.Data(), Slot.Size), Slot.Output);
            } catch (...) {
                Slot.Error = std::current_exception();
            }
            {
                std::lock_guard Lock(FMutex);
                Slot.Done = true;
            }
            FSlotDone.notify_all();
        }
    }

    std::vector<TSlot> FSlots;  // a few blocks for each thread
    std::vector<std::thread> FThreads;
    std::mutex FMutex;
    std::condition_variable FWorkReady;
    std::condition_variable FSlotDone;
    std::deque<std::size_t> FQueue;  // slots read and not yet worked on
    bool FStopping = false;
};

}  // namespace

void RunBlocks(std::FILE* AInput, std::FILE* AOutput, const TBatchOptions& AOptions,
               const std::function<TBlockWork()>& AMakeWork)
{
    if (AOptions.Threads <= 1 || AOptions.LineBuffered) {
        TLineBlocks Blocks(AInput, AOptions.LineBuffered);
        RunOnThisThread(Blocks, AOutput, AMakeWork());
        return;
    }
    TLineBlocks Blocks(AInput, false, SharedBlockSize);
    TBlockPipeline Pipeline(AOptions.Threads, AMakeWork);
    Pipeline.Run(Blocks, AOutput);
}

}  // namespace Tessarune
