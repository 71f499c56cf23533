"""tessarune.Database over sets of QQWry and MMDB files, IPv6 addresses
included, against tessarune-cli on the same sets."""

import csv
import io
import ipaddress
import os
import pathlib
import random
import re
import threading

import pytest

import tessarune
from conftest import cli_lookup, run_cli

IPV4_MESSAGE = "does not appear to be an IPv4 address"
ANY_MESSAGE = "does not appear to be an IPv4 or IPv6 address"

# The small QQWry file's ranges and the small MMDB file's (see conftest), as
# Location gives them.
AUSTRALIA = ("1.0.0.0", "1.0.0.255", "澳大利亚", " Tsrnetwork ", "澳大利亚 Tsrnetwork")
ELEVEN = ("11.0.0.0", "11.0.0.255", "美国", " 十一网 TSR.TEST", "美国 十一网 TSR.TEST")
EXAMPLE = ("2001:db8::", "2001:db8::ffff", "文档", " 示例网", "文档 示例网")
SECOND = ("2001:db8:1::", "2001:db8:1:ffff:ffff:ffff:ffff:ffff", "文档二", "", "文档二")
LINK = ("fe80::", "fe80::ffff:ffff:ffff:ffff", "链路本地", " 本地链路", "链路本地 本地链路")
MMDB_AUSTRALIA = ("1.0.0.0", "1.0.0.255", "MMDB澳大利亚", " 第二", "MMDB澳大利亚 第二")
RESERVED = ("0.0.0.0", "0.255.255.255", "保留地址", " 本网络", "保留地址 本网络")

# Every form of address, and what the set of the small QQWry file, then the
# small MMDB file, answers for it.
SET_ANSWERS = [
    ("1.0.0.7", AUSTRALIA),
    ("11.0.0.9", ELEVEN),
    ("2001:db8::5", EXAMPLE),
    ("2001:DB8:0:0:0:0:0:5", EXAMPLE),
    ("2001:0db8:0000::0005", EXAMPLE),
    ("2001:db8::0.0.255.255", EXAMPLE),
    ("2001:db8:1:ffff:ffff:ffff:ffff:ffff", SECOND),
    ("fe80::1%eth0", LINK),
    ("fe80::ffff:ffff:ffff:ffff%1", LINK),
    ("::ffff:1.0.0.7", AUSTRALIA),
    ("::FFFF:b00:9", ELEVEN),
    ("10.0.0.0", ("10.0.0.0", "10.0.0.0", "", "", "")),
    ("10.0.0.1", None),
    ("::ffff:10.0.0.1", None),
    ("2001:db8::1:0", None),
    ("fe80:0:0:1::", None),
    ("::", None),
    (ipaddress.IPv6Address("2001:db8::ffff"), EXAMPLE),
    (ipaddress.IPv6Address("fe80::1%eth0"), LINK),
    (ipaddress.IPv6Address("::ffff:11.0.0.9"), ELEVEN),
    (ipaddress.IPv6Address("2001:db8:2::"), None),
    (ipaddress.IPv4Address("11.0.0.255"), ELEVEN),
    (0x0B000009, ELEVEN),
    (b"2001:db8::5", EXAMPLE),
    (ipaddress.IPv6Address("2001:db8::5").packed, EXAMPLE),
    (ipaddress.IPv6Address("::ffff:1.0.0.7").packed, AUSTRALIA),
    (bytes([11, 0, 0, 9]), ELEVEN),
    (b"2001:db8:1::abcd", SECOND),  # 16 bytes that are an address as text: the text
]

NOT_ADDRESSES = [
    "x", "", " 2001:db8::5", "2001:db8::5 ", "2001:db8:::5", "2001:db8::5::1", "1:2:3:4:5:6:7:8:9", "12345::",
    "2001:db8::g", "[2001:db8::5]", "fe80::1%", "fe80::1%eth 0", "::ffff:010.0.0.1", "1.0.0.7%eth0", "010.0.0.1",
    "2001:db8::5\x00", "１.２.３.４", b"\x00" * 5, b"\x00" * 15, b"\x00" * 17, b"2001:db8::5\xff",
]

IPV6_FORMS = ["2001:db8::5", "::ffff:1.0.0.7", "fe80::1%eth0", "::1", "::",
              ipaddress.IPv6Address("::ffff:1.0.0.7").packed]


def cli_row(text: str, location) -> list[str]:
    """The row of lookup --format csv --fields input,location,start,end."""
    return [text, location.location, location.start, location.end] if location else [text, "", "", ""]


@pytest.fixture(scope="module")
def small_set(small_db, small_mmdb):
    with tessarune.Database([small_db, small_mmdb]) as database:
        yield database


