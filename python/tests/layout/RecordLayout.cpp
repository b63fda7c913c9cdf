// Prints, as JSON, what the C and C++ compilers make of the public headers:
// the size and every field's offset and size of the records the Python
// package declares with ctypes, the names of the core library's tag
// dictionary and which of them hold card data, the libraries' own response
// codes and the version. The Python tests compare their own declarations
// with it, so the two cannot drift apart.
//
// With --mask it masks card data as the libraries do, for the Python
// package's rule to be held against: it reads pairs of a tag name and a
// value from standard input and writes, for each, the value as masked for
// that tag and as masked as free text; every name, value and answer ends in
// a NUL byte.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "protocol/LogMask.h"
#include "protocol/TagDictionary.h"
#include "orvan/DialogsApi.h"
#include "orvan/Dorvix.h"
#include "orvan/ResponseCodes.h"
#include "orvan/Version.h"
#include "orvan/Zelvan.h"

namespace {

#define COMMON_FIELDS(F, T)                                                                                  \
    F(T, handle) F(T, abg_id) F(T, operType) F(T, rfu) F(T, pan) F(T, expiry) F(T, pay_acc)                 \
    F(T, additional_payment_data) F(T, amount) F(T, original_amount) F(T, currency) F(T, terminalID)          \
    F(T, rrn) F(T, authCode) F(T, responseCode) F(T, cardType) F(T, date) F(T, time) F(T, payment_data)      \
    F(T, data_to_print) F(T, home_operator) F(T, received_text_message) F(T, text_message) F(T, AID)         \
    F(T, ApplicationLabel) F(T, TVR)

#define USER_AUTH_INT_FIELDS(F) COMMON_FIELDS(F, UserAuthInt) F(UserAuthInt, padding) \
    F(UserAuthInt, system_res) F(UserAuthInt, enc_data)

#define USER_AUTH_INT_FULL_FIELDS(F)                                                                          \
    COMMON_FIELDS(F, UserAuthIntFull)                                                                         \
    F(UserAuthIntFull, system_res) F(UserAuthIntFull, reserved1) F(UserAuthIntFull, receipt_number)           \
    F(UserAuthIntFull, reserved2) F(UserAuthIntFull, enc_data) F(UserAuthIntFull, reserved3)                  \
    F(UserAuthIntFull, trace_id) F(UserAuthIntFull, original_date_time) F(UserAuthIntFull, reserved4)         \
    F(UserAuthIntFull, transaction_id) F(UserAuthIntFull, reserved5) F(UserAuthIntFull, loyalty_code)         \
    F(UserAuthIntFull, cash_amount) F(UserAuthIntFull, bank_id) F(UserAuthIntFull, qr_pay_sys_name)           \
    F(UserAuthIntFull, qr_pay_sys_type)

#define DIALOGS_CBS_FIELDS(F)                                                                                 \
    F(DialogsCBs, size) F(DialogsCBs, reserved) F(DialogsCBs, menu) F(DialogsCBs, yesno)                      \
    F(DialogsCBs, warning) F(DialogsCBs, info) F(DialogsCBs, status) F(DialogsCBs, stringedit)

#define DIALOGS_I344_CBS_FIELDS(F)                                                                            \
    F(DialogsI344CBs, size) F(DialogsI344CBs, openwindow) F(DialogsI344CBs, clearwindow)                      \
    F(DialogsI344CBs, displayline) F(DialogsI344CBs, clearline) F(DialogsI344CBs, keyrequest)

#define PRINT_FIELD(T, member) \
    std::printf("%s\"%s\": [%zu, %zu]", first++ ? ", " : "", #member, offsetof(T, member), sizeof(T::member));

#define PRINT_RECORD(T, FIELDS)                                            \
    {                                                                      \
        int first = 0;                                                     \
        std::printf("\"%s\": {\"size\": %zu, \"fields\": {", #T, sizeof(T)); \
        FIELDS(PRINT_FIELD)                                                \
        std::printf("}},\n");                                              \
    }

int Mask() {
    std::string name, value;
    while (std::getline(std::cin, name, '\0') && std::getline(std::cin, value, '\0')) {
        std::cout << TagDictionary::MaskForLog(name, value) << '\0' << LogMask::Text(value) << '\0';
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--mask") == 0) return Mask();
    std::printf("{\n");
    PRINT_RECORD(UserAuthInt, USER_AUTH_INT_FIELDS)
    PRINT_RECORD(UserAuthIntFull, USER_AUTH_INT_FULL_FIELDS)
    PRINT_RECORD(DialogsCBs, DIALOGS_CBS_FIELDS)
    PRINT_RECORD(DialogsI344CBs, DIALOGS_I344_CBS_FIELDS)
    std::printf("\"USER_AUTH_INT_FULL_SHORT_SIZE\": %d,\n", USER_AUTH_INT_FULL_SHORT_SIZE);
    std::printf("\"tags\": [");
    int first = 0;
    for (const auto& [name, id] : TagDictionary::Entries()) std::printf("%s\"%s\"", first++ ? ", " : "", name.c_str());
    // Card data, each with whether it travels between terminal and library.
    std::printf("],\n\"card data\": {");
    first = 0;
    for (const auto& [name, id] : TagDictionary::Entries())
        if (TagDictionary::IsSensitive(id))
            std::printf("%s\"%s\": %s", first++ ? ", " : "", name.c_str(),
                        id <= TagDictionary::kLastWireId ? "true" : "false");
    std::printf("},\n\"response codes\": {\"approved\": %d, \"not completed\": %d, \"no answer\": %d},\n",
                ORVAN_RC_APPROVED, ORVAN_RC_NOT_COMPLETED, ORVAN_RC_NO_ANSWER);
    std::printf("\"version\": \"%d.%d.%d\"\n}\n", ORVAN_VERSION_MAJOR, ORVAN_VERSION_MINOR,
                ORVAN_VERSION_PATCH);
    return 0;
}
