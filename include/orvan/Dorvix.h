/* libdorvix.so: the compatibility library for cash-register programs that
 * can call only plain C functions.
 *
 * It holds no terminal logic of its own. On first use it loads libzelvan.so
 * from its own folder (never from the search path) and forwards every call to
 * an API object of the core library.
 *
 * Handle-based calls: CreateZelvan gives a handle (the API object), the other
 * calls take it; the caller passes it to DeleteZelvan at the end. Failures are
 * small negative results and a line on standard output beginning "ERROR: ".
 *
 * Record-based calls: ProcessOw and its kin run one whole operation from a
 * fixed-layout record (UserAuthInt, UserAuthIntFull) and copy the results
 * back into it. One record-based call at a time per process; Stop(NULL) from
 * another thread cancels the one that runs.
 *
 * Texts are 8-bit; record text fields are read up to their first zero byte
 * or their full width, and results are written without a terminating zero.
 */
#ifndef DORVIX_H
#define DORVIX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define DORVIX_API __attribute__((visibility("default")))
#else
#define DORVIX_API
#endif

/* The API object of the core library, as C callers hold it. */
typedef void* ZelvanHandle;

#pragma pack(push, 1)

/* Request and result record of ProcessOw and ProcessOwId; 976 bytes. */
typedef struct UserAuthInt {
    int32_t handle;
    int32_t abg_id;
    int32_t operType;
    char rfu[60];
    char pan[20];
    char expiry[5];
    char pay_acc[20];
    char additional_payment_data[80];
    char amount[13];
    char original_amount[13];
    char currency[4];
    char terminalID[9];
    char rrn[13];
    char authCode[9];
    char responseCode[4];
    char cardType[80];
    char date[7];
    char time[7];
    char payment_data[50];
    char data_to_print[50];
    char home_operator[50];
    char received_text_message[80];
    char text_message[80];
    char AID[80];
    char ApplicationLabel[80];
    char TVR[80];
    char padding[2];
    /* Not touched by the library. */
    int32_t system_res;
    char enc_data[64];
} UserAuthInt;

/* The extended record of ProcessOwFull and ProcessOwIdFull; 3361 bytes.
 * Up to TVR it is laid out as UserAuthInt. */
typedef struct UserAuthIntFull {
    int32_t handle;
    int32_t abg_id;
    int32_t operType;
    char rfu[60];
    char pan[20];
    char expiry[5];
    char pay_acc[20];
    char additional_payment_data[80];
    char amount[13];
    char original_amount[13];
    char currency[4];
    char terminalID[9];
    char rrn[13];
    char authCode[9];
    char responseCode[4];
    char cardType[80];
    char date[7];
    char time[7];
    char payment_data[50];
    char data_to_print[50];
    char home_operator[50];
    char received_text_message[80];
    char text_message[80];
    char AID[80];
    char ApplicationLabel[80];
    char TVR[80];
    char system_res;
    char reserved1[3];
    uint16_t receipt_number;
    char reserved2[255];
    char enc_data[64];
    char reserved3[239];
    char trace_id[61];
    char original_date_time[13];
    char reserved4[258];
    char transaction_id[19];
    char reserved5[1156];
    uint32_t loyalty_code;
    char cash_amount[14];
    /* bank_id at the start of the area, the rest reserved. */
    char bank_id[304];
    char qr_pay_sys_name[30];
    char qr_pay_sys_type[32];
} UserAuthIntFull;

#pragma pack(pop)

/* The size of the earlier edition of UserAuthIntFull, which ends after
 * loyalty_code; still accepted as the size argument. */
#define USER_AUTH_INT_FULL_SHORT_SIZE 2981

#ifdef __cplusplus
#define DORVIX_SIZE_CHECK static_assert
#else
#define DORVIX_SIZE_CHECK _Static_assert
#endif

DORVIX_SIZE_CHECK(sizeof(UserAuthInt) == 976, "UserAuthInt is 976 bytes");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, operType) == 8, "operType");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, rfu) == 12, "rfu");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, pan) == 72, "pan");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, expiry) == 92, "expiry");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, additional_payment_data) == 117, "additional_payment_data");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, amount) == 197, "amount");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, original_amount) == 210, "original_amount");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, currency) == 223, "currency");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, terminalID) == 227, "terminalID");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, rrn) == 236, "rrn");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, authCode) == 249, "authCode");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, responseCode) == 258, "responseCode");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, cardType) == 262, "cardType");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, date) == 342, "date");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, time) == 349, "time");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, payment_data) == 356, "payment_data");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, received_text_message) == 506, "received_text_message");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, text_message) == 586, "text_message");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, AID) == 666, "AID");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, ApplicationLabel) == 746, "ApplicationLabel");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, TVR) == 826, "TVR");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, system_res) == 908, "system_res");
DORVIX_SIZE_CHECK(offsetof(UserAuthInt, enc_data) == 912, "enc_data");

