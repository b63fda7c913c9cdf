/*
 * Turns the caller's parameters into settings and a start message for the terminal, and converts
 * tags in both directions of the tag exchange. Every method reaches the tags through tags_, a
 * reference to the session's current tag set pointer, so after a cancellation swaps that pointer
 * they act on the new set. RecvOWTags parses the terminal's block, unpacks and normalises values,
 * saves the result files and answers OK. SendOWTags reverses those conversions before sending the
 * tags back.
 */
#include "engine/OperationParams.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "config/PathFile.h"
#include "config/Settings.h"
#include "dialogs/Dialog.h"
#include "engine/LastOperationGuard.h"
#include "engine/ParamsJson.h"
#include "engine/Receipts.h"
#include "engine/ResultFiles.h"
#include "engine/Terminal.h"
#include "log/Logger.h"
#include "log/Trace.h"
#include "protocol/LogMask.h"
#include "protocol/Tags.h"
#include "ri/Conv.h"
#include "ri/Format.h"
#include "ri/Texts.h"
#include "platform/LocalTime.h"

namespace {

// The current local time in a strftime format; "%y%m%d" gives six digits of year, month and day.
std::string LocalTime(const char* format) {
    const std::time_t now = std::time(nullptr);
    const std::tm local = platform::LocalTime(now);
    char buffer[32] = {};
    std::strftime(buffer, sizeof buffer, format, &local);
    return buffer;
}

// Packed digits with D nibbles for hidden digits and F nibbles as filler,
// read as hex text, with D replaced and F removed.
std::string UnpackDigits(const std::string& hex, char hidden) {
    // Example with hidden '*': "12D4FF" gives "12*4", since D becomes '*' and both F nibbles are
    // skipped.
    std::string out;
    for (char c : hex) {
        if (c == 'F') continue;
        out.push_back(c == 'D' ? hidden : c);
    }
    return out;
}

}  // namespace

void OperationParams::CopyParams(LastOperationGuard& lastOperation) {
    // Each named parameter overrides the setting of the same name; a parameter with an empty name
    // is ignored.
    for (const auto& [name, value] : tags_->GetParams()) {
        if (name.empty()) continue;
        settings_[name] = value;

        std::string suffix;
        // The suffix runs from "COM" or "tty" to the end, trimmed: "/dev/ttyUSB0" gives "ttyUSB0".
        // A port with neither gives no suffix.
        if (name == "PORT") {
            auto at = value.find("COM");
            if (at == std::string::npos) at = value.find("tty");
            if (at != std::string::npos) suffix = ri::Conv::Trim::BothSide(value.substr(at), " \t\r\n");
        } else if (name == "VELTA_ID") {
            suffix = value;
        }
        if (suffix.empty()) continue;
        // Engines serving different terminals write different exchange files.
        // A name that is not configured stays unconfigured.
        for (const char* key : {"OUTPUT_FILE", "RESULT_FILE", "CHEQ_FILE"}) {
            // With RESULT_FILE "rc.out" and suffix "COM3" this becomes "rc.out-COM3"; when both
            // PORT and VELTA_ID are given, both suffixes are appended in parameter order.
            std::string& file = settings_[key];
            if (!file.empty()) file += "-" + suffix;
        }
        lastOperation.AddSuffix(suffix);
    }
}

// Examples: "" gives "00.0", "5" gives "00.05", "12" gives "00.12", "12345" gives "123.45".
std::string OperationParams::GetAmountStr(const std::string& amount) {
    switch (amount.size()) {
        case 0: return "00.0";
        case 1: return "00.0" + amount;
        case 2: return "00." + amount;
        default: return amount.substr(0, amount.size() - 2) + "." + amount.substr(amount.size() - 2);
    }
}

void OperationParams::PrintInitInfo(int operation) {
    trace_->Debug6("PrintInitInfo: %d", operation);
    std::string text;
    if (operation > 0) text += terminal_.Encoding(ri::Texts::OperationLabel) + operations_.GetName(operation) + "\n";
    if (const std::string amount = tags_->Get("amount"); !amount.empty())
        text += terminal_.Encoding(ri::Texts::AmountLabel) + GetAmountStr(amount) + "\n";
    // Card lines appear only when NO_PA_DSS is set and an rfu track is present.
    if (const std::string track = tags_->Get("rfu"); settings_.IsExist("NO_PA_DSS") && !track.empty()) {
        // The operator's own screen: the card number is shown whole.
        std::string pan, expiry;
        Receipts::GetPanExpDate(track, pan, expiry);
        text += terminal_.Encoding(ri::Texts::CardNumberLabel) + Receipts::FormatPAN(pan) + "\n" +
                terminal_.Encoding(ri::Texts::ExpiryLabel) + expiry;
    }
    dialog_.InfoWin(text);
}

