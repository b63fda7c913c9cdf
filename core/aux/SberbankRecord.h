/* The exchange record of the bank's terminal library (libpilot_nt.so) and
 * the entry points that take it, as that library exports them.
 *
 * The record is packed: the library was built for a 32-bit platform, where
 * every field followed the one before without padding, 108 bytes in all;
 * in 64-bit builds the receipt pointer grew to 8 bytes, so every field after
 * it lies 4 bytes further on and the record is 112 bytes. The library fills
 * every field after the amount; texts are zero-terminated within their field
 * unless they fill it (the response code never is). The receipt text is
 * allocated by the library with malloc and freed by the caller with free.
 *
 * Plain C, so the test stand-in of the library builds from the same
 * declaration.
 */
#ifndef ORVAN_SBERBANK_RECORD_H
#define ORVAN_SBERBANK_RECORD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define SBERBANK_RECORD_ASSERT(condition, text) static_assert(condition, text)
#else
#define SBERBANK_RECORD_ASSERT(condition, text) _Static_assert(condition, text)
#endif

struct SberbankRecord {
    int32_t operation;     /* the operation code given to Run */
    uint32_t amount;       /* minor units */
    char responseCode[3];  /* three characters, no terminating zero */
    char message[16];
    int32_t cardType;      /* 1 to 9, see Sberbank::CardTypeName */
    char* receipt;         /* malloc'ed by the library, or null */
    char authCode[7];
    char cardNumber[49];
    int32_t receiptNumber;
    char rrn[13];
} __attribute__((packed));

SBERBANK_RECORD_ASSERT(offsetof(struct SberbankRecord, operation) == 0, "operation at 0");
SBERBANK_RECORD_ASSERT(offsetof(struct SberbankRecord, amount) == 4, "amount at 4");
SBERBANK_RECORD_ASSERT(offsetof(struct SberbankRecord, responseCode) == 8, "response code at 8");
SBERBANK_RECORD_ASSERT(offsetof(struct SberbankRecord, message) == 11, "message at 11");
SBERBANK_RECORD_ASSERT(offsetof(struct SberbankRecord, cardType) == 27, "card type at 27");
SBERBANK_RECORD_ASSERT(offsetof(struct SberbankRecord, receipt) == 31, "receipt pointer at 31");
#define SBERBANK_RECORD_AFTER_RECEIPT (31 + sizeof(char*))
SBERBANK_RECORD_ASSERT(offsetof(struct SberbankRecord, authCode) == SBERBANK_RECORD_AFTER_RECEIPT,
                       "authorisation code after the receipt pointer");
SBERBANK_RECORD_ASSERT(offsetof(struct SberbankRecord, cardNumber) == SBERBANK_RECORD_AFTER_RECEIPT + 7,
                       "card number");
SBERBANK_RECORD_ASSERT(offsetof(struct SberbankRecord, receiptNumber) == SBERBANK_RECORD_AFTER_RECEIPT + 56,
                       "receipt number");
SBERBANK_RECORD_ASSERT(offsetof(struct SberbankRecord, rrn) == SBERBANK_RECORD_AFTER_RECEIPT + 60, "RRN");
SBERBANK_RECORD_ASSERT(sizeof(struct SberbankRecord) == SBERBANK_RECORD_AFTER_RECEIPT + 73,
                       "108 bytes in all (112 in 64-bit builds)");
#undef SBERBANK_RECORD_AFTER_RECEIPT

/* _GetVer: the library's version number. */
typedef unsigned int (*SberbankGetVer)(void);
/* _card_authorize6: a card operation; the first argument (track 2 data read
 * by the cash register) is always null here. */
typedef int (*SberbankCardAuthorize6)(const char* track2, struct SberbankRecord* record);
/* _close_day: the end-of-day totals. */
typedef int (*SberbankCloseDay)(struct SberbankRecord* record);

#undef SBERBANK_RECORD_ASSERT

#ifdef __cplusplus
}
#endif

#endif
