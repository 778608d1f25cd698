#pragma once
// Flow-control windows (RFC 9113 section 6.9), one pair per stream and one for the connection.
// Plain values; the session that owns them serialises all access.
#include <cstdint>

#include "http/h2/settings.h"

namespace plivand::http::h2 {

// How much the peer lets us send. Signed, since a smaller SETTINGS_INITIAL_WINDOW_SIZE can
// drive it below zero (section 6.9.2).
class SendWindow {
public:
    explicit SendWindow(std::int64_t initial) : available_(initial) {}

    std::int64_t available() const { return available_; }
    void consume(std::uint32_t n) { available_ -= n; }
    // A WINDOW_UPDATE or a settings change; false when the window would pass 2^31-1.
    [[nodiscard]] bool grow(std::int64_t delta) {
        if (available_ + delta > max_window_size) return false;
        available_ += delta;
        return true;
    }

private:
    std::int64_t available_;
};

// How much the peer may still send us, and what was consumed but not yet given back. Window
// space is returned in batches of at least half the window, so one WINDOW_UPDATE covers many
// DATA frames while the peer never runs dry.
class ReceiveWindow {
public:
    explicit ReceiveWindow(std::uint32_t size) : size_(size), available_(size) {}

    // A flow-controlled frame of `n` bytes arrived; false if it overruns the window.
    [[nodiscard]] bool take(std::uint32_t n) {
        if (n > available_) return false;
        available_ -= n;
        return true;
    }
    // `n` bytes were consumed. Returns the increment to announce now, 0 if none yet.
    std::uint32_t release(std::uint32_t n) {
        unannounced_ += n;
        if (unannounced_ < size_ / 2) return 0;
        const std::uint32_t increment = unannounced_;
        available_ += increment;
        unannounced_ = 0;
        return increment;
    }
    std::int64_t available() const { return available_; }

private:
    std::uint32_t size_;
    std::int64_t available_;
    std::uint32_t unannounced_ = 0;
};

}  // namespace plivand::http::h2
