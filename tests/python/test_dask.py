"""python3 -m tessarune.dask run as a user runs it, on local clusters."""

import os
import random
import subprocess
import sys
from pathlib import Path

import pytest

import tessarune.dask
from conftest import cli_lookup

LINES = 200_000


def make_line(draw: random.Random) -> bytes:
    """A line as logs hold them: mostly addresses, some not, some damaged."""
    kind = draw.random()
    address = ".".join(str(draw.randrange(256)) for _ in range(4)).encode()
    if kind < 0.70:
        return address
    if kind < 0.78:
        return address + b"\r"
    if kind < 0.83:
        return b""
    if kind < 0.88:
        return b"  " + address + b" GET /index.html"
    if kind < 0.93:
        return bytes(draw.randrange(256) for _ in range(draw.randrange(1, 12))).replace(b"\n", b"")
    return draw.choice([b"not an address", "地址 1.0.0.1".encode(), b"\r", b"0x8.8.8.8", b"1.0.0.1\x00x"])


def write_inputs(folder: Path) -> list[Path]:
    """LINES lines over four files in the order the command names them: the
    third ends without LF, so its last line runs on into the fourth."""
    draw = random.Random(20260615)
    lines = [make_line(draw) for _ in range(LINES)]
    (folder / "logs").mkdir()
    files = [folder / "extra.txt", folder / "logs" / "a-01.log", folder / "logs" / "a-02.log",
             folder / "logs" / "a-10.log"]
    bounds = [0, 20_000, 90_000, 150_000, LINES]
    for file, first, last in zip(files, bounds, bounds[1:]):
        content = b"\n".join(lines[first:last])
        file.write_bytes(content if file.name == "a-02.log" else content + b"\n")
    return files


def run_enrich(*arguments: str, cwd: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "tessarune.dask", *arguments], cwd=cwd,
                          capture_output=True, check=False, timeout=240)


def test_two_local_workers_print_what_the_cli_prints(sample_db, tmp_path):
    files = write_inputs(tmp_path)
    result = run_enrich("--db", sample_db, "--local", "2", "--blocksize", "256KiB",
                        "extra.txt", "logs/a-*.log", "--output", "out", cwd=tmp_path)
    assert result.returncode == 0, result.stderr.decode()
    names = sorted(os.listdir(tmp_path / "out"))
    assert len(names) > 8 and all(name.startswith("part-") for name in names)
    output = b"".join((tmp_path / "out" / name).read_bytes() for name in names)
    expected = cli_lookup(sample_db, b"".join(file.read_bytes() for file in files))
    assert output.count(b"\n") > LINES * 0.9
    assert output == expected


def test_extract_looks_up_every_address_in_free_text(sample_db, scheduler, tmp_path):
    logs = [tmp_path / "a.log", tmp_path / "b.log"]
    logs[0].write_bytes(b"".join(b'%d.%d.0.1 - - "GET /%d" 200 from [8.8.%d.8]:53\r\n' % (i % 223, i % 256, i, i % 256)
                                 for i in range(3000)) + b"no address 1.2.3.4.5 here")
    logs[1].write_bytes(b"::ffff:114.114.114.114 and 9.9.9.9,\n" * 500)
    result = run_enrich("--db", sample_db, "--scheduler", scheduler, "--extract", "--blocksize", "16KiB",
                        "a.log", "b.log", "--output", "out", cwd=tmp_path)
    assert result.returncode == 0, result.stderr.decode()
    output = b"".join(path.read_bytes() for path in sorted((tmp_path / "out").iterdir()))
    expected = cli_lookup(sample_db, b"".join(log.read_bytes() for log in logs),
                          ("annotate", "--only-addresses"))
    assert output.count(b"\n") == 3000 * 2 + 500 * 2
    assert output == expected


@pytest.fixture(scope="module")
def scheduler():
    """A cluster of two worker processes whose working folder is not the
    command's: a relative path means another file to them."""
    with tessarune.dask.local_cluster(2) as cluster:
        yield cluster.scheduler_address


@pytest.fixture
def job_folder(tmp_path, small_db):
    (tmp_path / "input.txt").write_bytes(b"1.0.0.1\n10.1.1.1\r\nnot an address\n")
    (tmp_path / "copy.dat").write_bytes(Path(small_db).read_bytes())
    return tmp_path


