// Small PE32 stubs built byte by byte, so that the rebuild can be tried on layouts the real launcher does
// not have: resources last, a referenced section behind them, a signature, no relocations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packer/pe/resource_tree.h"

namespace fixture {

struct Resource {
    sfxpack::ResourceId type;
    sfxpack::ResourceId name;
    std::uint16_t language = 1041;
    std::vector<std::uint8_t> bytes;
};

// What follows the resource section.
enum class Behind {
    Relocations,     // .reloc, as the launcher's linker script places it
    Nothing,         // .reloc comes before .rsrc, which is last
    ReferencedData,  // .data, which the code points into, then .reloc
    Code,            // an executable section, then .reloc
    UnrelocatedData  // .data and no base relocations at all
};

struct StubLayout {
    std::vector<Resource> resources;  // in directory order: names before numbers, each sorted
    Behind behind = Behind::Relocations;
    bool signature = false;              // a certificate table appended, as signing leaves it
    bool resourcesShareSection = false;  // more data in .rsrc behind the resource directory
};

inline constexpr std::uint32_t kImageBase = 0x400000;
inline constexpr std::uint32_t kFileAlignment = 0x200;
inline constexpr std::uint32_t kSectionAlignment = 0x1000;
inline constexpr std::uint32_t kTextRva = 0x1000;
// The text section starts with the absolute address of its own byte 0x10, patched by the one relocation.
inline constexpr std::uint32_t kTextPointerTarget = kImageBase + kTextRva + 0x10;

std::vector<std::uint8_t> BuildStub(const StubLayout& layout);

// The usual launcher resources: an icon, a named dialog and a string table.
std::vector<Resource> LauncherLikeResources();

std::vector<std::uint8_t> Bytes(const std::string& text);

}  // namespace fixture
