#include "batch/RowWriter.h"

#include <cstdio>

#include "text/Csv.h"
#include "text/Utf8Text.h"

namespace Tessarune {

namespace {

// How TSV and JSON both write a tab, a line break and a backslash in a value.
std::string_view CommonEscape(char AChar)
{
    switch (AChar) {
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\\':
        return "\\\\";
    default:
        return {};
    }
}

}  // namespace

TRowWriter::TRowWriter(TFormat AFormat, std::vector<std::string> AColumns)
    : FFormat(AFormat), FColumns(std::move(AColumns))
{
}

void TRowWriter::Header(TLineBuffer& AOutput)
{
    if (FFormat != TFormat::Csv)
        return;
    std::vector<TCell> Names;
    for (const std::string& Column : FColumns)
        Names.push_back({Column});
    Row(AOutput, Names);
}

void TRowWriter::Row(TLineBuffer& AOutput, const std::vector<TCell>& ACells)
{
    FRow.clear();
    switch (FFormat) {
    case TFormat::Text:
    case TFormat::Tsv:
        for (std::size_t I = 0; I < ACells.size(); ++I) {
            if (I > 0)
                FRow += '\t';
            AppendTsv(ACells[I].Text);
        }
        break;
    case TFormat::Csv:
        // A row of one empty field would be an empty line, which readers skip.
        if (ACells.size() == 1 && ACells[0].Text.empty())
            FRow += "\"\"";
        else
            for (std::size_t I = 0; I < ACells.size(); ++I) {
                if (I > 0)
                    FRow += ',';
                AppendCsvField(FRow, ACells[I].Text);
            }
        break;
    case TFormat::Jsonl:
        FRow += '{';
        for (std::size_t I = 0; I < ACells.size(); ++I) {
            if (I > 0)
                FRow += ',';
            AppendJson(FColumns[I]);
            FRow += ':';
            if (ACells[I].Bare)
                FRow += ACells[I].Text;
            else
                AppendJson(ACells[I].Text);
        }
        FRow += '}';
        break;
    }
    AOutput.Line(FRow);
}

void TRowWriter::AppendTsv(std::string_view AText)
{
    for (const char C : AText) {
        if (const std::string_view Escape = CommonEscape(C); !Escape.empty())
            FRow += Escape;
        else
            AppendVisible(FRow, std::string_view(&C, 1));
    }
}

void TRowWriter::AppendJson(std::string_view AText)
{
    FRepaired.clear();
    AppendRepairedUtf8(FRepaired, AText);
    FRow += '"';
    for (const char C : FRepaired) {
        if (const std::string_view Escape = CommonEscape(C); !Escape.empty()) {
            FRow += Escape;
        } else if (C == '"') {
            FRow += "\\\"";
        } else if (static_cast<unsigned char>(C) < 0x20) {
            char Code[8];
            std::snprintf(Code, sizeof Code, "\\u%04x", static_cast<unsigned>(C));
            FRow += Code;
        } else {
            FRow += C;
        }
    }
    FRow += '"';
}

}  // namespace Tessarune
