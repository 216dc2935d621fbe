// The resource section as the Windows loader searches it: every table's named entries first, marked by the
// high bit and sorted by their names, then the numbered ones in ascending order, and the counts of both
// stored as they are, since the loader halves each run by its own count.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "common/little_endian.h"
#include "packer/base/fault.h"
#include "packer/pe/resource_tree.h"
#include "fixtures/pe_fixture.h"
#include "fixtures/sparse_image.h"

using namespace sfxpack;

namespace {

constexpr std::uint32_t kHighBit = 0x80000000;
constexpr std::uint32_t kSectionRva = 0x5000;

struct Leaf {
    std::vector<std::string> path;  // type, name, language, as ResourceId::Shown gives them
    std::uint32_t dataRva = 0;
    std::uint32_t size = 0;
    bool operator==(const Leaf&) const = default;
};

std::u16string NameAt(std::uint32_t at, const std::vector<std::uint8_t>& head)
{
    std::u16string name(ReadLe16(&head.at(at)), u'\0');
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char16_t>(ReadLe16(&head.at(at + 2 + 2 * i)));
    return name;
}

std::string Shown(std::uint32_t id, const std::vector<std::uint8_t>& head)
{
    if (!(id & kHighBit))
        return ResourceId::Number(static_cast<std::uint16_t>(id)).Shown();
    return ResourceId::Name(NameAt(id & ~kHighBit, head)).Shown();
}

// Checks the table at `at` and those below it, collecting the data entries they lead to.
void CheckTable(const std::vector<std::uint8_t>& head, std::uint32_t at, std::vector<std::string> path,
                std::vector<Leaf>& leaves)
{
    SCOPED_TRACE("the table at " + std::to_string(at) + " below /" + testing::PrintToString(path));
    std::uint16_t named = ReadLe16(&head.at(at + 12));
    std::uint16_t numbered = ReadLe16(&head.at(at + 14));
    if (path.size() == 2) {
        EXPECT_EQ(named, 0) << "languages are numbers";
    }
    std::optional<std::u16string> previousName;
    std::optional<std::uint32_t> previousNumber;
    for (std::uint32_t i = 0; i < std::uint32_t{named} + numbered; ++i) {
        std::uint32_t id = ReadLe32(&head.at(at + 16 + 8 * i));
        std::uint32_t target = ReadLe32(&head.at(at + 16 + 8 * i + 4));
        if (i < named) {
            ASSERT_NE(id & kHighBit, 0u) << "entry " << i << " lies in the named run but is a number";
            std::u16string name = NameAt(id & ~kHighBit, head);
            if (previousName) {
                EXPECT_LT(*previousName, name) << "entry " << i << ": names out of order";
            }
            previousName = name;
        } else {
            ASSERT_EQ(id & kHighBit, 0u) << "entry " << i << " lies in the numbered run but is a name";
            EXPECT_LE(id, 0xFFFFu);
            if (previousNumber) {
                EXPECT_LT(*previousNumber, id) << "entry " << i << ": numbers out of order";
            }
            previousNumber = id;
        }
        std::vector<std::string> below = path;
        below.push_back(Shown(id, head));
        if (path.size() < 2) {
            ASSERT_NE(target & kHighBit, 0u) << "a type or name must lead to a table";
            CheckTable(head, target & ~kHighBit, below, leaves);
        } else {
            ASSERT_EQ(target & kHighBit, 0u) << "a language must lead to a data entry";
            leaves.push_back({below, ReadLe32(&head.at(target)), ReadLe32(&head.at(target + 4))});
        }
    }
}

KeptResource Kept(ResourceId type, ResourceId name, std::uint16_t language, const std::string& bytes)
{
    KeptResource kept;
    kept.entry.type = std::move(type);
    kept.entry.name = std::move(name);
    kept.entry.language = language;
    kept.bytes = fixture::Bytes(bytes);
    kept.entry.size = static_cast<std::uint32_t>(kept.bytes.size());
    return kept;
}

}  // namespace

