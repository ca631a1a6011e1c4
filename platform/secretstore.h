#pragma once
// Passwords in the desktop's secret store (the freedesktop secret service, through libsecret):
// never in a settings file. Each secret is found by the server address and the user name.
#include <optional>
#include <string>

namespace vd::ui {

struct SecretResult {
    bool ok = false;
    std::string error;  // German, when the store cannot be reached
};

// Stores (or replaces) the password of user at url.
SecretResult storeCardDavPassword(const std::string& url, const std::string& user, const std::string& password);
// The stored password; nullopt when none is stored or the store cannot be reached (error says).
std::optional<std::string> lookupCardDavPassword(const std::string& url, const std::string& user, std::string* error = nullptr);
SecretResult clearCardDavPassword(const std::string& url, const std::string& user);

}  // namespace vd::ui
