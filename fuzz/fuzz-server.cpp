// Arbitrary bytes as the requests of one connection: parsed by the server's
// parser within its limits, each request answered by the endpoints over a
// small database set built in memory, its body streamed through them; no
// sockets. A refusal is 400, 413 or 431; every answer's head is one block
// of header lines that no request can break.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>

#include "FuzzCheck.h"
#include "mmdb/MmdbWriter.h"
#include "qqwry/QQWryBuilder.h"
#include "Request.h"
#include "Routes.h"

using namespace Tessarune;

namespace {

std::shared_ptr<const TDatabaseSet> SmallSet()
{
    TQQWryBuilder Builder("Tessarune fuzz", "fuzz");
    Builder.Add(0x01000000u, 0x01FFFFFFu, "澳大利亚", " 测试网", 1);
    Builder.Add(0x0A000000u, 0x0AFFFFFFu, "局域网", " 内部网络", 2);
    Builder.Add(0xDF050000u, 0xDF05FFFFu, "中国", " 北京\x1b[31m", 3);
    TMemoryStream QQWryBytes(Builder.Build());
    auto QQWry = std::make_shared<const TQQWryDatabase>(QQWryBytes);

    TMmdbWriter Writer;
    TIPv6Address Start;
    TIPv6Address End;
    StrToIPv6("2001:db8::", Start);
    StrToIPv6("2001:db8::ffff:ffff", End);
    Writer.Insert(Start, End, TMmdbValue::Map({{"country", TMmdbValue::Map({{"names", TMmdbValue::Map({{"zh-CN", TMmdbValue::String("文档")}})}})}}));
    TMmdbMetadata Metadata;
    Metadata.BuildEpoch = 1767225600;
    TMemoryStream MmdbBytes(Writer.Write(Metadata));
    auto Mmdb = std::make_shared<const TMmdbDatabase>(MmdbBytes);
    return std::make_shared<const TDatabaseSet>(
        std::vector<TSetMember>{{"QQWry.dat", QQWry, nullptr}, {"Tessarune.mmdb", nullptr, Mmdb}});
}

// The head's lines: a status line, then header lines, each ending in CR LF,
// one empty line at the end, no lone CR or LF.
void CheckHead(const std::string& AHead)
{
    FUZZ_CHECK(AHead.starts_with("HTTP/1.1 "));
    FUZZ_CHECK(AHead.ends_with("\r\n\r\n"));
    FUZZ_CHECK(AHead.find("\r\n\r\n") == AHead.size() - 4);
    for (std::size_t I = 0; I < AHead.size(); ++I) {
        if (AHead[I] == '\r')
            FUZZ_CHECK(I + 1 < AHead.size() && AHead[I + 1] == '\n');
        if (AHead[I] == '\n')
            FUZZ_CHECK(I > 0 && AHead[I - 1] == '\r');
    }
}

// The body of an answer made from the request's: streamed into AAnswer's.
void Stream(const TRoutes& ARoutes, TAnswer& AAnswer, std::string& ABody)
{
    std::string Out;
    TStringSink Sink(Out);
    // An empty body still needs a byte of memory behind its stream.
    ABody.push_back('\0');
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> Body(fmemopen(ABody.data(), ABody.size() - 1, "r"),
                                                               &std::fclose);
    FUZZ_CHECK(Body != nullptr);
    // Small blocks: quick, and a long line comes in pieces.
    ARoutes.Stream(AAnswer, Body.get(), Sink, 1, 64);
    AAnswer.Body = std::move(Out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    static const TReloader Sets(SmallSet());
    static const TRoutes Routes(Sets, {"https://app.tessarune.example"});
    // Smaller than the server's own, so that inputs reach them.
    static const TRequestLimits Limits{256, 1024, 4096};

    std::string_view Input(reinterpret_cast<const char*>(AData), ASize);
    TRequestTexts Texts;
    TAnswer Answer;
    std::string Head;
    while (!Input.empty()) {
        TRequestParser Parser(Limits, Texts);
        Parser.eager(true);
        Parser.KeepBody(true);
        boost::beast::error_code Error;
        while (!Input.empty() && !Parser.is_done()) {
            const std::size_t Used = Parser.put(boost::asio::buffer(Input.data(), Input.size()), Error);
            Input.remove_prefix(Used);
            if (Error || Used == 0)
                break;
        }
        if (Error && Error != boost::beast::http::error::need_more) {
            const unsigned Status = RefusalStatus(Error);
            FUZZ_CHECK(Status == 400 || Status == 413 || Status == 431);
            TRoutes::Fail(Answer, Status, RefusalMessage(Status));
            Routes.Head(Answer, Answer.Body.size(), false, Head);
            CheckHead(Head);
            break;
        }
        if (!Parser.is_header_done())
            break;
        Routes.Answer(Parser.Head(), Answer);
        FUZZ_CHECK(!StatusText(Answer.Status).empty() && StatusText(Answer.Status) != "Unknown");
        if (Answer.Work != TBodyWork::None)
            Stream(Routes, Answer, Texts.Body);
        Routes.Head(Answer, Answer.Body.size(), Parser.keep_alive(), Head);
        CheckHead(Head);
        if (!Parser.is_done() || !Parser.keep_alive())
            break;
    }
    return 0;
}
