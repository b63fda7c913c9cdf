"""A client of the terminal gateway (``orvan-gateway``): one payment terminal
behind a local HTTP/JSON service, with the standard library only.

    from orvan import Dialogs
    from orvan.gateway import Client

    client = Client("http://127.0.0.1:8780", token="...")
    operation = client.run(1, amount=1000, currency="643",
                           dialogs=Dialogs(menu=lambda title, items: 0))
    print(operation.state, operation.outcome, operation.result)

:meth:`Client.start` sends an ``Idempotency-Key`` (made here unless given)
and sends the same key again when it retries, so a start whose answer was
lost never starts a second operation. :meth:`Client.wait` follows the
operation's Server-Sent Events to its end, answering dialogs with the
:class:`~orvan.dialogs.Dialogs` callables as the library binding does.
"""

from __future__ import annotations

import enum
import http.client
import json
import os
import socket
import time
import urllib.parse
import uuid
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, Iterator, List, Mapping, Optional, Tuple, Union

from .dialogs import Dialogs
from .errors import CallbackError, OrvanError
from .masking import mask_tag, mask_tags, mask_text
from .outcome import Outcome

__all__ = ["Client", "Event", "RemoteOperation", "State", "GatewayError"]

DEFAULT_URL = "http://127.0.0.1:8780"
DEFAULT_TOKEN_FILE = "/etc/orvan/gateway/token"

# Answers that may be lost on the way, and so are worth another attempt.
_RETRIED_STATUSES = (502, 503, 504)


class GatewayError(OrvanError):
    """An answer of the gateway other than success, or no answer at all.

    ``status`` is the HTTP status (0 when the gateway could not be reached);
    ``code``, ``field`` and ``details`` come from the gateway's error body
    (``busy`` carries ``running``, the running operation's id).
    """

    def __init__(self, message: str, status: int = 0, code: str = "", field: str = "", details: Optional[Dict[str, Any]] = None):
        super().__init__(message)
        self.status = status
        self.code = code
        self.field = field
        self.details = details or {}


class State(str, enum.Enum):
    """The states of an operation at the gateway (compare equal to their text)."""

    #: The terminal runs it.
    RUNNING = "running"
    #: A dialog waits for the till's answer (the operation has ``dialog``).
    AWAITING_OPERATOR = "awaiting_operator"
    #: The terminal ended it: its ``outcome`` says how.
    DONE = "done"
    #: It ended without the terminal's answer, or, left open by a stopped
    #: gateway, it was reversed or never began (see ``settlement``): nothing
    #: was paid.
    FAILED = "failed"
    #: Left open by a stopped gateway, and the terminal did not confirm its
    #: reversal: whether it was paid is not known; a person must look
    #: (``settlement`` holds the terminal's answer).
    UNKNOWN = "unknown"

    def __str__(self) -> str:
        return self.value


@dataclass(frozen=True)
class Event:
    """One event of an operation: ``state``, ``progress``, ``dialog``,
    ``dialog_closed``, ``receipt`` or ``done``."""

    id: int
    type: str
    data: Dict[str, Any]


