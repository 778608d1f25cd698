#pragma once
// One open operating-system object with exactly one owner: a HANDLE on Windows, a file
// descriptor elsewhere. Releasing the owner closes the object; the failure of a close is
// ignored, since nothing could be done about it.
#include <cstdint>
#include <utility>

namespace plivand {

using NativeHandle = std::intptr_t;
inline constexpr NativeHandle no_handle = -1;  // INVALID_HANDLE_VALUE; never a descriptor

// Closes one handle or descriptor (CloseHandle, close).
void close_native_handle(NativeHandle handle);

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(NativeHandle handle) : handle_(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    NativeHandle get() const { return handle_; }
    explicit operator bool() const { return handle_ != no_handle; }

    NativeHandle release() { return std::exchange(handle_, no_handle); }
    void reset(NativeHandle handle = no_handle) {
        if (handle_ != no_handle) close_native_handle(handle_);
        handle_ = handle;
    }

private:
    NativeHandle handle_ = no_handle;
};

}  // namespace plivand
