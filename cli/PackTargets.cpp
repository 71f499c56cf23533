// The databases pack writes: a QQWry file, or an MMDB file whose records
// follow the GeoIP2 Country schema, with the local text under keys of our own.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Commands.h"
#include "mmdb/MmdbWriter.h"
#include "qqwry/QQWryBuilder.h"

namespace Tessarune {

namespace {

// What an MMDB file of ours says of itself.
constexpr char MmdbDatabaseType[] = "Tessarune-Location";
constexpr char MmdbDescription[] = "Tessarune location database";
constexpr char MmdbLanguage[] = "zh-CN";

class TMmdbTarget : public TPackTarget {
public:
    TMmdbTarget(std::string_view APublisher, std::string_view AEdition)
    {
        const std::string Description = APublisher.empty() ? MmdbDescription : std::string(APublisher);
        FMetadata.DatabaseType = MmdbDatabaseType;
        FMetadata.Description = {{"en", Description}, {MmdbLanguage, Description}};
        FMetadata.Languages = {MmdbLanguage};
        FMetadata.BuildEpoch = EditionEpoch(AEdition);
    }

    void Add(std::uint32_t AStart, std::uint32_t AEnd, const TPackRow& ARow) override
    {
        FOrder.Check(AStart, AEnd, ARow.Line);
        FWriter.InsertIPv4(AStart, AEnd, RecordOf(ARow));
        FOrder.Take(AEnd, ARow.Line);
        ++FRanges;
    }

    // Nested ranges come outer first, so the inner one, inserted later,
    // holds its addresses.
    void AddIPv6(const TPackRow& ARow) override
    {
        while (!FOpen.empty() && FOpen.back().End < ARow.Start6)
            FOpen.pop_back();
        if (ARow.Start6 > ARow.End6)
            throw EQQWryBuild(ARow.Line, "the range starts at " + IPv6ToStr(ARow.Start6) + ", above its end " +
                                             IPv6ToStr(ARow.End6));
        if (FLastStart && ARow.Start6 < *FLastStart)
            throw EQQWryBuild(ARow.Line, "the range starting at " + IPv6ToStr(ARow.Start6) +
                                             " starts below the previous range (ranges must be sorted)");
        if (!FOpen.empty()) {
            const TOpenRange& Outer = FOpen.back();
            if (ARow.End6 > Outer.End || (ARow.Start6 == Outer.Start && ARow.End6 == Outer.End))
                throw EQQWryBuild(ARow.Line, "the range " + IPv6ToStr(ARow.Start6) + " to " + IPv6ToStr(ARow.End6) +
                                                 " overlaps the range on line " + std::to_string(Outer.Line) +
                                                 " without lying within it");
        }
        FWriter.Insert(ARow.Start6, ARow.End6, RecordOf(ARow));
        FOpen.push_back({ARow.Start6, ARow.End6, ARow.Line});
        FLastStart = ARow.Start6;
        ++FRanges;
    }

    void Save(const std::string& AFile) override
    {
        if (FRanges == 0)
            throw EQQWryBuild(0, "a database needs at least 1 range, and there are none");
        FWriter.Save(AFile, FMetadata);
    }

private:
    struct TOpenRange {
        TIPv6Address Start;
        TIPv6Address End;
        std::size_t Line;
    };

    // The day an edition such as "2026年06月17日" or "2026-06-17" names, at
    // midnight UTC, so that the same rows make the same file; else
    // SOURCE_DATE_EPOCH, else now.
    static std::uint64_t EditionEpoch(std::string_view AEdition)
    {
        std::vector<int> Numbers;
        for (std::size_t I = 0; I < AEdition.size();) {
            int Number = 0;
            const auto [End, Error] = std::from_chars(AEdition.data() + I, AEdition.data() + AEdition.size(), Number);
            if (Error == std::errc()) {
                Numbers.push_back(Number);
                I = static_cast<std::size_t>(End - AEdition.data());
            } else {
                ++I;
            }
        }
        if (Numbers.size() >= 3 && Numbers[0] >= 1970 && Numbers[1] >= 1 && Numbers[1] <= 12 && Numbers[2] >= 1 &&
            Numbers[2] <= 31) {
            using namespace std::chrono;
            const year_month_day Day{year(Numbers[0]), month(static_cast<unsigned>(Numbers[1])),
                                     day(static_cast<unsigned>(Numbers[2]))};
            if (Day.ok())
                return static_cast<std::uint64_t>(sys_days(Day).time_since_epoch() / seconds(1));
        }
        if (const char* Epoch = std::getenv("SOURCE_DATE_EPOCH"))
            return std::strtoull(Epoch, nullptr, 10);
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    }

