"""tessarune-cli serve from the outside: each endpoint's answers beside what
tessarune-cli writes for the same text, the bounds it puts on requests,
reloading its databases while it is busy, stopping, and its log.

ctest runs it with /usr/bin/python3 -m pytest; see conftest.py."""

import datetime
import http.client
import json
import os
import random
import re
import shutil
import signal
import socket
import threading
import time

import pytest

from conftest import (PATIENCE, SAMPLES, WEB_FOLDER, body_of, db_options, dechunk, pack, read_response,
                      read_until_closed, run_cli, status_of)

# Lines as clients send them: a byte order mark, CRLF, empty lines, lines that
# are no address, bytes that are no UTF-8, IPv6, an address in no range, and
# a last line without its line break.
MIXED_LINES = (b"\xef\xbb\xbf1.0.0.1\n"
               b"8.8.8.8\r\n"
               b"\n"
               b"not an address\n"
               b"2001:4860:4860::8888\n"
               b"4000::1\n"
               b"bad \xff\xfe bytes, \"quoted\"\n"
               b"\r\n"
               b"  9.9.9.9\t\n"
               b"::ffff:1.0.0.1\n"
               b"1.1.1.1")


def cli(*command: str, input: bytes) -> bytes:
    return run_cli(*command, *db_options(SAMPLES), input=input)


def cli_row(text: bytes) -> bytes:
    """The JSON Lines row tessarune-cli lookup writes for one line."""
    return cli("lookup", "--format", "jsonl", input=text + b"\n")


def random_lines(count: int, seed: int) -> bytes:
    """Random IPv4 lines, every tenth an IPv6 one of the sample's networks."""
    generator = random.Random(seed)
    lines = []
    for number in range(count):
        if number % 10 == 9:
            lines.append(f"2001:4860:{generator.randrange(0x4800, 0x4900):x}::{generator.randrange(1 << 16):x}")
        else:
            lines.append(".".join(str(generator.randrange(256)) for _ in range(4)))
    return ("\n".join(lines) + "\n").encode()


def media_type(response) -> tuple[str, str]:
    return response.headers.get_content_type(), (response.headers.get_content_charset() or "").lower()


# ---- GET /v1/lookup ---------------------------------------------------------

# Target, and the line tessarune-cli lookup answers the same way.
ADDRESS_TARGETS = [
    ("/v1/lookup?ip=1.0.0.1", b"1.0.0.1"),
    ("/v1/lookup/8.8.8.8", b"8.8.8.8"),
    ("/v1/lookup?ip=2001:4860:4860::8888", b"2001:4860:4860::8888"),
    ("/v1/lookup/2001%3A4860%3A4860%3A%3A8888", b"2001:4860:4860::8888"),
    ("/v1/lookup?ip=%3A%3Affff%3A1.0.0.1", b"::ffff:1.0.0.1"),
    ("/v1/lookup?ip=%228%22.%228%22.%228%22.%228%22", b'"8"."8"."8"."8"'),
    ("/v1/lookup?ip=0x7f.0.0.1", b"0x7f.0.0.1"),
    ("/v1/lookup?from=a&ip=9.9.9.9&then=b", b"9.9.9.9"),
    ("/v1/lookup?ip=4000::1", b"4000::1"),
    ("/v1/lookup/4000%3A%3A1", b"4000::1"),
    ("/v1/lookup?ip=%201.0.0.1%09", b" 1.0.0.1\t"),
    ("/v1/lookup/1.0.0.1%00", b"1.0.0.1\x00"),
    ("/v1/lookup?ip=fe80%3A%3A1%25eth0", b"fe80::1%eth0"),
]


@pytest.mark.parametrize("target,line", ADDRESS_TARGETS)
def test_get_lookup_answers_the_row_the_tool_writes(sample_server, target, line):
    response = sample_server.request("GET", target)
    assert response.status == 200, response
    assert media_type(response)[0] == "application/json"
    assert response.body == cli_row(line)


def test_an_address_in_no_range_is_found_false(sample_server):
    row = sample_server.request("GET", "/v1/lookup?ip=4000::1").json()
    assert row["found"] is False and row["input"] == "4000::1"


NOT_ADDRESS_TARGETS = [
    ("/v1/lookup?ip=foo", b"foo"),
    ("/v1/lookup/not%20an%20address", b"not an address"),
    ("/v1/lookup?ip=1.0.0.1.5", b"1.0.0.1.5"),
    ("/v1/lookup?ip=%E4%B8%AD%E6%96%87", "中文".encode()),
    ("/v1/lookup/%FF%FE1.0.0.1", b"\xff\xfe1.0.0.1"),
    ("/v1/lookup?ip=%00", b"\x00"),
    ("/v1/lookup?ip=%5B2001%3Adb8%3A%3A1%5D", b"[2001:db8::1]"),
    ("/v1/lookup?ip=1.0.0.1%2B", b"1.0.0.1+"),
    ("/v1/lookup?ip=", b""),
    ("/v1/lookup", b""),
    ("/v1/lookup?address=1.0.0.1", b""),
]


