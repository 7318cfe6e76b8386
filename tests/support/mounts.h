// Mounts made by a test in a mount namespace of its own, so that none outlives the test process.
// Native only.
#pragma once

#if !defined(_WIN32)
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mount.h>

namespace testing_support {

// Empty when this process may mount; else the reason why not.
inline std::string TryPrivateMounts() {
    static const std::string reason = [] {
        if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private mounts: ") + std::strerror(errno);
        return std::string();
    }();
    return reason;
}

// A bind mount (source given) or a fresh tmpfs (no source) at target, undone at the end of the scope.
class ScopedMount {
public:
    ScopedMount(const std::string& target, const char* source) : target_(target) {
        ok_ = source ? mount(source, target.c_str(), nullptr, MS_BIND, nullptr) == 0
                     : mount("zelk-test", target.c_str(), "tmpfs", 0, "size=1m") == 0;
        if (!ok_) error_ = std::strerror(errno);
    }
    ~ScopedMount() {
        if (ok_) umount2(target_.c_str(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

private:
    std::string target_, error_;
    bool ok_ = false;
};

} // namespace testing_support
#endif
