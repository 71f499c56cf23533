// The C interface as a C or C++ program calls it: opening and its failures,
// lookups into buffers large and small, the database's texts, sets of a
// QQWry and an MMDB file with their IPv6 lookups, the struct's layout, and
// one handle shared by threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "address/IPv6Text.h"
#include "batch/Locator.h"
#include "mmdb/MmdbWriter.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryBuilder.h"
#include "set/DatabaseSet.h"
#include "tessarune.h"

namespace {

using namespace Tessarune;
namespace fs = std::filesystem;

class CLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFolder = fs::temp_directory_path() / ("tessarune-clib-" + std::to_string(std::random_device{}()));
        fs::create_directories(FFolder);
        TQQWryBuilder Builder("Tessarune 测试", "2026年06月17日");
        Builder.Add(0x01000000, 0x010000FF, "澳大利亚", " Tsrnetwork, Inc.", 1);
        Builder.Add(0x08080800, 0x080808FF, "美国", " 网络" + std::string(PublisherMark), 2);
        Builder.Add(0x72727200, 0x727272FF, "中国", " 南京 ", 3);
        Builder.Save(Path("QQWry.dat"));
        WritePlaces();
    }

    // places.mmdb: 1.0.0.0/8 丙国, 8.8.0.0/16 乙国, 2001:db8::/32 丁国 文档;
    // Tessarune's own records, as tessarune-cli pack writes them.
    void WritePlaces() const
    {
        const auto Record = [](const char* ACountry, const char* ALocal) {
            return TMmdbValue::Map(
                {{"country", TMmdbValue::Map({{"names", TMmdbValue::Map({{"zh-CN", TMmdbValue::String(ACountry)}})}})},
                 {"tessarune", TMmdbValue::Map({{"local", TMmdbValue::String(ALocal)}})}});
        };
        TMmdbWriter Writer;
        Writer.InsertIPv4(0x01000000, 0x01FFFFFF, Record("丙国", ""));
        Writer.InsertIPv4(0x08080000, 0x0808FFFF, Record("乙国", ""));
        Writer.Insert(IPv6("2001:db8::"), IPv6("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"), Record("丁国", " 文档"));
        TMmdbMetadata Metadata;
        Metadata.Description = {{"en", "Places"}, {"zh-CN", "测试地点"}};
        Metadata.BuildEpoch = 1781654400;  // 2026-06-17
        Writer.Save(Path("places.mmdb"), Metadata);
    }

    static TIPv6Address IPv6(std::string_view AText)
    {
        TIPv6Address Address;
        EXPECT_TRUE(StrToIPv6(AText, Address)) << AText;
        return Address;
    }
    void TearDown() override
    {
        tessarune_close(FDb);
        fs::remove_all(FFolder);
    }

    std::string Path(const std::string& AName) const { return (FFolder / AName).string(); }

    void Open()
    {
        char* Message = nullptr;
        ASSERT_EQ(tessarune_open(Path("QQWry.dat").c_str(), nullptr, &FDb, &Message), TESSARUNE_OK) << Message;
        ASSERT_EQ(Message, nullptr);
    }

    // The files named, in that order, as one database.
    tessarune_db* OpenSet(const std::vector<std::string>& ANames)
    {
        std::vector<std::string> Files;
        std::vector<const char*> Paths;
        for (const std::string& Name : ANames)
            Files.push_back(Path(Name));
        for (const std::string& File : Files)
            Paths.push_back(File.c_str());
        tessarune_db* Db = nullptr;
        char* Message = nullptr;
        EXPECT_EQ(tessarune_open_set(Paths.data(), Paths.size(), nullptr, &Db, &Message), TESSARUNE_OK) << Message;
        tessarune_free_message(Message);
        FSets.emplace_back(Db, tessarune_close);
        return Db;
    }

    fs::path FFolder;
    tessarune_db* FDb = nullptr;
    std::vector<std::unique_ptr<tessarune_db, void (*)(tessarune_db*)>> FSets;
};

