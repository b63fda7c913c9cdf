"""libdorvix.so: where it is found and its C entry points, bound with ctypes.

The library is looked for as an installed system finds it, in this order,
and only the first source that names it is used:

1. the path given (a file, or a folder holding ``libdorvix.so``);
2. the folder in ``ORVAN_LIBDIR``;
3. ``LocationPath`` of the registry store (what the installation recorded);
4. the folders of the packages (``/usr/lib/<multiarch>``, ``/usr/lib``),
   then the loader's own search path.

libdorvix.so loads libzelvan.so from its own folder. A library once loaded
stays loaded until the process ends, as the C libraries expect.
"""

from __future__ import annotations

import ctypes
import os
import sysconfig
import threading
from ctypes import POINTER, c_char_p, c_int, c_void_p
from typing import Any, Callable, Dict, List, Optional, Tuple

from ._version import __version__
from .errors import LibraryNotFoundError
from .records import UserAuthInt, UserAuthIntFull

__all__ = ["LIBRARY_NAME", "Library", "candidates"]

# Its SONAME file, which the run-time package holds (the plain name is the
# development package's).
LIBRARY_NAME = "libdorvix.so." + __version__.split(".")[0]


# (name, result type, argument types)
_ENTRY_POINTS: Tuple[Tuple[str, object, List[object]], ...] = (
    ("CreateZelvan", c_void_p, []),
    ("DeleteZelvan", None, [c_void_p]),
    ("ZelvanPresetTags", c_int, [c_void_p, c_int]),
    ("ZelvanRun", c_int, [c_void_p, c_int]),
    ("SwsZelvanRun", c_int, [c_void_p, c_int, c_char_p, c_int]),
    ("ZelvanRunCmd", c_int, [c_void_p, c_char_p, c_char_p, c_int]),
    ("ZelvanClear", None, [c_void_p]),
    ("Stop", None, [c_void_p]),
    ("ZelvanSet", c_int, [c_void_p, c_char_p, c_char_p, c_int]),
    ("ZelvanGet", c_int, [c_void_p, c_char_p, c_char_p, c_int]),
    ("ZelvanLastError", c_char_p, [c_void_p]),
    ("ProcessOw", c_int, [POINTER(UserAuthInt)]),
    ("ProcessOwId", c_int, [c_char_p, POINTER(UserAuthInt)]),
    ("ProcessOwFull", c_int, [POINTER(UserAuthIntFull), c_int]),
    ("ProcessOwIdFull", c_int, [c_char_p, POINTER(UserAuthIntFull), c_int]),
)


def candidates(path: Optional[str], location: Optional[str]) -> List[str]:
    """The files to try, in order; ``location`` is the registry store's
    ``LocationPath``."""
    named = path or (os.path.join(os.environ["ORVAN_LIBDIR"], LIBRARY_NAME) if os.environ.get("ORVAN_LIBDIR") else None)
    named = named or location
    if named:
        named = os.fspath(named)
        return [os.path.join(named, LIBRARY_NAME) if os.path.isdir(named) else named]
    folders = ["/usr/lib"]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        folders.insert(0, f"/usr/lib/{multiarch}")
    # The bare name last: the loader's search path (LD_LIBRARY_PATH, ld.so.conf).
    return [os.path.join(folder, LIBRARY_NAME) for folder in folders] + [LIBRARY_NAME]


class Library:
    """The entry points of one loaded libdorvix.so, as ctypes functions
    named as in ``orvan/Dorvix.h``."""

    _loaded: Dict[str, "Library"] = {}
    _lock = threading.Lock()

    CreateZelvan: Callable[..., Any]
    DeleteZelvan: Callable[..., Any]
    ZelvanPresetTags: Callable[..., Any]
    ZelvanRun: Callable[..., Any]
    SwsZelvanRun: Callable[..., Any]
    ZelvanRunCmd: Callable[..., Any]
    ZelvanClear: Callable[..., Any]
    Stop: Callable[..., Any]
    ZelvanSet: Callable[..., Any]
    ZelvanGet: Callable[..., Any]
    ProcessOw: Callable[..., Any]
    ProcessOwId: Callable[..., Any]
    ProcessOwFull: Callable[..., Any]
    ProcessOwIdFull: Callable[..., Any]
    ZelvanLastError: Callable[..., Any]

    def __init__(self, cdll: ctypes.CDLL, path: str) -> None:
        self.path = path
        self._cdll = cdll
        for name, restype, argtypes in _ENTRY_POINTS:
            try:
                function = getattr(cdll, name)
            except AttributeError as e:
                raise LibraryNotFoundError(f"{path} is no libdorvix.so: it lacks {name}", [path]) from e
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)

    @classmethod
    def load(cls, path: Optional[str] = None, location: Optional[str] = None) -> "Library":
        """The library from the first candidate that loads (see the module's text)."""
        tried: List[str] = []
        for candidate in candidates(path, location):
            with cls._lock:
                if candidate in cls._loaded:
                    return cls._loaded[candidate]
                if os.sep in candidate and not os.path.exists(candidate):
                    tried.append(f"{candidate}: no such file")
                    continue
                try:
                    library = cls(ctypes.CDLL(candidate), candidate)
                except OSError as e:
                    tried.append(str(e))
                    continue
                cls._loaded[candidate] = library
                return library
        raise LibraryNotFoundError(
            f"{LIBRARY_NAME} cannot be loaded (pass library=, set ORVAN_LIBDIR, or install the orvan package): "
            + "; ".join(tried),
            tried,
        )

    def create(self) -> int:
        """A new API object (``CreateZelvan``)."""
        handle = self.CreateZelvan()
        if not handle:
            folder = os.path.dirname(os.path.realpath(self.path)) if os.sep in self.path else "its own folder"
            raise LibraryNotFoundError(
                f"{self.path} cannot load libzelvan.so from {folder} (see the line it printed on standard output)",
                [self.path],
            )
        return int(handle)

    def call(self, handle: int, call: Callable[[], Any]) -> Tuple[int, str]:
        """The result of a call of the object, and the last-error text the
        call left (empty when it left the earlier one unchanged: the object
        never clears it)."""
        before = self.last_error(handle)
        result = int(call())
        after = self.last_error(handle)
        return result, after if after != before else ""

    def last_error(self, handle: int) -> str:
        """The object's last error text (``ZelvanLastError``; empty when none)."""
        text: Optional[bytes] = self.ZelvanLastError(handle)
        return text.decode("utf-8", "replace") if text else ""
