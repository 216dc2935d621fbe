// The lines `sfxpack list` prints: one per entry in stored order, its size right-aligned to the widest,
// its attributes, its last-write time in UTC and its name as messages show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packer/archive/archive_reader.h"

namespace sfxpack {

// "RHSA" with a dash for each bit that is clear, then any other bits in hex ("+0x100").
std::string AttributeLetters(std::uint32_t attributes);

// The width of the size column: the widest of the entries' sizes.
std::size_t SizeWidth(const std::vector<StoredEntry>& entries);

// One entry's line, ending in "\n".
std::string ListLine(const StoredEntry& entry, std::size_t sizeWidth, const CodePage& codePage);

}  // namespace sfxpack