// The fields that take up a range's addresses agree with each other: the
// IPv4 ones set for IPv4 alone, the 16 bytes those of the text, or the
// IPv4-mapped form of an IPv4 range's addresses.
void ExpectAddressesAgree(const tessarune_location& AWhere)
{
    const std::pair<const char*, const std::uint8_t*> Ends[] = {{AWhere.start_text, AWhere.start_ipv6},
                                                                {AWhere.end_text, AWhere.end_ipv6}};
    const std::uint32_t IPv4s[] = {AWhere.start_ip, AWhere.end_ip};
    const char* Dotted[] = {AWhere.start, AWhere.end};
    for (int I = 0; I < 2; ++I) {
        TIPv6Address Bytes;
        std::copy_n(Ends[I].second, 16, Bytes.Bytes.begin());
        if (AWhere.family == 4) {
            EXPECT_EQ(Bytes, MapIPv4(IPv4s[I]));
            EXPECT_STREQ(Ends[I].first, Dotted[I]);
            EXPECT_EQ(PlainIPToStr(IPv4s[I]), Dotted[I]);
        } else {
            EXPECT_EQ(IPv4s[I], 0u);
            EXPECT_STREQ(Dotted[I], "");
            EXPECT_EQ(AWhere.family == 6 ? IPv6ToStr(Bytes) : "", Ends[I].first);
            if (AWhere.family == 0) {
                EXPECT_EQ(Bytes, TIPv6Address());
            }
        }
    }
}

TEST_F(CLibraryTest, OpenFailuresSayWhy)
{
    std::ofstream(Path("short.dat")) << "1234567";
    fs::create_directory(Path("folder"));
    const struct {
        std::string Path;
        const char* Mark;
        tessarune_status Status;
        std::string Message;
    } Cases[] = {
        {Path("missing.dat"), nullptr, TESSARUNE_OPEN_ERROR,
         "Cannot open file \"" + Path("missing.dat") + "\". No such file or directory"},
        {Path("folder"), nullptr, TESSARUNE_OPEN_ERROR, "Cannot open file \"" + Path("folder") + "\". Is a directory"},
        {Path("short.dat"), nullptr, TESSARUNE_HEADER_ERROR, "LoadHeader Error"},
        {"", nullptr, TESSARUNE_INVALID_ARGUMENT, "path is empty"},
        {Path("QQWry.dat"), "TSR TEST", TESSARUNE_MARK_ERROR,
         "The publisher mark \"TSR TEST\" is not a non-empty ASCII text without blanks"},
        {Path("QQWry.dat"), "", TESSARUNE_MARK_ERROR,
         "The publisher mark \"\" is not a non-empty ASCII text without blanks"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Path);
        tessarune_db* Db = reinterpret_cast<tessarune_db*>(this);
        char* Message = nullptr;
        EXPECT_EQ(tessarune_open(Case.Path.c_str(), Case.Mark, &Db, &Message), Case.Status);
        EXPECT_EQ(Db, nullptr);
        ASSERT_NE(Message, nullptr);
        EXPECT_EQ(std::string(Message), Case.Message);
        tessarune_free_message(Message);
        EXPECT_EQ(tessarune_open(Case.Path.c_str(), Case.Mark, &Db, nullptr), Case.Status);
    }
    EXPECT_EQ(tessarune_open(nullptr, nullptr, &FDb, nullptr), TESSARUNE_INVALID_ARGUMENT);
    EXPECT_EQ(tessarune_open(Path("QQWry.dat").c_str(), nullptr, nullptr, nullptr), TESSARUNE_INVALID_ARGUMENT);
    EXPECT_STREQ(tessarune_strerror(TESSARUNE_HEADER_ERROR), "The database file's header is unusable");
}

