// Comma-separated values as RFC 4180 has them: fields holding a comma, a
// double quote, a line break or an outer blank are quoted, and a double quote
// inside is doubled.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace Tessarune {

// Appends AField to ALine, quoted when it needs to be.
void AppendCsvField(std::string& ALine, std::string_view AField);
// The fields joined by commas, each quoted when it needs to be, without a line break.
std::string CsvLine(const std::vector<std::string_view>& AFields);

// Reads records one by one; a quoted field may span lines.
class TCsvReader {
public:
    explicit TCsvReader(std::istream& AInput);

    // The next record's fields; false at the end of the input. Lines that are
    // entirely empty are skipped. Raises std::runtime_error for a quote that
    // is never closed or text after a closing quote.
    bool Next(std::vector<std::string>& AFields);
    // The line the last record returned by Next began on, counted from 1.
    std::size_t Line() const { return FRecordLine; }

private:
    std::istream& FInput;
    std::size_t FLine = 0;
    std::size_t FRecordLine = 0;
};

}  // namespace Tessarune
