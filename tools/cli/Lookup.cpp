/*
 * Looks up addresses for the lookup command on one or more threads. TLineLookup turns a line into
 * ADDRESS----LOCATION in a TLineBuffer. ForBlocks wraps a copy of it for RunBlocks, so each worker
 * has its own TQQWryLocation while all share the one database. Address arguments take the same
 * path on the calling thread and are written out at the end.
 */
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Batch.h"
#include "Commands.h"
#include "Input.h"
#include "Output.h"
#include "QQWryDatabase.h"

namespace Tessarune {

namespace {

// Lines looked up, each non-empty one written back unchanged with "----"
// and its location. One for each thread.
class TLineLookup {
public:
    explicit TLineLookup(std::shared_ptr<const TQQWryDatabase> ADatabase) : FDatabase(std::move(ADatabase)) {}

    void operator()(std::string_view ALine, TLineBuffer& AOutput)
    {
        if (ALine.empty())
            return;
        FDatabase->Lookup(ALine, FLocation);
        AOutput.Line(ALine, "----", FLocation.Location());
    }

    // A block of lines, as RunBlocks hands them out.
    TBlockWork ForBlocks() const
    {
        // The lambda holds its own copy of this TLineLookup, so the location it fills is not
        // shared between threads. It is mutable because operator() changes that copy.
        return [Lookup = *this](std::string_view ALines, TLineBuffer& AOutput) mutable {
            ForEachLineOf(ALines, [&](std::string_view ALine) { Lookup(ALine, AOutput); });
        };
    }

private:
    std::shared_ptr<const TQQWryDatabase> FDatabase;
    TQQWryLocation FLocation;
};

}  // namespace

unsigned DefaultThreads()
{
    // hardware_concurrency may return 0 when the count is unknown, so at least one thread is used.
    return std::max(1u, std::thread::hardware_concurrency());
}

void LookupLines(const std::shared_ptr<const TQQWryDatabase>& ADatabase, std::FILE* AInput, std::FILE* AOutput,
                 const TBatchOptions& AOptions)
{
    const TLineLookup Lookup(ADatabase);
    RunBlocks(AInput, AOutput, AOptions, [&] { return Lookup.ForBlocks(); });
}

int RunLookup(const TDatabaseOptions& ADatabase, const std::vector<std::string>& AAddresses,
              const TBatchOptions& AOptions)
{
    UseBinaryStandardStreams();
    const auto Database = TQQWryDatabase::Open(ADatabase.Path, ADatabase.Mark);
    if (AAddresses.empty()) {
        LookupLines(Database, stdin, stdout, AOptions);
        return 0;
    }
    TLineLookup Lookup(Database);
    TLineBuffer Output;
    for (const std::string& Address : AAddresses)
        Lookup(Address, Output);
    WriteOut(stdout, Output.View());
    return 0;
}

}  // namespace Tessarune
