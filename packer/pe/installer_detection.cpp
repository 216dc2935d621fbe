#include "packer/pe/installer_detection.h"

#include <string_view>

#include "packer/base/ascii_case.h"
#include "packer/platform/file_system.h"

namespace sfxpack {

namespace {

// The words detection looks for.
std::optional<std::string> DetectedWord(const std::string& text)
{
    // "instal" also catches installers named in other languages (instalador, instalace); "install" comes
    // first so that the usual word is the one named.
    static constexpr std::string_view kWords[] = {"setup", "install", "instal", "update", "upgrade", "patch"};
    std::string lower = AsciiLowered(text);
    for (std::string_view word : kWords)
        if (lower.find(word) != std::string::npos)
            return std::string(word);
    return std::nullopt;
}

}  // namespace

std::optional<Finding<DetectionWarning>>
InstallerDetectionWarning(const std::string& output, const std::vector<std::pair<std::string, std::string>>& texts,
                          const std::optional<std::string>& manifestFile)
{
    std::vector<std::pair<std::string, std::string>> looked = {{"its file name", SplitPath(output).name}};
    for (const auto& [key, value] : texts)
        if (key != "LegalCopyright")
            looked.emplace_back("its " + key, value);
    for (const auto& [where, text] : looked)
        if (std::optional<std::string> word = DetectedWord(text))
            return Finding<DetectionWarning>{
                DetectionWarning::WordFound, output,
                (manifestFile ? "carries a manifest that names no execution level, and " : "carries no manifest and ") +
                    where + " holds \"" + *word + "\": Windows' installer detection will demand elevation for it; " +
                    (manifestFile ? "name a level in " + *manifestFile : std::string("leave out --execution-level none"))};
    return std::nullopt;
}

}  // namespace sfxpack
