"""The payment terminal through libdorvix.so: :class:`Terminal`.

Threads: one thread at a time uses a terminal object; :meth:`Terminal.stop`
may be called from any thread. The library is called with the interpreter
lock released, so other threads run while an operation waits on the
terminal; the dialog callables run on the thread that called the operation.
"""

from __future__ import annotations

import collections
import contextlib
import ctypes
import enum
import os
import threading
import weakref
from dataclasses import dataclass, field, fields
from types import TracebackType
from typing import Iterator, List, Mapping, Optional, Tuple, Type, TypeVar, Union

from .dialogs import CallbackRecords, Dialogs, Display
from .errors import CallbackError, ModeError, OperationError, OrvanError, TerminalBusyError
from .library import Library
from .masking import mask_tag, mask_tags, mask_text
from .outcome import RC_APPROVED, Outcome
from .registry import read_installation, store_path
from .tags import HIDDEN_CARD_TAGS, TAG_NAMES

__all__ = ["Operation", "Result", "Terminal", "DirectDialog", "ProxySession", "TagValue"]

TagValue = Union[str, bytes, int]
S = TypeVar("S", bound="_ModeSession")

_ESC = "\x1b"


class Operation(enum.IntEnum):
    """Operation numbers of the shipped ``ops.ini``; an installation's own
    numbers are passed to :meth:`Terminal.run` as plain integers."""

    PURCHASE = 1
    CANCEL = 2
    REFUND = 3
    END_OF_DAY = 7


@dataclass(frozen=True, repr=False)
class Result:
    """How an operation ended.

    ``outcome`` says it in words (:class:`~orvan.outcome.Outcome`);
    ``approved`` is true for an approval the terminal ended (code 0) only.
    ``code`` is the library's result: the response code as a number (0
    approved, 998 not completed, 999 no answer), negative when the
    operation could not be run. ``card`` is the card number, masked.
    ``tags`` holds every value of the library's tag dictionary that is set,
    as text, card numbers masked and other card data left out.

    Card data is masked when a result is made (:mod:`orvan.masking`), so no
    attribute and no ``repr`` holds a card number in clear.
    """

    operation: int
    code: int
    response_code: str
    text: str
    rrn: str
    auth_code: str
    card: str
    receipt: str = field(repr=False)
    tags: Mapping[str, str] = field(repr=False)

    def __post_init__(self) -> None:
        for name in ("response_code", "text", "rrn", "auth_code", "receipt"):
            object.__setattr__(self, name, mask_text(getattr(self, name)))
        object.__setattr__(self, "card", mask_tag("pan", self.card) or "")
        object.__setattr__(self, "tags", mask_tags(self.tags))

    @property
    def approved(self) -> bool:
        return self.code == RC_APPROVED

    @property
    def outcome(self) -> Outcome:
        return Outcome.of_code(self.code)

    def __repr__(self) -> str:
        shown = [f"operation={self.operation!r}", f"outcome={self.outcome.value!r}"]
        shown += [f"{f.name}={getattr(self, f.name)!r}" for f in fields(self) if f.repr and f.name != "operation"]
        return f"Result({', '.join(shown)})"


