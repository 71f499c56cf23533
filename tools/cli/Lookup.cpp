#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "Input.h"
#include "Output.h"
#include "QQWry.h"

namespace Tessarune {

namespace {

// One line of a batch lookup: the line unchanged, "----", the location.
class TLineLookup {
public:
    TLineLookup(TQQWry& AReader, TOutput& AOutput) : FReader(AReader), FOutput(AOutput) {}

    void operator()(std::string_view ALine)
    {
        if (ALine.empty())
            return;
        FLine.assign(ALine);
        FReader.Find(FLine, FAddress);
        FOutput.Line(FLine, "----", FAddress);
    }

private:
    TQQWry& FReader;
    TOutput& FOutput;
    std::string FLine;
    std::string FAddress;
};

}  // namespace

void LookupLines(TQQWry& AReader, std::FILE* AInput, std::FILE* AOutput)
{
    TOutput Output(AOutput);
    TLineLookup Lookup(AReader, Output);
    ForEachLine(AInput, Lookup);
    Output.Flush();
}

int RunLookup(const TDatabaseOptions& ADatabase, const std::vector<std::string>& AAddresses)
{
    UseBinaryStandardStreams();
    TQQWryFile Reader(ADatabase.Path, ADatabase.Mark);
    if (AAddresses.empty()) {
        LookupLines(Reader, stdin, stdout);
        return 0;
    }
    TOutput Output;
    TLineLookup Lookup(Reader, Output);
    for (const std::string& Address : AAddresses)
        Lookup(Address);
    Output.Flush();
    return 0;
}

}  // namespace Tessarune
