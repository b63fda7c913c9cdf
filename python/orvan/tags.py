"""The names of the core library's tag dictionary: the values an operation
can leave for the cash register, and those of them that hold card data (a
test holds both lists against the library's own)."""

from __future__ import annotations

from typing import FrozenSet, Tuple

__all__ = ["TAG_NAMES", "CARD_NUMBER_TAGS", "HIDDEN_CARD_TAGS", "CARD_DATA_TAGS"]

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

# Card numbers: shown with their first six and last four characters only.
CARD_NUMBER_TAGS: FrozenSet[str] = frozenset({"pan", "nspk_pan"})
# Track data, loyalty card numbers, the request's card data and encrypted card
# blocks: never shown (the libraries hide them whole).
HIDDEN_CARD_TAGS: FrozenSet[str] = frozenset(
    {"track1_data", "track2_data", "loyalty_track2", "loyalty_card_number", "rfu", "enc_data", "result_enc_data"}
)
CARD_DATA_TAGS: FrozenSet[str] = CARD_NUMBER_TAGS | HIDDEN_CARD_TAGS
