/*
 * Starts the consumer on a detached std::thread. A std::system_error thrown while creating the
 * thread becomes the returned code; otherwise the result is nothing.
 */
#include <system_error>
#include <thread>

#include "service/child/reader_thread.h"

namespace plivand {

std::optional<SystemCode> spawn_reader_thread(OwnedHandle end, PipeConsumer body) {
    try {
        std::thread(body, std::move(end)).detach();
    } catch (const std::system_error& failure) {
        return static_cast<SystemCode>(failure.code().value());
    }
    return std::nullopt;
}

}  // namespace plivand
