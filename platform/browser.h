// Whether the desktop can show a web page: a program registered for https addresses.
#pragma once

#include <functional>

namespace vd {

// True when $BROWSER names a program, the desktop's default for https addresses is an
// installed program, or a web browser is registered as x-www-browser. Runs no shell.
bool webBrowserInstalled();

// The check the windows call (tests put their own).
std::function<bool()>& browserCheck();

}  // namespace vd