TEST_F(CLibraryTest, LookupsAnswerAsTheReader)
{
    Open();
    TQQWryFile Reader(Path("QQWry.dat"));
    char Texts[TESSARUNE_TEXTS_SIZE];
    tessarune_location Where;
    for (const char* Address : {"1.0.0.1", "8.8.8.8", " 114 114 114 114 ", "\"114\".114.114.0x72", "9.9.9.9",
                                "not an address", "", "1.0.0.256"}) {
        SCOPED_TRACE(Address);
        std::string Expected;
        const bool Found = Reader.Find(Address, Expected);
        std::uint32_t Value = 0;
        ASSERT_EQ(tessarune_lookup(FDb, Address, &Where, Texts, sizeof Texts),
                  StrToIP(Address, Value) ? TESSARUNE_OK : TESSARUNE_INVALID_ADDRESS);
        EXPECT_EQ(Where.found, Found ? 1 : 0);
        EXPECT_EQ(std::string(Where.location), Expected);
        EXPECT_EQ(std::string(Where.country), Found ? Reader.Country() : "");
        EXPECT_EQ(std::string(Where.local), Found ? Reader.Local() : "");
        EXPECT_EQ(std::string(Where.start), Found ? RemoveBlanks(Reader.StartIP()) : "");
        EXPECT_EQ(std::string(Where.end), Found ? RemoveBlanks(Reader.EndIP()) : "");
        std::uint32_t IP = 0;
        if (StrToIP(Address, IP)) {
            tessarune_location ByNumber;
            ASSERT_EQ(tessarune_lookup_ip(FDb, IP, &ByNumber, Texts, sizeof Texts), TESSARUNE_OK);
            EXPECT_EQ(ByNumber.found, Where.found);
            EXPECT_EQ(ByNumber.start_ip, Found ? Where.start_ip : 0u);
        }
    }
    ASSERT_EQ(tessarune_lookup(FDb, "8.8.8.9", &Where, Texts, sizeof Texts), TESSARUNE_OK);
    EXPECT_EQ(Where.start_ip, 0x08080800u);
    EXPECT_EQ(Where.end_ip, 0x080808FFu);
    EXPECT_STREQ(Where.location, "美国 网络");
    EXPECT_STREQ(Where.local, " 网络");
}

TEST_F(CLibraryTest, ABufferTooSmallSaysHowMuchIsNeeded)
{
    Open();
    tessarune_location Where;
    // "澳大利亚 Tsrnetwork, Inc.", "澳大利亚", " Tsrnetwork, Inc." and three 0 bytes.
    const std::size_t Needed = 29 + 12 + 17 + 3;
    EXPECT_EQ(tessarune_lookup(FDb, "1.0.0.1", &Where, nullptr, 0), TESSARUNE_BUFFER_TOO_SMALL);
    EXPECT_EQ(Where.needed, Needed);
    EXPECT_EQ(Where.found, 1);
    EXPECT_STREQ(Where.location, "");
    std::vector<char> Texts(Needed);
    EXPECT_EQ(tessarune_lookup(FDb, "1.0.0.1", &Where, Texts.data(), Needed - 1), TESSARUNE_BUFFER_TOO_SMALL);
    EXPECT_EQ(tessarune_lookup(FDb, "1.0.0.1", &Where, Texts.data(), Needed), TESSARUNE_OK);
    EXPECT_STREQ(Where.location, "澳大利亚 Tsrnetwork, Inc.");
    EXPECT_EQ(tessarune_lookup(nullptr, "1.0.0.1", &Where, Texts.data(), Needed), TESSARUNE_INVALID_ARGUMENT);
    EXPECT_EQ(tessarune_lookup(FDb, nullptr, &Where, Texts.data(), Needed), TESSARUNE_INVALID_ARGUMENT);
    EXPECT_EQ(tessarune_lookup(FDb, "1.0.0.1", nullptr, Texts.data(), Needed), TESSARUNE_INVALID_ARGUMENT);
}

