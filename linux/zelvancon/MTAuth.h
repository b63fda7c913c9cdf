// MTAuth: the outcome of one operation as the client keeps it, in the
// first-generation record: the first 912 bytes of UserAuthInt (handle to
// system_res; enc_data is not part of it). It is zeroed when made and its
// responseCode starts as "999", the code of an operation the terminal never
// answered. Text fields are read up to their first zero byte or their full
// width.
//
// setNcrEnv leaves the record for the cash register in "var.env".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "orvan/Dorvix.h"

namespace zelvancon {

class MTAuth {
public:
    // The record's text fields the client reads and writes.
    enum class Field {
        pan,
        expiry,
        additional_payment_data,
        amount,
        original_amount,
        currency,
        terminalID,
        rrn,
        authCode,
        responseCode,
        cardType,
        date,
        time,
        received_text_message,
        text_message,
        AID,
        ApplicationLabel,
        TVR,
    };
    // The first generation's record ends where enc_data begins.
    static constexpr std::size_t kSize = offsetof(UserAuthInt, enc_data);

    MTAuth();

    // The field's text.
    std::string Get(Field field) const;
    // All of the field's bytes, zeros included.
    std::string_view Bytes(Field field) const;
    // Replaces the field: the text, cut to the field's width, then zeros.
    void Set(Field field, std::string_view text);

private:
    UserAuthInt record_{};
};

// Writes the environment file (path) from the record, replacing an earlier
// one whole; the response message is recoded from the character set from to
// the set to. False when the file cannot be written.
bool setNcrEnv(const MTAuth& record, const std::string& path, const std::string& from, const std::string& to);

}  // namespace zelvancon
