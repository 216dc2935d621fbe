// sfxpack info: what a bundle carries and how it presents itself, for people and (with --json) scripts.

#include "packer/archive/archive_reader.h"
#include "packer/archive/work_directory_room.h"
#include "packer/cli/commands.h"
#include "packer/cli/info_report.h"
#include "packer/io/sha256.h"
#include "packer/pe/bundle_facts.h"
#include "packer/cli/command_edge.h"
#include "packer/pe/bundle_reader.h"
#include "packer/io/standard_output.h"

namespace sfxpack {

namespace {

InfoValue TempPathTolerated(const std::vector<StoredEntry>& entries, const CodePage& codePage)
{
    std::vector<std::string> names;
    for (const StoredEntry& entry : entries)
        names.push_back(entry.name);
    std::optional<std::size_t> longest = BundleTempPathTolerated(names, codePage);
    return longest ? InfoValue(std::uint64_t{*longest}) : InfoValue(std::monostate{});
}

}  // namespace

// Gathers all facts into one field list before it prints anything, so a Fault thrown while reading
// leaves no partial report. A fault the scan hands back is different: the report still appears,
// and the exit code becomes 1.
int RunInfo(const CommandLine& line, Console& console)
{
    CodePage codePage = OpenCodePage(line.codePage);
    FileSource bundle(line.operands[0]);
    BundleArchive archive = LocateArchive(bundle);
    // Entries are used below even when scan.fault is set, so the counts and the longest name then
    // cover just what the scan returned.
    ArchiveScan scan = ScanArchive({bundle, archive.fileOffset, archive.size}, codePage);
    BundleFacts facts = ReadBundleFacts(bundle, console);

    std::uint64_t payloadBytes = 0;
    // Points into scan.entries, which must therefore not be changed until the fields are built. It
    // stays null for an archive without entries, and the fields below turn that into a null name
    // of 0 bytes.
    const StoredEntry* longest = nullptr;
    for (const StoredEntry& entry : scan.entries) {
        payloadBytes += entry.dataSize;
        // Length is counted in stored bytes, not in characters shown. The strict comparison keeps
        // the first of equals: with lengths 5, 9 and 9 the second entry is reported.
        if (!longest || entry.name.size() > longest->name.size())
            longest = &entry;
    }
    // The order here is the order of output in both forms. Counts are spelled std::uint64_t so
    // that each picks the count alternative of InfoValue, whatever integer type the call returns.
    std::vector<InfoField> fields = {
        {"file", "file", bundle.Name()},
        {"size", "size", std::uint64_t{bundle.Size()}},
        {"sha256", "SHA-256", Sha256Hex(bundle)},
        {"stub_size", "stub size (all but the archive)", std::uint64_t{bundle.Size() - archive.size}},
        {"entries", "entries", std::uint64_t{scan.entries.size()}},
        {"payload_bytes", "payload bytes", payloadBytes},
        {"longest_name", "longest stored name",
         longest ? InfoValue(ShownName(longest->name, codePage)) : InfoValue(std::monostate{})},
        {"longest_name_bytes", "longest stored name's bytes", std::uint64_t{longest ? longest->name.size() : 0}},
        {"longest_temp_path", "longest %TEMP% path tolerated (bytes)", TempPathTolerated(scan.entries, codePage),
         "any: without a setup.exe the bundle unpacks only into a folder named on its command line"},
        {"execution_level", "execution level", facts.executionLevel},
        {"icon_sizes", "icon sizes", IconSizes(facts.icons)},
        {"version", "version information",
         facts.version ? InfoValue(VersionPairs(*facts.version)) : InfoValue(std::monostate{})},
        // Every stored string, a name that appears twice included, which the object above cannot show.
        {"version_strings", "",
         facts.version ? InfoValue(InfoPairList{VersionPairs(*facts.version)}) : InfoValue(std::monostate{})},
        {"signed", "Authenticode signature", facts.signature},
        {"checksum_holds", "checksum holds", facts.checksumHolds},
        {"page_aligned", "archive's section page-aligned", facts.archiveSectionOnPage},
    };
    // The report is printed and flushed ahead of the error below, so the two keep this order when
    // both reach the same terminal.
    PrintOut(line.json ? InfoJson(fields) : InfoText(fields));
    FlushOut();
    if (scan.fault) {
        console.Error(bundle.Name(), DescribeFault(*scan.fault, archive.fileOffset));
        return 1;
    }
    return 0;
}

}  // namespace sfxpack
