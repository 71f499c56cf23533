"""tessarune.Database against tessarune-cli on the same databases."""

import csv
import errno
import gzip
import io
import ipaddress
import os
import random
import re
import sys
import threading

import pytest

import tessarune
from conftest import cli_lookup, run_cli

# Texts the command-line tool reads as addresses, and texts it does not: for
# Python all but the standard form are no address, as for ipaddress.
NO_ADDRESS_FORMS = [
    "  1.  0.  0.  1", "1 0 0 1", "0x1.0.0.1", "$1.0.0.$ff", "x8.8.8.8", "'8'.8.8.8", "+8.8.8.8", "010.0.0.1",
    "8.8.8.8.8", "8.8.8", "256.1.1.1", "not an address", "", " ", "1.0.0.1 trailing", "１.２.３.４",
    "1.0.0.1\x00junk", "8.8.8.8\n", "::ffff:8.8.8.8",
]
ADDRESS_FORMS = ["1.0.0.1", "240.0.0.1", "255.255.255.255", "0.0.0.0", "10.0.0.1", "192.168.1.1", "8.8.8.8"]


def random_addresses(count: int, seed: int) -> list[str]:
    draw = random.Random(seed)
    return [".".join(str(draw.randrange(256)) for _ in range(4)) for _ in range(count)]


def lookup_as_cli(database: tessarune.Database, text) -> str:
    """The location as the command-line tool prints it: empty when none."""
    return database.lookup(text) or ""


# ---- Opening and closing ------------------------------------------------------


def cli_open_error(path: str) -> str:
    result = run_cli("info", "--db", path)
    assert result.returncode == 1
    return result.stderr.decode().strip()


@pytest.mark.parametrize(
    "make_path, error_type, error_number",
    [
        (lambda folder: folder / "missing.dat", FileNotFoundError, errno.ENOENT),
        (lambda folder: folder, IsADirectoryError, errno.EISDIR),
    ],
    ids=["missing file", "folder"],
)
def test_a_file_that_cannot_be_opened_raises_oserror_with_the_readers_message(
    tmp_path, make_path, error_type, error_number
):
    path = str(make_path(tmp_path))
    with pytest.raises(error_type) as raised:
        tessarune.Database(path)
    assert raised.value.errno == error_number
    assert str(raised.value).startswith(f'Cannot open file "{path}". ')
    assert str(raised.value) in cli_open_error(path)


@pytest.mark.parametrize("content", [b"", b"\x00" * 7, b"\x08\x00\x00\x00\x08\x00\x00\x00"],
                         ids=["empty", "shorter than a header", "one range"])
def test_an_unusable_header_raises_header_error(tmp_path, content):
    path = tmp_path / "short.dat"
    path.write_bytes(content)
    with pytest.raises(tessarune.HeaderError, match=f"^{re.escape(str(path))}: LoadHeader Error$") as raised:
        tessarune.Database(path)
    assert isinstance(raised.value, ValueError)
    assert "LoadHeader Error" in cli_open_error(str(path))


@pytest.mark.parametrize("cut", [lambda data: data[:-3], lambda data: gzip.compress(data)],
                         ids=["cut short", "gzipped"])
def test_a_file_whose_index_is_not_in_it_raises_header_error_naming_it(tmp_path, small_db, cut):
    path = tmp_path / "broken.dat"
    path.write_bytes(cut(open(small_db, "rb").read()))
    with pytest.raises(tessarune.HeaderError) as raised:
        tessarune.Database(str(path))
    message = str(raised.value)
    assert message.startswith(f"{path}: LoadHeader Error: not a database in the QQWry layout, or cut short: ")
    assert message.endswith(f" of a file of {path.stat().st_size} bytes")
    assert message in cli_open_error(str(path))


@pytest.mark.parametrize("path, message", [("", "the path is empty"), ("QQWry.dat\0x", "embedded null byte")],
                         ids=["empty", "with a NUL byte"])
def test_a_path_that_names_no_file_raises_value_error(tmp_path, monkeypatch, path, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "QQWry.dat").write_bytes(b"")
    with pytest.raises(ValueError, match=message):
        tessarune.Database(path)


