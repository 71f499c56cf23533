// The commands of tessarune-cli, one source file for each kind of work:
// Lookup.cpp (over Batch.cpp, Input.cpp), Annotate.cpp, Summary.cpp,
// Verify.cpp, Records.cpp (info, dump), Pack.cpp. Each returns the process's exit status and
// lets EFOpenError, EQQWry and EFCreateError through to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Batch.h"
#include "LocationRows.h"

namespace Tessarune {

class TQQWryBuilder;
class TQQWryDatabase;

// Which database a command reads, and the publisher mark removed from its texts.
struct TDatabaseOptions {
    std::string Path;
    std::string Mark;
};

// How pack reads its CSV rows.
struct TPackRowOptions {
    char Delimiter = ',';
    bool Header = false;         // the first row is a header, whatever it holds
    bool Sort = false;           // rows come in any order and are sorted by start address
    bool Transliterate = false;  // texts fitted into code page 936 as the sample data's are
};

// The field delimiters pack takes, by the names its --delimiter option takes.
inline const std::map<std::string, char> PackDelimiters = {
    {",", ','}, {";", ';'}, {"|", '|'}, {"tab", '\t'}, {"\t", '\t'}};

// The input name that stands for standard input.
inline constexpr std::string_view StandardInput = "-";

struct TPackOptions {
    std::string Publisher;
    std::string Edition;
    std::string Input;  // a file, or StandardInput
    std::string Output;
    TPackRowOptions Rows;
};

// A CSV row as pack reads it.
struct TPackRow {
    std::uint32_t Start;
    std::uint32_t End;
    std::string Country;
    std::string Local;
    std::size_t Line;  // where the row begins, counted from 1
};

struct TAnnotateOptions {
    bool OnlyAddresses = false;
    TLocationRowOptions Rows;  // of --only-addresses
    std::vector<std::string> Files;
    TBatchOptions Batch;
};

enum class TSummaryGroup { Location, Country };

struct TSummaryOptions {
    TSummaryGroup By = TSummaryGroup::Location;
    std::size_t Top = 20;
    bool Extract = false;
    TFormat Format = TFormat::Text;
    std::string Chart;  // SVG file to write, none when empty
    std::vector<std::string> Files;
};

// The number of threads lookup works on unless told: one for each core.
unsigned DefaultThreads();

int RunLookup(const TDatabaseOptions& ADatabase, const std::vector<std::string>& AAddresses,
              const TBatchOptions& AOptions, const TLocationRowOptions& ARows);
int RunAnnotate(const TDatabaseOptions& ADatabase, const TAnnotateOptions& AOptions);

// What annotate writes for the lines of AInput to AOutput; first, when
// AHeader, the rows' header that a format may have. Raises
// std::runtime_error when AInput cannot be read or AOutput written.
void AnnotateLines(const TQQWryDatabase& ADatabase, std::FILE* AInput, std::FILE* AOutput,
                   const TAnnotateOptions& AOptions, bool AHeader = true);
int RunSummary(const TDatabaseOptions& ADatabase, const TSummaryOptions& AOptions);
int RunVerify(const TDatabaseOptions& ADatabase);
int RunInfo(const TDatabaseOptions& ADatabase);
int RunDump(const TDatabaseOptions& ADatabase);
int RunPack(const TPackOptions& AOptions);

// What lookup does with standard input, over any input and output: for each
// line of AInput, a row as ARows say (by default ADDRESS----LOCATION for
// each non-empty line) on AOutput. Raises std::runtime_error when AInput
// cannot be read or AOutput written.
void LookupLines(const std::shared_ptr<const TQQWryDatabase>& ADatabase, std::FILE* AInput, std::FILE* AOutput,
                 const TBatchOptions& AOptions = {}, const TLocationRowOptions& ARows = {});

// The database the options name. Raises EFOpenError, EQQWry and EQQWryMark.
std::shared_ptr<const TQQWryDatabase> OpenDatabase(const TDatabaseOptions& ADatabase);

// Calls AHandle for each row of AInput, a header row left out, its texts
// fitted when AOptions ask for it. Raises std::runtime_error for input that
// is not such a row, and lets through what AHandle raises.
void ForEachRow(std::istream& AInput, const TPackRowOptions& AOptions,
                const std::function<void(TPackRow&)>& AHandle);

// What pack does with its input before saving: adds every row of AInput to
// ABuilder, sorted first when AOptions ask for it. Raises EQQWryBuild for a
// row the builder refuses, std::runtime_error for input that is not such a row.
void AddRows(std::istream& AInput, TQQWryBuilder& ABuilder, const TPackRowOptions& AOptions);

}  // namespace Tessarune
