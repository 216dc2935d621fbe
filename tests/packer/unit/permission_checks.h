// Makes the calling thread meet file permissions as an ordinary user does, also when the tests run as root
// (as CI does): root's two capabilities that pass over permission bits leave the effective set for the
// scope and come back after. No second user is needed, and the build tree may sit where none could enter.
#pragma once

#include <linux/capability.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

class PermissionChecksEnforced {
public:
    PermissionChecksEnforced()
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            throw std::runtime_error("cannot read this thread's capabilities");
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        if (::syscall(SYS_capset, &header_, reduced) != 0)
            throw std::runtime_error("cannot give up the capabilities that pass over permissions");
    }
    ~PermissionChecksEnforced()
    {
        // Only capabilities still permitted are put back, which capset never refuses.
        ::syscall(SYS_capset, &header_, saved_);
    }
    PermissionChecksEnforced(const PermissionChecksEnforced&) = delete;
    PermissionChecksEnforced& operator=(const PermissionChecksEnforced&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};
