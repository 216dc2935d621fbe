// How a layer hands on a warning without knowing who shows it: the command line prints it, a test collects it.
#pragma once

#include <functional>
#include <string>

namespace sfxpack {

using WarningHandler = std::function<void(const std::string& subject, const std::string& message)>;

}  // namespace sfxpack
