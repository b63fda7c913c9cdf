/*
 * Makes a symbolic link at a chosen name pointing to a target, and removes it on destruction only
 * if the link still reads back as that exact target, so a link that was changed since is left
 * alone.
 */
#include "NameLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace termsim {

NameLink::NameLink(std::string name, std::string target) : name_(std::move(name)), target_(std::move(target)) {
    if (name_.rfind("/dev/", 0) == 0 && geteuid() != 0)
        throw std::runtime_error("only root may create " + name_);
    struct stat st{};
    if (lstat(name_.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            throw std::runtime_error(name_ + " exists and is not a symbolic link; not replacing it");
        if (::unlink(name_.c_str()) < 0)
            throw std::system_error(errno, std::generic_category(), "cannot replace " + name_);
    }
    if (::symlink(target_.c_str(), name_.c_str()) < 0)
        throw std::system_error(errno, std::generic_category(), "cannot create " + name_);
}

NameLink::~NameLink() {
    char buf[4096];
    const ssize_t n = ::readlink(name_.c_str(), buf, sizeof buf - 1);
    // readlink does not terminate the buffer, so exactly n bytes are compared; a failed read (n <
    // 0) or an empty result leaves the name in place.
    if (n > 0 && target_ == std::string(buf, static_cast<std::size_t>(n))) ::unlink(name_.c_str());
}

}  // namespace termsim
