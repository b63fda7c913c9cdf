"""Card data as the package shows it: the one rule behind every value a
result, a receipt or an exception of the package carries, the same as the
libraries' own for their logs and result files.

- A card number keeps its first six and last four characters, the rest
  becomes ``*`` (a number of ten characters or fewer is hidden whole).
- In free text (receipts, messages, any tag that is not card data) every run
  of 13 or more digits is taken for a card number and masked so, and track
  data after it (from a ``=``, ``D`` or ``^`` to the next ``?``, ESC or line
  end) is hidden.
- Track data, the request's card data and encrypted card blocks are not
  shown at all.
"""

from __future__ import annotations

import re
from typing import Dict, Mapping, Optional

from .tags import CARD_NUMBER_TAGS, HIDDEN_CARD_TAGS

__all__ = ["mask_card_number", "mask_text", "mask_tag", "mask_tags"]

# Payment card numbers have 13 to 19 digits; a twelve-digit RRN stays readable.
_CARD_NUMBER_RUN = re.compile(r"([0-9]{13,})(?:([=D^])([^?\x1b\n]*))?")


def mask_card_number(number: str) -> str:
    """A card number with all but its first six and last four characters hidden."""
    if len(number) <= 10:
        return "*" * len(number)
    return number[:6] + "*" * (len(number) - 10) + number[-4:]


def _masked_run(match: "re.Match[str]") -> str:
    separator, track = match.group(2), match.group(3)
    return mask_card_number(match.group(1)) + (separator + "*" * len(track) if separator else "")


def mask_text(text: str) -> str:
    """Free text with every card-number-like digit run masked and the track
    data after it hidden."""
    return _CARD_NUMBER_RUN.sub(_masked_run, text)


def mask_tag(name: str, value: str) -> Optional[str]:
    """A tag's value as it may be shown, or ``None`` for card data that is
    never shown."""
    if name in HIDDEN_CARD_TAGS:
        return None
    if name in CARD_NUMBER_TAGS:
        value = mask_card_number(value)
    return mask_text(value)


def mask_tags(tags: Mapping[str, str]) -> Dict[str, str]:
    """Tag values as they may be shown: card numbers masked, other card data
    left out."""
    shown = {name: mask_tag(name, value) for name, value in tags.items()}
    return {name: value for name, value in shown.items() if value is not None}
