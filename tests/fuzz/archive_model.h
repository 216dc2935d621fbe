// A second, deliberately plain reading of the archive layout for the extractor's fuzzer: 64-bit sums
// instead of the extractor's "what is left" tests, so that the two cannot share a mistake.
#ifndef TESTS_FUZZ_ARCHIVE_MODEL_H
#define TESTS_FUZZ_ARCHIVE_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace model {

struct Entry {
    uint64_t offset = 0;
    std::string name;
    uint32_t attributes = 0;
    uint32_t dataSize = 0;
    uint32_t timeLow = 0;
    uint32_t timeHigh = 0;
    uint64_t dataOffset = 0;
};

enum class Verdict {
    TooShort,       // fewer than 4 bytes: malformed, nothing may happen
    Empty,          // TotalLength 0 to 4: success, nothing may happen
    LongerThanData, // TotalLength beyond the bytes given: malformed, nothing may happen
    Walked          // the entries were walked; see `entries` and `allWellFormed`
};

struct Walk {
    Verdict verdict = Verdict::TooShort;
    std::vector<Entry> entries;  // the well-formed entries in front of the first malformed one
    bool allWellFormed = false;
};

inline uint32_t Le(const uint8_t* at, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

inline Walk WalkArchive(const uint8_t* bytes, size_t size)
{
    Walk walk;
    if (size < 4)
        return walk;
    uint64_t total = Le(bytes, 4);
    if (total <= 4) {
        walk.verdict = Verdict::Empty;
        return walk;
    }
    if (total > size) {
        walk.verdict = Verdict::LongerThanData;
        return walk;
    }
    walk.verdict = Verdict::Walked;
    uint64_t offset = 4;
    while (offset < total) {
        // Every field of the entry has to end at or before TotalLength.
        if (offset + 2 > total)
            return walk;
        uint64_t nameLength = Le(bytes + offset, 2);
        if (nameLength == 0 || nameLength > 259)
            return walk;
        uint64_t fixedAt = offset + 2 + nameLength;
        if (fixedAt + 16 > total)
            return walk;
        Entry entry;
        entry.offset = offset;
        entry.name.assign(reinterpret_cast<const char*>(bytes + offset + 2), nameLength);
        if (entry.name.find('\0') != std::string::npos)
            return walk;
        entry.attributes = Le(bytes + fixedAt, 4);
        entry.dataSize = Le(bytes + fixedAt + 4, 4);
        entry.timeLow = Le(bytes + fixedAt + 8, 4);
        entry.timeHigh = Le(bytes + fixedAt + 12, 4);
        entry.dataOffset = fixedAt + 16;
        if (entry.dataOffset + entry.dataSize > total)
            return walk;
        offset = entry.dataOffset + entry.dataSize;
        walk.entries.push_back(std::move(entry));
    }
    walk.allWellFormed = true;
    return walk;
}

}  // namespace model

#endif
