#include "app/Trace.h"

#include <QtGlobal>

#include <cstdarg>
#include <cstdio>

void Trace(const char* format, ...) {
    static const bool enabled = qEnvironmentVariableIsSet("VRLPANO_TRACE");
    if (!enabled) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
