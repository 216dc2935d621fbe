// Finds the archive inside a bundle and checks the PE around it, for list, extract and verify.
#pragma once

#include <cstdint>

#include "packer/io/byte_source.h"
#include "packer/io/progress.h"

namespace sfxpack {

struct BundleArchive {
    std::uint64_t fileOffset = 0;
    std::uint32_t size = 0;
    std::uint16_t language = 0;
};

// The ARCDATA resource of `bundle`. A Fault if the file is not a usable PE32 image, carries no ARCDATA,
// carries it in more than one language (the launcher could find either), or its bytes lie outside the file.
BundleArchive LocateArchive(const ByteSource& bundle);

// Checks what a loader and the launcher rely on: contiguous sections that SizeOfImage covers, a resource
// directory that lies in its section and whose data lies in the file, base relocations inside a section,
// a signature (if any) inside the file, and the checksum. Reads the whole file once for the checksum.
// A Fault names the first problem.
void CheckBundleImage(const ByteSource& bundle, ProgressListener& progress);

// The PE checksum of the whole file, the field at `checksumOffset` counting as zero.
std::uint32_t ComputeChecksum(const ByteSource& file, std::uint32_t checksumOffset, ProgressListener& progress);

}  // namespace sfxpack