// What each kind of answer reports, with a buffer or without.
TEST_F(CLibraryTest, EachAnswerAsTheHeaderSaysIt)
{
    Open();
    char Small[2];
    const struct {
        const char* Address;
        char* Buffer;
        std::size_t Size;
        tessarune_status Status;
        int Found;
        const char* Start;
        std::size_t Needed;
    } Cases[] = {
        {"1.0.0.1", nullptr, 0, TESSARUNE_BUFFER_TOO_SMALL, 1, "1.0.0.0", 61},  // asks for the room
        {"1.0.0.1", Small, sizeof Small, TESSARUNE_BUFFER_TOO_SMALL, 1, "1.0.0.0", 61},
        {"1.0.0.1", nullptr, 5, TESSARUNE_INVALID_ARGUMENT, 0, "", 0},
        {"9.9.9.9", Small, sizeof Small, TESSARUNE_OK, 0, "", 0},  // in no range: no room needed
        {"9.9.9.9", nullptr, 0, TESSARUNE_OK, 0, "", 0},
        {"not an address", nullptr, 0, TESSARUNE_INVALID_ADDRESS, 0, "", 0},
        {"1.0.0.256", Small, sizeof Small, TESSARUNE_INVALID_ADDRESS, 0, "", 0},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Address);
        tessarune_location Where;
        std::memset(&Where, 0xA5, sizeof Where);
        EXPECT_EQ(tessarune_lookup(FDb, Case.Address, &Where, Case.Buffer, Case.Size), Case.Status);
        if (Case.Status == TESSARUNE_INVALID_ARGUMENT)
            continue;
        // The room for later fields is zero, whatever it held.
        EXPECT_TRUE(std::all_of(std::begin(Where.reserved), std::end(Where.reserved), [](std::uint64_t AWord) {
            return AWord == 0;
        }));
        EXPECT_EQ(Where.found, Case.Found);
        EXPECT_EQ(Where.family, Case.Found ? 4 : 0);
        EXPECT_STREQ(Where.start, Case.Start);
        EXPECT_STREQ(Where.start_text, Case.Start);
        ExpectAddressesAgree(Where);
        EXPECT_EQ(Where.needed, Case.Needed);
        EXPECT_STREQ(Where.location, "");
        EXPECT_STREQ(Where.country, "");
    }
    EXPECT_EQ(tessarune_record_count(nullptr), 0u);
    EXPECT_STREQ(tessarune_publisher(nullptr), "");
    EXPECT_STREQ(tessarune_edition(nullptr), "");
}

TEST_F(CLibraryTest, TheDatabasesTexts)
{
    Open();
    EXPECT_EQ(tessarune_record_count(FDb), 3u);
    EXPECT_EQ(tessarune_file_count(FDb), 1u);
    EXPECT_EQ(tessarune_file_count(nullptr), 0u);
    EXPECT_STREQ(tessarune_publisher(FDb), "Tessarune 测试");
    EXPECT_STREQ(tessarune_edition(FDb), "2026年06月17日");
    EXPECT_STREQ(tessarune_lib_version(), TESSARUNE_VERSION);
}

