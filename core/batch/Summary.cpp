#include "batch/Summary.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <roaring/roaring.hh>

#include "address/AddressText.h"
#include "address/IPv6Text.h"
#include "batch/Locator.h"
#include "batch/RowWriter.h"
#include "text/Utf8Text.h"

namespace Tessarune {

namespace {

constexpr std::string_view NoAddress = "(no address)";
constexpr std::string_view NotFound = "(not found)";
constexpr std::string_view Others = "(others)";
constexpr std::string_view Total = "(total)";

struct TGroupCount {
    std::uint64_t Lines = 0;
    Roaring Addresses;
    std::set<TIPv6Address> IPv6Addresses;

    void Add(const TGroupCount& AOther)
    {
        Lines += AOther.Lines;
        Addresses |= AOther.Addresses;
        IPv6Addresses.insert(AOther.IPv6Addresses.begin(), AOther.IPv6Addresses.end());
    }
    std::uint64_t AddressCount() const { return Addresses.cardinality() + IPv6Addresses.size(); }
};

}  // namespace

class TSummary::TCounter {
public:
    TCounter(const TDatabaseSet& ASet, TSummaryGroup ABy) : FLocator(ASet), FBy(ABy) {}

    bool HoldsIPv6() const { return FLocator.Set().HoldsIPv6(); }

    // A line that holds one address, read as lookup reads it.
    void AddLine(std::string_view ALine)
    {
        std::uint32_t Value = 0;
        TIPv6Address Value6;
        if (StrToIP(ALine, Value))
            AddAddress(Value);
        else if (HoldsIPv6() && LineIPv6(ALine, Value6))
            AddAddress(Value6);
        else
            AddNoAddress();
    }

    void AddNoAddress() { Count(NoAddress); }

    void AddAddress(std::uint32_t AValue)
    {
        TGroupCount& Group = Count(Of(FLocator.Find(AValue, FBy == TSummaryGroup::Country)));
        Group.Addresses.add(AValue);
        FTotal.Addresses.add(AValue);
    }

    void AddAddress(const TIPv6Address& AValue)
    {
        if (std::uint32_t IPv4 = 0; IPv4Mapped(AValue, IPv4)) {
            AddAddress(IPv4);
            return;
        }
        TGroupCount& Group = Count(Of(FLocator.Find(AValue, FBy == TSummaryGroup::Country)));
        Group.IPv6Addresses.insert(AValue);
        FTotal.IPv6Addresses.insert(AValue);
    }

    void AddMatch(const TAddressMatch& AMatch)
    {
        if (AMatch.IPv6)
            AddAddress(AMatch.Value6);
        else
            AddAddress(AMatch.Value);
    }

    std::vector<TSummaryRow> Rows(std::size_t ATop) const;

private:
    std::string_view Of(const TLocation& ALocation) const
    {
        if (!ALocation.Found)
            return NotFound;
        return FBy == TSummaryGroup::Country ? ALocation.Country : ALocation.Location;
    }

    // The group of AGroup, a line counted in it.
    TGroupCount& Count(std::string_view AGroup)
    {
        auto Group = FGroups.find(FKey.assign(AGroup));
        if (Group == FGroups.end())
            Group = FGroups.emplace(FKey, TGroupCount()).first;
        ++Group->second.Lines;
        ++FTotal.Lines;
        return Group->second;
    }

    TSummaryRow Row(std::string_view AGroup, const TGroupCount& ACount) const
    {
        // Tenths of a percent, rounded half up.
        const std::uint64_t Share = FTotal.Lines == 0 ? 0 : (ACount.Lines * 2000 / FTotal.Lines + 1) / 2;
        return {std::string(AGroup), ACount.Lines, ACount.AddressCount(), Share};
    }

