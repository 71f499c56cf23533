#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "Input.h"
#include "LocationRows.h"
#include "Locator.h"
#include "Output.h"
#include "QQWryDatabase.h"

namespace Tessarune {

namespace {

// One line of a batch lookup, written as the options say.
class TLineLookup {
public:
    TLineLookup(const TQQWryDatabase& ADatabase, TOutput& AOutput, const TLocationRowOptions& AOptions)
        : FLocator(ADatabase), FRows(AOutput, AOptions), FSkipEmpty(AOptions.Format == TFormat::Text)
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

void LookupLines(const TQQWryDatabase& ADatabase, std::FILE* AInput, std::FILE* AOutput,
                 const TLocationRowOptions& AOptions)
{
    TOutput Output(AOutput);
    TLineLookup Lookup(ADatabase, Output, AOptions);
    ForEachLine(AInput, Lookup);
    Output.Flush();
}

int RunLookup(const TDatabaseOptions& ADatabase, const TLocationRowOptions& AOptions,
              const std::vector<std::string>& AAddresses)
{
    UseBinaryStandardStreams();
    const auto Database = OpenDatabase(ADatabase);
    if (AAddresses.empty()) {
        LookupLines(*Database, stdin, stdout, AOptions);
        return 0;
    }
    TOutput Output;
    TLineLookup Lookup(*Database, Output, AOptions);
    for (const std::string& Address : AAddresses)
        Lookup(Address);
    Output.Flush();
    return 0;
}

}  // namespace Tessarune