@dataclass(frozen=True)
class RemoteOperation:
    """An operation as the gateway reports it (``data`` is the whole answer).

    ``state`` is one of :class:`State`; ``settlement`` is how the gateway
    settled an operation that an earlier run of it left open (``None`` for
    the others). Card data in ``result``, ``receipt``, ``settlement`` and
    ``data`` is masked as in :class:`~orvan.terminal.Result`.
    """

    id: str
    state: str
    result: Optional[Dict[str, Any]]
    receipt: str
    dialog: Optional[Dict[str, Any]]
    data: Dict[str, Any] = field(repr=False)
    idempotency_key: Optional[str] = None
    settlement: Optional[Dict[str, Any]] = None

    @property
    def done(self) -> bool:
        """Whether the operation has ended (``done``, ``failed`` or ``unknown``)."""
        return self.state in (State.DONE, State.FAILED, State.UNKNOWN)

    @property
    def failed(self) -> bool:
        """Ended without a payment: the terminal never answered, or the
        gateway reversed it or found it never began (``settlement``)."""
        return self.state == State.FAILED

    @property
    def unknown(self) -> bool:
        """Whether it was paid is not known: a person must look at the
        terminal's record (``settlement``)."""
        return self.state == State.UNKNOWN

    @property
    def outcome(self) -> Optional[Outcome]:
        """How it ended: for ``done`` the terminal's result as
        :attr:`orvan.Result.outcome` says it, ``failed`` for a failed one;
        ``None`` while it runs and when it is ``unknown``."""
        if self.state == State.FAILED:
            return Outcome.FAILED
        code = self.result.get("code") if self.result else None
        if self.state == State.DONE and isinstance(code, int) and not isinstance(code, bool):
            return Outcome.of_code(code)
        return None

    @property
    def approved(self) -> bool:
        """Approved, and ended by the terminal."""
        return self.outcome is Outcome.APPROVED

    @classmethod
    def of(cls, data: Dict[str, Any], key: Optional[str] = None) -> "RemoteOperation":
        data = _shown_operation(data)
        return cls(
            id=data.get("id", ""),
            state=data.get("state", ""),
            result=data.get("result"),
            receipt=data.get("receipt") or "",
            dialog=data.get("dialog"),
            data=data,
            idempotency_key=key,
            settlement=data.get("settlement"),
        )


def _shown_result(result: Any) -> Any:
    """A result of the gateway ({"code", "card", "tags", ...}) with its card
    data masked by the package's rule."""
    if not isinstance(result, dict):
        return result
    shown = dict(result)
    for name in ("response_code", "text", "rrn", "auth_code"):
        if isinstance(shown.get(name), str):
            shown[name] = mask_text(shown[name])
    if isinstance(shown.get("card"), str):
        shown["card"] = mask_tag("pan", shown["card"]) or ""
    tags = shown.get("tags")
    if isinstance(tags, dict):
        others = {n: v for n, v in tags.items() if not isinstance(v, str)}
        shown["tags"] = {**mask_tags({n: v for n, v in tags.items() if isinstance(v, str)}), **others}
    return shown


def _shown_operation(data: Dict[str, Any]) -> Dict[str, Any]:
    """An operation of the gateway with its card data masked."""
    shown = dict(data)
    if "result" in data:
        shown["result"] = _shown_result(data["result"])
    if isinstance(data.get("receipt"), str):
        shown["receipt"] = mask_text(data["receipt"])
    settlement = data.get("settlement")
    if isinstance(settlement, dict) and "cancellation" in settlement:
        shown["settlement"] = {**settlement, "cancellation": _shown_result(settlement["cancellation"])}
    return shown


def _shown_event(kind: str, data: Any) -> Any:
    """An event's data with the card data of a result or receipt masked."""
    if not isinstance(data, dict):
        return data
    if kind == "done":
        return {**data, "result": _shown_result(data.get("result"))}
    if kind == "receipt" and isinstance(data.get("lines"), list):
        return {**data, "lines": [mask_text(line) if isinstance(line, str) else line for line in data["lines"]]}
    return data


class _UnixConnection(http.client.HTTPConnection):
    """HTTP over the gateway's Unix socket (``listen = unix:PATH``)."""

    def __init__(self, path: str, timeout: float) -> None:
        super().__init__("localhost", timeout=timeout)
        self._path = path

    def connect(self) -> None:
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self._path)


