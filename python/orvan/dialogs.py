"""Operator dialogs and the terminal's display as Python callables.

:class:`Dialogs` answers what the terminal asks the cashier (menus, yes/no
questions, text entry) and shows what it tells (status lines, warnings,
information); :class:`Display` mirrors the terminal's own screen and keys.
A callable left out (``None``) is not offered to the library, which then
uses its dialogs library (``DialogsPath``) for that request, or its
no-operator answer when dialogs are off (``NODIALOGS``).

The callables run on the thread that started the operation, while that
thread is inside the library; the operation waits until they return. An
exception raised in one never reaches the library: the library gets the
no-operator answer (menu: nothing chosen, yes/no: no, entry: nothing
entered, key: Escape) and the operation goes on; the exception is raised
again, as :class:`~orvan.errors.CallbackError`, when the operation has ended.
"""

from __future__ import annotations

import ctypes
import operator
from dataclasses import dataclass
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple, TypeVar

from . import records

__all__ = ["Dialogs", "Display", "CallbackRecords"]

T = TypeVar("T")


@dataclass
class Dialogs:
    """The cashier's side of the terminal's dialogs.

    - ``menu(title, items)``: the index of the chosen item (from 0), or
      ``None`` when nothing was chosen;
    - ``yes_no(text, title)``: ``True`` for yes;
    - ``entry(prompt, initial)``: the entered text, or ``None`` when nothing
      was entered (at most 99 bytes in the library's character set);
    - ``information(text)``, ``status(text)``, ``warning(text)``: show the text.
    """

    menu: Optional[Callable[[str, Sequence[str]], Optional[int]]] = None
    yes_no: Optional[Callable[[str, str], bool]] = None
    entry: Optional[Callable[[str, str], Optional[str]]] = None
    information: Optional[Callable[[str], None]] = None
    status: Optional[Callable[[str], None]] = None
    warning: Optional[Callable[[str], None]] = None


@dataclass
class Display:
    """The terminal's own screen and keys, mirrored on the cash register.

    - ``line(text, row, column, highlight)``: write a line;
    - ``key(timeout_ms)``: the key the cashier pressed as a Windows
      virtual-key code (13 Enter, 27 Escape, 8 Backspace, 38 Up, 40 Down,
      letters and digits as their upper-case character code), or ``None``
      when no key came in time;
    - ``open()``: the screen is to be shown; ``close()``: it is cleared.
    """

    line: Callable[[str, int, int, int], None]
    key: Optional[Callable[[int], Optional[int]]] = None
    open: Optional[Callable[[], None]] = None
    close: Optional[Callable[[], None]] = None


