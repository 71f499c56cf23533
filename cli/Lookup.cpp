#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Batch.h"
#include "Commands.h"
#include "Input.h"
#include "LocationRows.h"
#include "Locator.h"
#include "Output.h"
#include "QQWryDatabase.h"

namespace Tessarune {

namespace {

// Lines looked up, each written as the row options say: by default each
// non-empty line back unchanged with "----" and its location. One for each
// thread.
class TLineLookup {
public:
    TLineLookup(std::shared_ptr<const TQQWryDatabase> ADatabase, const TLocationRowOptions& ARows)
        : FDatabase(std::move(ADatabase)), FLocator(*FDatabase), FRows(ARows),
          FSkipEmpty(ARows.Format == TFormat::Text)
    {
    }
    TLineLookup(const TLineLookup& AOther)
        : FDatabase(AOther.FDatabase), FLocator(*FDatabase), FRows(AOther.FRows), FSkipEmpty(AOther.FSkipEmpty)
    {
    }

    void operator()(std::string_view ALine, TLineBuffer& AOutput)
    {
        if (ALine.empty() && FSkipEmpty)
            return;
        FRows.Write(AOutput, ALine, FLocator.Find(ALine, FRows.NeedsRecord()));
    }

    // A block of lines, as RunBlocks hands them out.
    TBlockWork ForBlocks() const
    {
        return [Lookup = *this](std::string_view ALines, TLineBuffer& AOutput) mutable {
            ForEachLineOf(ALines, [&](std::string_view ALine) { Lookup(ALine, AOutput); });
        };
    }

    // The rows' header, which comes once before all rows.
    void Header(TLineBuffer& AOutput) { FRows.Header(AOutput); }

private:
    std::shared_ptr<const TQQWryDatabase> FDatabase;
    TLocator FLocator;
    TLocationRows FRows;
    bool FSkipEmpty;
};

}  // namespace

unsigned DefaultThreads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

void LookupLines(const std::shared_ptr<const TQQWryDatabase>& ADatabase, std::FILE* AInput, std::FILE* AOutput,
                 const TBatchOptions& AOptions, const TLocationRowOptions& ARows)
{
    TLineLookup Lookup(ADatabase, ARows);
    TLineBuffer Header;
    Lookup.Header(Header);
    WriteOut(AOutput, Header.View());
    RunBlocks(AInput, AOutput, AOptions, [&] { return Lookup.ForBlocks(); });
}

int RunLookup(const TDatabaseOptions& ADatabase, const std::vector<std::string>& AAddresses,
              const TBatchOptions& AOptions, const TLocationRowOptions& ARows)
{
    UseBinaryStandardStreams();
    const auto Database = OpenDatabase(ADatabase);
    if (AAddresses.empty()) {
        LookupLines(Database, stdin, stdout, AOptions, ARows);
        return 0;
    }
    TLineLookup Lookup(Database, ARows);
    TLineBuffer Output;
    Lookup.Header(Output);
    for (const std::string& Address : AAddresses)
        Lookup(Address, Output);
    WriteOut(stdout, Output.View());
    return 0;
}

}  // namespace Tessarune
