// Finding the installer whose facts decide the execution level, in an archive made elsewhere.
#include <gtest/gtest.h>

#include "common/little_endian.h"
#include "packer/pe/installer_probe.h"
#include "fixtures/pe_fixture.h"
#include "fixtures/raw_archive.h"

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

}  // namespace
}  // namespace sfxpack