std::string OperationParams::InitParamOperation(int operation) {
    trace_->Debug("InitParamOperation: %d", operation);
    // A non-positive operation yields an empty message and shows no window.
    if (operation <= 0) return {};

    // Only the QR payment system type is taken over from "params.json".
    Tags presets;
    for (const auto& [name, value] : OperationPresets(operation))
        presets.Add(name, value, int(value.size()), Tags::TAG_RAW);
    const std::string qrType = presets.Get("qr_pay_sys_type").substr(0, 1023);
    if (!qrType.empty()) tags_->Add("qr_pay_sys_type", qrType, int(qrType.size()), Tags::TAG_RAW);

    // Operation 99 clears amount and rfu, so its message has an empty amount field and takes no
    // track from rfu.
    if (operation == 99) {
        tags_->Add("amount", "", 0, Tags::TAG_RAW);
        tags_->Add("rfu", "", 0, Tags::TAG_RAW);
    }

    std::string card;
    const std::string pan = tags_->Get("pan");
    // A "pan" of 5 to 7 characters starting with 'D' is sent as the card field; otherwise the rfu
    // track is used, and only under NO_PA_DSS.
    if (pan.size() >= 5 && pan.size() <= 7 && pan[0] == 'D')
        card = pan;
    else if (settings_.IsExist("NO_PA_DSS"))
        card = tags_->Get("rfu");

    std::string cardField;
    if (!card.empty()) {
        // "4000...=2512?" becomes ";4000...=2512". Without any card, the encrypted data goes as
        // "n" followed by the data.
        if (card[0] != ';' && card[0] != 'D' && card[0] != 'M') card.insert(0, ";");
        if (card.back() == '?') card.pop_back();
        cardField = card;
    } else if (const std::string enc = tags_->Get("enc_data"); !enc.empty()) {
        cardField = "n" + enc;
    }

    const std::string amount = tags_->Get("amount");
    const char esc = '\x1b';
    // Fields are separated by ESC: type, indicator, currency, amount, an empty field, card; e.g.
    // "1␛0␛643␛10.00␛␛" plus the card for amount "1000".
    std::string message = operations_.GetType(operation) + esc + operations_.GetOwInd(operation) + esc +
                          tags_->Get("currency") + esc + (amount.empty() ? "" : GetAmountStr(amount)) + esc + esc +
                          cardField;
    // Operation 2 is the cancellation, which shows no summary.
    if (operation != 2) PrintInitInfo(operation);
    return message;
}

