/* Every member of the public records whose place the binary interface fixes,
 * as one list that the C and the C++ compiler each turn into a table of
 * offsets and widths, so that both languages can be held to the same figures. */
#ifndef ORVAN_TEST_PUBLIC_FIELDS_H
#define ORVAN_TEST_PUBLIC_FIELDS_H

#include <stddef.h>

#include "orvan/DialogsApi.h"
#include "orvan/DialogsLibrary.h"
#include "orvan/Dorvix.h"

#define PUBLIC_FIELDS(X)                                                                          \
    X(DialogsCBs, size) X(DialogsCBs, reserved) X(DialogsCBs, menu) X(DialogsCBs, yesno)          \
    X(DialogsCBs, warning) X(DialogsCBs, info) X(DialogsCBs, status) X(DialogsCBs, stringedit)    \
    X(DialogsI344CBs, size) X(DialogsI344CBs, openwindow) X(DialogsI344CBs, clearwindow)          \
    X(DialogsI344CBs, displayline) X(DialogsI344CBs, clearline) X(DialogsI344CBs, keyrequest)     \
    X(UserAuthInt, handle) X(UserAuthInt, abg_id) X(UserAuthInt, operType) X(UserAuthInt, rfu)    \
    X(UserAuthInt, pan) X(UserAuthInt, expiry) X(UserAuthInt, pay_acc)                            \
    X(UserAuthInt, additional_payment_data) X(UserAuthInt, amount) X(UserAuthInt, original_amount) \
    X(UserAuthInt, currency) X(UserAuthInt, terminalID) X(UserAuthInt, rrn)                       \
    X(UserAuthInt, authCode) X(UserAuthInt, responseCode) X(UserAuthInt, cardType)                \
    X(UserAuthInt, date) X(UserAuthInt, time) X(UserAuthInt, payment_data)                        \
    X(UserAuthInt, data_to_print) X(UserAuthInt, home_operator)                                   \
    X(UserAuthInt, received_text_message) X(UserAuthInt, text_message) X(UserAuthInt, AID)        \
    X(UserAuthInt, ApplicationLabel) X(UserAuthInt, TVR) X(UserAuthInt, padding)                  \
    X(UserAuthInt, system_res) X(UserAuthInt, enc_data)                                           \
    X(UserAuthIntFull, TVR) X(UserAuthIntFull, system_res) X(UserAuthIntFull, reserved1)          \
    X(UserAuthIntFull, receipt_number) X(UserAuthIntFull, reserved2) X(UserAuthIntFull, enc_data) \
    X(UserAuthIntFull, reserved3) X(UserAuthIntFull, trace_id)                                    \
    X(UserAuthIntFull, original_date_time) X(UserAuthIntFull, reserved4)                          \
    X(UserAuthIntFull, transaction_id) X(UserAuthIntFull, reserved5)                              \
    X(UserAuthIntFull, loyalty_code) X(UserAuthIntFull, cash_amount) X(UserAuthIntFull, bank_id)  \
    X(UserAuthIntFull, qr_pay_sys_name) X(UserAuthIntFull, qr_pay_sys_type)

typedef struct PublicField {
    const char* name; /* "Record.member" */
    size_t offset;
    size_t width;
} PublicField;

#define PUBLIC_FIELD(record, member) {#record "." #member, offsetof(record, member), sizeof(((record*)0)->member)},

#ifdef __cplusplus
extern "C" {
#endif

/* The table as the C compiler lays the records out; count receives its length. */
const PublicField* PublicFieldsInC(size_t* count);
/* The records' sizes and the header's constants as the C compiler sees them,
 * in the order of the C++ test's table. */
size_t PublicFigureInC(int which);

#ifdef __cplusplus
}
#endif

#endif
