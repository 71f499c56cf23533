"""Addresses found in free text, for python3 -m tessarune.dask --extract."""

from __future__ import annotations

from tessarune import Database


def extract_lines(database: Database, data: bytes) -> bytes:
    """Every address in the free text of data's lines with its location, as
    tessarune-cli annotate --only-addresses writes them."""
    return database.extract_lines(data)
