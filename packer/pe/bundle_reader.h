// Finds the archive inside a bundle and checks the PE around it, for list, extract and verify.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "packer/io/byte_source.h"
#include "packer/io/progress.h"
#include "packer/base/warning_handler.h"

namespace sfxpack {

struct BundleArchive {
    std::uint64_t fileOffset = 0;
    std::uint32_t size = 0;
    std::uint16_t language = 0;
};

// The ARCDATA resource of `bundle`, read as the loader reads the image. A Fault if the file is not a
// readable PE image, carries no ARCDATA, carries it in more than one language (the launcher could find
// either), or its bytes lie outside the file.
BundleArchive LocateArchive(const ByteSource& bundle);

// The PE checksum: the archive format has none of its own, so this folded sum over every byte is the
// bundle's corruption check.
struct ChecksumReading {
    std::uint32_t stored = 0;
    std::uint32_t computed = 0;
    std::uint64_t offset = 0;  // of the field, in the file
};

// Reads the whole file once.
ChecksumReading ReadChecksum(const ByteSource& bundle, ProgressListener& progress);

// Why the checksum does not vouch for the contents (it is zero, or the file does not sum to it), or
// nullopt when it does.
std::optional<std::string> ChecksumProblem(const ChecksumReading& checksum);
bool CarriesNoChecksum(const ChecksumReading& checksum);

struct ImageCheckOptions {
    bool allowNoChecksum = false;  // a checksum of zero passes (bundles of other producers)
    WarningHandler warn = [](const std::string&, const std::string&) {};
};

// Checks what a loader and the launcher rely on: an i386 Windows GUI executable (PE32), every section's raw
// data inside the file, contiguous sections that
// SizeOfImage covers, a resource directory that lies in its section and whose data lies in the file,
// base relocations inside a section, a signature (if any) inside the file, and the checksum. Reads the
// whole file once for the checksum. A Fault names the first problem.
void CheckBundleImage(const ByteSource& bundle, ProgressListener& progress, const ImageCheckOptions& options = {});

// The PE checksum of the whole file, the field at `checksumOffset` counting as zero.
std::uint32_t ComputeChecksum(const ByteSource& file, std::uint64_t checksumOffset, ProgressListener& progress);

}  // namespace sfxpack