@pytest.mark.parametrize("target,line", NOT_ADDRESS_TARGETS)
def test_get_lookup_of_no_address_is_400_naming_it(sample_server, target, line):
    response = sample_server.request("GET", target)
    assert response.status == 400, response
    expected_input = json.loads(cli_row(line))["input"]
    assert response.json() == {"error": "not an address", "input": expected_input}


# ---- POST /v1/lookup --------------------------------------------------------

# Accept, tessarune-cli lookup's --format, the answer's media type.
ACCEPT_FORMATS = [
    (None, "jsonl", "application/x-ndjson"),
    ("*/*", "jsonl", "application/x-ndjson"),
    ("application/json", "jsonl", "application/x-ndjson"),
    ("application/x-ndjson", "jsonl", "application/x-ndjson"),
    ("text/csv", "csv", "text/csv"),
    ("text/tab-separated-values", "tsv", "text/tab-separated-values"),
    ("text/plain", "text", "text/plain"),
    ("text/csv; charset=utf-8", "csv", "text/csv"),
    ("text/plain, */*;q=0.8", "text", "text/plain"),
]


@pytest.mark.parametrize("accept,format,media", ACCEPT_FORMATS)
def test_post_lookup_writes_the_tools_rows_in_the_accepted_format(sample_server, accept, format, media):
    headers = {"Accept": accept} if accept else {}
    response = sample_server.request("POST", "/v1/lookup", MIXED_LINES, headers)
    assert response.status == 200, response
    assert media_type(response) == (media, "utf-8")
    assert response.headers["Transfer-Encoding"] == "chunked"
    assert response.body == cli("lookup", "--format", format, input=MIXED_LINES)


@pytest.mark.parametrize("lines", [b"", b"\n", random_lines(150_000, 20261216), b"8.8.8.8 " * 40_000 + b"\n1.0.0.1"],
                         ids=["empty", "one-empty-line", "many", "a-long-line"])
@pytest.mark.parametrize("format,accept", [("jsonl", "application/x-ndjson"), ("text", "text/plain"),
                                           ("csv", "text/csv")])
def test_post_lookup_of_any_length_is_the_tools_output(sample_server, lines, format, accept):
    response = sample_server.request("POST", "/v1/lookup", lines, {"Accept": accept})
    assert response.status == 200, response
    assert response.body == cli("lookup", "--format", format, input=lines)


def test_post_lookup_in_chunks_is_the_same(sample_server):
    lines = random_lines(5000, 7)
    pieces = [lines[start:start + 1000] for start in range(0, len(lines), 1000)]  # cuts lines apart
    connection = sample_server.connect()
    try:
        connection.request("POST", "/v1/lookup", body=iter(pieces), encode_chunked=True,
                           headers={"Transfer-Encoding": "chunked", "Accept": "text/plain"})
        answer = connection.getresponse()
        assert answer.status == 200
        assert answer.read() == cli("lookup", input=lines)
    finally:
        connection.close()


# ---- annotate, summary --------------------------------------------------------

LOG = ("1.0.0.1 - - [16/Dec/2026:06:00:00 +0000] \"GET /a HTTP/1.1\" 200 5 \"-\" via 8.8.8.8\n"
       "2001:4860:4860::8888 - - [16/Dec/2026:06:00:01 +0000] \"GET /b HTTP/1.1\" 404 0\r\n"
       "\n"
       "no address on this line, 1.2.3 either\n"
       "10.0.0.1,9.9.9.9;[4000::1]\n"
       "中文 1.1.1.1 中文\n").encode() + b"bad \xff bytes 1.0.0.1 \x00 end"


@pytest.mark.parametrize("text", [LOG, LOG * 3000, b""], ids=["log", "long-log", "empty"])
def test_annotate_writes_the_text_back_as_the_tool_does(sample_server, text):
    response = sample_server.request("POST", "/v1/annotate", text)
    assert response.status == 200, response
    assert media_type(response) == ("text/plain", "utf-8")
    assert response.body == cli("annotate", input=text)


@pytest.mark.parametrize("text", [MIXED_LINES, b"", random_lines(20_000, 3)], ids=["mixed", "empty", "many"])
def test_summary_is_the_tools_json(sample_server, text):
    response = sample_server.request("POST", "/v1/summary", text)
    assert response.status == 200, response
    assert media_type(response)[0] == "application/json"
    assert response.body == cli("summary", "--format", "json", input=text)


