/*
 * Asks the kernel whether a descriptor is open, and whether it is a socket or terminal.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/line/CallerLine.h"

bool DescriptorIsOpen(int Fd) { return Fd >= 0 && fcntl(Fd, F_GETFD) != -1; }

bool DescriptorIsLine(int Fd, bool& Socket) {
  struct stat St{};
  // A failure here leaves Socket unwritten.
  if (Fd < 0 || fstat(Fd, &St) != 0) return false;
  Socket = S_ISSOCK(St.st_mode);
  return Socket || isatty(Fd) == 1;
}
