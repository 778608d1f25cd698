#include <windows.h>

#include <memory>

#include "service/child/reader_thread.h"

namespace plivand {

namespace {

struct ReaderStart {
    PipeConsumer body;
    OwnedHandle end;
};

DWORD WINAPI run_reader(void* parameter) {
    std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(parameter));
    start->body(std::move(start->end));
    return 0;
}

}  // namespace

// CreateThread rather than std::thread: its failure carries a Windows error code, which is what
// the fatal report describes.
std::optional<SystemCode> spawn_reader_thread(OwnedHandle end, PipeConsumer body) {
    auto start = std::make_unique<ReaderStart>(ReaderStart{body, std::move(end)});
    HANDLE thread = CreateThread(nullptr, 0, run_reader, start.get(), 0, nullptr);
    if (thread == nullptr) return GetLastError();
    start.release();  // the thread owns it now
    CloseHandle(thread);
    return std::nullopt;
}

}  // namespace plivand
