"""The package as cmake --install puts it under a prefix."""

import os
import subprocess
import sys

from conftest import SAMPLE_DB


def test_the_installed_package_imports_and_looks_up(tmp_path):
    subprocess.run(["cmake", "--install", os.environ["TESSARUNE_BUILD_DIR"], "--component", "python",
                    "--prefix", str(tmp_path)], check=True, capture_output=True)
    installed = tmp_path / os.environ["TESSARUNE_PYTHON_INSTALL_DIR"] / "tessarune"
    assert {"py.typed", "_tessarune.pyi", "dask.py"} <= set(os.listdir(installed))
    program = ("import tessarune, tessarune.dask, sys; "
               "print(tessarune.__file__); print(tessarune.Database(sys.argv[1]).lookup('8.8.8.8'))")
    environment = {**os.environ, "PYTHONPATH": str(installed.parent)}
    result = subprocess.run([sys.executable, "-c", program, SAMPLE_DB], env=environment, capture_output=True,
                            check=True, text=True)
    assert result.stdout == f"{installed / '__init__.py'}\n美国 Google LLC\n"
