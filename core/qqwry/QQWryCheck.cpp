#include "qqwry/QQWryCheck.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "address/AddressText.h"
#include "qqwry/QQWryLayout.h"
#include "text/CP936.h"

namespace Tessarune {

namespace {

using namespace Layout;

std::string Hex(std::uint64_t AValue)
{
    char Text[24];
    std::snprintf(Text, sizeof Text, "0x%llx", static_cast<unsigned long long>(AValue));
    return Text;
}

std::string Address(std::uint32_t AValue)
{
    return PlainIPToStr(AValue);
}

// The edition text as a message shows it: cut short when long.
std::string TrimmedEdition(const std::string& AEdition)
{
    constexpr std::size_t Shown = 60;
    if (AEdition.size() <= Shown)
        return AEdition;
    std::size_t Cut = Shown;
    while (Cut > 0 && (static_cast<unsigned char>(AEdition[Cut]) & 0xC0) == 0x80)
        --Cut;
    return AEdition.substr(0, Cut) + "…";
}

// Faults found at a position of the file, each reported once there.
enum class TFault { PastEnd, InHeader, RedirectCutShort, RedirectLoop, LongChain, TextToEnd, NotCP936, Count };

// Where a text reference led, with what the reader keeps of it.
struct TResolved {
    std::optional<std::uint32_t> TextAt;  // the text's first byte, when a text was read
    std::uint64_t TextEnd = 0;            // just past its last byte
    std::optional<std::uint32_t> LastCountryRedirect;  // the last redirect byte 2 met
    std::uint64_t After = 0;  // where the reader stands afterwards: past the text's 0 byte
};

class TChecker {
public:
    TChecker(std::string_view ABytes, std::size_t AListed) : FBytes(ABytes), FListed(AListed) {}

    TQQWryCheckReport Run();

private:
    void Report(bool AWarning, std::optional<std::uint32_t> ARecord, std::uint64_t AOffset, std::string AText);
    void Problem(std::optional<std::uint32_t> ARecord, std::uint64_t AOffset, std::string AText)
    {
        Report(false, ARecord, AOffset, std::move(AText));
    }
    // A problem at AOffset that many records may lead to: reported for the first only.
    void SharedProblem(TFault AFault, std::uint32_t ARecord, std::uint64_t AOffset, std::string AText);

    std::uint32_t Value(std::uint64_t AOffset, int AWidth) const;
    std::uint8_t Byte(std::uint64_t AOffset) const { return static_cast<std::uint8_t>(FBytes[AOffset]); }

    bool CheckHeader();
    void CheckRange(std::uint32_t AIndex);
    // The record's location; false when the record itself lies past the end.
    bool CheckRecordAt(std::uint32_t ARecord, std::uint32_t AOffset, std::uint64_t AEntryOffset);
    // The record's texts; gives where the local text was read, if it was.
    TResolved CheckLocation(std::uint32_t ARecord, std::uint32_t AOffset);
    TResolved Resolve(std::uint32_t ARecord, std::uint64_t AOffset, const char* AWhat);
    // The text at AOffset; gives where it ends, at its 0 byte or the end of the file.
    std::uint64_t CheckText(std::uint32_t ARecord, std::uint32_t AOffset, const char* AWhat);
    void CheckVersion();

