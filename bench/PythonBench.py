"""The Python module's figures for bench/run, beside their yardsticks.

    PythonBench.py module DATABASE MMDB LINES
        tessarune.Database.lookup against maxminddb's Reader.get (the
        libmaxminddb C extension, MODE_MMAP_EXT), one call at a time; and
        lookup_many over every line of LINES against a loop of Reader.get.
    PythonBench.py threads LINES DATABASE...
        Database.lookup_many over every line of LINES (a list of str) on 2
        threads against the same call on 1 thread, for each DATABASE.
    PythonBench.py lines CLI DATABASE LINES FOLDER
        Database.lookup_lines over the bytes of LINES, in memory, against
        tessarune-cli lookup (CLI) reading LINES and writing a file: the
        module must be at least as fast as the tool.
    PythonBench.py dask CLI DATABASE LINES FOLDER WORKERS...
        python3 -m tessarune.dask on local clusters of WORKERS worker
        processes over LINES, writing into FOLDER: the job alone on a running
        cluster, and the whole command with the cluster's start; beside
        tessarune-cli lookup (CLI) writing a file of the same output.

The figures are the best of several runs; the machine is shared.
"""

import os
import shutil
import subprocess
import sys
import time
import timeit

RUNS = 5


def best_seconds(action, runs: int = RUNS) -> float:
    return best_of_turns({"": action}, runs)[""]


def best_of_turns(actions: dict, runs: int = RUNS) -> dict:
    """The best time of each action over runs rounds; the actions take turns,
    so that all meet the same moments of a busy machine."""
    best = dict.fromkeys(actions, float("inf"))
    for _ in range(runs):
        for name, action in actions.items():
            start = time.perf_counter()
            action()
            best[name] = min(best[name], time.perf_counter() - start)
    return best


def verdict(ratio: float, target: float) -> str:
    return f"{ratio:.2f}x (target: at least {target:g}x) {'met' if ratio >= target else 'NOT MET'}"


def bench_module(database_path: str, mmdb_path: str, lines_path: str) -> None:
    import maxminddb
    import maxminddb.extension

    import tessarune

    database = tessarune.Database(database_path)
    reader = maxminddb.open_database(mmdb_path, maxminddb.MODE_MMAP_EXT)
    assert isinstance(reader, maxminddb.extension.Reader), "MODE_MMAP_EXT did not give the C extension's reader"
    print("maxminddb reader: maxminddb.extension.Reader, the libmaxminddb C extension (MODE_MMAP_EXT)")
    with open(lines_path, encoding="ascii") as file:
        addresses = file.read().splitlines()

    # One call at a time, over the same 1,000 addresses; the loop's own cost
    # is in both figures.
    sample = addresses[:1000]
    calls = 100 * len(sample)
    timers = {
        name: timeit.Timer("for a in sample: call(a)", globals={"sample": sample, "call": call})
        for name, call in [("tessarune Database.lookup", database.lookup), ("maxminddb Reader.get", reader.get)]
    }
    best = best_of_turns({name: lambda timer=timer: timer.timeit(number=100) for name, timer in timers.items()}, 9)
    (ours, ours_time), (theirs, theirs_time) = ((name, seconds / calls) for name, seconds in best.items())
    print(f"\n{'one call':<40} {'ns per call':>12}")
    print(f"{ours:<40} {ours_time * 1e9:12.0f}")
    print(f"{theirs:<40} {theirs_time * 1e9:12.0f}")
    print(f"per-call ratio (maxminddb / tessarune): {verdict(theirs_time / ours_time, 3)}")

    get = reader.get
    many_time, loop_time = best_of_turns({
        "lookup_many": lambda: database.lookup_many(addresses),
        "loop": lambda: [get(address) for address in addresses],
    }, 3).values()
    print(f"\n{f'{len(addresses):,} addresses':<40} {'seconds':>12} {'addresses/s':>14}")
    print(f"{'tessarune Database.lookup_many':<40} {many_time:12.3f} {len(addresses) / many_time:14,.0f}")
    print(f"{'loop of maxminddb Reader.get':<40} {loop_time:12.3f} {len(addresses) / loop_time:14,.0f}")
    print(f"ratio (loop of Reader.get / lookup_many): {verdict(loop_time / many_time, 10)}")

    ours_codes = database.lookup_many(addresses)
    theirs_codes = [(found or {}).get("country_code") for found in map(get, addresses)]
    same = sum(a == b for a, b in zip(ours_codes, theirs_codes))
    print(f"the two agree on {same:,} of {len(addresses):,} addresses")


def bench_threads(lines_path: str, database_paths: list[str]) -> None:
    import tessarune

    with open(lines_path, encoding="ascii") as file:
        addresses = file.read().splitlines()
    print(f"\n{f'lookup_many, {len(addresses):,} addresses':<40} {'1 thread s':>12} {'2 threads s':>12}")
    for path in database_paths:
        with tessarune.Database(path) as database:
            one, two = best_of_turns({
                threads: lambda threads=threads: database.lookup_many(addresses, threads=threads) for threads in (1, 2)
            }, 7).values()
            same = database.lookup_many(addresses, threads=1) == database.lookup_many(addresses, threads=2)
        print(f"{os.path.basename(path):<40} {one:12.3f} {two:12.3f}  ratio: {verdict(one / two, 1.6)}; "
              f"{'the same list' if same else 'DIFFERENT lists'}")


