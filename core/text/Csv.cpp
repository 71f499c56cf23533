#include "text/Csv.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include <unicode/utf8.h>

#include "text/Utf8Text.h"

namespace Tessarune {

namespace {

// Where the first byte of AText lies that is not part of a UTF-8 character;
// npos when there is none.
std::size_t FirstNonUtf8(std::string_view AText)
{
    const auto* Bytes = reinterpret_cast<const std::uint8_t*>(AText.data());
    for (std::size_t Pos = 0; Pos < AText.size();) {
        const std::size_t Start = Pos;
        UChar32 Char;
        U8_NEXT(Bytes, Pos, AText.size(), Char);
        if (Char < 0)
            return Start;
    }
    return std::string_view::npos;
}

std::string ByteHex(char AByte)
{
    char Text[8];
    std::snprintf(Text, sizeof Text, "0x%02X", static_cast<unsigned char>(AByte));
    return Text;
}

bool AtLineEnd(const std::string& ALine, std::size_t APos)
{
    return APos >= ALine.size() || (APos + 1 == ALine.size() && ALine[APos] == '\r');
}

}  // namespace

void TCsvQuoting::Feed(std::string_view APiece)
{
    if (APiece.empty())
        return;
    FSpecial = FSpecial || APiece.find_first_of("\"\r\n") != std::string_view::npos ||
               APiece.find(FDelimiter) != std::string_view::npos;
    if (!std::exchange(FStarted, true))
        FFirst = APiece.front();
    FLast = APiece.back();
}

void AppendCsvQuotedPiece(std::string& ALine, std::string_view APiece)
{
    for (const char C : APiece) {
        if (C == '"')
            ALine += '"';
        ALine += C;
    }
}

void AppendCsvField(std::string& ALine, std::string_view AField, char ADelimiter)
{
    TCsvQuoting Quoting(ADelimiter);
    Quoting.Feed(AField);
    if (!Quoting.Needed()) {
        ALine += AField;
        return;
    }
    ALine += '"';
    AppendCsvQuotedPiece(ALine, AField);
    ALine += '"';
}

std::string CsvLine(const std::vector<std::string_view>& AFields, char ADelimiter)
{
    std::string Line;
    for (std::size_t I = 0; I < AFields.size(); ++I) {
        if (I > 0)
            Line += ADelimiter;
        AppendCsvField(Line, AFields[I], ADelimiter);
    }
    return Line;
}

TCsvReader::TCsvReader(std::istream& AInput, char ADelimiter)
    : FInput(AInput), FDelimiter(ADelimiter)
{
}

// A CR before the LF stays: it belongs to the text inside a quoted field and
// is dropped at the end of a record.
bool TCsvReader::ReadLine(std::string& ALine)
{
    // Read a byte at a time up to the bound: a file that is no CSV, one
    // endless line, is refused before it fills the memory.
    ALine.clear();
    std::streambuf& Input = *FInput.rdbuf();
    int Char = Input.sbumpc();
    if (Char == std::char_traits<char>::eof())
        return false;
    for (; Char != std::char_traits<char>::eof() && Char != '\n'; Char = Input.sbumpc()) {
        if (FRecordBytes + ALine.size() >= MostRecordBytes)
            throw ECsvError(FLine + 1, "a record longer than " + std::to_string(MostRecordBytes >> 20) +
                                           " MiB: is this a CSV file?");
        ALine += static_cast<char>(Char);
    }
    FRecordBytes += ALine.size() + 1;
    ++FLine;
    if (const std::size_t Bad = FirstNonUtf8(ALine); Bad != std::string::npos)
        throw ECsvError(FLine, "not valid UTF-8: byte " + std::to_string(Bad + 1) +
                                   " of the line is " + ByteHex(ALine[Bad]) +
                                   " (save the file as UTF-8)");
    if (FLine == 1 && ALine.starts_with(ByteOrderMark))
        ALine.erase(0, ByteOrderMark.size());
    return true;
}

bool TCsvReader::Next(std::vector<std::string>& AFields)
{
    AFields.clear();
    std::string Line;
    FRecordBytes = 0;
    do {
        if (!ReadLine(Line))
            return false;
    } while (AtLineEnd(Line, 0));
    FRecordLine = FLine;

    std::string Field;
    std::size_t Pos = 0;
    for (;;) {
        Field.clear();
        if (Pos < Line.size() && Line[Pos] == '"') {
            ++Pos;
            for (;;) {
                if (Pos >= Line.size()) {
                    // The quoted field goes on on the next line.
                    if (!ReadLine(Line))
                        throw ECsvError(FRecordLine, "a quoted field is never closed");
                    Field += '\n';
                    Pos = 0;
                    continue;
                }
                if (Line[Pos] == '"') {
                    if (Pos + 1 < Line.size() && Line[Pos + 1] == '"') {
                        Field += '"';
                        Pos += 2;
                        continue;
                    }
                    ++Pos;
                    break;
                }
                Field += Line[Pos++];
            }
            if (!AtLineEnd(Line, Pos) && Line[Pos] != FDelimiter)
                throw ECsvError(FLine, "text follows a closing quote");
        } else {
            std::size_t End = Pos;
            while (!AtLineEnd(Line, End) && Line[End] != FDelimiter)
                ++End;
            Field.assign(Line, Pos, End - Pos);
            if (Field.find('"') != std::string::npos)
                throw ECsvError(FLine, "a double quote inside an unquoted field");
            Pos = End;
        }
        AFields.push_back(Field);
        if (AtLineEnd(Line, Pos))
            return true;
        ++Pos;  // the delimiter
    }
}

}  // namespace Tessarune
