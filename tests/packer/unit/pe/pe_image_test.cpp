// The headers of a program read as the Windows loader reads them, for the files sfxpack only reads (an
// installer, a bundle): what the headers hold and no more, raw data only as far as the file has it, and
// every field at its far end: offsets near 4 GiB in a file that is mostly holes, and sections that overlap
// or come in any order.
#include <gtest/gtest.h>

#include "packer/base/fault.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/program_kind.h"
#include "packer/pe/resource_tree.h"
#include "fixtures/pe_fixture.h"
#include "fixtures/sparse_image.h"

using namespace sfxpack;
using fixture::kOptionalSize;
using fixture::Section32;
using fixture::SparseSource;
using fixture::WriteHeaders;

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

namespace {

struct FarCase {
    const char* what;
    std::uint64_t fileSize;
    std::uint32_t peAt;
    std::uint16_t optionalSize;
    std::uint16_t sectionCount;
    const char* refusal;  // a part of the Fault's message
};

}  // namespace

// Each case once wrapped a 32-bit sum or read past a buffer (SIGSEGV); now each is a Fault that names the file.
TEST(PeImage, HeadersAtTheFarEndOfTheirFields_AreRefusedByName)
{
    for (const FarCase& c : {
             FarCase{"e_lfanew near 4 GiB, the largest optional header", 0xFFFF1000, 0xFFFF0000, 0xFFFF, 1,
                     "section table lies beyond"},
             FarCase{"e_lfanew near 4 GiB, 65,535 sections", 0xFFFF1000, 0xFFFF0000, kOptionalSize, 0xFFFF,
                     "section table lies beyond"},
             FarCase{"e_lfanew at the largest value", 0x100000000, 0xFFFFFFFF, kOptionalSize, 1,
                     "PE header lies beyond"},
             FarCase{"the COFF header cut by the file's end", 0xFFFF0010, 0xFFFF0000, kOptionalSize, 1,
                     "PE header lies beyond"},
         }) {
        SparseSource file(c.fileSize);
        if (c.fileSize >= std::uint64_t{c.peAt} + 4 + 20)
            WriteHeaders(file, c.peAt, c.optionalSize, {}, c.sectionCount);
        else
            WriteHeaders(file, 0x40, c.optionalSize, {}, c.sectionCount), file.Put32(pe::kDosLfanewOffset, c.peAt);
        for (bool strict : {false, true}) {
            try {
                strict ? PeImage::Read(file) : PeImage::ReadAsLoader(file);
                ADD_FAILURE() << c.what << ": taken as a program";
            } catch (const Fault& fault) {
                std::string message = fault.what();
                EXPECT_EQ(fault.subject(), "sparse.exe") << c.what;
                // A stub to rebuild may be refused sooner, for a rule the loader does not have.
                if (!strict) {
                    EXPECT_NE(message.find(c.refusal), std::string::npos) << c.what << ": " << message;
                }
            }
        }
    }
}

TEST(PeImage, HeadersNear4GiBThatFit_AreReadFromWhereTheyStand)
{
    SparseSource file(0x100010000);
    WriteHeaders(file, 0xFFFFF000, kOptionalSize, {{0x1000, 0x1000, 0x200, 0xFFFFFE00}, {0x2000, 0x100, 0x200, 0x400}}, 2);
    PeImage image = PeImage::ReadAsLoader(file);
    ASSERT_EQ(image.Sections().size(), 2u);
    EXPECT_EQ(image.SectionTableOffset(), 0xFFFFF000ull + 24 + kOptionalSize);
    EXPECT_EQ(image.ChecksumOffset(), 0xFFFFF000ull + 24 + pe::kOptionalCheckSum);
    EXPECT_EQ(image.FileOffsetOf(0x1100, 0x100), std::optional<std::uint64_t>(0xFFFFFF00)) << "raw data near 4 GiB";
    EXPECT_EQ(image.FileOffsetOf(0x1100, 0x101), std::nullopt) << "past the section's raw data";
    EXPECT_EQ(image.FileOffsetOf(0xFFFFFFFF, 1), std::nullopt) << "the last address lies in no section";
}

