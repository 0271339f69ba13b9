"""cmake --install puts the module where the prefix's Python finds it."""
import os
import subprocess
import sys

import ast

import ponderalis
from conftest import BUILD, EXAMPLES, SOURCE


def test_the_module_is_built_for_debians_interpreter():
    # Another python3 may come first on PATH (without numpy); the build must not take it.
    cache = (BUILD / "CMakeCache.txt").read_text().splitlines()
    chosen = next(line.split("=", 1)[1] for line in cache if line.startswith("Python_EXECUTABLE:"))
    assert chosen == sys.executable and chosen.startswith("/usr/bin/python3")


def test_installed_module_imports_from_the_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True,
                   capture_output=True)
    version = f"python{sys.version_info.major}.{sys.version_info.minor}"
    site = prefix / "lib" / version / "site-packages"
    package = site / "ponderalis"
    assert any(p.name.startswith("_core.") and p.suffix == ".so" for p in package.iterdir())
    assert (package / "__init__.py").exists() and (package / "_files.py").exists()
    assert (package / "__init__.pyi").is_file()
    docs = prefix / "share" / "doc" / "ponderalis"
    assert (docs / "physics.md").is_file()
    for example in ("python/orbit.py", "python/resume.py", "notebooks/orbit.ipynb"):
        assert (docs / "examples" / example).is_file(), example
    # A prefix like ~/.local uses that layout: Python's own scheme for a prefix says the same.
    scheme = subprocess.run([sys.executable, "-c",
                             "import sysconfig, sys; print(sysconfig.get_path('platlib', 'posix_prefix',"
                             " vars={'platbase': sys.argv[1], 'base': sys.argv[1]}))", str(prefix)],
                            check=True, capture_output=True, text=True).stdout.strip()
    assert scheme == str(site)

    env = dict(os.environ, PYTHONPATH=str(site))
    done = subprocess.run([sys.executable, "-c",
                           "import sys, ponderalis; s = ponderalis.System.load(sys.argv[1], law='e');"
                           " s.run(10); print(ponderalis.__file__)", str(EXAMPLES / "e-binary.tnf")],
                          cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(str(site))


def test_the_stubs_name_what_the_module_has():
    tree = ast.parse((SOURCE / "python" / "ponderalis.pyi").read_text())
    top = {n.name for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    top |= {t.id for n in tree.body if isinstance(n, ast.AnnAssign) for t in [n.target]}
    public = {n for n in dir(ponderalis) if not n.startswith("_")}
    assert public <= top, public - top
    system = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "System")
    members = {n.name for n in system.body if isinstance(n, ast.FunctionDef)}
    members |= {n.target.id for n in system.body if isinstance(n, ast.AnnAssign)}
    assert {n for n in dir(ponderalis.System) if not n.startswith("_")} <= members
