// HTTP for the address book publishing: libcurl, TLS checked against the system's certificates.
#include <curl/curl.h>

#include <cctype>
#include <mutex>

#include "exchange/carddav.h"

namespace vd::dav {

namespace {

// libcurl hands over a body in pieces, hence the append. Returning any other count than the one
// received would make it abort the transfer.
size_t onBody(char* p, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(p, size * n);
    return size * n;
}

// Called once per header line, which is not zero-terminated. Lines without a colon, such as the
// status line or the closing empty one, store nothing. Names become lower case for lookup, and a
// repeated header keeps its last value: "ETag: "x1"" is stored under "etag" with its quotes.
size_t onHeader(char* p, size_t size, size_t n, void* user) {
    auto* h = static_cast<std::map<std::string, std::string>*>(user);
    std::string line(p, size * n);
    // A new status line (after a redirect or 100 Continue) starts a new set.
    if (line.rfind("HTTP/", 0) == 0) h->clear();
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        size_t b = value.find_first_not_of(" \t");
        size_t e = value.find_last_not_of(" \t\r\n");
        (*h)[name] = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
    }
    return size * n;
}

// Holds one libcurl handle for all its requests, so connections can be reused from card to card.
// Such a handle must not be used by two threads at once.
class CurlTransport : public Transport {
public:
    CurlTransport(std::string user, std::string password) : user_(std::move(user)), password_(std::move(password)) {
        static std::once_flag once;
        // The global setup of libcurl belongs to the process, so it runs once however many
        // transports are made.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        curl_ = curl_easy_init();
    }
    ~CurlTransport() override {
        if (curl_) curl_easy_cleanup(curl_);
        // The password leaves no copy in freed memory.
        for (auto& c : password_) c = 0;
    }

    // Tells two outcomes apart: without an answer status stays 0 and error is set, while an answer
    // such as 404 or 412 is no error here and the caller judges it by status.
    HttpResponse request(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                         const std::string& body) override {
        HttpResponse r;
        if (!curl_) {
            r.error = "Die HTTP-Bibliothek konnte nicht gestartet werden.";
            return r;
        }
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
            r.error = "Die Adresse " + url + " beginnt nicht mit http:// oder https://.";
            return r;
        }
        CURL* c = curl_;
        // Clears the options of the previous request, so a HEAD or a body does not carry over, but
        // keeps open connections.
        curl_easy_reset(c);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        // Replaces only the method word. What libcurl does with bodies is decided by the options
        // below, which is why HEAD also needs CURLOPT_NOBODY.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 120L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, "Vardeno-Adressverwaltung/" VD_VERSION);
        if (!user_.empty()) {
            // Allows both schemes; libcurl chooses among those the server offers.
            curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
            curl_easy_setopt(c, CURLOPT_USERNAME, user_.c_str());
            curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
        }
        if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        // An empty PUT still gets its body option and so a length of 0. libcurl does not copy the
        // data, which has to stay valid until the transfer is over; the explicit size lets it
        // contain zero bytes.
        if (!body.empty() || method == "PUT") {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        curl_slist* list = nullptr;
        for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
        // No "Expect: 100-continue" round trip per card.
        list = curl_slist_append(list, "Expect:");
        // The list is not copied either, so it is freed only after the transfer.
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
        char err[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
        CURLcode rc = curl_easy_perform(c);
        curl_slist_free_all(list);
        if (rc != CURLE_OK) {
            // err can be empty, and then the general text for the code is used. A certificate
            // failure replaces this message, as the server did answer.
            r.error = std::string("Der Server ist nicht erreichbar (") + (err[0] ? err : curl_easy_strerror(rc)) + ").";
            if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE)
                r.error = std::string("Das Zertifikat des Servers ist nicht vertrauenswürdig (") + err + ").";
            return r;
        }
        // After redirects this is the status of the last answer, matching the headers kept by
        // onHeader().
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
        return r;
    }

private:
    std::string user_, password_;
    CURL* curl_ = nullptr;
};

}  // namespace

std::unique_ptr<Transport> makeCurlTransport(const std::string& user, const std::string& password) {
    return std::make_unique<CurlTransport>(user, password);
}

}  // namespace vd::dav