// A set answers each address from its first file that holds a range for
// it, IPv6 texts where a file holds IPv6, and as TLocator answers.
TEST_F(CLibraryTest, SetsAnswerFromTheirFirstFileThatHoldsTheAddress)
{
    const std::vector<std::string> QQWryFirst = {"QQWry.dat", "places.mmdb"};
    const std::vector<std::string> MmdbFirst = {"places.mmdb", "QQWry.dat"};
    const std::vector<std::string> QQWryAlone = {"QQWry.dat"};
    const std::vector<std::string> QQWryTwice = {"QQWry.dat", "QQWry.dat"};
    const struct {
        const std::vector<std::string>* Set;
        const char* Text;
        tessarune_status Status;
        const char* Location;  // "" when not found
        int Family;
        const char* Start;
        const char* End;
    } Cases[] = {
        {&QQWryFirst, "1.0.0.1", TESSARUNE_OK, "澳大利亚 Tsrnetwork, Inc.", 4, "1.0.0.0", "1.0.0.255"},
        {&QQWryFirst, "1.0.1.1", TESSARUNE_OK, "丙国", 4, "1.0.0.0", "1.255.255.255"},
        {&QQWryFirst, "8.8.8.8", TESSARUNE_OK, "美国 网络", 4, "8.8.8.0", "8.8.8.255"},
        {&QQWryFirst, "8.8.9.9", TESSARUNE_OK, "乙国", 4, "8.8.0.0", "8.8.255.255"},
        {&QQWryFirst, " 114 114 114 114 ", TESSARUNE_OK, "中国 南京", 4, "114.114.114.0", "114.114.114.255"},
        {&QQWryFirst, "\"8\".8.8.0x8", TESSARUNE_OK, "美国 网络", 4, "8.8.8.0", "8.8.8.255"},
        {&QQWryFirst, "9.9.9.9", TESSARUNE_OK, "", 0, "", ""},
        {&QQWryFirst, "2001:db8::1", TESSARUNE_OK, "丁国 文档", 6, "2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"},
        {&QQWryFirst, " 2001:DB8:0:0:0:0:0:ABCD%eth0\t", TESSARUNE_OK, "丁国 文档", 6, "2001:db8::",
         "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"},
        {&QQWryFirst, "::ffff:8.8.8.8", TESSARUNE_OK, "美国 网络", 4, "8.8.8.0", "8.8.8.255"},
        {&QQWryFirst, "::FFFF:0101:0101", TESSARUNE_OK, "丙国", 4, "1.0.0.0", "1.255.255.255"},
        {&QQWryFirst, "fe80::1", TESSARUNE_OK, "", 0, "", ""},
        {&QQWryFirst, "2001:db8::1::", TESSARUNE_INVALID_ADDRESS, "", 0, "", ""},
        {&QQWryFirst, "2001:db8::1 2", TESSARUNE_INVALID_ADDRESS, "", 0, "", ""},
        {&QQWryFirst, "2001:db8::g", TESSARUNE_INVALID_ADDRESS, "", 0, "", ""},
        {&QQWryFirst, "1.0.0.256", TESSARUNE_INVALID_ADDRESS, "", 0, "", ""},
        {&MmdbFirst, "1.0.0.1", TESSARUNE_OK, "丙国", 4, "1.0.0.0", "1.255.255.255"},
        {&MmdbFirst, "8.8.8.8", TESSARUNE_OK, "乙国", 4, "8.8.0.0", "8.8.255.255"},
        {&MmdbFirst, "114.114.114.114", TESSARUNE_OK, "中国 南京", 4, "114.114.114.0", "114.114.114.255"},
        {&MmdbFirst, "2001:db8::1", TESSARUNE_OK, "丁国 文档", 6, "2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"},
        // No file holds IPv6: IPv6 texts are no addresses, as to a QQWry file opened alone.
        {&QQWryAlone, "8.8.8.8", TESSARUNE_OK, "美国 网络", 4, "8.8.8.0", "8.8.8.255"},
        {&QQWryAlone, "2001:db8::1", TESSARUNE_INVALID_ADDRESS, "", 0, "", ""},
        {&QQWryAlone, "::ffff:8.8.8.8", TESSARUNE_INVALID_ADDRESS, "", 0, "", ""},
        {&QQWryTwice, "8.8.8.8", TESSARUNE_OK, "美国 网络", 4, "8.8.8.0", "8.8.8.255"},
        {&QQWryTwice, "2001:db8::1", TESSARUNE_INVALID_ADDRESS, "", 0, "", ""},
        {&QQWryTwice, "::ffff:8.8.8.8", TESSARUNE_INVALID_ADDRESS, "", 0, "", ""},
    };
    std::map<const std::vector<std::string>*, tessarune_db*> Dbs;
    std::map<const std::vector<std::string>*, std::shared_ptr<const TDatabaseSet>> Sets;
    for (const auto* Set : {&QQWryFirst, &MmdbFirst, &QQWryAlone, &QQWryTwice}) {
        Dbs[Set] = OpenSet(*Set);
        ASSERT_NE(Dbs[Set], nullptr);
        std::vector<std::string> Files;
        for (const std::string& Name : *Set)
            Files.push_back(Path(Name));
        Sets[Set] = TDatabaseSet::Open(Files);
    }
    char Texts[TESSARUNE_TEXTS_SIZE];
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Set->front() + " first: " + Case.Text);
        tessarune_location Where;
        std::memset(&Where, 0xA5, sizeof Where);
        ASSERT_EQ(tessarune_lookup(Dbs[Case.Set], Case.Text, &Where, Texts, sizeof Texts), Case.Status);
        EXPECT_EQ(Where.found, *Case.Location ? 1 : 0);
        EXPECT_STREQ(Where.location, Case.Location);
        EXPECT_EQ(Where.family, Case.Family);
        EXPECT_STREQ(Where.start_text, Case.Start);
        EXPECT_STREQ(Where.end_text, Case.End);
        ExpectAddressesAgree(Where);
        EXPECT_TRUE(std::all_of(std::begin(Where.reserved), std::end(Where.reserved), [](std::uint64_t AWord) {
            return AWord == 0;
        }));
        // The core's locator answers alike.
        TLocator Locator(*Sets[Case.Set]);
        const TLocation& Expected = Locator.Find(Case.Text, true);
        EXPECT_EQ(Expected.Found, Where.found == 1);
        EXPECT_EQ(Expected.Location, Where.location);
        EXPECT_EQ(Expected.Start, Where.start_text);
        EXPECT_EQ(Expected.End, Where.end_text);
        EXPECT_EQ(Expected.Reason == NotAnAddress, Case.Status == TESSARUNE_INVALID_ADDRESS);
    }
    // An MMDB record's texts as written: the local text is not trimmed.
    tessarune_location Where;
    ASSERT_EQ(tessarune_lookup(Dbs[&QQWryFirst], "2001:db8::1", &Where, Texts, sizeof Texts), TESSARUNE_OK);
    EXPECT_STREQ(Where.country, "丁国");
    EXPECT_STREQ(Where.local, " 文档");
    EXPECT_EQ(Where.needed, std::strlen("丁国 文档") + std::strlen("丁国") + std::strlen(" 文档") + 3);
    EXPECT_EQ(tessarune_lookup(Dbs[&QQWryFirst], "2001:db8::1", &Where, Texts, Where.needed - 1),
              TESSARUNE_BUFFER_TOO_SMALL);
    EXPECT_EQ(Where.family, 6);
    EXPECT_STREQ(Where.location, "");
}

