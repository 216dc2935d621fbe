#include "packer/pe/bundle_output.h"

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "packer/pe/embedded_stub.h"
#include "packer/io/fault.h"
#include "packer/archive/bundle_limits.h"
#include "packer/io/output_sink.h"
#include "packer/io/progress.h"

namespace sfxpack {

std::unique_ptr<ByteSource> OpenStub(const std::optional<std::string>& path)
{
    if (path)
        return std::make_unique<FileSource>(*path);
    if (!HasEmbeddedStub())
        throw UsageError("this sfxpack was built without a launcher inside it; give one with --stub launcher.exe");
    return std::make_unique<MemorySource>("the launcher built into sfxpack", EmbeddedStub());
}

CodePage OpenCodePage(unsigned number)
{
    std::optional<CodePage> codePage = CodePage::Open(number);
    if (!codePage)
        throw UsageError("code page " + std::to_string(number) + " is not known to iconv on this system");
    return std::move(*codePage);
}

std::optional<std::uint32_t> SourceDateEpoch()
{
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text)
        return std::nullopt;
    std::string value = text;
    std::uint64_t seconds = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || seconds > 0xFFFFFFFFull)
        throw UsageError("SOURCE_DATE_EPOCH must be a number of seconds since 1970 up to 4294967295, not '" + value + "'");
    return static_cast<std::uint32_t>(seconds);
}

void CheckTarget(const std::string& target)
{
    std::error_code error;
    if (std::filesystem::is_directory(target, error))
        throw Fault(target, "is a folder; give the path of the bundle to write");
    std::filesystem::path parent = std::filesystem::path(target).parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, error))
        throw Fault(target, "cannot be written: the folder " + parent.string() + " does not exist");
}

void WriteBundleFile(const std::string& target, const BundleWriter& writer, ArchiveStream& archive,
                     std::optional<std::uint32_t> epoch)
{
    // Without SOURCE_DATE_EPOCH the time stamp says when the bundle was made, as a linker's would.
    std::uint32_t stamp = epoch ? *epoch : static_cast<std::uint32_t>(std::time(nullptr));
    AtomicOutputFile out(target);
    writer.Write(out, archive, stamp);
    out.Commit();
}

WarningHandler WarnOn(Console& console)
{
    return [&console](const std::string& subject, const std::string& message) { console.Warn(subject, message); };
}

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
