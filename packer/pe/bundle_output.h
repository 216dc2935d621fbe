// What create and embed share below the command line: checking the target and writing the finished bundle
// into place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "packer/pe/bundle_writer.h"
#include "packer/io/byte_source.h"

namespace sfxpack {

// Checks that `target` may be written: it does not exist yet, or it is a regular file that holds a PE
// image (a previous bundle, any program), or any regular file with `force`; never a folder, a link, a
// device, a FIFO or a socket. The folder it goes in must exist.
void CheckTarget(const std::string& target, bool force);

// Refuses a `target` that lies in the payload `folder` or below it, however either path is spelt.
void CheckTargetOutsidePayload(const std::string& target, const std::string& folder);

// Writes the bundle through a temporary file beside `target` and renames it into place. The `stub` that
// `writer` reads is closed once its bytes are copied, before the rename: it may be the bundle being
// replaced, and Windows replaces no file that is open. `writer` tells only its BundleSize after this.
// `timeDateStamp` goes into the PE header.
void WriteBundleFile(const std::string& target, const BundleWriter& writer, ArchiveStream& archive,
                     std::uint32_t timeDateStamp, std::unique_ptr<ByteSource> stub = nullptr);

}  // namespace sfxpack
