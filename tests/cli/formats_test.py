"""tessarune-cli's machine-readable output read back by real parsers: csv,
json and xml.etree from Python's standard library, and TSV unescaped as the
database engines that read it do.

ctest runs it with /usr/bin/python3 -m pytest; TESSARUNE_CLI names the tool.
"""
import codecs
import csv
import io
import json
import os
import re
import subprocess
import xml.etree.ElementTree as ElementTree

import pytest

CLI = os.environ["TESSARUNE_CLI"]
FIELDS = ["input", "location", "country", "local", "start", "end"]

# Each byte of an ill-formed UTF-8 sequence as U+FFFD of its own, as the
# tool writes JSON.
codecs.register_error("each_byte", lambda error: ("\ufffd" * (error.end - error.start), error.end))

RANGES = [
    ("1.0.0.0", "1.0.0.255", "澳大利亚", " Tsrnetwork, Inc."),
    ("8.8.8.0", "8.8.8.255", "美国", ' say "hi"\\ back'),
    ("9.9.9.0", "9.9.9.255", "中国", " line one\nline two\ttab"),
    ("10.0.0.0", "10.0.0.255", "", ""),
    ("11.0.0.0", "11.0.0.255", "A&B", " <x> 'y'"),
]

# Input lines (bytes) and what a lookup finds for each: (country, local) or None.
LINES = [
    (b"1.0.0.1", RANGES[0]),
    (b"", None),
    (b"8.8.8.8", RANGES[1]),
    (b"9.9.9.9", RANGES[2]),
    (b"10.0.0.1", RANGES[3]),
    (b"11.0.0.1", RANGES[4]),
    (b"240.0.0.1", None),
    (b'not, "an"\taddress\\ at all', None),
    (b"bad \xff\xe4\xb8 bytes \x01", None),
]


@pytest.fixture(scope="module")
def database(tmp_path_factory):
    """The ranges packed; pack refuses a line break in a text, so the one of
    RANGES goes in as "~" and is then put in place in the file's bytes, as a
    database made elsewhere may hold it."""
    folder = tmp_path_factory.mktemp("formats")
    rows = folder / "ranges.csv"
    with open(rows, "w", newline="", encoding="utf-8") as output:
        packable = [(start, end, country, local.replace("\n", "~")) for start, end, country, local in RANGES]
        csv.writer(output, lineterminator="\n").writerows(packable)
    path = folder / "QQWry.dat"
    subprocess.run([CLI, "pack", "--publisher", "P", "--edition", "2026年06月17日", str(rows), str(path)], check=True)
    packed = path.read_bytes()
    assert packed.count(b"line one~line two") == 1
    path.write_bytes(packed.replace(b"line one~line two", b"line one\nline two"))
    return str(path)


def run(args, data=b""):
    result = subprocess.run([CLI, *args], input=data, capture_output=True, check=True)
    return result.stdout


def text(line):
    return line.decode("utf-8", "surrogateescape")


def expected_row(line, found):
    if found is None:
        return {"input": text(line), "location": "", "country": "", "local": "", "start": "", "end": ""}
    start, end, country, local = found
    return {
        "input": text(line),
        "location": (country + local).strip(" \t\n"),
        "country": country.strip(),
        "local": local.strip(),
        "start": start,
        "end": end,
    }


def lookup_input():
    return b"\n".join(line for line, _ in LINES) + b"\n"


def test_csv_has_a_header_and_a_row_for_every_line(database):
    output = run(["lookup", "--db", database, "--format", "csv"], lookup_input())
    rows = list(csv.DictReader(io.StringIO(text(output), newline="")))
    assert rows == [expected_row(line, found) for line, found in LINES]


def test_csv_with_one_field_keeps_empty_rows(database):
    output = run(["lookup", "--db", database, "--format", "csv", "--fields", "country"], lookup_input())
    rows = list(csv.reader(io.StringIO(text(output), newline="")))
    assert rows == [["country"]] + [[expected_row(line, found)["country"]] for line, found in LINES]


def unescape_tsv(value):
    """As PostgreSQL's COPY reads its text format: \\t, \\n, \\r, \\\\ and \\xHH."""
    replacements = {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}
    return re.sub(r"\\(x[0-9A-F]{2}|.)",
                  lambda match: chr(int(match[1][1:], 16)) if len(match[1]) == 3 else replacements[match[1]], value)


