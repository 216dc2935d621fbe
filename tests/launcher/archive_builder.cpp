/*
 * Builds archive bytes by appending entries to one string in call order; the length prefix is
 * added only on reading out, so it covers everything appended by then.
 */
#include "archive_builder.h"

std::string Le16(uint16_t value)
{
    // Braces give a two-character string, zero bytes included; parentheses would mean a repeat
    // count.
    return std::string{(char)(value & 0xFF), (char)(value >> 8)};
}

std::string Le32(uint32_t value)
{
    return Le16((uint16_t)(value & 0xFFFF)) + Le16((uint16_t)(value >> 16));
}

ArchiveBuilder& ArchiveBuilder::File(std::string_view name, std::string_view data, DWORD attributes,
                                     FILETIME lastWriteTime)
{
    return RawEntry((uint16_t)name.size(), name, (uint32_t)data.size(), data, attributes, lastWriteTime);
}

// Both lengths are written as given, never compared with name and data, so a caller can build a
// malformed entry.
ArchiveBuilder& ArchiveBuilder::RawEntry(uint16_t nameLength, std::string_view name, uint32_t dataSize,
                                         std::string_view data, DWORD attributes, FILETIME lastWriteTime)
{
    entries_ += Le16(nameLength);
    entries_ += name;
    entries_ += Le32(attributes);
    entries_ += Le32(dataSize);
    entries_ += Le32(lastWriteTime.dwLowDateTime);
    entries_ += Le32(lastWriteTime.dwHighDateTime);
    entries_ += data;
    return *this;
}

ArchiveBuilder& ArchiveBuilder::RawBytes(std::string_view bytes)
{
    entries_ += bytes;
    return *this;
}

ArchiveBuilder& ArchiveBuilder::TotalLength(uint32_t totalLength)
{
    totalLength_ = totalLength;
    return *this;
}

std::string ArchiveBuilder::Bytes() const
{
    // Unless overridden, the total counts its own 4 bytes: a 1-byte name with 2 data bytes gives 4
    // + 18 + 1 + 2 = 25.
    return Le32(totalLength_.value_or((uint32_t)(4 + entries_.size()))) + entries_;
}

std::vector<uint8_t> ArchiveBuilder::Resource() const
{
    std::string bytes = Bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
