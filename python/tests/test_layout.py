"""The package's ctypes declarations against what the C and C++ compilers
make of the public headers (printed by the layout helper built with the
libraries), so that the two cannot drift apart."""

from __future__ import annotations

import ctypes

import pytest

import orvan
from orvan import records
from orvan.tags import CARD_DATA_TAGS, TAG_NAMES


@pytest.mark.parametrize(
    "record", [records.UserAuthInt, records.UserAuthIntFull, records.DialogsCBs, records.DialogsI344CBs]
)
def test_record_layout_matches_the_header(headers, record):
    declared = {
        name: [getattr(record, name).offset, getattr(record, name).size] for name, _ in record._fields_
    }
    assert ctypes.sizeof(record) == headers[record.__name__]["size"]
    assert declared == headers[record.__name__]["fields"]


def test_constants_tags_and_version_match_the_libraries(headers):
    assert records.USER_AUTH_INT_FULL_SHORT_SIZE == headers["USER_AUTH_INT_FULL_SHORT_SIZE"]
    assert sorted(TAG_NAMES) == headers["tags"]
    assert CARD_DATA_TAGS == set(headers["card data"])
    assert (orvan.RC_NOT_COMPLETED, orvan.RC_NO_ANSWER) == (
        headers["response codes"]["not completed"],
        headers["response codes"]["no answer"],
    )
    assert orvan.__version__ == headers["version"]
