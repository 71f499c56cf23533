"""Where IP addresses belong, from IP-location database files: QQWry files
(IPv4) and MMDB files (IPv6 and IPv4), alone or as a set.

    >>> import tessarune
    >>> with tessarune.Database("QQWry.dat") as db:
    ...     db.lookup("1.0.0.1")
    '澳大利亚 Cloudflare, Inc.'
    >>> with tessarune.Database(["QQWry.dat", "Tessarune.mmdb"]) as db:
    ...     db.lookup("2001:4860:4860::8888")
    '美国 Google LLC'

Database reads the whole file once; lookup, locate, lookup_many, lookup_lines
and iteration over the records may run from many threads at once.
python3 -m tessarune.dask enriches files of address lines on a Dask cluster.
"""

from tessarune._types import HeaderError, Location
from tessarune._tessarune import Database, __version__

__all__ = ["Database", "HeaderError", "Location", "__version__"]

# They are used and shown as tessarune's own.
for _type in (Database, HeaderError, Location):
    _type.__module__ = __name__
del _type
