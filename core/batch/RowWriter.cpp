#include "batch/RowWriter.h"

#include "text/Csv.h"
#include "text/Escapes.h"
#include "text/Utf8Text.h"

namespace Tessarune {

TRowWriter::TRowWriter(TFormat AFormat, std::vector<std::string> AColumns)
    : FFormat(AFormat), FColumns(std::move(AColumns))
{
    if (FFormat != TFormat::Jsonl)
        return;
    for (const std::string& Column : FColumns) {
        FRow.clear();
        AppendJson(Column);
        FJsonKeys.push_back(FRow + ':');
    }
    FRow.clear();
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
    const char Separator = FFormat == TFormat::Csv || FFormat == TFormat::Jsonl ? ',' : '\t';
    if (FFormat == TFormat::Jsonl)
        FRow += '{';
    // A CSV row of one empty field would be an empty line, which readers skip.
    if (FFormat == TFormat::Csv && ACells.size() == 1 && ACells[0].Text.empty() && !ACells[0].Long)
        FRow += "\"\"";
    else
        for (std::size_t I = 0; I < ACells.size(); ++I) {
            if (I > 0)
                FRow += Separator;
            if (FFormat == TFormat::Jsonl)
                FRow += FJsonKeys[I];
            AppendCell(AOutput, ACells[I]);
        }
    if (FFormat == TFormat::Jsonl)
        FRow += '}';
    AOutput.Line(FRow);
}

void TRowWriter::AppendCell(TLineBuffer& AOutput, const TCell& ACell)
{
    if (ACell.Long) {
        AppendLongCell(AOutput, *ACell.Long);
        return;
    }
    switch (FFormat) {
    case TFormat::Text:
    case TFormat::Tsv:
        AppendTsv(ACell.Text);
        break;
    case TFormat::Csv:
        AppendCsvField(FRow, ACell.Text);
        break;
    case TFormat::Jsonl:
        if (ACell.Bare)
            FRow += ACell.Text;
        else
            AppendJson(ACell.Text);
        break;
    }
}

// The value a chunk at a time, written as the whole value would be; what
// the row holds so far goes out after each chunk.
void TRowWriter::AppendLongCell(TLineBuffer& AOutput, TSpool& AText)
{
    const auto SendRow = [&] {
        AOutput.Write(FRow);
        FRow.clear();
        AOutput.Spill();
    };
    switch (FFormat) {
    case TFormat::Text:
    case TFormat::Tsv:
        AText.ForEachChunk([&](std::string_view AChunk) {
            AppendTsv(AChunk);
            SendRow();
        });
        break;
    case TFormat::Csv: {
        TCsvQuoting Quoting;
        AText.ForEachChunk([&](std::string_view AChunk) { Quoting.Feed(AChunk); });
        if (!Quoting.Needed()) {
            AText.ForEachChunk([&](std::string_view AChunk) {
                FRow += AChunk;
                SendRow();
            });
            break;
        }
        FRow += '"';
        AText.ForEachChunk([&](std::string_view AChunk) {
            AppendCsvQuotedPiece(FRow, AChunk);
            SendRow();
        });
        FRow += '"';
        break;
    }
    case TFormat::Jsonl: {
        // A character cut by a chunk's end waits for the next chunk.
        std::string Waiting;
        FRow += '"';
        AText.ForEachChunk([&](std::string_view AChunk) {
            Waiting += AChunk;
            const std::size_t Whole = WholeCharactersEnd(Waiting);
            AppendJsonText(std::string_view(Waiting).substr(0, Whole));
            Waiting.erase(0, Whole);
            SendRow();
        });
        AppendJsonText(Waiting);
        FRow += '"';
        break;
    }
    }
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
    FRow += '"';
    AppendJsonText(AText);
    FRow += '"';
}

void TRowWriter::AppendJsonText(std::string_view AText)
{
    Tessarune::AppendJsonText(FRow, AText, FRepaired);
}

}  // namespace Tessarune
