// An archive that another tool made, as `embed` puts it into a bundle: the file's bytes, copied as they are.
#pragma once

#include <cstdint>

#include "packer/archive/archive_stream.h"
#include "packer/io/byte_source.h"
#include "packer/io/progress.h"

namespace sfxpack {

class FileArchive final : public ArchiveStream {
public:
    // `file` must already have been checked against the limits.
    FileArchive(const ByteSource& file, ProgressListener& progress) : file_(file), progress_(progress) {}
    std::uint32_t Size() const override { return static_cast<std::uint32_t>(file_.Size()); }
    void WriteTo(OutputSink& out) override;

private:
    const ByteSource& file_;
    ProgressListener& progress_;
};

}  // namespace sfxpack
