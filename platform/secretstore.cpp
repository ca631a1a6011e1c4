// No Qt in this file: the GLib headers of the secret store use names that Qt takes as macros.
#include "platform/secretstore.h"

#include <libsecret/secret.h>

namespace vd::ui {

namespace {

// The attribute names here must match the name and value pairs passed in the calls below; the
// entry with a null name ends the list.
const SecretSchema* schema() {
    static const SecretSchema s = {"org.vardeno.CardDAV",
                                   SECRET_SCHEMA_NONE,
                                   {{"url", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Takes over the error and frees it, so the caller must not use it afterwards. Null gives the
// sentence without the detail in brackets.
std::string unreachable(GError* e) {
    std::string s = "Der Schlüsselbund des Desktops ist nicht erreichbar";
    if (e && e->message) s += std::string(" (") + e->message + ")";
    if (e) g_error_free(e);
    return s + ".";
}

}  // namespace

SecretResult storeCardDavPassword(const std::string& url, const std::string& user, const std::string& password) {
    GError* err = nullptr;
    const std::string label = "Vardeno Adressverwaltung: " + user + " auf " + url;
    // Blocks until the service answers. The label is display text only; url and user are what a
    // lookup matches.
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                             nullptr, &err, "url", url.c_str(), "user", user.c_str(), nullptr);
    if (!ok) return {false, unreachable(err)};
    return {true, {}};
}

std::optional<std::string> lookupCardDavPassword(const std::string& url, const std::string& user, std::string* error) {
    GError* err = nullptr;
    gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "url", url.c_str(), "user", user.c_str(), nullptr);
    // Tested before the result, because a null password without an error just means that none is
    // stored; `error` then stays untouched.
    if (err) {
        std::string e = unreachable(err);
        if (error) *error = e;
        return std::nullopt;
    }
    if (!pw) return std::nullopt;
    std::string s = pw;
    secret_password_free(pw);
    return s;
}

SecretResult clearCardDavPassword(const std::string& url, const std::string& user) {
    GError* err = nullptr;
    // The return value is also false when nothing matched, so only err decides: clearing an absent
    // password succeeds.
    secret_password_clear_sync(schema(), nullptr, &err, "url", url.c_str(), "user", user.c_str(), nullptr);
    if (err) return {false, unreachable(err)};
    return {true, {}};
}

}  // namespace vd::ui