TEST(LayOutResourceSection, EveryTable_HoldsItsNamedRunThenItsNumberedRunWithTheCountsOfEach)
{
    // More numbered than named types and names, and the other way round, so that swapped counts show.
    std::vector<KeptResource> kept = {
        Kept(ResourceId::Name(u"ZTYPE"), ResourceId::Number(1), 1033, "z type"),
        Kept(ResourceId::Name(u"MYTYPE"), ResourceId::Number(7), 1041, "my type"),
        Kept(ResourceId::Number(3), ResourceId::Number(1), 1041, "icon"),
        Kept(ResourceId::Number(14), ResourceId::Number(1), 1041, "group"),
        Kept(ResourceId::Number(5), ResourceId::Name(u"DIALOG"), 1041, "dialog"),
        Kept(ResourceId::Number(10), ResourceId::Name(u"ZZZ"), 1041, "last"),
        Kept(ResourceId::Number(10), ResourceId::Name(u"AAA"), 1041, "first"),
        Kept(ResourceId::Number(10), ResourceId::Number(5), 1041, "numbered"),
        Kept(ResourceId::Number(6), ResourceId::Number(2), 1041, "strings, Japanese"),
        Kept(ResourceId::Number(6), ResourceId::Number(2), 1033, "strings, English"),
        Kept(ResourceId::Number(24), ResourceId::Number(1), 1033, "manifest"),
    };
    ResourceSectionLayout layout = LayOutResourceSection(kept, 123, kSectionRva, {});
    std::vector<Leaf> leaves;
    CheckTable(layout.head, 0, {}, leaves);
    ASSERT_EQ(leaves.size(), kept.size() + 1) << "every kept resource and the archive";
    for (const KeptResource& resource : kept) {
        auto leaf = std::find_if(leaves.begin(), leaves.end(), [&](const Leaf& each) {
            return each.path == std::vector<std::string>{resource.entry.type.Shown(), resource.entry.name.Shown(),
                                                         std::to_string(resource.entry.language)};
        });
        ASSERT_NE(leaf, leaves.end()) << resource.entry.type.Shown() << "/" << resource.entry.name.Shown();
        ASSERT_EQ(leaf->size, resource.bytes.size());
        std::uint32_t offset = leaf->dataRva - kSectionRva;
        EXPECT_EQ(std::vector<std::uint8_t>(layout.head.begin() + offset, layout.head.begin() + offset + leaf->size),
                  resource.bytes)
            << resource.entry.type.Shown() << "/" << resource.entry.name.Shown() << ": bytes not where its entry says";
    }
    Leaf archive{{ArchiveResourceType().Shown(), ArchiveResourceName().Shown(), "1041"}, kSectionRva + layout.archiveOffset,
                 123};
    EXPECT_NE(std::find(leaves.begin(), leaves.end(), archive), leaves.end()) << "the archive, last in the section";
}

namespace {

// What ReadResourceTree says of a stub: its number of resources, or its fault.
std::string ReadingOf(const std::vector<std::uint8_t>& stub)
{
    MemorySource source("stub.exe", stub);
    try {
        return std::to_string(ReadResourceTree(PeImage::ReadAsLoader(source), source).entries.size()) + " resources";
    } catch (const Fault& fault) {
        return fault.what();
    }
}

std::vector<std::uint8_t> WithResourceSectionMapping(std::vector<std::uint8_t> stub, std::uint32_t virtualSize)
{
    constexpr std::size_t kRsrcHeader = fixture::kOptionalAt + 0xE0 + 40;  // the second section, after .text
    WriteLe32(&stub[kRsrcHeader + 8], virtualSize);
    return stub;
}

}  // namespace