DORVIX_SIZE_CHECK(sizeof(UserAuthIntFull) == 3361, "UserAuthIntFull is 3361 bytes");
DORVIX_SIZE_CHECK(offsetof(UserAuthIntFull, TVR) == 826, "TVR");
DORVIX_SIZE_CHECK(offsetof(UserAuthIntFull, system_res) == 906, "system_res");
DORVIX_SIZE_CHECK(offsetof(UserAuthIntFull, receipt_number) == 910, "receipt_number");
DORVIX_SIZE_CHECK(offsetof(UserAuthIntFull, enc_data) == 1167, "enc_data");
DORVIX_SIZE_CHECK(offsetof(UserAuthIntFull, trace_id) == 1470, "trace_id");
DORVIX_SIZE_CHECK(offsetof(UserAuthIntFull, original_date_time) == 1531, "original_date_time");
DORVIX_SIZE_CHECK(offsetof(UserAuthIntFull, transaction_id) == 1802, "transaction_id");
DORVIX_SIZE_CHECK(offsetof(UserAuthIntFull, loyalty_code) == 2977, "loyalty_code");
DORVIX_SIZE_CHECK(offsetof(UserAuthIntFull, cash_amount) == 2981, "cash_amount");
DORVIX_SIZE_CHECK(offsetof(UserAuthIntFull, bank_id) == 2995, "bank_id");
DORVIX_SIZE_CHECK(offsetof(UserAuthIntFull, qr_pay_sys_name) == 3299, "qr_pay_sys_name");
DORVIX_SIZE_CHECK(offsetof(UserAuthIntFull, qr_pay_sys_type) == 3329, "qr_pay_sys_type");

#undef DORVIX_SIZE_CHECK

/* Handle-based calls. */

/* A new API object; NULL when libzelvan.so cannot be loaded. */
DORVIX_API ZelvanHandle CreateZelvan(void);
/* Destroys the object; NULL does nothing. */
DORVIX_API void DeleteZelvan(ZelvanHandle handle);
/* Presets the request tags of an operation (from "params.json"). Returns 0. */
DORVIX_API int ZelvanPresetTags(ZelvanHandle handle, int operation);
/* Runs one operation; blocks until it ends. -2 for a NULL handle. */
DORVIX_API int ZelvanRun(ZelvanHandle handle, int operation);
/* Hands over the additional data (kept, not copied, until the operation that
 * sends them ends), then runs the operation. -2 for a NULL handle. */
DORVIX_API int SwsZelvanRun(ZelvanHandle handle, int operation, const char* data, int length);
/* A special command such as "DLG_DIRECT". -1 for a NULL handle. */
DORVIX_API int ZelvanRunCmd(ZelvanHandle handle, const char* command, const char* data, int length);
/* Forgets every tag of the object. */
DORVIX_API void ZelvanClear(ZelvanHandle handle);
/* Asks the running operation to cancel; with NULL, the running record-based
 * call's operation, if any. */
DORVIX_API void Stop(ZelvanHandle handle);
/* Stores a tag (length -1: a zero-terminated text). -2 for a NULL handle, -3
 * for a NULL name. */
DORVIX_API int ZelvanSet(ZelvanHandle handle, const char* name, const char* value, int length);
/* Copies a tag's value without a terminating zero and returns its length.
 * -2 for a NULL handle, -3 for a NULL name. */
DORVIX_API int ZelvanGet(ZelvanHandle handle, const char* name, char* buffer, int size);
/* The object's last error text (its GetLastError): what its last failing
 * call left, kept until another call fails; "" when there is none and for a
 * NULL handle, never NULL. Valid until the object's next call. */
DORVIX_API const char* ZelvanLastError(ZelvanHandle handle);

/* Record-based calls. Results: the operation's result; -1 or -2 when
 * libzelvan.so cannot be used; -1 for a size above 3361; -3 and -4 when the
 * call failed on the way (the reason is printed). */

DORVIX_API int ProcessOw(UserAuthInt* record);
/* id, when not NULL, becomes the tag VELTA_ID. */
DORVIX_API int ProcessOwId(const char* id, UserAuthInt* record);
/* size: the bytes of the caller's record; only fields wholly inside it are
 * read and written. */
DORVIX_API int ProcessOwFull(UserAuthIntFull* record, int size);
DORVIX_API int ProcessOwIdFull(const char* id, UserAuthIntFull* record, int size);

#undef DORVIX_API

#ifdef __cplusplus
}
#endif

#endif /* DORVIX_H */
