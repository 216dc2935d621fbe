// Finding the installer whose facts decide the execution level, in an archive made elsewhere; and what a
// setup.exe and a bundle say of their manifests when a resource's stored size is only a claim: a manifest
// entry of 1.34 GB in a sparse section is judged by its size, not read.
#include <gtest/gtest.h>

#include "packer/io/progress.h"
#include "packer/pe/bundle_facts.h"
#include "common/little_endian.h"
#include "packer/pe/installer_probe.h"
#include "packer/pe/resource_types.h"
#include "fixtures/pe_fixture.h"
#include "fixtures/raw_archive.h"
#include "packer/pe/pe_image.h"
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

TEST(InstallerProbe, ConsoleProgram_IsToldFromItsSubsystemAndIsNoDll)
{
    struct Case {
        std::uint16_t subsystem;
        bool dll;
        bool console;
    };
    for (const Case& c : {Case{2, false, false}, Case{3, false, true}, Case{3, true, false}}) {
        fixture::StubLayout layout{fixture::LauncherLikeResources()};
        layout.subsystem = c.subsystem;
        std::vector<std::uint8_t> bytes = fixture::BuildStub(layout);
        if (c.dll)
            bytes[ReadLe32(bytes.data() + 0x3C) + 4 + 19] |= 0x20;  // IMAGE_FILE_DLL, in Characteristics' high byte
        MemorySource setup("setup.exe", bytes);
        InstallerFacts facts = ProbeInstaller(&setup);
        EXPECT_EQ(facts.kind, Kind::Pe32);
        EXPECT_EQ(facts.console, c.console) << "subsystem " << c.subsystem << (c.dll ? ", a DLL" : "");
    }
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

// What the execution-level decision learns from a payload's setup.exe: a program the loader would run is
// read as a program, with or without a manifest, however plainly or oddly it was linked.
using Manifest = InstallerFacts::Manifest;

namespace {

std::vector<std::uint8_t> InstallerManifest()
{
    return fixture::Bytes("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n"
                          "<assembly xmlns='urn:schemas-microsoft-com:asm.v1' manifestVersion='1.0'>\n"
                          "<trustInfo xmlns='urn:schemas-microsoft-com:asm.v3'><security><requestedPrivileges>"
                          "<requestedExecutionLevel level='highestAvailable' uiAccess='false'/>"
                          "</requestedPrivileges></security></trustInfo>\n</assembly>\n");
}

std::vector<std::uint8_t> SetupWithManifest()
{
    std::vector<fixture::Resource> resources = fixture::LauncherLikeResources();
    resources.push_back({ResourceId::Number(24), ResourceId::Number(1), 1033, InstallerManifest()});
    return fixture::BuildStub({resources, fixture::Behind::Nothing});
}

InstallerFacts Probe(const std::vector<std::uint8_t>& bytes)
{
    MemorySource setup("setup.exe", bytes);
    return ProbeInstaller(&setup);
}

}  // namespace

TEST(ProbeInstaller, ManifestWithALevel_GivesThatLevel)
{
    InstallerFacts facts = Probe(SetupWithManifest());
    EXPECT_EQ(facts.kind, Kind::Pe32);
    EXPECT_EQ(facts.manifest, Manifest::WithLevel) << facts.problem;
    EXPECT_EQ(facts.level, ExecutionLevel::HighestAvailable);
}

TEST(ProbeInstaller, ProgramWithoutSections_IsReadAsOneWithoutAManifest)
{
    InstallerFacts facts = Probe(fixture::WithoutSections(SetupWithManifest()));
    EXPECT_EQ(facts.kind, Kind::Pe32);
    EXPECT_EQ(facts.manifest, Manifest::None) << "taken for unreadable: " << facts.problem;
    EXPECT_EQ(facts.problem, "");
}

TEST(ProbeInstaller, ShortOptionalHeader_IsReadForTheDirectoriesItHolds)
{
    // Two directories held: the resource directory is not among them, whatever NumberOfRvaAndSizes says,
    // and the section table behind them is no resource directory.
    InstallerFacts facts = Probe(fixture::WithOptionalHeaderHolding(SetupWithManifest(), 2));
    EXPECT_EQ(facts.kind, Kind::Pe32);
    EXPECT_EQ(facts.manifest, Manifest::None) << facts.problem;
    facts = Probe(fixture::WithOptionalHeaderHolding(SetupWithManifest(), 3));
    EXPECT_EQ(facts.manifest, Manifest::WithLevel) << "the resource directory is the third: " << facts.problem;
}

TEST(ProbeInstaller, ManifestCutOffByTheEndOfTheFile_IsMalformedNotAFault)
{
    std::vector<std::uint8_t> bytes = SetupWithManifest();
    std::size_t manifestAt = 0;
    for (std::size_t at = 0; at + 5 <= bytes.size(); ++at)
        if (std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 5), "<?xml"))
            manifestAt = at;
    ASSERT_NE(manifestAt, 0u);
    bytes.resize(manifestAt + 40);  // its section's raw data still claims the rest
    InstallerFacts facts = Probe(bytes);
    EXPECT_EQ(facts.kind, Kind::Pe32);
    EXPECT_EQ(facts.manifest, Manifest::Malformed);
    EXPECT_EQ(facts.problem, "lies outside the file");
}

}  // namespace sfxpack

