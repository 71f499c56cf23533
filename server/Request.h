// How the server reads a request: Beast's parser within the server's
// limits, keeping only what the endpoints need, the body handed on as it
// arrives. The server, its tests and its fuzz target parse alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "Routes.h"

namespace Tessarune {

struct TRequestLimits {
    std::size_t RequestLine = 8 * 1024;
    std::size_t HeaderBytes = 16 * 1024;
    std::uint64_t BodyBytes = 256 * 1024 * 1024;
};

// The texts of a request, kept by a connection from one request to the
// next so that their memory is reused.
struct TRequestTexts {
    std::string Method;
    std::string Target;
    std::string Accept;
    // The body's bytes parsed and not yet taken; kept only when asked for.
    std::string Body;
};

// One request: its head into texts of the connection's, and its body's
// bytes gathered as they are parsed (or dropped, for an endpoint that has
// no use for them).
class TRequestParser final : public boost::beast::http::basic_parser<true> {
public:
    using error_code = boost::beast::error_code;
    using string_view = boost::beast::string_view;
    using field = boost::beast::http::field;
    using verb = boost::beast::http::verb;

    TRequestParser(const TRequestLimits& ALimits, TRequestTexts& ATexts) : FRequestLine(ALimits.RequestLine), FTexts(ATexts)
    {
        FTexts.Accept.clear();
        FTexts.Body.clear();
        header_limit(static_cast<std::uint32_t>(ALimits.HeaderBytes));
        body_limit(ALimits.BodyBytes);
    }

    TRequestHead Head() const { return {FTexts.Method, FTexts.Target, FTexts.Accept}; }
    int Version() const { return FVersion; }
    bool ExpectsContinue() const { return FContinue; }
    // Whether the request line has been read.
    bool Started() const { return FStarted; }

    void KeepBody(bool AKeep) { FKeepBody = AKeep; }

private:
    void on_request_impl(verb, string_view AMethod, string_view ATarget, int AVersion, error_code& AError) override
    {
        // "METHOD TARGET HTTP/1.1"
        if (AMethod.size() + ATarget.size() + 10 > FRequestLine) {
            AError = boost::beast::http::error::header_limit;
            return;
        }
        FTexts.Method.assign(AMethod.data(), AMethod.size());
        FTexts.Target.assign(ATarget.data(), ATarget.size());
        FVersion = AVersion;
        FStarted = true;
    }
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(field AName, string_view, string_view AValue, error_code&) override
    {
        if (AName == field::accept)
            FTexts.Accept.assign(AValue.data(), AValue.size());
        else if (AName == field::expect)
            FContinue = boost::beast::iequals(AValue, "100-continue");
    }
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(string_view ABody, error_code&) override
    {
        if (FKeepBody)
            FTexts.Body.append(ABody.data(), ABody.size());
        return ABody.size();
    }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view ABody, error_code& AError) override
    {
        return on_body_impl(ABody, AError);
    }
    void on_finish_impl(error_code&) override {}

    std::size_t FRequestLine;
    TRequestTexts& FTexts;
    int FVersion = 11;
    bool FStarted = false;
    bool FContinue = false;
    bool FKeepBody = false;
};

// The status that answers a request the parser refused: 431 for a request
// line or header block past its bound, 413 for a body past its bound, else
// 400.
inline unsigned RefusalStatus(const boost::beast::error_code& AError)
{
    if (AError == boost::beast::http::error::header_limit)
        return 431;
    if (AError == boost::beast::http::error::body_limit)
        return 413;
    return 400;
}

// The message of that refusal.
inline std::string_view RefusalMessage(unsigned AStatus)
{
    switch (AStatus) {
    case 431: return "request line or header block too large";
    case 413: return "request body too large";
    default: return "malformed request";
    }
}

}  // namespace Tessarune
