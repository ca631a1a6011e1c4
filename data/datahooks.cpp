#include "data/datahooks.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace vd::db {

DataHooks::~DataHooks() = default;

void DataHooks::restoreWindowPosition(const std::string&) {}
void DataHooks::saveWindowPosition(const std::string&) {}

void DataHooks::waitPumping(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SilentDataHooks::message(const std::string& title, const std::string& text) {
    std::cerr << "[" << title << "] " << text << '\n';
}

bool SilentDataHooks::askYesNo(const std::string& title, const std::string& text) {
    std::cerr << "[" << title << "] " << text << " -> Nein\n";
    return false;
}

void SilentDataHooks::endProcess() { std::cerr << "Programmende angefordert\n"; }
void SilentDataHooks::progressOpen(const std::string&) {}
void SilentDataHooks::progressText(const std::string&) {}
// True means not cancelled, so work that reports progress here runs on to its end.
bool SilentDataHooks::progressUpdate(int, int) { return true; }
void SilentDataHooks::progressClose() {}

namespace {
DataContext& ctx() {
    static DataContext c;
    return c;
}
}  // namespace

DataContext& dataContext() { return ctx(); }

DataHooks& dataHooks() {
    static SilentDataHooks silent;
    // Looked up on each call, so a context swapped in by ScopedDataContext takes effect at once.
    DataHooks* h = ctx().hooks;
    return h ? *h : silent;
}

ScopedDataContext::ScopedDataContext(DataContext c) : saved_(ctx()) { ctx() = std::move(c); }
// Puts back the whole saved copy, so nested scopes have to end in reverse order.
ScopedDataContext::~ScopedDataContext() { ctx() = saved_; }

}  // namespace vd::db
