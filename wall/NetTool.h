// quorvane --net [DIR]: one exchange of a shared wall with its links, for the sysop's
// scheduler or the mailer's after-session hook. Imports the bundles the mailer has
// received, then writes one bundle per link of what is new and lists it in the link's
// flow file for the mailer to send.
#pragma once

#include <string>
#include <vector>

// Args are the parameters after --net. Exit code: 0 done; 3 done, but bundles were set
// aside; 1 not done (a message says why); 2 a wrong command line.
int NetMain(const std::vector<std::string>& Args);
