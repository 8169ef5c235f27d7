// SPDX-License-Identifier: MIT
// The far end of a caller line in tests: a descriptor the test reads and writes, and
// pumping of the door's poll loop in real time.
#pragma once

#include <cstddef>
#include <string>

#include "platform/line/CallerLine.h"

// Runs the poll loop (line callbacks) for about Ms milliseconds of real time.
void PumpLines(int Ms);
// Pumps and takes from Line until Count bytes have come or TimeoutMs has passed.
std::string LineReceive(const CallerLine& Line, std::size_t Count, int TimeoutMs = 2000);
// Offers all of Text to Line, pumping while it is busy; false when it stays busy.
bool LineSend(const CallerLine& Line, const std::string& Text, int TimeoutMs = 2000);

// Reads from Fd until Count bytes or TimeoutMs (blocking descriptor or not).
std::string PeerRead(int Fd, std::size_t Count, int TimeoutMs = 2000);
// Reads whatever comes until nothing arrives for QuietMs.
std::string PeerReadQuiet(int Fd, int QuietMs = 100);
void PeerWrite(int Fd, const std::string& Text);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeTcpPort();
// Listening socket on 127.0.0.1, port returned in Port.
int ListenLoopback(int& Port);
// Connects to 127.0.0.1:Port, retrying until TimeoutMs while nobody listens yet.
int ConnectLoopback(int Port, int TimeoutMs = 5000);
