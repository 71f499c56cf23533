/*
 * Maps each request's method and path to an answer. Files of the web page, single-address lookups
 * by path or query, set info and health are answered whole. The POST lookup, annotate and summary
 * endpoints get only a status and content type here; Stream later makes their body from the
 * request body's lines. Answer fills a TAnswer that Reset clears, and the caller writes Head
 * before sending any body. Single lookups reuse a locator cached per thread, made again when the
 * reloader's generation changes, while Info and Stream take the set from Current each time.
 */
#include "Routes.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <utility>
#include <vector>

#include "batch/LineSource.h"
#include "batch/LineWork.h"
#include "batch/LocationRows.h"
#include "batch/Locator.h"
#include "batch/Summary.h"
#include "WebPage.h"

namespace Tessarune {

namespace {

constexpr std::string_view JsonType = "application/json";
constexpr std::string_view TextType = "text/plain; charset=utf-8";
// Answer's method check reads these lists by their ends: GET and HEAD are allowed when the list
// starts with "GET", POST when it ends with "POST", so LookupPrefix paths refuse POST and
// /v1/lookup takes all three.
constexpr std::string_view ReadOnly = "GET, HEAD";
constexpr std::string_view LookupMethods = "GET, HEAD, POST";
constexpr std::string_view PostOnly = "POST";
constexpr std::string_view LookupPrefix = "/v1/lookup/";
// A request's body is worked through in blocks smaller than a file's: a
// block's JSON rows are some fourteen times its size, and many requests
// may run at once.
constexpr std::size_t BodyBlockSize = 128 * 1024;

// The formats a POST lookup answers in, by the media type asked for.
struct TMediaFormat {
    std::string_view Type;
    TFormat Format;
    std::string_view ContentType;
};
// Order matters twice: FormatOf returns the first entry whose type matches, and the first entry is
// the answer when nothing in Accept matches.
constexpr std::array MediaFormats = {
    TMediaFormat{"application/x-ndjson", TFormat::Jsonl, "application/x-ndjson; charset=utf-8"},
    TMediaFormat{"application/json", TFormat::Jsonl, "application/x-ndjson; charset=utf-8"},
    TMediaFormat{"*/*", TFormat::Jsonl, "application/x-ndjson; charset=utf-8"},
    TMediaFormat{"text/csv", TFormat::Csv, "text/csv; charset=utf-8"},
    TMediaFormat{"text/tab-separated-values", TFormat::Tsv, "text/tab-separated-values; charset=utf-8"},
    TMediaFormat{"text/plain", TFormat::Text, TextType},
};

std::string_view Trimmed(std::string_view AText)
{
    // Only spaces and tabs are removed, the whitespace allowed around media type parameters.
    while (!AText.empty() && (AText.front() == ' ' || AText.front() == '\t'))
        AText.remove_prefix(1);
    while (!AText.empty() && (AText.back() == ' ' || AText.back() == '\t'))
        AText.remove_suffix(1);
    return AText;
}

bool SameLetters(std::string_view A, std::string_view B)
{
    // Bytes compare equal when they are identical or equal once bit 0x20 is set in both, which
    // makes ASCII letters match regardless of case.
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if ((A[I] | 0x20) != (B[I] | 0x20) && A[I] != B[I])
            return false;
    return true;
}

// The first media type of AAccept that is known, in the order given (JSON
// Lines where none is).
const TMediaFormat& FormatOf(std::string_view AAccept)
{
    // Each comma-separated type is tried in the client's order; q values are ignored along with
    // all parameters. For "text/csv;q=0.1, application/json" the first type, text/csv, already
    // matches, so the answer is CSV.
    while (!AAccept.empty()) {
        const std::size_t Comma = AAccept.find(',');
        std::string_view Type = AAccept.substr(0, Comma);
        Type = Trimmed(Type.substr(0, Type.find(';')));
        for (const TMediaFormat& Format : MediaFormats)
            if (SameLetters(Type, Format.Type))
                return Format;
        // With no comma left the whole rest is dropped, ending the loop after the last type.
        AAccept.remove_prefix(Comma == std::string_view::npos ? AAccept.size() : Comma + 1);
    }
    return MediaFormats.front();
}

// A JSON object of texts, as a JSON Lines row (with its LF).
void JsonObject(std::string& AOutput, const std::vector<std::string>& ANames, const std::vector<TCell>& ACells)
{
    // The row goes through the same writer as lookup rows, so error and info objects are escaped
    // as those are.
    TLineBuffer Row;
    TRowWriter(TFormat::Jsonl, ANames).Row(Row, ACells);
    AOutput.append(Row.View());
}

// What a thread keeps for looking up single addresses: the locator and
// rows of the set in use, made again when another set is swapped in.
struct TThreadLookup {
    std::shared_ptr<const TServedSet> Served;
    std::optional<TLocator> Locator;
    std::optional<TLocationRows> Rows;
    TLineBuffer Row;