class _RegistryUse:
    """The library reads the registry store's path from the environment of
    the process (``ORVAN_REGISTRY``) whenever it starts an operation, so the
    terminals that are inside the library at one time must share one store."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._users: "collections.Counter[str]" = collections.Counter()

    def acquire(self, path: str) -> None:
        with self._lock:
            others = [p for p, n in self._users.items() if n and p != path]
            if others:
                raise TerminalBusyError(f"registry store {path}: another terminal of this process runs with {others[0]}")
            self._users[path] += 1
            if os.environ.get("ORVAN_REGISTRY") != path:
                os.environ["ORVAN_REGISTRY"] = path

    def release(self, path: str) -> None:
        with self._lock:
            self._users[path] -= 1


_registry_use = _RegistryUse()


class Terminal:
    """One API object of the payment library: operations on the terminal.

    ``registry``: the registry store (default ``ORVAN_REGISTRY``, else
    ``/etc/orvan/registry.ini``); ``library``: libdorvix.so or its folder
    (default: see :mod:`orvan.library`); ``dialogs`` and ``display``: the
    cashier's callables; ``settings``: parameters given to every operation,
    which override those of ``zudorur.ini`` (``{"PORT_IP": "8001"}``);
    ``encoding``: the character set of the library's texts (``OPCHARSET``).
    """

    def __init__(
        self,
        registry: Optional[str] = None,
        *,
        library: Optional[str] = None,
        dialogs: Optional[Dialogs] = None,
        display: Optional[Display] = None,
        settings: Optional[Mapping[str, TagValue]] = None,
        encoding: str = "cp1251",
    ) -> None:
        self.registry = store_path(registry)
        installation = read_installation(self.registry)
        self._library = Library.load(library, installation.get("locationpath") or None)
        self._encoding = encoding
        self._records = CallbackRecords(dialogs, display, encoding)
        self._settings = dict(settings or {})
        self._busy = threading.Lock()
        self._handle_lock = threading.Lock()
        _registry_use.acquire(self.registry)
        try:
            self._handle: Optional[int] = self._library.create()
        finally:
            _registry_use.release(self.registry)
        self._finalizer = weakref.finalize(self, self._library.DeleteZelvan, self._handle)

    @property
    def library_path(self) -> str:
        """The libdorvix.so in use."""
        return self._library.path

    # ---- life ---------------------------------------------------------------

    def close(self) -> None:
        """Frees the library's object. Refused while an operation runs."""
        if not self._busy.acquire(blocking=False):
            raise TerminalBusyError("an operation or mode session is running; stop() it and let it end first")
        try:
            with self._handle_lock:
                self._handle = None
                self._finalizer()
        finally:
            self._busy.release()

    def __enter__(self) -> "Terminal":
        return self

    def __exit__(
        self, kind: Optional[Type[BaseException]], value: Optional[BaseException], tb: Optional[TracebackType]
    ) -> None:
        self.close()

    # ---- operations -----------------------------------------------------------

    def purchase(self, amount: int, *, currency: Union[str, int] = "643", **tags: TagValue) -> Result:
        """A purchase of ``amount`` in minor units (1000 is 10.00)."""
        return self.run(Operation.PURCHASE, amount=_amount(amount), currency=currency, **tags)

    def refund(
        self, amount: int, *, currency: Union[str, int] = "643", rrn: Optional[str] = None, **tags: TagValue
    ) -> Result:
        """A refund of ``amount`` in minor units, of the purchase ``rrn`` when given."""
        return self.run(Operation.REFUND, amount=_amount(amount), currency=currency, rrn=rrn, **tags)

    def cancel(
        self,
        amount: Optional[int] = None,
        *,
        currency: Union[str, int] = "643",
        rrn: Optional[str] = None,
        **tags: TagValue,
    ) -> Result:
        """The cancellation of an operation (the last one, or ``rrn``)."""
        return self.run(
            Operation.CANCEL,
            amount=None if amount is None else _amount(amount),
            currency=currency,
            rrn=rrn,
            **tags,
        )

    def run(self, operation: int, /, **tags: Optional[TagValue]) -> Result:
        """Runs one operation of ``ops.ini`` with the given request tags
        (``None`` values are left out) and returns how it ended.

        A declined, not completed or unanswered operation is a result (see
        ``outcome``; ``approved`` is false); an operation the library could
        not run raises :class:`OperationError`, and a callable that raised
        meanwhile :class:`CallbackError`.
        """
        with self._use() as handle:
            lib = self._library
            lib.ZelvanClear(handle)
            lib.ZelvanPresetTags(handle, int(operation))
            self._set_all(handle, {**self._settings, **self._records.parameters(), **tags})
            self._records.take_errors()
            try:
                code, last_error = lib.call(handle, lambda: lib.ZelvanRun(handle, int(operation)))
                result = self._result(handle, int(operation), code)
            finally:
                errors = self._records.take_errors()
            if errors:
                _raise_callback_errors(errors, result)
            if code < 0:
                raise OperationError(
                    f"operation {int(operation)} was not run ({code}): {result.response_code} {result.text}".rstrip(),
                    result,
                    last_error,
                )
            return result

    def stop(self) -> None:
        """Asks the running operation or mode command to cancel; the terminal
        learns it at its next "PING:" or "ISALIVE". Safe from any thread, and
        does nothing when nothing runs."""
        with self._handle_lock:
            if self._handle is not None:
                self._library.Stop(self._handle)

    def tag(self, name: str) -> bytes:
        """A tag's value as the library keeps it (empty when not set)."""
        with self._use() as handle:
            return self._get(handle, name)

    # ---- the two modes ----------------------------------------------------------

    def direct_dialog(self) -> "DirectDialog":
        """Starts the direct dialog mode: the terminal's screen and keys as a
        small text terminal. Use it in a ``with`` block, or call ``end()``."""
        return DirectDialog(self)

    def proxy(self) -> "ProxySession":
        """Starts the proxy mode: the terminal as the cash register's network
        device. Use it in a ``with`` block, or call ``end()``."""
        return ProxySession(self)

    # ---- inside -------------------------------------------------------------------

    def _acquire(self) -> int:
        """The library's object for one call or session, which holds the
        terminal until _busy is released; refused while another holds it,
        and after close()."""
        if not self._busy.acquire(blocking=False):
            raise TerminalBusyError("this terminal is busy with another operation or a mode session")
        if self._handle is None:
            self._busy.release()
            raise OrvanError("this terminal is closed")
        try:
            _registry_use.acquire(self.registry)
        except BaseException:
            self._busy.release()
            raise
        return self._handle

    def _release(self) -> None:
        _registry_use.release(self.registry)
        self._busy.release()

    @contextlib.contextmanager
    def _use(self) -> Iterator[int]:
        handle = self._acquire()
        try:
            yield handle
        finally:
            self._release()

    def _set_all(self, handle: int, tags: Mapping[str, Optional[TagValue]]) -> None:
        for name, value in tags.items():
            if value is not None:
                self._set(handle, name, value)

    def _set(self, handle: int, name: str, value: TagValue) -> None:
        if isinstance(value, bool) or not isinstance(value, (str, bytes, int)):
            raise TypeError(f"tag {name}: a text, bytes or an integer, not {type(value).__name__}")
        data = value if isinstance(value, bytes) else str(value).encode(self._encoding)
        if self._library.ZelvanSet(handle, name.encode("ascii"), data, len(data)) != 0:
            raise OrvanError(f"tag {name} was refused", self._library.last_error(handle))

    def _get(self, handle: int, name: str) -> bytes:
        key = name.encode("ascii")
        # Asked without a buffer, the library tells the size a buffer needs.
        size = self._library.ZelvanGet(handle, key, None, 0)
        if size <= 1:
            return b""
        buffer = ctypes.create_string_buffer(size)
        length = self._library.ZelvanGet(handle, key, buffer, size)
        return buffer.raw[:length] if length > 0 else b""

    def _text(self, handle: int, name: str) -> str:
        return self._get(handle, name).decode(self._encoding, "replace")

    def _result(self, handle: int, operation: int, code: int) -> Result:
        # Card data that a result never shows is not even read; the result
        # masks the rest.
        tags = {n: self._text(handle, n) for n in TAG_NAMES if n not in HIDDEN_CARD_TAGS}
        return Result(
            operation=operation,
            code=code,
            response_code=tags["response_code"],
            text=tags["text_message"],
            rrn=tags["rrn"],
            auth_code=tags["auth_code"],
            card=tags["pan"],
            receipt=self._text(handle, "slip"),
            tags={n: v for n, v in tags.items() if v},
        )


