// The binary interface of the public headers: the records' sizes and member
// places, and the constants a library built elsewhere compiles in, checked
// against the figures the interface fixes, for the C++ and the C compiler.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "PublicFields.h"
#include "orvan/BasketApi.h"
#include "orvan/Zelvan.h"

#if defined(DORVIX_API) || defined(DORVIX_SIZE_CHECK) || defined(DIALOGS_STATIC_ASSERT)
#error "a public header leaves a helper macro defined"
#endif

namespace {

// The figures a caller compiled against another edition of the headers relies on.
static_assert(DIALOGS_EDIT_BUFFER_SIZE == 100);
// The short edition's size must equal cash_amount's offset, which is loyalty_code's 2977 plus its
// 4 bytes, so a caller holding the short record sees every member up to loyalty_code.
static_assert(USER_AUTH_INT_FULL_SHORT_SIZE == 2981);
static_assert(USER_AUTH_INT_FULL_SHORT_SIZE == offsetof(UserAuthIntFull, cash_amount),
              "the short edition ends after loyalty_code");
static_assert(std::string_view(BASKET_CALLBACK_PARAMETER) == "GetBasketOfGoods");
constexpr bool k32Bit = sizeof(void*) == 4;
// DialogsCBs has two 4-byte members followed by six pointers: 8 + 6×4 = 32 on 32 bits and 8 + 6×8
// = 56 on 64 bits. DialogsI344CBs has one 4-byte member and five pointers: 24, or 48 once its
// first pointer is aligned to offset 8.
static_assert(sizeof(DialogsCBs) == (k32Bit ? 32 : 56));
static_assert(sizeof(DialogsI344CBs) == (k32Bit ? 24 : 48));
// 976 is enc_data's offset 912 plus its 64 bytes, and 3361 is qr_pay_sys_type's 3329 plus 32, so
// neither record ends in padding.
static_assert(sizeof(UserAuthInt) == 976);
static_assert(sizeof(UserAuthIntFull) == 3361);
static_assert(sizeof(Zelvan) == sizeof(void*), "the API object is its table of virtual operations alone");

// A member's place as offset and width. The defaulted equality lets EXPECT_EQ compare two places,
// and PrintTo below shows both numbers when a check fails.
struct Place {
    size_t offset;
    size_t width;
    bool operator==(const Place&) const = default;
};

void PrintTo(const Place& place, std::ostream* out) { *out << "offset " << place.offset << " width " << place.width; }

// The callback records hold native pointers: 4 bytes on 32-bit Windows,
// 8 in 64-bit builds.
const std::map<std::string, Place> kCallbacks32{
    {"DialogsCBs.size", {0, 4}},
    {"DialogsCBs.reserved", {4, 4}},
    {"DialogsCBs.menu", {8, 4}},
    {"DialogsCBs.yesno", {12, 4}},
    {"DialogsCBs.warning", {16, 4}},
    {"DialogsCBs.info", {20, 4}},
    {"DialogsCBs.status", {24, 4}},
    {"DialogsCBs.stringedit", {28, 4}},
    {"DialogsI344CBs.size", {0, 4}},
    {"DialogsI344CBs.openwindow", {4, 4}},
    {"DialogsI344CBs.clearwindow", {8, 4}},
    {"DialogsI344CBs.displayline", {12, 4}},
    {"DialogsI344CBs.clearline", {16, 4}},
    {"DialogsI344CBs.keyrequest", {20, 4}},
};
// In 64-bit builds DialogsI344CBs leaves bytes 4 to 7 unused after size, because its first pointer
// starts at 8.
const std::map<std::string, Place> kCallbacks64{
    {"DialogsCBs.size", {0, 4}},
    {"DialogsCBs.reserved", {4, 4}},
    {"DialogsCBs.menu", {8, 8}},
    {"DialogsCBs.yesno", {16, 8}},
    {"DialogsCBs.warning", {24, 8}},
    {"DialogsCBs.info", {32, 8}},
    {"DialogsCBs.status", {40, 8}},
    {"DialogsCBs.stringedit", {48, 8}},
    {"DialogsI344CBs.size", {0, 4}},
    {"DialogsI344CBs.openwindow", {8, 8}},
    {"DialogsI344CBs.clearwindow", {16, 8}},
    {"DialogsI344CBs.displayline", {24, 8}},
    {"DialogsI344CBs.clearline", {32, 8}},
    {"DialogsI344CBs.keyrequest", {40, 8}},
};

// The legacy records keep their byte-exact layouts on every platform.
const std::map<std::string, Place> kRecords{
    {"UserAuthInt.handle", {0, 4}},
    {"UserAuthInt.abg_id", {4, 4}},
    {"UserAuthInt.operType", {8, 4}},
    {"UserAuthInt.rfu", {12, 60}},
    {"UserAuthInt.pan", {72, 20}},
    {"UserAuthInt.expiry", {92, 5}},
    {"UserAuthInt.pay_acc", {97, 20}},
    {"UserAuthInt.additional_payment_data", {117, 80}},
    {"UserAuthInt.amount", {197, 13}},
    {"UserAuthInt.original_amount", {210, 13}},
    {"UserAuthInt.currency", {223, 4}},
    {"UserAuthInt.terminalID", {227, 9}},
    {"UserAuthInt.rrn", {236, 13}},
    {"UserAuthInt.authCode", {249, 9}},
    {"UserAuthInt.responseCode", {258, 4}},
    {"UserAuthInt.cardType", {262, 80}},
    {"UserAuthInt.date", {342, 7}},
    {"UserAuthInt.time", {349, 7}},
    {"UserAuthInt.payment_data", {356, 50}},
    {"UserAuthInt.data_to_print", {406, 50}},
    {"UserAuthInt.home_operator", {456, 50}},
    {"UserAuthInt.received_text_message", {506, 80}},
    {"UserAuthInt.text_message", {586, 80}},
    {"UserAuthInt.AID", {666, 80}},
    {"UserAuthInt.ApplicationLabel", {746, 80}},
    {"UserAuthInt.TVR", {826, 80}},
    {"UserAuthInt.padding", {906, 2}},
    {"UserAuthInt.system_res", {908, 4}},
    {"UserAuthInt.enc_data", {912, 64}},
    {"UserAuthIntFull.TVR", {826, 80}},
    {"UserAuthIntFull.system_res", {906, 1}},
    {"UserAuthIntFull.reserved1", {907, 3}},
    {"UserAuthIntFull.receipt_number", {910, 2}},
    {"UserAuthIntFull.reserved2", {912, 255}},
    {"UserAuthIntFull.enc_data", {1167, 64}},
    {"UserAuthIntFull.reserved3", {1231, 239}},
    {"UserAuthIntFull.trace_id", {1470, 61}},
    {"UserAuthIntFull.original_date_time", {1531, 13}},
    {"UserAuthIntFull.reserved4", {1544, 258}},
    {"UserAuthIntFull.transaction_id", {1802, 19}},
    {"UserAuthIntFull.reserved5", {1821, 1156}},
    {"UserAuthIntFull.loyalty_code", {2977, 4}},
    {"UserAuthIntFull.cash_amount", {2981, 14}},
    {"UserAuthIntFull.bank_id", {2995, 304}},
    {"UserAuthIntFull.qr_pay_sys_name", {3299, 30}},
    {"UserAuthIntFull.qr_pay_sys_type", {3329, 32}},
};

// Picks the callback table by pointer width and merges it with the record table. The keys of the
// two tables never overlap, so insert adds every record entry. The record offsets are packed with
// no alignment gaps, for example expiry at 92 for 5 bytes, then pay_acc at 97.
const std::map<std::string, Place> kExpected = [] {
    std::map<std::string, Place> expected = k32Bit ? kCallbacks32 : kCallbacks64;
    expected.insert(kRecords.begin(), kRecords.end());
    return expected;
}();

// Built from the same PUBLIC_FIELDS list that the C file expands, so both tables name the same
// members in the same order.
const PublicField kInCpp[] = {PUBLIC_FIELDS(PUBLIC_FIELD)};

// Keys the table by name, so a repeated name keeps its last place and shortens the table, which
// the size check in ExpectFixedPlaces then reports.
std::map<std::string, Place> Table(const PublicField* fields, size_t count) {
    std::map<std::string, Place> table;
    for (size_t i = 0; i < count; ++i) table[fields[i].name] = {fields[i].offset, fields[i].width};
    return table;
}

// A missing name stops the check at once, while a wrong place is reported and the loop goes on.
// The final size check catches members the table has beyond the expected ones.
void ExpectFixedPlaces(const std::map<std::string, Place>& laidOut) {
    for (const auto& [name, place] : kExpected) {
        const auto found = laidOut.find(name);
        ASSERT_NE(found, laidOut.end()) << name;
        EXPECT_EQ(found->second, place) << name;
    }
    EXPECT_EQ(laidOut.size(), kExpected.size());
}

TEST(PublicLayout, TheCppCompilerPlacesEveryMemberWhereTheInterfaceFixesIt) {
    ExpectFixedPlaces(Table(kInCpp, std::size(kInCpp)));
}

// PublicFieldsInC writes its table's length into count.
TEST(PublicLayout, TheCCompilerPlacesEveryMemberWhereTheInterfaceFixesIt) {
    size_t count = 0;
    const PublicField* fields = PublicFieldsInC(&count);
    ExpectFixedPlaces(Table(fields, count));
}

// The order must match cases 0 to 6 of PublicFigureInC, which returns 0 for any other index. The
// literal's size counts its final zero byte, so GetBasketOfGoods gives 17.
TEST(PublicLayout, TheCCompilerSeesTheSameSizesAndConstants) {
    const size_t expected[] = {k32Bit ? 32u : 56u, k32Bit ? 24u : 48u, 976, 3361, DIALOGS_EDIT_BUFFER_SIZE, USER_AUTH_INT_FULL_SHORT_SIZE,
                               sizeof BASKET_CALLBACK_PARAMETER};
    for (int i = 0; i < int(std::size(expected)); ++i) EXPECT_EQ(PublicFigureInC(i), expected[i]) << "figure " << i;
}

}  // namespace
