#include "packer/pe/launcher_image.h"

#include <cstdio>
#include <vector>

#include "common/little_endian.h"
#include "packer/base/fault.h"
#include "packer/pe/resource_tree.h"
#include "packer/pe/resource_types.h"

namespace sfxpack {

bool IsProgressDialog(const ResourceEntry& entry)
{
    return entry.type == ResourceId::Number(kResourceTypeDialog) && entry.name == ResourceId::Name(u"IDD_EXTRACT");
}

namespace {

constexpr std::uint16_t kStringType = 6;   // RT_STRING
constexpr std::uint16_t kFirstMessage = 100;
constexpr std::uint16_t kLastMessage = 104;
constexpr std::uint16_t kStringsPerBlock = 16;

// digits is the least number of digits, padded with zeros: 0x14C with 4 gives 0x014C.
std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string SubsystemName(std::uint16_t subsystem)
{
    switch (subsystem) {
    case 1: return "native (a driver)";
    case pe::kSubsystemWindowsGui: return "Windows GUI";
    case pe::kSubsystemWindowsConsole: return "Windows console";
    case 9: return "Windows CE GUI";
    case 10: case 11: case 12: return "EFI";
    default: return std::to_string(subsystem);
    }
}

// Whether the string table block `entry` holds a non-empty string at `index` (0 to 15).
bool BlockHoldsString(const PeImage& image, const ByteSource& file, const ResourceEntry& entry, unsigned index)
{
    std::optional<std::uint64_t> at = image.FileOffsetOf(entry.dataRva, entry.size);
    if (!at)
        return false;
    std::vector<std::uint8_t> block = file.Read(*at, entry.size);
    // Each string is a 16-bit count of UTF-16 units, then the units.
    std::size_t offset = 0;
    // Strings vary in length and the block has no index, so the earlier ones must be stepped over
    // to reach the wanted one. An unused slot still takes the 2 bytes of its zero count.
    for (unsigned i = 0; i < kStringsPerBlock; ++i) {
        if (offset + 2 > block.size())
            return false;
        std::size_t length = ReadLe16(&block[offset]);
        // The units must lie inside the block as well; a count that runs past its end is treated
        // as no string.
        if (i == index)
            return length != 0 && offset + 2 + 2 * length <= block.size();
        offset += 2 + 2 * length;
    }
    return false;
}

std::vector<std::string> MissingLauncherResources(const PeImage& image, const ByteSource& file)
{
    ResourceTree tree = ReadResourceTree(image, file);
    bool hasDialog = false;
    for (const ResourceEntry& entry : tree.entries)
        hasDialog = hasDialog || IsProgressDialog(entry);
    std::vector<std::string> missing;
    if (!hasDialog)
        missing.push_back("the dialog IDD_EXTRACT");
    for (std::uint16_t id = kFirstMessage; id <= kLastMessage; ++id) {
        // Strings live in blocks of 16, block N holding the strings 16 * (N - 1) to 16 * N - 1.
        ResourceId block = ResourceId::Number(static_cast<std::uint16_t>(id / kStringsPerBlock + 1));
        bool found = false;
        for (const ResourceEntry& entry : tree.entries)
            found = found || (entry.type == ResourceId::Number(kStringType) && entry.name == block &&
                              BlockHoldsString(image, file, entry, id % kStringsPerBlock));
        if (!found)
            missing.push_back("string " + std::to_string(id));
    }
    return missing;
}

}  // namespace

void CheckLauncherImage(const PeImage& image, const ByteSource& file, const WarningHandler& warn)
{
    // Always throws, so each check below can rely on the earlier ones having passed, and only the
    // first failure is reported.
    auto refuse = [&](const std::string& why) {
        throw Fault(file.Name(), "is not a launcher for 32-bit Windows: " + why + "; give the launcher.exe built for "
                                 "bundles");
    };
    if (image.Machine() != pe::kMachineI386)
        refuse("it is built for machine " + Hex(image.Machine(), 4) + ", not i386 (0x014C)");
    // Tested apart from the executable-image flag, because a DLL normally has that flag set too.
    if (image.Characteristics() & pe::kDll)
        refuse("it is a DLL (the DLL flag is set in its Characteristics), which cannot be started");
    if (!(image.Characteristics() & pe::kExecutableImage))
        refuse("the executable-image flag is clear in its Characteristics, so Windows will not run it");
    if (image.Subsystem() != pe::kSubsystemWindowsGui)
        refuse("its subsystem is " + SubsystemName(image.Subsystem()) + ", not Windows GUI");

    std::vector<std::string> missing = MissingLauncherResources(image, file);
    if (missing.empty())
        return;
    std::string list;
    // Joins the names as a sentence does: one stands alone, two become "a and b", three become "a,
    // b and c".
    for (std::size_t i = 0; i < missing.size(); ++i)
        list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    warn(file.Name(), "does not look like the launcher: it lacks " + list +
                          ", which the launcher shows; a bundle made from it may show no progress or messages");
}

}  // namespace sfxpack
