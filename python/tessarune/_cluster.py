"""The work of python3 -m tessarune.dask (see tessarune/dask.py): the
database on the workers, the job, the command line.

It lives apart from the module that runs as __main__, so that what the
workers are sent refers to functions and classes they can import.
"""

from __future__ import annotations

import argparse
import contextlib
import glob
import hashlib
import logging
import os
import sys
import uuid
from collections.abc import Iterator
from dataclasses import dataclass

import dask.utils
import distributed
from distributed.diagnostics.plugin import WorkerPlugin

from tessarune import Database
from tessarune import _partitions

_PROGRAM = "tessarune.dask"
_UPLOAD_FOLDER = "tessarune-databases"


class JobFailed(Exception):
    """The job did not complete; the message says why."""


# ---- The database on the workers ---------------------------------------------


def _uploaded_path(file_name: str) -> str:
    return os.path.join(distributed.get_worker().local_directory, _UPLOAD_FOLDER, file_name)


class DatabaseUpload(WorkerPlugin):
    """Writes a database file's bytes into each worker's local folder, on the
    workers there are and on those that join later."""

    def __init__(self, data: bytes, file_name: str) -> None:
        self.data = data
        self.file_name = file_name
        self.name = f"tessarune-upload-{file_name}"

    def setup(self, worker: distributed.Worker) -> None:
        path = os.path.join(worker.local_directory, _UPLOAD_FOLDER, self.file_name)
        if os.path.exists(path):
            return
        os.makedirs(os.path.dirname(path), exist_ok=True)
        temporary = f"{path}.{uuid.uuid4().hex}.tmp"
        with open(temporary, "wb") as file:
            file.write(self.data)
        os.replace(temporary, path)


@dataclass(frozen=True)
class DatabaseSource:
    """Which database the workers open: a path on each worker, or a file
    uploaded into each worker's local folder; or a tuple of them, a set that
    answers each address from the first file that holds it."""

    path: str | tuple[str, ...]
    mark: str | None
    uploaded: bool = False

    def open(self) -> Database:
        paths = (self.path,) if isinstance(self.path, str) else self.path
        if self.uploaded:
            paths = tuple(_uploaded_path(path) for path in paths)
        return _partitions.open_database(paths, self.mark)


def _upload(client: distributed.Client, paths: tuple[str, ...], mark: str | None) -> DatabaseSource:
    """Sends the database files at paths to every worker."""
    with Database(list(paths), mark):  # the reader's message if one is unusable here
        pass
    file_names = []
    for path in paths:
        with open(path, "rb") as file:
            data = file.read()
        digest = hashlib.sha256(data).hexdigest()[:16]
        file_name = f"{digest}-{os.path.basename(path)}"
        client.register_worker_plugin(DatabaseUpload(data, file_name))
        file_names.append(file_name)
    return DatabaseSource(tuple(file_names), mark, uploaded=True)


def _enrich(partition: _partitions.Partition, source: DatabaseSource, work: str, output_dir: str, job: str) -> str:
    return _partitions.enrich_partition(partition, source.open(), work, output_dir, job)


# ---- The job -----------------------------------------------------------------


def _message(error: BaseException) -> str:
    """What a failure says: the reader's own message for the reader's errors."""
    if isinstance(error, (JobFailed, OSError, ValueError)):
        return str(error)
    return f"{type(error).__name__}: {error}"


def _remove_job_files(output_dir: str, partitions: list[_partitions.Partition], job: str) -> None:
    for partition in partitions:
        _partitions.remove_quietly(os.path.join(output_dir, partition.name))
        _partitions.remove_quietly(os.path.join(output_dir, _partitions.temporary_name(partition.name, job)))


def _prepare_output(output_dir: str) -> None:
    """Creates the folder; refuses one that holds the output of another run,
    whose files would mix with this one's."""
    os.makedirs(output_dir, exist_ok=True)
    earlier = sorted(glob.glob(os.path.join(glob.escape(output_dir), _partitions.OUTPUT_PATTERN)))
    if earlier:
        raise JobFailed(f'"{output_dir}" already holds output files ({os.path.basename(earlier[0])}, ...); '
                        "remove them or give another folder")