def _amount(amount: int) -> int:
    if isinstance(amount, bool) or not isinstance(amount, int) or not 0 < amount < 10**12:
        raise ValueError(f"amount in minor units, 1 to 12 digits: {amount!r}")
    return amount


def _raise_callback_errors(errors: List[BaseException], result: Optional[Result]) -> None:
    first = errors[0]
    if not isinstance(first, Exception):
        # KeyboardInterrupt, SystemExit: raised as they came.
        raise first
    raise CallbackError(
        f"a dialog callable raised {type(first).__name__}: {first}"
        + (f" (and {len(errors) - 1} more)" if len(errors) > 1 else ""),
        result,
        errors,
    ) from first


class _ModeSession:
    """A session of one of the library's modes, from "START" to "END"; it
    holds the terminal until it ends."""

    COMMAND = b""

    def __init__(self, terminal: Terminal) -> None:
        self._terminal = terminal
        self._handle: Optional[int] = terminal._acquire()
        try:
            lib = terminal._library
            lib.ZelvanClear(self._handle)
            terminal._set_all(self._handle, terminal._settings)
            code, last_error = self._send("START")
            if code != 0:
                # The library may keep a half-started session: it is ended.
                self._send("END")
                raise ModeError(f"{self.COMMAND.decode()} could not start ({code})", code, last_error)
        except BaseException:
            self._release()
            raise

    def end(self) -> None:
        """Ends the session; the terminal object is free again."""
        if self._handle is None:
            return
        try:
            code, last_error = self._send("END")
            if code != 0:
                raise ModeError(f"{self.COMMAND.decode()} END failed ({code})", code, last_error)
        finally:
            self._release()

    def __enter__(self: S) -> S:
        return self

    def __exit__(self, *exc: object) -> None:
        self.end()

    def _release(self) -> None:
        self._handle = None
        self._terminal._release()

    def _send(self, command: str) -> Tuple[int, str]:
        """The library's result and its new last-error text (empty when the
        command left the earlier one)."""
        if self._handle is None:
            raise OrvanError("this session has ended")
        lib, handle = self._terminal._library, self._handle
        data = command.encode("ascii")
        return lib.call(handle, lambda: lib.ZelvanRunCmd(handle, self.COMMAND, data, len(data)))

    def _command(self, command: str, tags: Mapping[str, Optional[TagValue]] = {}) -> int:
        """Sets the tags the command reads, runs it; 0 or -2, else ModeError."""
        if self._handle is None:
            raise OrvanError("this session has ended")
        self._terminal._set_all(self._handle, tags)
        code, last_error = self._send(command)
        if code not in (0, -2):
            raise ModeError(f"{command} failed ({code})", code, last_error)
        return code

    def _done(self, command: str, tags: Mapping[str, Optional[TagValue]] = {}) -> None:
        code = self._command(command, tags)
        if code != 0:
            raise ModeError(f"{command}: the terminal ended the exchange ({code})", code)

    def _read(self, command: str, tags: Mapping[str, Optional[TagValue]], answer: str) -> Optional[bytes]:
        if self._command(command, tags) != 0:
            return None
        assert self._handle is not None
        return self._terminal._get(self._handle, answer)


