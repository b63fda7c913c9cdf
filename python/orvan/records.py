"""The C records of libdorvix.so as ctypes structures.

``UserAuthInt`` and ``UserAuthIntFull`` are the packed request and result
records of the record-based calls (``ProcessOw``, ``ProcessOwFull``, ...),
``DialogsCBs`` and ``DialogsI344CBs`` the caller's callback records handed to
the library by address. They mirror ``orvan/Dorvix.h`` and
``orvan/DialogsApi.h`` field for field; the test suite compares every size
and offset with what the C compiler makes of those headers.
"""

from __future__ import annotations

import ctypes
from ctypes import c_char, c_char_p, c_int, c_int32, c_uint, c_uint16, c_uint32, c_ushort, c_void_p

__all__ = [
    "UserAuthInt",
    "UserAuthIntFull",
    "USER_AUTH_INT_FULL_SHORT_SIZE",
    "DialogsCBs",
    "DialogsI344CBs",
    "MenuFunc",
    "YesNoFunc",
    "WarningFunc",
    "TextFunc",
    "StringEditFunc",
    "WindowFunc",
    "DisplayLineFunc",
    "ClearLineFunc",
    "KeyRequestFunc",
]

# The fields that both legacy records share, up to TVR.
_COMMON_FIELDS = [
    ("handle", c_int32),
    ("abg_id", c_int32),
    ("operType", c_int32),
    ("rfu", c_char * 60),
    ("pan", c_char * 20),
    ("expiry", c_char * 5),
    ("pay_acc", c_char * 20),
    ("additional_payment_data", c_char * 80),
    ("amount", c_char * 13),
    ("original_amount", c_char * 13),
    ("currency", c_char * 4),
    ("terminalID", c_char * 9),
    ("rrn", c_char * 13),
    ("authCode", c_char * 9),
    ("responseCode", c_char * 4),
    ("cardType", c_char * 80),
    ("date", c_char * 7),
    ("time", c_char * 7),
    ("payment_data", c_char * 50),
    ("data_to_print", c_char * 50),
    ("home_operator", c_char * 50),
    ("received_text_message", c_char * 80),
    ("text_message", c_char * 80),
    ("AID", c_char * 80),
    ("ApplicationLabel", c_char * 80),
    ("TVR", c_char * 80),
]


class UserAuthInt(ctypes.Structure):
    """Request and result record of ``ProcessOw`` and ``ProcessOwId`` (976 bytes)."""

    _pack_ = 1
    _fields_ = _COMMON_FIELDS + [
        ("padding", c_char * 2),
        ("system_res", c_int32),
        ("enc_data", c_char * 64),
    ]


class UserAuthIntFull(ctypes.Structure):
    """The extended record of ``ProcessOwFull`` and ``ProcessOwIdFull`` (3361 bytes)."""

    _pack_ = 1
    _fields_ = _COMMON_FIELDS + [
        ("system_res", c_char),
        ("reserved1", c_char * 3),
        ("receipt_number", c_uint16),
        ("reserved2", c_char * 255),
        ("enc_data", c_char * 64),
        ("reserved3", c_char * 239),
        ("trace_id", c_char * 61),
        ("original_date_time", c_char * 13),
        ("reserved4", c_char * 258),
        ("transaction_id", c_char * 19),
        ("reserved5", c_char * 1156),
        ("loyalty_code", c_uint32),
        ("cash_amount", c_char * 14),
        ("bank_id", c_char * 304),
        ("qr_pay_sys_name", c_char * 30),
        ("qr_pay_sys_type", c_char * 32),
    ]


# The earlier edition of UserAuthIntFull, which ends after loyalty_code; still
# accepted as the size argument of ProcessOwFull.
USER_AUTH_INT_FULL_SHORT_SIZE = 2981

# The callbacks of the dialog record. The library always passes a null user
# pointer, and null for the two further texts of the text entry.
MenuFunc = ctypes.CFUNCTYPE(c_int, c_char_p, ctypes.POINTER(c_char_p), c_ushort, c_uint, c_void_p)
YesNoFunc = ctypes.CFUNCTYPE(c_int, c_char_p, c_char_p, c_uint, c_void_p)
WarningFunc = ctypes.CFUNCTYPE(c_int, c_char_p, c_uint, c_void_p)
# info and status
TextFunc = ctypes.CFUNCTYPE(c_int, c_char_p, c_void_p)
# The buffer is passed as an address, so the callback can write into it.
StringEditFunc = ctypes.CFUNCTYPE(
    c_int, c_char_p, c_char_p, c_void_p, c_uint, c_char_p, c_char_p, c_uint, c_void_p
)

# The callbacks of the display record.
WindowFunc = ctypes.CFUNCTYPE(c_int)
DisplayLineFunc = ctypes.CFUNCTYPE(c_int, c_char_p, c_uint, c_uint, c_uint)
ClearLineFunc = ctypes.CFUNCTYPE(c_int, c_uint)
KeyRequestFunc = ctypes.CFUNCTYPE(c_int, c_uint)


class DialogsCBs(ctypes.Structure):
    """The caller's dialog callback record; a null member is a function not provided."""

    _fields_ = [
        ("size", c_uint32),
        ("reserved", c_uint32),
        ("menu", MenuFunc),
        ("yesno", YesNoFunc),
        ("warning", WarningFunc),
        ("info", TextFunc),
        ("status", TextFunc),
        ("stringedit", StringEditFunc),
    ]


class DialogsI344CBs(ctypes.Structure):
    """The caller's display callback record (the terminal's own screen)."""

    _fields_ = [
        ("size", c_uint32),
        ("openwindow", WindowFunc),
        ("clearwindow", WindowFunc),
        ("displayline", DisplayLineFunc),
        ("clearline", ClearLineFunc),
        ("keyrequest", KeyRequestFunc),
    ]