    TLocator FLocator;
    TSummaryGroup FBy;
    std::unordered_map<std::string, TGroupCount> FGroups;
    std::string FKey;
    TGroupCount FTotal;
};

std::vector<TSummaryRow> TSummary::TCounter::Rows(std::size_t ATop) const
{
    using TEntry = const std::pair<const std::string, TGroupCount>*;
    std::vector<TEntry> Sorted;
    for (const auto& Entry : FGroups)
        Sorted.push_back(&Entry);
    std::sort(Sorted.begin(), Sorted.end(), [](TEntry A, TEntry B) {
        return A->second.Lines != B->second.Lines ? A->second.Lines > B->second.Lines : A->first < B->first;
    });
    std::vector<TSummaryRow> Rows;
    for (std::size_t I = 0; I < Sorted.size() && I < ATop; ++I)
        Rows.push_back(Row(Sorted[I]->first, Sorted[I]->second));
    if (Sorted.size() > ATop) {
        TGroupCount Rest;
        for (std::size_t I = ATop; I < Sorted.size(); ++I)
            Rest.Add(Sorted[I]->second);
        Rows.push_back(Row(Others, Rest));
    }
    Rows.push_back(Row(Total, FTotal));
    return Rows;
}

namespace {

// What is kept of a line too long to hold: the address it is, or those it holds.
struct TLongLine {
    TAddressTextReader Address;
    TIPv6LineReader IPv6;
    TPiecewiseAddresses Addresses;
    std::vector<TAddressMatch> Matches;
};

// A column of the text table: left-aligned text, or numbers aligned right.
std::string Padded(std::string_view AText, std::size_t AWidth, bool ARight)
{
    const std::string Blanks(AWidth - std::min(AWidth, DisplayWidth(AText)), ' ');
    return ARight ? Blanks + std::string(AText) : std::string(AText) + Blanks;
}

// AText as the table shows it: control characters, which would break the
// columns, as blanks.
std::string TableText(std::string_view AText)
{
    std::string Text = RepairedUtf8(AText);
    std::replace_if(Text.begin(), Text.end(), [](char AChar) { return static_cast<unsigned char>(AChar) < ' '; }, ' ');
    return Text;
}

void WriteTextTable(TLineBuffer& AOutput, const std::vector<TSummaryRow>& ARows)
{
    std::vector<std::vector<std::string>> Cells = {{"group", "lines", "addresses", "share"}};
    for (const TSummaryRow& Row : ARows)
        Cells.push_back(
            {TableText(Row.Group), std::to_string(Row.Lines), std::to_string(Row.Addresses), ShareText(Row) + "%"});
    std::size_t Widths[4] = {};
    for (const auto& Line : Cells)
        for (std::size_t Column = 0; Column < 4; ++Column)
            Widths[Column] = std::max(Widths[Column], DisplayWidth(Line[Column]));
    for (const auto& Line : Cells) {
        std::string Text = Padded(Line[0], Widths[0], false);
        for (std::size_t Column = 1; Column < 4; ++Column)
            Text += "  " + Padded(Line[Column], Widths[Column], true);
        AOutput.Line(Text);
    }
}

void WriteRows(TLineBuffer& AOutput, TFormat AFormat, const std::vector<TSummaryRow>& ARows)
{
    TRowWriter Writer(AFormat, {"group", "lines", "addresses", "share"});
    Writer.Header(AOutput);
    for (const TSummaryRow& Row : ARows) {
        const std::string Lines = std::to_string(Row.Lines);
        const std::string Addresses = std::to_string(Row.Addresses);
        const std::string Share = ShareText(Row);
        Writer.Row(AOutput, {{Row.Group}, {Lines, true}, {Addresses, true}, {Share, true}});
    }
}

// The JSON Lines rows as one array: a row's JSON holds no line break, so
// the breaks between rows become commas.
void WriteJsonArray(TLineBuffer& AOutput, const std::vector<TSummaryRow>& ARows)
{
    TLineBuffer Rows;
    WriteRows(Rows, TFormat::Jsonl, ARows);
    std::string Array(Rows.View());
    if (!Array.empty())
        Array.pop_back();
    std::replace(Array.begin(), Array.end(), '\n', ',');
    AOutput.Line("[", Array, "]");
}

}  // namespace

TSummary::TSummary(const TDatabaseSet& ASet, const TSummaryCounting& AOptions)
    : FCounter(std::make_unique<TCounter>(ASet, AOptions.By)), FOptions(AOptions)
{
    FOptions.Selection.IPv6 = FCounter->HoldsIPv6();
}

TSummary::~TSummary() = default;

void TSummary::Count(TLineSource& AInput)
{
    TCounter& Counter = *FCounter;
    const bool Extract = FOptions.Extracts();
    const TAddressSelection& Selection = FOptions.Selection;
    std::optional<TLongLine> Long;
    const auto CountPiece = [&](const TLinePiece& APiece) {
        if (!Long)
            Long.emplace(TLongLine{{}, {}, TPiecewiseAddresses(Selection), {}});
        if (Extract) {
            Long->Addresses.Feed(APiece.Text, APiece.Last, Long->Matches);
            for (const TAddressMatch& Match : Long->Matches)
                Counter.AddMatch(Match);
        } else {
            Long->Address.Feed(APiece.Text);
            Long->IPv6.Feed(APiece.Text);
            if (APiece.Last) {
                std::uint32_t Value = 0;
                TIPv6Address Value6;
                if (Long->Address.Address(Value))
                    Counter.AddAddress(Value);
                else if (Counter.HoldsIPv6() && Long->IPv6.Address(Value6))
                    Counter.AddAddress(Value6);
                else
                    Counter.AddNoAddress();
            }
        }
        if (APiece.Last)
            Long.reset();
    };
    const auto CountLine = [&](std::string_view ALine) {
        if (Extract)
            ForEachSelectedAddress(ALine, Selection, [&](const TAddressMatch& AMatch) { Counter.AddMatch(AMatch); });
        else if (!ALine.empty())
            Counter.AddLine(ALine);
    };
    TLargeArray<char> Spare;
    for (TLineBlock Block; AInput.NextBlock(Spare, Block);)
        ForEachLineOf(Block, CountLine, CountPiece);
}

std::vector<TSummaryRow> TSummary::Rows(std::size_t ATop) const
{
    return FCounter->Rows(ATop);
}

void WriteSummary(TLineBuffer& AOutput, TSummaryFormat AFormat, const std::vector<TSummaryRow>& ARows)
{
    switch (AFormat) {
    case TSummaryFormat::Text:
        WriteTextTable(AOutput, ARows);
        break;
    case TSummaryFormat::Csv:
        WriteRows(AOutput, TFormat::Csv, ARows);
        break;
    case TSummaryFormat::Jsonl:
        WriteRows(AOutput, TFormat::Jsonl, ARows);
        break;
    case TSummaryFormat::Json:
        WriteJsonArray(AOutput, ARows);
        break;
    }
}

}  // namespace Tessarune
