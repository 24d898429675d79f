#pragma once

#include <string>

namespace ui {

// A machine-wide name that one process at a time can hold, released by the
// system when that process ends however it ends: a socket bound to the name
// in the abstract namespace of local sockets, which every user's processes
// share and nobody can leave behind.
class InstanceLock {
public:
    static constexpr unsigned long kAlreadyExists = 183;

    // Takes the name. Returns the handle (>= 0) and error 0 when taken;
    // -1 and kAlreadyExists when another process holds it; -1 and another
    // error code (an errno value) when it could not be tried.
    static int Create(const std::string& name, unsigned long& error);
    static void Close(int handle);
};

} // namespace ui
