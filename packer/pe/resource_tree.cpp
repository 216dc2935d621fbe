#include "packer/pe/resource_tree.h"

#include <algorithm>

#include "common/archive_layout.h"
#include "common/little_endian.h"
#include "packer/base/fault.h"

namespace sfxpack {

namespace {

constexpr std::uint32_t kTableHeaderSize = 16;
constexpr std::uint32_t kTableEntrySize = 8;
constexpr std::uint32_t kDataEntrySize = 16;
// Has two meanings in a table entry: set in the id field it marks a name string rather than a
// number, set in the target field it marks a subtable rather than a data entry. The lower 31 bits
// are then an offset from the section's start.
constexpr std::uint32_t kHighBit = 0x80000000;
constexpr std::uint32_t kDataAlignment = 8;      // as the usual linkers align resource data
// Enough for a full tree without empty tables: n resources, each under a type of its own, need one
// root, n name tables and n language tables, and 1 + 2n is at most 3n.
constexpr std::size_t kMaxTables = 3 * kMaxResources;
constexpr std::uint64_t kMaxNameUnits = 1u << 20;  // all names together, since entries may share one name

}  // namespace

// Names are quoted so that the name "16" and the number 16 look different in a message. A unit
// outside printable ASCII becomes a question mark, which keeps control characters from a damaged
// file out of the output.
std::string ResourceId::Shown() const
{
    if (!name)
        return std::to_string(number);
    std::string shown = "\"";
    for (char16_t unit : *name)
        shown.push_back(unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?');
    return shown + "\"";
}

// The std::map tables of the writer rely on this order to come out as the loader expects: the name
// "Z" sorts before the number 1, and type 3 before type 24. Names compare by code unit, so case
// matters.
std::strong_ordering ResourceId::operator<=>(const ResourceId& other) const
{
    if (name.has_value() != other.name.has_value())
        return name.has_value() ? std::strong_ordering::less : std::strong_ordering::greater;
    if (name)
        return *name <=> *other.name;
    return number <=> other.number;
}

ResourceId ArchiveResourceType() { return ResourceId::Number(ARCHIVE_RESOURCE_TYPE_ID); }

ResourceId ArchiveResourceName()
{
    // Each char is widened to one UTF-16 unit by itself, which is right only while the name is
    // plain ASCII.
    std::string ascii = ARCHIVE_RESOURCE_NAME;
    return ResourceId::Name(std::u16string(ascii.begin(), ascii.end()));
}

bool IsArchiveResource(const ResourceEntry& entry)
{
    // The language is left out of the comparison, so an archive stored in another language is
    // recognised too.
    return entry.type == ArchiveResourceType() && entry.name == ArchiveResourceName();
}

namespace {

// Reads inside the resource section by offset from its start, as the directory's own offsets count.
class ResourceSectionReader {
public:
    // Keeps references, so the image and the file must outlive the reader.
    ResourceSectionReader(const PeImage& image, const ByteSource& file) : image_(image), file_(file)
    {
        DataDirectory directory = image.Directory(pe::kResourceDirectory);
        base_ = directory.rva;
        std::optional<std::size_t> section = image.SectionOfRva(base_);
        if (!section)
            Broken("the resource directory's address lies in no section");
        const Section& holder = image.Sections()[*section];
        // What remains of the section from the directory's start. With a section at 0x5000 that
        // maps 0x800 bytes and a directory at 0x5100, the limit is 0x700. The directory's own size
        // field is not consulted.
        limit_ = holder.virtualAddress + holder.MappedSize() - base_;
    }

    std::vector<std::uint8_t> Read(std::uint32_t offset, std::uint32_t length, const char* what) const
    {
        std::optional<std::uint64_t> at;
        if (offset <= limit_ && length <= limit_ - offset) {
            // Nothing to read: an empty table may end exactly where the section does.
            if (length == 0)
                return {};
            at = image_.FileOffsetOf(base_ + offset, length);
        }
        if (!at)
            Broken(std::string(what) + " at offset " + std::to_string(offset) + " lies outside the resource section");
        return Cached(*at, length);
    }

    [[noreturn]] void Broken(const std::string& why) const
    {
        throw Fault(file_.Name(), "has a broken resource directory: " + why);
    }

    // A name is copied into every entry that points at it, so the total is what costs memory and time.
    void CountNameUnits(std::uint32_t units) const
    {
        // The counter is mutable because the readers take the section reader as const. A name
        // shared by ten entries counts ten times.
        nameUnits_ += units;
        if (nameUnits_ > kMaxNameUnits)
            Broken("its names add up to more than " + std::to_string(kMaxNameUnits) + " characters");
    }

private:
    // The tables lie close together and are small, and a hostile directory has tens of thousands: reading
    // them through one block of the file costs a system call per block instead of one per table.
    static constexpr std::uint64_t kBlockSize = 64 * 1024;

    std::vector<std::uint8_t> Cached(std::uint64_t at, std::uint32_t length) const
    {
        std::uint64_t start = at / kBlockSize * kBlockSize;
        if (at + length > start + kBlockSize)
            return file_.Read(at, length);
        if (block_.empty() || blockStart_ != start) {
            block_ = file_.Read(start, static_cast<std::size_t>(std::min(kBlockSize, file_.Size() - start)));
            blockStart_ = start;
        }
        auto from = block_.begin() + static_cast<std::ptrdiff_t>(at - start);
        return {from, from + length};
    }

    mutable std::vector<std::uint8_t> block_;
    mutable std::uint64_t blockStart_ = 0;
    mutable std::uint64_t nameUnits_ = 0;
    const PeImage& image_;
    const ByteSource& file_;
    std::uint32_t base_ = 0;
    std::uint32_t limit_ = 0;
};

struct TableEntry {
    ResourceId id;
    std::uint32_t target = 0;  // offset of a subtable or of a data entry
    bool isTable = false;
};

struct Table {
    DirectoryHeader header;
    std::vector<TableEntry> entries;
};

ResourceId ReadId(const ResourceSectionReader& reader, std::uint32_t field)
{
    // A field of 0x00000018 is the number 24, while 0x80000120 is a name stored at offset 0x120. A
    // number has to fit 16 bits, since the cast below would otherwise turn 65537 into 1.
    if ((field & kHighBit) == 0) {
        if (field > 0xFFFF)
            reader.Broken("an entry's number " + std::to_string(field) + " is above 65535");
        return ResourceId::Number(static_cast<std::uint16_t>(field));
    }
    std::uint32_t offset = field & ~kHighBit;
    std::vector<std::uint8_t> length = reader.Read(offset, 2, "a name");
    // The prefix counts UTF-16 units, not bytes, and no terminator follows the text. The units are
    // charged against the total before the text is read, so a name beyond the budget is never
    // loaded.
    std::uint16_t units = ReadLe16(length.data());
    reader.CountNameUnits(units);
    std::vector<std::uint8_t> text = reader.Read(offset + 2, 2u * units, "a name");
    std::u16string name;
    for (std::uint16_t i = 0; i < units; ++i)
        name.push_back(static_cast<char16_t>(ReadLe16(&text[2u * i])));
    return ResourceId::Name(std::move(name));
}

Table ReadTable(const ResourceSectionReader& reader, std::uint32_t offset)
{
    std::vector<std::uint8_t> head = reader.Read(offset, kTableHeaderSize, "a directory table");
    Table table;
    table.header = {ReadLe32(&head[0]), ReadLe32(&head[4]), ReadLe16(&head[8]), ReadLe16(&head[10])};
    // Named and numbered entries are counted separately but stored in one run. Two 16-bit counts
    // can add up to 131070, hence the 32-bit sum. The split itself is not checked against the ids.
    std::uint32_t count = std::uint32_t{ReadLe16(&head[12])} + ReadLe16(&head[14]);
    std::vector<std::uint8_t> raw = reader.Read(offset + kTableHeaderSize, count * kTableEntrySize, "a directory table");
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t id = ReadLe32(&raw[i * kTableEntrySize]);
        std::uint32_t target = ReadLe32(&raw[i * kTableEntrySize + 4]);
        table.entries.push_back({ReadId(reader, id), target & ~kHighBit, (target & kHighBit) != 0});
    }
    return table;
}

}  // namespace

ResourceTree ReadResourceTree(const PeImage& image, const ByteSource& file)
{
    ResourceTree tree;
    // A module without resources is no error: it yields no entries and no headers.
    if (!image.Directory(pe::kResourceDirectory).Present())
        return tree;
    ResourceSectionReader reader(image, file);
    // Each level must be a table and the third must hold data entries, so no path can loop; counting the
    // tables and resources bounds the work that a hostile directory, whose entries share tables, can cause.
    std::size_t tables = 0;
    auto readTable = [&](std::uint32_t offset) {
        // Counted before the read, and once per visit, so a table reached through two entries
        // costs two.
        if (++tables > kMaxTables)
            reader.Broken("it holds more than " + std::to_string(kMaxTables) + " tables");
        return ReadTable(reader, offset);
    };
    Table root = readTable(0);
    tree.headers[{}] = root.header;
    for (const TableEntry& type : root.entries) {
        if (!type.isTable)
            reader.Broken("type " + type.id.Shown() + " is not a table");
        Table names = readTable(type.target);
        tree.headers[{type.id}] = names.header;
        for (const TableEntry& name : names.entries) {
            if (!name.isTable)
                reader.Broken("resource " + type.id.Shown() + "/" + name.id.Shown() + " is not a table");
            Table languages = readTable(name.target);
            tree.headers[{type.id, name.id}] = languages.header;
            for (const TableEntry& language : languages.entries) {
                // At the third level a target must be a data entry and the id a number, because a
                // language has no name form.
                if (language.isTable || language.id.name)
                    reader.Broken("resource " + type.id.Shown() + "/" + name.id.Shown() + " has a broken language entry");
                std::vector<std::uint8_t> data = reader.Read(language.target, kDataEntrySize, "a data entry");
                // The data entry stores address, size and code page in that order, so they are
                // picked out here to suit ResourceEntry. The address is an RVA of the image, not
                // an offset in the section; the data it points at is neither read nor checked
                // here.
                tree.entries.push_back({type.id, name.id, language.id.number, ReadLe32(&data[8]),
                                        ReadLe32(&data[0]), ReadLe32(&data[4])});
                if (tree.entries.size() > kMaxResources)
                    reader.Broken("it holds more than " + std::to_string(kMaxResources) + " resources");
            }
        }
    }
    return tree;
}

namespace {

// The tree to be written, sorted as the loader expects.
using LanguageTable = std::map<std::uint16_t, const KeptResource*>;
using NameTable = std::map<ResourceId, LanguageTable>;
using TypeTable = std::map<ResourceId, NameTable>;

struct ByteWriter {
    // Borrowed and never grown: the buffer must already cover each position written.
    std::vector<std::uint8_t>& bytes;

