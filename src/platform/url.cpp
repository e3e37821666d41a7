#include "platform/url.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/directories.h"
#include "platform/filenames.h"

namespace zel::platform::url {
namespace {

constexpr std::string_view kHeaderTag = "ZELURL1 ";
constexpr const char *kProtocols = "http,https,ftp";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && names::EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// A scheme in front of a name: letters, digits, "+", "-", "." and then ":",
// at least two characters long so that a drive letter is not one.
bool HasScheme(std::string_view name) {
    size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = name[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return false;
    }
    return true;
}

// FNV-1a, 64 bits: stable across runs and builds, which std::hash is not.
uint64_t HashOf(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string HeaderFor(const std::string &url) { return std::string(kHeaderTag) + url + "\n"; }

void InitializeCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasy {
    CURL *handle = curl_easy_init();
    ~CurlEasy() {
        if (handle) curl_easy_cleanup(handle);
    }
};

struct CurlUrl {
    CURLU *handle = curl_url();
    ~CurlUrl() {
        if (handle) curl_url_cleanup(handle);
    }
};

struct Download {
    std::string bytes;
    bool tooLarge = false;
};

size_t Collect(char *data, size_t size, size_t count, void *user) {
    auto *download = static_cast<Download *>(user);
    size_t n = size * count;
    if (static_cast<int64_t>(download->bytes.size() + n) > kMaximumResourceSize) {
        download->tooLarge = true;
        return 0;  // makes curl stop with a write error
    }
    try {
        download->bytes.append(data, n);
    } catch (...) {
        return 0;
    }
    return n;
}

// Fetches the resource and leaves it in the cache.
bool Fetch(const std::string &url, std::string *error) {
    InitializeCurl();
    CurlEasy curl;
    if (!curl.handle) {
        *error = "cannot start a transfer";
        return false;
    }
    Download download;
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.handle, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(curl.handle, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(curl.handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_MAXREDIRS, kMaximumRedirects);
    curl_easy_setopt(curl.handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaximumResourceSize));
    curl_easy_setopt(curl.handle, CURLOPT_USERAGENT, "ZelFile");
    curl_easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &download);
    CURLcode result = curl_easy_perform(curl.handle);
    if (result != CURLE_OK) {
        *error = download.tooLarge ? "resource too large" : (message[0] ? message : curl_easy_strerror(result));
        return false;
    }
    if (!StoreInCache(url, download.bytes)) {
        *error = "cannot write the cache file";
        return false;
    }
    return true;
}

}  // namespace

bool IsUrlName(std::string_view name) {
    return StartsWithNoCase(name, "http:") || StartsWithNoCase(name, "https:") || StartsWithNoCase(name, "ftp:");
}

bool IsFtpName(std::string_view name) { return StartsWithNoCase(name, "ftp:"); }

std::string Combine(std::string_view base, std::string_view name) {
    if (base.empty() || HasScheme(name) || (!name.empty() && names::IsSeparator(name[0])))
        return std::string(name);
    if (!HasScheme(base)) {
        std::string_view directory = base.substr(0, base.find_last_of("/\\") + 1);
        if (base.find_last_of("/\\") == std::string_view::npos) directory = {};
        return std::string(directory) + std::string(name);
    }
    InitializeCurl();
    CurlUrl handle;
    std::string baseText(base), nameText(name);
    if (!handle.handle || curl_url_set(handle.handle, CURLUPART_URL, baseText.c_str(), 0) != CURLUE_OK ||
        curl_url_set(handle.handle, CURLUPART_URL, nameText.c_str(), 0) != CURLUE_OK)
        return nameText;
    char *combined = nullptr;
    if (curl_url_get(handle.handle, CURLUPART_URL, &combined, 0) != CURLUE_OK || !combined) return nameText;
    std::string result = combined;
    curl_free(combined);
    return result;
}

std::string CacheFileFor(const std::string &url) {
    std::string directory = dirs::UrlCacheDirectory();
    if (directory.empty()) return {};
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.url", static_cast<unsigned long long>(HashOf(url)));
    return directory + "/" + name;
}

bool StoreInCache(const std::string &url, std::string_view contents) {
    std::string path = CacheFileFor(url);
    if (path.empty() || !dirs::EnsureDirectory(dirs::UrlCacheDirectory())) return false;
    std::string file = HeaderFor(url);
    file.append(contents);
    return fs::ReplaceFile(path, file) == fs::FileError::None;
}

std::unique_ptr<Resource> Resource::FromCache(const std::string &url) {
    std::unique_ptr<Resource> resource(new Resource());
    resource->url_ = url;
    resource->cacheFile_ = CacheFileFor(url);
    if (resource->cacheFile_.empty() || !resource->Reopen()) return nullptr;
    return resource;
}

std::unique_ptr<Resource> Resource::Open(const std::string &url, std::string *error) {
    if (!IsUrlName(url)) {
        *error = "not an http, https or ftp URL";
        return nullptr;
    }
    if (auto cached = FromCache(url)) return cached;
    if (!Fetch(url, error)) return nullptr;
    if (auto fetched = FromCache(url)) return fetched;
    *error = "the cache copy cannot be read";
    return nullptr;
}

bool Resource::Reopen() {
    fs::File file;
    if (fs::Open(cacheFile_, fs::Access::Read, &file) != fs::FileError::None) return false;
    std::string expected = HeaderFor(url_);
    std::string header(expected.size(), '\0');
    size_t got = 0;
    if (fs::Read(file, header.data(), header.size(), &got) != fs::FileError::None || got != header.size() ||
        header != expected)
        return false;
    int64_t end = 0;
    if (fs::Seek(file, 0, 2, &end) != fs::FileError::None) return false;
    int64_t start = 0;
    if (fs::Seek(file, static_cast<int64_t>(expected.size()), 0, &start) != fs::FileError::None) return false;
    if (file_.IsOpen()) fs::Close(file_);
    file_ = std::move(file);
    dataStart_ = start;
    length_ = end - start;
    return true;
}

int64_t Resource::Read(void *buffer, size_t size) {
    size_t got = 0;
    if (fs::Read(file_, buffer, size, &got) != fs::FileError::None) return -1;
    return static_cast<int64_t>(got);
}

int64_t Resource::Seek(int64_t offset, int origin) {
    int64_t current = 0;
    if (fs::Seek(file_, 0, 1, &current) != fs::FileError::None) return -1;
    int64_t base = origin == 1 ? current - dataStart_ : origin == 2 ? length_ : 0;
    int64_t target = base + offset;
    if (target < 0 || target > length_) return -1;
    int64_t at = 0;
    if (fs::Seek(file_, dataStart_ + target, 0, &at) != fs::FileError::None) return -1;
    return at - dataStart_;
}

}  // namespace zel::platform::url
