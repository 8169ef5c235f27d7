// Placeholders until the real code lands; each aborts if reached. Delete this file
// when the functions below are implemented.
#include <cstdlib>
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "wall/Wall.h"

void WallMain() { std::abort(); }
