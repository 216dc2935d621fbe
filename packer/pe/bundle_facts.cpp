#include "packer/pe/bundle_facts.h"

#include "packer/pe/bundle_reader.h"
#include "packer/pe/manifest_rules.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/resource_edits.h"
#include "packer/pe/resource_tree.h"
#include "packer/pe/resource_types.h"
#include "packer/pe/version_resource.h"

namespace sfxpack {

namespace {

constexpr std::uint32_t kPageSize = 0x1000;

// The most bytes a group icon can hold by its count of 14-byte entries (and a version resource by its
// length field, kVersionResourceLimit): a stored size beyond is a claim not worth reading.
constexpr std::uint64_t kIconGroupLimit = 6 + 14 * std::uint64_t{0xFFFF};

std::string LevelOf(const RequestedLevel& requested)
{
    switch (requested.manifest) {
    case InstallerFacts::Manifest::WithLevel: return ExecutionLevelName(*requested.level);
    case InstallerFacts::Manifest::WithoutLevel: return "unspecified";
    default: return "unreadable";
    }
}

}  // namespace

BundleFacts ReadBundleFacts(const ByteSource& bundle, ProgressListener& progress)
{
    PeImage image = PeImage::ReadAsLoader(bundle);
    ResourceTree tree = ReadResourceTree(image, bundle);
    BundleFacts facts;
    facts.executionLevel = "none";
    auto bytesOf = [&](const ResourceEntry& entry, std::uint64_t limit) -> std::optional<std::vector<std::uint8_t>> {
        std::optional<std::uint64_t> at = image.FileOffsetOf(entry.dataRva, entry.size);
        if (!at || entry.size > limit)
            return std::nullopt;
        return bundle.Read(*at, entry.size);
    };
    bool manifestSeen = false, groupSeen = false, versionSeen = false;
    for (const ResourceEntry& entry : tree.entries) {
        if (IsArchiveResource(entry)) {
            std::optional<std::size_t> section = image.SectionOfRva(entry.dataRva);
            facts.archiveSectionOnPage = section && image.Sections()[*section].pointerToRawData % kPageSize == 0;
        } else if (!manifestSeen && entry.type == ResourceId::Number(kResourceTypeManifest) && entry.name == ResourceId::Number(1)) {
            manifestSeen = true;
            std::optional<std::uint64_t> at = image.FileOffsetOf(entry.dataRva, entry.size);
            facts.executionLevel = at ? LevelOf(ReadRequestedLevel(bundle, *at, entry.size)) : "unreadable";
        } else if (!groupSeen && entry.type == ResourceId::Number(kResourceTypeGroupIcon) && entry.name == IconGroupName()) {
            groupSeen = true;
            if (std::optional<std::vector<std::uint8_t>> bytes = bytesOf(entry, kIconGroupLimit)) {
                Result<std::vector<GroupMember>> members = ReadIconGroup(*bytes);
                if (members.ok())
                    facts.icons = members.value();
            }
        } else if (!versionSeen && entry.type == ResourceId::Number(kResourceTypeVersion) && entry.name == ResourceId::Number(1)) {
            versionSeen = true;
            if (std::optional<std::vector<std::uint8_t>> bytes = bytesOf(entry, kVersionResourceLimit)) {
                Result<StoredVersion> version = ReadVersionResource(*bytes);
                if (version.ok())
                    facts.version = version.value();
            }
        }
    }
    facts.signature = image.Directory(pe::kSecurityDirectory).Present();
    facts.checksumHolds = image.Checksum() == ComputeChecksum(bundle, image.ChecksumOffset(), progress);
    return facts;
}

}  // namespace sfxpack