class Client:
    """The gateway at ``url`` (``http://HOST:PORT`` or ``unix:/PATH``).

    The bearer token is ``token``, else the environment's
    ``ORVAN_GATEWAY_TOKEN``, else the first line of ``token_file``.
    ``retries`` is how many times a request is tried again after the
    gateway could not be reached or answered 502 to 504, waiting
    ``backoff`` seconds and twice that each further time.
    """

    def __init__(
        self,
        url: str = DEFAULT_URL,
        token: Optional[str] = None,
        *,
        token_file: str = DEFAULT_TOKEN_FILE,
        timeout: float = 30.0,
        retries: int = 3,
        backoff: float = 0.5,
    ) -> None:
        self._url = url
        if url.startswith("unix:"):
            self._unix: Optional[str] = url[len("unix:"):]
            self._host, self._port = "localhost", 0
        else:
            parts = urllib.parse.urlsplit(url)
            if parts.scheme != "http" or not parts.hostname:
                raise ValueError(f"gateway URL: http://HOST:PORT or unix:/PATH, not {url!r}")
            self._unix = None
            self._host, self._port = parts.hostname, parts.port or 80
        self._token = token or os.environ.get("ORVAN_GATEWAY_TOKEN") or _read_token(token_file)
        self._timeout = timeout
        self._retries = retries
        self._backoff = backoff

    # ---- the API ------------------------------------------------------------------

    def start(
        self,
        operation: int,
        amount: Optional[int] = None,
        currency: Union[str, int, None] = None,
        tags: Optional[Mapping[str, str]] = None,
        *,
        idempotency_key: Optional[str] = None,
    ) -> RemoteOperation:
        """Starts an operation (``amount`` in minor units). A repeat with the
        same ``idempotency_key`` returns the operation the first one started."""
        body: Dict[str, Any] = {"operation": int(operation)}
        if amount is not None:
            body["amount"] = int(amount)
        if currency is not None:
            body["currency"] = str(currency)
        if tags:
            body["tags"] = dict(tags)
        key = idempotency_key or uuid.uuid4().hex
        _, data = self._call("POST", "/v1/operations", body, {"Idempotency-Key": key}, retry=True)
        return RemoteOperation.of(data, key)

    def operation(self, operation_id: str) -> RemoteOperation:
        return RemoteOperation.of(self._call("GET", f"/v1/operations/{_quote(operation_id)}", retry=True)[1])

    def operations(self) -> List[RemoteOperation]:
        """Recent operations, newest first."""
        data = self._call("GET", "/v1/operations", retry=True)[1]
        return [RemoteOperation.of(o) for o in data.get("operations", [])]

    def answer(
        self,
        operation_id: str,
        dialog_id: str,
        *,
        choice: Optional[int] = None,
        answer: Optional[bool] = None,
        text: Optional[str] = None,
        dismiss: bool = False,
    ) -> None:
        """Answers the pending dialog: a menu with ``choice`` (from 0), a
        yes/no question with ``answer``, an entry with ``text``; ``dismiss``
        gives any of them the no-operator answer."""
        body: Dict[str, Any] = {"dismiss": True} if dismiss else {}
        for name, value in (("choice", choice), ("answer", answer), ("text", text)):
            if value is not None:
                body[name] = value
        # Not repeated after a lost answer: a second one would find the
        # dialog closed.
        self._call("POST", f"/v1/operations/{_quote(operation_id)}/dialogs/{_quote(dialog_id)}", body)

    def cancel(self, operation_id: str) -> None:
        """Asks the terminal to cancel the running operation."""
        self._call("POST", f"/v1/operations/{_quote(operation_id)}/cancel", {}, retry=True)

    def status(self) -> Dict[str, Any]:
        """The terminal's status (``busy``, ``running``, ``reachable``, ...)."""
        return self._call("GET", "/v1/terminal", retry=True)[1]

    def events(self, operation_id: str, after: int = 0) -> Iterator[Event]:
        """The operation's events after the event ``after``, to its end.
        A dropped stream is opened again after the last event received."""
        failures = 0
        while True:
            try:
                for event in self._stream(operation_id, after):
                    failures = 0
                    after = event.id
                    yield event
                    if event.type == "done":
                        return
                broke: Exception = GatewayError("the stream ended before the operation did")
            except (OSError, http.client.HTTPException) as e:
                broke = e
            failures += 1
            if failures > self._retries:
                raise GatewayError(f"the event stream of {operation_id} broke: {broke}") from broke
            time.sleep(self._backoff * 2 ** (failures - 1))

    def wait(
        self,
        operation_id: str,
        dialogs: Optional[Dialogs] = None,
        on_event: Optional[Callable[[Event], None]] = None,
    ) -> RemoteOperation:
        """Follows the operation to its end and returns it. Dialogs are
        answered by ``dialogs`` (a callable not given, or one that raised,
        gives the no-operator answer; what a callable raised comes out as
        :class:`~orvan.errors.CallbackError` at the end); progress goes to
        its ``status``, ``warning`` and ``information``."""
        errors: List[BaseException] = []
        for event in self.events(operation_id):
            if on_event is not None:
                on_event(event)
            if dialogs is None:
                continue
            try:
                if event.type == "dialog":
                    self._answer_with(operation_id, event.data, dialogs)
                elif event.type == "progress":
                    show = {"status": dialogs.status, "warning": dialogs.warning, "info": dialogs.information}
                    shown = show.get(event.data.get("kind", ""))
                    if shown is not None:
                        shown(event.data.get("text", ""))
            except GatewayError:
                raise
            except Exception as e:
                errors.append(e)
                if event.type == "dialog":
                    self._post_answer(operation_id, event.data, {"dismiss": True})
        final = self.operation(operation_id)
        if errors:
            raise CallbackError(
                f"a dialog callable raised {type(errors[0]).__name__}: {errors[0]}", final, errors
            ) from errors[0]
        return final

    def run(
        self,
        operation: int,
        amount: Optional[int] = None,
        currency: Union[str, int, None] = None,
        tags: Optional[Mapping[str, str]] = None,
        *,
        dialogs: Optional[Dialogs] = None,
        on_event: Optional[Callable[[Event], None]] = None,
    ) -> RemoteOperation:
        """:meth:`start`, then :meth:`wait`."""
        started = self.start(operation, amount, currency, tags)
        return self.wait(started.id, dialogs, on_event)

    # ---- inside ---------------------------------------------------------------------

    def _answer_with(self, operation_id: str, dialog: Dict[str, Any], dialogs: Dialogs) -> None:
        kind = dialog.get("kind")
        answer: Dict[str, Any] = {"dismiss": True}
        if kind == "menu" and dialogs.menu is not None:
            choice = dialogs.menu(dialog.get("title", ""), list(dialog.get("items", [])))
            if choice is not None:
                answer = {"choice": int(choice)}
        elif kind == "yesno" and dialogs.yes_no is not None:
            answer = {"answer": bool(dialogs.yes_no(dialog.get("text", ""), dialog.get("title", "")))}
        elif kind == "entry" and dialogs.entry is not None:
            text = dialogs.entry(dialog.get("prompt", ""), dialog.get("initial", ""))
            if text is not None:
                answer = {"text": text}
        self._post_answer(operation_id, dialog, answer)

    def _post_answer(self, operation_id: str, dialog: Dict[str, Any], answer: Dict[str, Any]) -> None:
        try:
            self.answer(operation_id, dialog.get("id", ""), **answer)
        except GatewayError as e:
            # Closed meanwhile (timed out, cancelled, or replayed from an
            # earlier part of the stream): nothing is waiting for it.
            if e.code != "no_dialog":
                raise

    def _connection(self, timeout: float) -> http.client.HTTPConnection:
        if self._unix is not None:
            return _UnixConnection(self._unix, timeout)
        return http.client.HTTPConnection(self._host, self._port, timeout=timeout)

    def _headers(self, extra: Mapping[str, str] = {}) -> Dict[str, str]:
        return {"Authorization": f"Bearer {self._token}", "Accept": "application/json", **extra}

    def _call(
        self,
        method: str,
        path: str,
        body: Optional[Dict[str, Any]] = None,
        headers: Mapping[str, str] = {},
        retry: bool = False,
    ) -> Tuple[int, Dict[str, Any]]:
        """One request; retried (when ``retry``) after a transport failure or
        502 to 504 from whatever stands between (a 503 that is the gateway's
        own refusal, with its error code, is final), and always when the
        connection was refused, since nothing was sent then."""
        payload = None if body is None else json.dumps(body).encode("utf-8")
        send = self._headers(headers)
        if payload is not None:
            send["Content-Type"] = "application/json"
        attempt = 0
        while True:
            try:
                status, data = self._once(method, path, payload, send)
                refused = isinstance(data, dict) and isinstance(data.get("error"), dict)
                if not (retry and status in _RETRIED_STATUSES) or refused:
                    break
                failure: Exception = GatewayError(f"{method} {path}: HTTP {status}", status)
            except ConnectionRefusedError as e:
                failure = e
            except (OSError, http.client.HTTPException) as e:
                if not retry:
                    raise GatewayError(f"{method} {path}: {e}") from e
                failure = e
            attempt += 1
            if attempt > self._retries:
                raise GatewayError(f"{method} {path}: the gateway at {self._url} did not answer: {failure}") from failure
            time.sleep(self._backoff * 2 ** (attempt - 1))
        if status >= 400:
            raise _refusal(f"{method} {path}", status, data)
        return status, data

    def _once(self, method: str, path: str, payload: Optional[bytes], headers: Dict[str, str]) -> Tuple[int, Any]:
        connection = self._connection(self._timeout)
        try:
            connection.request(method, path, payload, headers)
            response = connection.getresponse()
            raw = response.read()
        finally:
            connection.close()
        return response.status, _json(raw)

    def _stream(self, operation_id: str, after: int) -> Iterator[Event]:
        """One connection to the event stream (Server-Sent Events)."""
        headers = self._headers({"Accept": "text/event-stream"})
        if after:
            headers["Last-Event-ID"] = str(after)
        # The gateway sends a keep-alive comment every 15 seconds.
        connection = self._connection(max(self._timeout, 60.0))
        try:
            path = f"/v1/operations/{_quote(operation_id)}/events"
            connection.request("GET", path, None, headers)
            response = connection.getresponse()
            if response.status != 200:
                raise _refusal(f"GET {path}", response.status, _json(response.read()))
            yield from _read_events(response)
        finally:
            connection.close()