@pytest.fixture(scope="module")
def sample_set(sample_db, sample_mmdb) -> list[str]:
    return [sample_db, sample_mmdb]


def random_ipv6(count: int, seed: int) -> list[str]:
    """Addresses mostly in the blocks the sample holds many networks of, in
    RFC 5952's form and others."""
    draw = random.Random(seed)
    firsts = [0x2001, *range(0x2400, 0x2408), *range(0x2600, 0x2608), *range(0x2800, 0x2805), *range(0x2A00, 0x2A11)]
    texts = []
    for _ in range(count):
        first = draw.choice(firsts) if draw.random() < 0.9 else draw.randrange(0x10000)
        texts.append(ipv6_text(ipaddress.IPv6Address((first << 112) | draw.getrandbits(112)), draw))
    return texts


def ipv6_text(address: ipaddress.IPv6Address, draw: random.Random) -> str:
    return address.exploded.upper() if draw.random() < 0.2 else str(address)


def ipv6_in_ranges(database: str, count: int, seed: int) -> list[str]:
    """The first, last and a middle address of count IPv6 ranges that
    tessarune-cli dump lists."""
    rows = list(csv.reader(io.StringIO(run_cli("dump", "--db", database).stdout.decode(), newline="")))
    draw = random.Random(seed)
    texts = []
    for start, end, *_ in draw.sample([row for row in rows if ":" in row[0]], count):
        first, last = int(ipaddress.IPv6Address(start)), int(ipaddress.IPv6Address(end))
        texts += [ipv6_text(ipaddress.IPv6Address(value), draw) for value in (first, last, draw.randint(first, last))]
    return texts


def random_ipv4(count: int, seed: int) -> list[str]:
    draw = random.Random(seed)
    return [".".join(str(draw.randrange(256)) for _ in range(4)) for _ in range(count)]


# ---- Opening a set ----------------------------------------------------------------


@pytest.mark.parametrize(
    "given, expected",
    [
        (lambda q, m: q, lambda q, m: q),
        (lambda q, m: os.fsencode(q), lambda q, m: os.fsencode(q)),
        (lambda q, m: [q, m], lambda q, m: [q, m]),
        (lambda q, m: (os.fsencode(m), q), lambda q, m: [os.fsencode(m), q]),
        (lambda q, m: [pathlib.Path(m)], lambda q, m: [m]),
    ],
    ids=["str", "bytes", "list", "tuple of bytes and str", "list of a Path"],
)
def test_path_is_the_path_or_the_list_as_given(small_db, small_mmdb, given, expected):
    with tessarune.Database(given(small_db, small_mmdb)) as database:
        assert database.path == expected(small_db, small_mmdb)


def cli_open_error(paths: list[str]) -> str:
    result = run_cli("info", *(option for path in paths for option in ("--db", path)))
    assert result.returncode == 1
    return result.stderr.decode().strip()


def mmdb_metadata(small_mmdb: str) -> bytes:
    data = open(small_mmdb, "rb").read()
    return data[data.rfind(b"\xab\xcd\xefMaxMind.com"):]


@pytest.mark.parametrize(
    "content",
    [lambda metadata: b"\x00" * 64 + metadata, lambda metadata: metadata[:14]],
    ids=["a tree not in the file", "no metadata but its marker"],
)
def test_an_mmdb_file_libmaxminddb_refuses_raises_header_error_naming_it(tmp_path, small_db, small_mmdb, content):
    path = tmp_path / "broken.mmdb"
    path.write_bytes(content(mmdb_metadata(small_mmdb)))
    with pytest.raises(tessarune.HeaderError, match=f"^{re.escape(str(path))}: not a usable MMDB file: .") as raised:
        tessarune.Database([small_db, str(path)])
    assert str(raised.value) in cli_open_error([small_db, str(path)])


def test_a_file_of_a_set_that_cannot_be_opened_is_named(tmp_path, small_db, small_mmdb):
    missing = str(tmp_path / "missing.mmdb")
    with pytest.raises(FileNotFoundError) as raised:
        tessarune.Database([small_db, small_mmdb, missing])
    assert str(raised.value).startswith(f'Cannot open file "{missing}". ')
    assert str(raised.value) in cli_open_error([small_db, missing])


@pytest.mark.parametrize("paths, message", [([], "the list of paths is empty"), (["x.dat", ""], "the path is empty"),
                                            (["x.dat", "a\0b"], "embedded null byte")])
def test_a_list_that_names_no_file_raises_value_error(paths, message):
    with pytest.raises(ValueError, match=message):
        tessarune.Database(paths)


