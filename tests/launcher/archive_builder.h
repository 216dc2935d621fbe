// Builds archives in the launcher's resource layout, well-formed or deliberately broken.
#ifndef TESTS_UNIT_ARCHIVE_BUILDER_H
#define TESTS_UNIT_ARCHIVE_BUILDER_H

#include "win32_api.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr FILETIME kYear2000 = {0x256D4000u, 0x01BF53EBu};  // 2000-01-01 00:00 UTC

std::string Le16(uint16_t value);
std::string Le32(uint32_t value);

class ArchiveBuilder {
public:
    // A well-formed entry.
    ArchiveBuilder& File(std::string_view name, std::string_view data, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE,
                         FILETIME lastWriteTime = kYear2000);
    // An entry whose length fields say what the test wants, whatever the bytes that follow.
    ArchiveBuilder& RawEntry(uint16_t nameLength, std::string_view name, uint32_t dataSize, std::string_view data,
                             DWORD attributes = FILE_ATTRIBUTE_ARCHIVE, FILETIME lastWriteTime = kYear2000);
    ArchiveBuilder& RawBytes(std::string_view bytes);
    // TotalLength is the length of what was built, unless told otherwise.
    ArchiveBuilder& TotalLength(uint32_t totalLength);

    std::string Bytes() const;
    std::vector<uint8_t> Resource() const;

private:
    std::string entries_;
    std::optional<uint32_t> totalLength_;
};

#endif
