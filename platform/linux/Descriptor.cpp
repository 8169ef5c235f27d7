#include <fcntl.h>

#include "platform/line/CallerLine.h"

bool DescriptorIsOpen(int Fd) { return Fd >= 0 && fcntl(Fd, F_GETFD) != -1; }
