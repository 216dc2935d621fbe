#include "packer/pe/bundle_writer.h"

#include "common/little_endian.h"
#include "packer/base/fault.h"
#include "packer/pe/pe_checksum.h"

namespace sfxpack {

namespace {

constexpr std::uint16_t kRelocationPadding = 0;   // IMAGE_REL_BASED_ABSOLUTE
constexpr std::uint16_t kRelocationHighLow = 3;   // IMAGE_REL_BASED_HIGHLOW, the only kind PE32 code uses
// A PE debug directory is an array of 28-byte entries; the last four bytes of each, from offset
// 24, hold the file offset of its data.
constexpr std::uint32_t kDebugEntrySize = 28;
constexpr std::uint32_t kDebugPointerToRawData = 24;

// Wine maps a section straight from the file only when it starts on a page boundary of the file, and
// otherwise reads all of it into memory while the process loads. For a large archive that read costs more
// than the unpacking, so the resource section is moved to a page boundary, at up to 3.5 KiB of padding;
// small archives are read quickly and keep the bundle as small as the stub allows.
constexpr std::uint32_t kPageSize = 0x1000;
// 1 MiB; an archive of exactly this size is already aligned.
constexpr std::uint32_t kPageAlignArchivesFrom = 1 << 20;

const char* DirectoryName(std::size_t index)
{
    // The order is that of the PE data directories, so the position in this list is the directory
    // index: 5 is base relocation.
    static const char* const names[] = {"export", "import", "resource", "exception", "security", "base relocation",
                                        "debug", "architecture", "global pointer", "TLS", "load configuration",
                                        "bound import", "import address table", "delay import", "COM runtime",
                                        "reserved"};
    return index < std::size(names) ? names[index] : "unknown";
}

// Takes a signed 64-bit value so that a sum that left the range is still visible here: 0xFFFFF000
// moved by 0x2000 arrives as 0x100001000 and is refused instead of wrapping to 0x1000.
std::uint32_t ToU32(std::int64_t value, const ByteSource& stub, const char* what)
{
    if (value < 0 || value > 0xFFFFFFFFll)
        throw Fault(stub.Name(), std::string("cannot carry the archive: its ") + what + " would not fit 32 bits");
    return static_cast<std::uint32_t>(value);
}

}  // namespace

BundleWriter::BundleWriter(const ByteSource& stub, std::uint32_t archiveSize, const WarningHandler& warn,
                           const ResourceEdits& edits)
    : stub_(stub), image_(PeImage::Read(stub)), archiveSize_(archiveSize)
{
    DataDirectory resources = image_.Directory(pe::kResourceDirectory);
    if (!resources.Present())
        throw Fault(stub.Name(), "has no resources, so it is not a launcher: give the launcher.exe that was built "
                                 "for bundles");
    std::optional<std::size_t> section = image_.SectionOfRva(resources.rva);
    if (!section)
        throw Fault(stub.Name(), "has a broken resource directory: its address lies in no section");
    // Set before the checks below, which all compare against this index or look up the section
    // through it.
    resourceSection_ = *section;

    CheckLauncherImage(image_, stub, warn);
    CheckResourceSectionStandsAlone();
    CheckFollowersCanMove();
    CheckRelocations();
    CheckDebugData();
    NoteWhatIsDropped(warn);

    ResourceTree tree = ReadResourceTree(image_, stub);
    std::vector<KeptResource> kept;
    // Copies the data of the kept resources into memory now. Skipping an archive that is already
    // there lets an existing bundle serve as the stub, without loading its old archive.
    for (const ResourceEntry& entry : tree.entries) {
        if (IsArchiveResource(entry))
            continue;  // replaced, whatever its language
        std::optional<std::uint64_t> at = image_.FileOffsetOf(entry.dataRva, entry.size);
        if (!at)
            throw Fault(stub.Name(), "has a broken resource directory: the data of resource " + entry.type.Shown() +
                                         "/" + entry.name.Shown() + " lies outside the file");
        kept.push_back({entry, stub.Read(*at, entry.size)});
    }
    // Edits come before the count below, so that resources they add are counted too.
    kept = ApplyResourceEdits(std::move(kept), edits, stub.Name());
    // Refused here, before anything is written, what list, verify and extract would refuse to read back.
    if (kept.size() + 1 > kMaxResources)
        throw Fault(stub.Name(), "cannot carry the archive: with it the bundle would hold " +
                                     std::to_string(kept.size() + 1) + " resources" +
                                     (edits.icon ? " (" + std::to_string(edits.icon->images.size()) +
                                                       " of them the images of the icon given)"
                                                 : std::string()) +
                                     ", more than the " + std::to_string(kMaxResources) + " a bundle may hold");
    // The section keeps its start address, so the final addresses inside it can be worked out
    // before anything else is placed.
    layout_ = LayOutResourceSection(kept, archiveSize, image_.Sections()[resourceSection_].virtualAddress, tree.headers);
    // Must come last: it takes the size of the section from layout_.
    PlanHeaders();
}

// The section is replaced as a whole, so it must hold the resources and nothing else.
void BundleWriter::CheckResourceSectionStandsAlone() const
{
    const Section& section = image_.Sections()[resourceSection_];
    DataDirectory resources = image_.Directory(pe::kResourceDirectory);
    // The directory has to open the section, and the section may be longer only by rounding to 16
    // bytes: a directory of 0x1234 bytes allows a virtual size up to 0x1240. A virtual size of 0
    // says nothing about the length and passes.
    if (resources.rva != section.virtualAddress || section.sizeOfRawData == 0 ||
        (section.virtualSize != 0 && section.virtualSize > AlignUp(resources.size, 16)))
        throw Fault(stub_.Name(), "keeps its resources in section " + section.name +
                                      " together with other data; link them into a section of their own");
    // The security directory is left out because its address field is a file offset, which cannot
    // be compared with section addresses.
    for (std::size_t i = 0; i < image_.Directories().size(); ++i)
        if (i != pe::kResourceDirectory && i != pe::kSecurityDirectory && image_.Directories()[i].Present() &&
            section.ContainsRva(image_.Directories()[i].rva))
            throw Fault(stub_.Name(), std::string("keeps its ") + DirectoryName(i) + " directory in resource section " +
                                          section.name + ", which is rebuilt");
    if (section.ContainsRva(image_.EntryPoint()))
        throw Fault(stub_.Name(), "has its entry point in resource section " + section.name);
}

// A grown resource section pushes the sections behind it to higher addresses. That is safe only for
// sections that nothing refers to by address, such as the base relocations, whose directory entry follows.
void BundleWriter::CheckFollowersCanMove() const
{
    const auto& sections = image_.Sections();
    for (std::size_t i = resourceSection_ + 1; i < sections.size(); ++i) {
        const Section& section = sections[i];
        std::string cannotMove = "cannot carry the archive: section " + section.name + " follows the resources and ";
        // Code is refused outright, as relative references to or from it would not show up among
        // the base relocations.
        if (section.characteristics & (pe::kSectionCode | pe::kSectionExecute))
            throw Fault(stub_.Name(), cannotMove + "holds code, which would have to move");
        if (section.ContainsRva(image_.EntryPoint()))
            throw Fault(stub_.Name(), cannotMove + "holds the entry point");
        // The relocation directory may move because PlanHeaders rewrites its entry; no other
        // directory entry is adjusted for a move.
        for (std::size_t d = 0; d < image_.Directories().size(); ++d)
            if (d != pe::kBaseRelocationDirectory && d != pe::kSecurityDirectory &&
                image_.Directories()[d].Present() && section.ContainsRva(image_.Directories()[d].rva))
                throw Fault(stub_.Name(), cannotMove + "holds the " + DirectoryName(d) + " directory");
        // Tested inside the loop, so a stub without relocations is still accepted when its
        // resource section is the last one.
        if (!image_.Directory(pe::kBaseRelocationDirectory).Present())
            throw Fault(stub_.Name(), cannotMove + "the stub has no base relocations to show that nothing refers "
                                                   "to it; link the stub with --dynamicbase");
    }
}

// The bytes of data directory `index`, or nullopt when the image has none; a Fault when it lies outside the file.
std::optional<std::vector<std::uint8_t>> BundleWriter::ReadDirectory(std::size_t index) const
{
    DataDirectory directory = image_.Directory(index);
    if (!directory.Present())
        return std::nullopt;
    std::optional<std::uint64_t> at = image_.FileOffsetOf(directory.rva, directory.size);
    if (!at)
        throw Fault(stub_.Name(),
                    std::string("has a broken ") + DirectoryName(index) + " directory: it lies outside the file");
    return stub_.Read(*at, directory.size);
}

// Every absolute address in the image is listed among the base relocations: none may point into the
// resource section or a section that moves, and none may be patched there.
void BundleWriter::CheckRelocations() const
{
    std::optional<std::vector<std::uint8_t>> read = ReadDirectory(pe::kBaseRelocationDirectory);
    if (!read)
        return;
    const std::vector<std::uint8_t>& table = *read;
    const auto& sections = image_.Sections();
    auto affected = [&](std::uint32_t rva) -> const Section* {
        std::optional<std::size_t> index = image_.SectionOfRva(rva);
        return index && *index >= resourceSection_ ? &sections[*index] : nullptr;
    };

    std::size_t block = 0;
    while (block + 8 <= table.size()) {
        std::uint32_t page = ReadLe32(&table[block]);
        std::uint32_t blockSize = ReadLe32(&table[block + 4]);
        if (blockSize < 8 || blockSize > table.size() - block)
            throw Fault(stub_.Name(), "has a broken base relocation block at offset " + std::to_string(block));
        for (std::size_t i = block + 8; i + 2 <= block + blockSize; i += 2) {
            std::uint16_t fixup = ReadLe16(&table[i]);
            std::uint16_t kind = fixup >> 12;
            if (kind == kRelocationPadding)
                continue;
            if (kind != kRelocationHighLow)
                throw Fault(stub_.Name(), "has a base relocation of kind " + std::to_string(kind) +
                                              ", which a 32-bit image does not use");
            std::uint32_t site = page + (fixup & 0xFFF);
            if (const Section* section = affected(site))
                throw Fault(stub_.Name(), "cannot carry the archive: a relocation patches section " + section->name +
                                              ", which is rebuilt or moved");
            std::optional<std::uint64_t> siteInFile = image_.FileOffsetOf(site, 4);
            if (!siteInFile)
                continue;  // an address in zero-filled memory holds no target yet
            std::vector<std::uint8_t> value = stub_.Read(*siteInFile, 4);
            std::uint32_t target = ReadLe32(value.data()) - image_.ImageBase();
            if (const Section* section = affected(target))
                throw Fault(stub_.Name(), "cannot carry the archive: its code refers to section " + section->name +
                                              " by address, and that section is rebuilt or moved");
        }
        block += blockSize;
    }
}

// Debug data is found by file offset; behind the resources it would be cut off.
void BundleWriter::CheckDebugData() const
{
    std::optional<std::vector<std::uint8_t>> entries = ReadDirectory(pe::kDebugDirectory);
    if (!entries)
        return;
    std::uint32_t resourcesInFile = image_.Sections()[resourceSection_].pointerToRawData;
    for (std::size_t i = 0; i + kDebugEntrySize <= entries->size(); i += kDebugEntrySize)
        if (ReadLe32(&(*entries)[i + kDebugPointerToRawData]) >= resourcesInFile)
            throw Fault(stub_.Name(), "keeps debug data behind its resources; strip the stub "
                                      "(i686-w64-mingw32-strip) before packing");
}

void BundleWriter::NoteWhatIsDropped(const WarningHandler& warn) const
{
    DataDirectory signature = image_.Directory(pe::kSecurityDirectory);
    std::uint64_t end = image_.EndOfSections();
    // Guards the unsigned subtraction for a stub that ends before its sections do.
    std::uint64_t appended = stub_.Size() > end ? stub_.Size() - end : 0;
    if (signature.Present()) {
        warn(stub_.Name(), "its Authenticode signature cannot survive the rebuild and is dropped; sign the bundle "
                           "afterwards");
        // A signature directly behind the sections has had its own warning, so it is taken out of
        // the count. With sections ending at 0x8000, a file of 0x9200 bytes and a signature of
        // 0x1000, 512 bytes remain to report.
        if (signature.rva == end && signature.size <= appended)
            appended -= signature.size;
    }
    // A symbol table takes precedence: the count of appended bytes is then not reported as well.
    if (image_.PointerToSymbolTable() != 0)
        warn(stub_.Name(), "its COFF symbol table is not carried over; strip the stub to silence this");
    else if (appended > 0)
        warn(stub_.Name(), std::to_string(appended) + " bytes appended behind its last section are not carried over");
}

void BundleWriter::PlanHeaders()
{
    const Section& old = image_.Sections()[resourceSection_];
    std::uint32_t fileAlignment = image_.FileAlignment();
    std::uint32_t sectionAlignment = image_.SectionAlignment();

    newSections_ = image_.Sections();
    Section& rebuilt = newSections_[resourceSection_];
    // The virtual size is exact, while the size in the file is rounded up to the file alignment:
    // 0x1234 bytes with alignment 0x200 occupy 0x1400.
    rebuilt.virtualSize = layout_.size;
    rebuilt.sizeOfRawData = ToU32(static_cast<std::int64_t>(AlignUp(layout_.size, fileAlignment)), stub_,
                                  "resource section");
    // A page boundary is also a valid file offset only while the file alignment is no larger than
    // a page. A section at 0x4600 moves to 0x5000, leaving 0xA00 bytes for Write to fill with
    // zeros.
    if (archiveSize_ >= kPageAlignArchivesFrom && sectionAlignment >= kPageSize && fileAlignment <= kPageSize)
        rebuilt.pointerToRawData = static_cast<std::uint32_t>(AlignUp(old.pointerToRawData, kPageSize));
    // Sections behind the resources move by the padding as well as by the growth.
    std::int64_t rawShift = std::int64_t{rebuilt.pointerToRawData} + rebuilt.sizeOfRawData -
                            (std::int64_t{old.pointerToRawData} + old.sizeOfRawData);
    // The difference between the aligned ends, so that later sections stay aligned. At address
    // 0x5000 with alignment 0x1000, growing from 0x400 to 0x2345 bytes moves the end from 0x6000
    // to 0x8000, a shift of 0x2000. It is signed because a smaller archive in place of an old one
    // can shrink the section.
    std::int64_t addressShift = static_cast<std::int64_t>(AlignUp(std::uint64_t{old.virtualAddress} + layout_.size,
                                                                  sectionAlignment)) -
                                static_cast<std::int64_t>(AlignUp(std::uint64_t{old.virtualAddress} + old.MappedSize(),
                                                                  sectionAlignment));
    for (std::size_t i = resourceSection_ + 1; i < newSections_.size(); ++i) {
        Section& moved = newSections_[i];
        moved.virtualAddress = ToU32(moved.virtualAddress + addressShift, stub_, "section addresses");
        // A section without file data keeps its offset field, which BundleSize and Write then
        // ignore.
        if (moved.sizeOfRawData != 0)
            moved.pointerToRawData = ToU32(moved.pointerToRawData + rawShift, stub_, "file offsets");
    }
    const Section& last = newSections_.back();
    std::uint32_t sizeOfImage = ToU32(static_cast<std::int64_t>(AlignUp(std::uint64_t{last.virtualAddress} +
                                                                            last.MappedSize(),
                                                                        sectionAlignment)),
                                      stub_, "image size");

    // Patched in place: no section is added or removed, so the headers keep their length.
    newHeaders_ = image_.Headers();
    std::uint8_t* headers = newHeaders_.data();
    std::uint8_t* coff = headers + image_.CoffOffset();
    std::uint8_t* optional = headers + image_.OptionalHeaderOffset();
    // The symbol table is not written to the bundle, so the header must not go on pointing at it.
    WriteLe32(coff + pe::kCoffPointerToSymbolTable, 0);
    WriteLe32(coff + pe::kCoffNumberOfSymbols, 0);
    // The header total is corrected only if the resource section's flags mark it as part of that
    // total; the old file size goes out and the new one comes in.
    if (old.characteristics & pe::kSectionInitializedData) {
        std::int64_t initialized = std::int64_t{ReadLe32(optional + pe::kOptionalSizeOfInitializedData)} +
                                   rebuilt.sizeOfRawData - old.sizeOfRawData;
        WriteLe32(optional + pe::kOptionalSizeOfInitializedData, ToU32(initialized, stub_, "initialized data size"));
    }
    WriteLe32(optional + pe::kOptionalSizeOfImage, sizeOfImage);
    // The PE checksum is defined with its own field counted as zero, and Write sums these headers
    // as they stand.
    WriteLe32(optional + pe::kOptionalCheckSum, 0);

    auto setDirectory = [&](std::size_t index, std::uint32_t rva, std::uint32_t size) {
        // An image may declare fewer than 16 directories; writing an entry past its count would
        // hit whatever follows the directory array.
        if (index >= image_.Directories().size())
            return;
        WriteLe32(headers + image_.DataDirectoryOffset(index), rva);
        WriteLe32(headers + image_.DataDirectoryOffset(index) + 4, size);
    };
    setDirectory(pe::kResourceDirectory, rebuilt.virtualAddress, layout_.size);
    // Cleared because the signature is left out; a remaining entry would point at unrelated bytes.
    setDirectory(pe::kSecurityDirectory, 0, 0);
    DataDirectory relocations = image_.Directory(pe::kBaseRelocationDirectory);
    std::optional<std::size_t> relocationSection = image_.SectionOfRva(relocations.rva);
    // Only relocations behind the resources move; in an earlier section their entry is already
    // right.
    if (relocations.Present() && relocationSection && *relocationSection > resourceSection_)
        setDirectory(pe::kBaseRelocationDirectory, ToU32(relocations.rva + addressShift, stub_, "relocation address"),
                     relocations.size);

    // Earlier sections are unchanged. Within an entry only the four fields at offsets 8 to 23 are
    // rewritten; the name and the flags stay as the stub has them.
    for (std::size_t i = resourceSection_; i < newSections_.size(); ++i) {
        std::uint8_t* entry = headers + image_.SectionTableOffset() + pe::kSectionHeaderSize * i;
        WriteLe32(entry + 8, newSections_[i].virtualSize);
        WriteLe32(entry + 12, newSections_[i].virtualAddress);
        WriteLe32(entry + 16, newSections_[i].sizeOfRawData);
        WriteLe32(entry + 20, newSections_[i].pointerToRawData);
    }
}

std::uint64_t BundleWriter::BundleSize() const
{
    // The resource section always holds data, so its end is the starting value, and later sections
    // can only raise it.
    std::uint64_t end = newSections_[resourceSection_].pointerToRawData + std::uint64_t{newSections_[resourceSection_].sizeOfRawData};
    for (std::size_t i = resourceSection_ + 1; i < newSections_.size(); ++i)
        if (newSections_[i].sizeOfRawData != 0)
            end = std::max(end, newSections_[i].pointerToRawData + std::uint64_t{newSections_[i].sizeOfRawData});
    return end;
}

void BundleWriter::Write(OutputSink& out, ArchiveStream& archive, std::uint32_t timeDateStamp) const
{
    // The headers and offsets were fixed for archiveSize_, so a different length would make them
    // wrong.
    if (archive.Size() != archiveSize_)
        throw Fault(stub_.Name(), "internal error: the archive changed size after the bundle was laid out");
    // Offsets in the section table count from the bundle's first byte, so they are shifted by the
    // sink's position on entry.
    std::uint64_t start = out.Position();
    // Everything that belongs to the checksum has to go through this sink and not directly to
    // `out`.
    ChecksummingSink sink(out);

    // Works on a copy, so this const method leaves the plan intact; the time stamp goes in before
    // the headers are summed.
    std::vector<std::uint8_t> headers = newHeaders_;
    WriteLe32(&headers[image_.CoffOffset() + pe::kCoffTimeDateStamp], timeDateStamp);
    sink.Write(headers);

    const Section& resources = newSections_[resourceSection_];
    // Copies everything between the headers and the old resource section, which keeps its offsets
    // in the bundle.
    CopyRange(stub_, headers.size(), image_.Sections()[resourceSection_].pointerToRawData - headers.size(), sink);
    // Writes nothing unless PlanHeaders moved the section to a page boundary.
    sink.WriteZeros(start + resources.pointerToRawData - sink.Position());
    sink.Write(layout_.head);
    std::uint64_t archiveStart = sink.Position();
    archive.WriteTo(sink);
    // Checked before the padding below, whose unsigned length would wrap if the archive had run
    // past the section's end.
    if (sink.Position() - archiveStart != archiveSize_)
        throw Fault(stub_.Name(), "internal error: the archive wrote a different length than it announced");
    sink.WriteZeros(start + resources.pointerToRawData + resources.sizeOfRawData - sink.Position());

    for (std::size_t i = resourceSection_ + 1; i < newSections_.size(); ++i) {
        const Section& moved = newSections_[i];
        if (moved.sizeOfRawData == 0)
            continue;
        // Fills any gap up to the section's new offset; this relies on the sections behind the
        // resources standing in ascending file order.
        sink.WriteZeros(start + moved.pointerToRawData - sink.Position());
        // Reads at the old offset and writes at the new one. The bytes need no change, since
        // CheckRelocations has ruled out fixups inside a moved section.
        CopyRange(stub_, image_.Sections()[i].pointerToRawData, moved.sizeOfRawData, sink);
    }

    std::uint8_t checksum[4];
    WriteLe32(checksum, sink.Checksum());
    // Goes to `out` directly, because the finished sum must not take in its own bytes. The field
    // held zero until now, as ComputeChecksum assumes when it reads the bundle back.
    out.Patch(start + image_.ChecksumOffset(), checksum);
}

}  // namespace sfxpack
