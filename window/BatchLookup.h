// The batch lookup's work: the result line of every non-empty line of an
// address list, made on worker threads over the shared database while the
// window's thread goes on, in the list's order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QStringList>

#include "QQWryDatabase.h"

namespace Tessarune {

class TBatchLookup {
public:
    // Starts looking up the first ACount of ALines (one address text each,
    // empty ones skipped).
    TBatchLookup(std::shared_ptr<const TQQWryDatabase> ADatabase, QStringList ALines, qsizetype ACount);
    // Waits for the workers.
    ~TBatchLookup();
    TBatchLookup(const TBatchLookup&) = delete;
    TBatchLookup& operator=(const TBatchLookup&) = delete;

    // Lines handled so far, of Total().
    qsizetype Done() const { return FDone.load(std::memory_order_relaxed); }
    qsizetype Total() const { return FCount; }
    // Whether all is done, waiting at most ATimeout for it.
    bool WaitFor(std::chrono::milliseconds ATimeout);

    // Once all is done: for each non-empty line, in order, the line, "----"
    // and its location (empty when it has none), but for the lines whose
    // lookup failed; and the last of those (-1 when none failed).
    QStringList TakeResults();
    qsizetype LastFailedLine() const;

private:
    // A run of lines that one worker takes at a time.
    struct TChunk {
        QStringList Results;
        qsizetype LastFailed = -1;
    };

    class TTextConverter;

    void Work();
    void LookUp(qsizetype AChunk, TTextConverter& AConverter, TQQWryLocation& ALocation);

    std::shared_ptr<const TQQWryDatabase> FDatabase;
    const QStringList FLines;
    const qsizetype FCount;
    std::vector<TChunk> FChunks;
    std::atomic<qsizetype> FNextChunk{0};
    std::atomic<qsizetype> FDone{0};
    std::mutex FLock;
    std::condition_variable FFinished;
    std::size_t FWorking = 0;  // workers not yet finished; guarded by FLock
    std::vector<std::thread> FWorkers;
};

}  // namespace Tessarune
