#include "packer/pe/program_kind.h"

#include <cstdio>

#include "common/little_endian.h"

namespace sfxpack {

namespace {

constexpr std::size_t kClrDirectory = 14;
// NSIS writes its first header at a 512-byte boundary behind the stub's sections: flags, 0xDEADBEEF, then
// "NullsoftInst".
constexpr std::uint32_t kNsisAlignment = 512;
constexpr char kNsisMagic[] = "NullsoftInst";

std::optional<std::string> SubsystemName(std::uint16_t subsystem)
{
    switch (subsystem) {
    case 1: return "a native program (subsystem 1), which only Windows itself starts, as it boots";
    case 5: return "an OS/2 program (subsystem 5)";
    case 7: return "a POSIX program (subsystem 7)";
    case 8: return "a native Windows 9x driver (subsystem 8)";
    case 9: return "a Windows CE program (subsystem 9)";
    case 10: return "an EFI application (subsystem 10), which the firmware runs before any operating system";
    case 11: return "an EFI boot service driver (subsystem 11), which the firmware loads";
    case 12: return "an EFI runtime driver (subsystem 12), which the firmware loads";
    case 13: return "an EFI ROM image (subsystem 13)";
    case 14: return "an Xbox program (subsystem 14)";
    case 16: return "a Windows boot application (subsystem 16), which the boot manager runs";
    default: return std::nullopt;
    }
}

std::string Hex16(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

bool IsNsisInstaller(const PeImage& image, const ByteSource& file)
{
    std::uint64_t at = AlignUp(image.EndOfSections(), kNsisAlignment);
    if (!file.Holds(at, 4 + 4 + 12))
        return false;
    std::vector<std::uint8_t> head = file.Read(at, 4 + 4 + 12);
    return ReadLe32(&head[4]) == 0xDEADBEEF && std::equal(head.begin() + 8, head.end(), kNsisMagic);
}

}  // namespace

bool IsAnyCpuDotNet(const PeImage& image, const ByteSource& file)
{
    // The CLR runtime header's Flags, at offset 16: IL only, and neither 32-bit required nor preferred.
    constexpr std::uint32_t kIlOnly = 0x1, k32BitRequired = 0x2, k32BitPreferred = 0x20000;
    DataDirectory clr = image.Directory(kClrDirectory);
    std::optional<std::uint64_t> at = clr.Present() ? image.FileOffsetOf(clr.rva, 20) : std::nullopt;
    if (image.Is64Bit() || !at)
        return false;
    std::uint32_t flags = ReadLe32(file.Read(*at + 16, 4).data());
    return (flags & kIlOnly) && !(flags & (k32BitRequired | k32BitPreferred));
}

std::optional<std::string> WhyCreateProcessCannotStart(const PeImage& image)
{
    if (image.Characteristics() & pe::kDll)
        return "is a DLL, not a program: CreateProcess starts no DLL (ERROR_BAD_EXE_FORMAT)";
    if (!(image.Characteristics() & pe::kExecutableImage))
        return "is not marked as an executable image (a linker's object or a broken file): CreateProcess refuses it";
    if (image.Subsystem() != pe::kSubsystemWindowsGui && image.Subsystem() != pe::kSubsystemWindowsConsole) {
        std::optional<std::string> name = SubsystemName(image.Subsystem());
        return "is " + (name ? *name : "built for subsystem " + std::to_string(image.Subsystem())) +
               ", not a Windows program: CreateProcess cannot start it";
    }
    if (image.Machine() == pe::kMachineArm64)
        return "is an ARM64 program: CreateProcess starts it only on Windows for ARM, not on x86 or x64";
    if (image.Machine() != pe::kMachineI386 && image.Machine() != pe::kMachineAmd64)
        return "is built for the machine " + Hex16(image.Machine()) +
               ", neither x86 nor x64: CreateProcess cannot start it there";
    return std::nullopt;
}

std::string DescribeProgram(const PeImage& image, const ByteSource& file)
{
    if (image.Characteristics() & pe::kDll)
        return "a DLL";
    if (std::optional<std::string> name = SubsystemName(image.Subsystem()); name && image.Subsystem() >= 10)
        return name->substr(0, name->find(" ("));
    if (image.Directory(kClrDirectory).Present())
        return "a .NET program";
    if (IsNsisInstaller(image, file))
        return "an NSIS installer";
    if (image.Machine() == pe::kMachineArm64)
        return "an ARM64 program";
    return image.Is64Bit() ? "a 64-bit Windows program" : "a 32-bit Windows program";
}

}  // namespace sfxpack
