"""Payment-terminal operations for Python: the C library libdorvix.so as
Python objects (:class:`Terminal`), and a client of the terminal gateway
(:mod:`orvan.gateway`).

    import orvan

    with orvan.Terminal() as terminal:
        result = terminal.purchase(1000, currency="643")
        if result.outcome is orvan.Outcome.APPROVED:
            print(result.rrn, result.auth_code, result.card)
        else:
            print(result.outcome, result.response_code, result.text)
"""

from ._version import __version__
from .dialogs import Dialogs, Display
from .errors import (
    CallbackError,
    LibraryNotFoundError,
    ModeError,
    OperationError,
    OrvanError,
    RegistryNotFoundError,
    TerminalBusyError,
)
from .outcome import RC_NO_ANSWER, RC_NOT_COMPLETED, Outcome
from .terminal import DirectDialog, Operation, ProxySession, Result, Terminal

__all__ = [
    "__version__",
    "Terminal",
    "Result",
    "Outcome",
    "RC_NOT_COMPLETED",
    "RC_NO_ANSWER",
    "Operation",
    "Dialogs",
    "Display",
    "DirectDialog",
    "ProxySession",
    "OrvanError",
    "LibraryNotFoundError",
    "RegistryNotFoundError",
    "TerminalBusyError",
    "OperationError",
    "CallbackError",
    "ModeError",
]
