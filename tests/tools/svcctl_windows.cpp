// A test helper that speaks to the Windows service manager where `sc` cannot: it reports the
// status record (state, accepted controls, pid, exit codes), sends any control code, and starts
// a service with start arguments, and stops a service while watching its process end (the
// service never reports SERVICE_STOPPED, so its process is the only witness). Prints one line of key=value pairs; exits 0 when the call
// succeeded, 2 when it failed (with error=<code>), 64 on bad usage.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void print_status(const SERVICE_STATUS_PROCESS& s) {
    std::printf("state=%lu accepted=%lu pid=%lu exit=%lu service_exit=%lu\n", s.dwCurrentState,
                s.dwControlsAccepted, s.dwProcessId, s.dwWin32ExitCode, s.dwServiceSpecificExitCode);
}

int fail(const char* what) {
    std::printf("%s error=%lu\n", what, GetLastError());
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: svcctl query|control CODE|stop-process|wait-exit|start [ARGS...] NAME, or svcctl alive|kill PID\n");
        return 64;
    }
    const std::wstring command = argv[1];
    if (command == L"alive" || command == L"kill") {
        // Any process by id, e.g. a child the service started: alive=1 while it runs.
        const DWORD pid = std::wcstoul(argv[2], nullptr, 10);
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
        const bool running = process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        if (running && command == L"kill") {
            TerminateProcess(process, 9);
            WaitForSingleObject(process, 10000);
        }
        std::printf("alive=%d\n", running ? 1 : 0);
        if (process) CloseHandle(process);
        return 0;
    }
    const wchar_t* name = argv[argc - 1];
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return fail("open-manager");
    SC_HANDLE service = OpenServiceW(manager, name, SERVICE_ALL_ACCESS);
    if (!service) return fail("open-service");

    if (command == L"query") {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                  sizeof status, &needed))
            return fail("query");
        print_status(status);
    } else if (command == L"control" && argc == 4) {
        const DWORD code = std::wcstoul(argv[2], nullptr, 10);
        SERVICE_STATUS status{};
        if (!ControlService(service, code, &status)) return fail("control");
        std::printf("control=ok state=%lu accepted=%lu\n", status.dwCurrentState, status.dwControlsAccepted);
    } else if (command == L"wait-exit" || command == L"stop-process") {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                  sizeof status, &needed))
            return fail("query");
        // Opened before any STOP so the exit code can still be read after the process is gone.
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, status.dwProcessId);
        if (!process) return fail("open-process");
        DWORD control_error = 0;
        if (command == L"stop-process") {
            SERVICE_STATUS ignored{};
            // The process may end before it can answer, so the control's own result says little.
            if (!ControlService(service, SERVICE_CONTROL_STOP, &ignored)) control_error = GetLastError();
        }
        if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) return fail("still-running");
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        std::printf("%s=ok pid=%lu state=%lu exit=%lu control_error=%lu\n",
                    command == L"stop-process" ? "stopped" : "ended", status.dwProcessId, status.dwCurrentState, code,
                    control_error);
        CloseHandle(process);
    } else if (command == L"start") {
        std::vector<const wchar_t*> arguments(argv + 2, argv + argc - 1);
        if (!StartServiceW(service, static_cast<DWORD>(arguments.size()), arguments.empty() ? nullptr : arguments.data()))
            return fail("start");
        std::printf("start=ok\n");
    } else {
        std::fprintf(stderr, "unknown command\n");
        return 64;
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return 0;
}