    void U16(std::uint32_t at, std::uint16_t value) { WriteLe16(&bytes[at], value); }
    void U32(std::uint32_t at, std::uint32_t value) { WriteLe32(&bytes[at], value); }
    void Header(std::uint32_t at, const DirectoryHeader& header, std::uint16_t named, std::uint16_t numbered)
    {
        U32(at, header.characteristics);
        U32(at + 4, header.timeDateStamp);
        U16(at + 8, header.majorVersion);
        U16(at + 10, header.minorVersion);
        U16(at + 12, named);
        U16(at + 14, numbered);
    }
};

template <typename Table>
std::uint32_t TableSize(const Table& table)
{
    return kTableHeaderSize + kTableEntrySize * static_cast<std::uint32_t>(table.size());
}

// The directory wants both counts, and since names sort first the split is also the index of the
// first numbered entry. Ids "A", "B" and 24 give {2, 1}.
template <typename Table>
std::pair<std::uint16_t, std::uint16_t> CountKinds(const Table& table)
{
    std::uint16_t named = 0;
    for (const auto& [id, _] : table)
        named += id.name ? 1 : 0;
    return {named, static_cast<std::uint16_t>(table.size() - named)};
}

// A table whose path the given headers do not know, such as one that exists only because of a new
// resource, gets all zero fields.
DirectoryHeader HeaderFor(const std::map<std::vector<ResourceId>, DirectoryHeader>& headers,
                          const std::vector<ResourceId>& path)
{
    auto found = headers.find(path);
    return found != headers.end() ? found->second : DirectoryHeader{};
}

// Where each part of the section starts, from the section's start. Keys are the tree's own nodes.
struct Placement {
    std::map<const void*, std::uint32_t> table;       // of each name and language table
    std::map<const ResourceId*, std::uint32_t> name;  // of each named type and name
    std::map<const KeptResource*, std::uint32_t> dataEntry;
    std::map<const KeptResource*, std::uint32_t> data;
    std::uint32_t archive = 0;  // where everything else ends
};

// Tables breadth first, then the names, the data entries and the data, the kept bytes first and the
// archive last, so that it can stream from disk behind everything else.
Placement PlaceResources(const TypeTable& types, const KeptResource& archive)
{
    // With nothing kept and the seven-unit archive name ARCDATA under a numbered type, the three
    // tables of 24 bytes start at 0, 24 and 48, the name at 72 takes 2 + 14 bytes, the data entry
    // sits at 88, and the archive starts at 104.
    Placement placed;
    std::uint32_t size = TableSize(types);
    for (const auto& [type, names] : types) {
        // The key is the address of the map's own node, so the loops must bind by reference, and
        // the tree must not be copied or changed until WriteResources has looked the offsets up.
        placed.table[&names] = size;
        size += TableSize(names);
    }
    for (const auto& [type, names] : types)
        for (const auto& [name, languages] : names) {
            placed.table[&languages] = size;
            size += TableSize(languages);
        }
    for (const auto& [type, names] : types) {
        if (type.name) {
            placed.name[&type] = size;
            size += 2 + 2 * static_cast<std::uint32_t>(type.name->size());
        }
        for (const auto& [name, languages] : names)
            if (name.name) {
                placed.name[&name] = size;
                size += 2 + 2 * static_cast<std::uint32_t>(name.name->size());
            }
    }
    // Names have any even length, so the 4-byte alignment of the data entries has to be restored
    // here.
    size = static_cast<std::uint32_t>(AlignUp(size, 4));
    for (const auto& [type, names] : types)
        for (const auto& [name, languages] : names)
            for (const auto& [language, resource] : languages) {
                placed.dataEntry[resource] = size;
                size += kDataEntrySize;
            }
    for (const auto& [type, names] : types)
        for (const auto& [name, languages] : names)
            for (const auto& [language, resource] : languages)
                if (resource != &archive) {
                    size = static_cast<std::uint32_t>(AlignUp(size, kDataAlignment));
                    placed.data[resource] = size;
                    size += static_cast<std::uint32_t>(resource->bytes.size());
                }
    placed.archive = static_cast<std::uint32_t>(AlignUp(size, kDataAlignment));
    placed.data[&archive] = placed.archive;
    return placed;
}

// The tables, names, data entries and kept bytes where `placed` puts them, into `head`, which holds
// everything before the archive.
void WriteResources(const TypeTable& types, const KeptResource& archive, const Placement& placed,
                    std::uint32_t sectionRva, const std::map<std::vector<ResourceId>, DirectoryHeader>& headers,
                    std::vector<std::uint8_t>& head)
{
    ByteWriter out{head};
    // The key is the id's address inside the tree, which is what the placement was recorded under.
    // An equal id at another address would make at() throw.
    auto writeEntry = [&](std::uint32_t at, const ResourceId& id, const ResourceId* key, std::uint32_t target) {
        out.U32(at, id.name ? kHighBit | placed.name.at(key) : id.number);
        out.U32(at + 4, target);
    };
    auto [typeNamed, typeNumbered] = CountKinds(types);
    out.Header(0, HeaderFor(headers, {}), typeNamed, typeNumbered);
    std::uint32_t at = kTableHeaderSize;
    for (const auto& [type, names] : types) {
        // The high bit says that the target is a subtable. Entries are written in map order, which
        // gives the sorted run that the loader's search needs.
        writeEntry(at, type, &type, kHighBit | placed.table.at(&names));
        at += kTableEntrySize;
        auto [named, numbered] = CountKinds(names);
        out.Header(placed.table.at(&names), HeaderFor(headers, {type}), named, numbered);
        std::uint32_t nameAt = placed.table.at(&names) + kTableHeaderSize;
        for (const auto& [name, languages] : names) {
            writeEntry(nameAt, name, &name, kHighBit | placed.table.at(&languages));
            nameAt += kTableEntrySize;
            std::uint32_t languageTable = placed.table.at(&languages);
            out.Header(languageTable, HeaderFor(headers, {type, name}), 0, static_cast<std::uint16_t>(languages.size()));
            std::uint32_t languageAt = languageTable + kTableHeaderSize;
            for (const auto& [language, resource] : languages) {
                out.U32(languageAt, language);
                // Without the high bit, since this target is a data entry and ends the descent.
                out.U32(languageAt + 4, placed.dataEntry.at(resource));
                languageAt += kTableEntrySize;
                std::uint32_t entry = placed.dataEntry.at(resource);
                // Unlike the offsets in the tables, this one counts from the image base. These
                // fields are the only ones that depend on sectionRva, so moving the section
                // changes their values but no position or size.
                out.U32(entry, sectionRva + placed.data.at(resource));
                // Taken from the entry, while the space was reserved by bytes.size(), so the two
                // must agree for a kept resource.
                out.U32(entry + 4, resource->entry.size);
                out.U32(entry + 8, resource->entry.codePage);
                // The archive's data would begin just past the end of the buffer, so only its data
                // entry is written.
                if (resource != &archive)
                    std::copy(resource->bytes.begin(), resource->bytes.end(), head.begin() + placed.data.at(resource));
            }
        }
    }
    // Pointer keys iterate in no meaningful order, which does no harm because each name already
    // has its offset.
    for (const auto& [key, offset] : placed.name) {
        out.U16(offset, static_cast<std::uint16_t>(key->name->size()));
        for (std::size_t i = 0; i < key->name->size(); ++i)
            out.U16(offset + 2 + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>((*key->name)[i]));
    }
}

}  // namespace

ResourceSectionLayout LayOutResourceSection(const std::vector<KeptResource>& kept, std::uint32_t archiveSize,
                                            std::uint32_t sectionRva,
                                            const std::map<std::vector<ResourceId>, DirectoryHeader>& headers)
{
    // Stands for the archive with its size but without bytes. It lives on this stack frame, as the
    // tree of pointers to it does.
    KeptResource archive;
    archive.entry.type = ArchiveResourceType();
    archive.entry.name = ArchiveResourceName();
    archive.entry.language = ARCHIVE_RESOURCE_LANGUAGE;
    archive.entry.size = archiveSize;

    TypeTable types;
    // The tree points into `kept` and copies no data. Of two resources with the same type, name
    // and language the later one wins, and the earlier one is left out of the section.
    for (const KeptResource& resource : kept)
        types[resource.entry.type][resource.entry.name][resource.entry.language] = &resource;
    // Entered last, so the new archive takes the place of a kept resource under the same three
    // keys.
    types[archive.entry.type][archive.entry.name][archive.entry.language] = &archive;

    Placement placed = PlaceResources(types, archive);
    // Added in 64 bits because the 32-bit sum would wrap: an archive of 0xFFFFFFF0 bytes placed at
    // 104 would otherwise seem to end at 88.
    if (std::uint64_t{placed.archive} + archiveSize > 0xFFFFFFFFull)
        throw Fault("the resource section", "would be larger than 4 GiB");
    ResourceSectionLayout layout;
    // The zero fill also supplies the padding between the aligned parts, which is never written
    // explicitly.
    layout.head.assign(placed.archive, 0);
    layout.archiveOffset = placed.archive;
    layout.size = placed.archive + archiveSize;
    WriteResources(types, archive, placed, sectionRva, headers, layout.head);
    return layout;
}

}  // namespace sfxpack
