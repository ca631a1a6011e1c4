/*
 * Provides the one Globals object, built with its defaults on first use.
 */
#include "app/globals.h"

namespace vd {

Globals& G() {
    static Globals g;
    return g;
}

}  // namespace vd
