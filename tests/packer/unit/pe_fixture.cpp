/*
 * Builds a PE32 image in memory from a StubLayout. BuildStub first settles which sections there
 * are and in what order, then gives each its addresses and fills in the contents that depend on
 * them, and only then writes the headers, the section data and an optional certificate.
 * ResourceSection works the same way on a smaller scale: it fixes every offset before it writes a
 * byte. Put16 and Put32 do the little-endian writes for both and lengthen the buffer where needed.
 */
#include "pe_fixture.h"

#include <cstring>

#include "common/little_endian.h"

namespace fixture {

namespace {

using sfxpack::ResourceId;

// A write past the end lengthens the vector and fills the gap with zeros, so a block can start out
// empty: the first Put16 at offset 8 makes it 10 bytes long.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    if (bytes.size() < at + 2)
        bytes.resize(at + 2);
    WriteLe16(&bytes[at], value);
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    if (bytes.size() < at + 4)
        bytes.resize(at + 4);
    WriteLe32(&bytes[at], value);
}

// Rounds up to a multiple: with 0x200, 1 gives 0x200 and 0x201 gives 0x400, while 0 stays 0.
std::uint32_t Align(std::uint32_t value, std::uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// A resource directory written the plain way: one type table per type, one name table per name, each
// resource in one language; no sharing, so it does not lean on the packer's own layout.
std::vector<std::uint8_t> ResourceSection(const std::vector<Resource>& resources, std::uint32_t rva)
{
    // The members point into the caller's vector, which must stay unchanged while the groups are
    // in use.
    struct Group {
        ResourceId type;
        std::vector<const Resource*> members;
    };
    std::vector<Group> groups;
    // Only neighbours of equal type are joined, so resources of one type must stand together or
    // the type gets two entries. The groups keep the order of the input, which the running index
    // further down relies on.
    for (const Resource& resource : resources) {
        if (groups.empty() || !(groups.back().type == resource.type))
            groups.push_back({resource.type, {}});
        groups.back().members.push_back(&resource);
    }
    auto countNamed = [](auto begin, auto end, auto id) {
        std::uint16_t named = 0;
        for (auto it = begin; it != end; ++it)
            named += id(*it).name ? 1 : 0;
        return named;
    };

    // A table is a 16-byte header and 8 bytes per entry. For LauncherLikeResources the root takes
    // 40 bytes, the type tables start at 40, 64 and 88, the name tables at 112, 136 and 160, the
    // data entries at 184, 200 and 216, the one name at 232, and the data at 256, 1000 and 1096,
    // ending at 1148.
    std::uint32_t rootSize = 16 + 8 * static_cast<std::uint32_t>(groups.size());
    std::uint32_t at = rootSize;
    std::vector<std::uint32_t> typeTable, nameTable;
    for (const Group& group : groups) {
        typeTable.push_back(at);
        at += 16 + 8 * static_cast<std::uint32_t>(group.members.size());
    }
    for (std::size_t i = 0; i < resources.size(); ++i) {
        nameTable.push_back(at);
        at += 16 + 8;
    }
    std::vector<std::uint32_t> dataEntry;
    for (std::size_t i = 0; i < resources.size(); ++i) {
        dataEntry.push_back(at);
        at += 16;
    }
    // Entries without a name keep offset 0, which is not used: the writing below tests for the
    // name again.
    std::vector<std::uint32_t> typeName(groups.size()), resourceName(resources.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (groups[g].type.name) {
            typeName[g] = at;
            at += 2 + 2 * static_cast<std::uint32_t>(groups[g].type.name->size());
        }
    for (std::size_t i = 0; i < resources.size(); ++i)
        if (resources[i].name.name) {
            resourceName[i] = at;
            at += 2 + 2 * static_cast<std::uint32_t>(resources[i].name.name->size());
        }
    std::vector<std::uint32_t> data;
    for (const Resource& resource : resources) {
        at = Align(at, 4);
        data.push_back(at);
        at += static_cast<std::uint32_t>(resource.bytes.size());
    }

    // Already the final size, so the writes below fill reserved places and the memcpy has room.
    std::vector<std::uint8_t> out(at, 0);
    // A name is stored as its count of UTF-16 units and then the units, without a terminator.
    auto writeName = [&](std::uint32_t offset, const std::u16string& name) {
        Put16(out, offset, static_cast<std::uint16_t>(name.size()));
        for (std::size_t c = 0; c < name.size(); ++c)
            Put16(out, offset + 2 + 2 * c, name[c]);
    };
    // Header offset 12 counts the entries with names and offset 14 those with numbers; the two
    // must add up to the table's entries.
    Put16(out, 12, countNamed(groups.begin(), groups.end(), [](const Group& g) { return g.type; }));
    Put16(out, 14, static_cast<std::uint16_t>(groups.size() - countNamed(groups.begin(), groups.end(), [](const Group& g) { return g.type; })));
    std::size_t index = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        // The top bit of an entry's first field says that the rest is the offset of a name instead
        // of a number; in the second field it says that the offset leads to another table.
        Put32(out, 16 + 8 * g, group.type.name ? 0x80000000 | typeName[g] : group.type.number);
        Put32(out, 16 + 8 * g + 4, 0x80000000 | typeTable[g]);
        if (group.type.name)
            writeName(typeName[g], *group.type.name);
        std::uint16_t named = 0;
        for (const Resource* member : group.members)
            named += member->name.name ? 1 : 0;
        Put16(out, typeTable[g] + 12, named);
        Put16(out, typeTable[g] + 14, static_cast<std::uint16_t>(group.members.size() - named));
        // index runs on across the groups, because nameTable, resourceName, dataEntry and data are
        // numbered by resource, not by group.
        for (std::size_t m = 0; m < group.members.size(); ++m, ++index) {
            const Resource& resource = *group.members[m];
            std::uint32_t entry = typeTable[g] + 16 + 8 * static_cast<std::uint32_t>(m);
            Put32(out, entry, resource.name.name ? 0x80000000 | resourceName[index] : resource.name.number);
            Put32(out, entry + 4, 0x80000000 | nameTable[index]);
            if (resource.name.name)
                writeName(resourceName[index], *resource.name.name);
            Put16(out, nameTable[index] + 14, 1);
            Put32(out, nameTable[index] + 16, resource.language);
            // No top bit here: the language entry is the last level and leads to a data entry.
            Put32(out, nameTable[index] + 20, dataEntry[index]);
            // The one address in the tree that is relative to the image, where the others are
            // relative to the section. With .rsrc at 0x2000, data at offset 256 is recorded as
            // 0x2100; that is why rva must be known beforehand.
            Put32(out, dataEntry[index], rva + data[index]);
            Put32(out, dataEntry[index] + 4, static_cast<std::uint32_t>(resource.bytes.size()));
            std::memcpy(&out[data[index]], resource.bytes.data(), resource.bytes.size());
        }
    }
    return out;
}

// rva and raw, and the contents of .rsrc and .reloc, stay empty until BuildStub's address pass.
struct SectionPlan {
    std::string name;
    std::vector<std::uint8_t> content;
    std::uint32_t characteristics;
    std::uint32_t rva = 0;
    std::uint32_t raw = 0;
};

// Section flags: code that can be read and executed; initialized data that can be read and
// written; initialized data that can be read and discarded. The bit 0x40 also decides what
// BuildStub counts as initialized data.
constexpr std::uint32_t kCode = 0x60000020;
constexpr std::uint32_t kData = 0xC0000040;
constexpr std::uint32_t kRelocations = 0x42000040;

}  // namespace

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The string table block 7 (strings 96 to 111) with the launcher's messages 100 to 104 in it: a 16-bit
// count of UTF-16 units for each of the 16 strings, then the units.
std::vector<std::uint8_t> LauncherStringBlock()
{
    std::vector<std::uint8_t> block;
    for (unsigned index = 0; index < 16; ++index) {
        // Index 4 is string 96 + 4 = 100 and index 8 is 104. Their texts are "m4" to "m8"; the
        // other strings have count 0 and no units, so the block is 16 * 2 + 5 * 4 = 52 bytes.
        bool message = index >= 4 && index <= 8;
        block.push_back(message ? 2 : 0);
        block.push_back(0);
        if (message)
            for (char unit : {'m', static_cast<char>('0' + index)}) {
                block.push_back(static_cast<std::uint8_t>(unit));
                block.push_back(0);
            }
    }
    return block;
}

std::vector<Resource> LauncherLikeResources()
{
    // Types ascend, as a resource directory requires, and each has a single resource. The number 7
    // in the last one is the string table block.
    return {
        {ResourceId::Number(3), ResourceId::Number(1), 1041, std::vector<std::uint8_t>(744, 0x11)},
        {ResourceId::Number(5), ResourceId::Name(u"IDD_EXTRACT"), 1041, std::vector<std::uint8_t>(96, 0x22)},
        {ResourceId::Number(6), ResourceId::Number(7), 1041, LauncherStringBlock()},
    };
}

std::vector<std::uint8_t> BuildStub(const StubLayout& layout)
{
    std::vector<SectionPlan> sections;
    // Bytes 0 to 3 hold the relocated pointer; bytes 4 to 7 are overwritten with a second one when
    // the layout has referenced data.
    std::vector<std::uint8_t> text(0x40, 0x90);
    Put32(text, 0, kTextPointerTarget);
    sections.push_back({".text", text, kCode});

    // The upper four bits are the relocation type, the lower twelve the offset from the block's
    // page, which is kTextRva.
    std::vector<std::uint16_t> fixups = {0x3000};  // HIGHLOW at .text+0
    bool hasRelocations = layout.behind != Behind::UnrelocatedData;
    auto relocations = [&](std::uint32_t dataRva) {
        std::vector<std::uint8_t> block;
        std::vector<std::uint16_t> all = fixups;
        if (dataRva != 0)
            all.push_back(0x3004);  // HIGHLOW at .text+4, which points into .data
        if (all.size() % 2)
            all.push_back(0);  // padding to a 4-byte block
        Put32(block, 0, kTextRva);
        // The size counts the 8-byte header and the padding. One fixup with padding and two fixups
        // without both give 8 + 2 * 2 = 12.
        Put32(block, 4, 8 + 2 * static_cast<std::uint32_t>(all.size()));
        for (std::size_t i = 0; i < all.size(); ++i)
            Put16(block, 8 + 2 * i, all[i]);
        return block;
    };

    if (layout.behind == Behind::Nothing)
        sections.push_back({".reloc", {}, kRelocations});
    sections.push_back({".rsrc", {}, kData});
    // Remembered as an index because .rsrc is the third section when .reloc comes before it and
    // the second otherwise.
    std::size_t resourceIndex = sections.size() - 1;
    if (layout.behind == Behind::ReferencedData || layout.behind == Behind::UnrelocatedData)
        sections.push_back({".data", Bytes("data that code points at"), kData});
    if (layout.behind == Behind::Code)
        sections.push_back({".text2", std::vector<std::uint8_t>(16, 0xC3), kCode});
    if (hasRelocations && layout.behind != Behind::Nothing)
        sections.push_back({".reloc", {}, kRelocations});

    // Addresses first: the resource and relocation contents depend on them.
    std::uint32_t rva = kTextRva;
    std::uint32_t raw = 0x400;
    std::uint32_t dataRva = 0;
    std::vector<std::uint8_t> resources;
    // One pass in section order: each section's start depends on the sizes before it, and the
    // contents of .rsrc and .reloc are made here, before their own sizes are taken.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SectionPlan& section = sections[i];
        section.rva = rva;
        section.raw = raw;
        if (i == resourceIndex) {
            section.content = ResourceSection(layout.resources, rva);
            // Copied before the extra bytes are added, so that the data directory later gives the
            // size of the resource tree alone while the section is 64 bytes longer.
            resources = section.content;
            if (layout.resourcesShareSection)
                section.content.resize(section.content.size() + 64, 0xEE);
        }
        if (section.name == ".data")
            dataRva = rva;
        if (section.name == ".reloc")  // .data, when there is one, comes first: its address is known
            section.content = relocations(layout.behind == Behind::ReferencedData ? dataRva : 0);
        std::uint32_t size = static_cast<std::uint32_t>(section.content.size());
        // An empty section would still take a page of addresses, so no two share an rva, but no
        // room in the file. The 0x40 bytes of .text move the next section to rva 0x2000 and file
        // offset 0x600.
        rva += Align(size == 0 ? 1 : size, kSectionAlignment);
        raw += Align(size, kFileAlignment);
    }
    // Possible only after the pass, which finds dataRva. It overwrites bytes of .text without
    // changing its size, so the addresses stay valid; the value is absolute, and the fixup 0x3004
    // covers it.
    if (layout.behind == Behind::ReferencedData)
        Put32(sections[0].content, 4, kImageBase + dataRva);

