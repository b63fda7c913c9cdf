"""The registry store: the profile file that says where an installation's
folders and libraries are (``ORVAN_REGISTRY``, default
``/etc/orvan/registry.ini``)."""

from __future__ import annotations

import configparser
import os
from typing import Dict, Optional

from .errors import RegistryNotFoundError

__all__ = ["DEFAULT_STORE", "INSTALLATION_KEY", "store_path", "read_installation"]

DEFAULT_STORE = "/etc/orvan/registry.ini"
INSTALLATION_KEY = "HKEY_LOCAL_MACHINE\\software\\Orvan\\Dorvix Auth Library"


def store_path(given: Optional[str] = None) -> str:
    """The store's path: the one given, else ``ORVAN_REGISTRY``, else the default."""
    return os.fspath(given) if given else os.environ.get("ORVAN_REGISTRY") or DEFAULT_STORE


def read_installation(path: str) -> Dict[str, str]:
    """The values of the installation key (``IniPath``, ``WorkPath``,
    ``ExchangePath``, ``DialogsPath``, ``LocationPath``), names in lower case.

    Raises :class:`RegistryNotFoundError` when the store cannot be read or
    lacks the key, which the library would otherwise run on without.
    """
    parser = configparser.RawConfigParser(
        strict=False, allow_no_value=True, delimiters=("=",), comment_prefixes=(";", "#"), interpolation=None
    )
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as store:
            parser.read_file(store)
    except (OSError, configparser.Error) as e:
        reason = e.strerror if isinstance(e, OSError) and e.strerror else str(e)
        raise RegistryNotFoundError(
            f"registry store {path} cannot be read ({reason}); set ORVAN_REGISTRY or pass registry=", path
        ) from e
    for section in parser.sections():
        # Key names compare without case.
        if section.lower() == INSTALLATION_KEY.lower():
            return {name: (value or "").strip() for name, value in parser.items(section)}
    raise RegistryNotFoundError(f"registry store {path} has no section [{INSTALLATION_KEY}]", path)
