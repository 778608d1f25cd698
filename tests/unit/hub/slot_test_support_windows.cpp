/*
 * Answers the same process questions on Windows through process handles and a Toolhelp snapshot. A
 * process is running while its handle is not yet signaled. Children are snapshot entries whose
 * parent id is this process. wait_for_own_exit waits without a time limit and then reads the exit
 * code.
 */
#include <windows.h>
#include <tlhelp32.h>

#include "slot_test_support.h"

namespace plivand::test {

bool is_running(std::uint64_t id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    // An id that can't be opened counts as not running.
    if (process == nullptr) return false;
    // A zero timeout only polls: WAIT_TIMEOUT means the process hasn't ended.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::vector<std::uint64_t> running_children() {
    std::vector<std::uint64_t> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() && is_running(entry.th32ProcessID))
            children.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return children;
}

int wait_for_own_exit(std::uint64_t id) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return -1;
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    const BOOL known = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    // -1 when the handle can't be opened or the exit code can't be read.
    return known ? static_cast<int>(code) : -1;
}

}  // namespace plivand::test