int OperationParams::RecvOWTags(const std::string& block) {
    terminal_.TraceMasked(ri::Trace::LEVEL_DEBUG4, "RecvOWTags: ", block, LogMask::TlvBlock);
    log_.Write("RecvOWTags");
    tags_->Parse(block);
    PrintTags(tags_);

    // The pan arrives as packed hex; D nibbles become '*'. In loyalty_track2 they become '='
    // instead.
    if (const std::string pan = tags_->Get("pan", Tags::TAG_HEX); !pan.empty()) {
        const std::string digits = UnpackDigits(pan, '*');
        tags_->Add("pan", digits, int(digits.size()), Tags::TAG_RAW);
    }
    if (const std::string track = tags_->Get("loyalty_track2", Tags::TAG_HEX); !track.empty()) {
        const std::string digits = UnpackDigits(track, '=');
        tags_->Add("loyalty_track2", digits, int(digits.size()), Tags::TAG_RAW);
    }
    if (tags_->Get("DISABLE_LOG") != "1") results_.SaveOutputFile();

    // Only dates and times that start with zeros are replaced by the local clock; an empty date or
    // time does not match and stays empty.
    if (tags_->Get("date").compare(0, 4, "0000") == 0) tags_->Add("date", LocalTime("%y%m%d"), 0, Tags::TAG_RAW);
    if (tags_->Get("time").compare(0, 6, "000000") == 0) tags_->Add("time", LocalTime("%H%M%S"), 0, Tags::TAG_RAW);

    if (const auto name = CardholderName(tags_->Get("track1_data")))
        tags_->Add("received_text_message", *name, int(name->size()), Tags::TAG_RAW);

    // Unless AUTH_CODE_FULL is "0", "123456" with source "E" becomes "123456 E"; SendOWTags splits
    // this back.
    if (settings_["AUTH_CODE_FULL"] != "0") {
        const std::string code = tags_->Get("auth_code");
        const std::string source = tags_->Get("auth_code_source");
        if (!code.empty() && !source.empty()) {
            const std::string joined = code.substr(0, 6) + " " + source.substr(0, 1);
            tags_->Add("auth_code", joined, int(joined.size()), Tags::TAG_RAW);
        }
    }

    // Up to four bytes are read low byte first as an unsigned number: bytes 01 02 00 00 give
    // "513".
    if (const std::string loyalty = tags_->Get("loyalty_code"); !loyalty.empty()) {
        uint32_t number = 0;
        for (std::size_t i = 0; i < 4 && i < loyalty.size(); ++i)
            number |= uint32_t(static_cast<unsigned char>(loyalty[i])) << (8 * i);
        tags_->Add("loyalty_code", ri::Format("%u", number), 0, Tags::TAG_RAW);
    }

    // The variables are saved after every conversion, so they hold the converted values.
    results_.SaveVarEnv();
    return terminal_.SendOk();
}

// "B4000^DOE/JOHN   ^2512" gives "DOE/JOHN"; a name of blanks only gives an empty name, because
// find_last_not_of returns npos and npos + 1 wraps to 0.
std::optional<std::string> OperationParams::CardholderName(const std::string& track1) {
    const auto first = track1.find('^');
    if (first == std::string::npos) return std::nullopt;
    const std::string rest = track1.substr(first + 1);
    const auto second = rest.find('^');
    if (second == std::string::npos) return std::nullopt;
    std::string name = rest.substr(0, second);
    name.erase(name.find_last_not_of(" \t\r\n") + 1);
    return name;
}

int OperationParams::SendOWTags() {
    trace_->Debug4("SendOWTags");
    log_.Write("SendOWTags");

    const std::string code = tags_->Get("auth_code");
    if (code.size() > 6) {
        // For "123456 E" the character at index 7 becomes auth_code_source "E"; a seven-character
        // code is only cut to six.
        if (code.size() > 7) tags_->Add("auth_code_source", code.substr(7, 1), 1, Tags::TAG_RAW);
        tags_->Add("auth_code", code.substr(0, 6), 6, Tags::TAG_RAW);
    }
    if (const std::string loyalty = tags_->Get("loyalty_code"); !loyalty.empty()) {
        // The decimal text is packed into four bytes, low byte first; text that is not a number
        // packs as 0.
        const auto number = static_cast<uint32_t>(std::strtoul(loyalty.c_str(), nullptr, 10));
        std::string bytes;
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
        tags_->Add("loyalty_code", bytes, 4, Tags::TAG_RAW);
    }
    auto packAmount = [this](const char* from, const char* to) {
        const std::string amount = tags_->Get(from);
        if (amount.empty()) return;
        // The amount text is read as an integer and packed by ri::Conv::BCD::To to length 6.
        // amount goes to result_amount; nspk_ec_amount is replaced in place.
        const std::string bcd = ri::Conv::BCD::To(ri::Conv::String::ToInt(amount), 6);
        tags_->Add(to, bcd, int(bcd.size()), Tags::TAG_RAW);
    };
    packAmount("amount", "result_amount");
    packAmount("nspk_ec_amount", "nspk_ec_amount");

    PrintTags(tags_);
    return terminal_.SendMsg(tags_->Make(), true, true);
}

void OperationParams::PrintTags(Tags* tags) {
    // NOTAGSLOG skips both the trace line and the hex dump.
    if (settings_.IsExist("NOTAGSLOG")) return;
    trace_->Debug4("PrintTags");
    terminal_.LogHexLines(LogMask::TlvBlock(tags->Make()));
}

std::string OperationParams::GetPathFile(const std::string& name, const std::string& folder) const {
    return ::GetPathFile(name, folder, settingsFolder_, trace_);
}
