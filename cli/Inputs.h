// What the commands read: the database, and the input files or standard input.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/Batch.h"
#include "qqwry/QQWry.h"
#include "set/DatabaseSet.h"

namespace Tessarune {

// Which databases a command reads, and the publisher mark removed from the
// texts of QQWry files.
struct TDatabaseOptions {
    std::vector<std::string> Files;
    std::string Mark;
};

// The input name that stands for standard input.
inline constexpr std::string_view StandardInput = "-";

// The database set the options name, its QQWry files read as AReading
// says. Raises EFOpenError, EQQWry, EQQWryMark and EMmdb.
std::shared_ptr<const TDatabaseSet> OpenDatabase(const TDatabaseOptions& ADatabase,
                                                 TReading AReading = TReading::Whole);

// The database files the options name; "QQWry.dat" when they name none.
std::vector<std::string> DatabaseFiles(const TDatabaseOptions& ADatabase);

// Calls AQQWry(file, reader) or AMmdb(file, database) for each database
// file the options name, opened as its bytes say (a pipe read whole).
void ForEachDatabaseFile(const TDatabaseOptions& ADatabase,
                         const std::function<void(const std::string&, TQQWry&)>& AQQWry,
                         const std::function<void(const std::string&, const TMmdbDatabase&)>& AMmdb);

// Calls AHandle(std::FILE*) for each of AFiles (UTF-8 paths) in turn, or for
// standard input when there are none; StandardInput ("-") stands for it too.
// Raises EFOpenError for a file that cannot be opened for reading.
void ForEachInputFile(const std::vector<std::string>& AFiles, const std::function<void(std::FILE*)>& AHandle);

// The threads a batch of AOptions works on: one when its lines are each
// written as soon as they arrive.
unsigned BatchThreads(const TBatchOptions& AOptions);

}  // namespace Tessarune
