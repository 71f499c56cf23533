// The C interface as a C or C++ program calls it: opening and its failures,
// lookups into buffers large and small, the database's texts, and one handle
// shared by threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qqwry/QQWry.h"
#include "qqwry/QQWryBuilder.h"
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

    fs::path FFolder;
    tessarune_db* FDb = nullptr;
};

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
        EXPECT_STREQ(Where.start, Case.Start);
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
    EXPECT_STREQ(tessarune_publisher(FDb), "Tessarune 测试");
    EXPECT_STREQ(tessarune_edition(FDb), "2026年06月17日");
    EXPECT_STREQ(tessarune_lib_version(), TESSARUNE_VERSION);
}

TEST_F(CLibraryTest, OneHandleServesManyThreads)
{
    Open();
    const char* const Addresses[] = {"1.0.0.1", "8.8.8.8", "114.114.114.114", "9.9.9.9"};
    const char* const Locations[] = {"澳大利亚 Tsrnetwork, Inc.", "美国 网络", "中国 南京", ""};
    std::atomic<int> Wrong{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T)
        Threads.emplace_back([&, T] {
            char Texts[TESSARUNE_TEXTS_SIZE];
            tessarune_location Where;
            for (int I = 0; I < 20000; ++I) {
                const int Which = (I + T) % 4;
                if (tessarune_lookup(FDb, Addresses[Which], &Where, Texts, sizeof Texts) != TESSARUNE_OK ||
                    std::string(Where.location) != Locations[Which])
                    ++Wrong;
            }
        });
    for (std::thread& Thread : Threads)
        Thread.join();
    EXPECT_EQ(Wrong.load(), 0);
}

}  // namespace