    // Comparing generations avoids taking the shared pointer on every request; only a swapped-in
    // set costs a load of Current and a new locator.
    void Use(const TReloader& ASets)
    {
        if (Served && Served->Generation == ASets.Generation())
            return;
        // Both are reset before Served is replaced, so they are gone while the old set is still
        // held here.
        Rows.reset();
        Locator.reset();
        Served = ASets.Current();
        Locator.emplace(*Served->Set);
        Rows.emplace(TLocationRowOptions{TFormat::Jsonl, AllLocationFields(), TTextEncoding::Utf8});
    }
};

}  // namespace

void TAnswer::Reset()
{
    Status = 200;
    // ContentType and Allow point at static text, so clearing them frees nothing; Body is cleared
    // rather than replaced to keep its capacity.
    ContentType = {};
    Body.clear();
    Allow = {};
    Page = false;
    Preflight = false;
    Work = TBodyWork::None;
    Format = TFormat::Jsonl;
}

TRoutes::TRoutes(const TReloader& ASets, TRouteOptions AOptions) : FSets(ASets), FOptions(std::move(AOptions)) {}

void TRoutes::Fail(TAnswer& AAnswer, unsigned AStatus, std::string_view AMessage)
{
    AAnswer.Status = AStatus;
    AAnswer.ContentType = JsonType;
    AAnswer.Body.clear();
    // A POST refused after Post set its work must not be streamed, so Work goes back to None.
    AAnswer.Work = TBodyWork::None;
    JsonObject(AAnswer.Body, {"error"}, {{AMessage}});
}

void TRoutes::Answer(const TRequestHead& AHead, TAnswer& AAnswer) const
{
    AAnswer.Reset();
    const std::size_t Query = AHead.Target.find('?');
    const std::string_view Path = AHead.Target.substr(0, Query);
    const std::string_view Arguments = Query == std::string_view::npos ? "" : AHead.Target.substr(Query + 1);
    const bool Get = AHead.Method == "GET" || AHead.Method == "HEAD";
    const bool Post = AHead.Method == "POST";

    // Each path: the methods it takes, and what it does for each.
    std::string_view Allow;
    TBodyWork Work = TBodyWork::None;
    const TPageFile* Page = nullptr;
    // The loop keeps the last matching file; "/" serves /index.html.
    for (const TPageFile& File : PageFiles())
        if (Path == File.Path || (Path == "/" && File.Path == "/index.html"))
            Page = &File;
    if (Page)
        Allow = ReadOnly;
    else if (Path == "/v1/lookup")
        Allow = LookupMethods, Work = TBodyWork::Lookup;
    else if (Path.starts_with(LookupPrefix) || Path == "/v1/info" || Path == "/v1/health")
        Allow = ReadOnly;
    else if (Path == "/v1/annotate")
        Allow = PostOnly, Work = TBodyWork::Annotate;
    else if (Path == "/v1/summary")
        Allow = PostOnly, Work = TBodyWork::Summary;
    if (Allow.empty())
        return Fail(AAnswer, 404, "no such path");
    AAnswer.Allow = Allow;
    // A preflight is answered before the method check, and only when CORS is on; otherwise OPTIONS
    // falls through to 405.
    if (AHead.Method == "OPTIONS" && !FOptions.AllowOrigin.empty()) {
        AAnswer.Status = 204;
        AAnswer.Preflight = true;
        return;
    }
    if (!(Get && Allow.starts_with("GET")) && !(Post && Allow.ends_with("POST")))
        return Fail(AAnswer, 405, "method not allowed");
    // Post only sets the work, format and content type; the body is left empty for Stream.
    if (Post)
        return this->Post(Work, AHead.Accept, AAnswer);
    if (Page) {
        AAnswer.Page = true;
        AAnswer.ContentType = Page->ContentType;
        AAnswer.Body.assign(Page->Bytes);
    } else if (Path == "/v1/lookup") {
        LookupQuery(Arguments, AAnswer);
    } else if (Path.starts_with(LookupPrefix)) {
        // The path after /v1/lookup/ is decoded whole: "/v1/lookup/%3A%3A1" looks up "::1".
        const std::optional<std::string> Text = PercentDecoded(Path.substr(LookupPrefix.size()));
        if (!Text)
            return Fail(AAnswer, 400, "malformed percent escape");
        Lookup(*Text, AAnswer);
    } else if (Path == "/v1/info") {
        Info(AAnswer);
    } else {
        AAnswer.ContentType = JsonType;
        AAnswer.Body = "{\"status\":\"ok\"}\n";
    }
}

void TRoutes::LookupQuery(std::string_view AQuery, TAnswer& AAnswer) const
{
    std::string_view Value;
    while (!AQuery.empty()) {
        const std::size_t And = AQuery.find('&');
        const std::string_view Pair = AQuery.substr(0, And);
        // Only the first "ip=" pair counts. With none, Value stays empty, decodes to an empty
        // text, and Lookup answers 400.
        if (Pair.starts_with("ip=")) {
            Value = Pair.substr(3);
            break;
        }
        AQuery.remove_prefix(And == std::string_view::npos ? AQuery.size() : And + 1);
    }
    const std::optional<std::string> Text = PercentDecoded(Value);
    if (!Text)
        return Fail(AAnswer, 400, "malformed percent escape");
    Lookup(*Text, AAnswer);
}

void TRoutes::Lookup(std::string_view AText, TAnswer& AAnswer) const
{
    // thread_local keeps one locator per thread, so concurrent lookups share no mutable state and
    // need no lock.
    thread_local TThreadLookup Thread;
    Thread.Use(FSets);
    const TLocation& Location = Thread.Locator->Find(AText, Thread.Rows->NeedsRecord());
    // The address is looked up before the empty check, so Find must accept an empty text; either
    // case is answered with the input echoed.
    if (AText.empty() || Location.Reason == NotAnAddress) {
        AAnswer.Status = 400;
        AAnswer.ContentType = JsonType;
        JsonObject(AAnswer.Body, {"error", "input"}, {{NotAnAddress}, {AText}});
        return;
    }
    Thread.Row.Clear();
    Thread.Rows->Write(Thread.Row, AText, Location);
    AAnswer.ContentType = JsonType;
    AAnswer.Body.assign(Thread.Row.View());
}

void TRoutes::Info(TAnswer& AAnswer) const
{
    const std::shared_ptr<const TServedSet> Served = FSets.Current();
    std::string Rows;
    // Loaded has one time per member, filled when the set was swapped in, so Loaded[I] matches
    // Members[I].
    const auto& Members = Served->Set->Members();
    for (std::size_t I = 0; I < Members.size(); ++I) {
        const TSetMember& Member = Members[I];
        // An MMDB file reports its node count and a QQWry file its record count, both under
        // "records".
        const std::string Records =
            std::to_string(Member.Mmdb ? std::uint64_t{Member.Mmdb->NodeCount()} : Member.QQWry->RecCount());
        const std::string Publisher = Member.Publisher();
        const std::string Edition = Member.Edition();
        // The file's name alone: where it lies on the server is none of the client's business.
        const std::string Name = std::filesystem::path(Member.File).filename().string();
        JsonObject(Rows, {"file", "format", "publisher", "edition", "records", "loaded"},
                   {{Name}, {Member.Mmdb ? "mmdb" : "qqwry"}, {Publisher}, {Edition}, {Records, true},
                    {Served->Loaded[I]}});
    }
    // Each row's JSON holds no line break: the breaks between them become commas.
    if (!Rows.empty())
        Rows.pop_back();
    for (char& Char : Rows)
        if (Char == '\n')
            Char = ',';
    AAnswer.ContentType = JsonType;
    AAnswer.Body = "{\"databases\":[" + Rows + "]}\n";
}

void TRoutes::Post(TBodyWork AWork, std::string_view AAccept, TAnswer& AAnswer) const
{
    AAnswer.Work = AWork;
    switch (AWork) {
    case TBodyWork::Lookup: {
        // Only lookup negotiates its format; annotate always answers in plain text and summary in
        // JSON.
        const TMediaFormat& Format = FormatOf(AAccept);
        AAnswer.Format = Format.Format;
        AAnswer.ContentType = Format.ContentType;
        break;
    }
    case TBodyWork::Annotate:
        AAnswer.ContentType = TextType;
        break;
    default:
        AAnswer.ContentType = JsonType;
        break;
    }
}

void TRoutes::Stream(const TAnswer& AAnswer, std::FILE* ABody, TLineSink& AOutput, unsigned AThreads) const
{
    // The set is taken once, so a reload during a long body leaves this stream on the set it began
    // with.
    const std::shared_ptr<const TServedSet> Served = FSets.Current();
    TStreamLines Lines(ABody, false, BodyBlockSize);
    switch (AAnswer.Work) {
    case TBodyWork::Lookup:
        Lines.SkipByteOrderMark();
        LookupLines(Served->Set, Lines, AOutput, AThreads, {AAnswer.Format, AllLocationFields(), TTextEncoding::Utf8});
        break;
    case TBodyWork::Annotate:
        AnnotateLines(*Served->Set, Lines, AOutput, {}, AThreads);
        break;
    case TBodyWork::Summary: {
        Lines.SkipByteOrderMark();
        // The summary reads every line before writing anything, so its answer goes out as a single
        // write at the end.
        TSummary Summary(*Served->Set, {});
        Summary.Count(Lines);
        TLineBuffer Output;
        WriteSummary(Output, TSummaryFormat::Json, Summary.Rows(DefaultSummaryTop));
        AOutput.Write(Output.View());
        break;
    }
    case TBodyWork::None:
        break;
    }
}

void TRoutes::Head(const TAnswer& AAnswer, std::optional<std::size_t> AContentLength, bool AKeepAlive,
                   std::string& AHead) const
{
    AHead.clear();
    char Status[16];
    // Sixteen bytes hold any unsigned status; to_chars writes no terminator, so only the range up
    // to StatusEnd is appended.
    const auto StatusEnd = std::to_chars(Status, Status + sizeof Status, AAnswer.Status).ptr;
    AHead.append("HTTP/1.1 ").append(Status, StatusEnd).append(" ").append(StatusText(AAnswer.Status)).append("\r\n");
    if (!AAnswer.ContentType.empty())
        AHead.append("Content-Type: ").append(AAnswer.ContentType).append("\r\n");
    if (AContentLength) {
        char Length[24];
        const auto LengthEnd = std::to_chars(Length, Length + sizeof Length, *AContentLength).ptr;
        AHead.append("Content-Length: ").append(Length, LengthEnd).append("\r\n");
    } else {
        AHead.append("Transfer-Encoding: chunked\r\n");
    }
    // Allow is sent only on 405; a preflight carries the same list as Access-Control-Allow-Methods
    // below.
    if (AAnswer.Status == 405)
        AHead.append("Allow: ").append(AAnswer.Allow).append("\r\n");
    if (AAnswer.Page)
        AHead.append("Cache-Control: no-cache\r\n"
                     "X-Content-Type-Options: nosniff\r\n"
                     "Content-Security-Policy: default-src 'self'\r\n");
    // No CORS header at all when no origin is set.
    if (!FOptions.AllowOrigin.empty()) {
        AHead.append("Access-Control-Allow-Origin: ").append(FOptions.AllowOrigin).append("\r\n");
        if (AAnswer.Preflight)
            AHead.append("Access-Control-Allow-Methods: ").append(AAnswer.Allow).append("\r\n")
                .append("Access-Control-Allow-Headers: Content-Type, Accept\r\n"
                        "Access-Control-Max-Age: 600\r\n");
    }
    if (!AKeepAlive)
        AHead.append("Connection: close\r\n");
    AHead.append("\r\n");
}

std::string_view StatusText(unsigned AStatus)
{
    switch (AStatus) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Unlisted statuses still get a valid status line, with "Unknown" as the phrase.
    default: return "Unknown";
    }
}

std::optional<std::string> PercentDecoded(std::string_view AText)
{
    std::string Text;
    Text.reserve(AText.size());
    for (std::size_t I = 0; I < AText.size(); ++I) {
        if (AText[I] != '%') {
            Text += AText[I];
            continue;
        }
        unsigned Value = 0;
        // An escape needs two characters after '%': "%4" at the end of the text is refused.
        if (I + 3 > AText.size())
            return std::nullopt;
        const auto [End, Error] = std::from_chars(AText.data() + I + 1, AText.data() + I + 3, Value, 16);
        // from_chars must consume exactly both characters, so "%4G" stops after one digit and is
        // refused; "%2F" gives '/'.
        if (Error != std::errc() || End != AText.data() + I + 3)
            return std::nullopt;
        Text += static_cast<char>(Value);
        // Skips the two hex digits; the loop's own increment passes the '%'.
        I += 2;
    }
    return Text;
}

}  // namespace Tessarune
