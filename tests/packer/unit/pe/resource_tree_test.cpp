// The resource section as the Windows loader searches it: every table's named entries first, marked by the
// high bit and sorted by their names, then the numbered ones in ascending order, and the counts of both
// stored as they are, since the loader halves each run by its own count.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "common/little_endian.h"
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
