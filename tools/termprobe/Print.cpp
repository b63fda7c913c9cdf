/*
 * Writes console text at once and flushes after every write. It converts between character sets
 * only when a conversion was set and the text holds a byte with its high bit set.
 * ConvertConsoleText stores the single process-wide conversion that Print reads.
 */
#include "Print.h"

#include <algorithm>
#include <memory>

#include "platform/CharsetConversion.h"
#include "platform/TextCase.h"
#include "ri/Encoding.h"

namespace termprobe {
namespace {

// "UTF8" and "utf-8" name the same set.
std::string Canonical(std::string name) {
    // Drops every hyphen, then upper-cases, so "utf-8" and "UTF8" both become "UTF8".
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return platform::UpperCase(name);
}

struct Conversion {
    std::string from;
    std::string to;
};
// Set before any thread prints, read after.
std::unique_ptr<const Conversion> g_conversion;

}  // namespace

void ConvertConsoleText(const std::string& from, const std::string& to) {
    // An empty name on either side, or the same set on both sides, clears any earlier conversion
    // instead of keeping it.
    if (from.empty() || to.empty() || Canonical(from) == Canonical(to)) {
        g_conversion.reset();
        return;
    }
    g_conversion = std::make_unique<const Conversion>(Conversion{from, to});
}

std::string ConsoleCharset() { return platform::ConsoleCharset(); }

void Print(std::FILE* out, std::string_view text) {
    // Text made only of bytes below 0x80 is written unchanged, so plain ASCII output never pays
    // for a conversion.
    if (g_conversion && std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; })) {
        const std::string shown = ri::Encoding::Convert(g_conversion->from, g_conversion->to, std::string(text));
        std::fwrite(shown.data(), 1, shown.size(), out);
    } else {
        std::fwrite(text.data(), 1, text.size(), out);
    }
    std::fflush(out);
}

}  // namespace termprobe