@pytest.mark.parametrize("fields", [FIELDS, ["location"], ["end", "input", "local"]])
def test_tsv_gives_one_line_per_input_line(database, fields):
    output = run(["lookup", "--db", database, "--format", "tsv", "--fields", ",".join(fields)], lookup_input())
    lines = text(output).split("\n")
    assert lines.pop() == ""
    rows = [[unescape_tsv(value) for value in line.split("\t")] for line in lines]
    assert rows == [[expected_row(line, found)[field] for field in fields] for line, found in LINES]


def test_jsonl_gives_one_object_per_line_with_found(database):
    output = run(["lookup", "--db", database, "--format", "jsonl"], lookup_input())
    objects = [json.loads(line) for line in output.decode("utf-8").splitlines()]
    expected = []
    for line, found in LINES:
        row = expected_row(line, found)
        row["input"] = line.decode("utf-8", "each_byte")
        reason = None if found else "in no range" if re.fullmatch(rb"\d+\.\d+\.\d+\.\d+", line) else "not an address"
        expected.append({"found": found is not None, **row, "reason": reason})
    assert objects == expected
    assert objects[-1]["input"] == "bad \ufffd\ufffd\ufffd bytes \x01"


def test_annotate_only_addresses_in_every_format(database):
    log = b'1.0.0.1 - - "GET /x" 200\n\nfrom 8.8.8.8:53 and [240.0.0.1]\nv9.9.9.9.\n'
    found = ["1.0.0.1", "8.8.8.8", "240.0.0.1", "9.9.9.9"]
    jsonl = run(["annotate", "--db", database, "--only-addresses", "--format", "jsonl"], log)
    objects = [json.loads(line) for line in jsonl.decode("utf-8").splitlines()]
    assert [item["input"] for item in objects] == found
    assert [item["found"] for item in objects] == [True, True, False, True]
    assert objects[2]["location"] == ""
    assert objects[3]["local"] == "line one\nline two\ttab"
    csv_output = run(["annotate", "--db", database, "--only-addresses", "--format", "csv", "--fields", "input,end"], log)
    assert list(csv.reader(io.StringIO(text(csv_output), newline=""))) == [
        ["input", "end"], ["1.0.0.1", "1.0.0.255"], ["8.8.8.8", "8.8.8.255"], ["240.0.0.1", ""], ["9.9.9.9", "9.9.9.255"]]


SUMMARY_INPUT = b"1.0.0.1\n1.0.0.2\n1.0.0.1\n\n8.8.8.8\n11.0.0.1\n11.0.0.1\n11.0.0.3\n240.0.0.1\nnot an address\n"


def test_summary_rows_in_csv_and_jsonl(database):
    csv_output = run(["summary", "--db", database, "--format", "csv"], SUMMARY_INPUT)
    rows = list(csv.DictReader(io.StringIO(text(csv_output), newline="")))
    jsonl_output = run(["summary", "--db", database, "--format", "jsonl"], SUMMARY_INPUT)
    objects = [json.loads(line) for line in jsonl_output.decode("utf-8").splitlines()]
    assert [row["group"] for row in rows] == [item["group"] for item in objects] == [
        "A&B <x> 'y'", "澳大利亚 Tsrnetwork, Inc.", "(no address)", "(not found)", '美国 say "hi"\\ back', "(total)"]
    for row, item in zip(rows, objects):
        assert int(row["lines"]) == item["lines"]
        assert int(row["addresses"]) == item["addresses"]
        assert float(row["share"]) == item["share"]
    assert [(item["lines"], item["addresses"], item["share"]) for item in objects] == [
        (3, 2, 33.3), (3, 2, 33.3), (1, 0, 11.1), (1, 1, 11.1), (1, 1, 11.1), (9, 6, 100.0)]


def test_summary_chart_is_svg_with_a_bar_for_each_group_shown(database, tmp_path):
    chart = tmp_path / "chart.svg"
    run(["summary", "--db", database, "--top", "2", "--chart", str(chart)], SUMMARY_INPUT)
    svg = "{http://www.w3.org/2000/svg}"
    root = ElementTree.parse(chart).getroot()
    assert root.tag == svg + "svg"
    title = root.find(svg + "title").text
    assert "9 lines" in title and "2026年06月17日" in title
    bars = root.findall(svg + "g")
    labels = [bar.find(svg + "text[@class='group']").text for bar in bars]
    values = [bar.find(svg + "text[@class='value']").text for bar in bars]
    widths = [float(bar.find(svg + "rect").get("width")) for bar in bars]
    assert labels == ["A&B <x> 'y'", "澳大利亚 Tsrnetwork, Inc.", "(others)"]
    assert values == ["3 (33.3%)", "3 (33.3%)", "3 (33.3%)"]
    assert widths[0] == widths[1] == widths[2] > 0
    assert "WenQuanYi Micro Hei" in root.get("font-family")
