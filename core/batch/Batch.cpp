#include "batch/Batch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

namespace Tessarune {

unsigned DefaultThreads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

TBatch::TBatch(TLineSource& ASource, TMakeWork AMakeWork, unsigned AThreads, TProgress AProgress)
    : FSource(ASource), FMakeWork(std::move(AMakeWork)), FThreads(std::max(AThreads, 1u)),
      FProgress(std::move(AProgress))
{
}

TBatch::~TBatch()
{
    Cancel();
    Join();
}

void TBatch::Run()
{
    if (FThreads > 1) {
        Start();
        Finish();
        return;
    }
    const std::unique_ptr<TBlockWork> Work = FMakeWork();
    Serve(*Work);
    Finish();
}

// Threads that each read the next block, work on it and hand it on when the
// blocks before have been: no thread only reads or only writes, so as many
// threads as cores keep the cores busy. Each holds one block and its output.
void TBatch::Start()
{
    FWorkers.reserve(FThreads);
    // No thread reads a block before all have started: a batch that cannot
    // start does no work.
    std::unique_lock Gate(FReading);
    try {
        for (unsigned I = 0; I < FThreads; ++I)
            StartThread(I);
    } catch (...) {
        // Running threads must not be destroyed: they end at their first block.
        Cancel();
        Gate.unlock();
        Join();
        throw;
    }
}

void TBatch::StartThread(unsigned AIndex)
{
    const auto CannotStart = [&](const char* AReason) {
        return EBatchThreads("Cannot start thread " + std::to_string(AIndex + 1) + " of " +
                             std::to_string(FThreads) + ". " + AReason);
    };
    try {
        std::shared_ptr<TBlockWork> Work = FMakeWork();
        FWorkers.emplace_back([this, Work] {
            Serve(*Work);
            Ended();
        });
    } catch (const std::system_error& Error) {
        throw CannotStart(Error.what());
    } catch (const std::bad_alloc&) {
        throw CannotStart(std::strerror(ENOMEM));
    }
    // It reads no block before Start lets it, so it cannot have ended yet.
    std::lock_guard Lock(FWriting);
    ++FRunning;
}

bool TBatch::WaitFor(std::chrono::milliseconds ATimeout)
{
    std::unique_lock Lock(FWriting);
    return FTurn.wait_for(Lock, ATimeout, [this] { return FRunning == 0; });
}

void TBatch::Finish()
{
    Join();
    std::lock_guard Lock(FWriting);
    if (FCancelled)
        return;
    if (FError)
        std::rethrow_exception(FError);
    // The blocks before the failed read have all been handed on.
    if (FReadError)
        std::rethrow_exception(FReadError);
}

void TBatch::Cancel()
{
    std::lock_guard Lock(FWriting);
    FCancelled = true;
    FTurn.notify_all();
}

void TBatch::Join()
{
    for (std::thread& Worker : FWorkers)
        if (Worker.joinable())
            Worker.join();
}

void TBatch::Serve(TBlockWork& AWork)
{
    TLargeArray<char> Spare;
    // Held from a long line's first piece to its last, so that one thread
    // works on all of them, one after the other.
    std::unique_lock Reading(FReading, std::defer_lock);
    for (;;) {
        TLineBlock Block;
        const std::uint64_t Number = Read(Spare, Block, Reading);
        if (Number == NoBlock)
            break;
        if (Block.InTurn() && !AwaitTurn(Number))
            break;
        try {
            AWork.Work(Block);
        } catch (...) {
            Fail(std::current_exception(), Number);
            break;
        }
        if (!HandOn(Number, Block.LineCount, AWork))
            break;
    }
}

void TBatch::Ended()
{
    std::lock_guard Lock(FWriting);
    --FRunning;
    FTurn.notify_all();
}

// The next block and its number; NoBlock at the end of the input, after a
// failure or once cancelled. A read that fails ends the input. AReading is
// kept locked after an unfinished piece, for the line's next piece.
std::uint64_t TBatch::Read(TLargeArray<char>& ASpare, TLineBlock& ABlock, std::unique_lock<std::mutex>& AReading)
{
    if (!AReading.owns_lock())
        AReading.lock();
    if (FEnded || Stopped()) {
        AReading.unlock();
        return NoBlock;
    }
    bool Given = false;
    try {
        Given = FSource.NextBlock(ASpare, ABlock);
    } catch (...) {
        FReadError = std::current_exception();
    }
    if (!Given) {
        FEnded = true;
        AReading.unlock();
        return NoBlock;
    }
    const std::uint64_t Number = FNextRead++;
    if (!ABlock.Unfinished)
        AReading.unlock();
    return Number;
}

// Waits until the blocks before block ANumber have been handed on; false
// when one of them failed, or once cancelled.
bool TBatch::AwaitTurn(std::uint64_t ANumber)
{
    std::unique_lock Turn(FWriting);
    FTurn.wait(Turn, [&] { return FNextWrite == ANumber || ANumber > FFailedBlock || FCancelled; });
    return ANumber <= FFailedBlock && !FCancelled;
}

// Hands on what AWork made of block ANumber once the blocks before it have
// been handed on; false when a block before it failed, or once cancelled.
bool TBatch::HandOn(std::uint64_t ANumber, std::size_t ALines, TBlockWork& AWork)
{
    if (!AwaitTurn(ANumber))
        return false;
    // The turn is this thread's until FNextWrite moves on.
    try {
        AWork.HandOn();
        const std::uint64_t Done = FLinesDone.load(std::memory_order_relaxed) + ALines;
        FLinesDone.store(Done, std::memory_order_relaxed);
        if (FProgress)
            FProgress(Done);
    } catch (...) {
        Fail(std::current_exception(), ANumber);
        return false;
    }
    std::lock_guard Turn(FWriting);
    ++FNextWrite;
    FTurn.notify_all();
    return true;
}

// The failure of block ANumber; the first in input order wins, and the
// blocks before it are still handed on.
void TBatch::Fail(std::exception_ptr AError, std::uint64_t ANumber)
{
    std::lock_guard Turn(FWriting);
    if (ANumber < FFailedBlock) {
        FFailedBlock = ANumber;
        FError = AError;
    }
    FTurn.notify_all();
}

bool TBatch::Stopped()
{
    std::lock_guard Turn(FWriting);
    return FError || FCancelled;
}

void WriteLines(TLineSource& AInput, TLineSink& AOutput, unsigned AThreads,
                const std::function<TWrittenWork::TWrite()>& AMakeWrite)
{
    TBatch Batch(AInput, [&] { return std::make_unique<TWrittenWork>(AOutput, AMakeWrite()); }, AThreads);
    Batch.Run();
}

}  // namespace Tessarune
