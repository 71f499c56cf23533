// The commands of tessarune-cli, one source file for each kind of work:
// Lookup.cpp, Records.cpp (info, dump), Pack.cpp. Each returns the process's exit status and
// lets EFOpenError, EQQWry and EFCreateError through to the caller.
#pragma once

#include <cstddef>
#include <cstdio>
#include <istream>
#include <string>
#include <vector>

namespace Tessarune {

class TQQWry;
class TQQWryBuilder;

// Which database a command reads, and the publisher mark removed from its texts.
struct TDatabaseOptions {
    std::string Path;
    std::string Mark;
};

struct TPackOptions {
    std::string Publisher;
    std::string Edition;
    std::string Input;
    std::string Output;
};

int RunLookup(const TDatabaseOptions& ADatabase, const std::vector<std::string>& AAddresses);
int RunInfo(const TDatabaseOptions& ADatabase);
int RunDump(const TDatabaseOptions& ADatabase);
int RunPack(const TPackOptions& AOptions);

// What lookup does with standard input, over any input and output: for each
// non-empty line of AInput, ADDRESS----LOCATION on AOutput. Raises
// std::runtime_error when AInput cannot be read or AOutput written.
void LookupLines(TQQWry& AReader, std::FILE* AInput, std::FILE* AOutput);

// What pack does with its input before saving: adds every CSV row of AInput
// (start,end,country,local) to ABuilder, ALine set to the row's line. Raises
// EQQWryBuild for a row the builder refuses, std::runtime_error for input
// that is not such a row.
void AddRows(std::istream& AInput, TQQWryBuilder& ABuilder, std::size_t& ALine);

}  // namespace Tessarune
