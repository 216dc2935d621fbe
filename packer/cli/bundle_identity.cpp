#include "packer/cli/bundle_identity.h"

#include "packer/io/byte_source.h"
#include "packer/base/fault.h"
#include "packer/cli/usage_error.h"
#include "packer/cli/console.h"
#include "packer/pe/file_kind.h"
#include "packer/pe/installer_detection.h"
#include "packer/pe/level_plan.h"
#include "packer/pe/manifest_limits.h"
#include "packer/pe/manifest_rules.h"
#include "packer/pe/version_resource.h"
#include "packer/platform/file_system.h"

namespace sfxpack {

namespace {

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

// Builds the strings in a fixed order, whatever order the options came in. A text that was not
// given is left out, except OriginalFilename.
VersionTexts VersionTextsOf(const BundleIdentity& identity, const std::string& output)
{
    VersionTexts version;
    version.fileVersion = identity.fileVersion;
    version.productVersion = identity.productVersion;
    // If a key was given twice, the first one counts.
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
    // The two version strings come from the parsed versions and not from identity.texts, so the
    // string and the version beside it have one source.
    add("FileVersion", identity.fileVersion ? std::optional(identity.fileVersion->text) : std::nullopt);
    add("ProductName", given("ProductName"));
    add("ProductVersion", identity.productVersion ? std::optional(identity.productVersion->text) : std::nullopt);
    add("LegalCopyright", given("LegalCopyright"));
    std::optional<std::string> original = given("OriginalFilename");
    // Falls back to the output's own file name, so `strings` holds at least this entry even when
    // no version option was given.
    add("OriginalFilename", original ? original : SplitPath(output).name);
    return version;
}

}  // namespace

ResourceEdits PrepareResourceEdits(const BundleIdentity& identity, const std::string& output,
                                   const std::function<InstallerFacts()>& installer, bool warnIfNoInstaller,
                                   Console& console)
{
    // Everything is decided before anything is said, so that a refused icon leaves no word about a bundle
    // that was never written.
    ResourceEdits edits;
    edits.replaceManifest = true;
    // Probed once, when first needed: for embed it scans the archive and reads setup.exe in it.
    std::optional<InstallerFacts> probed;
    auto facts = [&]() -> const InstallerFacts& {
        if (!probed)
            probed = installer();
        return *probed;
    };
    Findings<InstallerWarning> warnings;
    Findings<LevelNote> notes;
    bool manifestNamesLevel = true;
    if (identity.manifestFile) {
        edits.manifest = ReadWhole(*identity.manifestFile, kManifestSizeLimit, "a manifest");
        if (std::optional<std::string> kind = KnownFileKind(edits.manifest))
            throw Fault(*identity.manifestFile, "is " + *kind + ", not a manifest (an XML text file)");
        if (std::optional<std::string> problem = MakersManifestProblem(edits.manifest))
            throw Fault(*identity.manifestFile, *problem);
        RequestedLevel asked = ReadRequestedLevel(edits.manifest);
        manifestNamesLevel = asked.level.has_value();
        warnings = PlanGivenLevel(facts(), asked.level.value_or(ExecutionLevel::AsInvoker),
                                  asked.level ? "the manifest of " + *identity.manifestFile
                                              : "the manifest of " + *identity.manifestFile + ", naming no level,",
                                  output);
    } else if (identity.levelChoice == BundleIdentity::Level::Given) {
        std::string text = BundleManifest(identity.level);
        edits.manifest.assign(text.begin(), text.end());
        warnings = PlanGivenLevel(facts(), identity.level,
                                  std::string("--execution-level ") + ExecutionLevelName(identity.level), output);
    } else if (identity.levelChoice == BundleIdentity::Level::Auto) {
        LevelPlan plan = PlanAutoLevel(facts(), output, warnIfNoInstaller);
        warnings = std::move(plan.warnings);
        notes = std::move(plan.notes);
        std::string text = BundleManifest(plan.level);
        edits.manifest.assign(text.begin(), text.end());
    }
    // The console window comes whatever the level; PlanAutoLevel has already said so.
    if (identity.manifestFile || identity.levelChoice != BundleIdentity::Level::Auto)
        if (std::optional<Finding<InstallerWarning>> warning = ConsoleInstallerWarning(facts(), output))
            warnings.push_back(*warning);

    std::optional<Finding<IconWarning>> iconWarning;
    if (identity.iconFile) {
        std::vector<std::uint8_t> bytes = ReadWhole(*identity.iconFile, kIconFileLimit, "an icon file");
        if (std::optional<std::string> kind = KnownFileKind(bytes); kind && *kind != "an icon")
            throw Fault(*identity.iconFile, "is " + *kind + ", not an icon (.ico) file" +
                                                (*kind == "a PNG image" ? "; an .ico may hold PNG images, and "
                                                                          "icotool -c makes one of it"
                                                                        : ""));
        Result<IconFile> icon = ParseIconFile(bytes);
        if (!icon.ok())
            throw Fault(*identity.iconFile, "is not a usable icon: " + icon.problem());
        iconWarning = IconFileWarning(icon.value(), *identity.iconFile);
        edits.icon = std::move(icon.value());
    }

    VersionTexts version = VersionTextsOf(identity, output);
    if (identity.AnyVersionOption()) {
        edits.version = VersionResource(version);
        if (edits.version->size() > kVersionResourceLimit)
            throw UsageError("the version texts are too long: together they must fit " +
                             std::to_string(kVersionResourceLimit) + " bytes as UTF-16");
    }
    console.Warn(warnings);
    console.Note(notes);
    if (iconWarning)
        console.Warn(iconWarning->subject, iconWarning->message);
    // A manifest that names no level leaves the bundle to installer detection as no manifest does.
    if ((!identity.manifestFile && identity.levelChoice == BundleIdentity::Level::None) || !manifestNamesLevel)
        if (std::optional<Finding<DetectionWarning>> warning = InstallerDetectionWarning(
                output, identity.AnyVersionOption() ? version.strings : decltype(version.strings){},
                manifestNamesLevel ? std::nullopt : identity.manifestFile))
            console.Warn(warning->subject, warning->message);
    return edits;
}

}  // namespace sfxpack
