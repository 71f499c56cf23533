"""The types that tessarune hands out beside Database."""

from typing import NamedTuple


class Location(NamedTuple):
    """An address range of a database and its texts.

    start and end are the range's first and last address (of an MMDB file, its
    network's): dotted for IPv4, in RFC 5952's form for IPv6; country and local
    the record's texts (a QQWry file's with the publisher mark removed), not
    trimmed; location what Database.lookup gives for an address in the range
    (the two texts joined, the mark removed, trimmed).
    """

    start: str
    end: str
    country: str
    local: str
    location: str


class HeaderError(ValueError):
    """A database file is unusable: a QQWry file's header (too short, fewer than
    two ranges, an index not in the file), or an MMDB file that libmaxminddb
    refuses. The message names the file and, where known, why."""
