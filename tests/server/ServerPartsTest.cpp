// The parser's limits, the reloader, and lookups on many threads while the
// set is swapped.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "Request.h"
#include "Routes.h"
#include "ServerFixture.h"

namespace Tessarune {
namespace {

namespace fs = std::filesystem;

// The status a request is refused with; 0 for one read whole.
unsigned Refusal(std::string_view ARequest, const TRequestLimits& ALimits)
{
    TRequestTexts Texts;
    TRequestParser Parser(ALimits, Texts);
    Parser.eager(true);
    boost::beast::error_code Error;
    while (!ARequest.empty() && !Parser.is_done()) {
        const std::size_t Used = Parser.put(boost::asio::buffer(ARequest.data(), ARequest.size()), Error);
        if (Error)
            break;
        ARequest.remove_prefix(Used);
    }
    if (Error == boost::beast::http::error::need_more)
        return 0;
    return Error ? RefusalStatus(Error) : 0;
}

TEST(RequestParserTest, LimitsAndMalformedRequests)
{
    const TRequestLimits Small{64, 256, 16};
    const std::string Host = "Host: lookup.tessarune.test\r\n";
    struct TCase {
        std::string Request;
        unsigned Status;
    };
    const std::vector<TCase> Cases = {
        {"GET /v1/health HTTP/1.1\r\n" + Host + "\r\n", 0},
        {"GET /" + std::string(50, 'a') + " HTTP/1.1\r\n\r\n", 0},  // a request line of 64 bytes
        {"GET /" + std::string(51, 'a') + " HTTP/1.1\r\n\r\n", 431},
        // The header block, after the request line: 252 bytes, then 262.
        {"GET / HTTP/1.1\r\nX-Long: " + std::string(240, 'b') + "\r\n\r\n", 0},
        {"GET / HTTP/1.1\r\nX-Long: " + std::string(250, 'b') + "\r\n\r\n", 431},
        {"POST /v1/lookup HTTP/1.1\r\nContent-Length: 16\r\n\r\n1.0.0.1\n1.0.0.2\n", 0},
        {"POST /v1/lookup HTTP/1.1\r\nContent-Length: 17\r\n\r\n", 413},
        {"POST /v1/lookup HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n1.0.0.1\n\r\n9\r\n1.0.0.12\n\r\n0\r\n\r\n", 413},
        {"GARBAGE\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400},
        {"GET /\x01 HTTP/1.1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(Refusal(Case.Request, Small), Case.Status) << Case.Request;
}

TEST(RequestParserTest, KeepsTheHeadAndTheBodyAskedFor)
{
    TRequestTexts Texts;
    TRequestParser Parser(TRequestLimits{}, Texts);
    Parser.eager(true);
    Parser.KeepBody(true);
    const std::string Request =
        "POST /v1/lookup HTTP/1.1\r\nAccept: text/csv\r\nExpect: 100-continue\r\nContent-Length: 8\r\n\r\n1.0.0.1\n";
    boost::beast::error_code Error;
    Parser.put(boost::asio::buffer(Request), Error);
    ASSERT_FALSE(Error) << Error.message();
    EXPECT_EQ(Parser.Head().Method, "POST");
    EXPECT_EQ(Parser.Head().Target, "/v1/lookup");
    EXPECT_EQ(Parser.Head().Accept, "text/csv");
    EXPECT_TRUE(Parser.ExpectsContinue());
    EXPECT_EQ(Texts.Body, "1.0.0.1\n");
}

std::string LocationOf(const TRoutes& ARoutes, std::string_view ATarget)
{
    TAnswer Answer;
    ARoutes.Answer({"GET", ATarget, {}}, Answer);
    const std::size_t Start = Answer.Body.find("\"location\":\"");
    return Start == std::string::npos ? Answer.Body : Answer.Body.substr(Start + 12, Answer.Body.find('"', Start + 12) - Start - 12);
}

TEST(ReloaderTest, AReplacedFileIsOpenedAgainAndAFailureKeepsTheSet)
{
    const fs::path Folder = fs::temp_directory_path() / ("tessarune-reload-" + std::to_string(::getpid()));
    fs::create_directories(Folder);
    const auto Write = [&](const std::string& ABytes) {
        // Replaced as pack replaces a file: a new file renamed over it.
        std::ofstream(Folder / "new.dat", std::ios::binary) << ABytes;
        fs::rename(Folder / "new.dat", Folder / "QQWry.dat");
    };
    Write(SmallQQWry(" 第一版"));
    TReloader Sets({(Folder / "QQWry.dat").string()}, "TSR.TEST");
    const TRoutes Routes(Sets, {});
    EXPECT_EQ(LocationOf(Routes, "/v1/lookup/1.0.0.1"), "澳大利亚 第一版");
    EXPECT_FALSE(Sets.FilesChanged());

    Write(SmallQQWry(" 第二版"));
    EXPECT_TRUE(Sets.FilesChanged());
    Sets.Reload();
    EXPECT_FALSE(Sets.FilesChanged());
    EXPECT_EQ(LocationOf(Routes, "/v1/lookup/1.0.0.1"), "澳大利亚 第二版");

    Write("no database");
    EXPECT_TRUE(Sets.FilesChanged());
    EXPECT_THROW(Sets.Reload(), EQQWry);
    EXPECT_FALSE(Sets.FilesChanged());  // tried again only once it changes again
    EXPECT_EQ(LocationOf(Routes, "/v1/lookup/1.0.0.1"), "澳大利亚 第二版");
    fs::remove_all(Folder);
}

// Lookups on several threads while another swaps sets in: each answer is
// whole, from one set or the other.
TEST(RoutesThreadsTest, LookupsWhileSetsAreSwapped)
{
    TReloader Sets(SmallSet(" 甲"));
    const TRoutes Routes(Sets, {});
    const std::vector<std::shared_ptr<const TDatabaseSet>> Versions = {SmallSet(" 甲"), SmallSet(" 乙")};
    std::atomic<bool> Done{false};
    std::atomic<int> Wrong{0};
    std::vector<std::thread> Readers;
    for (int Reader = 0; Reader < 3; ++Reader)
        Readers.emplace_back([&] {
            for (int I = 0; I < 3000; ++I) {
                const std::string Location = LocationOf(Routes, I % 2 ? "/v1/lookup/1.0.0.1" : "/v1/lookup?ip=1.0.0.9");
                if (Location != "澳大利亚 甲" && Location != "澳大利亚 乙")
                    ++Wrong;
            }
        });
    std::thread Swapper([&] {
        for (int I = 0; !Done; ++I)
            Sets.Swap(Versions[I % 2]);
    });
    for (std::thread& Reader : Readers)
        Reader.join();
    Done = true;
    Swapper.join();
    EXPECT_EQ(Wrong, 0);
}

}  // namespace
}  // namespace Tessarune
