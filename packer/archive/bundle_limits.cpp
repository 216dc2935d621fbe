#include "packer/archive/bundle_limits.h"

#include "packer/base/fault.h"
#include "packer/io/progress.h"

namespace sfxpack {

void CheckArchiveLength(std::uint64_t length, const std::string& subject)
{
    if (length > kFormatArchiveLimit)
        throw Fault(subject, "needs an archive of " + std::to_string(length) +
                                 " bytes, but the archive format holds at most 4 GiB");
    if (length > kLauncherArchiveLimit)
        throw Fault(subject, "needs an archive of " + std::to_string(length) + " bytes, more than the " +
                                 std::to_string(kLauncherArchiveLimit) + " (" + FormatBytes(kLauncherArchiveLimit) +
                                 ") that the 32-bit launcher is known to map; split the payload");
}

}  // namespace sfxpack
