#include <optional>
#include <string>

#include "batch/Output.h"
#include "Commands.h"
#include "address/IPv6Text.h"
#include "mmdb/MmdbDatabase.h"
#include "qqwry/QQWry.h"
#include "text/Csv.h"
#include "text/Utf8Text.h"

namespace Tessarune {

namespace {

void InfoOfQQWry(TQQWry& Reader, TOutput& AOutput)
{
    AOutput.Line("records: ", std::to_string(Reader.RecCount()));
    AOutput.Line("publisher: ", Visible(Reader.Author()));
    AOutput.Line("edition: ", Visible(Reader.DateTime()));
}

void InfoOfMmdb(const TMmdbDatabase& ADatabase, TOutput& AOutput)
{
    std::string Languages;
    for (const std::string& Language : ADatabase.Languages())
        Languages += (Languages.empty() ? "" : " ") + Language;
    AOutput.Line("format: MMDB ", ADatabase.FormatVersion());
    AOutput.Line("type: ", Visible(ADatabase.DatabaseType()));
    AOutput.Line("description: ", Visible(ADatabase.Description()));
    AOutput.Line("built: ", ADatabase.BuildTime("%Y-%m-%d %H:%M:%S UTC"));
    AOutput.Line("addresses: ", ADatabase.HoldsIPv6() ? "IPv6 and IPv4" : "IPv4");
    AOutput.Line("languages: ", Visible(Languages));
    AOutput.Line("nodes: ", std::to_string(ADatabase.NodeCount()));
}

TIPv6Address NextAddress(TIPv6Address AAddress)
{
    for (auto Byte = AAddress.Bytes.rbegin(); Byte != AAddress.Bytes.rend(); ++Byte)
        if (++*Byte != 0)
            break;
    return AAddress;
}

std::string AddressText(const TMmdbNetwork& ANetwork, bool AEnd)
{
    if (ANetwork.IPv4)
        return PlainIPToStr(AEnd ? ANetwork.EndIP : ANetwork.StartIP);
    return IPv6ToStr(AEnd ? ANetwork.End : ANetwork.Start);
}

// One row for each run of adjacent networks that share a record.
void DumpMmdb(const TMmdbDatabase& ADatabase, TOutput& AOutput)
{
    std::optional<TMmdbNetwork> Run;
    std::uint32_t RunRecord = 0;
    const auto WriteRun = [&] {
        if (!Run)
            return;
        const TMmdbTexts Texts = ADatabase.RecordTexts(RunRecord);
        AOutput.Line(CsvLine({AddressText(*Run, false), AddressText(*Run, true), Texts.Country, Texts.Local}));
    };
    ADatabase.ForEachNetwork([&](const TMmdbNetwork& ANetwork, std::uint32_t ARecord) {
        const bool Follows = Run && ARecord == RunRecord && Run->IPv4 == ANetwork.IPv4 &&
                             (ANetwork.IPv4 ? Run->EndIP + 1 == ANetwork.StartIP : NextAddress(Run->End) == ANetwork.Start);
        if (Follows) {
            Run->End = ANetwork.End;
            Run->EndIP = ANetwork.EndIP;
            return;
        }
        WriteRun();
        Run = ANetwork;
        RunRecord = ARecord;
    });
    WriteRun();
}

void DumpQQWry(TQQWry& Reader, TOutput& AOutput)
{
    for (std::uint32_t I = 0; I < Reader.RecCount(); ++I) {
        Reader.Seek(I);
        const std::string Start = RemoveBlanks(Reader.StartIP());
        const std::string End = RemoveBlanks(Reader.EndIP());
        const std::string Country = Reader.Country();
        const std::string Local = Reader.Local();
        AOutput.Line(CsvLine({Start, End, Country, Local}));
    }
}

}  // namespace

int RunInfo(const TDatabaseOptions& ADatabase)
{
    TOutput Output;
    const bool Named = ADatabase.Files.size() > 1;
    bool First = true;
    ForEachDatabaseFile(
        ADatabase,
        [&](const std::string& AFile, TQQWry& AReader) {
            if (Named)
                Output.Line(First ? "" : "\n", "file: ", Visible(AFile));
            InfoOfQQWry(AReader, Output);
            First = false;
        },
        [&](const std::string& AFile, const TMmdbDatabase& AMmdb) {
            if (Named)
                Output.Line(First ? "" : "\n", "file: ", Visible(AFile));
            InfoOfMmdb(AMmdb, Output);
            First = false;
        });
    Output.Flush();
    return 0;
}

int RunDump(const TDatabaseOptions& ADatabase)
{
    UseBinaryStandardStreams();
    TOutput Output;
    ForEachDatabaseFile(
        ADatabase, [&](const std::string&, TQQWry& AReader) { DumpQQWry(AReader, Output); },
        [&](const std::string&, const TMmdbDatabase& AMmdb) { DumpMmdb(AMmdb, Output); });
    Output.Flush();
    return 0;
}

}  // namespace Tessarune
