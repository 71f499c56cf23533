#include "Summary.h"

#include <cstdio>
#include <string>
#include <vector>

#include "batch/LineSource.h"
#include "batch/Output.h"
#include "Commands.h"
#include "text/CP936.h"

namespace Tessarune {

namespace {

std::string ChartTitle(const TSummaryOptions& AOptions, const TSummaryRow& ATotal, const std::string& AEdition)
{
    const std::string Counted = std::to_string(ATotal.Lines) + (AOptions.Counting.Extracts() ? " addresses" : " lines");
    const std::string By = AOptions.Counting.By == TSummaryGroup::Country ? "country" : "location";
    return Counted + " by " + By + ", database edition " + AEdition;
}

}  // namespace

int RunSummary(const TDatabaseOptions& ADatabase, const TSummaryOptions& AOptions)
{
    UseBinaryStandardStreams();
    const auto Database = OpenDatabase(ADatabase);
    TSummary Summary(*Database, AOptions.Counting);
    ForEachInputFile(AOptions.Files, [&](std::FILE* AInput) {
        TStreamLines Lines(AInput);
        Lines.SkipByteOrderMark();
        Summary.Count(Lines);
    });
    const std::vector<TSummaryRow> Rows = Summary.Rows(AOptions.Top);
    TLineBuffer Output;
    WriteSummary(Output, AOptions.Format, Rows);
    // All of it is the program's own UTF-8, laid out in it first.
    WriteOut(stdout, AOptions.Encoding == TTextEncoding::CP936 ? TCP936Encoding().EncodeOrMark(Output.View())
                                                                 : std::string(Output.View()));
    if (!AOptions.Chart.empty())
        WriteSummaryChart(AOptions.Chart, ChartTitle(AOptions, Rows.back(), Database->Members().front().Edition()),
                          std::vector<TSummaryRow>(Rows.begin(), Rows.end() - 1));
    return 0;
}

}  // namespace Tessarune
