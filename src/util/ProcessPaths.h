#pragma once
// Where the program file of this process lies. Empty texts when the system
// does not tell.

#include <string>

// Full path of the executable, e.g. "/opt/plc/bin/plc".
std::string HostExecutablePath();

// Its folder with the trailing '/', e.g. "/opt/plc/bin/".
std::string HostExecutableFolder();

// Its file name without the folders, extension kept, e.g. "plc".
std::string HostExecutableName();
