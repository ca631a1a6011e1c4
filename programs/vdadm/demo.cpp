// vdadm init DIR --demo N: a new data directory with N generated sample addresses.
#include <cstdlib>
#include <ostream>
#include <string>

#include "address/demo.h"
#include "programs/vdadm/vdadm.h"

namespace vdadm {

// The --demo branch of init: the empty data directory first, then the sample addresses.
int initWithDemo(const std::string& dir, const std::string& countText, Io io) {
    constexpr long kMax = vd::addr::kMaxDemoAddresses;
    char* end = nullptr;
    long n = std::strtol(countText.c_str(), &end, 10);
    if (countText.empty() || *end != '\0' || n < 1 || n > kMax) {
        io.err << "vdadm init: --demo erwartet eine Anzahl von 1 bis " << kMax << ", nicht \"" << countText
               << "\".\n";
        return kFailed;
    }
    int rc = cmdInit({dir}, io);
    if (rc != kOk) return rc;

    const vd::addr::DemoResult r = vd::addr::addDemoAddresses(dir, n, [&](long done) {
        if (done % (n >= 10000 ? 10000 : 100) == 0) io.out << "Beispieladressen: " << done << " von " << n << '\n';
        return !interrupted();
    });
    if (!r.error.empty()) {
        io.err << "vdadm init: Fehler bei den Beispieladressen nach " << r.saved << " Adressen: " << r.error << '\n';
        return kFailed;
    }
    if (r.cancelled || interrupted()) {
        io.err << "vdadm init: Abgebrochen nach " << r.saved << " Beispieladressen.\n";
        return kCancelled;
    }
    io.out << r.saved << " Beispieladressen angelegt.\n";
    return kOk;
}

}  // namespace vdadm
