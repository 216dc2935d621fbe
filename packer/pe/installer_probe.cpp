#include "packer/pe/installer_probe.h"

#include "packer/archive/archive_reader.h"
#include "packer/archive/installer_name.h"
#include "packer/base/fault.h"
#include "packer/pe/manifest_rules.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/program_kind.h"
#include "packer/pe/resource_tree.h"
#include "packer/pe/resource_types.h"

namespace sfxpack {

InstallerFacts ProbeInstaller(const ByteSource* setup)
{
    using Kind = InstallerFacts::Kind;
    InstallerFacts facts;
    if (!setup)
        return facts;
    std::optional<PeImage> image;
    std::optional<ResourceTree> tree;
    try {
        image = PeImage::ReadAsLoader(*setup);
        // CreateProcess starts no DLL, console or not.
        facts.console =
            image->Subsystem() == pe::kSubsystemWindowsConsole && (image->Characteristics() & pe::kDll) == 0;
        tree = ReadResourceTree(*image, *setup);
    } catch (const Fault& fault) {
        // A program whose headers or resources are beyond us is still a program: Windows judges it by its
        // machine, and only a file that does not start as a program at all is none.
        std::optional<std::uint16_t> machine = PeImage::MachineOf(*setup);
        facts.problem = fault.what();
        if (machine == pe::kMachineI386)
            facts.kind = Kind::Pe32;
        else if (machine == pe::kMachineAmd64 || machine == pe::kMachineArm64)
            facts.kind = Kind::Pe64;
        else {
            facts.kind = Kind::NotPe;
            return facts;
        }
        facts.manifest = InstallerFacts::Manifest::Unreadable;
        return facts;
    }
    facts.kind = image->Is64Bit() ? Kind::Pe64 : Kind::Pe32;
    if (std::optional<std::string> why = WhyCreateProcessCannotStart(*image))
        facts.cannotStart = *why;
    facts.anyCpu = IsAnyCpuDotNet(*image, *setup);
    // Any language of manifest 1: the loader takes the first it finds, and a program carries one.
    for (const ResourceEntry& entry : tree->entries) {
        if (entry.type != ResourceId::Number(kResourceTypeManifest) || entry.name != ResourceId::Number(1))
            continue;
        std::optional<std::uint64_t> at = image->FileOffsetOf(entry.dataRva, entry.size);
        if (!at) {
            facts.manifest = InstallerFacts::Manifest::Malformed;
            facts.problem = "lies outside the file";
            return facts;
        }
        RequestedLevel requested = ReadRequestedLevel(*setup, *at, entry.size);
        facts.manifest = requested.manifest;
        facts.level = requested.level;
        facts.problem = requested.problem;
        facts.uiAccess = requested.uiAccess;
        return facts;
    }
    return facts;
}

InstallerFacts ProbeInstallerFile(const std::optional<std::string>& path)
{
    if (!path)
        return ProbeInstaller(nullptr);
    FileSource setup(*path);
    return ProbeInstaller(&setup);
}

InstallerFacts ProbeArchiveInstaller(const ByteSource& archiveFile, const CodePage& codePage)
{
    ArchiveScan scan = ScanArchive({archiveFile, 0, archiveFile.Size()}, codePage);
    for (const StoredEntry& entry : scan.entries)
        if (IsInstallerName(entry.name)) {
            SliceSource setup(archiveFile.Name() + ": setup.exe", archiveFile, entry.dataOffset, entry.dataSize);
            return ProbeInstaller(&setup);
        }
    return ProbeInstaller(nullptr);
}

}  // namespace sfxpack
