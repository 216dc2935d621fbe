/*
 * Turns raw settings, given as options or in the environment, into what the commands work with: a
 * byte source for the launcher, a code page, an optional build time. A wrong value ends in a
 * UsageError here, so the caller need not check the result. SourceDateEpoch reads the variable and
 * leaves the checking to SourceDateEpochFrom; the number then goes to BundleTimeStamp.
 */
#include "packer/cli/command_edge.h"

#include <charconv>
#include <cstdlib>
#include <ctime>

#include "packer/cli/usage_error.h"
#include "packer/pe/embedded_stub.h"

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
    if (!codePage) {
        std::string accepted;
        for (unsigned each : AcceptedCodePages())
            accepted += (accepted.empty() ? "" : ", ") + std::to_string(each);
        throw UsageError("code page " + std::to_string(number) + " is not known to sfxpack; give one of the " +
                         "Windows ANSI and OEM code pages " + accepted);
    }
    return std::move(*codePage);
}

std::optional<std::uint32_t> SourceDateEpoch()
{
    return SourceDateEpochFrom(std::getenv("SOURCE_DATE_EPOCH"));
}

std::optional<std::uint32_t> SourceDateEpochFrom(const char* text)
{
    if (!text)
        return std::nullopt;
    std::string value = text;
    std::uint64_t seconds = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // from_chars takes no sign or blank and stops at the first character that is no digit, so 12x
    // fails the end test, and 4294967296 parses but fails the limit. A variable that is set but
    // empty is an error, not the same as unset.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || seconds > 0xFFFFFFFFull)
        throw UsageError("SOURCE_DATE_EPOCH must be a number of seconds since 1970 up to 4294967295, not '" + value + "'");
    return static_cast<std::uint32_t>(seconds);
}

std::uint32_t BundleTimeStamp(std::optional<std::uint32_t> epoch)
{
    // The test is for presence, not for the number: an epoch of 0 gives the stamp 0.
    return epoch ? *epoch : static_cast<std::uint32_t>(std::time(nullptr));
}

WarningHandler WarnOn(Console& console)
{
    // The handler keeps a reference, so the console must outlive it.
    return [&console](const std::string& subject, const std::string& message) { console.Warn(subject, message); };
}

}  // namespace sfxpack
