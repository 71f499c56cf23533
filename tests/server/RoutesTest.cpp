// The endpoints driven without sockets: status, content type, headers and
// body of each, and the POST bodies streamed through the batch engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Routes.h"
#include "ServerFixture.h"

namespace Tessarune {
namespace {

struct TResult {
    unsigned Status = 0;
    std::string ContentType;
    std::string Body;
    std::string Head;
};

TResult Exchange(const TRoutes& ARoutes, std::string_view AMethod, std::string_view ATarget,
                 std::string_view AAccept = {}, const std::string& ABody = {})
{
    TAnswer Answer;
    ARoutes.Answer({AMethod, ATarget, AAccept}, Answer);
    if (Answer.Work != TBodyWork::None) {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> Body(std::tmpfile(), &std::fclose);
        std::fwrite(ABody.data(), 1, ABody.size(), Body.get());
        std::rewind(Body.get());
        TStringSink Sink(Answer.Body);
        ARoutes.Stream(Answer, Body.get(), Sink, 2);
    }
    TResult Result{Answer.Status, std::string(Answer.ContentType), Answer.Body, {}};
    ARoutes.Head(Answer, Answer.Body.size(), true, Result.Head);
    return Result;
}

class RoutesTest : public testing::Test {
protected:
    TReloader FSets{SmallSet()};
    TRoutes FRoutes{FSets, {}};
};

constexpr std::string_view Json = "application/json";
const std::string Found = R"({"found":true,"input":"1.0.0.1","location":"澳大利亚 测试网","country":"澳大利亚",)"
                          R"("local":"测试网","start":"1.0.0.0","end":"1.0.0.255","reason":null})" "\n";

TEST_F(RoutesTest, AnswersEachEndpoint)
{
    struct TCase {
        std::string_view Method;
        std::string_view Target;
        unsigned Status;
        std::string_view ContentType;
        std::string Body;
    };
    const std::vector<TCase> Cases = {
        {"GET", "/v1/lookup?ip=1.0.0.1", 200, Json, Found},
        {"GET", "/v1/lookup?x=1&ip=1%2E0.0.1&y", 200, Json, Found},
        {"GET", "/v1/lookup/1.0.0.1", 200, Json, Found},
        {"GET", "/v1/lookup/2001%3adb8%3A%3A1", 200, Json,
         R"({"found":true,"input":"2001:db8::1","location":"文档","country":"文档","local":"",)"
         R"("start":"2001:db8::","end":"2001:db8::ffff","reason":null})" "\n"},
        {"GET", "/v1/lookup?ip=9.9.9.9", 200, Json,
         R"({"found":false,"input":"9.9.9.9","location":"","country":"","local":"","start":"","end":"","reason":"in no range"})" "\n"},
        {"GET", "/v1/lookup?ip=no%20address", 400, Json, R"({"error":"not an address","input":"no address"})" "\n"},
        {"GET", "/v1/lookup/%FF", 400, Json, "{\"error\":\"not an address\",\"input\":\"\xEF\xBF\xBD\"}\n"},
        {"GET", "/v1/lookup", 400, Json, R"({"error":"not an address","input":""})" "\n"},
        {"GET", "/v1/lookup?ip=1.0.0.%G1", 400, Json, R"({"error":"malformed percent escape"})" "\n"},
        {"GET", "/v1/lookup/1.0.0.1%", 400, Json, R"({"error":"malformed percent escape"})" "\n"},
        {"GET", "/v1/health", 200, Json, "{\"status\":\"ok\"}\n"},
        {"HEAD", "/v1/health", 200, Json, "{\"status\":\"ok\"}\n"},
        {"GET", "/v1/nothing", 404, Json, R"({"error":"no such path"})" "\n"},
        {"GET", "/v1/lookup/../../etc/passwd", 400, Json, R"({"error":"not an address","input":"../../etc/passwd"})" "\n"},
        {"DELETE", "/v1/info", 405, Json, R"({"error":"method not allowed"})" "\n"},
        {"GET", "/v1/annotate", 405, Json, R"({"error":"method not allowed"})" "\n"},
        {"POST", "/v1/health", 405, Json, R"({"error":"method not allowed"})" "\n"},
        {"OPTIONS", "/v1/lookup", 405, Json, R"({"error":"method not allowed"})" "\n"},
    };
    for (const TCase& Case : Cases) {
        const TResult Result = Exchange(FRoutes, Case.Method, Case.Target);
        EXPECT_EQ(Result.Status, Case.Status) << Case.Method << " " << Case.Target;
        EXPECT_EQ(Result.ContentType, Case.ContentType) << Case.Target;
        EXPECT_EQ(Result.Body, Case.Body) << Case.Method << " " << Case.Target;
    }
}

TEST_F(RoutesTest, PostLookupAnswersInTheFormatAccepted)
{
    // A byte order mark, CR LF, an empty line, a line that is no address, no LF at the end.
    const std::string Body = "\xEF\xBB\xBF" "1.0.0.1\r\n\nbad\n2001:db8::2";
    struct TCase {
        std::string_view Accept;
        std::string_view ContentType;
        std::string Body;
    };
    const std::string Jsonl =
        Found + R"({"found":false,"input":"","location":"","country":"","local":"","start":"","end":"","reason":"not an address"})" "\n"
        R"({"found":false,"input":"bad","location":"","country":"","local":"","start":"","end":"","reason":"not an address"})" "\n"
        R"({"found":true,"input":"2001:db8::2","location":"文档","country":"文档","local":"","start":"2001:db8::","end":"2001:db8::ffff","reason":null})" "\n";
    const std::vector<TCase> Cases = {
        {"", "application/x-ndjson; charset=utf-8", Jsonl},
        {"*/*", "application/x-ndjson; charset=utf-8", Jsonl},
        {"image/png, application/json;q=0.9", "application/x-ndjson; charset=utf-8", Jsonl},
        {"text/csv", "text/csv; charset=utf-8",
         "input,location,country,local,start,end\n1.0.0.1,澳大利亚 测试网,澳大利亚,测试网,1.0.0.0,1.0.0.255\n,,,,,\nbad,,,,,\n"
         "2001:db8::2,文档,文档,,2001:db8::,2001:db8::ffff\n"},
        {"Text/Tab-Separated-Values", "text/tab-separated-values; charset=utf-8",
         "1.0.0.1\t澳大利亚 测试网\t澳大利亚\t测试网\t1.0.0.0\t1.0.0.255\n\t\t\t\t\t\nbad\t\t\t\t\t\n"
         "2001:db8::2\t文档\t文档\t\t2001:db8::\t2001:db8::ffff\n"},
        {"text/plain; charset=utf-8", "text/plain; charset=utf-8",
         "1.0.0.1----澳大利亚 测试网\nbad----\n2001:db8::2----文档\n"},
    };
    for (const TCase& Case : Cases) {
        const TResult Result = Exchange(FRoutes, "POST", "/v1/lookup", Case.Accept, Body);
        EXPECT_EQ(Result.Status, 200u) << Case.Accept;
        EXPECT_EQ(Result.ContentType, Case.ContentType) << Case.Accept;
        EXPECT_EQ(Result.Body, Case.Body) << Case.Accept;
    }
}

TEST_F(RoutesTest, PostAnnotateAndSummaryAnswerAsTheCommandsWrite)
{
    const std::string Log = "from 1.0.0.1 and 10.1.2.3\nnone 9.9.9.9\n";
    const TResult Annotated = Exchange(FRoutes, "POST", "/v1/annotate", "", Log);
    EXPECT_EQ(Annotated.ContentType, "text/plain; charset=utf-8");
    EXPECT_EQ(Annotated.Body, "from 1.0.0.1[澳大利亚 测试网] and 10.1.2.3[局域网 办公网]\nnone 9.9.9.9\n");

    const TResult Summary = Exchange(FRoutes, "POST", "/v1/summary", "", "1.0.0.1\n1.0.0.2\n1.0.0.1\nx\n");
    EXPECT_EQ(Summary.ContentType, Json);
    EXPECT_EQ(Summary.Body, R"j([{"group":"澳大利亚 测试网","lines":3,"addresses":2,"share":75.0},)j"
                            R"j({"group":"(no address)","lines":1,"addresses":0,"share":25.0},)j"
                            R"j({"group":"(total)","lines":4,"addresses":2,"share":100.0}])j" "\n");
}

TEST_F(RoutesTest, InfoNamesEachFileOfTheSet)
{
    const TResult Info = Exchange(FRoutes, "GET", "/v1/info");
    EXPECT_EQ(Info.Status, 200u);
    const auto Served = FSets.Current();
    const std::string Nodes = std::to_string(Served->Set->Members().back().Mmdb->NodeCount());
    EXPECT_EQ(Info.Body, R"({"databases":[{"file":"QQWry.dat","format":"qqwry","publisher":"Tessarune tests",)"
                         R"("edition":"2026年01月02日","records":2,"loaded":")" + Served->Loaded.front() + R"("},)"
                         R"({"file":"Tessarune.mmdb","format":"mmdb","publisher":"Tessarune tests","edition":"2026-01-01",)"
                         R"("records":)" + Nodes + R"(,"loaded":")" + Served->Loaded.back() + R"("}]})" "\n");
    EXPECT_TRUE(testing::internal::RE::FullMatch(Served->Loaded.front(), "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"))
        << Served->Loaded.front();
}

TEST_F(RoutesTest, PageFilesCarryTheirTypeAndSecurityHeaders)
{
    for (const std::string_view Target : {"/", "/index.html", "/app.js", "/app.css"}) {
        const TResult Page = Exchange(FRoutes, "GET", Target);
        EXPECT_EQ(Page.Status, 200u) << Target;
        EXPECT_NE(Page.Head.find("Cache-Control: no-cache\r\n"), std::string::npos) << Target;
        EXPECT_NE(Page.Head.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << Target;
        EXPECT_NE(Page.Head.find("Content-Security-Policy: default-src 'self'\r\n"), std::string::npos) << Target;
    }
    EXPECT_EQ(Exchange(FRoutes, "GET", "/").ContentType, "text/html; charset=utf-8");
    EXPECT_EQ(Exchange(FRoutes, "GET", "/app.js").ContentType, "text/javascript; charset=utf-8");
    EXPECT_EQ(Exchange(FRoutes, "GET", "/app.css").ContentType, "text/css; charset=utf-8");
    EXPECT_EQ(Exchange(FRoutes, "GET", "/v1/health").Head.find("Content-Security-Policy"), std::string::npos);
}

TEST_F(RoutesTest, CorsHeadersOnlyForTheOriginAllowed)
{
    const std::string Origin = "https://lookup.tessarune.example";
    EXPECT_EQ(Exchange(FRoutes, "GET", "/v1/health").Head.find("Access-Control"), std::string::npos);
    const TRoutes Cors(FSets, {Origin});
    EXPECT_NE(Exchange(Cors, "GET", "/v1/lookup?ip=1.0.0.1").Head.find("Access-Control-Allow-Origin: " + Origin + "\r\n"),
              std::string::npos);
    const TResult Preflight = Exchange(Cors, "OPTIONS", "/v1/lookup");
    EXPECT_EQ(Preflight.Status, 204u);
    EXPECT_NE(Preflight.Head.find("Access-Control-Allow-Methods: GET, HEAD, POST\r\n"), std::string::npos);
    EXPECT_EQ(Exchange(Cors, "OPTIONS", "/nowhere").Status, 404u);
}

TEST_F(RoutesTest, WrongMethodNamesTheMethodsAllowed)
{
    EXPECT_NE(Exchange(FRoutes, "PUT", "/v1/lookup").Head.find("\r\nAllow: GET, HEAD, POST\r\n"), std::string::npos);
    EXPECT_NE(Exchange(FRoutes, "GET", "/v1/summary").Head.find("\r\nAllow: POST\r\n"), std::string::npos);
}

}  // namespace
}  // namespace Tessarune
