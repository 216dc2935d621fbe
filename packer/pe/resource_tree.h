// A module's resources as the three-level directory of the PE format (type, name, language), read from a
// stub and laid out afresh with the archive added.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packer/io/byte_source.h"
#include "packer/pe/pe_image.h"

namespace sfxpack {

// A resource type or name: a string or a 16-bit number. In a directory the names come first, in code
// unit order, then the numbers in ascending order; the loader searches them by halving.
struct ResourceId {
    std::optional<std::u16string> name;
    std::uint16_t number = 0;

    static ResourceId Number(std::uint16_t value) { return {std::nullopt, value}; }
    static ResourceId Name(std::u16string value) { return {std::move(value), 0}; }
    std::string Shown() const;

    std::strong_ordering operator<=>(const ResourceId& other) const;
    bool operator==(const ResourceId& other) const = default;
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    std::uint16_t language = 0;
    std::uint32_t codePage = 0;
    std::uint32_t dataRva = 0;
    std::uint32_t size = 0;
};

// The Characteristics, TimeDateStamp and version fields of one directory table, kept as the stub had them.
struct DirectoryHeader {
    std::uint32_t characteristics = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    bool operator==(const DirectoryHeader&) const = default;
};

struct ResourceTree {
    std::vector<ResourceEntry> entries;
    // Keyed by the path to the table: {} for the root, {type}, {type, name}.
    std::map<std::vector<ResourceId>, DirectoryHeader> headers;
};

// The most resources ReadResourceTree takes: far beyond any real module, it bounds a hostile tree, and
// what sfxpack writes must stay within it to be read back.
inline constexpr std::size_t kMaxResources = 65536;

// Reads the resource directory of `image`. A Fault names the file and the broken table.
ResourceTree ReadResourceTree(const PeImage& image, const ByteSource& file);

// A resource whose bytes are carried over unchanged.
struct KeptResource {
    ResourceEntry entry;  // dataRva is ignored: the layout places it
    std::vector<std::uint8_t> bytes;
};

struct ResourceSectionLayout {
    std::vector<std::uint8_t> head;  // tables, names, data entries and the kept resources' bytes
    std::uint32_t archiveOffset = 0; // from the section's start; the archive runs to its end
    std::uint32_t size = 0;          // of the whole section's content, archive included
};

// Lays out a resource section at `sectionRva` holding `kept` and, last, the archive of `archiveSize` bytes
// as RT_RCDATA "ARCDATA" in language 1041. Table headers that `headers` knows are kept.
ResourceSectionLayout LayOutResourceSection(const std::vector<KeptResource>& kept, std::uint32_t archiveSize,
                                            std::uint32_t sectionRva,
                                            const std::map<std::vector<ResourceId>, DirectoryHeader>& headers);

ResourceId ArchiveResourceType();
ResourceId ArchiveResourceName();
bool IsArchiveResource(const ResourceEntry& entry);

}  // namespace sfxpack
