// The headers of a program read as the Windows loader reads them, for the files sfxpack only reads (an
// installer, a bundle): what the headers hold and no more, and raw data only as far as the file has it.
#include <gtest/gtest.h>

#include "packer/pe/pe_image.h"
#include "packer/pe/resource_tree.h"
#include "fixtures/pe_fixture.h"

using namespace sfxpack;

namespace {

std::vector<std::uint8_t> Manifest(std::size_t size)
{
    std::vector<std::uint8_t> bytes = fixture::Bytes("<assembly xmlns='urn:schemas-microsoft-com:asm.v1'/>");
    bytes.resize(size, ' ');
    return bytes;
}

const Section& SectionNamed(const PeImage& image, const std::string& name)
{
    for (const Section& section : image.Sections())
        if (section.name == name)
            return section;
    throw std::runtime_error("no section " + name);
}

}  // namespace

TEST(PeImageAsLoader, DataDirectoriesBeyondTheOptionalHeader_AreNotRead)
{
    // NumberOfRvaAndSizes says 16, but the optional header holds three: what follows is the section table.
    std::vector<std::uint8_t> full = fixture::BuildStub({fixture::LauncherLikeResources()});
    std::vector<std::uint8_t> bytes = fixture::WithOptionalHeaderHolding(full, 3);
    MemorySource source("setup.exe", bytes);
    PeImage image = PeImage::ReadAsLoader(source);
    EXPECT_EQ(image.Directories().size(), 3u) << "directories were read from the section table";
    EXPECT_FALSE(image.Directory(pe::kSecurityDirectory).Present()) << "section headers taken for a signature";
    EXPECT_FALSE(image.Directory(pe::kBaseRelocationDirectory).Present()) << "section headers taken for relocations";
    MemorySource fullSource("full.exe", full);
    EXPECT_EQ(image.Directory(pe::kResourceDirectory).rva,
              PeImage::ReadAsLoader(fullSource).Directory(pe::kResourceDirectory).rva);
    EXPECT_EQ(image.Sections().size(), 3u) << "the section table is read where the short header ends";
    EXPECT_EQ(ReadResourceTree(image, source).entries.size(), fixture::LauncherLikeResources().size());

    std::vector<std::uint8_t> noDirectories = fixture::WithOptionalHeaderHolding(full, 0);
    MemorySource none("setup.exe", noDirectories);
    EXPECT_TRUE(PeImage::ReadAsLoader(none).Directories().empty()) << "an optional header without directories";
}

TEST(PeImageAsLoader, NoSections_IsAProgramWithNothingMapped)
{
    std::vector<std::uint8_t> bytes = fixture::WithoutSections(fixture::BuildStub({fixture::LauncherLikeResources()}));
    MemorySource source("setup.exe", bytes);
    PeImage image = PeImage::ReadAsLoader(source);
    EXPECT_TRUE(image.Sections().empty());
    EXPECT_FALSE(image.FileOffsetOf(fixture::kTextRva, 1)) << "an address with no section behind it";
    EXPECT_EQ(image.EndOfSections(), image.SizeOfHeaders());
    EXPECT_TRUE(ReadResourceTree(image, source).entries.empty());
}

TEST(PeImageAsLoader, RawDataCutOffByTheEndOfTheFile_IsFoundOnlyAsFarAsTheFileGoes)
{
    // .rsrc last, its raw data claimed well beyond where the file ends.
    std::vector<std::uint8_t> bytes = fixture::BuildStub(
        {{{ResourceId::Number(24), ResourceId::Number(1), 1033, Manifest(0x800)}}, fixture::Behind::Nothing});
    MemorySource whole("whole.exe", bytes);
    const Section rsrc = SectionNamed(PeImage::ReadAsLoader(whole), ".rsrc");
    ASSERT_GE(rsrc.sizeOfRawData, 0x600u);
    bytes.resize(rsrc.pointerToRawData + 0x400);
    MemorySource cut("setup.exe", bytes);
    PeImage image = PeImage::ReadAsLoader(cut);

    struct Case {
        const char* what;
        std::uint32_t inside;  // from the section's start
        std::uint32_t length;
        bool found;
    } cases[] = {
        {"bytes that end where the file does", 0x300, 0x100, true},
        {"one byte more, past the end", 0x300, 0x101, false},
        {"the first byte past the end", 0x400, 1, false},
        {"bytes inside the raw size, all past the end", 0x500, 0x10, false},
    };
    for (const Case& c : cases) {
        std::optional<std::uint64_t> at = image.FileOffsetOf(rsrc.virtualAddress + c.inside, c.length);
        EXPECT_EQ(at.has_value(), c.found) << c.what;
        if (at && c.found) {
            EXPECT_EQ(*at, rsrc.pointerToRawData + c.inside) << c.what;
        }
    }
}
