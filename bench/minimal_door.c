/* SPDX-License-Identifier: MIT */
/* The least a door can do, for comparison with Quorvane in bench/DoorLineBench.cpp:
   take one caller on 127.0.0.1:PORT (or, with PORT "-", on standard input and output),
   wait for a key, write FILE in one call, then echo every byte with a blocking read. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FILE* f = fopen(argv[2], "rb");
  if (!f) return 2;
  static char data[16 << 20];
  size_t n = fread(data, 1, sizeof data, f);
  fclose(f);
  char c;
  if (argv[1][0] == '-') {
    if (read(0, &c, 1) != 1) return 1;
    if (write(1, data, n) != (ssize_t)n) return 1;
    while (read(0, &c, 1) == 1) write(1, &c, 1);
    return 0;
  }
  int l = socket(AF_INET, SOCK_STREAM, 0), one = 1;
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)atoi(argv[1]));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(l, (struct sockaddr*)&a, sizeof a) || listen(l, 1)) return 1;
  int s = accept(l, 0, 0);
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (read(s, &c, 1) != 1) return 1;
  if (write(s, data, n) != (ssize_t)n) return 1;
  while (read(s, &c, 1) == 1) write(s, &c, 1);
  return 0;
}