# ---- info, health, the page ---------------------------------------------------

def cli_info(path: str) -> dict:
    text = run_cli("info", "--db", path).decode()
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


def test_info_describes_each_file_and_when_it_was_loaded(start_server):
    before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    server = start_server(*db_options(SAMPLES), "--quiet")
    databases = server.request("GET", "/v1/info").json()["databases"]
    after = datetime.datetime.now(datetime.timezone.utc)

    assert [os.path.basename(entry["file"]) for entry in databases] == ["QQWry.dat", "Tessarune.mmdb"]
    assert [entry["format"] for entry in databases] == ["qqwry", "mmdb"]
    qqwry, mmdb = cli_info(SAMPLES[0]), cli_info(SAMPLES[1])
    assert databases[0]["publisher"] == qqwry["publisher"]
    assert databases[0]["edition"] == qqwry["edition"]
    assert databases[0]["records"] == int(qqwry["records"])
    assert databases[1]["publisher"] == mmdb["description"]
    assert isinstance(databases[1]["records"], int) and databases[1]["records"] > 0
    assert databases[1]["edition"]
    for entry in databases:
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", entry["loaded"]), entry
        loaded = datetime.datetime.strptime(entry["loaded"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
        assert before <= loaded <= after, (entry["loaded"], before, after)


def test_the_databases_can_come_from_the_environment(start_server):
    """As the system service names them."""
    server = start_server("--quiet", environment={"TESSARUNE_DB": ":".join(SAMPLES)})
    assert server.database_count == 2
    assert server.request("GET", "/v1/lookup/2001:4860:4860::8888").body == cli_row(b"2001:4860:4860::8888")


def test_health(sample_server):
    response = sample_server.request("GET", "/v1/health")
    assert response.status == 200 and response.json() == {"status": "ok"}
    head = sample_server.request("HEAD", "/v1/health")
    assert head.status == 200 and head.body == b""


PAGE_FILES = [
    ("/", "index.html", {"text/html"}),
    ("/index.html", "index.html", {"text/html"}),
    ("/app.js", "app.js", {"text/javascript", "application/javascript"}),
    ("/app.css", "app.css", {"text/css"}),
]


@pytest.mark.parametrize("target,name,media", PAGE_FILES)
def test_page_files_are_served_with_their_type_and_guards(sample_server, target, name, media):
    response = sample_server.request("GET", target)
    assert response.status == 200, response
    assert response.body == (WEB_FOLDER / name).read_bytes()
    assert media_type(response)[0] in media
    assert "no-cache" in response.headers["Cache-Control"]
    assert response.headers["X-Content-Type-Options"] == "nosniff"
    assert "default-src 'self'" in response.headers["Content-Security-Policy"]


# ---- errors, keep-alive, CORS ---------------------------------------------------

# Method, target, the statuses allowed, the methods Allow must name.
WRONG_REQUESTS = [
    ("GET", "/nope", {404}, None),
    ("GET", "/v1", {404}, None),
    ("GET", "/v1/lookupx?ip=1.0.0.1", {404}, None),
    ("GET", "/app.js.map", {404}, None),
    ("GET", "/../../../../etc/passwd", {400, 404}, None),
    ("GET", "/app.js/../../../../etc/passwd", {400, 404}, None),
    ("GET", "/%2e%2e/%2e%2e/etc/passwd", {400, 404}, None),
    ("GET", "/v1/lookup?ip=1.0.0.1%zz", {400}, None),
    ("GET", "/v1/lookup/%", {400}, None),
    ("DELETE", "/v1/lookup", {405}, {"GET", "POST"}),
    ("POST", "/v1/lookup/1.0.0.1", {405}, {"GET"}),
    ("POST", "/v1/health", {405}, {"GET", "HEAD"}),
    ("PUT", "/v1/info", {405}, {"GET"}),
    ("GET", "/v1/annotate", {405}, {"POST"}),
    ("GET", "/v1/summary", {405}, {"POST"}),
    ("POST", "/app.css", {405}, {"GET"}),
]


@pytest.mark.parametrize("method,target,statuses,allow", WRONG_REQUESTS)
def test_wrong_requests_get_json_errors(sample_server, method, target, statuses, allow):
    response = sample_server.request(method, target, b"1.0.0.1\n" if method in ("POST", "PUT") else None)
    assert response.status in statuses, response
    assert isinstance(response.json()["error"], str)
    assert b"root:" not in response.body
    if allow:
        named = {method.strip() for method in response.headers["Allow"].split(",")}
        assert allow <= named, response.headers["Allow"]


def test_keep_alive_serves_requests_on_one_connection(sample_server):
    connection = sample_server.connect()
    try:
        statuses, sockets = [], []
        # Refused requests with bodies among them: each body must be read away.
        for method, target, body in [("GET", "/v1/health", None), ("POST", "/v1/lookup", MIXED_LINES),
                                     ("GET", "/v1/lookup/1.0.0.1", None), ("POST", "/nope", MIXED_LINES),
                                     ("PUT", "/v1/info", MIXED_LINES * 50), ("GET", "/v1/info", None)]:
            statuses.append(sample_server.request(method, target, body, connection=connection).status)
            sockets.append(connection.sock)
        assert statuses == [200, 200, 200, 404, 405, 200]
        assert sockets[0] is not None and all(open is sockets[0] for open in sockets), \
            "the server closed a kept-alive connection"
    finally:
        connection.close()


def test_connection_close_is_honoured(sample_server):
    with sample_server.socket() as raw:
        raw.sendall(b"GET /v1/health HTTP/1.1\r\nHost: tessarune.test\r\nConnection: close\r\n\r\n")
        received = read_until_closed(raw)
    assert status_of(received) == 200 and json.loads(body_of(received)) == {"status": "ok"}


PREFLIGHT = {"Origin": "https://console.tessarune.example", "Access-Control-Request-Method": "POST",
             "Access-Control-Request-Headers": "Content-Type"}


def test_no_cors_headers_unless_an_origin_is_allowed(sample_server):
    for method, target in [("GET", "/v1/health"), ("OPTIONS", "/v1/lookup"), ("POST", "/v1/lookup")]:
        response = sample_server.request(method, target, b"1.0.0.1\n" if method == "POST" else None, PREFLIGHT)
        assert not [name for name in response.headers if name.lower().startswith("access-control-")], response


def test_an_allowed_origin_gets_cors_headers_and_preflight(start_server):
    origin = "https://console.tessarune.example"
    server = start_server(*db_options(SAMPLES), "--quiet", "--allow-origin", origin)
    for method, target, body in [("GET", "/v1/health", None), ("GET", "/v1/lookup/1.0.0.1", None),
                                 ("POST", "/v1/lookup", b"1.0.0.1\n"), ("GET", "/nope", None)]:
        response = server.request(method, target, body, {"Origin": origin})
        assert response.headers["Access-Control-Allow-Origin"] == origin, response
    preflight = server.request("OPTIONS", "/v1/lookup", None, PREFLIGHT)
    assert preflight.status in (200, 204), preflight
    assert preflight.headers["Access-Control-Allow-Origin"] == origin
    assert "POST" in preflight.headers["Access-Control-Allow-Methods"]


# ---- bounds ---------------------------------------------------------------------

def assert_answer(received: bytes, status: int):
    """That a raw answer has the status, and is a JSON error if it is one."""
    assert status_of(received) == status, received[:300]
    if status >= 400:
        head, _, body = received.partition(b"\r\n\r\n")
        assert re.search(rb"(?im)^content-type: application/json", head), head
        assert isinstance(json.loads(body)["error"], str)


def request_line_of(length: int) -> bytes:
    start = b"GET /v1/lookup?ip=1.0.0.1&pad="
    end = b" HTTP/1.1"
    return start + b"x" * (length - len(start) - len(end)) + end


@pytest.mark.parametrize("options,length,status", [
    ([], 7000, 200), ([], 9000, 431),
    (["--max-request-line", "1024"], 900, 200), (["--max-request-line", "1024"], 1200, 431),
])
def test_request_line_past_its_bound_is_431(start_server, options, length, status):
    server = start_server(*db_options(SAMPLES[:1]), "--quiet", *options)
    received = server.exchange(request_line_of(length) + b"\r\nHost: tessarune.test\r\nConnection: close\r\n\r\n")
    assert_answer(received, status)
    assert server.request("GET", "/v1/health").status == 200


# Sizes of the header lines, each "X-Pad-NN: yyy...\r\n"; one long line is no
# long request line.
@pytest.mark.parametrize("options,sizes,status", [
    ([], [1000] * 15, 200), ([], [1000] * 17, 431), ([], [10_000], 200), ([], [17_000], 431),
    (["--max-header-bytes", "4096"], [1000] * 3, 200), (["--max-header-bytes", "4096"], [1000] * 5, 431),
])
def test_header_block_past_its_bound_is_431(start_server, options, sizes, status):
    server = start_server(*db_options(SAMPLES[:1]), "--quiet", *options)
    headers = b"".join(b"X-Pad-%02d: %s\r\n" % (number, b"y" * (size - 14)) for number, size in enumerate(sizes))
    received = server.exchange(b"GET /v1/health HTTP/1.1\r\nHost: tessarune.test\r\nConnection: close\r\n"
                               + headers + b"\r\n")
    assert_answer(received, status)
    assert server.request("GET", "/v1/health").status == 200


def chunked(body: bytes, size: int) -> bytes:
    pieces = [body[start:start + size] for start in range(0, len(body), size)]
    return b"".join(b"%x\r\n%s\r\n" % (len(piece), piece) for piece in pieces) + b"0\r\n\r\n"


# 8 bytes a line; the bound is 1000 bytes.
@pytest.mark.parametrize("framing,lines,status", [
    ("length", 124, 200), ("length", 126, 413),
    ("chunked", 124, 200), ("chunked", 126, 413),
])
def test_body_past_its_bound_is_413(start_server, framing, lines, status):
    server = start_server(*db_options(SAMPLES[:1]), "--quiet", "--max-body-bytes", "1000")
    body = b"1.0.0.1\n" * lines
    head = b"POST /v1/lookup HTTP/1.1\r\nHost: tessarune.test\r\nAccept: text/plain\r\nConnection: close\r\n"
    if framing == "length":
        request = head + b"Content-Length: %d\r\n\r\n" % len(body) + body
    else:
        request = head + b"Transfer-Encoding: chunked\r\n\r\n" + chunked(body, 100)
    assert_answer(server.exchange(request), status)
    assert server.request("GET", "/v1/health").status == 200


def test_a_body_announced_too_long_is_413_before_it_is_sent(start_server):
    server = start_server(*db_options(SAMPLES[:1]), "--quiet", "--max-body-bytes", "1000")
    with server.socket() as raw:
        raw.sendall(b"POST /v1/lookup HTTP/1.1\r\nHost: tessarune.test\r\nContent-Length: 1000000000000\r\n\r\n")
        received = read_response(raw)
    assert_answer(received, 413)


MALFORMED = [
    b"garbage\r\n\r\n",
    b"GET /v1/health HTTP/1.x\r\nHost: tessarune.test\r\n\r\n",
    b"GET /v1/health HTTQ/1.1\r\nHost: tessarune.test\r\n\r\n",
    b"GET /v1/health HTTP/1.1\r\nHost: tessarune.test\r\nno colon on this line\r\n\r\n",
    b"GET /v1/he\x00alth HTTP/1.1\r\nHost: tessarune.test\r\n\r\n",
    b"POST /v1/lookup HTTP/1.1\r\nHost: tessarune.test\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n1.0.0.1\r\n0\r\n\r\n",
    b"POST /v1/lookup HTTP/1.1\r\nHost: tessarune.test\r\nTransfer-Encoding: chunked\r\n\r\n"
    b"100000000000000000000\r\n1.0.0.1\r\n0\r\n\r\n",
    b"POST /v1/lookup HTTP/1.1\r\nHost: tessarune.test\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n1.0.0.1\r\n0\r\n\r\n",
    b"POST /v1/lookup HTTP/1.1\r\nHost: tessarune.test\r\nContent-Length: 8\r\nContent-Length: 9\r\n\r\n1.0.0.1\n",
    b"POST /v1/lookup HTTP/1.1\r\nHost: tessarune.test\r\nContent-Length: -8\r\n\r\n1.0.0.1\n",
    b"POST /v1/lookup HTTP/1.1\r\nHost: tessarune.test\r\nContent-Length: 8x\r\n\r\n1.0.0.1\n",
]


@pytest.mark.parametrize("request_bytes", MALFORMED, ids=range(len(MALFORMED)))
def test_malformed_requests_are_400_and_the_server_goes_on(sample_server, request_bytes):
    assert_answer(sample_server.exchange(request_bytes), 400)
    assert sample_server.request("GET", "/v1/health").status == 200


def test_connections_past_the_cap_get_503(start_server):
    server = start_server(*db_options(SAMPLES[:1]), "--quiet", "--max-connections", "3")
    held = [server.connect() for _ in range(3)]
    try:
        for connection in held:
            assert server.request("GET", "/v1/health", connection=connection).status == 200
        assert_answer(server.exchange(b"GET /v1/health HTTP/1.1\r\nHost: tessarune.test\r\n\r\n"), 503)
        held.pop().close()
        assert answers_within_patience(server)
    finally:
        for connection in held:
            connection.close()


def answers_within_patience(server) -> bool:
    """Whether the server answers a new connection before long: a
    connection just closed may take a moment to leave its count."""
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        if status_of(server.exchange(b"GET /v1/health HTTP/1.1\r\nHost: t.test\r\nConnection: close\r\n\r\n")) == 200:
            return True
        time.sleep(0.1)
    return False


def closed_by_server(raw: socket.socket) -> bool:
    """Whether the server closes the connection while we wait (for the rest
    of an answer, then for the end)."""
    try:
        while raw.recv(65536):
            pass
        return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def test_an_idle_kept_alive_connection_is_closed_after_the_timeout(start_server):
    server = start_server(*db_options(SAMPLES[:1]), "--quiet", "--timeout", "1")
    with server.socket(timeout=PATIENCE) as raw:
        raw.sendall(b"GET /v1/health HTTP/1.1\r\nHost: tessarune.test\r\n\r\n")
        assert status_of(raw.recv(65536)) == 200
        assert closed_by_server(raw)


# The part of a request that comes a byte at a time, after what comes at once.
SLOW_PARTS = {
    "head": (b"", b"GET /v1/health HTTP/1.1\r\nHost: tessarune.test\r\nX-Slow: " + b"z" * 60 + b"\r\n\r\n"),
    "body": (b"POST /v1/lookup HTTP/1.1\r\nHost: tessarune.test\r\nContent-Length: 900\r\n\r\n", b"1" * 900),
}


def trickle(raw: socket.socket, data: bytes, bytes_at_most: int, stop: threading.Event | None = None) -> bool:
    """Sends data a byte a second, up to bytes_at_most of them or until
    stop is set; whether the server closed the connection (or answered)."""
    raw.settimeout(1)
    for sent in range(bytes_at_most):
        if stop is not None and stop.is_set():
            return False
        try:
            raw.sendall(data[sent:sent + 1])
            raw.recv(65536)
            return True
        except socket.timeout:
            continue
        except (BrokenPipeError, ConnectionResetError):
            return True
    return False


@pytest.mark.parametrize("part", SLOW_PARTS)
def test_a_client_sending_a_byte_a_second_is_closed_after_the_timeout(start_server, part):
    """Each byte comes well within the timeout; the request as a whole does not."""
    server = start_server(*db_options(SAMPLES[:1]), "--quiet", "--timeout", "2")
    at_once, slowly = SLOW_PARTS[part]
    with server.socket() as raw:
        raw.sendall(at_once)
        assert trickle(raw, slowly, 12), f"the connection is still open after 12 bytes of the {part} in 12 s, " \
                                         "with --timeout 2"


def test_slow_bodies_do_not_hold_up_other_clients_batches(start_server):
    """Two clients sending bodies a byte a second, and a third one's batch."""
    server = start_server(*db_options(SAMPLES[:1]), "--quiet", "--threads", "1")
    at_once, slowly = SLOW_PARTS["body"]
    stop = threading.Event()

    def slow_client():
        with server.socket() as raw:
            raw.sendall(at_once)
            trickle(raw, slowly, len(slowly), stop)

    slow_clients = [threading.Thread(target=slow_client) for _ in range(2)]
    for client in slow_clients:
        client.start()
    try:
        time.sleep(1)
        try:
            response = server.request("POST", "/v1/lookup", b"1.0.0.1\n", {"Accept": "text/plain"})
        except TimeoutError:
            pytest.fail(f"a batch of one line got no answer in {PATIENCE} s while two clients sent bodies slowly")
        assert response.body == run_cli("lookup", "--db", SAMPLES[0], input=b"1.0.0.1\n")
    finally:
        stop.set()
        for client in slow_clients:
            client.join()


# ---- reload -----------------------------------------------------------------------

ROWS_A = "1.0.0.0,1.0.0.255,甲库, 一\n2.0.0.0,2.0.0.255,甲库, 二\n"
ROWS_B = "1.0.0.0,1.0.0.255,乙库, 一\n2.0.0.0,2.0.0.255,乙库, 二\n"


@pytest.fixture
def two_databases(tmp_path):
    """Two databases that tell themselves apart, and a copy of the first
    where a server is to read it."""
    made = tmp_path / "made"
    made.mkdir()
    first, second = pack(made, "a.dat", ROWS_A), pack(made, "b.dat", ROWS_B)
    live = tmp_path / "live" / "QQWry.dat"
    live.parent.mkdir()
    shutil.copyfile(first, live)
    return first, second, live


def replace_by_rename(target, source_bytes: bytes):
    """As pack writes a database: a new file beside it, renamed over it."""
    new = target.with_name(target.name + ".new")
    new.write_bytes(source_bytes)
    os.replace(new, target)


def country_of(server, address: str = "1.0.0.1") -> str:
    return server.request("GET", f"/v1/lookup?ip={address}").json()["country"]


def wait_for_country(server, country: str) -> bool:
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        if country_of(server) == country:
            return True
        time.sleep(0.05)
    return False


class Load:
    """Threads asking the server all the time, on kept-alive connections:
    single lookups, and batches each of which must come from one database."""

    def __init__(self, server):
        self.server = server
        self.stop = threading.Event()
        self.failures = []
        self.countries = []
        self.batches = 0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.single) for _ in range(3)] + [threading.Thread(target=self.batch)]

    def __enter__(self):
        for thread in self.threads:
            thread.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        for thread in self.threads:
            thread.join()

    def ask(self, check):
        connection = self.server.connect()
        try:
            while not self.stop.is_set():
                try:
                    check(connection)
                except (OSError, http.client.HTTPException) as error:
                    self.fail(repr(error))
                    connection.close()
                    connection = self.server.connect()
        finally:
            connection.close()

    def fail(self, what):
        with self.lock:
            self.failures.append(what)

    def single(self):
        def check(connection):
            response = self.server.request("GET", "/v1/lookup?ip=2.0.0.1", connection=connection)
            if response.status != 200 or not json.loads(response.body)["found"]:
                self.fail(response)
            else:
                with self.lock:
                    self.countries.append(json.loads(response.body)["country"])
        self.ask(check)

    def batch(self):
        lines = b"1.0.0.1\n2.0.0.1\n" * 2000

        def check(connection):
            response = self.server.request("POST", "/v1/lookup", lines, {"Accept": "text/plain"},
                                           connection=connection)
            answers = set(response.body.decode().splitlines())
            if response.status != 200 or answers not in ({"1.0.0.1----甲库 一", "2.0.0.1----甲库 二"},
                                                          {"1.0.0.1----乙库 一", "2.0.0.1----乙库 二"}):
                self.fail((response.status, sorted(answers)[:6]))
            with self.lock:
                self.batches += 1
        self.ask(check)


