/*
 * Maintains the ttyCOM<n> links in one folder, together with a store record of which links it
 * made. Pin creates, keeps or replaces a link, then records its target under RecordKey, keyed by
 * the link's path. Unpin walks those records, and PinnedTo reads the folder itself. IsOurs joins
 * the two: a link is ours only while its record and its current target agree.
 */
#include "PinnedNames.h"

#include "DeviceKey.h"
#include "platform/RegistryStore.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace portanchor {

namespace {

constexpr const char* kPrefix = "ttyCOM";

// The text of a link; empty when path is no link.
std::string LinkText(const std::string& path) {
    // Errors are swallowed, so an unreadable link gives an empty string, the same as a non-link.
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)))
        return {};
    const auto target = fs::read_symlink(path, ec);
    return ec ? std::string() : target.string();
}

}  // namespace

std::string PinnedNames::DevFolder() {
    const char* folder = std::getenv("ORVAN_DEV_DIR");
    return (folder && *folder) ? folder : "/dev";
}

PinnedNames::PinnedNames(platform::RegistryStore& store, std::string folder)
    : store_(store), folder_(std::move(folder)) {
    // Stripping trailing slashes makes NameOf join with exactly one slash, e.g. "/dev/" gives
    // "/dev/ttyCOM5"; a lone "/" is kept.
    while (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
}

std::string PinnedNames::NameOf(int com) const { return folder_ + "/" + kPrefix + std::to_string(com); }

bool PinnedNames::IsOurs(const std::string& link, const std::string& target) const {
    const auto recorded = store_.GetString(RecordKey, link);
    // An empty target, as LinkText gives for an unreadable link, never counts as ours, even when a
    // record exists.
    return recorded && !target.empty() && *recorded == target;
}

PinnedNames::Result PinnedNames::Pin(int com, const std::string& node, std::string* error) {
    const std::string name = NameOf(com);
    std::error_code ec;
    const auto status = fs::symlink_status(name, ec);
    // A missing name is the normal case for a new pin; any other stat error stops before anything
    // is touched.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        *error = name + ": " + ec.message();
        return Result::Failed;
    }
    if (!fs::exists(status)) {
        // symlink() refuses an existing name, so nothing that appeared in
        // the meantime is overwritten.
        fs::create_symlink(node, name, ec);
        if (ec == std::errc::file_exists) {
            *error = name + " belongs to something else";
            return Result::Foreign;
        }
    } else if (fs::is_symlink(status)) {
        const std::string current = LinkText(name);
        // The link already points at node, whoever made it, so nothing changes and no record is
        // written.
        if (current == node)
            return Result::Done;
        if (!IsOurs(name, current)) {
            *error = name + " is a link portanchor did not make (to " + current + "); left alone";
            return Result::Foreign;
        }
        // Our own link to another node: replace it in one step.
        const std::string temp = folder_ + "/." + kPrefix + std::to_string(com) + "." +
                                 std::to_string(std::random_device{}()) + ".new";
        // The temporary name starts with a dot, e.g. /dev/.ttyCOM5.<random>.new, so PinnedTo's
        // prefix test skips it. The rename then moves it over the old link, so the name never goes
        // missing in between.
        fs::create_symlink(node, temp, ec);
        if (!ec) {
            fs::rename(temp, name, ec);
            if (ec) {
                std::error_code ignored;
                fs::remove(temp, ignored);
            }
        }
    } else {
        *error = name + " is not a link; left alone";
        return Result::Foreign;
    }
    // Here ec holds a failure of create_symlink or rename from either branch.
    if (ec) {
        *error = name + ": " + ec.message();
        return Result::Failed;
    }
    // Only a recorded link can later be replaced by Pin or removed by Unpin.
    if (!store_.SetString(RecordKey, name, node)) {
        *error = name + ": the store cannot record the link";
        return Result::Failed;
    }
    return Result::Done;
}

int PinnedNames::Unpin(const std::string& node) {
    int removed = 0;
    for (const auto& link : store_.ValueNames(RecordKey)) {
        const auto recorded = store_.GetString(RecordKey, link);
        if (!recorded || *recorded != node)
            continue;
        // Only while the link is still the one we made.
        if (LinkText(link) == node) {
            std::error_code ec;
            if (fs::remove(link, ec))
                ++removed;
        }
        // The record is dropped even when the link now points elsewhere, and that link is left in
        // place.
        store_.DeleteValue(RecordKey, link);
    }
    return removed;
}

std::vector<int> PinnedNames::PinnedTo(const std::string& node) const {
    std::vector<int> numbers;
    std::error_code ec;
    // An unreadable folder sets ec and yields no entries, so the result is empty.
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(kPrefix, 0) != 0)
            continue;
        // For "ttyCOM12" the rest, "12", must parse to a number that IsValidCom accepts.
        const long com = ParseNumber(file.substr(std::char_traits<char>::length(kPrefix)));
        if (IsValidCom(com) && LinkText(entry.path().string()) == node)
            numbers.push_back(static_cast<int>(com));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace portanchor
