"""Fixtures of the Python package's tests: a throw-away installation (registry
store, zudorur.ini and the tables, work and exchange folders) and the
terminal simulator playing a scenario on loopback TCP.

The built libraries and programs come from the environment that CTest sets
(ORVAN_LIBDIR, ORVAN_TERMSIM, ORVAN_LAYOUT, ORVAN_GATEWAY); run by hand,
they are taken from build/ of the source tree.
"""

from __future__ import annotations

import json
import os
import subprocess
import time
from pathlib import Path
from typing import Iterator, List, Optional

import pytest

SOURCE = Path(__file__).resolve().parents[2]
SCENARIOS = Path(__file__).resolve().parent / "scenarios"
SHIPPED_SCENARIOS = SOURCE / "tools" / "termsim" / "scenarios"
BUILD = SOURCE / "build"


def built(variable: str, default: Path) -> Path:
    """A built file named by the environment, else in build/; a test that
    needs it fails (it is never skipped) when it is not there."""
    path = Path(os.environ.get(variable) or default)
    if not path.exists():
        pytest.fail(f"{path} is not built (set {variable} or build into {BUILD})")
    return path


@pytest.fixture(scope="session")
def libdir() -> Path:
    return built("ORVAN_LIBDIR", BUILD / "lib")


@pytest.fixture(scope="session")
def layout() -> Path:
    """The helper that prints what the compilers make of the public headers
    and masks card data as the libraries do (--mask)."""
    return built("ORVAN_LAYOUT", BUILD / "bin" / "orvan_python_layout")


@pytest.fixture(scope="session")
def headers(layout: Path) -> dict:
    return json.loads(subprocess.run([str(layout)], check=True, capture_output=True, text=True).stdout)


class Installation:
    """An installation in a folder of its own: what the library reads."""

    def __init__(self, root: Path) -> None:
        self.root = root
        self.ini = root / "ini"
        self.work = root / "work"
        self.exchange = root / "exchange"
        for folder in (self.ini, self.work, self.exchange):
            folder.mkdir()
        self.registry = root / "registry.ini"
        self.registry.write_text(
            "[HKEY_LOCAL_MACHINE\\software\\Orvan\\Dorvix Auth Library]\n"
            f"IniPath={self.ini}/\nWorkPath={self.work}/\nExchangePath={self.exchange}/\n"
            f"DialogsPath={root}/no-dialogs-library.so\n"
        )
        for table in ("ops.ini", "rc_conv.ini", "rc_res.ini"):
            (self.ini / table).write_bytes((SOURCE / "docs" / "examples" / table).read_bytes())
        # The core library's own settings: its trace in this folder, not on
        # the console.
        (root / "zelvan.ini").write_text(f"[Settings]\nConsole=0\nDataPath={root}/\n")

    def configure(self, port: int, dialogs: bool = False, extra: str = "") -> None:
        """zudorur.ini for a terminal on 127.0.0.1:port; without dialogs the
        library gives its no-operator answers."""
        (self.ini / "zudorur.ini").write_text(
            f"PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP={port}\nTIMEOUT=5000\nPPAD_IDLE_TO=20000\n"
            "OPERATION_INI_FILE=ops.ini\nRC_CONVERT_FILE=rc_conv.ini\nRC_RESOLVE_FILE=rc_res.ini\n"
            + ("" if dialogs else "NODIALOGS\n")
            + extra
        )


@pytest.fixture
def installation(tmp_path: Path, monkeypatch: pytest.MonkeyPatch, libdir: Path) -> Installation:
    """The installation, with the library found through ORVAN_LIBDIR and the
    INI search of the core library rooted in its folder."""
    install = Installation(tmp_path)
    monkeypatch.setenv("ORVAN_LIBDIR", str(libdir))
    monkeypatch.setenv("ORVAN_ROOT", str(tmp_path))
    monkeypatch.setenv("ORVAN_REGISTRY", str(install.registry))
    monkeypatch.chdir(tmp_path)
    return install


class Simulator:
    """termsim playing one scenario on a free loopback port."""

    def __init__(self, program: Path, scenario: str, variables: dict) -> None:
        path = SCENARIOS / f"{scenario}.sim"
        if not path.exists():
            path = SHIPPED_SCENARIOS / f"{scenario}.sim"
        command: List[str] = [str(program), "--accept-timeout", "30s"]
        for name, value in variables.items():
            command += ["--set", f"{name}={value}"]
        self._process = subprocess.Popen(
            command + [str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace"
        )
        assert self._process.stdout is not None
        first = self._process.stdout.readline().strip()
        if not first.startswith("listening on 127.0.0.1:"):
            self._process.kill()
            pytest.fail(f"termsim did not start: {first} {self._process.communicate()[1]}")
        self.port = int(first.rsplit(":", 1)[1])
        self.output: Optional[str] = None

    def finish(self) -> str:
        """Waits for the end of the scenario; fails the test unless every step
        went as written. Returns what termsim printed."""
        out, err = self._process.communicate(timeout=60)
        self.output = out + err
        assert self._process.returncode == 0, self.output
        return self.output

    def kill(self) -> None:
        if self._process.poll() is None:
            self._process.kill()
            self._process.communicate()


class LedgerTerminal:
    """termsim's terminal mode on a free loopback port: it answers every
    operation (the amount's minor digits pick how) and keeps its ledger."""

    def __init__(self, program: Path, ledger: Path) -> None:
        self.ledger_path = ledger
        self._process = subprocess.Popen(
            [str(program), "--terminal", "--quiet", "--ledger", str(ledger)],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            errors="replace",
        )
        assert self._process.stdout is not None
        first = self._process.stdout.readline().strip()
        if not first.startswith("listening on 127.0.0.1:"):
            self._process.kill()
            pytest.fail(f"termsim did not start: {first} {self._process.communicate()[1]}")
        self.port = int(first.rsplit(":", 1)[1])

    def ledger(self) -> dict:
        """The ledger once no operation is under way."""
        for _ in range(500):
            data = json.loads(self.ledger_path.read_text())
            if data["in_progress"] is None:
                return data
            time.sleep(0.02)
        pytest.fail("the terminal's operation never ended")

    def stop(self) -> None:
        if self._process.poll() is None:
            self._process.terminate()
            self._process.communicate(timeout=20)


@pytest.fixture
def terminal(installation: Installation, tmp_path: Path) -> Iterator[LedgerTerminal]:
    """termsim's terminal mode, with the installation pointed at it as
    shipped: the guard on, cancelling without asking."""
    simulator = LedgerTerminal(built("ORVAN_TERMSIM", BUILD / "bin" / "termsim"), tmp_path / "ledger.json")
    installation.configure(simulator.port, True, "CANCEL_LAST_OP_AUTO=1\n")
    yield simulator
    simulator.stop()


@pytest.fixture
def termsim(installation: Installation) -> Iterator:
    """termsim(scenario, dialogs=False, extra="", **variables): starts the
    scenario (of tests/scenarios/, else a shipped one) and points the
    installation's zudorur.ini at it."""
    program = built("ORVAN_TERMSIM", BUILD / "bin" / "termsim")
    started: List[Simulator] = []

    def start(scenario: str, dialogs: bool = False, extra: str = "", **variables: str) -> Simulator:
        simulator = Simulator(program, scenario, variables)
        started.append(simulator)
        installation.configure(simulator.port, dialogs, extra)
        return simulator

    yield start
    for simulator in started:
        simulator.kill()
