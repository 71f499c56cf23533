#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "Input.h"
#include "LocationRows.h"
#include "Locator.h"
#include "Output.h"
#include "QQWry.h"

namespace Tessarune {

namespace {

// One line of a batch lookup, written as the options say.
class TLineLookup {
public:
    TLineLookup(TQQWry& AReader, TOutput& AOutput, const TLocationRowOptions& AOptions)
        : FLocator(AReader), FRows(AOutput, AOptions), FSkipEmpty(AOptions.Format == TFormat::Text)
    {
    }

    void operator()(std::string_view ALine)
    {
        if (ALine.empty() && FSkipEmpty)
            return;
        FRows.Write(ALine, FLocator.Find(ALine, FRows.NeedsRecord()));
    }

private:
    TLocator FLocator;
    TLocationRows FRows;
    bool FSkipEmpty;
};

}  // namespace

void LookupLines(TQQWry& AReader, std::FILE* AInput, std::FILE* AOutput, const TLocationRowOptions& AOptions)
{
    TOutput Output(AOutput);
    TLineLookup Lookup(AReader, Output, AOptions);
    ForEachLine(AInput, Lookup);
    Output.Flush();
}

int RunLookup(const TDatabaseOptions& ADatabase, const TLocationRowOptions& AOptions,
              const std::vector<std::string>& AAddresses)
{
    UseBinaryStandardStreams();
    TQQWryFile Reader(ADatabase.Path, ADatabase.Mark);
    if (AAddresses.empty()) {
        LookupLines(Reader, stdin, stdout, AOptions);
        return 0;
    }
    TOutput Output;
    TLineLookup Lookup(Reader, Output, AOptions);
    for (const std::string& Address : AAddresses)
        Lookup(Address);
    Output.Flush();
    return 0;
}

}  // namespace Tessarune
