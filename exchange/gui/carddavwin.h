#pragma once
// "Adressen veröffentlichen": the settings of the address book publishing (server, user, the
// password in the desktop's secret store, publishing after each save) and a run of it. A run is
// the admin command in a process of its own, so the window never waits for the server; the
// automatic publisher starts the same run a few seconds after the address tables changed.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace vd::ui {

namespace carddavctl {
constexpr int Url = 101;
constexpr int User = 102;
constexpr int Password = 103;
constexpr int Auto = 104;
constexpr int Log = 105;
constexpr int Publish = 110;
constexpr int Report = 111;
constexpr int Save = 112;
constexpr int Close = 113;
}  // namespace carddavctl

// Opens the window (or brings it to the front).
QWidget* CARDDAVDLG();

// The admin program that runs the publishing; default: vdadm beside the program, else on PATH.
std::function<QString()>& carddavProgram();

// Where the window keeps the password: the desktop's secret store unless replaced (tests).
struct CardDavSecrets {
    // Stores the password; "" on success, else why not (German).
    std::function<std::string(const std::string& url, const std::string& user, const std::string& password)> store;
    // The stored password, nullopt when none (error says why when the store is unreachable).
    std::function<std::optional<std::string>(const std::string& url, const std::string& user, std::string* error)> lookup;
};
CardDavSecrets& carddavSecrets();

// The publisher after saves: on while the setting is on (checked at start and when the window
// saves), polling the address tables' files.
void startCardDavAutoPublish();
void stopCardDavAutoPublish();
bool cardDavAutoPublishRunning();

}  // namespace vd::ui
