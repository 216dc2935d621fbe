#include "packer/io/byte_source.h"

#include <algorithm>
#include <cstring>

#include "packer/base/fault.h"
#include "packer/platform/system_error.h"
#include "packer/platform/interruption.h"
#include "packer/io/regular_file.h"

namespace sfxpack {

std::vector<std::uint8_t> ByteSource::Read(std::uint64_t offset, std::size_t length) const
{
    std::vector<std::uint8_t> bytes(length);
    ReadAt(offset, bytes);
    return bytes;
}

// One buffer serves all calls, so the span is valid only until `use` returns. A source of 2.5 MiB
// gives pieces at 0, 1 and 2 MiB, the last half as long; an empty source gives none.
void ByteSource::ForEachPiece(const std::function<void(std::uint64_t, std::span<std::uint8_t>)>& use) const
{
    constexpr std::uint64_t kPiece = 1 << 20;
    std::vector<std::uint8_t> piece;
    for (std::uint64_t at = 0; at < Size(); at += kPiece) {
        piece.resize(static_cast<std::size_t>(std::min(kPiece, Size() - at)));
        ReadAt(at, piece);
        use(at, piece);
    }
}

static void RequireInside(const ByteSource& source, std::uint64_t offset, std::size_t length)
{
    if (!source.Holds(offset, length))
        throw Fault(source.Name(), "is cut short: " + std::to_string(length) + " bytes at offset " +
                                       std::to_string(offset) + " lie beyond its end (" +
                                       std::to_string(source.Size()) + " bytes)");
}

void MemorySource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    RequireInside(*this, offset, out.size());
    if (out.empty())
        return;  // an empty span may hold a null pointer, which memcpy must not be given
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
}

void SliceSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    if (!Holds(offset, out.size()))
        throw Fault(name_, "a read at offset " + std::to_string(offset) + " runs past its end");
    whole_.ReadAt(offset_ + offset, out);
}

FileSource::FileSource(const std::string& path) : path_(path)
{
    // The size is taken once, at opening, and ranges are judged against it from then on.
    OpenedFile file = OpenRegularFile(path);
    file_ = std::move(file.file);
    size_ = file.size;
}

FileSource::~FileSource() = default;

void FileSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    RequireInside(*this, offset, out.size());
    std::size_t done = 0;
    // A read may deliver less than asked: if 6 of 10 bytes arrive, the next round asks for 4 at
    // offset + 6. An interrupted read comes back through StopIfInterrupted before it is tried
    // again.
    while (done < out.size()) {
        StopIfInterrupted();
        SystemFailure failure;
        std::optional<std::size_t> got = file_->ReadAt(offset + done, out.subspan(done), failure);
        if (!got && failure.interrupted)
            continue;
        if (!got)
            throw Fault(path_, "cannot be read: " + SystemError(failure.error));
        // The range lay inside the size noted at opening, so no bytes here means the file has
        // shrunk. Without the throw, `done` would stand still and the loop would not end.
        if (*got == 0)
            throw Fault(path_, "became shorter while it was read");
        done += *got;
    }
}

}  // namespace sfxpack
