// Rebuilding a stub's resource section around the archive, on stubs laid out in the ways a linker may.
#include <gtest/gtest.h>

#include "common/archive_layout.h"
#include "common/little_endian.h"
#include "packer/pe/bundle_writer.h"
#include "packer/base/fault.h"
#include "packer/pe/pe_checksum.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/resource_tree.h"
#include "fixtures/bytes_archive.h"
#include "fixtures/pe_fixture.h"

using namespace sfxpack;
using fixture::Behind;
using fixture::BytesArchive;
using fixture::StubLayout;

namespace {

std::vector<std::uint8_t> SomeArchive(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

struct Built {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> warnings;
};

Built Pack(const std::vector<std::uint8_t>& stub, const std::vector<std::uint8_t>& archive, std::uint32_t stamp = 1234)
{
    Built built;
    MemorySource source("stub.exe", stub);
    BundleWriter writer(source, static_cast<std::uint32_t>(archive.size()),
                        [&](const std::string&, const std::string& message) { built.warnings.push_back(message); });
    MemorySink sink;
    BytesArchive stream(archive);
    writer.Write(sink, stream, stamp);
    built.bytes = sink.Bytes();
    EXPECT_EQ(built.bytes.size(), writer.BundleSize()) << "the announced size differs from what was written";
    return built;
}

const Section* SectionNamed(const PeImage& image, const std::string& name)
{
    for (const Section& section : image.Sections())
        if (section.name == name)
            return &section;
    return nullptr;
}

std::vector<std::uint8_t> ResourceBytes(const PeImage& image, const ByteSource& file, const ResourceEntry& entry)
{
    return file.Read(*image.FileOffsetOf(entry.dataRva, entry.size), entry.size);
}

std::uint32_t Field32(const std::vector<std::uint8_t>& bytes, std::size_t at) { return ReadLe32(&bytes[at]); }

// The checksum of the file as Windows computes it: with the checksum field itself read as zero.
std::uint32_t ChecksumOf(std::vector<std::uint8_t> bytes, const PeImage& image)
{
    WriteLe32(&bytes[image.ChecksumOffset()], 0);
    PeChecksum checksum;
    checksum.Add(bytes);
    return checksum.Finish();
}

std::string FaultOf(const std::vector<std::uint8_t>& stub)
{
    try {
        Pack(stub, SomeArchive(100));
    } catch (const Fault& fault) {
        return fault.what();
    }
    return "";
}

}  // namespace

TEST(BundleWriter, RelocationsBehindResources_MoveWithTheirDirectoryAndStayByteForByte)
{
    std::vector<std::uint8_t> stub = fixture::BuildStub({fixture::LauncherLikeResources()});
    MemorySource stubSource("stub", stub);
    PeImage before = PeImage::Read(stubSource);
    std::vector<std::uint8_t> archive = SomeArchive(70000);
    Built built = Pack(stub, archive);
    MemorySource bundle("bundle", built.bytes);
    PeImage after = PeImage::Read(bundle);

    const Section* oldReloc = SectionNamed(before, ".reloc");
    const Section* newReloc = SectionNamed(after, ".reloc");
    const Section* newRsrc = SectionNamed(after, ".rsrc");
    ASSERT_TRUE(oldReloc && newReloc && newRsrc);
    EXPECT_EQ(newReloc->virtualAddress, AlignUp(newRsrc->virtualAddress + newRsrc->virtualSize, fixture::kSectionAlignment))
        << ".reloc must start right behind the grown resources";
    EXPECT_GT(newReloc->virtualAddress, oldReloc->virtualAddress);
    EXPECT_EQ(after.Directory(pe::kBaseRelocationDirectory).rva, newReloc->virtualAddress)
        << "the base relocation directory must follow its section";
    EXPECT_EQ(after.Directory(pe::kBaseRelocationDirectory).size, before.Directory(pe::kBaseRelocationDirectory).size);
    EXPECT_EQ(bundle.Read(newReloc->pointerToRawData, newReloc->sizeOfRawData),
              stubSource.Read(oldReloc->pointerToRawData, oldReloc->sizeOfRawData));
    EXPECT_EQ(after.SizeOfImage(), AlignUp(newReloc->virtualAddress + newReloc->virtualSize, fixture::kSectionAlignment));
    const Section* text = SectionNamed(after, ".text");
    EXPECT_EQ(bundle.Read(text->pointerToRawData, text->sizeOfRawData),
              stubSource.Read(text->pointerToRawData, text->sizeOfRawData))
        << "sections in front of the resources are copied unchanged";
}

TEST(BundleWriter, Resources_KeptByteForByteWithArchiveAddedInJapanese)
{
    std::vector<fixture::Resource> resources = fixture::LauncherLikeResources();
    Built built = Pack(fixture::BuildStub({resources}), SomeArchive(5000));
    MemorySource bundle("bundle", built.bytes);
    PeImage image = PeImage::Read(bundle);
    ResourceTree tree = ReadResourceTree(image, bundle);

    ASSERT_EQ(tree.entries.size(), resources.size() + 1);
    for (const fixture::Resource& expected : resources) {
        auto found = std::find_if(tree.entries.begin(), tree.entries.end(), [&](const ResourceEntry& entry) {
            return entry.type == expected.type && entry.name == expected.name && entry.language == expected.language;
        });
        ASSERT_NE(found, tree.entries.end()) << "resource " << expected.type.Shown() << "/" << expected.name.Shown() << " is lost";
        EXPECT_EQ(ResourceBytes(image, bundle, *found), expected.bytes) << expected.name.Shown() << " changed";
    }
    auto archive = std::find_if(tree.entries.begin(), tree.entries.end(), IsArchiveResource);
    ASSERT_NE(archive, tree.entries.end());
    EXPECT_EQ(archive->language, ARCHIVE_RESOURCE_LANGUAGE);
    EXPECT_EQ(ResourceBytes(image, bundle, *archive), SomeArchive(5000));
    EXPECT_EQ(image.Directory(pe::kResourceDirectory).size, SectionNamed(image, ".rsrc")->virtualSize);
}

TEST(BundleWriter, Checksum_MatchesTheWrittenFile)
{
    Built built = Pack(fixture::BuildStub({fixture::LauncherLikeResources()}), SomeArchive(3333));
    MemorySource bundle("bundle", built.bytes);
    PeImage image = PeImage::Read(bundle);
    EXPECT_EQ(image.Checksum(), ChecksumOf(built.bytes, image));
    EXPECT_NE(image.Checksum(), 0u);
}

TEST(BundleWriter, HeaderTotals_FollowTheGrownSection)
{
    std::vector<std::uint8_t> stub = fixture::BuildStub({fixture::LauncherLikeResources()});
    Built built = Pack(stub, SomeArchive(100000), 0x5EED);
    MemorySource stubSource("stub", stub), bundle("bundle", built.bytes);
    PeImage before = PeImage::Read(stubSource), after = PeImage::Read(bundle);
    std::uint32_t grown = SectionNamed(after, ".rsrc")->sizeOfRawData - SectionNamed(before, ".rsrc")->sizeOfRawData;
    std::size_t initialized = after.OptionalHeaderOffset() + pe::kOptionalSizeOfInitializedData;
    EXPECT_EQ(Field32(built.bytes, initialized), Field32(stub, initialized) + grown);
    EXPECT_EQ(Field32(built.bytes, after.CoffOffset() + pe::kCoffTimeDateStamp), 0x5EEDu);
}

TEST(BundleWriter, ResourcesLast_GrowWithoutMovingAnything)
{
    std::vector<std::uint8_t> stub = fixture::BuildStub({fixture::LauncherLikeResources(), Behind::Nothing});
    Built built = Pack(stub, SomeArchive(9000));
    MemorySource stubSource("stub", stub), bundle("bundle", built.bytes);
    PeImage before = PeImage::Read(stubSource), after = PeImage::Read(bundle);
    EXPECT_EQ(SectionNamed(after, ".reloc")->virtualAddress, SectionNamed(before, ".reloc")->virtualAddress);
    EXPECT_EQ(after.Directory(pe::kBaseRelocationDirectory).rva, before.Directory(pe::kBaseRelocationDirectory).rva);
    const Section* rsrc = SectionNamed(after, ".rsrc");
    EXPECT_EQ(after.SizeOfImage(), AlignUp(rsrc->virtualAddress + rsrc->virtualSize, fixture::kSectionAlignment));
    EXPECT_EQ(built.bytes.size(), rsrc->pointerToRawData + std::uint64_t{rsrc->sizeOfRawData});
}

// Wine maps a section from the file only when it starts on a page of the file; below a mebibyte the
// padding is not worth it.
TEST(BundleWriter, LargeArchive_MovesTheResourcesToAPageOfTheFileAndKeepsEverythingElse)
{
    std::vector<std::uint8_t> stub = fixture::BuildStub({fixture::LauncherLikeResources()});
    MemorySource stubSource("stub", stub);
    PeImage before = PeImage::Read(stubSource);
    std::uint32_t oldStart = SectionNamed(before, ".rsrc")->pointerToRawData;
    ASSERT_NE(oldStart % 0x1000, 0u) << "the fixture must leave .rsrc off a page boundary for this to show anything";

    for (std::size_t length : {std::size_t{(1 << 20) - 1}, std::size_t{1 << 20}}) {
        SCOPED_TRACE("archive of " + std::to_string(length) + " bytes");
        std::vector<std::uint8_t> archive = SomeArchive(length);
        Built built = Pack(stub, archive);
        MemorySource bundle("bundle", built.bytes);
        PeImage after = PeImage::Read(bundle);
        const Section* rsrc = SectionNamed(after, ".rsrc");
        const Section* reloc = SectionNamed(after, ".reloc");
        ASSERT_TRUE(rsrc && reloc);
        std::uint32_t expectedStart = length < (1 << 20) ? oldStart : (oldStart + 0xFFF) / 0x1000 * 0x1000;
        EXPECT_EQ(rsrc->pointerToRawData, expectedStart);
        EXPECT_EQ(reloc->pointerToRawData, rsrc->pointerToRawData + rsrc->sizeOfRawData);
        EXPECT_EQ(bundle.Read(reloc->pointerToRawData, reloc->sizeOfRawData),
                  stubSource.Read(SectionNamed(before, ".reloc")->pointerToRawData, reloc->sizeOfRawData));
        EXPECT_EQ(bundle.Read(0, oldStart).size(), oldStart);
        std::vector<std::uint8_t> front = bundle.Read(before.SizeOfHeaders(), oldStart - before.SizeOfHeaders());
        EXPECT_EQ(front, stubSource.Read(before.SizeOfHeaders(), oldStart - before.SizeOfHeaders()))
            << "what lies in front of the resources is copied unchanged";
        EXPECT_EQ(bundle.Read(oldStart, expectedStart - oldStart), std::vector<std::uint8_t>(expectedStart - oldStart))
            << "the padding must be zeros";
        std::size_t initialized = after.OptionalHeaderOffset() + pe::kOptionalSizeOfInitializedData;
        EXPECT_EQ(Field32(built.bytes, initialized),
                  Field32(stub, initialized) + rsrc->sizeOfRawData - SectionNamed(before, ".rsrc")->sizeOfRawData)
            << "padding is not section data";

        ResourceTree tree = ReadResourceTree(after, bundle);
        auto stored = std::find_if(tree.entries.begin(), tree.entries.end(), IsArchiveResource);
        ASSERT_NE(stored, tree.entries.end());
        EXPECT_EQ(ResourceBytes(after, bundle, *stored), archive);
        EXPECT_EQ(after.Checksum(), ChecksumOf(built.bytes, after));
    }
}

TEST(BundleWriter, RepackingABundle_ReplacesItsArchiveAndCanShrinkIt)
{
    Built first = Pack(fixture::BuildStub({fixture::LauncherLikeResources()}), SomeArchive(50000));
    Built second = Pack(first.bytes, fixture::Bytes("small"));
    MemorySource bundle("bundle", second.bytes);
    PeImage image = PeImage::Read(bundle);
    ResourceTree tree = ReadResourceTree(image, bundle);
    EXPECT_EQ(std::count_if(tree.entries.begin(), tree.entries.end(), IsArchiveResource), 1)
        << "the old archive must be replaced, not kept beside the new one";
    auto archive = std::find_if(tree.entries.begin(), tree.entries.end(), IsArchiveResource);
    EXPECT_EQ(ResourceBytes(image, bundle, *archive), fixture::Bytes("small"));
    EXPECT_LT(second.bytes.size(), first.bytes.size());
    const Section* rsrc = SectionNamed(image, ".rsrc");
    EXPECT_EQ(SectionNamed(image, ".reloc")->virtualAddress,
              AlignUp(rsrc->virtualAddress + rsrc->virtualSize, fixture::kSectionAlignment));
}

TEST(BundleWriter, ArchiveInAnotherLanguage_IsReplacedByTheJapaneseOne)
{
    std::vector<fixture::Resource> resources = fixture::LauncherLikeResources();
    resources.push_back({ResourceId::Number(10), ArchiveResourceName(), 1033, fixture::Bytes("old archive")});
    Built built = Pack(fixture::BuildStub({resources}), fixture::Bytes("new"));
    MemorySource bundle("bundle", built.bytes);
    ResourceTree tree = ReadResourceTree(PeImage::Read(bundle), bundle);
    ASSERT_EQ(std::count_if(tree.entries.begin(), tree.entries.end(), IsArchiveResource), 1);
    EXPECT_EQ(std::find_if(tree.entries.begin(), tree.entries.end(), IsArchiveResource)->language, 1041);
}

TEST(BundleWriter, NamedResources_StaySortedForTheLoadersSearch)
{
    std::vector<fixture::Resource> resources = {
        {ResourceId::Name(u"MYTYPE"), ResourceId::Number(1), 1041, fixture::Bytes("named type")},
        {ResourceId::Number(10), ResourceId::Name(u"AAA"), 1041, fixture::Bytes("first")},
        {ResourceId::Number(10), ResourceId::Name(u"ZZZ"), 1041, fixture::Bytes("last")},
        {ResourceId::Number(10), ResourceId::Number(5), 1041, fixture::Bytes("numbered")},
    };
    Built built = Pack(fixture::BuildStub({resources}), fixture::Bytes("archive"));
    MemorySource bundle("bundle", built.bytes);
    PeImage image = PeImage::Read(bundle);
    ResourceTree tree = ReadResourceTree(image, bundle);
    std::vector<std::string> order;
    for (const ResourceEntry& entry : tree.entries)
        order.push_back(entry.type.Shown() + "/" + entry.name.Shown());
    EXPECT_EQ(order, (std::vector<std::string>{"\"MYTYPE\"/1", "10/\"AAA\"", "10/\"ARCDATA\"", "10/\"ZZZ\"", "10/5"}));
    auto last = std::find_if(tree.entries.begin(), tree.entries.end(),
                             [](const ResourceEntry& entry) { return entry.name.Shown() == "\"ZZZ\""; });
    ASSERT_NE(last, tree.entries.end());
    EXPECT_EQ(ResourceBytes(image, bundle, *last), fixture::Bytes("last"));
}

TEST(BundleWriter, SignedStub_LosesItsSignatureWithAWarning)
{
    Built built = Pack(fixture::BuildStub({fixture::LauncherLikeResources(), Behind::Relocations, true}), SomeArchive(10));
    MemorySource bundle("bundle", built.bytes);
    PeImage image = PeImage::Read(bundle);
    EXPECT_FALSE(image.Directory(pe::kSecurityDirectory).Present());
    EXPECT_EQ(built.bytes.size(), image.EndOfSections()) << "the certificate bytes must not be carried over";
    ASSERT_EQ(built.warnings.size(), 1u);
    EXPECT_NE(built.warnings[0].find("signature"), std::string::npos) << built.warnings[0];
    EXPECT_NE(built.warnings[0].find("sign the bundle afterwards"), std::string::npos) << built.warnings[0];
}

TEST(BundleWriter, UnsignedStub_GivesNoWarning)
{
    EXPECT_TRUE(Pack(fixture::BuildStub({fixture::LauncherLikeResources()}), SomeArchive(10)).warnings.empty());
}

struct RefusedLayout {
    const char* description;
    StubLayout layout;
    const char* expected;
};

void PrintTo(const RefusedLayout& refused, std::ostream* out) { *out << refused.description; }

class BundleWriterRefuses : public testing::TestWithParam<RefusedLayout> {};

TEST_P(BundleWriterRefuses, StubLayoutThatCannotBeRebuilt)
{
    std::string fault = FaultOf(fixture::BuildStub(GetParam().layout));
    EXPECT_NE(fault.find(GetParam().expected), std::string::npos) << GetParam().description << ": got '" << fault << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BundleWriterRefuses,
    testing::Values(
        RefusedLayout{"code points into a section behind the resources",
                      {fixture::LauncherLikeResources(), Behind::ReferencedData}, "refers to section .data by address"},
        RefusedLayout{"code behind the resources", {fixture::LauncherLikeResources(), Behind::Code}, "holds code"},
        RefusedLayout{"nothing shows what refers to a section behind the resources",
                      {fixture::LauncherLikeResources(), Behind::UnrelocatedData}, "has no base relocations"},
        RefusedLayout{"the resource section holds other data too",
                      {fixture::LauncherLikeResources(), Behind::Relocations, false, true}, "together with other data"}));

TEST(BundleWriter, NotAPe32Image_IsRefusedWithTheReason)
{
    std::vector<std::uint8_t> stub = fixture::BuildStub({fixture::LauncherLikeResources()});
    std::vector<std::uint8_t> pe64 = stub;
    WriteLe16(&pe64[0x40 + 24], 0x20B);
    std::vector<std::uint8_t> noSignature = stub;
    noSignature[0x40] = 'X';
    std::vector<std::uint8_t> cut(stub.begin(), stub.begin() + 0x500);
    EXPECT_NE(FaultOf(pe64).find("not PE32"), std::string::npos);
    EXPECT_NE(FaultOf(noSignature).find("no \"PE\" signature"), std::string::npos);
    EXPECT_NE(FaultOf(cut).find("lies beyond the end of the file"), std::string::npos);
    EXPECT_NE(FaultOf(fixture::Bytes("plain text, not a program")).find("too short"), std::string::npos);
}

TEST(BundleWriter, ResourcesUpToTheLimitWithTheArchive_AreWrittenAndOneMoreRefused)
{
    // With the archive the bundle holds exactly the most resources the readers take, and it reads back.
    Built built = Pack(fixture::BuildStub({fixture::LauncherLikeResourcesNumbering(kMaxResources - 1)}), SomeArchive(100));
    MemorySource bundle("bundle.exe", built.bytes);
    EXPECT_EQ(ReadResourceTree(PeImage::ReadAsLoader(bundle), bundle).entries.size(), kMaxResources);

    std::string refused = FaultOf(fixture::BuildStub({fixture::LauncherLikeResourcesNumbering(kMaxResources)}));
    EXPECT_NE(refused.find("with it the bundle would hold 65537 resources, more than the 65536 a bundle may hold"),
              std::string::npos)
        << (refused.empty() ? "a bundle of 65537 resources was written" : refused);
}
