// Test card numbers in place of the card data that a log masked: a replayed
// session carries a number of the same length and brand that no bank
// issues, never a guess at the hidden digits.
#pragma once

#include <string>
#include <string_view>

namespace termsim {

// A Luhn-valid test card number of `length` digits (13 or more) of the
// brand that the leading digits tell (Visa when they tell none).
std::string TestCardNumber(std::size_t length, std::string_view leading);

// The leading digits of the first masked card number in a text
// ("411111******1111" gives "411111"), or empty.
std::string MaskedCardLeading(std::string_view text);

// Text with each masked card number replaced by a test card number, and
// the masked track data after one by test track data of the same length.
std::string WithTestCards(std::string_view text);

// A tag block whose card tags were masked whole: their values become test
// card data of the same length (brand from `leading`), then the text rule.
std::string WithTestCardTags(std::string_view block, std::string_view leading);

}  // namespace termsim
