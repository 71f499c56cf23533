"""What the Python tests share: the command-line tool, the sample databases,
and small databases packed from CSV rows of our own: a QQWry file and an
MMDB file."""

import os
import subprocess
from pathlib import Path

import pytest

CLI = os.environ["TESSARUNE_CLI"]
SAMPLE_DB = os.environ["TESSARUNE_SAMPLE_DB"]

# start,end,country,local. The texts carry the publisher mark in several
# letter cases and blanks at their ends; 10.0.0.0 to 10.255.255.255 and
# 11.0.0.0 up are in no range.
SMALL_ROWS = """\
0.0.0.0,0.255.255.255,保留地址, 本网络
1.0.0.0,1.0.0.255,澳大利亚TSR.TEST, Tsrnetwork tsr.test
1.0.1.0,9.255.255.255,  中国 , 北京  
10.0.0.0,10.0.0.0,,
10.0.0.2,10.255.255.254,局域网,
"""

# The same for the MMDB file, IPv4 and IPv6. 1.0.0.0/24 is the QQWry file's
# too, answered by whichever comes first in a set; 11.0.0.0/24 is this
# file's alone. The mark is no mark to an MMDB file.
SMALL_MMDB_ROWS = """\
1.0.0.0,1.0.0.255,MMDB澳大利亚, 第二
11.0.0.0,11.0.0.255,美国, 十一网 TSR.TEST
2001:db8::,2001:db8::ffff,文档, 示例网
2001:db8:1::,2001:db8:1:ffff:ffff:ffff:ffff:ffff,文档二,
fe80::,fe80::ffff:ffff:ffff:ffff,链路本地, 本地链路
"""


def run_cli(*arguments: str, input: bytes = b"") -> subprocess.CompletedProcess:
    return subprocess.run([CLI, *arguments], input=input, capture_output=True, check=False)


def cli_lookup(database: str | list[str], data: bytes, command: tuple[str, ...] = ("lookup",)) -> bytes:
    """What tessarune-cli lookup (or another command) prints for data as
    standard input, from a database or a set of them."""
    databases = [database] if isinstance(database, str) else database
    result = run_cli(*command, *(option for path in databases for option in ("--db", path)), input=data)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.fixture(scope="session")
def small_db(tmp_path_factory) -> str:
    folder = tmp_path_factory.mktemp("small")
    (folder / "small.csv").write_text(SMALL_ROWS, encoding="utf-8")
    database = folder / "small.dat"
    result = run_cli("pack", "--publisher", "Tessarune tests", "--edition", "2026-01",
                     str(folder / "small.csv"), str(database))
    assert result.returncode == 0, result.stderr
    return str(database)


@pytest.fixture(scope="session")
def small_mmdb(tmp_path_factory) -> str:
    folder = tmp_path_factory.mktemp("small-mmdb")
    (folder / "small.csv").write_text(SMALL_MMDB_ROWS, encoding="utf-8")
    database = folder / "small.mmdb"
    result = run_cli("pack", "--publisher", "Tessarune tests IPv6", str(folder / "small.csv"), str(database))
    assert result.returncode == 0, result.stderr
    return str(database)


@pytest.fixture(scope="session")
def sample_db() -> str:
    assert Path(SAMPLE_DB).is_file(), f"{SAMPLE_DB} is missing: build first"
    return SAMPLE_DB


@pytest.fixture(scope="session")
def sample_mmdb(sample_db) -> str:
    path = Path(sample_db).with_name("Tessarune.mmdb")
    assert path.is_file(), f"{path} is missing: build first"
    return str(path)
