#include "packer/io/output_sink.h"

#include <array>
#include <cstring>

#include "packer/io/byte_source.h"
#include "packer/base/fault.h"
#include "packer/platform/system_error.h"
#include "packer/platform/interruption.h"
#include "packer/io/progress.h"
#include "packer/platform/file_system.h"
#include "packer/platform/writable_file.h"

namespace sfxpack {

namespace {
constexpr std::size_t kCopyChunk = 1 << 20;
}

void CopyRange(const ByteSource& from, std::uint64_t offset, std::uint64_t length, OutputSink& out,
               ProgressListener* progress)
{
    std::vector<std::uint8_t> chunk;
    while (length > 0) {
        // Compared in 64 bits before the cast, so a length beyond size_t is not cut short.
        std::size_t step = length < kCopyChunk ? static_cast<std::size_t>(length) : kCopyChunk;
        chunk.resize(step);
        from.ReadAt(offset, chunk);
        out.Write(chunk);
        if (progress)
            progress->Advance(step);
        offset += step;
        length -= step;
    }
}

void WriteFully(WritableFile& file, std::span<const std::uint8_t> bytes, const std::string& subject)
{
    while (!bytes.empty()) {
        StopIfInterrupted();
        SystemFailure failure;
        std::optional<std::size_t> put = file.Write(bytes, failure);
        // A signal came before anything was taken: either the run ends here or the same bytes are
        // tried again.
        if (!put && failure.interrupted) {
            StopIfInterrupted();
            continue;
        }
        if (!put)
            throw Fault(subject, "cannot be written: " + SystemError(failure.error));
        // A write may take fewer bytes than it was given, so the loop goes on with the rest.
        bytes = bytes.subspan(*put);
    }
}

void OutputSink::WriteZeros(std::uint64_t count)
{
    static const std::array<std::uint8_t, 4096> zeros{};
    while (count > 0) {
        // A count of 10000 goes out as 4096, 4096 and 1808 bytes.
        std::size_t step = count < zeros.size() ? static_cast<std::size_t>(count) : zeros.size();
        Write(std::span(zeros.data(), step));
        count -= step;
    }
}

void MemorySink::Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    // The range must lie within what was written already: this does not grow the vector.
    std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
}

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string target) : target_(std::move(target))
{
    PathParts path = SplitPath(target_);
    // The temporary file goes in the target's own folder, so that the final rename stays within
    // one file system.
    std::string directory = path.folder.empty() ? "." : path.folder;
    SystemFailure failure;
    std::optional<TemporaryFile> temporary = CreateTemporaryFile(directory, path.name, failure);
    if (!temporary)
        throw Fault(target_, "cannot be written: no temporary file can be made in " + directory + ": " +
                                 SystemError(failure.error));
    file_ = std::move(temporary->file);
    temporary_ = std::move(temporary->path);
    buffer_.reserve(kBufferSize);
}

AtomicOutputFile::~AtomicOutputFile()
{
    Discard();
}

void AtomicOutputFile::Discard()
{
    file_.reset();
    RemoveTemporary();
}

// A finished file that never went in place is removed too.
void AtomicOutputFile::RemoveTemporary()
{
    if (!temporary_.empty())
        RemoveFileQuietly(temporary_);
    temporary_.clear();
}

void AtomicOutputFile::Write(std::span<const std::uint8_t> bytes)
{
    // Keeps the buffer within 1 MiB and the bytes in order: with 1000000 held, a write of 100000
    // would pass 1048576, so the held bytes go out first. A piece written directly below therefore
    // finds the buffer empty.
    if (buffer_.size() + bytes.size() > kBufferSize)
        Flush();
    if (bytes.size() >= kBufferSize)
        WriteFully(*file_, bytes, target_);  // large pieces of file content need no second copy
    else
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    // Counts bytes still in the buffer too, so Position is the offset at which the next byte will
    // land.
    position_ += bytes.size();
}

void AtomicOutputFile::Flush()
{
    WriteFully(*file_, buffer_, target_);
    buffer_.clear();
}

void AtomicOutputFile::Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    // The bytes to overwrite may still be in the buffer, and would otherwise be written after the
    // patch. The position stays as it is, as nothing is appended.
    Flush();
    SystemFailure failure;
    if (!file_->WriteAt(offset, bytes, failure))
        throw Fault(target_, "cannot be written: " + SystemError(failure.error));
}

void AtomicOutputFile::Commit()
{
    Finish();
    PutInPlace();
}

void AtomicOutputFile::Finish()
{
    Flush();
    SystemFailure failure;
    if (!file_->Flush(failure))
        throw Fault(target_, "cannot be written: " + SystemError(failure.error));
    // The failure is taken before the clean-up, whose own calls may change the system's error.
    bool closed = file_->Close(failure);
    file_.reset();
    if (!closed) {
        RemoveTemporary();
        throw Fault(target_, "cannot be written: " + SystemError(failure.error));
    }
    // The last moment at which an interruption still leaves the previous bundle in place.
    if (NotedInterruption() != 0) {
        RemoveTemporary();
        StopIfInterrupted();
    }
}

void AtomicOutputFile::PutInPlace()
{
    SystemFailure failure;
    if (!ReplaceFile(temporary_, target_, failure)) {
        RemoveTemporary();
        throw Fault(target_, "cannot be put in place: " + SystemError(failure.error));
    }
    temporary_.clear();
}

}  // namespace sfxpack
