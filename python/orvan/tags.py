"""The names of the core library's tag dictionary: the values an operation
can leave for the cash register (a test holds this list against the
library's own)."""

from __future__ import annotations

from typing import Tuple

__all__ = ["TAG_NAMES"]

TAG_NAMES: Tuple[str, ...] = (
    "result_amount", "result_enc_data", "pan", "expiry", "original_amount", "terminal_id", "terminal_idx",
    "rrn", "auth_code", "merchant_id", "auth_code_source", "card_type", "date", "time", "datetimehost",
    "aid", "application_label", "tvr", "tsi", "trace_id", "original_date_time", "mcc", "transaction_id",
    "receipt_number", "entry_mode", "payment_data", "info_dialog", "loyalty_track2", "day_totals",
    "cardholder_name", "loyalty_card_number", "original_oper_type", "cardholder_id_type", "symbol_action",
    "track1_data", "track2_data", "qr_pay_sys_name", "qr_pay_sys_type", "cash_amount", "cmd",
    "response_code", "currency", "text_message", "rfu", "amount", "enc_data", "addr_ip", "port_ip",
    "received_text_message", "terminal_serial_number", "payments_tag29_data", "bms_id", "loyalty_code",
    "mv_loyalty_code", "bank_id", "phone_number", "qr_payload", "qrc_id", "qr_transaction_id",
    "comission_discount_amount", "comission_flag", "discount_flag", "sws_action_type", "sws_cardhash",
    "sws_rrn", "nspk_pan", "nspk_par", "nspk_basket_id", "nspk_ec_amount",
)  # fmt: skip
