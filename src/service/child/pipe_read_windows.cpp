#include <windows.h>

#include "platform/system_error.h"
#include "service/child/child_process.h"

namespace plivand {

namespace {

struct ReadCompletion {
    bool done = false;
    DWORD error = ERROR_SUCCESS;
    DWORD bytes = 0;
};

void CALLBACK on_read_done(DWORD error, DWORD bytes, OVERLAPPED* overlapped) {
    auto* completion = static_cast<ReadCompletion*>(overlapped->hEvent);
    completion->error = error;
    completion->bytes = bytes;
    completion->done = true;
}

// A pipe whose writers are all gone reports one of these; for the reader it is the end.
Result<std::size_t> end_or_error(DWORD error) {
    if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) return std::size_t{0};
    return system_error(error);
}

}  // namespace

// The service's end is overlapped, so the read is issued with a completion routine and the
// thread sleeps alertably until that routine has run: it runs on this thread, during SleepEx.
Result<std::size_t> read_pipe(const OwnedHandle& end, std::span<char> buffer) {
    ReadCompletion completion;
    OVERLAPPED overlapped{};
    overlapped.hEvent = &completion;  // ReadFileEx leaves hEvent to the caller
    if (!ReadFileEx(reinterpret_cast<HANDLE>(end.get()), buffer.data(), static_cast<DWORD>(buffer.size()),
                    &overlapped, on_read_done))
        return end_or_error(GetLastError());
    while (!completion.done) SleepEx(INFINITE, TRUE);
    if (completion.error != ERROR_SUCCESS) return end_or_error(completion.error);
    return std::size_t{completion.bytes};
}

}  // namespace plivand