class CallbackRecords:
    """The C records for one terminal object: the ctypes functions that call
    the Python callables, kept alive as long as this object, and the
    exceptions those callables raised."""

    def __init__(self, dialogs: Optional[Dialogs], display: Optional[Display], encoding: str) -> None:
        self._encoding = encoding
        self._errors: List[BaseException] = []
        # The ctypes functions the records point at; they must outlive
        # every operation that may call them.
        self._functions: List[object] = []
        self._dialogs: Optional[records.DialogsCBs] = None
        self._display: Optional[records.DialogsI344CBs] = None
        if dialogs is not None:
            self._dialogs = self._dialog_record(dialogs)
        if display is not None:
            self._display = self._display_record(display)

    def parameters(self) -> Dict[str, str]:
        """The library's parameters that hand the records over: their
        addresses as decimal text."""
        found: Dict[str, str] = {}
        if self._dialogs is not None:
            found["DialogsCBs"] = str(ctypes.addressof(self._dialogs))
        if self._display is not None:
            found["DialogsI344CBs"] = str(ctypes.addressof(self._display))
        return found

    def take_errors(self) -> List[BaseException]:
        """The exceptions raised since the last call, oldest first."""
        errors, self._errors = self._errors, []
        return errors

    def _text(self, raw: Optional[bytes]) -> str:
        return raw.decode(self._encoding, "replace") if raw else ""

    def _guard(self, call: Callable[[], int], no_operator: int) -> int:
        # Nothing may leave a callback into the library: every exception,
        # KeyboardInterrupt included, is kept and answered as no operator.
        try:
            return call()
        except BaseException as e:
            self._errors.append(e)
            return no_operator

    def _shown(self, show: Optional[Callable[[str], None]], raw: Optional[bytes]) -> int:
        if show is not None:
            show(self._text(raw))
        return 0

    def _dialog_record(self, d: Dialogs) -> records.DialogsCBs:
        def menu(title: Optional[bytes], items: "ctypes._Pointer[ctypes.c_char_p]", count: int, _t: int, _u: int) -> int:
            def call() -> int:
                assert d.menu is not None
                choice = d.menu(self._text(title), [self._text(items[i]) for i in range(count)])
                if choice is None:
                    return -1
                index = operator.index(choice)
                if not 0 <= index < count:
                    raise ValueError(f"menu answer {index} is no item index (0 to {count - 1}) or None")
                # The library counts items from 1.
                return index + 1

            return self._guard(call, -1)

        def yes_no(text: Optional[bytes], title: Optional[bytes], _t: int, _u: int) -> int:
            assert d.yes_no is not None
            return self._guard(lambda: 1 if d.yes_no(self._text(text), self._text(title)) else 0, 0)  # type: ignore[misc]

        def warning(text: Optional[bytes], _t: int, _u: int) -> int:
            return self._guard(lambda: self._shown(d.warning, text), 0)

        def information(text: Optional[bytes], _u: int) -> int:
            return self._guard(lambda: self._shown(d.information, text), 0)

        def status(text: Optional[bytes], _u: int) -> int:
            return self._guard(lambda: self._shown(d.status, text), 0)

        def entry(prompt: Optional[bytes], initial: Optional[bytes], buffer: int, size: int, *_: object) -> int:
            def call() -> int:
                assert d.entry is not None
                text = d.entry(self._text(prompt), self._text(initial))
                if text is None:
                    return -1
                data = text.encode(self._encoding)
                if len(data) >= size:
                    raise ValueError(f"entered text of {len(data)} bytes; the library takes at most {size - 1}")
                ctypes.memmove(buffer, data + b"\0", len(data) + 1)
                return 0

            return self._guard(call, -1)

        record = records.DialogsCBs(size=ctypes.sizeof(records.DialogsCBs))
        # A member stays null when its callable is not given.
        members: Sequence[Tuple[str, object, Any, Callable[..., int]]] = (
            ("menu", d.menu, records.MenuFunc, menu),
            ("yesno", d.yes_no, records.YesNoFunc, yes_no),
            ("warning", d.warning, records.WarningFunc, warning),
            ("info", d.information, records.TextFunc, information),
            ("status", d.status, records.TextFunc, status),
            ("stringedit", d.entry, records.StringEditFunc, entry),
        )
        for field, given, kind, function in members:
            if given is not None:
                setattr(record, field, self._keep(kind(function)))
        return record

    def _display_record(self, d: Display) -> records.DialogsI344CBs:
        def run(action: Optional[Callable[[], None]]) -> int:
            if action is not None:
                action()
            return 0

        def line(text: Optional[bytes], row: int, column: int, highlight: int) -> int:
            return self._guard(lambda: run(lambda: d.line(self._text(text), row, column, highlight)), 0)

        def key(timeout: int) -> int:
            def call() -> int:
                assert d.key is not None
                pressed = d.key(timeout)
                return 0 if pressed is None else operator.index(pressed)

            # A failed key request is answered as Escape, as with no operator.
            return self._guard(call, -1)

        record = records.DialogsI344CBs(size=ctypes.sizeof(records.DialogsI344CBs))
        record.openwindow = self._keep(records.WindowFunc(lambda: self._guard(lambda: run(d.open), 0)))
        record.clearwindow = self._keep(records.WindowFunc(lambda: self._guard(lambda: run(d.close), 0)))
        record.displayline = self._keep(records.DisplayLineFunc(line))
        if d.key is not None:
            record.keyrequest = self._keep(records.KeyRequestFunc(key))
        return record

    def _keep(self, function: T) -> T:
        self._functions.append(function)
        return function
