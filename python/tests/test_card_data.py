"""Card data never shows in clear: the package's masking rule against the
libraries' own, and an operation whose terminal sends the full card number
everywhere it can, after which nothing the package shows and no file the
library left holds it."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path
from typing import Dict, Iterator, List, Tuple

import pytest

import orvan
from conftest import SCENARIOS
from orvan.gateway import RemoteOperation
from orvan.masking import mask_tag, mask_text
from orvan.tags import CARD_NUMBER_TAGS, HIDDEN_CARD_TAGS

PAN = "4929123456781234"
MASKED_PAN = "492912******1234"


def library_masks(layout: Path, samples: List[Tuple[str, str]]) -> List[Tuple[str, str]]:
    """For each (tag, value): the value as the libraries mask it for that tag
    and as free text (texts in Windows-1251, as the libraries keep them)."""
    data = b"".join(name.encode("ascii") + b"\0" + value.encode("cp1251") + b"\0" for name, value in samples)
    out = subprocess.run([str(layout), "--mask"], input=data, capture_output=True, check=True).stdout
    texts = [part.decode("cp1251") for part in out.split(b"\0")[:-1]]
    return list(zip(texts[0::2], texts[1::2]))


SAMPLES = [
    ("pan", PAN),
    ("pan", MASKED_PAN),
    ("pan", "4111111111"),
    ("pan", "34393239313233343536373831323334"),  # a card number sent as text, as the library hands it on
    ("nspk_pan", "2200123456789012345"),
    ("track2_data", f"{PAN}=28121010000012345678"),
    ("track1_data", f"B{PAN}^TEST/CARD^2812101000000000000"),
    ("loyalty_card_number", PAN),
    ("rfu", f";{PAN}=2812?"),
    ("rrn", "000012345678"),
    ("transaction_id", "1234567890123"),
    ("text_message", f"Карта {PAN} одобрена"),
    ("text_message", f"two 5555555555554444 and 4000000000000002{PAN}"),
    ("payment_data", f"{PAN}D2812101\x1bnext {PAN}^NAME"),
    ("slip", f"SHOP 1\nCARD {PAN}\nTRACK ;{PAN}=2812101?\nTOTAL 10.00\n"),
    ("cardholder_name", ""),
]


def test_the_masking_rule_is_the_libraries(layout):
    for (name, value), (for_tag, as_text) in zip(SAMPLES, library_masks(layout, SAMPLES)):
        assert mask_text(value) == as_text, (name, value)
        if name in HIDDEN_CARD_TAGS:
            # The libraries hide it whole; the package leaves it out.
            assert mask_tag(name, value) is None and set(for_tag) <= {"*"}, (name, value)
        else:
            assert mask_tag(name, value) == mask_text(for_tag), (name, value)


def test_the_card_number_tags_keep_what_the_libraries_keep(layout, headers):
    names = sorted(headers["card data"])
    masked = library_masks(layout, [(name, PAN) for name in names])
    assert {name for name, (for_tag, _) in zip(names, masked) if for_tag == MASKED_PAN} == CARD_NUMBER_TAGS


def test_whatever_makes_a_result_it_shows_no_card_number():
    # A result made by hand, a gateway's answer and an exception: each shows
    # the card number masked.
    track = f"{PAN}=2812"
    result = orvan.Result(
        1, 0, "000", f"card {PAN}", "000012345678", "A1B2C3", PAN, f"CARD {PAN}\n",
        {"pan": PAN, "track2_data": track, "payment_data": PAN},
    )  # fmt: skip
    remote = RemoteOperation.of(
        {
            "id": "op_1",
            "state": "done",
            "receipt": f"CARD {PAN}",
            "result": {"code": 0, "card": PAN, "text": PAN, "tags": {"pan": PAN, "track2_data": track}},
            "settlement": {"cancellation": {"code": 0, "card": PAN}},
        }
    )
    error = orvan.OrvanError(f"card {PAN}", f"last {PAN}")
    assert (result.card, result.tags) == (MASKED_PAN, {"pan": MASKED_PAN, "payment_data": MASKED_PAN})
    assert remote.result is not None and remote.result["tags"] == {"pan": MASKED_PAN}
    shown = [repr(result), result.receipt, result.text, repr(remote), json.dumps(remote.data), repr(remote.settlement)]
    for text in shown + [str(error), error.last_error]:
        assert PAN not in text and MASKED_PAN in text, text


def forms(number: str) -> Dict[str, bytes]:
    """The ways a card number can be written: digits (also in groups of
    four), packed digits, and both as hexadecimal, with and without blanks."""
    packed = bytes.fromhex(number)
    text = number.encode("ascii")
    return {
        "digits": text,
        "packed digits": packed,
        "packed digits as spaced hex": packed.hex(" ").upper().encode("ascii"),
        "text as hex": text.hex().upper().encode("ascii"),
        "text as lower-case hex": text.hex().encode("ascii"),
        "text as spaced hex": text.hex(" ").upper().encode("ascii"),
        "digits in groups of four": " ".join(number[i : i + 4] for i in range(0, len(number), 4)).encode("ascii"),
    }


def found(data: bytes) -> List[str]:
    return [form for form, pattern in forms(PAN).items() if pattern in data]


# Runs one purchase in a process of its own, since the library takes the
# trace's level and file from the first object a process makes; writes
# everything the package shows of it as JSON.
CHILD = r"""
import json, os, sys
import orvan

