"""What the tests of tessarune-cli serve share: the server as a process of
its own, started on a free loopback port and always ended with the test;
plain HTTP exchanges over http.client or a raw socket; the command-line
tool, whose output the server's answers are compared with.

ctest passes TESSARUNE_CLI (the tool) and TESSARUNE_SAMPLE_DB (the sample
QQWry file; the MMDB sample lies beside it)."""

import http.client
import json
import os
import re
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

CLI = os.environ["TESSARUNE_CLI"]
SAMPLE_DB = os.environ["TESSARUNE_SAMPLE_DB"]
SAMPLE_MMDB = str(Path(SAMPLE_DB).with_name("Tessarune.mmdb"))
SAMPLES = [SAMPLE_DB, SAMPLE_MMDB]
WEB_FOLDER = Path(__file__).resolve().parents[2] / "server" / "web"

START_LINE = re.compile(r"tessarune-cli: serving http://(\[[^\]]+\]|[^:/]+):(\d+)/ \((\d+) databases?\)")
# How long a test waits for something the server should do at once; a
# bound against hanging, not a measure of speed.
PATIENCE = 15


def cli_environment() -> dict:
    """The environment without the user's databases: each test names its own."""
    environment = dict(os.environ)
    environment.pop("TESSARUNE_DB", None)
    environment["XDG_DATA_HOME"] = "/nonexistent/tessarune-tests"
    return environment


def run_cli(*arguments: str, input: bytes = b"") -> bytes:
    result = subprocess.run([CLI, *arguments], input=input, capture_output=True, check=False,
                            env=cli_environment())
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return result.stdout


def db_options(databases) -> list[str]:
    return [option for path in databases for option in ("--db", str(path))]


def pack(folder: Path, name: str, rows: str, *options: str) -> Path:
    """A database of our own from CSV rows start,end,country,local."""
    source = folder / f"{name}.csv"
    source.write_text(rows, encoding="utf-8")
    target = folder / name
    run_cli("pack", "--publisher", f"Tessarune server tests {name}", *options, str(source), str(target))
    return target


class Response:
    def __init__(self, status: int, headers: http.client.HTTPMessage, body: bytes):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        assert self.headers.get_content_type() == "application/json", self.headers
        return json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return f"Response({self.status}, {dict(self.headers)}, {self.body[:300]!r})"


