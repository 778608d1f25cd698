// The Windows entry: hands the service manager the dispatch table and waits inside the
// dispatcher for the life of the process. Command-line arguments are ignored. Started any
// other way than by the service manager, it writes one "Error: " line and exits with 1.
#include <windows.h>

#include <string>

#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/utf.h"
#include "platform/wide_windows.h"
#include "service/windows/service_main.h"
#include "service_name.h"

int main() {
    std::u16string name = plivand::utf8_to_utf16(plivand::SERVICE_NAME);
    SERVICE_TABLE_ENTRYW table[] = {
        {plivand::as_wide(name), plivand::service_main},
        {nullptr, nullptr},
    };
    if (StartServiceCtrlDispatcherW(table)) return 0;
    const plivand::SystemCode code = GetLastError();
    plivand::write_error_line("Error: " + plivand::describe_system_failure(code));
    return 1;
}
