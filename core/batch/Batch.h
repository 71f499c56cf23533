// The batch engine: lines from a source worked through in blocks, on one
// thread or many, what each block makes handed on in input order. Read
// errors, threads that cannot start, a work's failure and cancellation are
// all handled here, for every part that works on lines in bulk.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/LineSource.h"
#include "batch/Output.h"

namespace Tessarune {

struct TBatchOptions {
    // Threads that work on blocks at once; 1 works on the calling thread.
    unsigned Threads = 1;
    // Each line's output is written as soon as the line has arrived (on one
    // thread), rather than a block at a time.
    bool LineBuffered = false;
};

// The number of threads a batch works on unless told: one for each core.
unsigned DefaultThreads();

// What one thread does with the blocks it takes: works on a block, then,
// when the blocks before it have been handed on, hands on what it made.
class TBlockWork {
public:
    virtual ~TBlockWork() = default;
    virtual void Work(const TLineBlock& ABlock) = 0;
    // Called for one block at a time, in input order.
    virtual void HandOn() = 0;
};

// A thread for the batch could not be started.
class EBatchThreads : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TBatch {
public:
    using TMakeWork = std::function<std::unique_ptr<TBlockWork>()>;
    // Called with the number of lines handed on so far, after each block,
    // on the thread that handed it on.
    using TProgress = std::function<void(std::uint64_t ALinesDone)>;

    // AMakeWork makes one work for each thread. AThreads is at least 1.
    TBatch(TLineSource& ASource, TMakeWork AMakeWork, unsigned AThreads, TProgress AProgress = {});
    // Cancels what is left and waits for the threads.
    ~TBatch();
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;

    // Works through the whole source: on the calling thread for one thread,
    // else on threads of its own. Raises what Finish raises, and what Start
    // raises.
    void Run();

    // Starts the threads. Raises EBatchThreads when one cannot start, or its
    // work cannot be made for lack of memory, after the ones started have
    // ended without reading a block; whatever else AMakeWork raises likewise.
    void Start();
    // Whether the threads have ended, waiting at most ATimeout for it.
    bool WaitFor(std::chrono::milliseconds ATimeout);
    // Waits for the threads. Raises the first failure in input order: a
    // work's, a sink's, or the source's, which ends the input; the blocks
    // before it have been handed on. A cancelled batch raises none.
    void Finish();
    // Reads no further block and hands on no further one; the threads end
    // once their blocks in hand are worked on. Any thread may call it.
    void Cancel();

    std::uint64_t LinesDone() const { return FLinesDone.load(std::memory_order_relaxed); }

private:
    static constexpr std::uint64_t NoBlock = ~std::uint64_t{0};

    void StartThread(unsigned AIndex);
    void Serve(TBlockWork& AWork);
    void Ended();
    std::uint64_t Read(TLargeArray<char>& ASpare, TLineBlock& ABlock, std::unique_lock<std::mutex>& AReading);
    bool AwaitTurn(std::uint64_t ANumber);
    bool HandOn(std::uint64_t ANumber, std::size_t ALines, TBlockWork& AWork);
    void Fail(std::exception_ptr AError, std::uint64_t ANumber);
    bool Stopped();
    void Join();

    TLineSource& FSource;
    TMakeWork FMakeWork;
    unsigned FThreads;
    TProgress FProgress;
    std::vector<std::thread> FWorkers;

    std::mutex FReading;  // one thread reads at a time; guards what follows
    bool FEnded = false;
    std::uint64_t FNextRead = 0;
    std::exception_ptr FReadError;

    std::mutex FWriting;  // guards what follows
    std::condition_variable FTurn;
    std::uint64_t FNextWrite = 0;
    std::exception_ptr FError;  // of FFailedBlock
    std::uint64_t FFailedBlock = NoBlock;
    bool FCancelled = false;
    unsigned FRunning = 0;
    std::atomic<std::uint64_t> FLinesDone{0};
};

// A block work whose output is lines of bytes, written to a sink. A block in
// its turn may spill what it has made so far to the sink.
class TWrittenWork final : public TBlockWork {
public:
    using TWrite = std::function<void(const TLineBlock& ABlock, TLineBuffer& AOutput)>;

    TWrittenWork(TLineSink& ASink, TWrite AWrite) : FSink(ASink), FWrite(std::move(AWrite)) {}

    void Work(const TLineBlock& ABlock) override
    {
        FOutput.Clear();
        FOutput.SpillTo(ABlock.InTurn() ? &FSink : nullptr);
        FWrite(ABlock, FOutput);
    }
    void HandOn() override { FSink.Write(FOutput.View()); }

private:
    TLineSink& FSink;
    TWrite FWrite;
    TLineBuffer FOutput;
};

// Runs a batch over AInput whose blocks each make lines that go to AOutput;
// AMakeWrite makes what one thread does with a block.
void WriteLines(TLineSource& AInput, TLineSink& AOutput, unsigned AThreads,
                const std::function<TWrittenWork::TWrite()>& AMakeWrite);

}  // namespace Tessarune