struct LookUpCase {
    const char* what;
    std::vector<Section32> sections;
    std::vector<std::pair<std::uint32_t, std::optional<std::size_t>>> answers;  // rva, section expected
};

// The first section in the table that maps an address, whatever the order and overlap of the others.
TEST(PeImage, SectionOfRva_IsTheFirstInTheTableThatMapsTheAddress)
{
    for (const LookUpCase& c : {
             LookUpCase{"in order",
                        {{0x1000, 0x1000, 0, 0}, {0x2000, 0x800, 0, 0}},
                        {{0xFFF, std::nullopt}, {0x1000, 0}, {0x1FFF, 0}, {0x2000, 1}, {0x27FF, 1}, {0x2800, std::nullopt}}},
             LookUpCase{"out of order",
                        {{0x3000, 0x1000, 0, 0}, {0x1000, 0x1000, 0, 0}},
                        {{0x1000, 1}, {0x2000, std::nullopt}, {0x3000, 0}}},
             LookUpCase{"a later section inside an earlier one",
                        {{0x1000, 0x3000, 0, 0}, {0x2000, 0x1000, 0, 0}},
                        {{0x2000, 0}, {0x3FFF, 0}, {0x4000, std::nullopt}}},
             LookUpCase{"an earlier section inside a later one",
                        {{0x2000, 0x1000, 0, 0}, {0x1000, 0x3000, 0, 0}},
                        {{0x1000, 1}, {0x2000, 0}, {0x2FFF, 0}, {0x3000, 1}, {0x3FFF, 1}}},
             LookUpCase{"no virtual size: the raw size maps; neither: nothing",
                        {{0x1000, 0, 0x200, 0x400}, {0x1000, 0, 0, 0}, {0x1000, 0x2000, 0, 0}},
                        {{0x11FF, 0}, {0x1200, 2}, {0x3000, std::nullopt}}},
             LookUpCase{"the last address of the space",
                        {{0xFFFFF000, 0x1000, 0, 0}},
                        {{0xFFFFFFFF, 0}, {0xFFFFEFFF, std::nullopt}}},
         }) {
        SparseSource file(0x10000);
        WriteHeaders(file, 0x40, kOptionalSize, c.sections, static_cast<std::uint16_t>(c.sections.size()));
        PeImage image = PeImage::ReadAsLoader(file);
        for (const auto& [rva, expected] : c.answers)
            EXPECT_EQ(image.SectionOfRva(rva), expected) << c.what << ": address 0x" << std::hex << rva;
    }
}

// A .NET program of IL alone is PE32 on disk yet runs 64-bit on 64-bit Windows, unless its CLR header asks
// for a 32-bit process.
TEST(ProgramKind, IsAnyCpuDotNet_ByTheClrHeadersFlags)
{
    struct ClrCase {
        const char* what;
        std::uint32_t flags;
        bool anyCpu;
    };
    for (const ClrCase& c : {ClrCase{"IL only", 0x1, true}, ClrCase{"IL only, 32-bit required", 0x3, false},
                             ClrCase{"IL only, 32-bit preferred", 0x20001, false}, ClrCase{"mixed code", 0x0, false}}) {
        SparseSource file(0x800);
        WriteHeaders(file, 0x40, kOptionalSize, {{0x1000, 0x1000, 0x200, 0x400}}, 1);
        std::uint64_t clrEntry = 0x40 + 24 + pe::kOptionalDataDirectories + 8 * 14;
        file.Put32(clrEntry, 0x1000);
        file.Put32(clrEntry + 4, 72);
        file.Put32(0x400 + 16, c.flags);
        PeImage image = PeImage::ReadAsLoader(file);
        EXPECT_EQ(IsAnyCpuDotNet(image, file), c.anyCpu) << c.what;
        EXPECT_EQ(DescribeProgram(image, file), "a .NET program") << c.what;
    }
}
