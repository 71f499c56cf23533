// Comma-separated values as RFC 4180 has them: fields holding a comma, a
// double quote, a line break or an outer blank are quoted, and a double quote
// inside is doubled.
#pragma once

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Tessarune {

// Appends AField to ALine, quoted when it needs to be (it holds ADelimiter,
// a double quote, a line break or an outer blank).
void AppendCsvField(std::string& ALine, std::string_view AField, char ADelimiter = ',');
// Whether a field given in pieces, one after the other, needs quotes, as
// AppendCsvField decides.
class TCsvQuoting {
public:
    explicit TCsvQuoting(char ADelimiter = ',') : FDelimiter(ADelimiter) {}
    void Feed(std::string_view APiece);
    bool Needed() const { return FSpecial || FFirst == ' ' || FLast == ' '; }

private:
    char FDelimiter;
    bool FSpecial = false;
    bool FStarted = false;
    char FFirst = 0;
    char FLast = 0;
};

// Appends APiece of a quoted field to ALine, each double quote doubled.
void AppendCsvQuotedPiece(std::string& ALine, std::string_view APiece);

// The fields joined by ADelimiter, each quoted when it needs to be, without a
// line break.
std::string CsvLine(const std::vector<std::string_view>& AFields, char ADelimiter = ',');

// A record the reader cannot take, and the line where the fault lies,
// counted from 1.
class ECsvError : public std::runtime_error {
public:
    ECsvError(std::size_t ALine, const std::string& AReason)
        : std::runtime_error(AReason), FLine(ALine) {}
    std::size_t Line() const { return FLine; }

private:
    std::size_t FLine;
};

// Reads records of UTF-8 text one by one; a quoted field may span lines. A
// UTF-8 byte order mark at the start, as spreadsheets write it, is skipped.
class TCsvReader {
public:
    // No record of an address list comes near this; a longer one is taken
    // for a file that is no CSV.
    static constexpr std::size_t MostRecordBytes = 16 << 20;

    // ADelimiter separates the fields: a comma, or what the input uses instead.
    explicit TCsvReader(std::istream& AInput, char ADelimiter = ',');

    // The next record's fields; false at the end of the input. Lines that are
    // entirely empty are skipped. Raises ECsvError for a quote that is never
    // closed (naming the record's first line), text after a closing quote,
    // bytes that are not UTF-8, or a record longer than MostRecordBytes
    // (naming their line).
    bool Next(std::vector<std::string>& AFields);
    // The line the last record returned by Next began on, counted from 1.
    std::size_t Line() const { return FRecordLine; }

private:
    // One physical line without its LF, checked to be UTF-8.
    bool ReadLine(std::string& ALine);

    std::istream& FInput;
    char FDelimiter;
    std::size_t FRecordBytes = 0;  // of the record being read, so far
    std::size_t FLine = 0;
    std::size_t FRecordLine = 0;
};

}  // namespace Tessarune
