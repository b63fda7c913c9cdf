"""The direct-dialog and proxy modes through a terminal object, against the
shipped termsim scenarios."""

from __future__ import annotations

import pytest

import orvan


def test_direct_dialog_uses_the_terminals_screen_and_keys(termsim):
    simulator = termsim("direct-dialog")
    with orvan.Terminal() as terminal:
        with terminal.direct_dialog() as screen:
            screen.clear()
            screen.write("Enter the code", row=1, column=0)
            typed = screen.read(row=2, column=0, length=5)
            key = screen.read_key(timeout=30)
            chosen = screen.menu("Select", ["Input string", "Show string", "Exit"])
            # The session holds the terminal until it ends.
            with pytest.raises(orvan.TerminalBusyError):
                terminal.purchase(1000)
    out = simulator.finish()
    assert (typed, key, chosen) == ("12345", "13", "2")
    assert "DL:WRLINE:0,1,0,Enter the code" in out
    assert "DL:RDLINE:0,2,0,0,10,5" in out
    assert "DL:MENU:\\eSelect\\eInput string\\eShow string\\eExit" in out


def test_proxy_mode_uses_the_terminal_as_a_network_device(termsim):
    simulator = termsim("proxy-mode")
    with orvan.Terminal() as terminal:
        with terminal.proxy() as proxy:
            proxy.connect("Shop1")
            proxy.send(b"GET / HTTP/1.0|\r\n")
            answer = proxy.receive(512)
            points = proxy.access_points()
            proxy.disconnect()
    out = simulator.finish()
    assert (answer, points) == (b"0110 APPROVED", ["Shop1", "Shop2"])
    # The data reach the terminal whole, even with the commands' separator.
    assert "PROXY:SEND:GET / HTTP/1.0|\\r\\n" in out


def test_a_mode_that_cannot_start_says_why(installation):
    installation.configure(port=1)
    with orvan.Terminal(settings={"PORT": "NOWHERE"}) as terminal:
        with pytest.raises(orvan.ModeError) as raised:
            terminal.direct_dialog()
        assert raised.value.last_error == "Run: no connection"
        # Nothing is left holding the terminal.
        with pytest.raises(orvan.ModeError):
            terminal.proxy()
