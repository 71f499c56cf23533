#include <cstdio>
#include <utility>

#include "batch/LineWork.h"
#include "batch/Output.h"
#include "Commands.h"
#include "Inputs.h"

namespace Tessarune {

int RunAnnotate(const TDatabaseOptions& ADatabase, const TAnnotateOptions& AOptions)
{
    UseBinaryStandardStreams();
    const auto Database = OpenDatabase(ADatabase);
    TStreamSink Output(stdout);
    bool First = true;
    ForEachInputFile(AOptions.Files, [&](std::FILE* AFile) {
        TStreamLines Input(AFile, AOptions.Batch.LineBuffered);
        AnnotateLines(*Database, Input, Output, AOptions.Work, BatchThreads(AOptions.Batch), std::exchange(First, false));
    });
    return 0;
}

}  // namespace Tessarune
