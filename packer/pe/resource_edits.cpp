/*
 * Applies manifest, version and icon changes to the resources kept from a stub. Each edit erases
 * what it replaces and then appends its own entries, so untouched resources keep their order and
 * new ones follow them. Only the icon edit has to look inside a resource, and it throws a Fault
 * naming the stub when the images cannot be replaced cleanly.
 */
#include "packer/pe/resource_edits.h"

#include <algorithm>
#include <set>

#include "packer/base/fault.h"
#include "packer/pe/resource_types.h"

namespace sfxpack {

namespace {

// The language is not compared, so an erase that uses this removes the resource in all its
// languages.
bool Is(const ResourceEntry& entry, std::uint16_t type, const ResourceId& name)
{
    return entry.type == ResourceId::Number(type) && entry.name == name;
}

KeptResource Made(std::uint16_t type, ResourceId name, std::uint16_t language, std::vector<std::uint8_t> bytes)
{
    KeptResource resource;
    resource.entry.type = ResourceId::Number(type);
    resource.entry.name = std::move(name);
    resource.entry.language = language;
    // Must be taken before the bytes are moved away on the next line.
    resource.entry.size = static_cast<std::uint32_t>(bytes.size());
    resource.bytes = std::move(bytes);
    return resource;
}

void ReplaceIcon(std::vector<KeptResource>& kept, const IconFile& icon, const std::string& stub)
{
    // The image numbers have to be gathered before the erase below, which removes the group that
    // lists them. Groups in several languages add to one set.
    std::set<std::uint16_t> listed;
    for (const KeptResource& resource : kept)
        if (Is(resource.entry, kResourceTypeGroupIcon, IconGroupName())) {
            Result<std::vector<GroupMember>> members = ReadIconGroup(resource.bytes);
            if (!members.ok())
                throw Fault(stub, members.problem() + ", so its images cannot be replaced");
            for (const GroupMember& member : members.value())
                listed.insert(member.id);
        }
    std::erase_if(kept, [&](const KeptResource& resource) {
        return Is(resource.entry, kResourceTypeGroupIcon, IconGroupName()) ||
               (resource.entry.type == ResourceId::Number(kResourceTypeIcon) && !resource.entry.name.name &&
                listed.contains(resource.entry.name.number));
    });
    // New images take the numbers 1 to the image count, so a survivor there would clash. With
    // three new images, a remaining image 2 is refused and a remaining image 4 stays.
    for (const KeptResource& resource : kept)
        if (resource.entry.type == ResourceId::Number(kResourceTypeIcon) && !resource.entry.name.name &&
            resource.entry.name.number >= 1 && resource.entry.name.number <= icon.images.size())
            throw Fault(stub, "holds icon image " + std::to_string(resource.entry.name.number) +
                                  ", which the SETUP group does not list, where the new icon's images go");
    // Numbering starts at 1, the same number that IconGroupResource is given below; the two must
    // agree.
    for (std::size_t i = 0; i < icon.images.size(); ++i)
        kept.push_back(Made(kResourceTypeIcon, ResourceId::Number(static_cast<std::uint16_t>(i + 1)), kJapanese,
                            icon.images[i].bytes));
    kept.push_back(Made(kResourceTypeGroupIcon, IconGroupName(), kJapanese, IconGroupResource(icon, 1)));
}

}  // namespace

ResourceId IconGroupName() { return ResourceId::Name(u"SETUP"); }

std::vector<KeptResource> ApplyResourceEdits(std::vector<KeptResource> kept, const ResourceEdits& edits,
                                             const std::string& stub)
{
    if (edits.replaceManifest) {
        std::erase_if(kept, [](const KeptResource& resource) {
            return Is(resource.entry, kResourceTypeManifest, ResourceId::Number(1));
        });
        // An empty manifest with replaceManifest set means removal without a replacement.
        if (!edits.manifest.empty())
            kept.push_back(Made(kResourceTypeManifest, ResourceId::Number(1), kManifestLanguage, edits.manifest));
    }
    if (edits.version) {
        std::erase_if(kept, [](const KeptResource& resource) {
            return Is(resource.entry, kResourceTypeVersion, ResourceId::Number(1));
        });
        kept.push_back(Made(kResourceTypeVersion, ResourceId::Number(1), kJapanese, *edits.version));
    }
    if (edits.icon)
        ReplaceIcon(kept, *edits.icon, stub);
    return kept;
}

}  // namespace sfxpack
