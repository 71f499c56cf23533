#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "address/AddressText.h"
#include "base/Stream.h"
#include "batch/Locator.h"
#include "batch/Output.h"
#include "Commands.h"
#include "Inputs.h"
#include "text/Csv.h"
#include "text/Utf8Text.h"

namespace Tessarune {

namespace {

// The columns added to each row.
const std::vector<std::string_view> AddedColumns = {"location", "country", "local"};

// Which field of a row holds the address: a 1-based number, or a name of
// the header row.
class TAddressColumn {
public:
    explicit TAddressColumn(const std::string& AColumn) : FColumn(AColumn)
    {
        if (!AColumn.empty() && std::all_of(AColumn.begin(), AColumn.end(), [](char A) { return A >= '0' && A <= '9'; }))
            FIndex = std::stoul(AColumn) - 1;
    }

    // Reads the first row: whether it is a header. Raises
    // std::runtime_error when a named column is not in it.
    bool TakeFirstRow(const std::vector<std::string>& AFields, const std::string& AInput)
    {
        if (FIndex) {
            std::uint32_t Value = 0;
            return *FIndex < AFields.size() && !AFields[*FIndex].empty() && !StrToIP(AFields[*FIndex], Value);
        }
        const auto Named = std::find(AFields.begin(), AFields.end(), FColumn);
        if (Named == AFields.end())
            throw std::runtime_error(AInput + ": the column \"" + FColumn + "\" is not in the header row");
        FIndex = static_cast<std::size_t>(Named - AFields.begin());
        return true;
    }

    std::string_view Of(const std::vector<std::string>& AFields) const
    {
        return *FIndex < AFields.size() ? std::string_view(AFields[*FIndex]) : std::string_view();
    }

private:
    std::string FColumn;
    std::optional<std::size_t> FIndex;
};

void AnnotateRows(TLocator& ALocator, std::istream& AInput, const std::string& AName, const TAnnotateOptions& AOptions,
                  TOutput& AOutput)
{
    TCsvReader Reader(AInput, AOptions.Delimiter);
    TAddressColumn Column(AOptions.CsvColumn);
    std::vector<std::string> Fields;
    std::string Line;
    std::vector<std::string_view> Row;
    for (bool First = true;; First = false) {
        try {
            if (!Reader.Next(Fields))
                return;
        } catch (const ECsvError& Error) {
            throw std::runtime_error(AName + ":" + std::to_string(Error.Line()) + ": " + Error.what());
        }
        Row.assign(Fields.begin(), Fields.end());
        std::string Texts[3];
        if (First && Column.TakeFirstRow(Fields, AName)) {
            Row.insert(Row.end(), AddedColumns.begin(), AddedColumns.end());
        } else {
            const TLocation& Location = ALocator.Find(Column.Of(Fields), true);
            Texts[0] = Visible(Location.Location);
            Texts[1] = Visible(Location.Country);
            Texts[2] = Visible(Location.Local);
            Row.insert(Row.end(), std::begin(Texts), std::end(Texts));
        }
        AOutput.Line(CsvLine(Row, AOptions.Delimiter));
    }
}

}  // namespace

int RunAnnotateCsv(const TDatabaseOptions& ADatabase, const TAnnotateOptions& AOptions)
{
    UseBinaryStandardStreams();
    const auto Database = OpenDatabase(ADatabase);
    TLocator Locator(*Database);
    TOutput Output;
    const std::vector<std::string> Files = AOptions.Files.empty() ? std::vector<std::string>{"-"} : AOptions.Files;
    for (const std::string& File : Files) {
        if (File == StandardInput) {
            AnnotateRows(Locator, std::cin, "(standard input)", AOptions, Output);
            continue;
        }
        std::ifstream Input = OpenInputFile(File);
        AnnotateRows(Locator, Input, File, AOptions, Output);
    }
    return 0;
}

}  // namespace Tessarune
