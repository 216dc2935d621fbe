// The archive's bytes as the bundle writer takes them: produced while the bundle is written, so that a
// payload streams from disk instead of being held in memory.
#pragma once

#include <cstdint>

#include "packer/io/output_sink.h"

namespace sfxpack {

class ArchiveStream {
public:
    virtual ~ArchiveStream() = default;
    virtual std::uint32_t Size() const = 0;
    // Writes exactly Size() bytes.
    virtual void WriteTo(OutputSink& out) = 0;
};

}  // namespace sfxpack