// An IPv6 address as 16 bytes: answered as its text is, an IPv4-mapped one
// as its IPv4 address, and an address in no file's ranges is one in no
// range, even where no file holds IPv6.
TEST_F(CLibraryTest, IPv6BytesAnswerAsTheirText)
{
    Open();
    tessarune_db* const Set = OpenSet({"QQWry.dat", "places.mmdb"});
    const struct {
        tessarune_db* Db;
        const char* Address;
        const char* Location;
        int Family;
    } Cases[] = {
        {Set, "2001:db8:1234::5", "丁国 文档", 6},
        {Set, "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "丁国 文档", 6},
        {Set, "2001:db9::", "", 0},
        {Set, "::ffff:8.8.8.8", "美国 网络", 4},
        {Set, "::ffff:8.8.9.9", "乙国", 4},
        {Set, "::", "", 0},
        {FDb, "::ffff:114.114.114.1", "中国 南京", 4},
        {FDb, "2001:db8::1", "", 0},
    };
    char Texts[TESSARUNE_TEXTS_SIZE];
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Address);
        const TIPv6Address Address = IPv6(Case.Address);
        tessarune_location Where;
        std::memset(&Where, 0xA5, sizeof Where);
        ASSERT_EQ(tessarune_lookup_ipv6(Case.Db, Address.Bytes.data(), &Where, Texts, sizeof Texts), TESSARUNE_OK);
        EXPECT_EQ(Where.found, *Case.Location ? 1 : 0);
        EXPECT_STREQ(Where.location, Case.Location);
        EXPECT_EQ(Where.family, Case.Family);
        ExpectAddressesAgree(Where);
        if (!Where.found)
            continue;
        // The range's ends, given back as bytes, answer with the same range.
        const std::string Start = Where.start_text;
        const std::string End = Where.end_text;
        const std::vector<std::uint8_t> Ends[] = {{std::begin(Where.start_ipv6), std::end(Where.start_ipv6)},
                                                  {std::begin(Where.end_ipv6), std::end(Where.end_ipv6)}};
        for (const auto& Bytes : Ends) {
            ASSERT_EQ(tessarune_lookup_ipv6(Case.Db, Bytes.data(), &Where, Texts, sizeof Texts), TESSARUNE_OK);
            EXPECT_STREQ(Where.location, Case.Location);
            EXPECT_EQ(Where.start_text, Start);
            EXPECT_EQ(Where.end_text, End);
        }
    }
    tessarune_location Where;
    const TIPv6Address Address = IPv6("2001:db8::1");
    EXPECT_EQ(tessarune_lookup_ipv6(Set, nullptr, &Where, Texts, sizeof Texts), TESSARUNE_INVALID_ARGUMENT);
    EXPECT_EQ(tessarune_lookup_ipv6(nullptr, Address.Bytes.data(), &Where, Texts, sizeof Texts),
              TESSARUNE_INVALID_ARGUMENT);
    EXPECT_EQ(tessarune_lookup_ipv6(Set, Address.Bytes.data(), &Where, nullptr, 0), TESSARUNE_BUFFER_TOO_SMALL);
    EXPECT_STREQ(Where.start_text, "2001:db8::");
}

