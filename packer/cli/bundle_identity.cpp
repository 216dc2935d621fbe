#include "packer/cli/bundle_identity.h"

#include "packer/io/byte_source.h"
#include "packer/base/fault.h"
#include "packer/cli/usage_error.h"
#include "packer/cli/console.h"
#include "packer/pe/installer_detection.h"
#include "packer/pe/level_plan.h"
#include "packer/pe/manifest_limits.h"
#include "packer/pe/manifest_rules.h"
#include "packer/pe/version_resource.h"
#include "packer/platform/file_system.h"

namespace sfxpack {

namespace {

constexpr std::size_t kVersionResourceLimit = 0xFFFF;  // its length field has 16 bits
// Real icons with every size up to 256 x 256 in PNG and BMP form take a few MB.
constexpr std::uint64_t kIconFileLimit = 16 * 1024 * 1024;

// The whole of a file the maker names, its size checked from the file's status before a byte is read, so a
// mistyped name of a huge file fails at once.
std::vector<std::uint8_t> ReadWhole(const std::string& path, std::uint64_t limit, const std::string& what)
{
    FileSource file(path);
    if (file.Size() > limit)
        throw Fault(path, "is " + std::to_string(file.Size()) + " bytes, more than the " + FormatBytes(limit) +
                              " that " + what + " may have");
    return file.Read(0, static_cast<std::size_t>(file.Size()));
}

VersionTexts VersionTextsOf(const BundleIdentity& identity, const std::string& output)
{
    VersionTexts version;
    version.fileVersion = identity.fileVersion;
    version.productVersion = identity.productVersion;
    auto given = [&](const char* key) -> std::optional<std::string> {
        for (const auto& [name, value] : identity.texts)
            if (name == key)
                return value;
        return std::nullopt;
    };
    auto add = [&](const char* key, std::optional<std::string> value) {
        if (value)
            version.strings.emplace_back(key, *value);
    };
    add("CompanyName", given("CompanyName"));
    add("FileDescription", given("FileDescription"));
    add("FileVersion", identity.fileVersion ? std::optional(identity.fileVersion->text) : std::nullopt);
    add("ProductName", given("ProductName"));
    add("ProductVersion", identity.productVersion ? std::optional(identity.productVersion->text) : std::nullopt);
    add("LegalCopyright", given("LegalCopyright"));
    std::optional<std::string> original = given("OriginalFilename");
    add("OriginalFilename", original ? original : SplitPath(output).name);
    return version;
}

}  // namespace

ResourceEdits PrepareResourceEdits(const BundleIdentity& identity, const std::string& output,
                                   const std::function<InstallerFacts()>& installer, bool warnIfNoInstaller,
                                   Console& console)
{
    ResourceEdits edits;
    edits.replaceManifest = true;
    if (identity.manifestFile) {
        edits.manifest = ReadWhole(*identity.manifestFile, kManifestSizeLimit, "a manifest");
        if (std::optional<std::string> problem = MakersManifestProblem(edits.manifest))
            throw Fault(*identity.manifestFile, *problem);
    } else if (identity.levelChoice == BundleIdentity::Level::Given) {
        std::string text = BundleManifest(identity.level);
        edits.manifest.assign(text.begin(), text.end());
    } else if (identity.levelChoice == BundleIdentity::Level::Auto) {
        LevelPlan plan = PlanAutoLevel(installer(), output, warnIfNoInstaller);
        console.Warn(plan.warnings);
        console.Note(plan.notes);
        std::string text = BundleManifest(plan.level);
        edits.manifest.assign(text.begin(), text.end());
    }
    if (identity.manifestFile || identity.levelChoice != BundleIdentity::Level::Auto)
        if (std::optional<Finding<InstallerWarning>> warning = ConsoleInstallerWarning(installer(), output))
            console.Warn(warning->subject, warning->message);

    if (identity.iconFile) {
        Result<IconFile> icon = ParseIconFile(ReadWhole(*identity.iconFile, kIconFileLimit, "an icon file"));
        if (!icon.ok())
            throw Fault(*identity.iconFile, "is not a usable icon: " + icon.problem());
        if (std::optional<Finding<IconWarning>> warning = IconFileWarning(icon.value(), *identity.iconFile))
            console.Warn(warning->subject, warning->message);
        edits.icon = std::move(icon.value());
    }

    VersionTexts version = VersionTextsOf(identity, output);
    if (identity.AnyVersionOption()) {
        edits.version = VersionResource(version);
        if (edits.version->size() > kVersionResourceLimit)
            throw UsageError("the version texts are too long: together they must fit " +
                             std::to_string(kVersionResourceLimit) + " bytes as UTF-16");
    }
    if (!identity.manifestFile && identity.levelChoice == BundleIdentity::Level::None)
        if (std::optional<Finding<DetectionWarning>> warning = InstallerDetectionWarning(
                output, identity.AnyVersionOption() ? version.strings : decltype(version.strings){}))
            console.Warn(warning->subject, warning->message);
    return edits;
}

}  // namespace sfxpack
