// SPDX-License-Identifier: MIT
// quorvane --attach reading a hostile stream: a socket in a private directory of the
// target's own whose other end sends any bytes (a greeting or not, a refusal of any
// text, frames of any type and length) and hangs up. The client never hangs, and what
// it writes on standard error (the sysop's terminal) holds no control byte but the
// line ends. Without a terminal it stops before drawing: the screen's frames are not
// reached here.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "Scratch.h"
#include "platform/linux/console/MonitorClient.h"

namespace {
std::string SocketPath;
int Listener = -1;

void StartOnce() {
  if (Listener >= 0) return;
  EnterScratch();
  char Here[4096];
  SocketPath = std::string(getcwd(Here, sizeof Here)) + "/node1.sock";
  Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  SocketPath.copy(Address.sun_path, sizeof Address.sun_path - 1);
  Require(bind(Listener, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0 && listen(Listener, 4) == 0,
          "the stand-in door listens");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  StartOnce();
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  std::thread Door([&] {
    const int Fd = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (Fd < 0) return;
    send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
    shutdown(Fd, SHUT_WR);
    char Ignored[4096];
    while (recv(Fd, Ignored, sizeof Ignored, 0) > 0) {
    }
    close(Fd);
  });
  // Standard error into a pipe for the call, standard input not a terminal.
  int Pipe[2];
  Require(pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) == 0, "a pipe");
  const int SavedErr = dup(2), SavedIn = dup(0);
  const int Null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  dup2(Pipe[1], 2);
  dup2(Null, 0);
  const int Code = MonitorAttach(SocketPath.c_str());
  fflush(stderr);
  dup2(SavedErr, 2);
  dup2(SavedIn, 0);
  close(SavedErr);
  close(SavedIn);
  close(Null);
  close(Pipe[1]);
  std::string Said;
  char Buffer[4096];
  for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Said.append(Buffer, static_cast<std::size_t>(N));
  close(Pipe[0]);
  Door.join();
  Require(Code == 1, "no terminal: nothing is attached");
  for (const char C : Said) Require(C == '\n' || (static_cast<unsigned char>(C) >= 0x20 && C != 0x7F), "no control byte reaches the terminal");
  return 0;
}