def test_tessarune_db_holds_a_list(small_db, small_mmdb, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("TESSARUNE_DB", f"{os.pathsep}{small_db}{os.pathsep}{os.pathsep}{small_mmdb}{os.pathsep}")
    with tessarune.Database() as database:
        assert database.path == [small_db, small_mmdb]
        assert database.lookup("2001:db8::5") == "文档 示例网"
    monkeypatch.setenv("TESSARUNE_DB", f"{small_mmdb}{os.pathsep}")
    with tessarune.Database() as database:
        assert database.path == small_mmdb


@pytest.mark.parametrize(
    "files, expected",
    [(["QQWry.dat", "Tessarune.mmdb"], ["QQWry.dat", "Tessarune.mmdb"]), (["Tessarune.mmdb"], "Tessarune.mmdb")],
    ids=["both", "the MMDB file alone"],
)
def test_without_a_path_the_default_places_give_qqwry_dat_and_tessarune_mmdb(
    small_db, small_mmdb, tmp_path, monkeypatch, files, expected
):
    monkeypatch.chdir(tmp_path)
    monkeypatch.delenv("TESSARUNE_DB", raising=False)
    for name in files:
        os.symlink(small_db if name.endswith(".dat") else small_mmdb, tmp_path / name)
    with tessarune.Database() as database:
        assert database.path == expected
        assert database.lookup("2001:db8::5") == "文档 示例网"
        expected = "澳大利亚 Tsrnetwork" if "QQWry.dat" in files else "MMDB澳大利亚 第二"
        assert database.lookup("1.0.0.7") == expected


def test_a_set_whose_first_file_is_qqwry_counts_and_iterates_its_records(small_db, small_mmdb):
    with tessarune.Database(small_db) as alone, tessarune.Database([small_db, small_mmdb]) as database:
        assert len(database) == len(alone) == 5 and database
        assert list(database) == list(alone)
        assert (database.publisher, database.edition) == (alone.publisher, alone.edition)
        assert (database.publisher, database.edition) == ("Tessarune tests", "2026-01")
        assert repr(database) == f"<tessarune.Database {[small_db, small_mmdb]!r} records=5>"


def test_a_set_whose_first_file_is_mmdb_tells_its_description_and_day(small_db, small_mmdb):
    info = dict(line.split(": ", 1) for line in run_cli("info", "--db", small_mmdb).stdout.decode().splitlines())
    with tessarune.Database([small_mmdb, small_db]) as database:
        assert database.publisher == info["description"] == "Tessarune tests IPv6"
        assert database.edition == info["built"].split()[0]
        assert re.fullmatch(r"\d{4}-\d\d-\d\d", database.edition)
        assert database and repr(database) == f"<tessarune.Database {[small_mmdb, small_db]!r}>"
        for call in [len, iter]:
            with pytest.raises(TypeError, match="is MMDB: only a QQWry file's records are counted and iterated"):
                call(database)


def test_after_close_every_call_on_a_set_raises_value_error(small_db, small_mmdb):
    database = tessarune.Database([small_db, small_mmdb])
    database.close()
    calls = [
        lambda: database.lookup("2001:db8::5"), lambda: database.locate("2001:db8::5"),
        lambda: database.lookup_many(["2001:db8::5"]), lambda: "2001:db8::5" in database,
        lambda: database.lookup_lines(b"2001:db8::5\n"), lambda: database.extract_lines(b"2001:db8::5\n"),
        lambda: database.publisher, lambda: len(database), lambda: bool(database),
    ]
    for call in calls:
        with pytest.raises(ValueError, match="closed"):
            call()


# ---- Lookups -----------------------------------------------------------------------


@pytest.mark.parametrize("text, expected", SET_ANSWERS, ids=[repr(text) for text, _ in SET_ANSWERS])
def test_a_set_answers_every_form_of_address(small_set, text, expected):
    location = tessarune.Location(*expected) if expected else None
    assert small_set.locate(text) == location
    assert small_set.lookup(text) == (location and location.location)
    assert (text in small_set) == (location is not None)
    assert small_set.lookup_many(["2001:db8::5", text, "1.0.0.7", text]) == [
        "文档 示例网", location and location.location, "澳大利亚 Tsrnetwork", location and location.location]


@pytest.mark.parametrize(
    "order, answers",
    [
        (lambda q, m: [q, m], {"1.0.0.7": AUSTRALIA, "::ffff:1.0.0.7": AUSTRALIA, "0.0.0.9": RESERVED}),
        (lambda q, m: [m, q], {"1.0.0.7": MMDB_AUSTRALIA, "::ffff:1.0.0.7": MMDB_AUSTRALIA, "0.0.0.9": RESERVED}),
        (lambda q, m: [m], {"1.0.0.7": MMDB_AUSTRALIA, "::ffff:1.0.0.7": MMDB_AUSTRALIA, "0.0.0.9": None}),
    ],
    ids=["QQWry first", "MMDB first", "MMDB alone"],
)
def test_the_first_file_that_holds_a_range_answers(small_db, small_mmdb, order, answers):
    with tessarune.Database(order(small_db, small_mmdb)) as database:
        for text, expected in answers.items():
            assert database.locate(text) == (tessarune.Location(*expected) if expected else None)
            assert database.lookup(text) == (expected and expected[4])
        assert database.lookup("2001:db8::5") == "文档 示例网"


@pytest.mark.parametrize("text", NOT_ADDRESSES, ids=[repr(text) for text in NOT_ADDRESSES])
def test_a_text_that_is_no_address_to_a_set_with_ipv6_names_both_kinds(small_set, text):
    message = f"^{re.escape(repr(text))} {ANY_MESSAGE}$"
    for call in [small_set.lookup, small_set.locate]:
        with pytest.raises(ValueError, match=message):
            call(text)
    with pytest.raises(ValueError, match=r"^texts\[1\]: " + message[1:]):
        small_set.lookup_many(["2001:db8::5", text, "y"])
    assert text not in small_set


def test_a_set_with_ipv6_names_its_types(small_set):
    types = "str, bytes, int, ipaddress.IPv4Address or ipaddress.IPv6Address"
    for call in [small_set.lookup, small_set.locate, lambda text: small_set.lookup_many(["::1", text])]:
        with pytest.raises(TypeError, match=f"an address must be {types}, not float"):
            call(1.0)
    for number in [-1, 2**32]:
        with pytest.raises(ValueError, match="an address as a number lies from 0 to 4294967295"):
            small_set.lookup(number)


@pytest.mark.parametrize("paths", [lambda q: q, lambda q: [q, q]], ids=["one QQWry file", "two QQWry files"])
@pytest.mark.parametrize("text", IPV6_FORMS, ids=[repr(text) for text in IPV6_FORMS])
def test_a_set_without_ipv6_takes_no_ipv6_address(small_db, paths, text):
    message = f"^{re.escape(repr(text))} {IPV4_MESSAGE}$"
    with tessarune.Database(paths(small_db)) as database:
        for call in [database.lookup, database.locate]:
            with pytest.raises(ValueError, match=message):
                call(text)
        with pytest.raises(ValueError, match=r"^texts\[0\]: " + message[1:]):
            database.lookup_many([text])
        assert text not in database
        with pytest.raises(TypeError, match="str, bytes, int or ipaddress.IPv4Address, not IPv6Address"):
            database.lookup(ipaddress.IPv6Address(text))


@pytest.mark.parametrize("paths", [lambda q: q, lambda q: [q, q]], ids=["one QQWry file", "two QQWry files"])
def test_ipv6_lines_to_a_set_without_ipv6_print_what_the_cli_prints(small_db, paths):
    data = b"2001:db8::5\n::ffff:1.0.0.7\nfe80::1%eth0\n1.0.0.7\n"
    with tessarune.Database(paths(small_db)) as database:
        output = database.lookup_lines(data)
        assert output == cli_lookup(paths(small_db), data)
        assert output.startswith(b"2001:db8::5----\n::ffff:1.0.0.7----\n")
        assert database.extract_lines(data) == cli_lookup(paths(small_db), data, ("annotate", "--only-addresses"))


@pytest.mark.parametrize("paths", [lambda q: q, lambda q: [q, q]], ids=["one QQWry file", "two QQWry files"])
def test_four_bytes_are_a_packed_ipv4_address_to_every_set(small_db, paths):
    with tessarune.Database(paths(small_db)) as database:
        packed = bytes([1, 0, 0, 7])
        assert database.locate(packed) == tessarune.Location(*AUSTRALIA)
        assert database.lookup_many([packed, bytes(4)]) == ["澳大利亚 Tsrnetwork", "保留地址 本网络"]
        assert packed in database and bytes([10, 0, 0, 1]) not in database


def test_locate_gives_the_networks_and_locations_the_cli_gives(sample_set, sample_mmdb):
    texts = ipv6_in_ranges(sample_mmdb, 1500, seed=20) + random_ipv6(1000, seed=21) + random_ipv4(500, seed=22)
    texts += ["::ffff:" + text for text in random_ipv4(300, seed=23)]
    texts += ["::" + text for text in random_ipv4(300, seed=24)]
    texts += ["::", "::1", "fe80::1%eth0", "2001:db8::1", "ff02::1", "::ffff:0.0.0.0"]
    printed = cli_lookup(sample_set, "".join(text + "\n" for text in texts).encode(),
                         ("lookup", "--format", "csv", "--fields", "input,location,start,end")).decode()
    rows = list(csv.reader(io.StringIO(printed, newline="")))[1:]
    with tessarune.Database(sample_set) as database:
        located = [database.locate(text) for text in texts]
        assert sum(location is not None and ":" in location.start for location in located) > 4500
        for text, location in zip(texts, located):
            if location:
                address = ipaddress.ip_address(text.split("%")[0])
                if address.version == 6 and "." in location.start:  # ::ffff:0:0/96 and ::/96 hold IPv4
                    address = ipaddress.IPv4Address(int(address) & 0xFFFFFFFF)
                assert ipaddress.ip_address(location.start) <= address <= ipaddress.ip_address(location.end)
        assert [cli_row(text, location) for text, location in zip(texts, located)] == rows
        expected = [location and location.location for location in located]
        assert [database.lookup(text) for text in texts] == expected
        for threads in [1, 3]:
            assert database.lookup_many(texts, threads=threads) == expected
        packed = [ipaddress.ip_address(text.split("%")[0]).packed for text in texts]
        assert database.lookup_many(packed, threads=2) == expected


@pytest.mark.parametrize(
    "data",
    [
        b"2001:db8::5\n2001:DB8::1:0\r\n\n  fe80::1%eth0 \n::ffff:1.0.0.7\n::1.0.0.7\n::ffff:11.0.0.9\n",
        b"2001:db8::5 x\n[2001:db8::5]\n2001:db8:::5\nfe80::1%\n1 0 0 7\n1.0.0.7\n10.0.0.1\n::\n2001:db8:1::",
        b" " * 3_000_000 + b"2001:db8:1::7 \n" + b"\t" * 2_000_000 + b"fe80::2\n",
    ],
    ids=["forms", "no address and no range", "lines longer than a block"],
)
def test_lookup_lines_of_ipv6_prints_what_the_cli_prints(small_db, small_mmdb, data):
    with tessarune.Database([small_db, small_mmdb]) as database:
        output = database.lookup_lines(data)
    assert output == cli_lookup([small_db, small_mmdb], data)
    assert "2001:db8".encode() in data and "文档".encode() in output


def test_lookup_lines_of_the_sample_set_print_what_the_cli_prints(sample_set):
    lines = random_ipv6(30000, seed=31) + random_ipv4(30000, seed=32)
    random.Random(33).shuffle(lines)
    data = "".join(line + "\n" for line in lines).encode()
    expected = cli_lookup(sample_set, data)
    with tessarune.Database(sample_set) as database:
        for threads in [1, 2]:
            assert database.lookup_lines(data, threads=threads) == expected


def test_extract_lines_of_a_set_prints_what_the_cli_prints(small_db, small_mmdb):
    # Whether annotate finds IPv6 addresses in free text is its own matter;
    # the lines hold both kinds, and the module writes what the tool writes.
    data = (b"from 1.0.0.7 and [2001:db8::5]:443 via fe80::1%eth0, 11.0.0.9\n"
            b"::ffff:11.0.0.9 2001:db8:1::1 x\r\n" * 3 + b"no address\n2001:db8::5")
    with tessarune.Database([small_db, small_mmdb]) as database:
        output = database.extract_lines(data)
    assert output == cli_lookup([small_db, small_mmdb], data, ("annotate", "--only-addresses"))
    assert "11.0.0.9----美国 十一网 TSR.TEST\n".encode() in output


def test_one_set_serves_many_threads_at_once(sample_set):
    database = tessarune.Database(sample_set)
    chunks = [random_ipv6(3000, seed=40 + number) + random_ipv4(3000, seed=50 + number) for number in range(6)]
    expected = [[database.lookup(text) for text in chunk] for chunk in chunks]
    start = threading.Barrier(len(chunks))
    failures = []

    def work(number: int) -> None:
        try:
            chunk = chunks[number]
            start.wait()
            if database.lookup_many(chunk, threads=2) != expected[number]:
                failures.append(f"lookup_many on thread {number}")
            if [database.lookup(text) for text in chunk] != expected[number]:
                failures.append(f"lookup on thread {number}")
            if [(location and location.location) for location in map(database.locate, chunk)] != expected[number]:
                failures.append(f"locate on thread {number}")
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(f"thread {number}: {error!r}")

    threads = [threading.Thread(target=work, args=(number,)) for number in range(len(chunks))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