def status(text):
    if text.startswith("Card "):
        raise RuntimeError(f"the till cannot show {text!r}")

card = os.environ["CARD_NUMBER"]
shown = {}
with orvan.Terminal(dialogs=orvan.Dialogs(status=status)) as terminal:
    try:
        result = terminal.purchase(1000, rfu=card, enc_data=card)
    except orvan.CallbackError as e:
        result = e.result
        shown["error"] = {"str": str(e), "repr": repr(e), "args": list(map(str, e.args)), "last_error": e.last_error}
shown["repr"], shown["str"] = repr(result), str(result)
shown["attributes"] = {name: str(getattr(result, name)) for name in dir(result) if not name.startswith("_")}
shown["tags"] = dict(result.tags)
shown["receipt"] = result.receipt
with open(sys.argv[1], "w", encoding="utf-8") as out:
    json.dump(shown, out, ensure_ascii=False)
"""


def scenario_card_tags() -> List[str]:
    lines = (SCENARIOS / "card-data.sim").read_text().splitlines()
    block = lines[lines.index("send-tags SETTAGS:") + 1 : lines.index("end")]
    return [line.split()[0] for line in block]


def strings(value: object) -> Iterator[str]:
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for item in value.values():
            yield from strings(item)
    elif isinstance(value, list):
        for item in value:
            yield from strings(item)


# The card number packed as digits (track data with the separator D and a
# filler F) or as text.
CARD_FORMS = {
    "packed": {"CARD": PAN, "TRACK2": f"{PAN}D28121010000012345678F"},
    "text": {"CARD": PAN.encode().hex(), "TRACK2": f"{PAN}=28121010000012345678".encode().hex()},
}


@pytest.mark.parametrize("form", sorted(CARD_FORMS))
def test_the_full_card_number_shows_nowhere(termsim, installation, headers, tmp_path, form):
    # Every card-data tag of the dictionary: those the terminal sends come
    # in the result tags, the others (the request's card data) go in as
    # request tags.
    assert {name for name, travels in headers["card data"].items() if travels} <= set(scenario_card_tags())
    assert {name for name, travels in headers["card data"].items() if not travels} == {"rfu", "enc_data"}

    # Every file an operation writes, and the library's trace at its highest
    # level, also on the process's output.
    (installation.root / "zelvan.ini").write_text(f"[Settings]\nLogType=6\nConsole=6\nDataPath={installation.root}/\n")
    files = (
        "USEAPPLOG=1\nRESULT_FILE=rc.txt\nCHEQ_FILE=cheq.txt\nOUTPUT_FILE=output.dat\nVAR_ENV_FILE=var.env\n"
        "USEPPADTRACE=1\nTRACE_FILE=trace.txt\n"
    )
    simulator = termsim(
        "card-data",
        dialogs=True,
        extra="CANCEL_LAST_OP_AUTO=1\n" + files,
        PAN=PAN,
        TRACK1=f"B{PAN}^TEST/CARD^2812101000000000000".encode().hex(),
        ENC=f"{PAN}=2812101".encode().hex(),
        **CARD_FORMS[form],
    )
    shown_file = tmp_path / "shown.json"
    child = subprocess.run(
        [sys.executable, "-c", CHILD, str(shown_file)],
        capture_output=True,
        env={**os.environ, "CARD_NUMBER": PAN},
        timeout=120,
    )
    (tmp_path / "child.out").write_bytes(child.stdout + child.stderr)
    assert child.returncode == 0, (child.stdout + child.stderr).decode(errors="replace")
    simulator.finish()

    shown = json.loads(shown_file.read_text(encoding="utf-8"))
    # The values came through, masked.
    assert shown["attributes"]["outcome"] == "approved"
    assert f"CARD {MASKED_PAN}\nTRACK {MASKED_PAN}=*******\n" in shown["receipt"]
    assert MASKED_PAN in shown["error"]["str"]
    assert {"pan", "nspk_pan"} <= set(shown["tags"])
    assert not HIDDEN_CARD_TAGS & set(shown["tags"])
    assert "*" in shown["attributes"]["card"]
    for text in strings(shown):
        assert not found(text.encode("cp1251", "replace")), text

    # Nor in any file of the installation, the process's output among them.
    # The receipt file is written as the terminal printed it: see below.
    written = [path for path in tmp_path.rglob("*") if path.is_file()]
    names = {path.name for path in written}
    assert {"rc.txt", "cheq.txt", "output.dat", "var.env", "trace.txt", "zelvan.log", "child.out"} <= names
    assert any(path.parent.name == "Logs" for path in written)
    leaks = {str(path.relative_to(tmp_path)): found(path.read_bytes()) for path in written}
    assert {path: seen for path, seen in leaks.items() if seen and path != "exchange/cheq.txt"} == {}


@pytest.mark.xfail(strict=True, reason="the library writes CHEQ_FILE as the terminal printed it, card number and all")
def test_the_receipt_file_holds_no_full_card_number(termsim, installation):
    simulator = termsim(
        "card-data",
        extra="CHEQ_FILE=cheq.txt\n",
        PAN=PAN,
        CARD=PAN,
        TRACK2=f"{PAN}D28121010000012345678F",
        TRACK1=f"B{PAN}".encode().hex(),
        ENC=PAN,
    )
    with orvan.Terminal() as terminal:
        assert terminal.purchase(1000).approved
    simulator.finish()
    assert found((installation.exchange / "cheq.txt").read_bytes()) == []
