// A Win32 file handle that closes itself.
#pragma once

#include <windows.h>

#include <utility>

namespace sfxpack {

// Sole owner of its handle: a move passes it on and leaves the source empty, so the destructor,
// which runs Close, has nothing to close there.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        // Moving onto itself would otherwise close the handle and leave the object empty.
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // CreateFileW fails with INVALID_HANDLE_VALUE, other Win32 calls with null; both count as
    // empty.
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

    // Closes it now; whether CloseHandle succeeded.
    bool Close()
    {
        if (!*this)
            return true;
        bool closed = CloseHandle(handle_) != 0;
        // Emptied even if CloseHandle failed, so the destructor does not close the same value
        // again.
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace sfxpack
