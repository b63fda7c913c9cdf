// A symbolic link from a chosen name to the simulator's pseudo-terminal,
// removed again when the object goes away (only if it still points where
// it was made to).
#pragma once

#include <string>

namespace termsim {

class NameLink {
public:
    // Raises std::runtime_error when the name cannot be made: under /dev
    // only root may make it; an existing name is replaced only when it is a
    // symbolic link itself (a stale one from an earlier run).
    NameLink(std::string name, std::string target);
    ~NameLink();
    NameLink(const NameLink&) = delete;
    NameLink& operator=(const NameLink&) = delete;

private:
    std::string name_, target_;
};

}  // namespace termsim
