// The MMDB writer, read back through libmaxminddb: ranges answer at their
// ends and nowhere outside, IPv4 addresses answer alike in each of their
// IPv6 forms, later ranges replace what they cover, values of every type
// come back as they went in, identical records and texts are written once,
// and the metadata says what was asked for.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <maxminddb.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "mmdb/MmdbWriter.h"

namespace Tessarune {
namespace {

using TU128 = unsigned __int128;

TU128 Number(const TIPv6Address& AAddress)
{
    TU128 Value = 0;
    for (const std::uint8_t Byte : AAddress.Bytes)
        Value = Value << 8 | Byte;
    return Value;
}

TIPv6Address Address(TU128 ANumber)
{
    TIPv6Address Value;
    for (int I = 15; I >= 0; --I, ANumber >>= 8)
        Value.Bytes[I] = static_cast<std::uint8_t>(ANumber);
    return Value;
}

TIPv6Address V6(const std::string& AText)
{
    TIPv6Address Value;
    if (inet_pton(AF_INET6, AText.c_str(), Value.Bytes.data()) != 1)
        throw std::invalid_argument("not an IPv6 address: " + AText);
    return Value;
}

std::string Text(const TIPv6Address& AAddress)
{
    char Text[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, AAddress.Bytes.data(), Text, sizeof Text);
}

std::uint32_t V4(const std::string& AText)
{
    in_addr Value;
    if (inet_pton(AF_INET, AText.c_str(), &Value) != 1)
        throw std::invalid_argument("not an IPv4 address: " + AText);
    return ntohl(Value.s_addr);
}

std::string Dotted(std::uint32_t AAddress)
{
    const in_addr Value{htonl(AAddress)};
    char Text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &Value, Text, sizeof Text);
}

TMmdbValue Named(const std::string& AName)
{
    return TMmdbValue::Map({{"name", TMmdbValue::String(AName)}});
}

// A value as text, its types included, as libmaxminddb's entry lists are
// rendered below.
std::string Render(const TMmdbValue& AValue)
{
    struct TRenderer {
        std::string operator()(const std::string& AText) { return "s\"" + AText + "\""; }
        std::string operator()(std::uint16_t ANumber) { return "u16:" + std::to_string(ANumber); }
        std::string operator()(std::uint32_t ANumber) { return "u32:" + std::to_string(ANumber); }
        std::string operator()(std::uint64_t ANumber) { return "u64:" + std::to_string(ANumber); }
        std::string operator()(std::int32_t ANumber) { return "i32:" + std::to_string(ANumber); }
        std::string operator()(double ANumber)
        {
            char Text[40];
            std::snprintf(Text, sizeof Text, "d:%.17g", ANumber);
            return Text;
        }
        std::string operator()(bool AFlag) { return AFlag ? "true" : "false"; }
        std::string operator()(const TMmdbMap& AMap)
        {
            std::string Text = "{";
            for (const auto& [Key, Value] : AMap)
                Text += (*this)(Key) + ":" + std::visit(*this, Value.Get()) + ",";
            return Text + "}";
        }
        std::string operator()(const TMmdbArray& AArray)
        {
            std::string Text = "[";
            for (const TMmdbValue& Item : AArray)
                Text += std::visit(*this, Item.Get()) + ",";
            return Text + "]";
        }
    };
    return std::visit(TRenderer{}, AValue.Get());
}

std::string Render(MMDB_entry_data_list_s*& AItem)
{
    const MMDB_entry_data_s Data = AItem->entry_data;
    AItem = AItem->next;
    switch (Data.type) {
    case MMDB_DATA_TYPE_UTF8_STRING:
        return "s\"" + std::string(Data.utf8_string, Data.data_size) + "\"";
    case MMDB_DATA_TYPE_UINT16:
        return "u16:" + std::to_string(Data.uint16);
    case MMDB_DATA_TYPE_UINT32:
        return "u32:" + std::to_string(Data.uint32);
    case MMDB_DATA_TYPE_UINT64:
        return "u64:" + std::to_string(Data.uint64);
    case MMDB_DATA_TYPE_INT32:
        return "i32:" + std::to_string(Data.int32);
    case MMDB_DATA_TYPE_DOUBLE: {
        char Text[40];
        std::snprintf(Text, sizeof Text, "d:%.17g", Data.double_value);
        return Text;
    }
    case MMDB_DATA_TYPE_BOOLEAN:
        return Data.boolean ? "true" : "false";
    case MMDB_DATA_TYPE_MAP: {
        std::string Text = "{";
        for (std::uint32_t I = 0; I < Data.data_size; ++I) {
            Text += Render(AItem) + ":";
            Text += Render(AItem) + ",";
        }
        return Text + "}";
    }
    case MMDB_DATA_TYPE_ARRAY: {
        std::string Text = "[";
        for (std::uint32_t I = 0; I < Data.data_size; ++I)
            Text += Render(AItem) + ",";
        return Text + "]";
    }
    default:
        return "type " + std::to_string(Data.type);
    }
}

// A database written to a temporary file and opened by libmaxminddb.
class TMmdbFile {
public:
    explicit TMmdbFile(const std::string& ABytes)
        : FPath(std::filesystem::temp_directory_path() /
                ("tessarune-mmdb-" + std::to_string(std::random_device{}()) + ".mmdb"))
    {
        std::ofstream(FPath, std::ios::binary).write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
        if (const int Status = MMDB_open(FPath.c_str(), MMDB_MODE_MMAP, &FDatabase); Status != MMDB_SUCCESS) {
            std::filesystem::remove(FPath);
            throw std::runtime_error(std::string("MMDB_open: ") + MMDB_strerror(Status));
        }
    }
    ~TMmdbFile()
    {
        MMDB_close(&FDatabase);
        std::filesystem::remove(FPath);
    }
    TMmdbFile(const TMmdbFile&) = delete;
    TMmdbFile& operator=(const TMmdbFile&) = delete;

