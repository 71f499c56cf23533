// The server's endpoints, each a function from a request to its answer,
// apart from sockets: the server, its tests and its fuzz target drive them
// alike.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "batch/Output.h"
#include "batch/RowWriter.h"
#include "Reloader.h"

namespace Tessarune {

struct TRouteOptions {
    // The origin a browser may call the API from; none when empty, and then
    // no CORS headers at all.
    std::string AllowOrigin;
};

struct TRequestHead {
    std::string_view Method;
    std::string_view Target;
    std::string_view Accept;
};

// What a POST endpoint does with the lines of the request's body.
enum class TBodyWork { None, Lookup, Annotate, Summary };

// An answer: its status and headers, and its body, whole or (Work) made
// from the request's body as it arrives.
struct TAnswer {
    unsigned Status = 200;
    std::string_view ContentType;
    std::string Body;
    std::string_view Allow;  // the methods of the path, for 405 and preflights
    bool Page = false;       // a file of the web page
    bool Preflight = false;  // the answer to a CORS preflight
    TBodyWork Work = TBodyWork::None;
    TFormat Format = TFormat::Jsonl;  // of Work's rows

    // Back to a fresh answer; the body keeps its memory for the next.
    void Reset();
};

class TRoutes {
public:
    TRoutes(const TReloader& ASets, TRouteOptions AOptions);

    // The answer to AHead, into AAnswer; for a request whose body is the
    // work (AAnswer.Work), its status and content type, the body for
    // Stream to make.
    void Answer(const TRequestHead& AHead, TAnswer& AAnswer) const;
    // The body of an answer with Work, from ABody's lines to AOutput, over
    // the set in use when it starts, on AThreads threads. Raises what
    // reading ABody and writing AOutput raise.
    void Stream(const TAnswer& AAnswer, std::FILE* ABody, TLineSink& AOutput, unsigned AThreads) const;

    // The status line and headers of AAnswer, ending in the empty line, into AHead:
    // with Content-Length AContentLength, or chunked when there is none.
    void Head(const TAnswer& AAnswer, std::optional<std::size_t> AContentLength, bool AKeepAlive,
              std::string& AHead) const;

    // An answer of AStatus with the JSON error body {"error":"AMessage"}.
    static void Fail(TAnswer& AAnswer, unsigned AStatus, std::string_view AMessage);

private:
    void Lookup(std::string_view AText, TAnswer& AAnswer) const;
    void LookupQuery(std::string_view AQuery, TAnswer& AAnswer) const;
    void Info(TAnswer& AAnswer) const;
    void Post(TBodyWork AWork, std::string_view AAccept, TAnswer& AAnswer) const;

    const TReloader& FSets;
    TRouteOptions FOptions;
};

// The reason phrase of an HTTP status.
std::string_view StatusText(unsigned AStatus);

// AText with %XX escapes decoded; none when an escape is malformed.
std::optional<std::string> PercentDecoded(std::string_view AText);

}  // namespace Tessarune