def cli_lookup_seconds(cli: str, database_path: str, lines_path: str, output_path: str) -> float:
    def run() -> None:
        with open(lines_path, "rb") as lines, open(output_path, "wb") as output:
            subprocess.run([cli, "lookup", "--db", database_path], stdin=lines, stdout=output, check=True)

    return best_seconds(run)


def bench_lines(cli: str, database_path: str, lines_path: str, folder: str) -> None:
    import tessarune

    os.makedirs(folder, exist_ok=True)
    cli_output = os.path.join(folder, "cli.txt")
    cli_seconds = cli_lookup_seconds(cli, database_path, lines_path, cli_output)
    with open(lines_path, "rb") as file:
        data = file.read()
    with tessarune.Database(database_path) as database:
        lines_seconds = best_seconds(lambda: database.lookup_lines(data))
        with open(cli_output, "rb") as file:
            agrees = database.lookup_lines(data) == file.read()
    count = data.count(b"\n")
    print(f"\n{f'{count:,} lines':<40} {'seconds':>12} {'lines/s':>14}")
    print(f"{'tessarune Database.lookup_lines':<40} {lines_seconds:12.3f} {count / lines_seconds:14,.0f}")
    print(f"{'tessarune-cli lookup, whole run':<40} {cli_seconds:12.3f} {count / cli_seconds:14,.0f}")
    print(f"ratio (tool / lookup_lines): {verdict(cli_seconds / lines_seconds, 1)}; "
          f"output {'the same as the tool' if agrees else 'DIFFERS from the tool'}")


def bench_dask(cli: str, database_path: str, lines_path: str, folder: str, workers: list[int]) -> None:
    import distributed

    import tessarune.dask

    blocksize = 2 << 20
    os.makedirs(folder, exist_ok=True)
    cli_seconds = cli_lookup_seconds(cli, database_path, lines_path, os.path.join(folder, "cli.txt"))
    with open(os.path.join(folder, "cli.txt"), "rb") as file:
        expected = file.read()
    size = os.path.getsize(lines_path)
    print(f"input {os.path.basename(lines_path)}: {size / 2**20:.1f} MiB, "
          f"partitions of {blocksize >> 20} MiB; the cluster's start counts in the whole command only")
    print(f"\n{'program':<34} {'job s':>8} {'whole s':>8} {'lines/s (job)':>14}")
    print(f"{'tessarune-cli lookup':<34} {cli_seconds:8.3f} {cli_seconds:8.3f} "
          f"{line_count(expected) / cli_seconds:14,.0f}")
    for count in workers:
        output = os.path.join(folder, f"dask-{count}")

        def job() -> None:
            shutil.rmtree(output, ignore_errors=True)
            tessarune.dask.enrich(client, [lines_path], output, tessarune.dask.DatabaseSource(database_path, None),
                                  blocksize=blocksize)

        with tessarune.dask.local_cluster(count) as cluster, distributed.Client(cluster) as client:
            job_seconds = best_seconds(job, 3)
        names = sorted(os.listdir(output))
        agrees = b"".join(open(os.path.join(output, name), "rb").read() for name in names) == expected
        shutil.rmtree(output)
        whole_seconds = best_seconds(lambda: whole_command(database_path, lines_path, output, count, blocksize), 2)
        label = f"tessarune.dask, {count} worker{'s' if count > 1 else ''}"
        print(f"{label:<34} {job_seconds:8.3f} {whole_seconds:8.3f} {line_count(expected) / job_seconds:14,.0f}"
              f"  output {'the same as the CLI' if agrees else 'DIFFERS from the CLI'}")


def line_count(output: bytes) -> int:
    return output.count(b"\n")


def whole_command(database_path: str, lines_path: str, output: str, workers: int, blocksize: int) -> None:
    shutil.rmtree(output, ignore_errors=True)
    subprocess.run([sys.executable, "-m", "tessarune.dask", "--db", database_path, "--local", str(workers),
                    "--blocksize", str(blocksize), lines_path, "--output", output], check=True)
    shutil.rmtree(output)


if __name__ == "__main__":
    if sys.argv[1:2] == ["module"] and len(sys.argv) == 5:
        bench_module(*sys.argv[2:5])
    elif sys.argv[1:2] == ["threads"] and len(sys.argv) >= 4:
        bench_threads(sys.argv[2], sys.argv[3:])
    elif sys.argv[1:2] == ["lines"] and len(sys.argv) == 6:
        bench_lines(*sys.argv[2:6])
    elif sys.argv[1:2] == ["dask"] and len(sys.argv) >= 7:
        bench_dask(*sys.argv[2:6], [int(count) for count in sys.argv[6:]])
    else:
        sys.exit(__doc__)
