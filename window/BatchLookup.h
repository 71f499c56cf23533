// The window's batch lookup: the result line of every non-empty line of an
// address list, made by the core's batch engine on worker threads while the
// window's thread goes on, in the list's order. What this adds to the
// engine is the list's side: its lines as the engine reads them, and each
// result made of the line as the list holds it.
#pragma once

#include <chrono>
#include <memory>

#include <QStringList>

#include "batch/Batch.h"
#include "batch/Locator.h"
#include "set/DatabaseSet.h"

namespace Tessarune {

class TBatchLookup {
public:
    // Starts looking up the first ACount of ALines (one address text each,
    // empty ones skipped). AProgress hears, on a worker thread, how many
    // lines are done. Raises EBatchThreads, with no worker left running.
    TBatchLookup(std::shared_ptr<const TDatabaseSet> ASet, QStringList ALines, qsizetype ACount,
                 TBatch::TProgress AProgress = {});
    ~TBatchLookup();
    TBatchLookup(const TBatchLookup&) = delete;
    TBatchLookup& operator=(const TBatchLookup&) = delete;

    qsizetype Total() const { return FCount; }
    // Whether all is done, waiting at most ATimeout for it.
    bool WaitFor(std::chrono::milliseconds ATimeout) { return FBatch->WaitFor(ATimeout); }
    // Looks up no further line; the workers end soon after.
    void Cancel() { FBatch->Cancel(); }

    // Once all is done: for each non-empty line, in order, the line, "----"
    // and its location (empty when it has none), but for the lines whose
    // lookup failed; and the last of those (-1 when none failed).
    QStringList TakeResults();
    qsizetype LastFailedLine() const { return FLastFailed; }

private:
    class TListLines;
    class TLookupWork;

    std::shared_ptr<const TDatabaseSet> FSet;
    const QStringList FLines;
    const qsizetype FCount;
    QStringList FResults;     // handed on in order by the workers
    qsizetype FLastFailed = -1;
    std::unique_ptr<TListLines> FSource;
    std::unique_ptr<TBatch> FBatch;  // last: its workers end before the rest goes
};

}  // namespace Tessarune
