// Windows' installer detection: a 32-bit program without a manifest is started elevated when its file name
// or its version texts hold a word such as "setup". Whether a bundle made without a manifest would meet it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "packer/base/finding.h"

namespace sfxpack {

enum class DetectionWarning {
    WordFound,  // the file name or a version text holds one of the words
};

// A warning naming `output` when its file name, or one of `texts` (name, text; the copyright is not looked
// at), holds one of the words, the first place in that order named; nullopt when none does. A maker's
// manifest that names no level (`manifestFile`) leaves the bundle to detection as no manifest does.
std::optional<Finding<DetectionWarning>>
InstallerDetectionWarning(const std::string& output, const std::vector<std::pair<std::string, std::string>>& texts,
                          const std::optional<std::string>& manifestFile = std::nullopt);

}  // namespace sfxpack
