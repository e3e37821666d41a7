/*
 * Serves URL resources from local cache files and uses libcurl to fill the cache when a resource
 * is absent. Opening tries the cache, then downloads the whole body into memory, stores it behind
 * a header line, and opens the stored file by the same path as a cache hit. Reads and seeks after
 * that touch just the file, with positions shifted past the header. The libcurl function table is
 * the one piece of shared state: it is built once per process and must be checked for being loaded
 * before its pointers are used. Combining a URL base with a relative name relies on the same
 * table.
 */
#include "platform/url.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/common.h"
#include "platform/directories.h"
#include "platform/filenames.h"
#include "platform/modules.h"

namespace zel::platform::url {
namespace {

constexpr std::string_view kHeaderTag = "ZELURL1 ";
constexpr const char *kProtocols = "http,https,ftp";

// A scheme in front of a name: letters, digits, "+", "-", "." and then ":",
// at least two characters long so that a drive letter is not one.
bool HasScheme(std::string_view name) {
    size_t colon = name.find(':');
    // A colon at index 1, as in "c:", is a drive letter; index 0 has no scheme in front of it.
    // "mem:" has its colon at index 3 and passes.
    if (colon == std::string_view::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = name[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // Digits and punctuation count only after the first character, which must be a letter.
        if (!letter && !(i > 0 && other)) return false;
    }
    return true;
}

// FNV-1a, 64 bits: stable across runs and builds, which std::hash is not.
uint64_t HashOf(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    // unsigned char keeps bytes above 127 from being sign-extended into the high bits of the hash.
    // Cache file names come from this value, so any change to the calculation makes existing cache
    // files unreachable.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The closing newline is part of what Reopen compares, so a stored URL that merely begins with the
// wanted one does not match.
std::string HeaderFor(const std::string &url) { return std::string(kHeaderTag) + url + "\n"; }

// libcurl is loaded the first time a URL is used, not when the library is:
// with its dependencies it is most of a program's start-up time, and most
// programs never open a URL. Once loaded it stays.
struct Curl {
    // The pointers below may be called only when this is true.
    bool loaded = false;
    CURLcode (*global_init)(long);
    CURL *(*easy_init)();
    void (*easy_cleanup)(CURL *);
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...);
    CURLcode (*easy_perform)(CURL *);
    const char *(*easy_strerror)(CURLcode);
    CURLU *(*url)();
    void (*url_cleanup)(CURLU *);
    CURLUcode (*url_set)(CURLU *, CURLUPart, const char *, unsigned int);
    CURLUcode (*url_get)(const CURLU *, CURLUPart, char **, unsigned int);
    void (*free)(void *);
};

// The pointer type comes from the destination field, so each field's declaration must match the
// library's real signature; the cast checks nothing.
template <typename Function>
bool Resolve(void *native, const char *name, Function *function) {
    *function = reinterpret_cast<Function>(ModuleSymbol(native, name));
    return *function != nullptr;
}

const Curl &LoadedCurl() {
    static Curl curl;
    static std::once_flag once;
    // Concurrent first callers wait here until the table is complete. A failed load returns
    // normally and so counts as done: later calls get the unloaded table without another attempt.
    std::call_once(once, [] {
        std::string ignored;
        void *native = OpenModule("libcurl.so.4", &ignored);
        if (!native) native = OpenModule("libcurl-gnutls.so.4", &ignored);
        if (!native) return;
        // The table is filled in a local copy and published only when complete, so a partial set
        // of functions is never seen as loaded.
        Curl c{};
        bool all = Resolve(native, "curl_global_init", &c.global_init) &&
                   Resolve(native, "curl_easy_init", &c.easy_init) &&
                   Resolve(native, "curl_easy_cleanup", &c.easy_cleanup) &&
                   Resolve(native, "curl_easy_setopt", &c.easy_setopt) &&
                   Resolve(native, "curl_easy_perform", &c.easy_perform) &&
                   Resolve(native, "curl_easy_strerror", &c.easy_strerror) &&
                   Resolve(native, "curl_url", &c.url) && Resolve(native, "curl_url_cleanup", &c.url_cleanup) &&
                   Resolve(native, "curl_url_set", &c.url_set) && Resolve(native, "curl_url_get", &c.url_get) &&
                   Resolve(native, "curl_free", &c.free);
        // The && chain stops at the first missing symbol, and global_init is called only when all
        // of them were found.
        if (!all || c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            CloseModule(native);
            return;
        }
        c.loaded = true;
        curl = c;
    });
    return curl;
}

// Owns one transfer handle for the length of a scope. The handle is null when libcurl could not
// create it, so callers check it before use.
struct CurlEasy {
    explicit CurlEasy(const Curl &c) : curl(c), handle(c.easy_init()) {}
    ~CurlEasy() {
        if (handle) curl.easy_cleanup(handle);
    }
    const Curl &curl;
    CURL *handle;
};

// The same ownership for a URL handle, which covers the early returns in Combine.
struct CurlUrl {
    explicit CurlUrl(const Curl &c) : curl(c), handle(c.url()) {}
    ~CurlUrl() {
        if (handle) curl.url_cleanup(handle);
    }
    const Curl &curl;
    CURLU *handle;
};

struct Download {
    std::string bytes;
    bool tooLarge = false;
};

// libcurl calls this for each piece of the body. Returning anything but the full byte count aborts
// the transfer.
size_t Collect(char *data, size_t size, size_t count, void *user) {
    auto *download = static_cast<Download *>(user);
    size_t n = size * count;
    // Counts the bytes that really arrive, before they are appended, so the buffer never grows
    // past the limit even when the server announces no length.
    if (static_cast<int64_t>(download->bytes.size() + n) > kMaximumResourceSize) {
        download->tooLarge = true;
        return 0;  // makes curl stop with a write error
    }
    // An allocation failure must not travel as an exception through libcurl's C frames; it becomes
    // an aborted transfer.
    try {
        download->bytes.append(data, n);
    } catch (...) {
        return 0;
    }
    return n;
}

// Fetches the resource and leaves it in the cache.
bool Fetch(const std::string &url, std::string *error) {
    const Curl &library = LoadedCurl();
    if (!library.loaded) {
        *error = "libcurl (libcurl.so.4) cannot be loaded";
        return false;
    }
    CurlEasy curl(library);
    if (!curl.handle) {
        *error = "cannot start a transfer";
        return false;
    }
    Download download;
    char message[CURL_ERROR_SIZE] = {};
    // setopt is variadic and cannot convert its arguments, hence the L suffixes and the curl_off_t
    // cast below: each value must already have the type its option reads.
    library.easy_setopt(curl.handle, CURLOPT_URL, url.c_str());
    library.easy_setopt(curl.handle, CURLOPT_PROTOCOLS_STR, kProtocols);
    library.easy_setopt(curl.handle, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    library.easy_setopt(curl.handle, CURLOPT_FOLLOWLOCATION, 1L);
    library.easy_setopt(curl.handle, CURLOPT_MAXREDIRS, kMaximumRedirects);
    // Turns an HTTP status of 400 or above into a failed transfer, so its body does not reach the
    // cache.
    library.easy_setopt(curl.handle, CURLOPT_FAILONERROR, 1L);
    library.easy_setopt(curl.handle, CURLOPT_NOSIGNAL, 1L);
    library.easy_setopt(curl.handle, CURLOPT_CONNECTTIMEOUT, 30L);
    // Together with the next option this ends a transfer that stays below 1 byte per second for 60
    // seconds. There is no limit on total time, so a slow but moving download can finish.
    library.easy_setopt(curl.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    library.easy_setopt(curl.handle, CURLOPT_LOW_SPEED_TIME, 60L);
    library.easy_setopt(curl.handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaximumResourceSize));
    library.easy_setopt(curl.handle, CURLOPT_USERAGENT, "ZelFile");
    library.easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, message);
    library.easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, Collect);
    library.easy_setopt(curl.handle, CURLOPT_WRITEDATA, &download);
    CURLcode result = library.easy_perform(curl.handle);
    // The size limit is named first because libcurl itself sees just a write error there. Next
    // comes the detailed message if one was written, and last the general text for the code.
    if (result != CURLE_OK) {
        *error = download.tooLarge ? "resource too large" : (message[0] ? message : library.easy_strerror(result));
        return false;
    }
    // Reached only after a complete transfer, so a broken download leaves no cache file behind.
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
        // Keeps the separator: for "dir/a.txt" the last one is at index 3, so the first 4
        // characters, "dir/", are kept.
        std::string_view directory = base.substr(0, base.find_last_of("/\\") + 1);
        if (base.find_last_of("/\\") == std::string_view::npos) directory = {};
        return std::string(directory) + std::string(name);
    }
    std::string baseText(base), nameText(name);
    const Curl &library = LoadedCurl();
    // When libcurl is unavailable or refuses either text, the name comes back unresolved.
    if (!library.loaded) return nameText;
    CurlUrl handle(library);
    // Setting the URL a second time on the same handle makes libcurl resolve a relative text
    // against the first: a base path "a/b.htm" with "c.gif" becomes "a/c.gif". The base must
    // therefore be set first.
    if (!handle.handle || library.url_set(handle.handle, CURLUPART_URL, baseText.c_str(), 0) != CURLUE_OK ||
        library.url_set(handle.handle, CURLUPART_URL, nameText.c_str(), 0) != CURLUE_OK)
        return nameText;
    char *combined = nullptr;
    if (library.url_get(handle.handle, CURLUPART_URL, &combined, 0) != CURLUE_OK || !combined) return nameText;
    // The text belongs to libcurl, so it is copied and then released with libcurl's own free
    // function.
    std::string result = combined;
    library.free(combined);
    return result;
}

std::string CacheFileFor(const std::string &url) {
    std::string directory = dirs::UrlCacheDirectory();
    if (directory.empty()) return {};
    // Sixteen hex digits, ".url" and the terminating null take 21 of the 32 bytes.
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
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<Resource> resource(new Resource());
    resource->url_ = url;
    resource->cacheFile_ = CacheFileFor(url);
    // Reopen does the first open as well, so a missing file and one that holds another URL both
    // end as a cache miss.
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
    // Reading back through the cache applies the same header check to a fresh download as to an
    // old copy.
    if (auto fetched = FromCache(url)) return fetched;
    *error = "the cache copy cannot be read";
    return nullptr;
}

bool Resource::Reopen() {
    // Everything is checked on a local file first; any failure returns before the members change,
    // so a resource already open keeps its file, position and length.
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
    // Measuring the end moved the position, so it must be set back to the first byte after the
    // header.
    if (fs::Seek(file, static_cast<int64_t>(expected.size()), 0, &start) != fs::FileError::None) return false;
    if (file_.IsOpen()) fs::Close(file_);
    file_ = std::move(file);
    dataStart_ = start;
    // With a URL of 20 characters the header is 8 + 20 + 1 = 29 bytes, so a file of 129 bytes
    // holds a resource of 100.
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
    // File positions include the header and resource positions do not, hence the subtraction. With
    // dataStart_ 29 and length_ 100, an offset of -10 from the end gives target 90, file position
    // 119 and the answer 90.
    int64_t base = origin == 1 ? current - dataStart_ : origin == 2 ? length_ : 0;
    int64_t target = base + offset;
    // The end itself is a valid target. A refused target returns before the file is moved, so the
    // old position stays.
    if (target < 0 || target > length_) return -1;
    int64_t at = 0;
    if (fs::Seek(file_, dataStart_ + target, 0, &at) != fs::FileError::None) return -1;
    return at - dataStart_;
}

}  // namespace zel::platform::url
