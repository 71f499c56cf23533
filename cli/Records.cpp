#include <string>

#include "batch/Output.h"
#include "Commands.h"
#include "qqwry/QQWry.h"
#include "text/Csv.h"
#include "text/Utf8Text.h"

namespace Tessarune {

int RunInfo(const TDatabaseOptions& ADatabase)
{
    TQQWryFile Reader(ADatabase.Path, ADatabase.Mark);
    TOutput Output;
    Output.Line("records: ", std::to_string(Reader.RecCount()));
    Output.Line("publisher: ", Visible(Reader.Author()));
    Output.Line("edition: ", Visible(Reader.DateTime()));
    Output.Flush();
    return 0;
}

int RunDump(const TDatabaseOptions& ADatabase)
{
    UseBinaryStandardStreams();
    TQQWryFile Reader(ADatabase.Path, ADatabase.Mark);
    TOutput Output;
    for (std::uint32_t I = 0; I < Reader.RecCount(); ++I) {
        Reader.Seek(I);
        const std::string Start = RemoveBlanks(Reader.StartIP());
        const std::string End = RemoveBlanks(Reader.EndIP());
        const std::string Country = Reader.Country();
        const std::string Local = Reader.Local();
        Output.Line(CsvLine({Start, End, Country, Local}));
    }
    Output.Flush();
    return 0;
}

}  // namespace Tessarune
