// The fixture every launcher test starts from: a fresh simulated Windows and the launcher's process-wide
// state as it is when a process starts.
#ifndef TESTS_UNIT_LAUNCHER_TEST_H
#define TESTS_UNIT_LAUNCHER_TEST_H

#include "simwin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override;
};

// A block holding exactly the given bytes on the heap, so that the address sanitizer reports any read
// before or beyond them. `offset` spare bytes in front let a test place the data at an odd address.
class ExactBytes {
public:
    explicit ExactBytes(std::string_view bytes, size_t offset = 0)
        : block_(std::make_unique<unsigned char[]>(offset + bytes.size() + (bytes.empty() && offset == 0))),
          data_(block_.get() + offset), size_(bytes.size())
    {
        if (!bytes.empty())
            std::memcpy(data_, bytes.data(), bytes.size());
    }

    unsigned char* data() const { return data_; }
    char* text() const { return reinterpret_cast<char*>(data_); }
    DWORD size() const { return (DWORD)size_; }

private:
    std::unique_ptr<unsigned char[]> block_;
    unsigned char* data_;
    size_t size_;
};

// A zero-terminated copy of `text` in a block of exactly its size: what the launcher may write into and
// read from ends at the terminator.
inline ExactBytes ExactString(std::string_view text)
{
    return ExactBytes(std::string(text) + '\0');
}

// A path "C:\\..." of exactly `length` bytes, made of 49-byte names of `filler`.
inline std::string PathOfLength(size_t length, char filler = 'd')
{
    std::string body(length - 3, filler);
    for (size_t i = 49; i + 1 < body.size(); i += 50)
        body[i] = '\\';
    return "C:\\" + body;
}

// Runs WinMain with `tail` as its command tail, held in a block of exactly its size.
class LauncherRunTest : public LauncherTest {
protected:
    int RunLauncher(const std::string& tail = "");

private:
    std::unique_ptr<ExactBytes> tail_;
};

#endif