TEST(ReadResourceTree, TablesEndingWhereTheSectionEnds_AreReadAndOneByteBeyondRefused)
{
    // Numbers only, so that the last thing read is the second data entry: the root table (16 + 8 bytes),
    // the type's (16 + 2 * 8), two name tables (24 each) and two data entries (16 each) end at 136.
    std::vector<std::uint8_t> stub = fixture::BuildStub(
        {{{ResourceId::Number(10), ResourceId::Number(1), 1041, {1}}, {ResourceId::Number(10), ResourceId::Number(2), 1041, {2}}}});
    EXPECT_EQ(ReadingOf(WithResourceSectionMapping(stub, 136)), "2 resources");
    EXPECT_EQ(ReadingOf(WithResourceSectionMapping(stub, 135)),
              "has a broken resource directory: a data entry at offset 120 lies outside the resource section");
}

TEST(ReadResourceTree, NumbersUpTo65535_AreReadAndALargerOneRefused)
{
    std::vector<std::uint8_t> stub = fixture::BuildStub({{{ResourceId::Number(0xFFFF), ResourceId::Number(0xFFFF), 1041, {1}}}});
    EXPECT_EQ(ReadingOf(stub), "1 resources");
    MemorySource source("stub.exe", stub);
    PeImage image = PeImage::ReadAsLoader(source);
    std::uint64_t root = *image.FileOffsetOf(image.Directory(pe::kResourceDirectory).rva, 16);
    WriteLe32(&stub[root + 16], 0x10000);  // the type's number
    EXPECT_EQ(ReadingOf(stub), "has a broken resource directory: an entry's number 65536 is above 65535");
}

TEST(ReadResourceTree, NamesAddingUpToTheLimit_AreReadAndOneCharacterMoreRefused)
{
    // Sixteen names of 65535 characters, the longest a name's length can say, and one of 16: 2^20 in all.
    auto names = [](std::size_t last) {
        std::vector<fixture::Resource> resources;
        for (char16_t first = u'A'; first < u'A' + 16; ++first)
            resources.push_back({ResourceId::Number(10), ResourceId::Name(std::u16string(65535, first)), 1041, {1}});
        resources.push_back({ResourceId::Number(10), ResourceId::Name(std::u16string(last, u'Z')), 1041, {1}});
        return fixture::BuildStub({resources});
    };
    EXPECT_EQ(ReadingOf(names(16)), "17 resources");
    EXPECT_EQ(ReadingOf(names(17)),
              "has a broken resource directory: its names add up to more than 1048576 characters");
}

TEST(ReadResourceTree, ResourcesUpToTheLimit_AreReadAndOneMoreRefused)
{
    EXPECT_EQ(ReadingOf(fixture::BuildStub({fixture::LauncherLikeResourcesNumbering(kMaxResources)})),
              "65536 resources");
    EXPECT_EQ(ReadingOf(fixture::BuildStub({fixture::LauncherLikeResourcesNumbering(kMaxResources + 1)})),
              "has a broken resource directory: it holds more than 65536 resources");
}

// A type table with no names, the last thing in .rsrc, ends exactly where the section's virtual size does:
// reading its empty run of entries asks for nothing beyond the section.
TEST(ReadResourceTree, EmptyTableEndingAtTheSectionsEnd_IsAnEmptyTree)
{
    std::vector<std::uint8_t> directory(16 + 8 + 16, 0);
    WriteLe16(&directory[14], 1);
    WriteLe32(&directory[16], 24);
    WriteLe32(&directory[20], kHighBit | 24);
    fixture::SparseSource file(0x800);
    fixture::WriteHeaders(file, 0x40, fixture::kOptionalSize,
                          {{0x1000, static_cast<std::uint32_t>(directory.size()), 0x200, 0x400}}, 1,
                          {0x1000, static_cast<std::uint32_t>(directory.size())});
    file.Put(0x400, directory);
    PeImage image = PeImage::ReadAsLoader(file);
    ResourceTree tree = ReadResourceTree(image, file);
    EXPECT_TRUE(tree.entries.empty());
    EXPECT_EQ(tree.headers.size(), 2u) << "the root and the empty type table";
}
