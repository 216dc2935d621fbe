// Writes the archive: the 4-byte total length, then one entry per file (NameLength, Name, Attributes,
// DataSize, LastWriteTime, Data), back to back. File contents stream from disk in fixed-size chunks.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "packer/archive/archive_stream.h"
#include "packer/io/progress.h"

namespace sfxpack {

inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeHidden = 0x02;
inline constexpr std::uint32_t kAttributeSystem = 0x04;
inline constexpr std::uint32_t kAttributeArchive = 0x20;

struct ArchiveMember {
    std::string storedName;  // in the target code page
    std::uint32_t attributes = kAttributeArchive;
    std::uint64_t lastWriteTime = 0;
    std::uint64_t size = 0;
    std::string sourcePath;  // where the content is read from
    std::optional<timespec> listedModified;  // the file's time when it was listed, to tell a change
};

// The archive's length for these members, in 64 bits so that an oversized payload can be told, not wrapped.
std::uint64_t ArchiveLength(const std::vector<ArchiveMember>& members);

// NameLength, Name and the fixed part of one entry: everything in front of its data.
std::vector<std::uint8_t> EntryHead(const ArchiveMember& member);

class PayloadArchive final : public ArchiveStream {
public:
    // The members' total must already have been checked against the limits.
    PayloadArchive(std::vector<ArchiveMember> members, ProgressListener& progress);
    std::uint32_t Size() const override { return size_; }
    // A Fault names a file that cannot be read, or whose size or modification time changed since it was
    // listed, before or while its content was copied.
    void WriteTo(OutputSink& out) override;

private:
    std::vector<ArchiveMember> members_;
    ProgressListener& progress_;
    std::uint32_t size_ = 0;
};

}  // namespace sfxpack
