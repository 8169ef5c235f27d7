/*
 * Gives the system clock's time as whole seconds since 1970.
 */
#include "platform/dos/Calendar.h"

#include <ctime>

int64_t UtcSeconds() { return static_cast<int64_t>(std::time(nullptr)); }