// Each failure of a set names its file; an unusable MMDB file has a status
// of its own, from tessarune_open too.
TEST_F(CLibraryTest, SetFailuresNameTheFile)
{
    std::ofstream(Path("short.dat")) << "1234567";
    std::ifstream Places(Path("places.mmdb"), std::ios::binary);
    std::string Bytes((std::istreambuf_iterator<char>(Places)), std::istreambuf_iterator<char>());
    std::ofstream(Path("cut.mmdb"), std::ios::binary) << Bytes.substr(0, Bytes.size() - 20);  // metadata cut short
    const std::string Cut = Path("cut.mmdb");
    const struct {
        std::vector<std::string> Paths;
        const char* Mark;
        tessarune_status Status;
        std::string Message;  // what it starts with
    } Cases[] = {
        {{Path("QQWry.dat"), Cut}, nullptr, TESSARUNE_MMDB_ERROR, Cut + ": not a usable MMDB file: "},
        {{Path("QQWry.dat"), Path("short.dat")}, nullptr, TESSARUNE_HEADER_ERROR,
         Path("short.dat") + ": LoadHeader Error"},
        {{Path("places.mmdb"), Path("missing.mmdb")}, nullptr, TESSARUNE_OPEN_ERROR,
         "Cannot open file \"" + Path("missing.mmdb") + "\". No such file or directory"},
        {{Path("QQWry.dat"), ""}, nullptr, TESSARUNE_INVALID_ARGUMENT, "path 1 is empty"},
        {{}, nullptr, TESSARUNE_INVALID_ARGUMENT, "the set has no path"},
        {{Path("places.mmdb")}, "TSR TEST", TESSARUNE_MARK_ERROR, "The publisher mark \"TSR TEST\""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Message);
        std::vector<const char*> Paths;
        for (const std::string& File : Case.Paths)
            Paths.push_back(File.c_str());
        tessarune_db* Db = reinterpret_cast<tessarune_db*>(this);
        char* Message = nullptr;
        EXPECT_EQ(tessarune_open_set(Paths.data(), Paths.size(), Case.Mark, &Db, &Message), Case.Status);
        EXPECT_EQ(Db, nullptr);
        ASSERT_NE(Message, nullptr);
        EXPECT_EQ(std::string(Message).substr(0, Case.Message.size()), Case.Message);
        tessarune_free_message(Message);
    }
    const std::string QQWry = Path("QQWry.dat");
    const char* const Missing[] = {QQWry.c_str(), nullptr};
    tessarune_db* Db = nullptr;
    EXPECT_EQ(tessarune_open_set(Missing, 2, nullptr, &Db, nullptr), TESSARUNE_INVALID_ARGUMENT);
    EXPECT_EQ(tessarune_open_set(nullptr, 1, nullptr, &Db, nullptr), TESSARUNE_INVALID_ARGUMENT);

    char* Message = nullptr;
    EXPECT_EQ(tessarune_open(Cut.c_str(), nullptr, &Db, &Message), TESSARUNE_MMDB_ERROR);
    ASSERT_NE(Message, nullptr);
    EXPECT_EQ(std::string(Message).find(Cut + ": not a usable MMDB file: "), 0u) << Message;
    tessarune_free_message(Message);
    EXPECT_STREQ(tessarune_strerror(TESSARUNE_MMDB_ERROR), "The MMDB file is not a usable one");
}

