// The handler's answers for every control but STOP (which ends the process). The service
// manager itself never delivers most of these while only STOP is accepted, so the table is
// checked by calling the handler directly.
#include <gtest/gtest.h>

#include "service/windows/control_handler.h"

TEST(ControlHandler, AnswersInterrogateAndDeclinesTheRest) {
    struct Case {
        DWORD control;
        DWORD expected;
    };
    const Case cases[] = {
        {SERVICE_CONTROL_INTERROGATE, NO_ERROR},
        {SERVICE_CONTROL_PAUSE, ERROR_CALL_NOT_IMPLEMENTED},
        {SERVICE_CONTROL_CONTINUE, ERROR_CALL_NOT_IMPLEMENTED},
        {SERVICE_CONTROL_SHUTDOWN, ERROR_CALL_NOT_IMPLEMENTED},
        {SERVICE_CONTROL_PARAMCHANGE, ERROR_CALL_NOT_IMPLEMENTED},
        {SERVICE_CONTROL_NETBINDADD, ERROR_CALL_NOT_IMPLEMENTED},
        {SERVICE_CONTROL_NETBINDDISABLE, ERROR_CALL_NOT_IMPLEMENTED},
        {SERVICE_CONTROL_DEVICEEVENT, ERROR_CALL_NOT_IMPLEMENTED},
        {SERVICE_CONTROL_POWEREVENT, ERROR_CALL_NOT_IMPLEMENTED},
        {SERVICE_CONTROL_SESSIONCHANGE, ERROR_CALL_NOT_IMPLEMENTED},
        {SERVICE_CONTROL_PRESHUTDOWN, ERROR_CALL_NOT_IMPLEMENTED},
        {16, ERROR_CALL_NOT_IMPLEMENTED},   // time change
        {32, ERROR_CALL_NOT_IMPLEMENTED},   // trigger event
        {128, ERROR_CALL_NOT_IMPLEMENTED},  // first user-defined control
        {255, ERROR_CALL_NOT_IMPLEMENTED},
        {0, ERROR_CALL_NOT_IMPLEMENTED},
        {0xFFFFFFFF, ERROR_CALL_NOT_IMPLEMENTED},
    };
    int context = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(plivand::control_handler(c.control, 0, nullptr, &context), c.expected) << "control " << c.control;
    }
}
