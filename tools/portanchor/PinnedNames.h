// Pinned names: <dev>/ttyCOM<n>, a symbolic link to the device node of the
// device pinned to COM number n, so a port configured as COMn (which the
// serial code opens as ttyCOMn when it exists) always reaches that device.
//
// A pinned name is never put over a name that belongs to something else: a
// link is replaced or removed only when it is our own, that is when the
// store records that we made it with the target it still has
// ([HKEY_LOCAL_MACHINE\SOFTWARE\NUVPortAnchr\Pinned], value = the link's
// path, data = its target). Files, folders, device nodes and links made by
// others are left alone, and a device node is never removed.
//
// The folder is /dev unless ORVAN_DEV_DIR names another (tests).
#pragma once

#include <string>
#include <vector>

namespace platform {
class RegistryStore;
}

namespace portanchor {

class PinnedNames {
public:
    static constexpr const char* RecordKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\NUVPortAnchr\\Pinned";

    enum class Result { Done, Foreign, Failed };

    // ORVAN_DEV_DIR when set and not empty, else /dev.
    static std::string DevFolder();

    PinnedNames(platform::RegistryStore& store, std::string folder);

    std::string NameOf(int com) const;

    // Makes NameOf(com) a link to node: created when missing, kept when it
    // already points there, replaced when it is our own link; Foreign when
    // anything else has the name. error receives the reason of a failure.
    Result Pin(int com, const std::string& node, std::string* error);

    // Removes our own links that point at node; returns how many.
    int Unpin(const std::string& node);

    // The COM numbers whose pinned name is a link to node (ours or not),
    // smallest first.
    std::vector<int> PinnedTo(const std::string& node) const;

private:
    bool IsOurs(const std::string& link, const std::string& target) const;

    platform::RegistryStore& store_;
    std::string folder_;
};

}  // namespace portanchor
