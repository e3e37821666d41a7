// Platform stand-in for reading "http:", "https:" and "ftp:" resources:
// libcurl behind a local cache.
//
// A resource is read from its cache copy. Opening looks in the cache
// first and goes to the network only when the resource is not there,
// fetching it once, whole, into the cache; later opens are served from the
// cache alone, also when the server is gone. Fetching speaks only http,
// https and ftp, follows at most kMaximumRedirects redirects (to those
// protocols only), treats an HTTP error status as a failure (an error page
// is never cached) and takes at most kMaximumResourceSize bytes.
//
// The cache is the directory dirs::UrlCacheDirectory(). Each resource is
// one file named by a hash of its URL; the file starts with a line that
// holds the URL itself, so two URLs with the same hash never answer each
// other's bytes. Cache files are written atomically.
#ifndef ZEL_PLATFORM_URL_H
#define ZEL_PLATFORM_URL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/filesystem.h"

namespace zel::platform::url {

inline constexpr long kMaximumRedirects = 5;
inline constexpr int64_t kMaximumResourceSize = 256ll * 1024 * 1024;

// True for names that begin with "http:", "https:" or "ftp:" (letter case
// ignored).
bool IsUrlName(std::string_view name);
bool IsFtpName(std::string_view name);

// name resolved against base, as a browser resolves a link: name itself
// when base is empty or name is absolute (a URL, or a path from the root).
// A base that is not a URL is a local path: name takes the place of its
// last component.
std::string Combine(std::string_view base, std::string_view name);

class Resource {
public:
    // The resource from the cache, fetched into it first when it is not
    // there. Null, with the reason in *error, when neither works.
    static std::unique_ptr<Resource> Open(const std::string &url, std::string *error);

    // Up to size bytes from the current position; 0 at the end, -1 when
    // the cache copy cannot be read.
    int64_t Read(void *buffer, size_t size);
    // origin 1: from the current position, 2: from the end, anything else:
    // from the start. The new position, or -1 for one outside the
    // resource.
    int64_t Seek(int64_t offset, int origin);
    // Starts reading the resource again from its first byte, as a new
    // open of it would.
    bool Reopen();
    int64_t Length() const { return length_; }

private:
    Resource() = default;
    static std::unique_ptr<Resource> FromCache(const std::string &url);

    std::string url_;
    std::string cacheFile_;
    fs::File file_;
    int64_t dataStart_ = 0;  // the resource's first byte in the cache file
    int64_t length_ = 0;
};

// The cache file that holds url.
std::string CacheFileFor(const std::string &url);

// Puts a copy of a resource into the cache without the network, as a fetch
// would have left it (tests and tools that prepare a cache).
bool StoreInCache(const std::string &url, std::string_view contents);

}  // namespace zel::platform::url

#endif