// A set's count, publisher and edition are its first file's.
TEST_F(CLibraryTest, ASetsTextsAreItsFirstFiles)
{
    tessarune_db* const QQWryFirst = OpenSet({"QQWry.dat", "places.mmdb"});
    EXPECT_EQ(tessarune_file_count(QQWryFirst), 2u);
    EXPECT_EQ(tessarune_record_count(QQWryFirst), 3u);
    EXPECT_STREQ(tessarune_publisher(QQWryFirst), "Tessarune 测试");
    EXPECT_STREQ(tessarune_edition(QQWryFirst), "2026年06月17日");
    tessarune_db* const MmdbFirst = OpenSet({"places.mmdb", "QQWry.dat", "places.mmdb"});
    EXPECT_EQ(tessarune_file_count(MmdbFirst), 3u);
    EXPECT_EQ(tessarune_record_count(MmdbFirst), 3u);  // its three networks
    EXPECT_STREQ(tessarune_publisher(MmdbFirst), "测试地点");
    EXPECT_STREQ(tessarune_edition(MmdbFirst), "2026-06-17");
}

// 2.1's fields lie in what was room at the end of 2.0's struct: on the
// 64-bit platforms every field of 2.0 is where it was, and the size the
// same. (tessarune.cpp asserts the same against 2.0's layout everywhere.)
TEST(CLibraryLayoutTest, TheFieldsOf20StayWhereTheyWere)
{
    if (sizeof(void*) != 8 || alignof(std::uint64_t) != 8)
        GTEST_SKIP() << "offsets written for 64-bit platforms";
    EXPECT_EQ(sizeof(tessarune_location), 336u);
    const std::pair<std::size_t, std::size_t> Places[] = {
        {offsetof(tessarune_location, found), 0},      {offsetof(tessarune_location, start_ip), 4},
        {offsetof(tessarune_location, end_ip), 8},     {offsetof(tessarune_location, start), 12},
        {offsetof(tessarune_location, end), 28},       {offsetof(tessarune_location, location), 48},
        {offsetof(tessarune_location, country), 56},   {offsetof(tessarune_location, local), 64},
        {offsetof(tessarune_location, needed), 72},    {offsetof(tessarune_location, family), 80},
        {offsetof(tessarune_location, start_ipv6), 84}, {offsetof(tessarune_location, end_ipv6), 100},
        {offsetof(tessarune_location, start_text), 116}, {offsetof(tessarune_location, end_text), 162},
        {offsetof(tessarune_location, reserved), 208},
    };
    for (const auto& [Actual, Expected] : Places)
        EXPECT_EQ(Actual, Expected);
}

TEST_F(CLibraryTest, OneHandleServesManyThreads)
{
    Open();
    tessarune_db* const Set = OpenSet({"QQWry.dat", "places.mmdb"});
    const char* const Addresses[] = {"1.0.0.1", "8.8.8.8", "114.114.114.114", "9.9.9.9", "2001:db8::1", "1.0.1.1"};
    const char* const Locations[] = {"澳大利亚 Tsrnetwork, Inc.", "美国 网络", "中国 南京", "", "丁国 文档", "丙国"};
    std::atomic<int> Wrong{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T)
        Threads.emplace_back([&, T] {
            char Texts[TESSARUNE_TEXTS_SIZE];
            tessarune_location Where;
            for (int I = 0; I < 20000; ++I) {
                // The QQWry file alone on even threads, the set with its IPv6 on odd ones.
                const int Which = (I + T) % (T % 2 ? 6 : 4);
                if (tessarune_lookup(T % 2 ? Set : FDb, Addresses[Which], &Where, Texts, sizeof Texts) !=
                        TESSARUNE_OK ||
                    std::string(Where.location) != Locations[Which])
                    ++Wrong;
            }
        });
    for (std::thread& Thread : Threads)
        Thread.join();
    EXPECT_EQ(Wrong.load(), 0);
}

}  // namespace
