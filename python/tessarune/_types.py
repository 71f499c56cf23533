"""The types that tessarune hands out beside Database."""

from typing import NamedTuple


class Location(NamedTuple):
    """An address range of a database and its texts.

    start and end are the range's first and last address in plain dotted form;
    country and local the record's texts with the publisher mark removed, not
    trimmed; location what Database.lookup gives for an address in the range
    (the two texts joined, the mark removed, trimmed).
    """

    start: str
    end: str
    country: str
    local: str
    location: str


class HeaderError(ValueError):
    """The database file's header is unusable: too short, or fewer than two ranges."""
