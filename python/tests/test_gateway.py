"""orvan.gateway.Client against the real orvan-gateway program, whose
terminal is the simulator. Skipped, saying so, where the gateway is not
built."""

from __future__ import annotations

import os
import socket
import subprocess
import threading
from pathlib import Path
from typing import Iterator, List, Optional

import pytest

import orvan
from conftest import BUILD
from orvan.gateway import Client, Event, GatewayError, State

TOKEN = "python-client-token-0123456789"


class GatewayProgram:
    """orvan-gateway with a configuration of the test's installation; it can
    be killed and started again on the same journal."""

    def __init__(self, program: Path, config: Path) -> None:
        self._command = [str(program), "--config", str(config)]
        self._process: Optional[subprocess.Popen] = None

    def start(self) -> Client:
        self._process = subprocess.Popen(self._command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert self._process.stdout is not None
        first = self._process.stdout.readline().strip()
        if not first.startswith("listening on 127.0.0.1:"):
            self._process.kill()
            pytest.fail(f"orvan-gateway did not start: {first} {self._process.communicate()[1]}")
        return Client(f"http://127.0.0.1:{first.rsplit(':', 1)[1]}", TOKEN, backoff=0.05)

    def kill(self) -> None:
        """Kills it at once, as a power cut would."""
        if self._process is not None:
            self._process.kill()
            self._process.communicate(timeout=30)
            self._process = None

    def stop(self) -> None:
        if self._process is not None:
            self._process.terminate()
            self._process.communicate(timeout=30)
            self._process = None


@pytest.fixture
def gateways(installation, libdir: Path, tmp_path: Path) -> Iterator[GatewayProgram]:
    program = Path(os.environ.get("ORVAN_GATEWAY") or BUILD / "bin" / "orvan-gateway")
    if not program.exists():
        pytest.skip(f"orvan-gateway is not built ({program}): the gateway client's tests need it")
    (tmp_path / "token").write_text(TOKEN + "\n")
    config = tmp_path / "gateway.conf"
    config.write_text(
        f"registry = {installation.registry}\nroot = {tmp_path}\nlibrary = {libdir}/libzelvan.so.{orvan.__version__.split('.')[0]}\n"
        f"listen = 127.0.0.1:0\ntoken_file = {tmp_path}/token\njournal = {tmp_path}/journal.sqlite\n"
        "status_interval = 0\n"
    )
    gateway = GatewayProgram(program, config)
    try:
        yield gateway
    finally:
        gateway.stop()


@pytest.fixture
def gateway(gateways: GatewayProgram) -> Client:
    return gateways.start()


def test_purchase_with_dialogs_answered_by_callables(termsim, gateway):
    # The gateway passes the entry's result code as it chooses; the text is checked.
    simulator = termsim("dialogs-answered", dialogs=True, MENU="1", YESNO="1", ENTRY="*\\e150")
    shown: List[str] = []
    events: List[Event] = []
    dialogs = orvan.Dialogs(
        menu=lambda title, items: items.index("Savings"),
        yes_no=lambda text, title: text == "Confirm the amount?",
        entry=lambda prompt, initial: "150",
        status=shown.append,
        warning=shown.append,
    )
    operation = gateway.run(1, amount=1000, currency="643", dialogs=dialogs, on_event=events.append)
    simulator.finish()
    assert operation.state == "done" and operation.approved
    assert operation.result is not None and operation.result["response_code"] == "000"
    assert "Do not remove the card" in shown
    kinds = [e.type for e in events]
    assert kinds.count("dialog") == 3 and kinds[-1] == "done"
    assert [e.id for e in events] == sorted(e.id for e in events)
    assert gateway.status()["busy"] is False


class AnswerLost:
    """A loopback proxy in front of the gateway that delivers the first
    request but drops its answer, as a broken network would; later
    connections pass both ways."""

    def __init__(self, port: int) -> None:
        self._upstream = port
        self._server = socket.create_server(("127.0.0.1", 0))
        self.port = self._server.getsockname()[1]
        self._first = True
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self) -> None:
        while True:
            try:
                client, _ = self._server.accept()
            except OSError:
                return
            upstream = socket.create_connection(("127.0.0.1", self._upstream))
            if self._first:
                self._first = False
                request = _read_request(client)
                upstream.sendall(request)
                upstream.recv(65536)  # the answer, which never arrives
                client.close()
                upstream.close()
                continue
            for source, target in ((client, upstream), (upstream, client)):
                threading.Thread(target=_pipe, args=(source, target), daemon=True).start()

    def close(self) -> None:
        self._server.close()


def _read_request(connection: socket.socket) -> bytes:
    data = b""
    while b"\r\n\r\n" not in data:
        data += connection.recv(65536)
    head, _, body = data.partition(b"\r\n\r\n")
    length = next(
        (int(line.split(b":", 1)[1]) for line in head.split(b"\r\n") if line.lower().startswith(b"content-length:")), 0
    )
    while len(body) < length:
        body += connection.recv(65536)
    return head + b"\r\n\r\n" + body


def _pipe(source: socket.socket, target: socket.socket) -> None:
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            target.sendall(chunk)
    except OSError:
        pass
    finally:
        # The end of one direction is passed on, so both peers close.
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def test_a_start_whose_answer_was_lost_is_retried_with_its_key(termsim, gateway):
    # termsim serves one connection: a second start would fail the scenario.
    # With the operator dialogs on: NODIALOGS switches the last-operation
    # mark off, and the gateway starts nothing without it.
    simulator = termsim("purchase-approved", dialogs=True)
    proxy = AnswerLost(gateway._port)
    try:
        through = Client(f"http://127.0.0.1:{proxy.port}", TOKEN, backoff=0.05)
        started = through.start(1, amount=1000, currency=643, idempotency_key="till-1-receipt-42")
        again = gateway.start(1, amount=1000, currency=643, idempotency_key="till-1-receipt-42")
    finally:
        proxy.close()
    assert again.id == started.id
    assert started.idempotency_key == "till-1-receipt-42"
    assert gateway.wait(started.id).approved
    simulator.finish()
    assert [o.id for o in gateway.operations()] == [started.id]


