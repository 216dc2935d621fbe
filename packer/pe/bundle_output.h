// What create and embed share: the stub, the time stamp and writing the finished bundle into place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "packer/pe/bundle_writer.h"
#include "packer/io/byte_source.h"
#include "packer/payload/code_page.h"
#include "packer/io/progress.h"

namespace sfxpack {

// The --stub file, or the launcher carried inside sfxpack; a UsageError if there is neither.
std::unique_ptr<ByteSource> OpenStub(const std::optional<std::string>& path);

// The code page of --codepage; a UsageError unless sfxpack takes it.
CodePage OpenCodePage(unsigned number);

// SOURCE_DATE_EPOCH in seconds, if it is set; a UsageError if it is not a plain number of seconds that
// a PE time stamp can hold.
std::optional<std::uint32_t> SourceDateEpoch();

// Checks that `target` may be written: it does not exist yet, or it is a regular file that holds a PE
// image (a previous bundle, any program), or any regular file with `force`; never a folder, a link, a
// device, a FIFO or a socket. The folder it goes in must exist.
void CheckTarget(const std::string& target, bool force);

// Refuses a `target` that lies in the payload `folder` or below it, however either path is spelt.
void CheckTargetOutsidePayload(const std::string& target, const std::string& folder);

// Writes the bundle through a temporary file beside `target` and renames it into place. The `stub` that
// `writer` reads is closed once its bytes are copied, before the rename: it may be the bundle being
// replaced, and Windows replaces no file that is open. `writer` tells only its BundleSize after this.
void WriteBundleFile(const std::string& target, const BundleWriter& writer, ArchiveStream& archive,
                     std::optional<std::uint32_t> epoch, std::unique_ptr<ByteSource> stub = nullptr);

WarningHandler WarnOn(Console& console);

// Refuses an archive that the format or the launcher cannot carry; `subject` is named in the fault.
void CheckArchiveLength(std::uint64_t length, const std::string& subject);

}  // namespace sfxpack
