// The graffiti wall application.
#pragma once

// The program's main routine; never returns, it ends the program.
void WallMain();