def test_a_database_the_workers_cannot_open_fails_the_job_and_leaves_no_output(scheduler, job_folder):
    result = run_enrich("--db", "/nonexistent/QQWry.dat", "--scheduler", scheduler, "--blocksize", "8",
                        "input.txt", "--output", "out", cwd=job_folder)
    assert result.returncode == 1
    assert 'Cannot open file "/nonexistent/QQWry.dat". No such file or directory' in result.stderr.decode()
    assert os.listdir(job_folder / "out") == []


def test_upload_sends_the_database_to_the_workers(scheduler, job_folder, small_db):
    without = run_enrich("--db", "copy.dat", "--scheduler", scheduler, "input.txt", "--output", "out",
                         cwd=job_folder)
    assert without.returncode == 1 and 'copy.dat". No such file or directory' in without.stderr.decode()
    assert os.listdir(job_folder / "out") == []

    uploaded = run_enrich("--db", "copy.dat", "--upload", "--scheduler", scheduler, "input.txt",
                          "--output", "out", cwd=job_folder)
    assert uploaded.returncode == 0, uploaded.stderr.decode()
    assert (job_folder / "out" / "part-000000.txt").read_bytes() == cli_lookup(
        small_db, (job_folder / "input.txt").read_bytes())


@pytest.mark.parametrize("upload", [False, True], ids=["by path", "uploaded"])
def test_a_set_with_an_mmdb_file_answers_ipv6_lines(scheduler, job_folder, small_db, small_mmdb, upload):
    (job_folder / "copy.mmdb").write_bytes(Path(small_mmdb).read_bytes())
    data = b"2001:db8::5\n1.0.0.1\n  fe80::1%eth0\r\n::ffff:11.0.0.9\n11.0.0.9\n2001:db8:2::\nnot an address\n"
    (job_folder / "mixed.txt").write_bytes(data)
    databases = ["--db", "copy.dat", "--db", "copy.mmdb", "--upload"] if upload else [
        "--db", small_db, "--db", small_mmdb]
    result = run_enrich(*databases, "--scheduler", scheduler, "--blocksize", "16", "mixed.txt", "--output", "out",
                        cwd=job_folder)
    assert result.returncode == 0, result.stderr.decode()
    names = sorted(os.listdir(job_folder / "out"))
    assert len(names) > 2
    output = b"".join((job_folder / "out" / name).read_bytes() for name in names)
    assert output == cli_lookup([small_db, small_mmdb], data)
    assert "2001:db8::5----文档 示例网\n".encode() in output
    assert "1.0.0.1----澳大利亚 Tsrnetwork\n".encode() in output


# What fails before the cluster has work is checked in this process, through
# the command's main function.


@pytest.mark.parametrize(
    "arguments, message",
    [
        (["missing-*.txt"], 'no input file matches "missing-*.txt"'),
        (["--upload", "--db", "short.dat"], "LoadHeader Error"),
    ],
)
def test_what_cannot_run_fails_before_any_work(scheduler, job_folder, monkeypatch, capsys, arguments, message):
    monkeypatch.chdir(job_folder)
    (job_folder / "short.dat").write_bytes(b"\x00" * 7)
    status = tessarune.dask.main(["--db", "copy.dat", "--scheduler", scheduler, "input.txt", *arguments,
                                  "--output", "out"])
    assert status == 1
    assert message in capsys.readouterr().err
    assert not list(job_folder.glob("out/*"))


def test_a_folder_with_output_of_another_run_is_refused(scheduler, job_folder, monkeypatch, capsys):
    monkeypatch.chdir(job_folder)
    (job_folder / "out").mkdir()
    (job_folder / "out" / "part-000003.txt").write_bytes(b"earlier\n")
    status = tessarune.dask.main(["--db", "copy.dat", "--scheduler", scheduler, "input.txt", "--output", "out"])
    assert status == 1 and "already holds output files" in capsys.readouterr().err
    assert os.listdir(job_folder / "out") == ["part-000003.txt"]


@pytest.mark.parametrize("arguments", [[], ["--local", "0"], ["--local", "1", "--scheduler", "x"],
                                       ["--local", "1", "--blocksize", "lots"]])
def test_usage_errors_exit_2(arguments):
    with pytest.raises(SystemExit) as exited:
        tessarune.dask.main(["--db", "x.dat", "--output", "out", "input.txt", *arguments])
    assert exited.value.code == 2
