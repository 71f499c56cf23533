// What the commands read: the database, and the input files or standard input.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/Batch.h"
#include "qqwry/QQWryDatabase.h"

namespace Tessarune {

// Which database a command reads, and the publisher mark removed from its texts.
struct TDatabaseOptions {
    std::string Path;
    std::string Mark;
};

// The input name that stands for standard input.
inline constexpr std::string_view StandardInput = "-";

// The database the options name. Raises EFOpenError, EQQWry and EQQWryMark.
std::shared_ptr<const TQQWryDatabase> OpenDatabase(const TDatabaseOptions& ADatabase);

// Calls AHandle(std::FILE*) for each of AFiles (UTF-8 paths) in turn, or for
// standard input when there are none; StandardInput ("-") stands for it too.
// Raises EFOpenError for a file that cannot be opened for reading.
void ForEachInputFile(const std::vector<std::string>& AFiles, const std::function<void(std::FILE*)>& AHandle);

// The threads a batch of AOptions works on: one when its lines are each
// written as soon as they arrive.
unsigned BatchThreads(const TBatchOptions& AOptions);

}  // namespace Tessarune
