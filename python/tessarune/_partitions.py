"""Input files cut into partitions of whole lines, and the work done on each.

The input files, in the order given, are read as one stream of bytes: their
concatenation. A partition is a byte range of that stream which starts at
the stream's start or right after an LF, and ends at its end or right after
an LF. So a file whose last line has no LF runs on into the next file, as it
would in the concatenation, and the partitions' outputs concatenated in name
order are what tessarune-cli lookup prints for the concatenated input.
"""

from __future__ import annotations

import glob
import os
import threading
from dataclasses import dataclass
from itertools import pairwise
from typing import Callable

from tessarune import Database
from tessarune import _extract

# How many bytes are read at a time while looking for a line's end.
_SCAN_CHUNK = 1 << 16


@dataclass(frozen=True)
class Segment:
    """Bytes [start, end) of one file."""

    path: str
    start: int
    end: int


@dataclass(frozen=True)
class Partition:
    """Whole lines of the input, and the name of the file its output goes to."""

    name: str
    segments: tuple[Segment, ...]

    def read(self) -> bytes:
        parts = []
        for segment in self.segments:
            with open(segment.path, "rb") as file:
                file.seek(segment.start)
                parts.append(file.read(segment.end - segment.start))
        return b"".join(parts)


def expand_inputs(patterns: list[str]) -> list[str]:
    """The input files: each pattern's matches in name order, the patterns in
    the order given. Raises FileNotFoundError for a pattern that matches no file."""
    paths = []
    for pattern in patterns:
        matches = sorted(path for path in glob.glob(pattern) if os.path.isfile(path))
        if not matches:
            if os.path.isdir(pattern):
                raise IsADirectoryError(f'the input "{pattern}" is a folder; give its files, e.g. "{pattern}/*"')
            raise FileNotFoundError(f'no input file matches "{pattern}"')
        paths.extend(matches)
    return paths


class _Concatenation:
    """Files read as the one stream of bytes that concatenating them gives."""

    def __init__(self, paths: list[str]) -> None:
        self.paths = paths
        self.sizes = [os.path.getsize(path) for path in paths]
        self.starts = [0]
        for size in self.sizes:
            self.starts.append(self.starts[-1] + size)

    @property
    def size(self) -> int:
        return self.starts[-1]

    def line_start(self, position: int) -> int:
        """The first position at or after position where a line starts: the
        stream's start or end, or right after an LF."""
        if position <= 0 or position >= self.size:
            return min(max(position, 0), self.size)
        found = self._find_lf(position - 1)
        return self.size if found is None else found + 1

    def _find_lf(self, position: int) -> int | None:
        """The position of the first LF at or after position, or None."""
        for index, path in enumerate(self.paths):
            file_start, file_end = self.starts[index], self.starts[index + 1]
            if file_end <= position:
                continue
            with open(path, "rb") as file:
                file.seek(max(position - file_start, 0))
                offset = file.tell()
                while chunk := file.read(_SCAN_CHUNK):
                    found = chunk.find(b"\n")
                    if found >= 0:
                        return file_start + offset + found
                    offset += len(chunk)
        return None

    def segments(self, start: int, end: int) -> tuple[Segment, ...]:
        """The pieces of the files that bytes [start, end) of the stream are."""
        pieces = []
        for index, path in enumerate(self.paths):
            file_start, file_end = self.starts[index], self.starts[index + 1]
            low, high = max(start, file_start), min(end, file_end)
            if low < high:
                pieces.append(Segment(path, low - file_start, high - file_start))
        return tuple(pieces)


def output_name(index: int, count: int) -> str:
    """The output file of partition index of count: names sort as the numbers do."""
    width = max(6, len(str(count - 1)))
    return f"part-{index:0{width}d}.txt"


OUTPUT_PATTERN = "part-*.txt"


def cut_partitions(paths: list[str], blocksize: int) -> list[Partition]:
    """The input files cut into partitions of about blocksize bytes each, a
    new one at every file that follows an LF, each a run of whole lines."""
    if blocksize < 1:
        raise ValueError("the block size must be at least 1 byte")
    stream = _Concatenation(paths)
    wanted = {0, stream.size}
    for file_start, size in zip(stream.starts, stream.sizes):
        wanted.update(file_start + offset for offset in range(0, size, blocksize))
    cuts = sorted({stream.line_start(position) for position in wanted})
    ranges = [(start, end) for start, end in pairwise(cuts) if start < end]
    return [
        Partition(output_name(index, len(ranges)), stream.segments(start, end))
        for index, (start, end) in enumerate(ranges)
    ]


# ---- On the workers ----------------------------------------------------------

# The databases this process has open, by paths and mark, each with the size
# and time of change of the files it was read from: a set with a file
# replaced between jobs is read again.
_open_databases: dict[tuple[tuple[str, ...], str | None], tuple[tuple[tuple[int, int], ...], Database]] = {}
_open_databases_lock = threading.Lock()


def _signature(path: str) -> tuple[int, int]:
    try:
        status = os.stat(path)
        return (status.st_size, status.st_mtime_ns)
    except OSError:
        return (-1, -1)  # Database names the reason


def open_database(path: str | tuple[str, ...], mark: str | None) -> Database:
    """The database at path, or the set of the files at a tuple of paths,
    opened once per process and kept."""
    paths = (path,) if isinstance(path, str) else tuple(path)
    key = (tuple(os.path.abspath(one) for one in paths), mark)
    signature = tuple(_signature(one) for one in paths)
    with _open_databases_lock:
        kept = _open_databases.get(key)
        if kept is None or kept[0] != signature:
            kept = _open_databases[key] = (signature, Database(paths[0] if len(paths) == 1 else list(paths), mark))
        return kept[1]


# What is done with the lines of a partition, by name.
LINE_WORK: dict[str, Callable[[Database, bytes], bytes]] = {
    "lookup": lambda database, data: database.lookup_lines(data),
    "extract": _extract.extract_lines,
}


def temporary_name(name: str, job: str) -> str:
    """Where a partition's output is written before it is complete."""
    return f".{name}.{job}.tmp"


def enrich_partition(partition: Partition, database: Database, work: str, output_dir: str, job: str) -> str:
    """Writes the output of partition's lines into output_dir under its name,
    through a temporary file; returns the output's path."""
    final = os.path.join(output_dir, partition.name)
    temporary = os.path.join(output_dir, temporary_name(partition.name, job))
    try:
        with open(temporary, "wb") as file:
            file.write(LINE_WORK[work](database, partition.read()))
        os.replace(temporary, final)
    except BaseException:
        remove_quietly(temporary)
        raise
    return final


def remove_quietly(path: str) -> None:
    try:
        os.remove(path)
    except FileNotFoundError:
        pass
