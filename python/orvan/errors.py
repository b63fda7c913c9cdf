"""The exceptions of the package: all of them derive from :class:`OrvanError`."""

from __future__ import annotations

from typing import TYPE_CHECKING, Sequence, Union

from .masking import mask_text

if TYPE_CHECKING:
    from .gateway import RemoteOperation
    from .terminal import Result

__all__ = [
    "OrvanError",
    "LibraryNotFoundError",
    "RegistryNotFoundError",
    "TerminalBusyError",
    "OperationError",
    "CallbackError",
    "ModeError",
]


class OrvanError(Exception):
    """A failure of the payment library or of its use.

    ``last_error`` is the library's own text of the failure (its
    ``GetLastError``), empty when the library gave none. Card numbers in
    either text are masked (:mod:`orvan.masking`).
    """

    def __init__(self, message: str, last_error: str = "") -> None:
        message, last_error = mask_text(message), mask_text(last_error)
        super().__init__(f"{message}: {last_error}" if last_error else message)
        self.last_error = last_error


class LibraryNotFoundError(OrvanError):
    """libdorvix.so (or the libzelvan.so beside it) cannot be loaded.

    ``tried`` lists the places looked at, in order.
    """

    def __init__(self, message: str, tried: Sequence[str] = ()) -> None:
        super().__init__(message)
        self.tried = list(tried)


class RegistryNotFoundError(OrvanError):
    """The registry store (the installation's folders) is missing or unreadable."""

    def __init__(self, message: str, path: str) -> None:
        super().__init__(message)
        self.path = path


class TerminalBusyError(OrvanError):
    """An operation or a mode session is already running on this terminal object."""


class OperationError(OrvanError):
    """The library could not run the operation (its result was negative).

    ``result`` holds what the library left: the code and the response code
    and text (``999`` when the terminal never answered); its ``outcome`` is
    ``failed``.
    """

    def __init__(self, message: str, result: "Result", last_error: str = "") -> None:
        super().__init__(message, last_error)
        self.result = result


class CallbackError(OrvanError):
    """A dialog or display callable raised while the operation ran.

    The library (or the gateway) got the no-operator answer instead and the
    operation went on; ``result`` is how it ended (a
    :class:`~orvan.terminal.Result`, or the gateway's
    :class:`~orvan.gateway.RemoteOperation`), ``errors`` every exception
    raised (the first one is also the ``__cause__``).
    """

    def __init__(
        self, message: str, result: Union["Result", "RemoteOperation", None], errors: Sequence[BaseException]
    ) -> None:
        super().__init__(message)
        self.result = result
        self.errors = list(errors)


class ModeError(OrvanError):
    """A command of the direct-dialog or proxy mode failed.

    ``code`` is the library's result: -1 no answer in time, an unexpected
    answer or no session; -2 the terminal ended the exchange or gave no data.
    """

    def __init__(self, message: str, code: int, last_error: str = "") -> None:
        super().__init__(message, last_error)
        self.code = code
