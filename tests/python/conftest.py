"""What the Python tests share: the command-line tool, the sample database,
and a small database packed from CSV rows of our own."""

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


def run_cli(*arguments: str, input: bytes = b"") -> subprocess.CompletedProcess:
    return subprocess.run([CLI, *arguments], input=input, capture_output=True, check=False)


def cli_lookup(database: str, data: bytes, command: tuple[str, ...] = ("lookup",)) -> bytes:
    """What tessarune-cli lookup (or another command) prints for data as standard input."""
    result = run_cli(*command, "--db", database, input=data)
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
def sample_db() -> str:
    assert Path(SAMPLE_DB).is_file(), f"{SAMPLE_DB} is missing: build first"
    return SAMPLE_DB