def test_without_a_path_tessarune_db_names_the_database(small_db, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("TESSARUNE_DB", small_db)
    with tessarune.Database() as database:
        assert database.path == small_db


def test_the_version_is_the_tools(sample_db):
    assert run_cli("--version").stdout.decode().split() == ["tessarune-cli", tessarune.__version__]


def test_lines_are_bytes(small_db):
    with tessarune.Database(small_db) as database:
        for method in (database.lookup_lines, database.extract_lines):
            with pytest.raises(TypeError, match=r"data must be bytes, not str; a str becomes bytes with data.encode\(\)"):
                method("10.0.0.1\n")


@pytest.mark.parametrize("mark", ["", "a b", "tab\there", "ü"])
def test_a_mark_that_cannot_be_one_raises_value_error(small_db, mark):
    with pytest.raises(ValueError) as raised:
        tessarune.Database(small_db, mark)
    assert not isinstance(raised.value, tessarune.HeaderError)


def test_the_default_path_is_qqwry_dat_in_the_working_folder(sample_db, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError, match="QQWry.dat"):
        tessarune.Database()
    os.symlink(sample_db, tmp_path / "QQWry.dat")
    with tessarune.Database() as database:
        assert database.lookup("8.8.8.8") == "美国 Google LLC"


def test_info_matches_the_cli(sample_db):
    info = run_cli("info", "--db", sample_db).stdout.decode()
    with tessarune.Database(sample_db) as database:
        assert info == (f"records: {len(database)}\npublisher: {database.publisher}\n"
                        f"edition: {database.edition}\n")


def test_after_close_every_call_raises_value_error(small_db):
    database = tessarune.Database(small_db)
    records = iter(database)
    next(records)
    with database as entered:
        assert entered is database
    assert database.closed
    calls = [
        lambda: database.lookup("1.0.0.1"),
        lambda: database.locate("1.0.0.1"),
        lambda: database.lookup_many(["1.0.0.1"]),
        lambda: database.lookup_lines(b"1.0.0.1\n"),
        lambda: len(database),
        lambda: database.publisher,
        lambda: database.edition,
        lambda: iter(database),
        lambda: next(records),
        lambda: database.__enter__(),
    ]
    for call in calls:
        with pytest.raises(ValueError, match="closed"):
            call()
    database.close()  # again: nothing happens
    assert "closed" in repr(database)


# ---- Lookups ------------------------------------------------------------------


@pytest.mark.parametrize("database_name", ["small_db", "sample_db"])
def test_lookup_gives_what_the_cli_prints(request, database_name):
    path = request.getfixturevalue(database_name)
    lines = ADDRESS_FORMS + random_addresses(3000, seed=7)
    printed = cli_lookup(path, "".join(line + "\n" for line in lines).encode()).decode()
    with tessarune.Database(path) as database:
        expected = "".join(f"{line}----{lookup_as_cli(database, line)}\n" for line in lines)
    assert printed == expected


@pytest.mark.parametrize("text", NO_ADDRESS_FORMS + [form.encode() for form in NO_ADDRESS_FORMS[:3]] + [b"\xff"])
def test_a_text_that_is_no_address_raises_value_error_as_ipaddress_does(small_db, text):
    with pytest.raises(ValueError):
        ipaddress.IPv4Address(text.decode(errors="replace") if isinstance(text, bytes) else text)
    with tessarune.Database(small_db) as database:
        for call in [database.lookup, database.locate, lambda text: database.lookup_many([text])]:
            with pytest.raises(ValueError, match="does not appear to be an IPv4 address"):
                call(text)
        assert text not in database


def test_lookup_takes_bytes_as_str(sample_db):
    with tessarune.Database(sample_db) as database:
        for text in ADDRESS_FORMS:
            assert database.lookup(text.encode()) == database.lookup(text)


def test_lookup_is_none_for_no_range_but_empty_for_a_range_without_texts(small_db):
    with tessarune.Database(small_db) as database:
        assert [database.lookup(text) for text in ["10.0.0.1", "11.0.0.0", "10.0.0.0"]] == [None, None, ""]
        with pytest.raises(TypeError, match="str, bytes, int or ipaddress.IPv4Address, not float"):
            database.lookup(16843009.0)


@pytest.mark.parametrize("address", [16843009, ipaddress.IPv4Address("1.1.1.1")], ids=["int", "IPv4Address"])
def test_an_address_may_be_a_number(sample_db, address):
    with tessarune.Database(sample_db) as database:
        assert database.lookup(address) == database.lookup("1.1.1.1") is not None
        assert database.locate(address) == database.locate("1.1.1.1")
        assert database.lookup_many([address, "1.1.1.1"]) == [database.lookup("1.1.1.1")] * 2
        assert address in database


@pytest.mark.parametrize("number, error", [(-1, ValueError), (2**32, ValueError), (True, TypeError)])
def test_numbers_that_are_no_address_are_refused(small_db, number, error):
    with tessarune.Database(small_db) as database:
        with pytest.raises(error):
            database.lookup(number)


def test_in_is_a_lookup(small_db):
    with tessarune.Database(small_db) as database:
        assert "10.0.0.0" in database
        assert "11.0.0.0" not in database and "nothing" not in database


@pytest.mark.parametrize(
    "text, expected",
    [
        ("1.0.0.7", ("1.0.0.0", "1.0.0.255", "澳大利亚", " Tsrnetwork ", "澳大利亚 Tsrnetwork")),
        ("9.255.255.255", ("1.0.1.0", "9.255.255.255", "  中国 ", " 北京  ", "中国  北京")),
        (b"0.1.2.3", ("0.0.0.0", "0.255.255.255", "保留地址", " 本网络", "保留地址 本网络")),
        ("10.0.0.0", ("10.0.0.0", "10.0.0.0", "", "", "")),
        ("10.255.255.254", ("10.0.0.2", "10.255.255.254", "局域网", "", "局域网")),
        ("10.0.0.1", None),
        ("10.255.255.255", None),
    ],
)
def test_locate_gives_the_range_and_the_records_texts(small_db, text, expected):
    with tessarune.Database(small_db) as database:
        location = database.locate(text)
    assert location == (tessarune.Location(*expected) if expected else None)
    if location:
        assert (location.start, location.location) == (expected[0], expected[4])


def test_a_mark_given_is_removed_instead_of_the_default(small_db):
    with tessarune.Database(small_db, mark="Tsrnetwork") as database:
        assert database.locate("1.0.0.1")[2:] == ("澳大利亚TSR.TEST", "  tsr.test", "澳大利亚TSR.TEST  tsr.test")


def test_lookup_many_equals_lookup_for_each_text(sample_db):
    texts = ADDRESS_FORMS + random_addresses(70000, seed=11)
    texts += [text.encode() for text in texts[:500]]
    random.Random(3).shuffle(texts)
    with tessarune.Database(sample_db) as database:
        expected = [database.lookup(text) for text in texts]
        assert None in expected and len(set(expected)) > 100
        for threads in [None, 1, 2, 7]:
            assert database.lookup_many(texts, threads=threads) == expected
        assert database.lookup_many(text for text in texts[:1000]) == expected[:1000]
        assert database.lookup_many(()) == []


@pytest.mark.parametrize("threads", [1, 2, 3])
def test_lookup_many_on_threads_hands_out_counted_references(small_db, threads):
    texts = ["1.0.0.1", "11.0.0.0", "8.8.8.8"] * 30000
    with tessarune.Database(small_db) as database:
        locations = database.lookup_many(texts, threads=threads)
        found = locations[0]
        nones, founds = sys.getrefcount(None), sys.getrefcount(found)
        del locations
        freed_nones, freed_founds = nones - sys.getrefcount(None), founds - sys.getrefcount(found)
        assert (freed_nones, freed_founds) == (texts.count("11.0.0.0"), texts.count("1.0.0.1"))


@pytest.mark.parametrize(
    "texts",
    [
        ["11.0.0.0"] * 10,
        ["1.0.0.1", "11.0.0.0", "8.8.8.8", "10.0.0.1"],
        ["11.0.0.1", "10.0.0.1", "11.0.0.2", "1.0.0.1", "11.0.0.3", "11.0.0.0", "0.0.0.1", "10.255.255.255"],
        ["9.0.0.1", "1.0.0.1", "9.0.0.1", "0.0.0.0", "1.0.0.1"],
    ],
    ids=["none in a range", "in a range between others", "in no range between others", "repeated"],
)
@pytest.mark.parametrize("threads", [1, 2, 3, 16])
def test_lookup_many_shares_any_mix_of_texts_among_threads(small_db, texts, threads):
    with tessarune.Database(small_db) as database:
        assert database.lookup_many(texts, threads=threads) == [database.lookup(text) for text in texts]


def test_lookup_many_refuses_what_is_not_text(small_db):
    with tessarune.Database(small_db) as database:
        with pytest.raises(TypeError, match="str, bytes, int or ipaddress.IPv4Address, not float"):
            database.lookup_many(["1.0.0.1", 5.0])
        with pytest.raises(ValueError, match=r"texts\[2\]: 'x' does not appear to be an IPv4 address"):
            database.lookup_many(["1.0.0.1", "8.8.8.8", "x"])
        # The first text that fails, whichever thread reads the texts after it.
        for threads in [1, 2, 3]:
            with pytest.raises(ValueError, match=r"texts\[4\]: '１.0.0.1' does not appear"):
                database.lookup_many(["1.0.0.1"] * 4 + ["１.0.0.1"] + ["8.8.8.8"] * 4 + ["x"], threads=threads)
        with pytest.raises(TypeError, match="not one text"):
            database.lookup_many("8.8.8.8")
        with pytest.raises(TypeError, match="iterable"):
            database.lookup_many(5)
        with pytest.raises(ValueError, match="at least 1"):
            database.lookup_many(["1.0.0.1"], threads=0)


@pytest.mark.parametrize(
    "data",
    [
        b"",
        b"1.0.0.1",
        b"1.0.0.1\r\n\r\n\n8.8.8.8\r\rx\n",
        b"\n\n\xff\xfe\x00\n 8.8.8.8 \n1.0.0.1\r",
        b"a" * 3_000_000 + b"\n8.8.8.8",
        b"\xef\xbb\xbf8.8.8.8\n\xef\xbb\xbf8.8.8.8\n",
    ],
    ids=["empty", "no LF", "CR LF and empty lines", "bytes that are not UTF-8", "a line longer than a block",
         "a byte order mark"],
)
def test_lookup_lines_prints_what_the_cli_prints(sample_db, data):
    with tessarune.Database(sample_db) as database:
        assert database.lookup_lines(data) == cli_lookup(sample_db, data)


# ---- The records in order --------------------------------------------------------


def test_iteration_gives_every_record_as_dump_does(sample_db):
    dumped = run_cli("dump", "--db", sample_db).stdout.decode()
    rows = list(csv.reader(io.StringIO(dumped, newline="")))
    with tessarune.Database(sample_db) as database:
        records = list(database)
        assert len(records) == len(rows) == len(database)
        assert [tuple(record[:4]) for record in records] == [tuple(row) for row in rows]
        for record in records[::997]:
            assert record.location == lookup_as_cli(database, record.start)


def test_iteration_of_the_small_database(small_db):
    with tessarune.Database(small_db) as database:
        assert list(database) == [database.locate(start) for start in
                                  ["0.0.0.0", "1.0.0.0", "1.0.1.0", "10.0.0.0", "10.0.0.2"]]


# ---- Threads ---------------------------------------------------------------------


def test_one_database_serves_many_threads_at_once(sample_db):
    database = tessarune.Database(sample_db)
    chunks = [random_addresses(20000, seed=100 + number) for number in range(8)]
    expected = [[database.lookup(text) for text in chunk] for chunk in chunks]
    expected_records = list(database)[:20000]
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
            located = [database.locate(text) for text in chunk[:2000]]
            if [location and location.location for location in located] != expected[number][:2000]:
                failures.append(f"locate on thread {number}")
            records = iter(database)
            if [next(records) for _ in range(20000)] != expected_records:
                failures.append(f"iteration on thread {number}")
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(f"thread {number}: {error!r}")

    threads = [threading.Thread(target=work, args=(number,)) for number in range(len(chunks))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
