#include "packer/io/output_sink.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "packer/io/byte_source.h"
#include "packer/io/fault.h"
#include "packer/platform/interruption.h"
#include "packer/io/progress.h"

namespace sfxpack {

namespace {
constexpr std::size_t kCopyChunk = 1 << 20;
}

void CopyRange(const ByteSource& from, std::uint64_t offset, std::uint64_t length, OutputSink& out,
               ProgressListener* progress)
{
    std::vector<std::uint8_t> chunk;
    while (length > 0) {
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

void WriteFully(int descriptor, std::span<const std::uint8_t> bytes, const std::string& subject)
{
    while (!bytes.empty()) {
        StopIfInterrupted();
        ssize_t put = ::write(descriptor, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) {
            StopIfInterrupted();
            continue;
        }
        if (put < 0)
            throw Fault(subject, "cannot be written: " + SystemError(errno));
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
}

void OutputSink::WriteZeros(std::uint64_t count)
{
    static const std::array<std::uint8_t, 4096> zeros{};
    while (count > 0) {
        std::size_t step = count < zeros.size() ? static_cast<std::size_t>(count) : zeros.size();
        Write(std::span(zeros.data(), step));
        count -= step;
    }
}

void MemorySink::Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
}

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// The temporary file's name in the target's folder: "." + the target's name + ".XXXXXX", with the
// target's name cut short where that would pass the longest name a folder holds.
std::string TemporaryName(const std::string& targetName)
{
    constexpr std::size_t kLongestName = NAME_MAX;
    constexpr std::size_t kAdded = std::char_traits<char>::length("..XXXXXX");
    std::size_t kept = std::min(targetName.size(), kLongestName - kAdded);
    // A cut never splits a UTF-8 sequence, so that the name stays readable in a listing.
    while (kept > 0 && kept < targetName.size() && (static_cast<unsigned char>(targetName[kept]) & 0xC0) == 0x80)
        --kept;
    return "." + targetName.substr(0, kept) + ".XXXXXX";
}

mode_t CurrentUmask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string target) : target_(std::move(target))
{
    std::filesystem::path path(target_);
    std::string directory = path.has_parent_path() ? path.parent_path().string() : ".";
    std::string pattern = directory + "/" + TemporaryName(path.filename().string());
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ < 0)
        throw Fault(target_, "cannot be written: no temporary file can be made in " + directory + ": " +
                                 SystemError(errno));
    temporary_ = name.data();
    // mkostemp makes the file private; a bundle is an ordinary program, readable and runnable.
    ::fchmod(descriptor_, 0777 & ~CurrentUmask());
    buffer_.reserve(kBufferSize);
}

AtomicOutputFile::~AtomicOutputFile()
{
    Discard();
}

void AtomicOutputFile::Discard()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
        RemoveTemporary();
    }
}

void AtomicOutputFile::RemoveTemporary()
{
    ::unlink(temporary_.c_str());
}

void AtomicOutputFile::Write(std::span<const std::uint8_t> bytes)
{
    if (buffer_.size() + bytes.size() > kBufferSize)
        Flush();
    if (bytes.size() >= kBufferSize)
        WriteFully(descriptor_, bytes, target_);  // large pieces of file content need no second copy
    else
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    position_ += bytes.size();
}

void AtomicOutputFile::Flush()
{
    WriteFully(descriptor_, buffer_, target_);
    buffer_.clear();
}

void AtomicOutputFile::Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    Flush();
    if (::pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(bytes.size()))
        throw Fault(target_, "cannot be written: " + SystemError(errno));
}

void AtomicOutputFile::Commit()
{
    Flush();
    if (::fsync(descriptor_) != 0)
        throw Fault(target_, "cannot be written: " + SystemError(errno));
    // errno is taken before the clean-up, whose own calls may change it.
    if (::close(descriptor_) != 0) {
        int error = errno;
        descriptor_ = -1;
        RemoveTemporary();
        throw Fault(target_, "cannot be written: " + SystemError(error));
    }
    descriptor_ = -1;
    // The last moment at which a signal still leaves the previous bundle in place.
    if (NotedSignal() != 0) {
        RemoveTemporary();
        StopIfInterrupted();
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        int error = errno;
        RemoveTemporary();
        throw Fault(target_, "cannot be put in place: " + SystemError(error));
    }
}

}  // namespace sfxpack
