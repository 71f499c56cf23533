#include "Csv.h"

#include <stdexcept>

namespace Tessarune {

namespace {

bool NeedsQuotes(std::string_view AField)
{
    if (AField.find_first_of(",\"\r\n") != std::string_view::npos)
        return true;
    return !AField.empty() && (AField.front() == ' ' || AField.back() == ' ');
}

// One physical line without its LF. A CR before the LF stays: it belongs to
// the text inside a quoted field and is dropped at the end of a record.
bool ReadPhysicalLine(std::istream& AInput, std::string& ALine)
{
    return static_cast<bool>(std::getline(AInput, ALine));
}

bool AtLineEnd(const std::string& ALine, std::size_t APos)
{
    return APos >= ALine.size() || (APos + 1 == ALine.size() && ALine[APos] == '\r');
}

}  // namespace

void AppendCsvField(std::string& ALine, std::string_view AField)
{
    if (!NeedsQuotes(AField)) {
        ALine += AField;
        return;
    }
    ALine += '"';
    for (char C : AField) {
        if (C == '"')
            ALine += '"';
        ALine += C;
    }
    ALine += '"';
}

std::string CsvLine(const std::vector<std::string_view>& AFields)
{
    std::string Line;
    for (std::size_t I = 0; I < AFields.size(); ++I) {
        if (I > 0)
            Line += ',';
        AppendCsvField(Line, AFields[I]);
    }
    return Line;
}

TCsvReader::TCsvReader(std::istream& AInput) : FInput(AInput) {}

bool TCsvReader::Next(std::vector<std::string>& AFields)
{
    AFields.clear();
    std::string Line;
    do {
        if (!ReadPhysicalLine(FInput, Line))
            return false;
        ++FLine;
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
                    if (!ReadPhysicalLine(FInput, Line))
                        throw std::runtime_error("a quoted field is never closed");
                    ++FLine;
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
            if (!AtLineEnd(Line, Pos) && Line[Pos] != ',')
                throw std::runtime_error("text follows a closing quote");
        } else {
            std::size_t End = Pos;
            while (!AtLineEnd(Line, End) && Line[End] != ',')
                ++End;
            Field.assign(Line, Pos, End - Pos);
            if (Field.find('"') != std::string::npos)
                throw std::runtime_error("a double quote inside an unquoted field");
            Pos = End;
        }
        AFields.push_back(Field);
        if (AtLineEnd(Line, Pos))
            return true;
        ++Pos;  // the comma
    }
}

}  // namespace Tessarune
