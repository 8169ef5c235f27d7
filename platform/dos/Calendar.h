// The calendar time DOS lacks: seconds since 1970-01-01 00:00 UTC, for what must be
// compared between machines in other time zones (the wall's network identities).
#pragma once

#include <cstdint>

int64_t UtcSeconds();
