#include "packer/archive/bundle_limits.h"

#include "packer/base/fault.h"
#include "packer/io/progress.h"

namespace sfxpack {

std::optional<std::string> ArchiveLengthProblem(std::uint64_t length)
{
    if (length > kFormatArchiveLimit)
        return "needs an archive of " + std::to_string(length) + " bytes, but the archive format holds at most 4 GiB";
    if (length > kLauncherArchiveLimit)
        return "needs an archive of " + std::to_string(length) + " bytes, more than the " +
               std::to_string(kLauncherArchiveLimit) + " (" + FormatBytes(kLauncherArchiveLimit) +
               ") that the 32-bit launcher is known to map; split the payload";
    return std::nullopt;
}

void CheckArchiveLength(std::uint64_t length, const std::string& subject)
{
    if (std::optional<std::string> problem = ArchiveLengthProblem(length))
        throw Fault(subject, *problem);
}

}  // namespace sfxpack
