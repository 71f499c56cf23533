#include <memory>
#include <string>
#include <vector>

#include "batch/LineWork.h"
#include "batch/Output.h"
#include "Commands.h"
#include "Inputs.h"

namespace Tessarune {

int RunLookup(const TDatabaseOptions& ADatabase, const std::vector<std::string>& AAddresses,
              const TBatchOptions& AOptions, const TLocationRowOptions& ARows)
{
    UseBinaryStandardStreams();
    const auto Database = OpenDatabase(ADatabase);
    if (AAddresses.empty()) {
        TStreamLines Input(stdin, AOptions.LineBuffered);
        Input.SkipByteOrderMark();
        TStreamSink Output(stdout);
        LookupLines(Database, Input, Output, BatchThreads(AOptions), ARows);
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