    // The headers fill the file up to 0x400, where the first section starts. The section table
    // begins at 0x138, and with at most four sections of 40 bytes it ends at 0x1D8.
    std::vector<std::uint8_t> image(0x400, 0);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, 0x40);
    std::memcpy(&image[0x40], "PE\0\0", 4);
    std::size_t coff = 0x44;
    Put16(image, coff, 0x14C);
    Put16(image, coff + 2, static_cast<std::uint16_t>(sections.size()));
    // The size of the optional header: 96 bytes of fields and 16 data directories of 8 bytes. The
    // section table is looked for right behind it, so this value, the count of 16 and the position
    // of the table must change together.
    Put16(image, coff + 16, 0xE0);
    Put16(image, coff + 18, 0x0102);
    std::size_t optional = coff + 20;
    Put16(image, optional, 0x10B);
    std::uint32_t initialized = 0;
    for (const SectionPlan& section : sections)
        if (section.characteristics & 0x40)
            initialized += Align(static_cast<std::uint32_t>(section.content.size()), kFileAlignment);
    Put32(image, optional + 8, initialized);
    Put32(image, optional + 16, kTextRva);  // entry point
    Put32(image, optional + 28, kImageBase);
    Put32(image, optional + 32, kSectionAlignment);
    Put32(image, optional + 36, kFileAlignment);
    Put16(image, optional + 40, 4);
    Put16(image, optional + 48, 4);
    Put32(image, optional + 56, rva);  // SizeOfImage
    Put32(image, optional + 60, 0x400);
    Put16(image, optional + 68, 2);
    Put32(image, optional + 92, 16);
    std::size_t directories = optional + 96;
    const SectionPlan& rsrc = sections[resourceIndex];
    // A data directory is an address and a size. Index 2 is for resources, 4 for certificates and
    // 5 for base relocations; one that is not written stays zero, which means absent.
    Put32(image, directories + 8 * 2, rsrc.rva);
    Put32(image, directories + 8 * 2 + 4, static_cast<std::uint32_t>(resources.size()));
    for (const SectionPlan& section : sections)
        if (section.name == ".reloc") {
            Put32(image, directories + 8 * 5, section.rva);
            Put32(image, directories + 8 * 5 + 4, static_cast<std::uint32_t>(section.content.size()));
        }
    std::size_t table = optional + 0xE0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const SectionPlan& section = sections[i];
        std::size_t at = table + 40 * i;
        // The name field has 8 bytes and needs no terminator when full; a longer name would run
        // into the virtual size behind it.
        std::memcpy(&image[at], section.name.data(), section.name.size());
        // The size in memory is the exact length, the size in the file is rounded up to the file
        // alignment.
        Put32(image, at + 8, static_cast<std::uint32_t>(section.content.size()));
        Put32(image, at + 12, section.rva);
        Put32(image, at + 16, Align(static_cast<std::uint32_t>(section.content.size()), kFileAlignment));
        Put32(image, at + 20, section.raw);
        Put32(image, at + 36, section.characteristics);
    }
    for (const SectionPlan& section : sections) {
        image.resize(section.raw, 0);
        image.insert(image.end(), section.content.begin(), section.content.end());
        image.resize(section.raw + Align(static_cast<std::uint32_t>(section.content.size()), kFileAlignment), 0);
    }
    if (layout.signature) {
        std::uint32_t at = static_cast<std::uint32_t>(image.size());
        // The certificate header: length 16, revision 0x0200, type 2, all little-endian. Eight
        // filler bytes stand in place of a signature.
        std::vector<std::uint8_t> certificate = {0x10, 0, 0, 0, 0x00, 0x02, 0x02, 0x00};
        certificate.resize(16, 0xCE);
        image.insert(image.end(), certificate.begin(), certificate.end());
        // Unlike the other directories, this one holds a file offset, since certificates are not
        // mapped into memory. The sections end on a multiple of 0x200, so the table has the 8-byte
        // alignment it needs.
        Put32(image, directories + 8 * 4, at);
        Put32(image, directories + 8 * 4 + 4, static_cast<std::uint32_t>(certificate.size()));
    }
    return image;
}

}  // namespace fixture
