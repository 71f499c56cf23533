#include "batch/LocationRows.h"

#include <algorithm>
#include <iterator>

#include "text/Utf8Text.h"

namespace Tessarune {

namespace {

constexpr std::string_view FieldNames[] = {"input", "location", "country", "local", "start", "end", "reason", "data"};

std::string_view NameOf(TLocationField AField)
{
    return FieldNames[static_cast<std::size_t>(AField)];
}

// The value of a field other than the input.
std::string_view ValueOf(TLocationField AField, const TLocation& ALocation)
{
    switch (AField) {
    case TLocationField::Input:
        return {};
    case TLocationField::Location:
        return ALocation.Location;
    case TLocationField::Country:
        return ALocation.Country;
    case TLocationField::Local:
        return ALocation.Local;
    case TLocationField::Start:
        return ALocation.Start;
    case TLocationField::End:
        return ALocation.End;
    case TLocationField::Reason:
        return ALocation.Reason;
    case TLocationField::Data:
        break;
    }
    return {};
}

bool NamesReason(const TLocationRowOptions& AOptions)
{
    return std::find(AOptions.Fields.begin(), AOptions.Fields.end(), TLocationField::Reason) != AOptions.Fields.end();
}

// JSON Lines tell whether and, when not, why nothing was found in every row.
bool AddsReason(const TLocationRowOptions& AOptions)
{
    return AOptions.Format == TFormat::Jsonl && !NamesReason(AOptions);
}

bool IsDatabaseText(TLocationField AField)
{
    return AField == TLocationField::Location || AField == TLocationField::Country || AField == TLocationField::Local;
}

std::vector<std::string> Columns(const TLocationRowOptions& AOptions)
{
    std::vector<std::string> Names;
    if (AOptions.Format == TFormat::Jsonl)
        Names.emplace_back("found");
    for (const TLocationField Field : AOptions.Fields)
        Names.emplace_back(NameOf(Field));
    if (AddsReason(AOptions))
        Names.emplace_back(NameOf(TLocationField::Reason));
    return Names;
}

}  // namespace

std::optional<std::vector<TLocationField>> ParseLocationFields(std::string_view AList)
{
    std::vector<TLocationField> Fields;
    for (std::size_t Start = 0; Start <= AList.size();) {
        std::size_t End = AList.find(',', Start);
        if (End == std::string_view::npos)
            End = AList.size();
        const std::string_view Name = AList.substr(Start, End - Start);
        const auto* const Known = std::find(std::begin(FieldNames), std::end(FieldNames), Name);
        if (Known == std::end(FieldNames))
            return std::nullopt;
        Fields.push_back(static_cast<TLocationField>(Known - std::begin(FieldNames)));
        Start = End + 1;
    }
    return Fields;
}

std::vector<TLocationField> AllLocationFields()
{
    std::vector<TLocationField> Fields;
    for (std::size_t I = 0; I < std::size(FieldNames); ++I)
        if (const auto Field = static_cast<TLocationField>(I);
            Field != TLocationField::Reason && Field != TLocationField::Data)
            Fields.push_back(Field);
    return Fields;
}

std::string LocationFieldNames()
{
    std::string Names;
    for (const std::string_view Name : FieldNames)
        Names.append(Names.empty() ? "" : ",").append(Name);
    return Names;
}

TLocationRows::TLocationRows(const TLocationRowOptions& AOptions) : FOptions(AOptions)
{
    if (FOptions.Format == TFormat::Text)
        return;
    for (const TLocationField Field : FOptions.Fields)
        FNeedsRecord = FNeedsRecord || (Field != TLocationField::Input && Field != TLocationField::Location &&
                                        Field != TLocationField::Reason);
    FAddsReason = AddsReason(FOptions);
    FRows.emplace(FOptions.Format, Columns(FOptions));
}

void TLocationRows::Header(TLineBuffer& AOutput)
{
    if (FRows)
        FRows->Header(AOutput);
}

std::string_view TLocationRows::Shown(std::string_view AText)
{
    if (HoldsControls(AText)) {
        FVisible.clear();
        AppendVisible(FVisible, AText);
        AText = FVisible;
    }
    if (FOptions.Encoding == TTextEncoding::Utf8 || IsAscii(AText))
        return AText;
    constexpr std::size_t MostKept = 1 << 16;
    if (const auto Known = FEncoded.find(std::string(AText)); Known != FEncoded.end())
        return Known->second;
    if (FEncoded.size() >= MostKept)
        FEncoded.clear();
    if (!FEncoding.Encoding)
        FEncoding.Encoding = std::make_unique<TCP936Encoding>();
    return FEncoded.emplace(std::string(AText), FEncoding.Encoding->EncodeOrMark(AText)).first->second;
}

void TLocationRows::Write(TLineBuffer& AOutput, std::string_view AInput, const TLocation& ALocation)
{
    if (!FRows) {
        if (!AInput.empty())
            AOutput.Line(AInput, "----", Shown(ALocation.Location));
        return;
    }
    WriteRow(AOutput, TCell{AInput}, ALocation);
}

void TLocationRows::WriteLong(TLineBuffer& AOutput, TSpool& AInput, const TLocation& ALocation)
{
    if (!FRows) {
        AInput.ForEachChunk([&](std::string_view AChunk) {
            AOutput.Write(AChunk);
            AOutput.Spill();
        });
        AOutput.Line("----", Shown(ALocation.Location));
        return;
    }
    WriteRow(AOutput, TCell{{}, false, &AInput}, ALocation);
}

void TLocationRows::WriteRow(TLineBuffer& AOutput, const TCell& AInput, const TLocation& ALocation)
{
    const bool Json = FOptions.Format == TFormat::Jsonl;
    // JSON has null for "found, so no reason".
    const TCell Reason = Json && ALocation.Found ? TCell{"null", true} : TCell{ALocation.Reason};
    FCells.clear();
    if (Json)
        FCells.push_back({ALocation.Found ? "true" : "false", true});
    FShown.resize(FOptions.Fields.size());
    for (std::size_t I = 0; I < FOptions.Fields.size(); ++I) {
        const TLocationField Field = FOptions.Fields[I];
        if (Field == TLocationField::Input) {
            FCells.push_back(AInput);
        } else if (Field == TLocationField::Reason) {
            FCells.push_back(Reason);
        } else if (Field == TLocationField::Data) {
            FData = ALocation.Record ? ALocation.Record->RecordJson(ALocation.RecordOffset) : std::string();
            FCells.push_back(Json && FData.empty() ? TCell{"null", true} : TCell{FData, Json});
        } else if (IsDatabaseText(Field) && FOptions.Encoding != TTextEncoding::Utf8) {
            // Shown's view lasts until its next call: each cell keeps a copy.
            FShown[I] = Shown(ValueOf(Field, ALocation));
            FCells.push_back({FShown[I]});
        } else {
            FCells.push_back({ValueOf(Field, ALocation)});
        }
    }
    if (FAddsReason)
        FCells.push_back(Reason);
    FRows->Row(AOutput, FCells);
}

}  // namespace Tessarune
