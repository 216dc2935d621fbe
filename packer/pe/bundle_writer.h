// Turns a stub into a bundle: the stub's resource section rebuilt with the archive added as ARCDATA (or
// put in place of the one it had), every other resource kept byte for byte, the sections behind it
// moved and every header that depends on them updated. The archive streams into the output last, so
// memory does not grow with its size.
#pragma once

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "packer/archive/archive_stream.h"
#include "packer/io/byte_source.h"
#include "packer/io/output_sink.h"
#include "packer/pe/launcher_image.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/resource_edits.h"
#include "packer/pe/resource_tree.h"

namespace sfxpack {

class BundleWriter {
public:
    // Checks that the stub can be rebuilt to carry `archiveSize` bytes and lays the result out, with
    // `edits` made to its resources; nothing of the payload is read yet. A Fault names the stub and what
    // stands in the way.
    BundleWriter(const ByteSource& stub, std::uint32_t archiveSize, const WarningHandler& warn,
                 const ResourceEdits& edits = {});

    // Writes the bundle, with `timeDateStamp` as the PE time stamp.
    void Write(OutputSink& out, ArchiveStream& archive, std::uint32_t timeDateStamp) const;

    std::uint64_t BundleSize() const;

private:
    void CheckResourceSectionStandsAlone() const;
    void CheckFollowersCanMove() const;
    std::optional<std::vector<std::uint8_t>> ReadDirectory(std::size_t index) const;
    void CheckRelocations() const;
    void CheckDebugData() const;
    void NoteWhatIsDropped(const WarningHandler& warn) const;
    void PlanHeaders();

    const ByteSource& stub_;
    PeImage image_;
    std::size_t resourceSection_ = 0;
    std::uint32_t archiveSize_ = 0;
    ResourceSectionLayout layout_;
    std::vector<Section> newSections_;
    std::vector<std::uint8_t> newHeaders_;  // without the time stamp and with the checksum zero
};

}  // namespace sfxpack
