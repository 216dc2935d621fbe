// Random access to the bytes of a stub, a bundle or an archive, without reading the whole file: a bundle
// may hold a gigabyte, and only its headers and directories are needed in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sfxpack {

class ReadableFile;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The name used in messages: the file's path, or what the bytes are.
    virtual const std::string& Name() const = 0;
    virtual std::uint64_t Size() const = 0;
    // Fills `out` from `offset`; a range beyond the end is a Fault that names the source.
    virtual void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;

    std::vector<std::uint8_t> Read(std::uint64_t offset, std::size_t length) const;
    // Hands every byte to `use` in order, a piece of at most 1 MiB at a time with the offset it starts at,
    // so that a whole file can be digested without holding it.
    void ForEachPiece(const std::function<void(std::uint64_t offset, std::span<std::uint8_t> piece)>& use) const;
    bool Holds(std::uint64_t offset, std::uint64_t length) const { return offset <= Size() && length <= Size() - offset; }
};

class MemorySource final : public ByteSource {
public:
    MemorySource(std::string name, std::span<const std::uint8_t> bytes) : name_(std::move(name)), bytes_(bytes) {}
    const std::string& Name() const override { return name_; }
    std::uint64_t Size() const override { return bytes_.size(); }
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::string name_;
    std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path);  // a Fault if it cannot be opened or is not a regular file
    // Reads stop with Interrupted once a signal has asked the run to end.
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    const std::string& Name() const override { return path_; }
    std::uint64_t Size() const override { return size_; }
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::string path_;
    std::shared_ptr<ReadableFile> file_;
    std::uint64_t size_ = 0;
};

// A window of `length` bytes from `offset` into another source, such as one entry of an archive.
class SliceSource final : public ByteSource {
public:
    SliceSource(std::string name, const ByteSource& whole, std::uint64_t offset, std::uint64_t length)
        : name_(std::move(name)), whole_(whole), offset_(offset), length_(length) {}
    const std::string& Name() const override { return name_; }
    std::uint64_t Size() const override { return length_; }
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::string name_;
    const ByteSource& whole_;
    std::uint64_t offset_;
    std::uint64_t length_;
};

}  // namespace sfxpack
