#pragma once

namespace pond {

// How many cores this process may run on (its affinity mask; else the cores online); at
// least 1. Asked afresh at every call.
int UsableCores();

}  // namespace pond
