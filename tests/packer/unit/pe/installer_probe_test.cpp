// Finding the installer whose facts decide the execution level, in an archive made elsewhere; and what a
// setup.exe and a bundle say of their manifests when a resource's stored size is only a claim: a manifest
// entry of 1.34 GB in a sparse section is judged by its size, not read.
#include <gtest/gtest.h>

#include "packer/io/progress.h"
#include "packer/pe/bundle_facts.h"
#include "packer/pe/installer_probe.h"
#include "packer/pe/resource_types.h"
#include "fixtures/pe_fixture.h"
#include "fixtures/raw_archive.h"
#include "fixtures/sparse_image.h"

namespace sfxpack {
namespace {

using Kind = InstallerFacts::Kind;

InstallerFacts ProbeArchive(const std::vector<std::uint8_t>& bytes)
{
    MemorySource file("archive.bin", bytes);
    return ProbeArchiveInstaller(file, *CodePage::Open(932));
}

std::string Program()
{
    std::vector<std::uint8_t> stub = fixture::BuildStub({fixture::LauncherLikeResources()});
    return std::string(stub.begin(), stub.end());
}

TEST(InstallerProbe, ArchiveInstaller_IsTheTopLevelSetupExeInAnyCaseReadWhereItLies)
{
    EXPECT_EQ(ProbeArchive(RawArchive().Entry("readme.txt", "text").Entry("SETUP.EXE", Program()).Bytes()).kind,
              Kind::Pe32);
    EXPECT_EQ(ProbeArchive(RawArchive().Entry("setup.exe", "not a program").Entry("b", Program()).Bytes()).kind,
              Kind::NotPe)
        << "the bytes read must be setup.exe's own, not those of the entry behind it";
    EXPECT_EQ(ProbeArchive(RawArchive().Entry("sub\\setup.exe", Program()).Bytes()).kind, Kind::Missing)
        << "only setup.exe at the top is started";
}

TEST(InstallerProbe, NoInstallerFile_IsMissing)
{
    EXPECT_EQ(ProbeInstallerFile(std::nullopt).kind, Kind::Missing);
}

constexpr std::uint32_t kRsrcRva = 0x1000;
constexpr std::uint32_t kRsrcAt = 0x400;
constexpr std::uint32_t kClaimed = 0x50000000;  // 1.34 GB
constexpr std::uint64_t kMostReadAtOnce = 4 * 1024 * 1024;

// A program whose only section, .rsrc, holds a manifest that claims the rest of it.
fixture::SparseSource ClaimingProgram()
{
    fixture::SparseSource file(std::uint64_t{kRsrcAt} + kClaimed + 0x100);
    fixture::WriteHeaders(file, 0x40, fixture::kOptionalSize, {{kRsrcRva, kClaimed + 0x100, kClaimed + 0x100, kRsrcAt}},
                          1, {kRsrcRva, 0x100});
    file.Put(kRsrcAt, fixture::OneResource(kResourceTypeManifest, 1, 1033, kRsrcRva + 0x100, kClaimed));
    return file;
}

TEST(InstallerProbe, ManifestClaimingAGigabyte_IsBeyondTheLimitsUnread)
{
    fixture::SparseSource file = ClaimingProgram();
    InstallerFacts facts = ProbeInstaller(&file);
    EXPECT_EQ(facts.manifest, InstallerFacts::Manifest::BeyondLimits) << facts.problem;
    EXPECT_NE(facts.problem.find(std::to_string(kClaimed) + " bytes long"), std::string::npos) << facts.problem;
    EXPECT_LT(file.LargestRead(), kMostReadAtOnce) << "the manifest was read before its size was checked";
}

TEST(BundleFacts, ManifestClaimingAGigabyte_IsUnreadableUnread)
{
    fixture::SparseSource file = ClaimingProgram();
    ProgressListener quiet;
    BundleFacts facts = ReadBundleFacts(file, quiet);
    EXPECT_EQ(facts.executionLevel, "unreadable");
    EXPECT_LT(file.LargestRead(), kMostReadAtOnce) << "the manifest was read before its size was checked";
}

}  // namespace
}  // namespace sfxpack

