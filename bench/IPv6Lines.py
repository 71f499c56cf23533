"""IPv6Lines.py N SEED RANGES.csv: N IPv6 addresses, one a line, each drawn
from a range of RANGES.csv (start,end,... rows; IPv4 rows are passed by)
picked at random, so that lookups meet the networks a database holds as a
log's clients would. The same arguments give the same lines."""

import csv
import ipaddress
import random
import sys


def main() -> int:
    count, seed, ranges_file = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    ranges = []
    with open(ranges_file, newline="", encoding="utf-8") as rows:
        for row in csv.reader(rows):
            if len(row) >= 2 and ":" in row[0]:
                ranges.append((int(ipaddress.IPv6Address(row[0])), int(ipaddress.IPv6Address(row[1]))))
    chosen = random.Random(seed)
    out = sys.stdout
    for _ in range(count):
        start, end = ranges[chosen.randrange(len(ranges))]
        out.write(str(ipaddress.IPv6Address(chosen.randint(start, end))) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
