// Database sets: which database answers an address, MMDB records' texts by
// schema, and MMDB files opened as safely as QQWry files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "batch/Locator.h"
#include "FileImage.h"
#include "mmdb/MmdbWriter.h"
#include "qqwry/QQWryBuilder.h"
#include "set/DatabaseSet.h"

namespace Tessarune {
namespace {

namespace fs = std::filesystem;

TIPv6Address IPv6(std::string_view AText)
{
    TIPv6Address Address;
    EXPECT_TRUE(StrToIPv6(AText, Address)) << AText;
    return Address;
}

TMmdbValue Names(std::vector<std::pair<std::string, std::string>> ANames)
{
    TMmdbMap Map;
    for (auto& [Language, Name] : ANames)
        Map.emplace_back(Language, TMmdbValue::String(Name));
    return TMmdbValue::Map({{"names", TMmdbValue::Map(std::move(Map))}});
}

TMmdbValue Texts(std::vector<std::pair<std::string, std::string>> AKeys)
{
    TMmdbMap Map;
    for (auto& [Key, Text] : AKeys)
        Map.emplace_back(Key, TMmdbValue::String(Text));
    return TMmdbValue::Map(std::move(Map));
}

std::string MmdbBytes(TMmdbWriter& AWriter)
{
    TMmdbMetadata Metadata;
    Metadata.BuildEpoch = 1781654400;  // 2026-06-17
    return AWriter.Write(Metadata);
}

std::shared_ptr<const TMmdbDatabase> OpenMmdb(const std::string& ABytes)
{
    TMemoryStream Stream(ABytes);
    return std::make_shared<const TMmdbDatabase>(Stream);
}

// 1.0.0.0/24 甲国 and 8.8.8.0/24 乙国.
std::string QQWryBytes()
{
    TQQWryBuilder Builder("作者", "2026年06月17日");
    Builder.Add(MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 255), "甲国", " 一城", 1);
    Builder.Add(MakeIP(8, 8, 8, 0), MakeIP(8, 8, 8, 255), "乙国", "", 2);
    return Builder.Build();
}

// 1.0.0.0/8 丙国, 2001:db8::/32 丁国, fe80::/10 nothing.
std::string MmdbSetBytes()
{
    TMmdbWriter Writer;
    Writer.InsertIPv4(MakeIP(1, 0, 0, 0), MakeIP(1, 255, 255, 255),
                      TMmdbValue::Map({{"country", Names({{"zh-CN", "丙国"}})}}));
    Writer.Insert(IPv6("2001:db8::"), IPv6("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"),
                  TMmdbValue::Map({{"country", Names({{"zh-CN", "丁国"}})}}));
    return MmdbBytes(Writer);
}

// The location a lookup of each address gives, one set after the other.
TEST(DatabaseSetTest, EachAddressIsAnsweredByTheFirstThatHoldsIt)
{
    TMemoryStream QQWryStream(QQWryBytes());
    const auto QQWry = std::make_shared<const TQQWryDatabase>(QQWryStream);
    const auto Mmdb = OpenMmdb(MmdbSetBytes());
    const TDatabaseSet QQWryFirst({{"a.dat", QQWry, nullptr}, {"b.mmdb", nullptr, Mmdb}});
    const TDatabaseSet MmdbFirst({{"b.mmdb", nullptr, Mmdb}, {"a.dat", QQWry, nullptr}});
    const TDatabaseSet QQWryOnly(QQWry);
    const struct {
        const TDatabaseSet& Set;
        std::string Text;
        std::string Location;  // or the reason nothing was found
    } Cases[] = {
        {QQWryFirst, "1.0.0.1", "甲国 一城"},
        {QQWryFirst, "1.2.3.4", "丙国"},  // none in the QQWry file
        {QQWryFirst, "8.8.8.8", "乙国"},
        {QQWryFirst, "9.9.9.9", "in no range"},
        {QQWryFirst, "2001:DB8::1", "丁国"},
        {QQWryFirst, " 2001:db8::1%eth0\r", "丁国"},
        {QQWryFirst, "::ffff:1.0.0.1", "甲国 一城"},  // as its IPv4 address
        {QQWryFirst, "::ffff:8.8.8.8", "乙国"},
        {QQWryFirst, "fe80::1", "in no range"},
        {QQWryFirst, "2001:db8::1::", "not an address"},
        {QQWryFirst, "12:34:56", "not an address"},
        {MmdbFirst, "1.0.0.1", "丙国"},
        {MmdbFirst, "8.8.8.8", "乙国"},
        {QQWryOnly, "1.0.0.1", "甲国 一城"},
        {QQWryOnly, "2001:db8::1", "not an address"},
        {QQWryOnly, "::ffff:1.0.0.1", "not an address"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        TLocator Locator(Case.Set);
        const TLocation& Found = Locator.Find(Case.Text, true);
        EXPECT_EQ(Found.Found ? Found.Location : Found.Reason, Case.Location);
    }
}

TEST(DatabaseSetTest, RangesAreTheNetworksThatHoldTheAddress)
{
    const TDatabaseSet Set({{"b.mmdb", nullptr, OpenMmdb(MmdbSetBytes())}});
    TLocator Locator(Set);
    const struct {
        std::string Text, Start, End;
    } Cases[] = {
        {"1.2.3.4", "1.0.0.0", "1.255.255.255"},
        {"::ffff:1.2.3.4", "1.0.0.0", "1.255.255.255"},
        {"2001:db8:1:2::3", "2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        const TLocation& Found = Locator.Find(Case.Text, true);
        EXPECT_EQ(Found.Start, Case.Start);
        EXPECT_EQ(Found.End, Case.End);
    }
}

// One rule for the texts of every schema in common use.
TEST(MmdbRecordTest, TextsFollowOneRuleForEachSchema)
{
    const struct {
        std::string Schema;
        TMmdbValue Record;
        std::string Country, Local, Location;
    } Cases[] = {
        {"ours",
         TMmdbValue::Map({{"country", Names({{"zh-CN", "澳大利亚"}})}, {"tessarune", Texts({{"local", " Tsr, Inc. "}})}}),
         "澳大利亚", " Tsr, Inc. ", "澳大利亚 Tsr, Inc."},
        {"ours, no country", TMmdbValue::Map({{"tessarune", Texts({{"local", "x"}})}}), "", "x", "x"},
        {"GeoIP2 City",
         TMmdbValue::Map({{"country", Names({{"en", "China"}, {"zh-CN", "中国"}})},
                          {"subdivisions", TMmdbValue::Array({Names({{"en", "Fujian"}, {"zh-CN", "福建省"}}),
                                                              Names({{"en", "Inner"}})})},
                          {"city", Names({{"en", "Xiamen"}, {"zh-CN", "厦门"}})}}),
         "中国", "福建省 Inner 厦门", "中国 福建省 Inner 厦门"},
        {"GeoIP2 Country, English only", TMmdbValue::Map({{"country", Names({{"en", "Japan"}, {"de", "Japan"}})}}),
         "Japan", "", "Japan"},
        {"GeoIP2, registered country only", TMmdbValue::Map({{"registered_country", Names({{"zh-CN", "美国"}})}}),
         "美国", "", "美国"},
        {"flat country", Texts({{"country_code", "AU"}}), "澳大利亚", "", "澳大利亚"},
        {"flat city", Texts({{"city", "Sydney"}, {"country_code", "AU"}, {"state1", "New South Wales"}}),
         "澳大利亚", "New South Wales Sydney", "澳大利亚 New South Wales Sydney"},
        {"flat, unknown code", Texts({{"country_code", "ZZ9"}}), "ZZ9", "", "ZZ9"},
        {"ASN", TMmdbValue::Map({{"autonomous_system_number", TMmdbValue::UInt32(13335)},
                                 {"autonomous_system_organization", TMmdbValue::String("Cloudflare, Inc.")}}),
         "", "Cloudflare, Inc.", "Cloudflare, Inc."},
        {"country and ASN",
         TMmdbValue::Map({{"autonomous_system_organization", TMmdbValue::String("Tsr")},
                          {"country", Names({{"zh-CN", "中国"}})}}),
         "中国", "Tsr", "中国 Tsr"},
        {"nothing known", Texts({{"note", "x"}}), "", "", ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Schema);
        TMmdbWriter Writer;
        Writer.InsertIPv4(0, 0xFFFFFFFF, Case.Record);
        const auto Database = OpenMmdb(MmdbBytes(Writer));
        TMmdbLocation Location;
        ASSERT_TRUE(Database->Lookup(MakeIP(1, 2, 3, 4), Location));
        EXPECT_EQ(Location.Country(), Case.Country);
        EXPECT_EQ(Location.Local(), Case.Local);
        EXPECT_EQ(Location.Location(), Case.Location);
    }
}

class DatabaseFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        FFolder = fs::temp_directory_path() / ("tessarune-set-" + std::to_string(::getpid()));
        fs::create_directories(FFolder);
    }
    void TearDown() override { fs::remove_all(FFolder); }

    std::string Write(const std::string& AName, const std::string& ABytes)
    {
        const fs::path File = FFolder / AName;
        std::ofstream(File, std::ios::binary) << ABytes;
        return File.string();
    }

    fs::path FFolder;
};

// The bytes tell the kind, whatever the name says.
TEST_F(DatabaseFileTest, KindIsReadFromTheBytes)
{
    const TSetMember Mmdb = TSetMember::Open(Write("named.dat", MmdbSetBytes()));
    EXPECT_TRUE(Mmdb.Mmdb && !Mmdb.QQWry);
    const TSetMember QQWry = TSetMember::Open(Write("named.mmdb", QQWryBytes()));
    EXPECT_TRUE(QQWry.QQWry && !QQWry.Mmdb);

    const std::string Bytes = MmdbSetBytes();
    const std::string NoTree = Write("cut.mmdb", Bytes.substr(0, Bytes.size() - 20));  // metadata cut short
    try {
        TSetMember::Open(NoTree);
        ADD_FAILURE() << "a damaged MMDB file opened";
    } catch (const EMmdb& Error) {
        EXPECT_EQ(Error.File(), NoTree);
    }
    EXPECT_THROW(TSetMember::Open(Write("empty.mmdb", "")), EQQWry);
}

// The file is read into memory of the process's own: cutting it short or
// rewriting it while open changes no answer.
TEST_F(DatabaseFileTest, MmdbFileChangedWhileOpenAnswersAsBefore)
{
    const std::string File = Write("set.mmdb", MmdbSetBytes());
    const TDatabaseSet Set({TSetMember::Open(File)});
    fs::resize_file(File, 10);
    TLocator Locator(Set);
    EXPECT_EQ(Locator.Find("2001:db8::1", false).Location, "丁国");
    Write("set.mmdb", std::string(1 << 16, 'x'));
    EXPECT_EQ(Locator.Find("1.1.1.1", false).Location, "丙国");
}

TEST(DatabaseSetTest, EnvironmentListsSplitAtThePathSeparator)
{
    EXPECT_EQ(SplitDatabaseList("a.dat:b.mmdb::/x/c.mmdb:"),
              (std::vector<std::string>{"a.dat", "b.mmdb", "/x/c.mmdb"}));
    EXPECT_TRUE(SplitDatabaseList("").empty());
}

}  // namespace
}  // namespace Tessarune