def test_replacing_the_file_ten_times_under_load_fails_no_request(start_server, two_databases):
    first, second, live = two_databases
    server = start_server("--db", str(live), "--db", SAMPLES[1], "--quiet")  # a set: the MMDB file stays
    assert country_of(server) == "甲库"
    contents = {"甲库": first.read_bytes(), "乙库": second.read_bytes()}
    with Load(server) as load:
        for turn in range(10):
            country = "乙库" if turn % 2 == 0 else "甲库"
            replace_by_rename(live, contents[country])
            assert wait_for_country(server, country), f"turn {turn}: still not {country}"
            time.sleep(0.3)
    assert load.failures == []
    assert {"甲库", "乙库"} <= set(load.countries)
    switches = sum(1 for before, after in zip(load.countries, load.countries[1:]) if before != after)
    assert switches >= 5, switches  # several threads interleave; each reload shows as at least one switch
    assert load.batches > 0
    server.wait_for_line(r"tessarune-cli: reloaded \(2 databases\)")
    assert country_of(server, "2001:4860:4860::8888") == "美国"


def test_sighup_opens_the_databases_again(start_server):
    server = start_server(*db_options(SAMPLES), "--quiet")
    loaded = [entry["loaded"] for entry in server.request("GET", "/v1/info").json()["databases"]]
    time.sleep(1.1)  # "loaded" counts whole seconds
    seen = len(server.lines())
    server.signal(signal.SIGHUP)
    server.wait_for_line(r"tessarune-cli: reloaded \(2 databases\)", after=seen)
    reloaded = [entry["loaded"] for entry in server.request("GET", "/v1/info").json()["databases"]]
    assert all(after > before for before, after in zip(loaded, reloaded)), (loaded, reloaded)
    assert server.request("GET", "/v1/lookup/1.0.0.1").body == cli_row(b"1.0.0.1")


