"""Looks up the lines of text files of any size on a Dask cluster.

    python3 -m tessarune.dask --db FILE [--db FILE...] (--scheduler ADDRESS | --local N)
                              [--upload] [--extract] [--mark TEXT]
                              [--blocksize SIZE] INPUT... --output DIR

The input files (glob patterns allowed), in the order given, are cut into
partitions of whole lines; the workers look up the lines of each partition
as tessarune-cli lookup does and write DIR/part-NNNNNN.txt. Concatenated in
name order, the output files are what tessarune-cli lookup prints for the
input files concatenated in the order given (so a last line without LF runs
on into the next file). A failed job leaves none of its output files.

--db given again makes a set, where each address is answered by the first
file that holds it (QQWry or MMDB files; IPv6 lines are addresses where an
MMDB file of the set holds IPv6). Each worker process opens the set once and
keeps it. Without --upload every worker opens each FILE by its path; with it
the files are sent to each worker's local folder. --local N starts a cluster of N worker processes on
this machine; --scheduler joins a running one, whose workers must import
tessarune and read the input files by the same paths.

Exit status: 0 success; 1 the job failed (the message says why, such as the
reader's "Cannot open file ..." or "LoadHeader Error"); 2 a usage error.
"""

import sys

from tessarune._cluster import DatabaseSource, JobFailed, enrich, local_cluster, main

__all__ = ["DatabaseSource", "JobFailed", "enrich", "local_cluster", "main"]

if __name__ == "__main__":
    sys.exit(main())
