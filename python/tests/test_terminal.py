"""Operations through orvan.Terminal against the terminal simulator, and the
ways a terminal object cannot be made or used."""

from __future__ import annotations

import ctypes
import re
import shutil
import threading
from pathlib import Path

import pytest

import orvan
from orvan import records
from orvan.library import Library


@pytest.mark.parametrize(
    "scenario, code, response_code, text, rrn, auth_code, card",
    [
        ("purchase-approved", 0, "000", "Approved", "000012345678", "A1B2C3 1", "411111******1111"),
        ("purchase-declined", 5, "005", "Declined", "000012345679", "", "522222******2222"),
    ],
)
def test_purchase_result(termsim, scenario, code, response_code, text, rrn, auth_code, card):
    simulator = termsim(scenario)
    with orvan.Terminal() as terminal:
        result = terminal.purchase(1000, currency="643")
    simulator.finish()
    assert (result.code, result.response_code, result.text, result.rrn, result.auth_code, result.card) == (
        code,
        response_code,
        text,
        rrn,
        auth_code,
        card,
    )
    assert result.approved == (code == 0)
    assert "PURCHASE" in result.receipt
    assert result.tags["terminal_id"] == "00012345"
    assert "track2_data" not in result.tags
    # Card numbers stay masked in what a log of the result would show.
    assert "411111" not in repr(result).replace("411111******", "")


@pytest.mark.parametrize(
    "scenario, settings, code, outcome, left_open",
    [
        ("purchase-approved", "", 0, orvan.Outcome.APPROVED, False),
        ("purchase-declined", "", 5, orvan.Outcome.DECLINED, False),
        # An approval the terminal did not see through to its end: the next
        # operation begins with its cancellation.
        ("approved-then-dropped", "", 998, orvan.Outcome.NOT_COMPLETED, True),
        ("approved-then-silent", "PPAD_IDLE_TO=1000\nTIMEOUT=1000\n", 998, orvan.Outcome.NOT_COMPLETED, True),
        # The line drops after "BEGINTR:", before the terminal stored a code.
        ("interrupted", "", 999, orvan.Outcome.NO_ANSWER, True),
    ],
)
def test_how_the_terminal_ended_the_operation(termsim, installation, scenario, settings, code, outcome, left_open):
    # The guard against an unfinished operation is on and cancels it without
    # asking, as the shipped zudorur.ini has it.
    simulator = termsim(scenario, dialogs=True, extra="CANCEL_LAST_OP_AUTO=1\n" + settings)
    with orvan.Terminal(dialogs=orvan.Dialogs()) as terminal:
        result = terminal.purchase(1000)
    simulator.finish()
    assert (result.code, result.response_code, result.outcome, result.approved) == (
        code,
        f"{code:03d}",
        outcome,
        outcome is orvan.Outcome.APPROVED,
    )
    assert result.outcome == outcome.value and f"outcome='{outcome}'" in repr(result)
    # The mark that makes the next start cancel the operation first.
    assert (installation.work / "lastop.stb").read_bytes() == (b"\x01" if left_open else b"\x00")


def test_refund_of_a_purchase(termsim):
    simulator = termsim("refund")
    with orvan.Terminal() as terminal:
        result = terminal.refund(500, rrn="000012345678")
    simulator.finish()
    assert (result.operation, result.code, result.auth_code, result.rrn) == (3, 0, "R1R2R3", "000012345690")
    assert "REFUND" in result.receipt
    # The request went in as tags; they are part of the result.
    assert result.tags["amount"] == "500"


