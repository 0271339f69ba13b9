"""Wrong input: each refusal names the argument or file and the reason, in the module's own
exceptions, which older code still catches as the built-in ones."""
import pytest

import ponderalis


def test_the_exceptions_are_one_family_and_the_built_in_ones_too():
    p = ponderalis
    for cls, builtins in ((p.ArgumentError, (ValueError, TypeError)), (p.FileError, (OSError,)),
                          (p.FileFormatError, (p.FileError, OSError)),
                          (p.FloatFault, (ArithmeticError,)), (p.BusyError, (RuntimeError,))):
        assert issubclass(cls, p.Error) and all(issubclass(cls, b) for b in builtins), cls
        assert cls.__module__ == "ponderalis"
    assert issubclass(p.Error, Exception) and not issubclass(p.Error, (ValueError, OSError))
