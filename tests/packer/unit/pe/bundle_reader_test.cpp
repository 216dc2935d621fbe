// Finding the archive in a bundle and checking the image around it, as list, extract and verify do.
#include <gtest/gtest.h>

#include "common/little_endian.h"
#include "packer/base/fault.h"
#include "packer/pe/bundle_reader.h"
#include "packer/pe/bundle_writer.h"
#include "packer/pe/pe_image.h"
#include "fixtures/bytes_archive.h"
#include "fixtures/pe_fixture.h"

using namespace sfxpack;
using fixture::BytesArchive;

namespace {

const std::vector<std::uint8_t> kArchive = fixture::Bytes("an archive of 29 bytes, as is");

std::vector<std::uint8_t> Bundle()
{
    std::vector<std::uint8_t> stub = fixture::BuildStub({fixture::LauncherLikeResources()});
    MemorySource source("stub.exe", stub);
    BundleWriter writer(source, static_cast<std::uint32_t>(kArchive.size()),
                        [](const std::string&, const std::string&) {});
    MemorySink sink;
    BytesArchive archive(kArchive);
    writer.Write(sink, archive, 1234);
    return sink.Bytes();
}

std::string FaultOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const Fault& fault) {
        EXPECT_EQ(fault.subject(), "b.exe") << "the fault names the bundle";
        return fault.what();
    }
    return "";
}

}  // namespace

TEST(BundleReader, LocateArchive_FindsTheArchiveBytesWhereTheLoaderWould)
{
    std::vector<std::uint8_t> bytes = Bundle();
    MemorySource bundle("b.exe", bytes);
    BundleArchive found = LocateArchive(bundle);
    EXPECT_EQ(found.size, kArchive.size());
    EXPECT_EQ(found.language, 1041);
    EXPECT_EQ(bundle.Read(found.fileOffset, found.size), kArchive) << "at file offset " << found.fileOffset;
}

TEST(BundleReader, LocateArchive_RefusesAStubWithoutOneOrWithOneInTwoLanguages)
{
    std::vector<std::uint8_t> stub = fixture::BuildStub({fixture::LauncherLikeResources()});
    EXPECT_EQ(FaultOf([&] { LocateArchive(MemorySource("b.exe", stub)); }),
              "carries no ARCDATA resource, so it is a launcher without an archive, not a bundle");

    std::vector<fixture::Resource> resources = fixture::LauncherLikeResources();
    for (std::uint16_t language : {1033, 1041})  // type 10 sorts behind the launcher's 3, 5 and 6
        resources.push_back({ArchiveResourceType(), ArchiveResourceName(), language, kArchive});
    std::vector<std::uint8_t> twice = fixture::BuildStub({resources});
    EXPECT_EQ(FaultOf([&] { LocateArchive(MemorySource("b.exe", twice)); }),
              "carries ARCDATA in languages 1033 and 1041; the launcher could find either");
}

TEST(BundleReader, Checksum_HoldsAsWrittenAndTellsCorruptionFromNone)
{
    std::vector<std::uint8_t> bytes = Bundle();
    std::uint32_t field = PeImage::ReadAsLoader(MemorySource("b.exe", bytes)).ChecksumOffset();
    ProgressListener quiet;
    ChecksumReading sound = ReadChecksum(MemorySource("b.exe", bytes), quiet);
    EXPECT_EQ(sound.offset, field);
    EXPECT_NE(sound.stored, 0u);
    EXPECT_FALSE(ChecksumProblem(sound)) << *ChecksumProblem(sound);
    EXPECT_NO_THROW(CheckBundleImage(MemorySource("b.exe", bytes), quiet));

    std::vector<std::uint8_t> corrupted = bytes;
    corrupted.back() ^= 0x01;
    ChecksumReading bad = ReadChecksum(MemorySource("b.exe", corrupted), quiet);
    EXPECT_FALSE(CarriesNoChecksum(bad));
    ASSERT_TRUE(ChecksumProblem(bad));
    EXPECT_EQ(ChecksumProblem(bad)->rfind("is corrupted: the checksum at file offset " + std::to_string(field), 0), 0u)
        << *ChecksumProblem(bad);
    EXPECT_NE(FaultOf([&] { CheckBundleImage(MemorySource("b.exe", corrupted), quiet); }).find("is corrupted"),
              std::string::npos);

    std::vector<std::uint8_t> none = bytes;
    WriteLe32(&none[field], 0);
    EXPECT_TRUE(CarriesNoChecksum(ReadChecksum(MemorySource("b.exe", none), quiet)));
    EXPECT_EQ(FaultOf([&] { CheckBundleImage(MemorySource("b.exe", none), quiet); }),
              "carries no checksum, so its contents cannot be checked (--allow-no-checksum accepts it)");
    EXPECT_NO_THROW(CheckBundleImage(MemorySource("b.exe", none), quiet, {true}))
        << "a bundle of another producer may carry none";
}

TEST(BundleReader, CheckBundleImage_RefusesAnImageSizeThatDoesNotCoverTheSections)
{
    std::vector<std::uint8_t> bytes = Bundle();
    PeImage image = PeImage::ReadAsLoader(MemorySource("b.exe", bytes));
    std::size_t optional = ReadLe32(&bytes[0x3C]) + 24;
    std::vector<std::uint8_t> shortImage = bytes;
    WriteLe32(&shortImage[optional + 56], image.SizeOfImage() - 0x1000);
    ProgressListener quiet;
    EXPECT_NE(FaultOf([&] {
                  CheckBundleImage(MemorySource("b.exe", shortImage), quiet);
              }).find("is not a sound PE image: SizeOfImage is "),
              std::string::npos);
}
