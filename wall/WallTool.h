// SPDX-License-Identifier: MIT
// quorvane --wall [DIR] [--remove N | --html]: the sysop lists a wall, removes an entry
// without a text editor and without racing the nodes, or writes it as a web page.
#pragma once

#include <string>
#include <vector>

// Args are the parameters after --wall. Returns the exit code: 0 when done, 1 (with a
// message on standard error) when not.
int WallTool(const std::vector<std::string>& Args);
