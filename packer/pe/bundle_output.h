// What create and embed share below the command line: checking the target and writing the finished bundle
// into place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "packer/pe/bundle_writer.h"
#include "packer/io/byte_source.h"
#include "packer/io/output_sink.h"

namespace sfxpack {

// Checks that `target` may be written: it does not exist yet, or it is a regular file that holds a PE
// image (a previous bundle, any program), or any regular file with `force`; never a folder, a link, a
// device, a FIFO or a socket. The folder it goes in must exist.
void CheckTarget(const std::string& target, bool force);

// The same checks for any file the command writes: `replaceable` tells a file it may replace without
// `force` (such as one it wrote before), `what` names such files and `made` what the command makes, in the
// messages ("a depfile" both for --depfile).
void CheckReplaceable(const std::string& target, bool force, bool (*replaceable)(const ByteSource&),
                      const std::string& what, const std::string& made);

// A file written beside the bundle that goes in place with it or not at all (the --depfile): `previous` is
// what the target held before, put back if the bundle cannot go in place, or none if it did not exist.
struct CompanionFile {
    AtomicOutputFile& file;
    std::string target;
    std::optional<std::vector<std::uint8_t>> previous;
};

// Refuses a `target` that lies in the payload `folder` or below it, however either path is spelt.
void CheckTargetOutsidePayload(const std::string& target, const std::string& folder);

// Writes the bundle through a temporary file beside `target` and renames it into place. The `stub` that
// `writer` reads is closed once its bytes are copied, before the rename: it may be the bundle being
// replaced, and Windows replaces no file that is open. `writer` tells only its BundleSize after this.
// `timeDateStamp` goes into the PE header.
// A `companion` goes in place just before the bundle, once both are written out, and is put back as it was
// if the bundle cannot follow it.
void WriteBundleFile(const std::string& target, const BundleWriter& writer, ArchiveStream& archive,
                     std::uint32_t timeDateStamp, std::unique_ptr<ByteSource> stub = nullptr,
                     CompanionFile* companion = nullptr);

}  // namespace sfxpack
