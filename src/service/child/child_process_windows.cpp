/*
 * Launches a Windows child. plan_launch turns the UTF-8 program and argument into an application
 * path and a command line. Then, under process_creation_lock, the service's standard input and
 * output are duplicated as inheritable handles and a fresh standard-error pipe is made.
 * CreateProcessW inherits those handles, after which the service closes its copies and keeps only
 * the pipe's reading end, the process and thread handles, and the id. end_child_process kills the
 * child and waits on its process handle.
 */
#include <windows.h>

#include "platform/system_error.h"
#include "platform/utf.h"
#include "platform/wide_windows.h"
#include "service/child/child_pipe_windows.h"
#include "service/child/child_process.h"
#include "service/child/command_line.h"
#include "service/child/creation_lock_windows.h"
#include "service/child/program_lookup_windows.h"

namespace plivand {

std::mutex process_creation_lock;

namespace {

// An empty OwnedHandle becomes null, so a missing standard handle is passed to the child as null.
HANDLE raw(const OwnedHandle& handle) { return handle ? reinterpret_cast<HANDLE>(handle.get()) : nullptr; }

// An inheritable copy of one of the service's standard handles; empty when the service has none
// (a service started by the SCM usually has none).
Result<OwnedHandle> inheritable_copy_of(DWORD standard_handle) {
    HANDLE own = GetStdHandle(standard_handle);
    // Both null and INVALID_HANDLE_VALUE mean the service has no such handle, which is not an
    // error.
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return OwnedHandle();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return system_error(GetLastError());
    return OwnedHandle(reinterpret_cast<NativeHandle>(copy));
}

struct LaunchPlan {
    std::u16string application;
    std::u16string command_line;
};

Result<LaunchPlan> plan_launch(std::string_view program_utf8, std::string_view arg_utf8) {
    const std::u16string program = utf8_to_utf16(program_utf8);
    const std::u16string arg = utf8_to_utf16(arg_utf8);
    auto application = resolve_program(program);
    if (!application) return std::move(application).error();
    auto batch = batch_launch_for(application.value());
    if (!batch) return std::move(batch).error();
    if (const auto& launch = batch.value()) {
        auto line = build_batch_command_line(launch->script, arg);
        if (!line) return std::move(line).error();
        return LaunchPlan{launch->command_processor, std::move(line).value()};
    }
    auto line = build_command_line(program, arg);
    if (!line) return std::move(line).error();
    return LaunchPlan{std::move(application).value(), std::move(line).value()};
}

}  // namespace

Result<ChildProcess> create_child_process(std::string_view program, std::string_view arg) {
    // Planning makes no handles, so it runs before the lock is taken.
    auto plan = plan_launch(program, arg);
    if (!plan) return std::move(plan).error();
    LaunchPlan& launch = plan.value();

    // Held until return, past the resets below, so no other launch runs CreateProcessW while these
    // inheritable handles exist.
    std::lock_guard creating(process_creation_lock);
    auto input = inheritable_copy_of(STD_INPUT_HANDLE);
    if (!input) return std::move(input).error();
    auto output = inheritable_copy_of(STD_OUTPUT_HANDLE);
    if (!output) return std::move(output).error();
    auto pipe = create_child_pipe();
    if (!pipe) return std::move(pipe).error();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    static_assert(sizeof startup == 104);
    startup.hStdInput = raw(input.value());
    startup.hStdOutput = raw(output.value());
    startup.hStdError = raw(pipe->write_end);
    // The flag makes CreateProcessW use all three fields, including any left null.
    if (startup.hStdInput || startup.hStdOutput || startup.hStdError) startup.dwFlags = STARTF_USESTDHANDLES;

    PROCESS_INFORMATION created{};
    const BOOL ok = CreateProcessW(as_wide(launch.application), as_wide(launch.command_line), nullptr, nullptr,
                                   TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &created);
    // Read before the resets, since closing handles may change the thread's last error.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    // The child holds its own copies now; ours would keep the pipe open after the child is gone.
    input->reset();
    output->reset();
    pipe->write_end.reset();
    if (!ok) return system_error(error);

    ChildProcess child;
    // The process and thread handles from CreateProcessW pass to the record, which closes them
    // when it is released.
    child.process.reset(reinterpret_cast<NativeHandle>(created.hProcess));
    child.main_thread.reset(reinterpret_cast<NativeHandle>(created.hThread));
    child.stderr_end = std::move(pipe->read_end);
    child.id = created.dwProcessId;
    return child;
}

void end_child_process(const ChildProcess& child) {
    // An empty record holds INVALID_HANDLE_VALUE, which is also this process's own pseudo-handle.
    if (!child.process) return;
    HANDLE process = reinterpret_cast<HANDLE>(child.process.get());
    TerminateProcess(process, 1);
    // Waits even when TerminateProcess failed, as it does for a child that has already ended.
    WaitForSingleObject(process, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process, &exit_code);
}

}  // namespace plivand
