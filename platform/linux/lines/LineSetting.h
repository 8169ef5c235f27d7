// SPDX-License-Identifier: MIT
// What a QUORVANE_COMn value names: the kind of line behind a COM port and its options.
#pragma once

#include <string>
#include <string_view>

enum class LineKind {
  Device,      // a serial device path
  Stdio,       // standard input and output
  Descriptor,  // fd:N, inherited from the BBS
  Listen,      // tcp:HOST:PORT, wait for one caller
  Connect,     // connect:HOST:PORT, a BBS waiting on a socket
};

// The character set of the caller's terminal.
enum class LineCharset {
  ByTerminal,  // by the terminal type (telnet's, or TERM on stdio): UTF-8 or code page 437
  Utf8,
  Cp437,
};

struct LineSetting {
  LineKind Kind = LineKind::Device;
  std::string Path;     // Device
  std::string Host;     // Listen, Connect
  std::string Service;  // Listen, Connect: the port number as written
  int Fd = -1;          // Descriptor
  bool Telnet = false;
  LineCharset Charset = LineCharset::ByTerminal;
  int Irq = -1;  // -1: the port's standard IRQ
  // Empty when the value is well formed; otherwise what is wrong with it.
  std::string Error;
  std::string Written;  // the value as the sysop wrote it, for messages about an Error
};

// Parses Value for COM Port (1..4); an empty value names the port's standard device,
// /dev/ttyS0 for COM1 ... /dev/ttyS3 for COM4.
LineSetting ParseLineSetting(std::string_view Value, int Port);
// The value as a sysop would read it in a message ("tcp:127.0.0.1:2323"); a value that
// is not well formed as it was written, so the message shows what was typed.
std::string DescribeLineSetting(const LineSetting& Setting);
