// sfxpack's PE and archive readers over any file, the way `list` and `verify` call them, under code pages
// 932 and 1252; and the same bytes read as an archive file of their own, as `embed` checks one; as a
// bundle whose identity `info` reports, as a payload's setup.exe, and as a maker's .ico or manifest.
//
// A fault in the input must come out as a sfxpack::Fault: any other exception, a crash, a sanitizer
// report, a hang or an allocation beyond libFuzzer's limit is a finding. Beyond that:
//   - the packer's layout reading agrees with the launcher's (the plain reading in archive_model.h): it
//     accepts exactly the archives the launcher unpacks whole whose TotalLength is the resource's size,
//     so what `verify` passes the launcher can unpack, and it reads the same entries before a fault;
//   - checking the names as well never admits more entries than reading the layout alone.
#include "packer/archive/archive_reader.h"
#include "packer/pe/bundle_facts.h"
#include "packer/pe/bundle_reader.h"
#include "packer/pe/icon_file.h"
#include "packer/pe/installer_probe.h"
#include "packer/pe/manifest_rules.h"
#include "packer/pe/version_resource.h"
#include "packer/io/byte_source.h"
#include "packer/payload/code_page.h"
#include "packer/base/fault.h"
#include "packer/io/file_time.h"
#include "packer/io/progress.h"

#include "archive_model.h"
#include "fuzz_check.h"

#include <cstdint>
#include <optional>
#include <string>

using namespace sfxpack;

namespace {

const CodePage& CodePageNumbered(unsigned number)
{
    static const CodePage shiftJis = *CodePage::Open(932);
    static const CodePage western = *CodePage::Open(1252);
    return number == 932 ? shiftJis : western;
}

// What `list` prints for each entry and for the fault, built and thrown away.
void ShowListing(const ArchiveScan& scan, const CodePage& codePage, std::uint64_t base)
{
    for (const StoredEntry& entry : scan.entries) {
        (void)codePage.Decode(entry.name);
        (void)FormatFileTime(entry.lastWriteTime);
        (void)ShownName(entry.name, codePage);
    }
    if (scan.fault)
        (void)DescribeFault(*scan.fault, base);
}

// The packer's reading of the layout against the launcher's, as archive_model.h has it: the packer accepts
// exactly the archives the launcher unpacks whole whose TotalLength is the resource's size, and reads
// the same entries in front of the first fault.
void CheckLayoutAgrees(const ArchiveScan& layout, const std::uint8_t* bytes, std::uint64_t size)
{
    model::Walk walk = model::WalkArchive(bytes, size);
    bool sized = size >= 4 && model::Le(bytes, 4) == size;
    bool accepted = sized && (size == 4 || walk.allWellFormed);
    FUZZ_CHECK(!layout.fault == accepted, layout.fault ? "the packer refuses an archive the launcher unpacks: " +
                                                             layout.fault->what
                                                       : "the packer passes an archive the launcher refuses");
    if (!sized)
        return;
    FUZZ_CHECK(layout.entries.size() == walk.entries.size(),
               "the packer reads " + std::to_string(layout.entries.size()) + " entries before the fault, the launcher " +
                   std::to_string(walk.entries.size()));
    for (std::size_t i = 0; i < walk.entries.size(); ++i) {
        const StoredEntry& read = layout.entries[i];
        const model::Entry& expected = walk.entries[i];
        FUZZ_CHECK(read.offset == expected.offset && read.name == expected.name &&
                       read.attributes == expected.attributes && read.dataSize == expected.dataSize &&
                       read.lastWriteTime == (std::uint64_t{expected.timeHigh} << 32 | expected.timeLow) &&
                       read.dataOffset == expected.dataOffset,
                   "entry " + std::to_string(i + 1) + " is read differently by the packer and the launcher");
    }
}

// Layout alone against layout and names: the name checks only ever stop the walk earlier.
void CheckScansAgree(const ArchiveScan& layout, const ArchiveScan& checked)
{
    FUZZ_CHECK(checked.entries.size() <= layout.entries.size(), "the name check admits more entries than the layout");
    if (!checked.fault)
        FUZZ_CHECK(!layout.fault && checked.entries.size() == layout.entries.size(),
                   "the name check passes an archive whose layout is broken");
}

// What list and verify read of a bundle's archive; verify goes on to the names only when the image
// itself is sound, as it stops there otherwise.
void ListAndVerify(const ByteSource& bundle, const BundleArchive& archive, bool imageSound, const CodePage& codePage,
                   const std::uint8_t* bytes)
{
    try {
        ArchivePlace place{bundle, archive.fileOffset, archive.size};
        ArchiveScan layout = ScanArchive(place, codePage);
        ShowListing(layout, codePage, archive.fileOffset);
        CheckLayoutAgrees(layout, bytes + archive.fileOffset, archive.size);
        if (!imageSound)
            return;
        ArchiveScan checked = CheckArchive(place, codePage);
        if (checked.fault)
            (void)DescribeFault(*checked.fault, archive.fileOffset);
        CheckScansAgree(layout, checked);
    } catch (const Fault&) {
    }
}

// An archive file of its own, as embed checks one before it goes into a bundle.
void CheckArchiveFile(const ByteSource& file, const CodePage& codePage, const std::uint8_t* bytes)
{
    try {
        ArchiveScan layout = ScanArchive({file, 0, file.Size()}, codePage);
        ShowListing(layout, codePage, 0);
        CheckLayoutAgrees(layout, bytes, file.Size());
        ArchiveScan checked = CheckArchive({file, 0, file.Size()}, codePage);
        ShowListing(checked, codePage, 0);
        CheckScansAgree(layout, checked);
    } catch (const Fault&) {
    }
}

// What info and the execution-level decision read, and the checks of a maker's files: faults only as
// Fault or as a refusal, and the installer probe never throws at all (it decides from whatever it finds).
void ReadIdentity(const ByteSource& file, std::span<const std::uint8_t> bytes)
{
    try {
        ProgressListener quiet;
        (void)ReadBundleFacts(file, quiet);
    } catch (const Fault&) {
    }
    (void)ProbeInstaller(&file);
    (void)ParseIconFile(bytes);
    (void)ReadVersionResource(bytes);
    (void)MakersManifestProblem(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // libFuzzer hands over a heap block of exactly the input's size: a read past the file's end is reported.
    MemorySource file("fuzz input", {data, size});
    // Neither the image check nor finding the archive depends on the code page: each is done once.
    std::optional<BundleArchive> archive;
    try {
        archive = LocateArchive(file);
    } catch (const Fault&) {
    }
    bool imageSound = false;
    try {
        ProgressListener quiet;
        CheckBundleImage(file, quiet);
        imageSound = true;
    } catch (const Fault&) {
    }
    for (unsigned number : {932u, 1252u}) {
        const CodePage& codePage = CodePageNumbered(number);
        if (archive)
            ListAndVerify(file, *archive, imageSound, codePage, data);
        CheckArchiveFile(file, codePage, data);
    }
    ReadIdentity(file, {data, size});
    return 0;
}