    TMmdbRecord RecordOf(const TPackRow& ARow)
    {
        const auto Key = std::tie(ARow.Country, ARow.Local, ARow.Code);
        if (const auto Found = FRecords.find(Key); Found != FRecords.end())
            return Found->second;
        TMmdbMap Record;
        TMmdbMap Country;
        if (!ARow.Country.empty())
            Country.emplace_back("names", TMmdbValue::Map({{MmdbLanguage, TMmdbValue::String(ARow.Country)}}));
        if (!ARow.Code.empty())
            Country.emplace_back("iso_code", TMmdbValue::String(ARow.Code));
        if (!Country.empty())
            Record.emplace_back("country", TMmdbValue::Map(std::move(Country)));
        Record.emplace_back("tessarune", TMmdbValue::Map({{"local", TMmdbValue::String(ARow.Local)}}));
        const TMmdbRecord Added = FWriter.AddRecord(TMmdbValue::Map(std::move(Record)));
        FRecords.emplace(std::make_tuple(ARow.Country, ARow.Local, ARow.Code), Added);
        return Added;
    }

    TMmdbWriter FWriter;
    TMmdbMetadata FMetadata;
    TRangeOrder FOrder;
    std::vector<TOpenRange> FOpen;  // the IPv6 ranges that may hold the next, the innermost last
    std::optional<TIPv6Address> FLastStart;
    std::map<std::tuple<std::string, std::string, std::string>, TMmdbRecord, std::less<>> FRecords;
    std::size_t FRanges = 0;
};

bool EndsWithMmdb(const std::string& AFile)
{
    constexpr std::string_view Suffix = ".mmdb";
    if (AFile.size() < Suffix.size())
        return false;
    return std::equal(Suffix.begin(), Suffix.end(), AFile.end() - static_cast<std::ptrdiff_t>(Suffix.size()),
                      [](char A, char B) { return A == std::tolower(static_cast<unsigned char>(B)); });
}

}  // namespace

TQQWryTarget::TQQWryTarget(TQQWryBuilder& ABuilder) : FBuilder(ABuilder) {}

TQQWryTarget::TQQWryTarget(std::string_view APublisher, std::string_view AEdition)
    : FOwn(std::make_unique<TQQWryBuilder>(APublisher, AEdition)), FBuilder(*FOwn)
{
}

TQQWryTarget::~TQQWryTarget() = default;

void TQQWryTarget::Add(std::uint32_t AStart, std::uint32_t AEnd, const TPackRow& ARow)
{
    FBuilder.Add(AStart, AEnd, ARow.Country, ARow.Local, ARow.Line);
}

void TQQWryTarget::AddIPv6(const TPackRow& ARow)
{
    throw EQQWryBuild(ARow.Line, "the range starting at " + IPv6ToStr(ARow.Start6) +
                                     " is IPv6, and a QQWry file holds IPv4 only; write an MMDB file "
                                     "(--format mmdb, or an output name ending in .mmdb)");
}

void TQQWryTarget::Save(const std::string& AFile)
{
    FBuilder.Save(AFile);
}

TPackFormat PackFormat(const TPackOptions& AOptions)
{
    if (AOptions.Format)
        return *AOptions.Format;
    return EndsWithMmdb(AOptions.Output) ? TPackFormat::Mmdb : TPackFormat::QQWry;
}

std::unique_ptr<TPackTarget> MakePackTarget(const TPackOptions& AOptions)
{
    if (PackFormat(AOptions) == TPackFormat::Mmdb)
        return std::make_unique<TMmdbTarget>(AOptions.Publisher, AOptions.Edition);
    return std::make_unique<TQQWryTarget>(AOptions.Publisher, AOptions.Edition);
}

}  // namespace Tessarune