    const MMDB_metadata_s& Metadata() const { return FDatabase.metadata; }

    MMDB_lookup_result_s Lookup(const std::string& AAddress) const
    {
        int AddressError = 0;
        int Error = MMDB_SUCCESS;
        const MMDB_lookup_result_s Result = MMDB_lookup_string(&FDatabase, AAddress.c_str(), &AddressError, &Error);
        EXPECT_EQ(AddressError, 0) << AAddress;
        EXPECT_EQ(Error, MMDB_SUCCESS) << AAddress << ": " << MMDB_strerror(Error);
        return Result;
    }

    // The record found for AAddress, rendered; none when it is not found.
    std::optional<std::string> Record(const std::string& AAddress) const
    {
        MMDB_lookup_result_s Result = Lookup(AAddress);
        if (!Result.found_entry)
            return std::nullopt;
        return Render(Result.entry);
    }

    static std::string Render(MMDB_entry_s& AEntry)
    {
        MMDB_entry_data_list_s* List = nullptr;
        const int Status = MMDB_get_entry_data_list(&AEntry, &List);
        EXPECT_EQ(Status, MMDB_SUCCESS) << MMDB_strerror(Status);
        MMDB_entry_data_list_s* Item = List;
        std::string Text = Status == MMDB_SUCCESS ? Tessarune::Render(Item) : "unreadable";
        MMDB_free_entry_data_list(List);
        return Text;
    }

private:
    std::filesystem::path FPath;
    mutable MMDB_s FDatabase{};
};

TMmdbMetadata FixedMetadata(int ARecordSize = 0)
{
    TMmdbMetadata Metadata;
    Metadata.BuildEpoch = 1767225600;
    Metadata.RecordSize = ARecordSize;
    return Metadata;
}

// A range in text form, IPv4 dotted or IPv6.
struct TRange {
    std::string Start;
    std::string End;
};

bool IsIPv6(const std::string& AText)
{
    return AText.find(':') != std::string::npos;
}

void InsertRange(TMmdbWriter& AWriter, const TRange& ARange, const TMmdbValue& ARecord)
{
    if (IsIPv6(ARange.Start))
        AWriter.Insert(V6(ARange.Start), V6(ARange.End), ARecord);
    else
        AWriter.InsertIPv4(V4(ARange.Start), V4(ARange.End), ARecord);
}

// AAddress's IPv4 forms: dotted, IPv4-mapped and at ::a.b.c.d.
std::vector<std::string> IPv4Forms(std::uint32_t AAddress)
{
    return {Dotted(AAddress), "::ffff:" + Dotted(AAddress), "::" + Dotted(AAddress)};
}

TEST(MmdbWriterTest, RangesAnswerAtTheirEndsAndMiddleAndNotJustOutside)
{
    const std::vector<TRange> Ranges = {
        {"0.0.0.0", "0.0.0.6"},
        {"1.0.0.1", "1.0.0.6"},
        {"10.0.0.5", "10.200.3.7"},
        {"192.168.255.255", "192.169.0.0"},
        {"203.0.113.9", "203.0.113.9"},
        {"255.255.255.0", "255.255.255.254"},
        {"2001:db8::1", "2001:db8::ffff"},
        {"2001:db8:1::", "2001:db8:1::"},
        {"2400:cb00::", "2400:cfff:ffff:ffff:ffff:ffff:ffff:fffe"},
        {"fe80::abcd", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    TMmdbWriter Writer;
    for (std::size_t I = 0; I < Ranges.size(); ++I)
        InsertRange(Writer, Ranges[I], Named("range " + std::to_string(I)));
    const TMmdbFile File(Writer.Write(FixedMetadata()));

    for (std::size_t I = 0; I < Ranges.size(); ++I) {
        const TRange& Range = Ranges[I];
        SCOPED_TRACE(Range.Start + " to " + Range.End);
        const std::string Expected = Render(Named("range " + std::to_string(I)));
        if (IsIPv6(Range.Start)) {
            const TU128 Start = Number(V6(Range.Start));
            const TU128 End = Number(V6(Range.End));
            for (const TU128 Inside : {Start, End, Start + (End - Start) / 2})
                EXPECT_EQ(File.Record(Text(Address(Inside))), Expected) << Text(Address(Inside));
            if (Start > 0) {
                EXPECT_EQ(File.Record(Text(Address(Start - 1))), std::nullopt);
            }
            if (End < ~TU128{0}) {
                EXPECT_EQ(File.Record(Text(Address(End + 1))), std::nullopt);
            }
            continue;
        }
        const std::uint32_t Start = V4(Range.Start);
        const std::uint32_t End = V4(Range.End);
        for (const std::uint32_t Inside : {Start, End, Start + (End - Start) / 2}) {
            MMDB_lookup_result_s Dotted = File.Lookup(IPv4Forms(Inside)[0]);
            ASSERT_TRUE(Dotted.found_entry);
            EXPECT_EQ(TMmdbFile::Render(Dotted.entry), Expected);
            for (const std::string& Form : IPv4Forms(Inside)) {
                const MMDB_lookup_result_s Other = File.Lookup(Form);
                EXPECT_TRUE(Other.found_entry && Other.entry.offset == Dotted.entry.offset) << Form;
            }
        }
        for (const std::int64_t Outside : {std::int64_t{Start} - 1, std::int64_t{End} + 1}) {
            if (Outside < 0 || Outside > 0xFFFFFFFF)
                continue;
            for (const std::string& Form : IPv4Forms(static_cast<std::uint32_t>(Outside)))
                EXPECT_EQ(File.Record(Form), std::nullopt) << Form;
        }
    }
}

TEST(MmdbWriterTest, WholeSpacesAnswerEverywhereTheyCover)
{
    struct TCase {
        TRange Range;
        std::vector<std::string> Found;
        std::vector<std::string> NotFound;
    };
    const std::vector<TCase> Cases = {
        {{"0.0.0.0", "255.255.255.255"},
         {"0.0.0.0", "255.255.255.255", "::ffff:0.0.0.0", "::ffff:255.255.255.255", "::", "::255.255.255.255"},
         {"::1:0:0", "::fffe:ffff:ffff", "::1:0:0:0", "2001::1", "2002:102:304::", "ffff::"}},
        {{"::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
         {"0.0.0.0", "1.2.3.4", "255.255.255.255", "::ffff:1.2.3.4", "::", "::fffe:ffff:ffff", "::1:0:0:0",
          "2002:102:304::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
         {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Range.Start + " to " + Case.Range.End);
        TMmdbWriter Writer;
        InsertRange(Writer, Case.Range, Named("all"));
        const TMmdbFile File(Writer.Write(FixedMetadata()));
        for (const std::string& Address : Case.Found)
            EXPECT_EQ(File.Record(Address), Render(Named("all"))) << Address;
        for (const std::string& Address : Case.NotFound)
            EXPECT_EQ(File.Record(Address), std::nullopt) << Address;
    }
}

TEST(MmdbWriterTest, IPv4MappedRangesAreIPv4AndOnlyThoseAreAliased)
{
    TMmdbWriter Writer;
    Writer.Insert(V6("::ffff:1.2.3.0"), V6("::ffff:1.2.3.255"), Named("mapped"));
    // Into ::ffff:0:0/96 from below it, and out of it above: IPv4 at both ends.
    Writer.Insert(V6("::fffe:ffff:ffff"), V6("::ffff:0.255.255.255"), Named("low end"));
    Writer.Insert(V6("::ffff:255.255.255.0"), V6("::1:0:0:5"), Named("high end"));
    const TMmdbFile File(Writer.Write(FixedMetadata()));

    const std::vector<std::pair<std::string, std::optional<std::string>>> Probes = {
        {"1.2.3.4", "mapped"},
        {"::ffff:1.2.3.4", "mapped"},
        {"1.2.4.0", std::nullopt},
        {"::fffe:ffff:ffff", "low end"},
        {"::fffe:ffff:fffe", std::nullopt},
        {"0.0.0.0", "low end"},
        {"0.255.255.255", "low end"},
        {"1.0.0.0", std::nullopt},
        {"255.255.255.0", "high end"},
        {"::ffff:255.255.255.255", "high end"},
        {"::1:0:0:5", "high end"},
        {"::1:0:0:6", std::nullopt},
        // 6to4 addresses are IPv6 addresses of their own.
        {"2002:102:304::", std::nullopt},
    };
    for (const auto& [Address, Name] : Probes)
        EXPECT_EQ(File.Record(Address), Name ? std::optional(Render(Named(*Name))) : std::nullopt) << Address;
}

TEST(MmdbWriterTest, ALaterRangeReplacesOnlyWhatItCovers)
{
    TMmdbWriter Writer;
    Writer.InsertIPv4(V4("1.0.0.0"), V4("1.0.255.255"), Named("A"));
    Writer.InsertIPv4(V4("1.0.1.5"), V4("1.0.2.7"), Named("B"));
    Writer.InsertIPv4(V4("1.0.0.100"), V4("1.0.0.200"), TMmdbRecord{});
    Writer.Insert(V6("2001:db8::"), V6("2001:db8::ffff"), Named("C"));
    Writer.Insert(V6("2001:db8::"), V6("2001:db8::ff"), Named("D"));
    const TMmdbFile File(Writer.Write(FixedMetadata()));

    const std::vector<std::pair<std::string, std::optional<std::string>>> Probes = {
        {"1.0.0.0", "A"},    {"1.0.0.99", "A"},   {"1.0.0.100", std::nullopt}, {"1.0.0.200", std::nullopt},
        {"1.0.0.201", "A"},  {"1.0.1.4", "A"},    {"1.0.1.5", "B"},            {"1.0.2.7", "B"},
        {"1.0.2.8", "A"},    {"1.0.255.255", "A"}, {"2001:db8::", "D"},        {"2001:db8::ff", "D"},
        {"2001:db8::100", "C"}, {"2001:db8::ffff", "C"},
    };
    for (const auto& [Address, Name] : Probes)
        EXPECT_EQ(File.Record(Address), Name ? std::optional(Render(Named(*Name))) : std::nullopt) << Address;
}

// Random ranges over a small space, so that they overlap often, with a few
// records, so that neighbours often share one: every address answers as
// the last range inserted over it, and every network a lookup names holds
// that one answer from its first address to its last.
TEST(MmdbWriterTest, RandomOverlappingRangesAnswerAsTheLastOneOverThem)
{
    struct TNumbered {
        TU128 Start;
        TU128 End;
        int Record;  // -1: inserted as no record
    };
    std::mt19937_64 Random(5);
    std::vector<TNumbered> Ranges;
    TMmdbWriter Writer;
    std::vector<TMmdbRecord> Records;
    for (int I = 0; I < 12; ++I)
        Records.push_back(Writer.AddRecord(Named("record " + std::to_string(I))));
    const TU128 IPv4Base = Number(V6("::10.0.0.0"));
    const TU128 IPv6Base = Number(V6("2001:db8::"));
    for (int I = 0; I < 1500; ++I) {
        const bool IPv6 = I % 3 == 0;
        const TU128 Start = (IPv6 ? IPv6Base + (TU128{Random() % 4} << 64) : IPv4Base) + Random() % 200000;
        const TU128 End = Start + (Random() % 4 == 0 ? Random() % 30 : Random() % 20000);
        const int Record = Random() % 10 == 0 ? -1 : static_cast<int>(Random() % Records.size());
        const TMmdbRecord Inserted = Record < 0 ? TMmdbRecord{} : Records[Record];
        if (IPv6)
            Writer.Insert(Address(Start), Address(End), Inserted);
        else
            Writer.InsertIPv4(static_cast<std::uint32_t>(Start), static_cast<std::uint32_t>(End), Inserted);
        Ranges.push_back({Start, End, Record});
    }
    const TMmdbFile File(Writer.Write(FixedMetadata()));

    const auto Expected = [&](TU128 AAddress) -> std::optional<std::string> {
        for (auto Range = Ranges.rbegin(); Range != Ranges.rend(); ++Range)
            if (Range->Start <= AAddress && AAddress <= Range->End)
                return Range->Record < 0 ? std::nullopt
                                         : std::optional(Render(Named("record " + std::to_string(Range->Record))));
        return std::nullopt;
    };
    for (const TNumbered& Range : Ranges) {
        for (const TU128 Probe : {Range.Start - 1, Range.Start, Range.Start + (Range.End - Range.Start) / 2,
                                  Range.End, Range.End + 1}) {
            const std::string Shown = Text(Address(Probe));
            MMDB_lookup_result_s Result = File.Lookup(Shown);
            const std::optional<std::string> Want = Expected(Probe);
            ASSERT_EQ(Result.found_entry ? std::optional(TMmdbFile::Render(Result.entry)) : std::nullopt, Want)
                << Shown;
            const TU128 Hosts = Result.netmask == 0 ? ~TU128{0} : (TU128{1} << (128 - Result.netmask)) - 1;
            const TU128 First = Probe & ~Hosts;
            EXPECT_EQ(Expected(First), Want) << Shown << "/" << Result.netmask << " at its first address";
            EXPECT_EQ(Expected(First | Hosts), Want) << Shown << "/" << Result.netmask << " at its last address";
        }
    }
}

TEST(MmdbWriterTest, NeighboursWithOneRecordAnswerAsTheNetworkTheyForm)
{
    TMmdbWriter Writer;
    Writer.InsertIPv4(V4("1.2.3.0"), V4("1.2.3.127"), Named("A"));
    Writer.InsertIPv4(V4("1.2.3.128"), V4("1.2.3.255"), Named("A"));
    Writer.InsertIPv4(V4("5.0.0.0"), V4("5.0.255.255"), Named("A"));
    Writer.InsertIPv4(V4("5.0.3.0"), V4("5.0.3.255"), Named("B"));
    Writer.InsertIPv4(V4("5.0.3.0"), V4("5.0.3.255"), Named("A"));
    const TMmdbFile File(Writer.Write(FixedMetadata()));

    EXPECT_EQ(File.Lookup("1.2.3.4").netmask, 96 + 24);
    EXPECT_EQ(File.Lookup("5.0.3.4").netmask, 96 + 16);
}

TEST(MmdbWriterTest, NothingInsertedFindsNothing)
{
    const TMmdbFile File(TMmdbWriter().Write(FixedMetadata()));
    for (const std::string Address : {"0.0.0.0", "1.2.3.4", "::ffff:1.2.3.4", "::", "2001:db8::1"})
        EXPECT_EQ(File.Record(Address), std::nullopt) << Address;
}

TEST(MmdbWriterTest, ValuesOfEveryTypeReadBackAsWritten)
{
    const auto Text = [](std::size_t ASize) { return TMmdbValue::String(std::string(ASize, 'x')); };
    TMmdbMap BigMap;
    for (int I = 0; I < 70000; ++I)
        BigMap.emplace_back("key " + std::to_string(I), TMmdbValue::UInt32(static_cast<std::uint32_t>(I)));
    TMmdbArray BigArray;
    for (int I = 0; I < 300; ++I)
        BigArray.push_back(TMmdbValue::Int32(-I));
    const std::vector<TMmdbValue> Values = {
        TMmdbValue::String(""),
        TMmdbValue::String("中国 北京 ΑΘΗΝΑ \xF0\x9F\x8C\x8F"),
        TMmdbValue::String(std::string("a\0b", 3)),
        Text(28), Text(29), Text(284), Text(285), Text(286), Text(65820), Text(65821), Text(65822), Text(100000),
        TMmdbValue::UInt16(0), TMmdbValue::UInt16(255), TMmdbValue::UInt16(256), TMmdbValue::UInt16(65535),
        TMmdbValue::UInt32(0), TMmdbValue::UInt32(1u << 24), TMmdbValue::UInt32(0xFFFFFFFFu),
        TMmdbValue::UInt64(0), TMmdbValue::UInt64(1ull << 56), TMmdbValue::UInt64(~0ull),
        TMmdbValue::Int32(0), TMmdbValue::Int32(200), TMmdbValue::Int32(0x7FFFFFFF), TMmdbValue::Int32(-1),
        TMmdbValue::Int32(std::numeric_limits<std::int32_t>::min()),
        TMmdbValue::Double(0.0), TMmdbValue::Double(-1.5), TMmdbValue::Double(1e300),
        TMmdbValue::Double(std::numeric_limits<double>::denorm_min()),
        TMmdbValue::Bool(true), TMmdbValue::Bool(false),
        TMmdbValue::Map({}), TMmdbValue::Array({}),
        TMmdbValue::Map(BigMap), TMmdbValue::Array(BigArray),
        TMmdbValue::Map({{"names", TMmdbValue::Map({{"en", TMmdbValue::String("Beijing")},
                                                    {"zh-CN", TMmdbValue::String("北京")}})},
                         {"codes", TMmdbValue::Array({TMmdbValue::UInt16(86), TMmdbValue::String("CN"),
                                                      TMmdbValue::Array({TMmdbValue::Bool(true)})})}}),
    };
    TMmdbWriter Writer;
    for (std::uint32_t I = 0; I < Values.size(); ++I)
        Writer.InsertIPv4(I, I, Values[I]);
    const TMmdbFile File(Writer.Write(FixedMetadata()));

    for (std::uint32_t I = 0; I < Values.size(); ++I) {
        const std::string Want = Render(Values[I]);
        EXPECT_EQ(File.Record(Dotted(I)), Want) << Want.substr(0, 80);
    }
    // A record's part found by its path, as lookups for one field find it.
    MMDB_lookup_result_s Result = File.Lookup(Dotted(static_cast<std::uint32_t>(Values.size() - 1)));
    MMDB_entry_data_s Data;
    ASSERT_EQ(MMDB_get_value(&Result.entry, &Data, "names", "zh-CN", nullptr), MMDB_SUCCESS);
    EXPECT_EQ(std::string(Data.utf8_string, Data.data_size), "北京");
    ASSERT_EQ(MMDB_get_value(&Result.entry, &Data, "codes", "2", "0", nullptr), MMDB_SUCCESS);
    EXPECT_TRUE(Data.type == MMDB_DATA_TYPE_BOOLEAN && Data.boolean);
}

TEST(MmdbWriterTest, IdenticalRecordsAreWrittenOnce)
{
    const std::string Long(10000, 'L');
    const auto Record = [&](const std::string& AName) {
        return TMmdbValue::Map({{"name", TMmdbValue::String(AName)}, {"note", TMmdbValue::String(Long)}});
    };
    TMmdbWriter Writer;
    for (std::uint32_t I = 0; I < 1000; ++I)
        Writer.InsertIPv4(I * 256, I * 256 + 9, Record("same"));
    Writer.InsertIPv4(V4("200.0.0.0"), V4("200.0.0.0"), Record("other"));
    const std::string Bytes = Writer.Write(FixedMetadata());
    const TMmdbFile File(Bytes);

    const MMDB_lookup_result_s First = File.Lookup("0.0.0.0");
    const MMDB_lookup_result_s Last = File.Lookup("0.3.231.9");
    const MMDB_lookup_result_s Other = File.Lookup("200.0.0.0");
    ASSERT_TRUE(First.found_entry && Last.found_entry && Other.found_entry);
    EXPECT_EQ(First.entry.offset, Last.entry.offset);
    EXPECT_NE(First.entry.offset, Other.entry.offset);
    // The other record's long text is a pointer to the first one's.
    const std::size_t TreeSize = File.Metadata().node_count * File.Metadata().record_size / 4;
    EXPECT_LT(Bytes.size(), TreeSize + Long.size() + 1000);
    EXPECT_EQ(File.Record("200.0.0.0"), Render(Record("other")));
}

TEST(MmdbWriterTest, RepeatedTextsMapsAndArraysAreWrittenOnce)
{
    const std::string Long(5000, 'T');
    const auto Record = [&](std::uint32_t ANumber) {
        return TMmdbValue::Map({
            {"number", TMmdbValue::UInt32(ANumber)},
            {"text", TMmdbValue::String(Long)},
            {"names", TMmdbValue::Map({{"en", TMmdbValue::String("Name " + Long)}})},
            {"list", TMmdbValue::Array({TMmdbValue::String(Long + "!"), TMmdbValue::UInt16(7)})},
        });
    };
    TMmdbWriter Writer;
    for (std::uint32_t I = 0; I < 1000; ++I)
        Writer.InsertIPv4(I * 2, I * 2, Record(I));
    const std::string Bytes = Writer.Write(FixedMetadata());
    const TMmdbFile File(Bytes);

    const std::size_t TreeSize = File.Metadata().node_count * File.Metadata().record_size / 4;
    EXPECT_LT(Bytes.size(), TreeSize + 3 * Long.size() + 1000 * 50);
    for (const std::uint32_t I : {0u, 1u, 517u, 999u})
        EXPECT_EQ(File.Record(Dotted(I * 2)), Render(Record(I))) << I;
}

// Records past offset 16,777,216 of the data section need more than 24 bits;
// then each record of a node has high bits of its own, which hosts with no
// neighbour, on the left and on the right of their nodes, tell apart.
TEST(MmdbWriterTest, EveryRecordSizeReadsBack)
{
    struct TCase {
        bool Large;
        int Asked;
        int Written;
    };
    const std::vector<TCase> Cases = {
        {false, 0, 24}, {false, 28, 28}, {false, 32, 32}, {true, 0, 28}, {true, 28, 28}, {true, 32, 32},
    };
    const auto Host = [](std::uint32_t AIndex) { return V4("2.0.0.0") + 3 * AIndex; };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE("asked " + std::to_string(Case.Asked) + (Case.Large ? ", large" : ""));
        TMmdbWriter Writer;
        if (Case.Large)
            Writer.InsertIPv4(V4("1.0.0.0"), V4("1.0.0.0"), TMmdbValue::String(std::string(1 << 24, 'x')));
        for (std::uint32_t I = 0; I < 40; ++I)
            Writer.InsertIPv4(Host(I), Host(I), Named("host " + std::to_string(I)));
        const TMmdbFile File(Writer.Write(FixedMetadata(Case.Asked)));

        EXPECT_EQ(File.Metadata().record_size, Case.Written);
        std::uint32_t HighestOffset = 0;
        for (std::uint32_t I = 0; I < 40; ++I) {
            MMDB_lookup_result_s Result = File.Lookup(Dotted(Host(I)));
            ASSERT_TRUE(Result.found_entry) << Dotted(Host(I));
            EXPECT_EQ(TMmdbFile::Render(Result.entry), Render(Named("host " + std::to_string(I)))) << Dotted(Host(I));
            HighestOffset = std::max(HighestOffset, Result.entry.offset);
            for (const std::uint32_t Between : {Host(I) + 1, Host(I) + 2})
                EXPECT_EQ(File.Record(Dotted(Between)), std::nullopt) << Dotted(Between);
        }
        EXPECT_EQ(HighestOffset > (1u << 24), Case.Large);
        if (Case.Large) {
            MMDB_lookup_result_s Result = File.Lookup("1.0.0.0");
            MMDB_entry_data_s Data;
            ASSERT_EQ(MMDB_get_value(&Result.entry, &Data, nullptr), MMDB_SUCCESS);
            EXPECT_EQ(Data.data_size, 1u << 24);
        }
    }
}

// A text written twice in one record, [filler, text, text]: the second is a
// pointer to the first, which the filler puts on either side of where
// pointers of two bytes and of three stop reaching.
TEST(MmdbWriterTest, PointersReachTheirTargetsAtEveryDistance)
{
    // Offsets 2 + 3 + filler and 2 + 4 + filler: the array's control bytes,
    // then the filler's.
    for (const std::size_t Filler : {std::size_t{2042}, std::size_t{2043}, std::size_t{526329}, std::size_t{526330}}) {
        const TMmdbValue Text = TMmdbValue::String("a text of some length");
        const auto Written = [&](const TMmdbArray& AItems) {
            TMmdbWriter Writer;
            Writer.InsertIPv4(1, 1, TMmdbValue::Array(AItems));
            return Writer.Write(FixedMetadata());
        };
        const TMmdbArray Twice = {TMmdbValue::String(std::string(Filler, 'f')), Text, Text};
        const std::string Bytes = Written(Twice);
        const TMmdbFile File(Bytes);

        EXPECT_EQ(File.Record("0.0.0.1"), Render(TMmdbValue::Array(Twice))) << Filler;
        EXPECT_LE(Bytes.size(), Written({Twice[0], Text}).size() + 4) << Filler;
    }
}

TEST(MmdbWriterTest, MetadataReadsBack)
{
    TMmdbWriter Writer;
    Writer.InsertIPv4(V4("1.2.3.0"), V4("1.2.3.255"), Named("A"));
    TMmdbMetadata Metadata = FixedMetadata();
    Metadata.DatabaseType = "Tessarune-Test-Places";
    Metadata.Description = {{"en", "Places for tests"}, {"zh-CN", "测试用的地点"}};
    Metadata.Languages = {"zh-CN", "en"};
    const std::string Bytes = Writer.Write(Metadata);
    const TMmdbFile File(Bytes);

    const MMDB_metadata_s& Read = File.Metadata();
    EXPECT_EQ(Read.binary_format_major_version, 2);
    EXPECT_EQ(Read.binary_format_minor_version, 0);
    EXPECT_EQ(Read.build_epoch, 1767225600u);
    EXPECT_STREQ(Read.database_type, "Tessarune-Test-Places");
    EXPECT_EQ(Read.ip_version, 6);
    EXPECT_EQ(Read.record_size, 24);
    EXPECT_LT(Read.node_count * 6 + 16, Bytes.size());
    ASSERT_EQ(Read.languages.count, 2u);
    EXPECT_STREQ(Read.languages.names[0], "zh-CN");
    EXPECT_STREQ(Read.languages.names[1], "en");
    ASSERT_EQ(Read.description.count, 2u);
    EXPECT_STREQ(Read.description.descriptions[0]->language, "en");
    EXPECT_STREQ(Read.description.descriptions[0]->description, "Places for tests");
    EXPECT_STREQ(Read.description.descriptions[1]->language, "zh-CN");
    EXPECT_STREQ(Read.description.descriptions[1]->description, "测试用的地点");

    const TMmdbFile Defaults(Writer.Write(TMmdbMetadata()));
    EXPECT_STREQ(Defaults.Metadata().database_type, "Tessarune-Location");
    EXPECT_EQ(Defaults.Metadata().languages.count, 0u);
    EXPECT_EQ(Defaults.Metadata().description.count, 0u);
    EXPECT_GT(Defaults.Metadata().build_epoch, 1700000000u);
}

TEST(MmdbWriterTest, RefusesWhatItCannotWrite)
{
    const std::vector<std::pair<std::string, std::function<void()>>> Cases = {
        {"an IPv4 range upside down", [] { TMmdbWriter().InsertIPv4(2, 1, Named("A")); }},
        {"an IPv6 range upside down", [] { TMmdbWriter().Insert(V6("2001:db8::2"), V6("2001:db8::1"), Named("A")); }},
        {"a text that is not UTF-8", [] { TMmdbWriter().AddRecord(Named("caf\xE9")); }},
        {"an overlong form", [] { TMmdbWriter().AddRecord(Named("\xC0\xAF")); }},
        {"a surrogate", [] { TMmdbWriter().AddRecord(Named("\xED\xA0\x80")); }},
        {"a cut character", [] { TMmdbWriter().AddRecord(Named("\xE4\xB8")); }},
        {"a key that is not UTF-8", [] { TMmdbWriter().AddRecord(TMmdbValue::Map({{"\xFF", TMmdbValue::Bool(true)}})); }},
        {"a key twice",
         [] {
             TMmdbWriter().AddRecord(TMmdbValue::Array({TMmdbValue::Map(
                 {{"a", TMmdbValue::Bool(true)}, {"b", TMmdbValue::Bool(true)}, {"a", TMmdbValue::Bool(false)}})}));
         }},
        {"a text too long", [] { TMmdbWriter().AddRecord(TMmdbValue::String(std::string(65821 + (1 << 24), 'x'))); }},
        {"a record of no writer", [] { TMmdbWriter().InsertIPv4(1, 2, TMmdbRecord{7}); }},
        {"a record size of 20", [] { TMmdbWriter().Write(FixedMetadata(20)); }},
        {"records beyond 24 bits",
         [] {
             TMmdbWriter Writer;
             Writer.InsertIPv4(1, 1, TMmdbValue::String(std::string(1 << 24, 'x')));
             Writer.Write(FixedMetadata(24));
         }},
        {"a database type that is not UTF-8",
         [] {
             TMmdbMetadata Metadata;
             Metadata.DatabaseType = "\x80";
             TMmdbWriter().Write(Metadata);
         }},
        {"metadata beyond 128 KiB",
         [] {
             TMmdbMetadata Metadata;
             Metadata.Description = {{"en", std::string(128 * 1024, 'd')}};
             TMmdbWriter().Write(Metadata);
         }},
    };
    for (const auto& [What, Action] : Cases)
        EXPECT_THROW(Action(), EMmdbWrite) << What;
}

}  // namespace
}  // namespace Tessarune