def test_cancel_while_a_question_is_open(termsim, gateway):
    simulator = termsim("cancel-at-question", dialogs=True)
    started = gateway.start(1, amount=1000, currency="643")

    def yes_no(text: str, title: str) -> bool:
        gateway.cancel(started.id)
        return False

    events: List[Event] = []
    operation = gateway.wait(started.id, orvan.Dialogs(yes_no=yes_no), on_event=events.append)
    simulator.finish()
    assert operation.result is not None and operation.result["code"] == 16
    assert {"kind": "cancel", "text": "cancel requested"} in [e.data for e in events if e.type == "progress"]
    with pytest.raises(GatewayError) as raised:
        gateway.cancel(started.id)
    assert (raised.value.status, raised.value.code) == (409, "not_running")


@pytest.mark.parametrize(
    "token, body, status, code, field",
    [
        ("wrong-token-0123456789", {"operation": 1}, 401, "unauthorized", "Authorization"),
        (TOKEN, {"operation": 0}, 400, "invalid_field", "operation"),
    ],
)
def test_refusals_carry_the_gateways_error(gateway, token, body, status, code, field):
    client = Client(f"http://127.0.0.1:{gateway._port}", token)
    with pytest.raises(GatewayError) as raised:
        client.start(**body)
    assert (raised.value.status, raised.value.code, raised.value.field) == (status, code, field)


def test_an_exception_in_a_callable_dismisses_the_dialog_and_is_raised_after(termsim, gateway):
    simulator = termsim("cancel-at-question", dialogs=True)

    def yes_no(text: str, title: str) -> Optional[bool]:
        raise RuntimeError("no cashier")

    started = gateway.start(1, amount=1000, currency="643")
    with pytest.raises(orvan.CallbackError) as raised:
        gateway.wait(started.id, orvan.Dialogs(yes_no=yes_no))
    simulator.finish()
    assert isinstance(raised.value.__cause__, RuntimeError)
    assert raised.value.result is not None and raised.value.result.result["code"] == 16


@pytest.mark.parametrize(
    "scenario, code, outcome",
    [
        ("purchase-approved", 0, orvan.Outcome.APPROVED),
        ("purchase-declined", 5, orvan.Outcome.DECLINED),
    ],
)
def test_an_operation_the_terminal_ended_is_done_with_its_outcome(termsim, gateway, scenario, code, outcome):
    simulator = termsim(scenario, dialogs=True)
    operation = gateway.run(1, amount=1000, currency="643")
    simulator.finish()
    assert (operation.state, operation.result and operation.result["code"], operation.outcome) == (
        State.DONE,
        code,
        outcome,
    )
    assert operation.approved == (outcome is orvan.Outcome.APPROVED)
    assert operation.done and not (operation.failed or operation.unknown) and operation.settlement is None


def test_an_approval_the_terminal_did_not_end_is_reversed_and_failed(terminal, gateway):
    # .92: the terminal approves, then the line drops before it ends the
    # operation; the gateway has it cancelled at once.
    operation = gateway.run(1, amount=1092, currency="643")
    assert (operation.state, operation.outcome, operation.approved) == (State.FAILED, orvan.Outcome.FAILED, False)
    assert operation.settlement is not None
    ledger = terminal.ledger()
    assert [entry["kind"] for entry in ledger["operations"]] == ["purchase", "cancel"]
    assert ledger["still_charged"] == []


def test_an_operation_the_terminal_could_not_run_is_failed(installation, gateway):
    installation.configure(port=1, dialogs=True)  # nobody listens there
    operation = gateway.run(1, amount=1000, currency="643")
    assert (operation.state, operation.outcome, operation.failed, operation.unknown) == (
        State.FAILED,
        orvan.Outcome.FAILED,
        True,
        False,
    )
    assert operation.done and not operation.approved
    # Proved by the last-operation mark: nothing to reverse.
    assert operation.settlement is not None and operation.settlement["action"] == "none"


@pytest.mark.parametrize(
    "cancellation, state, outcome",
    [
        # The terminal confirmed the reversal: nothing was paid.
        ("0", State.FAILED, orvan.Outcome.FAILED),
        # It did not: nobody knows whether it was paid.
        ("5", State.UNKNOWN, None),
    ],
)
def test_an_operation_left_open_by_a_killed_gateway_is_settled_at_its_next_start(
    termsim, gateways, cancellation, state, outcome
):
    client = gateways.start()
    question = termsim("cancel-at-question", dialogs=True)
    started = client.start(1, amount=1000, currency="643")
    # The terminal has begun the operation and asks its question.
    events = client.events(started.id)
    assert next(event for event in events if event.type == "dialog").data["kind"] == "yesno"
    events.close()
    gateways.kill()
    question.kill()

    cancel = termsim("cancel-last", dialogs=True, RC=cancellation)
    settled = gateways.start().operation(started.id)
    cancel.finish()
    assert (settled.state, settled.outcome, settled.failed, settled.unknown) == (
        state,
        outcome,
        state is State.FAILED,
        state is State.UNKNOWN,
    )
    assert settled.done and not settled.approved
    assert settled.settlement is not None and settled.settlement["action"] == "cancel"
    assert settled.settlement["cancellation"]["code"] == int(cancellation)