@pytest.mark.parametrize("replacement", ["garbage", "cut short"])
def test_a_replacement_that_is_no_database_keeps_the_old_set(start_server, two_databases, replacement):
    first, second, live = two_databases
    server = start_server("--db", str(live), "--quiet")
    broken = (b"this is no database\n" * 50 if replacement == "garbage"
              else second.read_bytes()[:len(second.read_bytes()) // 2])
    seen = len(server.lines())
    replace_by_rename(live, broken)
    server.wait_for_line(r"tessarune-cli: reload failed: .+", after=seen)
    assert country_of(server) == "甲库"
    assert country_of(server, "2.0.0.1") == "甲库"
    # and it still watches the file, which tessarune-cli pack now writes
    run_cli("pack", "--publisher", "Tessarune server tests", str(second) + ".csv", str(live))
    assert wait_for_country(server, "乙库")


# ---- stopping -----------------------------------------------------------------------

@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_stopping_lets_a_slow_post_finish_then_exits_0(start_server, stop):
    server = start_server(*db_options(SAMPLES), "--quiet")
    lines = random_lines(4000, 11)
    size = len(lines) // 5 + 1
    pieces = [lines[start:start + size] for start in range(0, len(lines), size)]
    with server.socket() as raw:
        # The interim answer to Expect tells that the server has the request in hand.
        raw.sendall(b"POST /v1/lookup HTTP/1.1\r\nHost: tessarune.test\r\nAccept: text/plain\r\n"
                    b"Expect: 100-continue\r\nContent-Length: %d\r\n\r\n" % len(lines))
        assert raw.recv(65536).startswith(b"HTTP/1.1 100 Continue\r\n\r\n")
        server.signal(stop)
        assert refused_before_long(server), "new connections are still accepted after the signal to stop"
        for piece in pieces:
            raw.sendall(piece)
            time.sleep(0.4)
        received = read_response(raw)
    assert status_of(received) == 200, received[:300]
    assert dechunk(body_of(received)) == cli("lookup", input=lines)
    assert server.process.wait(PATIENCE) == 0
    with pytest.raises(ConnectionRefusedError):
        server.socket()


def refused_before_long(server) -> bool:
    """Whether new connections are soon turned away: refused, or reset when
    one was still waiting to be accepted as the server stopped listening."""
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        try:
            server.socket(timeout=1).close()
        except (ConnectionRefusedError, ConnectionResetError):
            return True
        time.sleep(0.05)
    return False


# ---- the log ----------------------------------------------------------------------

# A request the parser could not read is logged as "-".
ACCESS_LINE = re.compile(r'(\S+) "(?:(\S+) (\S+) HTTP/1\.1|-)" (\d{3}) (\d+) (\d+(?:\.\d+)?)ms')


def test_each_request_writes_one_access_line(start_server):
    server = start_server(*db_options(SAMPLES))
    requests = [("GET", "/v1/health", None, 200), ("GET", "/v1/lookup/8.8.8.8", None, 200),
                ("POST", "/v1/lookup", MIXED_LINES, 200), ("GET", "/nope?x=1", None, 404),
                ("HEAD", "/v1/health", None, 200), ("GET", "/v1/lookup?ip=foo", None, 400)]
    sent = []
    for method, target, body, status in requests:
        response = server.request(method, target, body)
        assert response.status == status
        sent.append((method, target, status, len(response.body)))
    assert server.stop() == 0

    logged = server.lines()[1:]
    parsed = [ACCESS_LINE.fullmatch(line) for line in logged]
    assert all(parsed), logged
    # Lines may come in another order than their requests, each written by the thread that answered.
    assert sorted((found[2], found[3], int(found[4]), int(found[5])) for found in parsed) == sorted(sent)
    assert all(found[1] == "127.0.0.1" for found in parsed), logged


# Targets with control characters, C0 and C1, raw and in UTF-8, as bytes:
# none may reach a terminal that shows the log.
CONTROL_TARGETS = [b"/v1/lookup/\x01\x1b[2J", b"/v1/lookup/\x9b2J", b"/x\xc2\x9b2J", b"/\x7f"]
C0_C1 = re.compile("[\x00-\x1f\x7f-\x9f\udc80-\udc9f]")  # \udcXX: a byte that is no UTF-8


def test_control_characters_of_a_target_are_escaped_in_the_log(start_server):
    server = start_server(*db_options(SAMPLES[:1]))
    for target in CONTROL_TARGETS:
        status_of(server.exchange(b"GET " + target + b" HTTP/1.1\r\nHost: tessarune.test\r\nConnection: close\r\n\r\n"))
    assert server.stop() == 0
    logged = server.lines()[1:]
    assert len(logged) == len(CONTROL_TARGETS), logged
    assert not [line for line in logged if C0_C1.search(line)], logged


def has_ipv6_loopback() -> bool:
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


@pytest.mark.parametrize("listen,url,warns", [("127.0.0.1:0", "http://127.0.0.1:", False),
                                               ("[::1]:0", "http://[::1]:", False),
                                               ("0.0.0.0:0", "http://0.0.0.0:", True),
                                               ("[::]:0", "http://[::]:", True)])
def test_start_lines_and_quiet(start_server, listen, url, warns):
    if listen.startswith("[::") and not has_ipv6_loopback():
        pytest.skip("this machine has no IPv6 loopback address")
    server = start_server(*db_options(SAMPLES), "--quiet", "--listen", listen)
    assert server.database_count == 2
    for target in ["/v1/health", "/v1/lookup/1.0.0.1", "/nope"]:
        server.request("GET", target)
    assert server.stop() == 0
    lines = server.lines()
    assert url in lines[0]
    if warns:
        assert len(lines) == 2 and lines[1].startswith("tessarune-cli: ") and "other hosts" in lines[1], lines
    else:
        assert len(lines) == 1, lines

