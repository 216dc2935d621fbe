// Telling about work as it is done, for the layers that do it without knowing who shows it, and the sizes
// that progress and summaries show.
#pragma once

#include <cstdint>
#include <string>

namespace sfxpack {

// Told about work as it is done; the default does nothing, for tests and quiet runs.
class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    virtual void Advance(std::uint64_t /*bytes*/) {}
    virtual void FileDone() {}
};

// "1.5 MiB", "300 bytes".
std::string FormatBytes(std::uint64_t bytes);

}  // namespace sfxpack
