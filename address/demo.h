#pragma once
// Sample addresses for a demo data stock: the same count always gives the same addresses.
#include <functional>
#include <string>

namespace vd::addr {

// Postcode regions hold 9,999 numbers each; the draw keeps every region well under that up to here.
inline constexpr long kMaxDemoAddresses = 300000;

struct DemoResult {
    long saved = 0;
    bool cancelled = false;
    std::string error;  // German; "" when every address was saved
};

// Adds n generated addresses (1 .. kMaxDemoAddresses) to the data stock in dir through the
// address core, as the program's own window would save them. progress(done) runs after each
// address; false stops. Uses the application object for the time of the run; the tables are
// closed at the end.
DemoResult addDemoAddresses(const std::string& dir, long n, const std::function<bool(long done)>& progress = {});

}  // namespace vd::addr
