#include <set>
#include <string>

#include "base/Stream.h"
#include "batch/Output.h"
#include "Commands.h"
#include "mmdb/MmdbDatabase.h"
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

// Returns the number of problems.
std::size_t VerifyQQWry(std::string_view ABytes, TOutput& AOutput)
{
    const TQQWryCheckReport Report = CheckQQWry(ABytes, ListedFindings);
    AOutput.Line("records: ", std::to_string(Report.Records));
    AOutput.Line("problems: ", std::to_string(Report.Problems));
    AOutput.Line("warnings: ", std::to_string(Report.Warnings));
    for (const bool Warnings : {false, true})
        for (const TQQWryFinding& Finding : Report.Findings)
            if (Finding.Warning == Warnings)
                AOutput.Line(FindingLine(Finding, Report.Records));
    return Report.Problems;
}

// Walks the whole tree and reads every record it reaches. libmaxminddb has
// checked the metadata and the tree's size at opening.
std::size_t VerifyMmdb(const TMmdbDatabase& ADatabase, TOutput& AOutput)
{
    std::size_t Networks = 0;
    std::string Problem;
    try {
        std::set<std::uint32_t> Records;
        ADatabase.ForEachNetwork([&](const TMmdbNetwork&, std::uint32_t ARecord) {
            ++Networks;
            if (Records.insert(ARecord).second && ADatabase.RecordJson(ARecord) == "null")
                throw EMmdb("the record at data offset " + std::to_string(ARecord) + " cannot be read");
        });
    } catch (const EMmdb& Error) {
        Problem = Error.Reason();
    }
    AOutput.Line("networks: ", std::to_string(Networks));
    AOutput.Line("problems: ", Problem.empty() ? "0" : "1");
    AOutput.Line("warnings: 0");
    if (!Problem.empty())
        AOutput.Line("problem: ", Visible(Problem));
    return Problem.empty() ? 0 : 1;
}

// The file read once, a pipe too, and checked as its bytes say.
std::size_t VerifyFile(const std::string& AFile, TOutput& AOutput)
{
    TFileStream File(ExpandFileName(AFile));
    const TStreamBytes Bytes(File);
    if (!TMmdbDatabase::Holds(Bytes.View()))
        return VerifyQQWry(Bytes.View(), AOutput);
    TMemoryStream Memory{std::string(Bytes.View())};
    try {
        const TMmdbDatabase Mmdb(Memory);
        return VerifyMmdb(Mmdb, AOutput);
    } catch (EMmdb& Error) {
        Error.SetFile(AFile);
        throw;
    }
}

}  // namespace

int RunVerify(const TDatabaseOptions& ADatabase)
{
    TOutput Output;
    const bool Named = ADatabase.Files.size() > 1;
    bool First = true;
    std::size_t Problems = 0;
    const auto Name = [&](const std::string& AFile) {
        if (Named)
            Output.Line(First ? "" : "\n", "file: ", Visible(AFile));
        First = false;
    };
    for (const std::string& File : DatabaseFiles(ADatabase)) {
        Name(File);
        Problems += VerifyFile(File, Output);
    }
    Output.Flush();
    return Problems == 0 ? 0 : 1;
}

}  // namespace Tessarune