class DirectDialog(_ModeSession):
    """The terminal's screen and keys, one command at a time.

    Rows, columns, masks and time-outs are the terminal's own units; what a
    method leaves out stays as the last command set it (``clear()`` resets
    row, column, mask, time-out 10 and length 8). A read that the terminal
    answers without data gives ``None``; any other failure raises
    :class:`ModeError`.
    """

    COMMAND = b"DLG_DIRECT"

    def clear(self) -> None:
        self._done("CLEAR")

    def write(self, text: str, row: Optional[int] = None, column: Optional[int] = None) -> None:
        self._done("WRITE", {"ROW": row, "COL": column, "LINE": text})

    def read(
        self,
        row: Optional[int] = None,
        column: Optional[int] = None,
        *,
        mask: Optional[int] = None,
        timeout: Optional[int] = None,
        length: Optional[int] = None,
    ) -> Optional[str]:
        """A line typed on the terminal."""
        tags = {"ROW": row, "COL": column, "MASK": mask, "TIMEOUT": timeout, "LENGTH": length}
        return self._decoded(self._read("READ", tags, "DATA_INPUT"))

    def read_key(self, timeout: Optional[int] = None) -> Optional[str]:
        """A key pressed on the terminal, as the terminal reports it."""
        return self._decoded(self._read("READKEY", {"TIMEOUT": timeout}, "KEY_INPUT"))

    def menu(self, title: str, items: List[str]) -> Optional[str]:
        """Shows a menu on the terminal; the choice as the terminal reports it."""
        if not items:
            raise ValueError("a menu needs at least one item")
        return self._decoded(self._read("MENU", {"CAPTION": title, "MENU": _ESC.join(items)}, "MENU_SELECT"))

    def _decoded(self, data: Optional[bytes]) -> Optional[str]:
        return None if data is None else data.decode(self._terminal._encoding, "replace")


class ProxySession(_ModeSession):
    """The terminal as the cash register's network device."""

    COMMAND = b"PROXY_MODE"

    def connect(self, access_point: str) -> None:
        self._done("CONNECT", {"AP_NAME": access_point})

    def send(self, data: Union[bytes, str]) -> None:
        self._done("SEND", {"PROXY_SEND": data})

    def receive(self, size: int) -> Optional[bytes]:
        """Up to ``size`` bytes; ``None`` when the terminal had none."""
        return self._read("RECV", {"RECV_SIZE": size}, "PROXY_RECV")

    def access_points(self) -> List[str]:
        data = self._read("GETAPLIST", {}, "AP_LIST")
        return data.decode(self._terminal._encoding, "replace").split(_ESC) if data else []

    def disconnect(self) -> None:
        self._done("DISCONNECT")
