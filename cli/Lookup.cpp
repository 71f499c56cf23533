#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <string>
#include <vector>

#include "address/AddressText.h"
#include "base/Stream.h"
#include "batch/LineWork.h"
#include "batch/Output.h"
#include "Commands.h"
#include "Inputs.h"

namespace Tessarune {

namespace {

// Whether a lookup argument is read as a file of lines rather than looked
// up: standard input ("-"), or a file that exists and is no address.
bool NamesInput(const std::string& AArgument)
{
    std::uint32_t Value = 0;
    if (AArgument == StandardInput)
        return true;
    if (StrToIP(AArgument, Value))
        return false;
    std::error_code Error;
    return std::filesystem::exists(PathFromUtf8(AArgument), Error);
}

// Up to this many addresses on the command line, and no file of lines, are
// answered from the few bytes of the database they need, read on demand:
// sooner than reading the whole file and building its table, which pays
// only for more lookups.
constexpr std::size_t MostAddressesOnDemand = 16;

TReading ReadingFor(const std::vector<std::string>& AArguments)
{
    const bool FewAddresses = !AArguments.empty() && AArguments.size() <= MostAddressesOnDemand &&
                              std::none_of(AArguments.begin(), AArguments.end(), NamesInput);
    return FewAddresses ? TReading::OnDemand : TReading::Whole;
}

}  // namespace

int RunLookup(const TDatabaseOptions& ADatabase, const std::vector<std::string>& AArguments,
              const TBatchOptions& AOptions, const TLocationRowOptions& ARows)
{
    UseBinaryStandardStreams();
    const auto Database = OpenDatabase(ADatabase, ReadingFor(AArguments));
    TStreamSink Sink(stdout);
    TLineLookup Lookup(Database, ARows);
    TLineBuffer Output;
    Lookup.Header(Output);
    const auto LookupFile = [&](std::FILE* AFile) {
        Sink.Write(Output.View());
        Output.Clear();
        TStreamLines Input(AFile, AOptions.LineBuffered);
        Input.SkipByteOrderMark();
        LookupLines(Database, Input, Sink, BatchThreads(AOptions), ARows, false);
    };
    if (AArguments.empty())
        LookupFile(stdin);
    for (const std::string& Argument : AArguments) {
        if (NamesInput(Argument))
            ForEachInputFile({Argument}, LookupFile);
        else
            Lookup(Argument, Output);
    }
    Sink.Write(Output.View());
    return 0;
}

}  // namespace Tessarune
