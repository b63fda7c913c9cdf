"""The cashier's callables answering the terminal's dialogs, checked by the
terminal simulator against the replies the terminal received."""

from __future__ import annotations

from typing import List, Optional, Sequence

import pytest

import orvan


class Cashier:
    """Answers as told and records what it was shown."""

    def __init__(self, menu: Optional[int], yes: bool, entry: Optional[str]) -> None:
        self.answers = (menu, yes, entry)
        self.seen: List[tuple] = []

    def dialogs(self) -> orvan.Dialogs:
        return orvan.Dialogs(
            menu=self.menu,
            yes_no=self.yes_no,
            entry=self.entry,
            information=lambda text: self.seen.append(("information", text)),
            status=lambda text: self.seen.append(("status", text)),
            warning=lambda text: self.seen.append(("warning", text)),
        )

    def menu(self, title: str, items: Sequence[str]) -> Optional[int]:
        self.seen.append(("menu", title, list(items)))
        return self.answers[0]

    def yes_no(self, text: str, title: str) -> bool:
        self.seen.append(("yes_no", text))
        return self.answers[1]

    def entry(self, prompt: str, initial: str) -> Optional[str]:
        self.seen.append(("entry", prompt, initial))
        return self.answers[2]


@pytest.mark.parametrize(
    "menu, yes, entry, replies",
    [
        # The second item; yes; a tip of 1.50.
        (1, True, "150", {"MENU": "1", "YESNO": "1", "ENTRY": "0\\e150"}),
        # Nothing chosen, no, nothing entered.
        (None, False, None, {"MENU": "-1", "YESNO": "0", "ENTRY": "-1\\e"}),
    ],
)
def test_menu_yes_no_and_entry_answered_by_callables(termsim, menu, yes, entry, replies):
    simulator = termsim("dialogs-answered", dialogs=True, extra="INFO_DIALOG=1\n", **replies)
    cashier = Cashier(menu, yes, entry)
    with orvan.Terminal(dialogs=cashier.dialogs()) as terminal:
        assert terminal.purchase(1000).approved
    simulator.finish()
    expected = [
        ("information", "0|Card reading"),
        ("menu", "Account", ["Cheque", "Savings", "Credit"]),
        ("yes_no", "Confirm the amount?"),
        ("entry", "Tip amount", "0"),
        ("status", "Connecting to the bank"),
        ("warning", "Do not remove the card"),
    ]
    # The library shows more of its own (the start of work, the operation).
    assert [s for s in cashier.seen if s in expected] == expected


def test_an_exception_in_a_callable_is_answered_as_no_operator_and_raised_after(termsim):
    # The terminal gets the no-operator answers: nothing chosen, no, nothing
    # entered (too long a text is refused, not cut).
    simulator = termsim("dialogs-answered", dialogs=True, MENU="-1", YESNO="0", ENTRY="-1\\e")
    later: List[str] = []

    def menu(title: str, items: Sequence[str]) -> Optional[int]:
        raise RuntimeError("the cashier's screen is gone")

    def yes_no(text: str, title: str) -> bool:
        raise KeyError(text)

    dialogs = orvan.Dialogs(menu=menu, yes_no=yes_no, entry=lambda p, i: "9" * 100, warning=later.append)
    with orvan.Terminal(dialogs=dialogs) as terminal:
        with pytest.raises(orvan.CallbackError) as raised:
            terminal.purchase(1000)
    simulator.finish()
    error = raised.value
    assert isinstance(error.__cause__, RuntimeError)
    assert [type(e) for e in error.errors] == [RuntimeError, KeyError, ValueError]
    assert "RuntimeError: the cashier's screen is gone (and 2 more)" in str(error)
    # The operation went on to its end after the failures.
    assert error.result is not None and error.result.approved
    assert later == ["Do not remove the card"]


def test_display_of_the_terminals_screen(termsim):
    # Operator dialogs are off; the screen still reaches the callables.
    simulator = termsim("display")
    lines: List[tuple] = []
    asked: List[int] = []

    def key(timeout: int) -> Optional[int]:
        asked.append(timeout)
        return 13  # Enter

    display = orvan.Display(line=lambda *shown: lines.append(shown), key=key)
    with orvan.Terminal(display=display) as terminal:
        assert terminal.purchase(1000).approved
    simulator.finish()
    assert lines == [("TOTAL 10.00     ", 3, 0, 0)]
    assert asked == [20000]
