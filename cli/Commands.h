// The commands of tessarune-cli, one source file for each kind of work:
// Lookup.cpp and Annotate.cpp (over the core's batch), Summary.cpp,
// Verify.cpp, Records.cpp (info, dump), Pack.cpp; Inputs.h holds what they
// read. Each returns the process's exit status and lets EFOpenError, EQQWry
// and EFCreateError through to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "address/IPv6Text.h"
#include "batch/Batch.h"
#include "batch/LineWork.h"
#include "batch/LocationRows.h"
#include "batch/Summary.h"
#include "Inputs.h"

namespace Tessarune {

class TQQWryBuilder;
class TQQWryDatabase;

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

// The database formats pack writes.
enum class TPackFormat { QQWry, Mmdb };

struct TPackOptions {
    std::string Publisher;
    std::string Edition;
    std::string Input;  // a file, or StandardInput
    std::string Output;
    // None: MMDB when the output's name ends in ".mmdb", else QQWry.
    std::optional<TPackFormat> Format;
    TPackRowOptions Rows;
};

// A CSV row as pack reads it: an IPv4 range (Start, End) or an IPv6 one
// (Start6, End6).
struct TPackRow {
    std::uint32_t Start = 0;
    std::uint32_t End = 0;
    std::string Country;
    std::string Local;
    std::size_t Line = 0;  // where the row begins, counted from 1
    bool IPv6 = false;
    TIPv6Address Start6;
    TIPv6Address End6;
    std::string Code;  // the country's ISO 3166-1 code, where a fifth field gives it
};

// Where pack puts the ranges of its rows, the nested ones resolved.
class TPackTarget {
public:
    virtual ~TPackTarget() = default;
    // An IPv4 range, AStart to AEnd, of ARow, above the one before. Raises
    // EQQWryBuild for a range not above the one before.
    virtual void Add(std::uint32_t AStart, std::uint32_t AEnd, const TPackRow& ARow) = 0;
    // An IPv6 range, above the one before or within it; raises for a target
    // that holds none.
    virtual void AddIPv6(const TPackRow& ARow) = 0;
    virtual void Save(const std::string& AFile) = 0;
};

struct TAnnotateOptions {
    TAnnotationOptions Work;
    std::vector<std::string> Files;
    TBatchOptions Batch;
    // With --csv: the column that holds the address, a name or a 1-based
    // number, and the rows' delimiter.
    std::string CsvColumn;
    char Delimiter = ',';
};

struct TSummaryOptions {
    TSummaryCounting Counting;
    std::size_t Top = DefaultSummaryTop;
    TTextEncoding Encoding = TTextEncoding::Utf8;
    TSummaryFormat Format = TSummaryFormat::Text;
    std::string Chart;  // SVG file to write, none when empty
    std::vector<std::string> Files;
};

// Each argument that is an address is looked up; "-" and each other that
// names an existing file stand for their lines; standard input when there
// are none.
int RunLookup(const TDatabaseOptions& ADatabase, const std::vector<std::string>& AArguments,
              const TBatchOptions& AOptions, const TLocationRowOptions& ARows);
int RunAnnotate(const TDatabaseOptions& ADatabase, const TAnnotateOptions& AOptions);
// annotate --csv: each CSV row written back with the location, country and
// local of the address in one column added.
int RunAnnotateCsv(const TDatabaseOptions& ADatabase, const TAnnotateOptions& AOptions);

int RunSummary(const TDatabaseOptions& ADatabase, const TSummaryOptions& AOptions);
int RunVerify(const TDatabaseOptions& ADatabase);
int RunInfo(const TDatabaseOptions& ADatabase);
int RunDump(const TDatabaseOptions& ADatabase);
int RunPack(const TPackOptions& AOptions);

// Calls AHandle for each row of AInput, a header row left out, its texts
// fitted when AOptions ask for it; gives the header row (its fields joined
// by the delimiter), empty when there is none. A row is start,end,country,
// local; NETWORK,country,local (1.2.3.0/24); or start,end,location, the
// location split at its first blank. Raises std::runtime_error for input
// that is not such a row, and lets through what AHandle raises.
std::string ForEachRow(std::istream& AInput, const TPackRowOptions& AOptions,
                       const std::function<void(TPackRow&)>& AHandle);

// What pack does with its input before saving: adds every row of AInput to
// ABuilder, sorted first when AOptions ask for it, nested ranges resolved
// with the innermost winning; gives the header row as ForEachRow does.
// Raises EQQWryBuild for a row the builder refuses (ranges that overlap
// without nesting among them), std::runtime_error for input that is not
// such a row.
// The ranges of a QQWry file, added to ABuilder or to a builder of its own.
class TQQWryTarget : public TPackTarget {
public:
    explicit TQQWryTarget(TQQWryBuilder& ABuilder);
    // Raises EQQWryBuild for a version record's text that cannot be stored.
    TQQWryTarget(std::string_view APublisher, std::string_view AEdition);
    ~TQQWryTarget() override;
    void Add(std::uint32_t AStart, std::uint32_t AEnd, const TPackRow& ARow) override;
    void AddIPv6(const TPackRow& ARow) override;
    void Save(const std::string& AFile) override;

private:
    std::unique_ptr<TQQWryBuilder> FOwn;
    TQQWryBuilder& FBuilder;
};

// The format AOptions ask for, and a target that writes it.
TPackFormat PackFormat(const TPackOptions& AOptions);
std::unique_ptr<TPackTarget> MakePackTarget(const TPackOptions& AOptions);

std::string AddRows(std::istream& AInput, TPackTarget& ATarget, const TPackRowOptions& AOptions);
std::string AddRows(std::istream& AInput, TQQWryBuilder& ABuilder, const TPackRowOptions& AOptions);

}  // namespace Tessarune
