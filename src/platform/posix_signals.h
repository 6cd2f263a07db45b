// The signals that end the run from outside or through a closed pipe, shared by the POSIX
// files: the handler that removes the live temporaries is installed for each of them.
#pragma once

#include <csignal>

// Fills `set` with the ending signals: SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE.
void ending_signal_set(sigset_t* set);