def _read_events(response: http.client.HTTPResponse) -> Iterator[Event]:
    """The events of a text/event-stream body: "id:", "event:" and "data:"
    lines (several data lines joined), a blank line ends an event, lines
    beginning ":" are comments."""
    event_id, kind = 0, "message"
    data: List[str] = []
    while True:
        raw = response.readline()
        if not raw:
            return
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        if not line:
            if data:
                yield Event(event_id, kind, _shown_event(kind, json.loads("\n".join(data))))
            kind, data = "message", []
            continue
        if line.startswith(":"):
            continue
        name, _, value = line.partition(":")
        value = value[1:] if value.startswith(" ") else value
        if name == "id" and value.isdigit():
            event_id = int(value)
        elif name == "event":
            kind = value
        elif name == "data":
            data.append(value)


def _json(raw: bytes) -> Any:
    try:
        return json.loads(raw) if raw else {}
    except ValueError:
        return {}


def _refusal(what: str, status: int, data: Any) -> GatewayError:
    """The gateway's error answer ({"error": {"code", "field", "message", ...}})."""
    error = data.get("error", {}) if isinstance(data, dict) else {}
    details = {k: v for k, v in error.items() if k not in ("code", "field", "message")}
    return GatewayError(
        f"{what}: {status} {error.get('code', '')}: {error.get('message', '')}".rstrip(": "),
        status,
        error.get("code", ""),
        error.get("field") or "",
        details,
    )


def _quote(text: str) -> str:
    return urllib.parse.quote(text, safe="")


def _read_token(path: str) -> str:
    try:
        with open(path, encoding="utf-8") as file:
            return file.readline().strip()
    except OSError as e:
        raise GatewayError(f"no token: pass token=, set ORVAN_GATEWAY_TOKEN, or make {path} readable ({e.strerror})") from e
