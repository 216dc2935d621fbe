// Where a bundle's bytes go: a file that appears only once complete, or memory for the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sfxpack {

class ByteSource;
class ProgressListener;
class WritableFile;

class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
    // Overwrites bytes already written, for fields known only at the end such as the checksum.
    virtual void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    virtual std::uint64_t Position() const = 0;

    void WriteZeros(std::uint64_t count);
};

class MemorySink final : public OutputSink {
public:
    void Write(std::span<const std::uint8_t> bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    std::uint64_t Position() const override { return bytes_.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Copies `length` bytes of `from`, starting at `offset`, into `out` in pieces of 1 MiB, so that memory does
// not grow with the length; `progress`, when given, hears of each piece once it is written.
void CopyRange(const ByteSource& from, std::uint64_t offset, std::uint64_t length, OutputSink& out,
               ProgressListener* progress = nullptr);

// Writes all of `bytes` to `file`, going on after interruptions; a failure is a Fault that names `subject`.
void WriteFully(WritableFile& file, std::span<const std::uint8_t> bytes, const std::string& subject);

// Writes to a temporary file beside the target and renames it into place on Commit, so that a failed or
// interrupted run never leaves a half-written bundle: the destructor removes the temporary file, also when
// an Interrupted passes through.
class AtomicOutputFile final : public OutputSink {
public:
    explicit AtomicOutputFile(std::string target);
    ~AtomicOutputFile() override;
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    void Write(std::span<const std::uint8_t> bytes) override;
    void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    std::uint64_t Position() const override { return position_; }
    // Finish and PutInPlace, for a file that goes in place alone.
    void Commit();
    // Writes out and closes the temporary file: after it, only putting it in place can fail.
    void Finish();
    // Renames the finished temporary file over the target.
    void PutInPlace();

private:
    void Flush();
    void Discard();
    void RemoveTemporary();

    std::string target_;
    std::string temporary_;
    std::unique_ptr<WritableFile> file_;  // null once closed
    std::uint64_t position_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace sfxpack