class Server:
    """One tessarune-cli serve process. Its standard error is read as it
    comes, so that a test can wait for a line (the start, a reload) and read
    the access log."""

    def __init__(self, arguments: list[str], environment: dict | None = None):
        self.process = subprocess.Popen([CLI, "serve", *arguments], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        env={**cli_environment(), **(environment or {})})
        self._lines: list[str] = []
        self._changed = threading.Condition()
        self._reader = threading.Thread(target=self._read_errors, daemon=True)
        self._reader.start()
        try:
            start = self.wait_for_line(START_LINE)
        except BaseException:
            self.stop()
            raise
        found = START_LINE.fullmatch(start)
        self.host = found[1].strip("[]")
        self.port = int(found[2])
        self.database_count = int(found[3])

    def _read_errors(self):
        for raw in self.process.stderr:
            with self._changed:
                # Bytes that are no UTF-8 stay visible, as lone surrogates.
                self._lines.append(raw.decode("utf-8", "surrogateescape").rstrip("\n"))
                self._changed.notify_all()
        with self._changed:
            self._lines.append(None)  # the end of the stream
            self._changed.notify_all()

    def lines(self) -> list[str]:
        with self._changed:
            return [line for line in self._lines if line is not None]

    def wait_for_line(self, pattern: re.Pattern | str, after: int = 0) -> str:
        """The first line from the after-th on that matches pattern in full."""
        pattern = re.compile(pattern)
        deadline = time.monotonic() + PATIENCE
        with self._changed:
            while True:
                for line in self._lines[after:]:
                    if line is None:
                        raise AssertionError(f"the server ended without writing {pattern.pattern!r}: "
                                             f"{self._lines}")
                    if pattern.fullmatch(line):
                        return line
                left = deadline - time.monotonic()
                assert left > 0, f"no line {pattern.pattern!r} on standard error: {self._lines}"
                self._changed.wait(left)

    @property
    def address(self) -> str:
        """Where a client reaches it: a loopback address for the wildcard ones."""
        return {"0.0.0.0": "127.0.0.1", "::": "::1"}.get(self.host, self.host)

    def connect(self, timeout: float = PATIENCE) -> http.client.HTTPConnection:
        return http.client.HTTPConnection(self.address, self.port, timeout=timeout)

    def request(self, method: str, target: str, body: bytes | None = None, headers: dict | None = None,
                connection: http.client.HTTPConnection | None = None) -> Response:
        own = connection is None
        connection = connection or self.connect()
        try:
            connection.request(method, target, body=body, headers=headers or {})
            answer = connection.getresponse()
            return Response(answer.status, answer.headers, answer.read())
        finally:
            if own:
                connection.close()

    def socket(self, timeout: float = PATIENCE) -> socket.socket:
        raw = socket.socket(socket.AF_INET6 if ":" in self.address else socket.AF_INET, socket.SOCK_STREAM)
        raw.settimeout(timeout)
        try:
            raw.connect((self.address, self.port))
        except BaseException:
            raw.close()
            raise
        return raw

    def exchange(self, data: bytes) -> bytes:
        """The server's whole first answer to data sent on a connection of
        its own, as bytes."""
        with self.socket() as raw:
            try:
                raw.sendall(data)
            except (BrokenPipeError, ConnectionResetError):
                pass  # it may answer before it has read all
            return read_response(raw)

    def signal(self, number: int):
        self.process.send_signal(number)

    def stop(self) -> int:
        """Ends the process (politely first) and waits for it and its
        standard error; its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(PATIENCE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._reader.join(PATIENCE)
        self.process.stderr.close()
        return self.process.returncode


def read_until_closed(raw: socket.socket) -> bytes:
    received = b""
    try:
        while chunk := raw.recv(65536):
            received += chunk
    except (socket.timeout, ConnectionResetError):
        pass
    return received


def read_response(raw: socket.socket) -> bytes:
    """One response: its head, then a body of its Content-Length, or chunked
    up to the last chunk, or else up to the end of the connection."""
    received = b""
    try:
        while b"\r\n\r\n" not in received:
            chunk = raw.recv(65536)
            if not chunk:
                return received
            received += chunk
        head, _, body = received.partition(b"\r\n\r\n")
        length = re.search(rb"(?im)^content-length:\s*(\d+)\s*$", head)
        if length:
            while len(body) < int(length[1]) and (chunk := raw.recv(65536)):
                body += chunk
        elif re.search(rb"(?im)^transfer-encoding:\s*chunked\s*$", head):
            while not body.endswith(b"0\r\n\r\n") and (chunk := raw.recv(65536)):
                body += chunk
        else:
            body += read_until_closed(raw)
        return head + b"\r\n\r\n" + body
    except ConnectionResetError:
        return received


def dechunk(body: bytes) -> bytes:
    """A chunked body's content."""
    content = b""
    while True:
        size_line, _, body = body.partition(b"\r\n")
        size = int(size_line.split(b";")[0], 16)
        if size == 0:
            return content
        content += body[:size]
        assert body[size:size + 2] == b"\r\n", body[size:size + 10]
        body = body[size + 2:]


def status_of(raw_response: bytes) -> int:
    found = re.match(rb"HTTP/1\.[01] (\d{3}) ", raw_response)
    assert found, f"no HTTP status line: {raw_response[:200]!r}"
    return int(found[1])


def body_of(raw_response: bytes) -> bytes:
    return raw_response.partition(b"\r\n\r\n")[2]


@pytest.fixture
def start_server():
    """Starts servers with the given arguments (a loopback port of the
    system's choosing unless --listen is among them); each is ended and
    waited for when the test ends, however it ends."""
    servers = []

    def start(*arguments: str, environment: dict | None = None) -> Server:
        listen = [] if "--listen" in arguments else ["--listen", "127.0.0.1:0"]
        server = Server([*listen, *arguments], environment)
        servers.append(server)
        return server

    yield start
    for server in servers:
        server.stop()


@pytest.fixture(scope="module")
def sample_server():
    """A server on both samples, shared by the tests that only ask."""
    for path in SAMPLES:
        assert Path(path).is_file(), f"{path} is missing: build first"
    server = Server(["--listen", "127.0.0.1:0", "--quiet", *db_options(SAMPLES)])
    yield server
    server.stop()