    std::string_view FBytes;
    std::size_t FListed;
    TQQWryCheckReport FReport;
    std::uint32_t FFirstIndex = 0;
    std::uint32_t FEntriesInFile = 0;  // index entries that lie wholly within the file
    std::vector<bool> FReported[static_cast<int>(TFault::Count)];
    std::unordered_map<std::uint32_t, std::uint64_t> FTextEnds;  // of the texts checked, by their start
    TCP936Encoding FEncoding;
};

void TChecker::Report(bool AWarning, std::optional<std::uint32_t> ARecord, std::uint64_t AOffset, std::string AText)
{
    std::uint64_t& Count = AWarning ? FReport.Warnings : FReport.Problems;
    if (Count++ < FListed)
        FReport.Findings.push_back({AWarning, ARecord, AOffset, std::move(AText)});
}

void TChecker::SharedProblem(TFault AFault, std::uint32_t ARecord, std::uint64_t AOffset, std::string AText)
{
    std::vector<bool>& Reported = FReported[static_cast<int>(AFault)];
    if (Reported.empty())
        Reported.resize(FBytes.size() + 1);
    const std::uint64_t Slot = std::min<std::uint64_t>(AOffset, FBytes.size());
    if (Reported[Slot])
        return;
    Reported[Slot] = true;
    Problem(ARecord, AOffset, std::move(AText));
}

std::uint32_t TChecker::Value(std::uint64_t AOffset, int AWidth) const
{
    std::uint32_t Result = 0;
    for (int I = 0; I < AWidth && AOffset + I < FBytes.size(); ++I)
        Result |= std::uint32_t{Byte(AOffset + I)} << (8 * I);
    return Result;
}

TQQWryCheckReport TChecker::Run()
{
    if (!CheckHeader())
        return FReport;
    const std::uint32_t Ranges = std::min(FReport.Records, FEntriesInFile);
    for (std::uint32_t I = 0; I < Ranges; ++I)
        CheckRange(I);
    if (FEntriesInFile > FReport.Records)
        CheckVersion();
    return FReport;
}

bool TChecker::CheckHeader()
{
    if (FBytes.size() < HeaderSize) {
        Problem({}, 0, "the file holds " + std::to_string(FBytes.size()) + " bytes, fewer than the " +
                           std::to_string(HeaderSize) + " of the header");
        return false;
    }
    FFirstIndex = Value(0, 4);
    const std::uint32_t LastIndex = Value(4, 4);
    if (LastIndex < FFirstIndex) {
        Problem({}, 4, "the last index offset " + Hex(LastIndex) + " lies below the first, " + Hex(FFirstIndex) +
                           "; no reader opens the file");
        return false;
    }
    FReport.Records = (LastIndex - FFirstIndex) / IndexEntrySize;
    if (FReport.Records < 2) {
        Problem({}, 4, "the index holds " + std::to_string(FReport.Records) +
                           " ranges; no reader opens a file with fewer than 2");
        return false;
    }
    if ((LastIndex - FFirstIndex) % IndexEntrySize != 0)
        Problem({}, 4, "the index from " + Hex(FFirstIndex) + " to " + Hex(LastIndex) +
                           " is not a whole number of 7-byte entries; no reader opens the file");
    if (FFirstIndex < HeaderSize)
        Problem({}, 0, "the index starts at " + Hex(FFirstIndex) + ", inside the header");
    const std::uint64_t Room = FFirstIndex < FBytes.size() ? (FBytes.size() - FFirstIndex) / IndexEntrySize : 0;
    FEntriesInFile = static_cast<std::uint32_t>(std::min<std::uint64_t>(Room, std::uint64_t{FReport.Records} + 1));
    if (FEntriesInFile <= FReport.Records)
        Problem({}, FFirstIndex + std::uint64_t{IndexEntrySize} * FEntriesInFile,
                "the index claims " + std::to_string(FReport.Records) +
                    " ranges and the version record, but the file ends after " + std::to_string(FEntriesInFile) +
                    " of its entries (" + std::to_string(FBytes.size()) + " bytes)");
    return true;
}

void TChecker::CheckRange(std::uint32_t AIndex)
{
    const std::uint64_t Entry = FFirstIndex + std::uint64_t{IndexEntrySize} * AIndex;
    const std::uint32_t Start = Value(Entry, 4);
    if (AIndex > 0) {
        const std::uint32_t Previous = Value(Entry - IndexEntrySize, 4);
        if (Start <= Previous)
            Problem(AIndex, Entry,
                    "the start address " + Address(Start) + " is not above the previous range's, " + Address(Previous));
    }
    const std::uint32_t RecordOffset = Value(Entry + 4, 3);
    if (!CheckRecordAt(AIndex, RecordOffset, Entry + 4))
        return;
    const std::uint32_t End = Value(RecordOffset, 4);
    if (End < Start)
        Problem(AIndex, RecordOffset, "the end address " + Address(End) + " lies below the start address " + Address(Start));
    if (AIndex + 1 < FReport.Records && AIndex + 1 < FEntriesInFile) {
        const std::uint32_t Next = Value(Entry + IndexEntrySize, 4);
        if (End >= Next && Next > Start)
            Problem(AIndex, RecordOffset,
                    "the end address " + Address(End) + " is not below the next range's start, " + Address(Next));
    }
    CheckLocation(AIndex, RecordOffset);
}

bool TChecker::CheckRecordAt(std::uint32_t ARecord, std::uint32_t AOffset, std::uint64_t AEntryOffset)
{
    // The end address and the mode byte.
    if (std::uint64_t{AOffset} + 5 > FBytes.size()) {
        Problem(ARecord, AEntryOffset,
                "the record offset " + Hex(AOffset) + " leads past the end of the file (" +
                    std::to_string(FBytes.size()) + " bytes)");
        return false;
    }
    if (AOffset < HeaderSize)
        Problem(ARecord, AEntryOffset, "the record offset " + Hex(AOffset) + " leads into the header");
    return true;
}

TResolved TChecker::CheckLocation(std::uint32_t ARecord, std::uint32_t AOffset)
{
    const std::uint64_t Location = std::uint64_t{AOffset} + 4;
    const bool Plain = !IsRedirect(Byte(Location));
    const TResolved Country = Resolve(ARecord, Location, "country text");
    if (Plain)
        // The local text's reference follows the country text in place.
        return Resolve(ARecord, Country.After, "local text");
    if (Country.LastCountryRedirect)
        return Resolve(ARecord, std::uint64_t{*Country.LastCountryRedirect} + 4, "local text");
    if (Country.TextAt)
        // Led by mode byte 1 to a location written as for a plain record.
        return Resolve(ARecord, Country.After, "local text");
    return {};
}

TResolved TChecker::Resolve(std::uint32_t ARecord, std::uint64_t AOffset, const char* AWhat)
{
    TResolved Result;
    std::uint64_t Pos = AOffset;
    std::vector<std::uint64_t> Chain;
    bool LoopReported = false;
    for (int Hops = 0; Hops <= MaxRedirects; ++Hops) {
        if (Pos >= FBytes.size()) {
            const std::string PastEnd = ", past the end of the file (" + std::to_string(FBytes.size()) + " bytes)";
            if (Chain.empty())
                SharedProblem(TFault::PastEnd, ARecord, Pos,
                              "the " + std::string(AWhat) + " would start at " + Hex(Pos) + PastEnd);
            else
                SharedProblem(TFault::PastEnd, ARecord, Chain.back(),
                              "a redirect of the " + std::string(AWhat) + " at " + Hex(Chain.back()) +
                                  " leads to " + Hex(Pos) + PastEnd);
            Result.After = Pos;
            return Result;
        }
        if (!IsRedirect(Byte(Pos))) {
            if (Pos < FirstTextOffset) {
                SharedProblem(TFault::InHeader, ARecord, Pos,
                              "the " + std::string(AWhat) + " at " + Hex(Pos) +
                                  " lies inside the header and reads as empty");
                Result.After = Pos + 1;
                return Result;
            }
            Result.TextAt = static_cast<std::uint32_t>(Pos);
            Result.TextEnd = CheckText(ARecord, static_cast<std::uint32_t>(Pos), AWhat);
            Result.After = std::min<std::uint64_t>(Result.TextEnd + 1, FBytes.size());
            return Result;
        }
        if (Byte(Pos) == RedirectCountry)
            Result.LastCountryRedirect = static_cast<std::uint32_t>(Pos);
        if (Pos + 4 > FBytes.size())
            SharedProblem(TFault::RedirectCutShort, ARecord, Pos,
                          "a redirect of the " + std::string(AWhat) + " at " + Hex(Pos) +
                              " is cut short by the end of the file");
        Chain.push_back(Pos);
        Pos = Value(Pos + 1, 3);
        if (!LoopReported && std::find(Chain.begin(), Chain.end(), Pos) != Chain.end()) {
            LoopReported = true;
            SharedProblem(TFault::RedirectLoop, ARecord, AOffset,
                          "the redirects of the " + std::string(AWhat) + " from " + Hex(AOffset) +
                              " loop back to " + Hex(Pos) + "; the text reads as empty");
        }
    }
    if (!LoopReported)
        SharedProblem(TFault::LongChain, ARecord, AOffset,
                      "the redirects of the " + std::string(AWhat) + " from " + Hex(AOffset) + " pass " +
                          std::to_string(MaxRedirects) + " in a row; the text reads as empty");
    Result.After = std::min<std::uint64_t>(Pos, FBytes.size());
    return Result;
}

std::uint64_t TChecker::CheckText(std::uint32_t ARecord, std::uint32_t AOffset, const char* AWhat)
{
    if (const auto Known = FTextEnds.find(AOffset); Known != FTextEnds.end())
        return Known->second;
    const std::string_view Rest = FBytes.substr(AOffset);
    const std::size_t Zero = Rest.find('\0');
    const std::string_view Text = Rest.substr(0, Zero);
    if (Zero == std::string_view::npos)
        SharedProblem(TFault::TextToEnd, ARecord, AOffset,
                      "the " + std::string(AWhat) + " at " + Hex(AOffset) +
                          " runs to the end of the file without its 0 byte");
    if (const std::optional<std::size_t> Invalid = FEncoding.FirstInvalid(Text))
        SharedProblem(TFault::NotCP936, ARecord, AOffset,
                      "the " + std::string(AWhat) + " at " + Hex(AOffset) + " is not code page 936: byte " +
                          Hex(static_cast<std::uint8_t>(Text[std::min(*Invalid, Text.size() - 1)])) + " at " +
                          Hex(AOffset + *Invalid));
    const std::uint64_t End = AOffset + Text.size();
    FTextEnds.emplace(AOffset, End);
    return End;
}

void TChecker::CheckVersion()
{
    const std::uint32_t Version = FReport.Records;
    const std::uint64_t Entry = FFirstIndex + std::uint64_t{IndexEntrySize} * Version;
    const std::uint32_t RecordOffset = Value(Entry + 4, 3);
    if (!CheckRecordAt(Version, RecordOffset, Entry + 4))
        return;
    const TResolved Local = CheckLocation(Version, RecordOffset);
    const std::string Edition =
        Local.TextAt ? FEncoding.Decode(FBytes.substr(*Local.TextAt, Local.TextEnd - *Local.TextAt)) : std::string();
    if (Edition.find(EditionSuffix) == std::string::npos)
        Report(true, Version, RecordOffset,
               "the edition text \"" + TrimmedEdition(Edition) + "\" lacks \"" + std::string(EditionSuffix) + "\"");
}

}  // namespace

TQQWryCheckReport CheckQQWry(std::string_view ABytes, std::size_t AListed)
{
    return TChecker(ABytes, AListed).Run();
}

}  // namespace Tessarune
