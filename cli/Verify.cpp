#include <string>

#include "base/Stream.h"
#include "batch/Output.h"
#include "Commands.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryCheck.h"
#include "text/Utf8Text.h"

namespace Tessarune {

namespace {

// Findings listed of each kind, problems and warnings.
constexpr std::size_t ListedFindings = 20;

// "problem: record 12, offset 0x1f4: TEXT"
std::string FindingLine(const TQQWryFinding& AFinding, std::uint32_t ARecords)
{
    std::string Line = AFinding.Warning ? "warning: " : "problem: ";
    if (AFinding.Record)
        Line += *AFinding.Record == ARecords ? "version record, " : "record " + std::to_string(*AFinding.Record) + ", ";
    char Offset[32];
    std::snprintf(Offset, sizeof Offset, "offset 0x%llx: ", static_cast<unsigned long long>(AFinding.Offset));
    return Line + Offset + Visible(AFinding.Text);
}

}  // namespace

int RunVerify(const TDatabaseOptions& ADatabase)
{
    TFileStream File(ExpandFileName(ADatabase.Path.empty() ? std::string(DefaultDatabaseName) : ADatabase.Path));
    const TStreamBytes Bytes(File);
    const TQQWryCheckReport Report = CheckQQWry(Bytes.View(), ListedFindings);
    TOutput Output;
    Output.Line("records: ", std::to_string(Report.Records));
    Output.Line("problems: ", std::to_string(Report.Problems));
    Output.Line("warnings: ", std::to_string(Report.Warnings));
    for (const bool Warnings : {false, true})
        for (const TQQWryFinding& Finding : Report.Findings)
            if (Finding.Warning == Warnings)
                Output.Line(FindingLine(Finding, Report.Records));
    Output.Flush();
    return Report.Problems == 0 ? 0 : 1;
}

}  // namespace Tessarune