def enrich(
    client: distributed.Client,
    paths: list[str],
    output_dir: str,
    database: DatabaseSource,
    work: str = "lookup",
    blocksize: int = 64 << 20,
) -> list[str]:
    """Looks up the lines of the files at paths (see expand_inputs) on
    client's cluster, writing the output files into output_dir; returns their
    paths in name order. Raises JobFailed, having removed what the job wrote."""
    output_dir = os.path.abspath(output_dir)
    _prepare_output(output_dir)
    partitions = _partitions.cut_partitions(paths, blocksize)
    job = uuid.uuid4().hex
    futures = client.map(
        _enrich, partitions, source=database, work=work, output_dir=output_dir, job=job, pure=False
    )
    try:
        distributed.wait(futures)
    except BaseException:
        # Interrupted: what still runs on a worker may yet finish its file.
        client.cancel(futures)
        _remove_job_files(output_dir, partitions, job)
        raise
    failed = [future for future in futures if future.status == "error"]
    if failed:
        _remove_job_files(output_dir, partitions, job)
        raise JobFailed(_message(failed[0].exception()))
    return client.gather(futures)


# ---- The command line --------------------------------------------------------


def _arguments(argv: list[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog=f"python3 -m {_PROGRAM}",
        description="Looks up every line of the input files on a Dask cluster, as tessarune-cli lookup "
        "does, writing one output file per partition of the input into DIR.",
    )
    parser.add_argument(
        "--db",
        required=True,
        action="append",
        metavar="FILE",
        help="a database file, QQWry or MMDB; give it again for a set, where each address is answered by the "
        "first file that holds it",
    )
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS", help="the scheduler of a running cluster")
    where.add_argument("--local", type=int, metavar="N", help="start a cluster of N worker processes here")
    parser.add_argument(
        "--upload", action="store_true", help="send the database files to the workers (else each opens FILE itself)"
    )
    parser.add_argument("--extract", action="store_true", help="look up every address found in free text")
    parser.add_argument("--mark", metavar="TEXT", help='the publisher mark removed from texts (default "TSR.TEST")')
    parser.add_argument(
        "--blocksize", default="64MiB", metavar="SIZE", help="bytes of input per partition (default 64MiB)"
    )
    parser.add_argument("--output", required=True, metavar="DIR", help="the folder for the output files")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="input files or glob patterns")
    arguments = parser.parse_args(argv)
    if arguments.local is not None and arguments.local < 1:
        parser.error("--local needs at least 1 worker")
    try:
        arguments.blocksize = dask.utils.parse_bytes(arguments.blocksize)
    except ValueError:
        parser.error(f"--blocksize: not a size: {arguments.blocksize}")
    if arguments.blocksize < 1:
        parser.error("--blocksize must be at least 1 byte")
    return arguments


def local_cluster(workers: int) -> distributed.LocalCluster:
    """A cluster of workers processes on this machine, one thread each, on
    the loopback address, with no dashboard and quiet logs."""
    return distributed.LocalCluster(
        n_workers=workers,
        processes=True,
        threads_per_worker=1,
        host="127.0.0.1",
        dashboard_address=None,
        silence_logs=logging.CRITICAL,
    )


@contextlib.contextmanager
def _client(arguments: argparse.Namespace) -> Iterator[distributed.Client]:
    if arguments.scheduler:
        with distributed.Client(arguments.scheduler) as client:
            yield client
        return
    with local_cluster(arguments.local) as cluster, distributed.Client(cluster) as client:
        yield client


def main(argv: list[str] | None = None) -> int:
    arguments = _arguments(argv)
    work = "extract" if arguments.extract else "lookup"
    try:
        paths = [os.path.abspath(path) for path in _partitions.expand_inputs(arguments.inputs)]
        _prepare_output(arguments.output)  # before the cluster starts
        with _client(arguments) as client:
            files = tuple(arguments.db)
            database = (
                _upload(client, files, arguments.mark) if arguments.upload else DatabaseSource(files, arguments.mark)
            )
            enrich(client, paths, arguments.output, database, work, arguments.blocksize)
    except (JobFailed, OSError, ValueError) as error:
        print(f"{_PROGRAM}: {_message(error)}", file=sys.stderr)
        return 1
    return 0
