"""The example notebooks run from top to bottom without an error, on Debian's Jupyter kernel."""
import os
import pathlib

import pytest

from conftest import BUILD, EXAMPLES, SOURCE

nbformat = pytest.importorskip("nbformat", reason="python3-nbformat (scripts/install-deps)")
nbclient = pytest.importorskip("nbclient", reason="python3-nbclient (scripts/install-deps)")

NOTEBOOKS = sorted((SOURCE / "examples" / "notebooks").glob("*.ipynb"))


@pytest.mark.parametrize("path", NOTEBOOKS, ids=[p.stem for p in NOTEBOOKS])
def test_notebook_runs_without_an_error(tmp_path, monkeypatch, path):
    # The kernel inherits this environment: the module and the programs of the build folder.
    monkeypatch.setenv("PONDERALIS_EXAMPLES", str(EXAMPLES))
    monkeypatch.setenv("PONDERALIS_RUN", str(BUILD / "ponderalis-run"))
    monkeypatch.setenv("PONDERALIS_RENDER", str(BUILD / "ponderalis-render"))
    monkeypatch.setenv("MPLBACKEND", "module://matplotlib_inline.backend_inline")
    notebook = nbformat.read(path, as_version=4)
    client = nbclient.NotebookClient(notebook, timeout=120, kernel_name="python3",
                                     resources={"metadata": {"path": str(tmp_path)}})
    client.execute()  # raises CellExecutionError at the first cell that fails
    if os.environ.get("PONDERALIS_NOTEBOOK_OUT"):  # to look at what the cells showed
        out = pathlib.Path(os.environ["PONDERALIS_NOTEBOOK_OUT"])
        out.mkdir(parents=True, exist_ok=True)
        nbformat.write(notebook, out / path.name)
    for cell in notebook.cells:
        assert not any(o.get("output_type") == "error" for o in cell.get("outputs", []))
