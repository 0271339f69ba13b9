from . import _core
from ._core import *  # noqa: F401,F403  (System, the exceptions, TAONS, RECORD_SIZE)
from ._core import __version__  # noqa: F401
from ._files import Dataset, Run, Sweep, open_run, open_sweep  # noqa: F401

__doc__ = _core.__doc__

# The classes are the package's: pickles and reprs name ponderalis.System, not its inner module.
for _name in dir(_core):
    _value = getattr(_core, _name)
    if isinstance(_value, type) and not _name.startswith("_") and _value.__module__ != "ponderalis":
        try:
            _value.__module__ = "ponderalis"
        except (AttributeError, TypeError):
            pass
del _name, _value