def test_stop_from_another_thread_cancels_at_the_next_ping(termsim):
    simulator = termsim("stop")
    waiting = threading.Event()
    stopped = threading.Event()

    def status(text: str) -> None:
        # Holds the operation while another thread asks it to stop, so the
        # terminal's next "PING:" is sure to find the request.
        if text == "Insert the card":
            waiting.set()
            assert stopped.wait(30)

    with orvan.Terminal(dialogs=orvan.Dialogs(status=status)) as terminal:
        outcome: dict = {}
        worker = threading.Thread(target=lambda: outcome.update(result=terminal.purchase(1000)))
        worker.start()
        assert waiting.wait(30)
        terminal.stop()
        stopped.set()
        worker.join(60)
    simulator.finish()
    assert outcome["result"].code == 16


def test_unreachable_terminal_raises_with_the_libraries_texts(installation):
    installation.configure(port=1)
    with orvan.Terminal(settings={"PORT": "NOWHERE"}) as terminal:
        with pytest.raises(orvan.OperationError) as raised:
            terminal.purchase(1000)
    assert raised.value.result.code == -1
    assert (raised.value.result.outcome, raised.value.result.approved) == (orvan.Outcome.FAILED, False)
    assert raised.value.result.response_code == "999"
    assert "999 No answer from the terminal" in str(raised.value)


def test_a_terminal_refuses_other_calls_while_an_operation_runs(termsim):
    simulator = termsim("purchase-approved")
    refused: list = []

    def status(text: str) -> None:
        if text == "Reading card":
            for call in (lambda: terminal.purchase(1000), terminal.close):
                try:
                    call()
                except orvan.TerminalBusyError as e:
                    refused.append(e)

    with orvan.Terminal(dialogs=orvan.Dialogs(status=status)) as terminal:
        assert terminal.purchase(1000).approved
    simulator.finish()
    assert len(refused) == 2
    with pytest.raises(orvan.OrvanError, match="closed"):
        terminal.purchase(1000)
    terminal.stop()  # after close: nothing to stop, no failure


def test_missing_library(installation, tmp_path):
    with pytest.raises(orvan.LibraryNotFoundError) as raised:
        orvan.Terminal(library=str(tmp_path / "nowhere"))
    assert raised.value.tried == [f"{tmp_path}/nowhere: no such file"]


def test_library_without_the_core_library_beside_it(installation, libdir, tmp_path):
    alone = tmp_path / "alone"
    alone.mkdir()
    shutil.copy(libdir / orvan.library.LIBRARY_NAME, alone / orvan.library.LIBRARY_NAME)
    with pytest.raises(orvan.LibraryNotFoundError, match=f"cannot load libzelvan.so from {alone}"):
        orvan.Terminal(library=str(alone))


@pytest.mark.parametrize(
    "content, reason",
    [
        (None, "cannot be read (No such file or directory)"),
        ("[HKEY_LOCAL_MACHINE\\software\\Other]\nIniPath=/x/\n", "has no section"),
    ],
)
def test_missing_registry_store(installation, tmp_path, content, reason):
    store = tmp_path / "elsewhere.ini"
    if content is not None:
        store.write_text(content)
    with pytest.raises(orvan.RegistryNotFoundError, match=re.escape(reason)) as raised:
        orvan.Terminal(registry=str(store))
    assert raised.value.path == str(store)


def test_library_found_through_the_registry_store(installation, libdir, monkeypatch):
    monkeypatch.delenv("ORVAN_LIBDIR")
    with installation.registry.open("a") as store:
        store.write(f"LocationPath={libdir}/{orvan.library.LIBRARY_NAME}\n")
    with orvan.Terminal() as terminal:
        assert Path(terminal.library_path) == libdir / orvan.library.LIBRARY_NAME


def test_a_record_call_with_the_declared_record(termsim, libdir):
    simulator = termsim("purchase-approved")
    record = records.UserAuthIntFull(operType=1, amount=b"1000", currency=b"643")
    library = Library.load(str(libdir))
    assert library.ProcessOwFull(ctypes.byref(record), ctypes.sizeof(record)) == 0
    simulator.finish()
    assert (record.responseCode, record.rrn, record.pan, record.receipt_number) == (
        b"000",
        b"000012345678",
        b"411111******1111",
        42,
    )
