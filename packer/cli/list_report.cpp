#include "packer/cli/list_report.h"

#include <algorithm>
#include <cstdio>

#include "packer/archive/archive_writer.h"
#include "packer/io/file_time.h"

namespace sfxpack {

std::string AttributeLetters(std::uint32_t attributes)
{
    std::string letters;
    letters += attributes & kAttributeReadOnly ? 'R' : '-';
    letters += attributes & kAttributeHidden ? 'H' : '-';
    letters += attributes & kAttributeSystem ? 'S' : '-';
    letters += attributes & kAttributeArchive ? 'A' : '-';
    std::uint32_t others = attributes & ~(kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeArchive);
    if (others != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "+0x%X", others);
        letters += text;
    }
    return letters;
}

std::size_t SizeWidth(const std::vector<StoredEntry>& entries)
{
    std::size_t width = 1;
    for (const StoredEntry& entry : entries)
        width = std::max(width, std::to_string(entry.dataSize).size());
    return width;
}

std::string ListLine(const StoredEntry& entry, std::size_t sizeWidth, const CodePage& codePage)
{
    char sizeAndAttributes[64];
    std::snprintf(sizeAndAttributes, sizeof sizeAndAttributes, "%*u  %-4s  ", static_cast<int>(sizeWidth),
                  entry.dataSize, AttributeLetters(entry.attributes).c_str());
    return sizeAndAttributes + FormatFileTime(entry.lastWriteTime) + "  " + ShownName(entry.name, codePage) + "\n";
}

}  // namespace sfxpack
