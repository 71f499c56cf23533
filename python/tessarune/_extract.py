"""Addresses found in free text, for python3 -m tessarune.dask --extract.

The address finder for free text is not part of this build yet. Once the
module's Database has extract_lines(data: bytes) -> bytes (the finder's
output for those lines), --extract uses it; until then the option fails
with ExtractNotAvailable before any work starts.
"""

from __future__ import annotations

from tessarune import Database


class ExtractNotAvailable(RuntimeError):
    """This build has no address finder for free text."""


def check_available() -> None:
    """Raises ExtractNotAvailable unless --extract can run."""
    if not hasattr(Database, "extract_lines"):
        raise ExtractNotAvailable(
            "--extract is not available yet: this build of tessarune has no address finder for free text"
        )


def extract_lines(database: Database, data: bytes) -> bytes:
    """Every address in the free text of data's lines, with its location."""
    check_available()
    return database.extract_lines(data)  # type: ignore[attr-defined]
