#include "Summary.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <roaring/roaring.hh>

#include "address/AddressScan.h"
#include "address/AddressText.h"
#include "batch/LineSource.h"
#include "batch/Locator.h"
#include "batch/Output.h"
#include "batch/RowWriter.h"
#include "Commands.h"
#include "text/CP936.h"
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

// Counts lines, or addresses found in text, by group. Memory grows with the
// number of groups and of distinct addresses, not with the input.
class TSummaryCounter {
public:
    TSummaryCounter(const TDatabaseSet& ASet, TSummaryGroup ABy) : FLocator(ASet), FBy(ABy) {}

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

    // The first ATop groups by lines, most first, then by their text's
    // bytes; "(others)" for the rest, when there is a rest; "(total)".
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

std::vector<TSummaryRow> TSummaryCounter::Rows(std::size_t ATop) const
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

// What is kept of a line too long to hold: the address it is, or those it holds.
struct TLongLine {
    TAddressTextReader Address;
    TIPv6LineReader IPv6;
    TPiecewiseAddresses Addresses;
    std::vector<TAddressMatch> Matches;
};

void CountLongLine(TSummaryCounter& ACounter, const TLongLine& ALine)
{
    std::uint32_t Value = 0;
    TIPv6Address Value6;
    if (ALine.Address.Address(Value))
        ACounter.AddAddress(Value);
    else if (ACounter.HoldsIPv6() && ALine.IPv6.Address(Value6))
        ACounter.AddAddress(Value6);
    else
        ACounter.AddNoAddress();
}

void CountInput(TSummaryCounter& ACounter, const TSummaryOptions& AOptions)
{
    const bool Extract = AOptions.Extract || !AOptions.Selection.All();
    TAddressSelection Selection = AOptions.Selection;
    Selection.IPv6 = ACounter.HoldsIPv6();
    std::optional<TLongLine> Long;
    const auto CountPiece = [&](const TLinePiece& APiece) {
        if (!Long)
            Long.emplace(TLongLine{{}, {}, TPiecewiseAddresses(Selection), {}});
        if (Extract) {
            Long->Addresses.Feed(APiece.Text, APiece.Last, Long->Matches);
            for (const TAddressMatch& Match : Long->Matches)
                ACounter.AddMatch(Match);
        } else {
            Long->Address.Feed(APiece.Text);
            Long->IPv6.Feed(APiece.Text);
            if (APiece.Last)
                CountLongLine(ACounter, *Long);
        }
        if (APiece.Last)
            Long.reset();
    };
    ForEachInputFile(AOptions.Files, [&](std::FILE* AInput) {
        ForEachLine(
            AInput,
            [&](std::string_view ALine) {
                if (Extract)
                    ForEachSelectedAddress(ALine, Selection, [&](const TAddressMatch& AMatch) { ACounter.AddMatch(AMatch); });
                else if (!ALine.empty())
                    ACounter.AddLine(ALine);
            },
            CountPiece);
    });
}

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
    if (AFormat == TFormat::Text) {
        WriteTextTable(AOutput, ARows);
        return;
    }
    TRowWriter Writer(AFormat, {"group", "lines", "addresses", "share"});
    Writer.Header(AOutput);
    for (const TSummaryRow& Row : ARows) {
        const std::string Lines = std::to_string(Row.Lines);
        const std::string Addresses = std::to_string(Row.Addresses);
        const std::string Share = ShareText(Row);
        Writer.Row(AOutput, {{Row.Group}, {Lines, true}, {Addresses, true}, {Share, true}});
    }
}

std::string ChartTitle(const TSummaryOptions& AOptions, const TSummaryRow& ATotal, const std::string& AEdition)
{
    const std::string Counted =
        std::to_string(ATotal.Lines) + (AOptions.Extract || !AOptions.Selection.All() ? " addresses" : " lines");
    const std::string By = AOptions.By == TSummaryGroup::Country ? "country" : "location";
    return Counted + " by " + By + ", database edition " + AEdition;
}

}  // namespace

int RunSummary(const TDatabaseOptions& ADatabase, const TSummaryOptions& AOptions)
{
    UseBinaryStandardStreams();
    const auto Database = OpenDatabase(ADatabase);
    TSummaryCounter Counter(*Database, AOptions.By);
    CountInput(Counter, AOptions);
    const std::vector<TSummaryRow> Rows = Counter.Rows(AOptions.Top);
    TLineBuffer Output;
    WriteRows(Output, AOptions.Format, Rows);
    // All of it is the program's own UTF-8, laid out in it first.
    WriteOut(stdout, AOptions.Encoding == TTextEncoding::CP936 ? TCP936Encoding().EncodeOrMark(Output.View())
                                                                 : std::string(Output.View()));
    if (!AOptions.Chart.empty())
        WriteSummaryChart(AOptions.Chart, ChartTitle(AOptions, Rows.back(), Database->Members().front().Edition()),
                          std::vector<TSummaryRow>(Rows.begin(), Rows.end() - 1));
    return 0;
}

}  // namespace Tessarune
