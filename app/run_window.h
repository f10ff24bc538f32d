// The desktop program's entry, kept free of Qt headers for the start-up code that includes it.
#pragma once

#include <string>

namespace qftp {

// Opens the main window (and the status window too when showStatus) and runs until it closes (or
// SIGINT/SIGTERM closes it); returns the exit status.
int RunWindow(const std::string& configDir, bool showStatus, int& argc, char** argv);

}  // namespace qftp
