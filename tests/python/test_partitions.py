"""Input files cut into partitions of whole lines, without a cluster."""

import os

import pytest

import tessarune
from tessarune import _partitions

FILE_SETS = {
    "one file": [b"1.0.0.1\n8.8.8.8\n\nnot an address\n240.0.0.1\n"],
    "a last line without LF runs on into the next file": [b"1.0.0.1\n1.1.1", b".1\n8.8.8.8\n", b"9.9.9.9"],
    "CR at a file's end, LF at the next one's start": [b"8.8.8.8\r", b"\n1.0.0.1\r\n"],
    "files of no lines at all": [b"", b"8.8.8.8", b"", b"\n", b"", b"1.0.0.1"],
    "a line longer than a block": [b"1.0.0.1\n" + b"x" * 100 + b"\n8.8.8.8\n"],
    "files that are only LF": [b"\n\n\n", b"\n", b"8.8.8.8\n"],
    "no file ends with LF": [b"8.8", b".8", b".8", b"\n1.0.0.1"],
    "bytes that are not UTF-8": [b"\xff\xfe\n8.8.8.8\xe4\n", b"\xb8\xad\n"],
}


def write_files(folder, contents):
    paths = []
    for number, content in enumerate(contents):
        path = folder / f"input-{number}.txt"
        path.write_bytes(content)
        paths.append(str(path))
    return paths


@pytest.mark.parametrize("blocksize", [1, 3, 10, 1 << 20])
@pytest.mark.parametrize("contents", FILE_SETS.values(), ids=FILE_SETS.keys())
def test_partitions_are_whole_lines_of_the_concatenation(sample_db, tmp_path, contents, blocksize):
    paths = write_files(tmp_path, contents)
    partitions = _partitions.cut_partitions(paths, blocksize)
    whole = b"".join(contents)
    pieces = [partition.read() for partition in partitions]
    assert b"".join(pieces) == whole
    assert all(piece.endswith(b"\n") for piece in pieces[:-1])
    assert all(piece for piece in pieces)
    names = [partition.name for partition in partitions]
    assert names == sorted(names) and len(set(names)) == len(names)
    with tessarune.Database(sample_db) as database:
        assert b"".join(map(database.lookup_lines, pieces)) == database.lookup_lines(whole)


def test_a_file_after_an_lf_starts_a_partition_and_blocks_cut_files(tmp_path):
    paths = write_files(tmp_path, [b"a\nb\n", b"c\nd\ne\n", b"f"])
    partitions = _partitions.cut_partitions(paths, 4)
    assert [partition.read() for partition in partitions] == [b"a\nb\n", b"c\nd\n", b"e\n", b"f"]
    assert partitions[1].segments == (_partitions.Segment(paths[1], 0, 4),)
    assert _partitions.cut_partitions(write_files(tmp_path, [b"", b""]), 4) == []


def test_output_names_sort_as_their_numbers():
    assert _partitions.output_name(7, 10) == "part-000007.txt"
    names = [_partitions.output_name(index, 1_234_567) for index in (9, 10, 999_999, 1_000_000, 1_234_566)]
    assert names == sorted(names) and names[-1] == "part-1234566.txt"


def test_inputs_are_globs_in_the_order_given(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    for name in ["b2.log", "b1.log", "a.txt", "c.log"]:
        (tmp_path / name).write_bytes(b"")
    os.mkdir("folder.log")
    assert _partitions.expand_inputs(["c.log", "b*.log", "a.txt"]) == ["c.log", "b1.log", "b2.log", "a.txt"]
    with pytest.raises(FileNotFoundError, match='no input file matches "z\\*"'):
        _partitions.expand_inputs(["a.txt", "z*"])
    with pytest.raises(IsADirectoryError, match="folder"):
        _partitions.expand_inputs(["folder.log"])


def test_a_worker_opens_a_database_once_and_again_when_its_file_changes(small_db, sample_db, tmp_path):
    path = tmp_path / "copy.dat"
    path.write_bytes(open(small_db, "rb").read())
    first = _partitions.open_database(str(path), None)
    assert _partitions.open_database(str(path), None) is first
    assert _partitions.open_database(str(path), "OTHER") is not first
    replacement = tmp_path / "replacement.dat"
    replacement.write_bytes(open(sample_db, "rb").read())
    os.replace(replacement, path)
    assert _partitions.open_database(str(path), None).lookup("8.8.8.8") == "美国 Google LLC"


def test_a_worker_opens_a_set_once_and_again_when_one_of_its_files_changes(small_db, small_mmdb, tmp_path):
    path = tmp_path / "copy.mmdb"
    path.write_bytes(open(small_mmdb, "rb").read())
    first = _partitions.open_database((small_db, str(path)), None)
    assert _partitions.open_database((small_db, str(path)), None) is first
    assert _partitions.open_database((str(path), small_db), None) is not first
    assert first.lookup("2001:db8::5") == "文档 示例网"
    replacement = tmp_path / "replacement.mmdb"
    replacement.write_bytes(open(small_db, "rb").read())
    os.replace(replacement, path)
    assert _partitions.open_database((small_db, str(path)), None).lookup("11.0.0.9") is None


def test_a_failed_partition_leaves_no_file(tmp_path, small_db):
    (tmp_path / "input.txt").write_bytes(b"1.0.0.1\n")
    [partition] = _partitions.cut_partitions([str(tmp_path / "input.txt")], 1 << 20)
    output = tmp_path / "output"
    output.mkdir()
    database = tessarune.Database(small_db)
    database.close()
    with pytest.raises(ValueError, match="closed"):
        _partitions.enrich_partition(partition, database, "lookup", str(output), "job")
    assert os.listdir(output) == []
    written = _partitions.enrich_partition(partition, tessarune.Database(small_db), "lookup", str(output), "job")
    assert os.listdir(output) == [partition.name] and open(written, "rb").read() == "1.0.0.1----澳大利亚 Tsrnetwork\n".encode()
