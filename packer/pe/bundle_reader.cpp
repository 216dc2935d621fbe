#include "packer/pe/bundle_reader.h"

#include <cstdio>

#include "packer/base/fault.h"
#include "packer/pe/launcher_image.h"
#include "packer/pe/pe_checksum.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/program_kind.h"
#include "packer/pe/resource_tree.h"
#include "packer/pe/resource_types.h"

namespace sfxpack {

namespace {

std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

std::uint32_t ComputeChecksum(const ByteSource& file, std::uint64_t checksumOffset, ProgressListener& progress)
{
    PeChecksum checksum;
    file.ForEachPiece([&](std::uint64_t at, std::span<std::uint8_t> piece) {
        // The field itself counts as zero.
        for (std::uint64_t i = checksumOffset; i < checksumOffset + 4; ++i)
            if (i >= at && i < at + piece.size())
                piece[static_cast<std::size_t>(i - at)] = 0;
        checksum.Add(piece);
        progress.Advance(piece.size());
    });
    return checksum.Finish();
}

namespace {

// The one ARCDATA resource; a Fault that says what the file is when it has none.
const ResourceEntry& ArchiveEntry(const PeImage& image, const ResourceTree& tree, const ByteSource& bundle)
{
    const ResourceEntry* found = nullptr;
    bool launcherDialog = false;
    for (const ResourceEntry& entry : tree.entries) {
        launcherDialog = launcherDialog || IsProgressDialog(entry);
        if (!IsArchiveResource(entry))
            continue;
        if (found)
            throw Fault(bundle.Name(), "carries ARCDATA in languages " + std::to_string(found->language) + " and " +
                                           std::to_string(entry.language) + "; the launcher could find either");
        found = &entry;
    }
    if (found)
        return *found;
    if (launcherDialog)
        throw Fault(bundle.Name(), "carries no ARCDATA resource, so it is a launcher without an archive, not a bundle");
    throw Fault(bundle.Name(), "is not a bundle that sfxpack made: it is " + DescribeProgram(image, bundle) +
                                   ", without the ARCDATA resource a bundle carries");
}

}  // namespace

BundleArchive LocateArchive(const ByteSource& bundle)
{
    PeImage image = PeImage::ReadAsLoader(bundle);
    ResourceTree tree = ReadResourceTree(image, bundle);
    const ResourceEntry* found = &ArchiveEntry(image, tree, bundle);
    std::optional<std::uint64_t> at = image.FileOffsetOf(found->dataRva, found->size);
    if (!at)
        throw Fault(bundle.Name(), "has its ARCDATA resource (" + std::to_string(found->size) + " bytes at address " +
                                       Hex(found->dataRva) + ") outside the file");
    return {*at, found->size, found->language};
}

ChecksumReading ReadChecksum(const ByteSource& bundle, ProgressListener& progress)
{
    PeImage image = PeImage::ReadAsLoader(bundle);
    return {image.Checksum(), ComputeChecksum(bundle, image.ChecksumOffset(), progress), image.ChecksumOffset()};
}

bool CarriesNoChecksum(const ChecksumReading& checksum) { return checksum.stored == 0; }

std::optional<std::string> ChecksumProblem(const ChecksumReading& checksum)
{
    // Tested before the comparison, since a zero field would otherwise be reported as corruption.
    if (CarriesNoChecksum(checksum))
        return std::string("carries no checksum, so its contents cannot be checked");
    if (checksum.stored != checksum.computed)
        return "is corrupted: the checksum at file offset " + std::to_string(checksum.offset) + " is " +
               Hex(checksum.stored) + " but the file sums to " + Hex(checksum.computed);
    return std::nullopt;
}

void CheckBundleImage(const ByteSource& bundle, ProgressListener& progress, const ImageCheckOptions& options)
{
    PeImage image = PeImage::ReadAsLoader(bundle);
    const auto& sections = image.Sections();
    auto broken = [&](const std::string& why) { throw Fault(bundle.Name(), "is not a sound PE image: " + why); };
    // What another tool made is named for what it is, in one line, before any check meant for bundles; a
    // resource directory that cannot be read is left to those checks to describe.
    std::optional<ResourceTree> tree;
    try {
        tree = ReadResourceTree(image, bundle);
    } catch (const Fault&) {
    }
    if (tree)
        ArchiveEntry(image, *tree, bundle);
    // Read as the loader reads it; what the launcher needs beyond that is checked here.
    if (image.Is64Bit())
        broken("it is a PE32+ (64-bit) image, which the 32-bit launcher never is");
    CheckLauncherImage(image, bundle, options.warn);
    if (sections.empty())
        broken("it has no sections");
    for (const Section& section : sections)
        if (section.sizeOfRawData != 0 && !bundle.Holds(section.pointerToRawData, section.sizeOfRawData))
            broken("the raw data of section " + section.name + " lies beyond the end of the file");

    for (std::size_t i = 1; i < sections.size(); ++i) {
        std::uint64_t expected = AlignUp(std::uint64_t{sections[i - 1].virtualAddress} + sections[i - 1].MappedSize(),
                                         image.SectionAlignment());
        if (sections[i].virtualAddress != expected)
            broken("section " + sections[i].name + " starts at " + Hex(sections[i].virtualAddress) + ", not where " +
                   sections[i - 1].name + " ends (" + Hex(static_cast<std::uint32_t>(expected)) + ")");
    }
    std::uint64_t imageEnd = AlignUp(std::uint64_t{sections.back().virtualAddress} + sections.back().MappedSize(),
                                     image.SectionAlignment());
    if (image.SizeOfImage() != imageEnd)
        broken("SizeOfImage is " + Hex(image.SizeOfImage()) + " but the sections end at " +
               Hex(static_cast<std::uint32_t>(imageEnd)));

    DataDirectory resources = image.Directory(pe::kResourceDirectory);
    std::optional<std::size_t> resourceSection = image.SectionOfRva(resources.rva);
    if (!resources.Present() || !resourceSection)
        broken("its resource directory lies in no section");
    const Section& holder = sections[*resourceSection];
    if (resources.size > holder.virtualAddress + std::uint64_t{holder.MappedSize()} - resources.rva)
        broken("its resource directory (" + std::to_string(resources.size) + " bytes) runs past the end of section " +
               holder.name);
    // Read again only where it failed above: the Fault it throws now names what is wrong.
    if (!tree)
        tree = ReadResourceTree(image, bundle);
    for (const ResourceEntry& entry : tree->entries)
        if (!image.FileOffsetOf(entry.dataRva, entry.size))
            broken("the data of resource " + entry.type.Shown() + "/" + entry.name.Shown() + " lies outside the file");

    DataDirectory relocations = image.Directory(pe::kBaseRelocationDirectory);
    if (relocations.Present() && !image.FileOffsetOf(relocations.rva, relocations.size))
        broken("its base relocation directory lies outside the sections' data");
    DataDirectory signature = image.Directory(pe::kSecurityDirectory);
    if (signature.Present() && !bundle.Holds(signature.rva, signature.size))
        broken("its signature directory points beyond the end of the file");

    ChecksumReading checksum{image.Checksum(), ComputeChecksum(bundle, image.ChecksumOffset(), progress),
                             image.ChecksumOffset()};
    if (options.allowNoChecksum && CarriesNoChecksum(checksum))
        return;
    if (std::optional<std::string> problem = ChecksumProblem(checksum))
        throw Fault(bundle.Name(), *problem + (CarriesNoChecksum(checksum) ? " (--allow-no-checksum accepts it)" : ""));
}

}  // namespace sfxpack
