// URL reading: fetched once through a server on 127.0.0.1, then served
// from the cache; refused protocols, redirects and error pages.

#include "platform/url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/loopback_http.h"
#include "support/test_env.h"

namespace zel::platform::url {
namespace {

using zel::test::LoopbackHttpServer;
using zel::test::ScopedEnv;
using zel::test::TempDir;

// Reads from the current position until Read answers zero or less. A failed read therefore ends
// the loop like the end of the data, and shows only when the caller compares the text.
std::string ReadAll(Resource &resource) {
    std::string all;
    char piece[7];  // small pieces: reads must continue where they stopped
    for (int64_t n; (n = resource.Read(piece, sizeof piece)) > 0;) all.append(piece, static_cast<size_t>(n));
    return all;
}

// The order of the members matters: cache must exist before env, whose initializer takes the path
// from it. With XDG_CACHE_HOME set this way, each test starts with an empty cache of its own.
class Url : public ::testing::Test {
protected:
    TempDir cache;
    ScopedEnv env{"XDG_CACHE_HOME", cache.str()};
    LoopbackHttpServer server;
};

TEST_F(Url, FetchesOnceAndServesFromTheCacheAfterTheServerIsGone) {
    server.Serve("/drivers/list.txt", "SCANNER.ZLN\nFILTER.ZLN\n");
    std::string address = server.Url("/drivers/list.txt");
    std::string error;
    auto first = Resource::Open(address, &error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(ReadAll(*first), "SCANNER.ZLN\nFILTER.ZLN\n");
    // The two lines are 12 and 11 bytes long with their line feeds, 23 together.
    EXPECT_EQ(first->Length(), 23);
    EXPECT_TRUE(std::filesystem::exists(CacheFileFor(address)));
    // A reverse search limited to position 0 answers 0 only if the path starts with this text.
    EXPECT_EQ(CacheFileFor(address).rfind(cache.str() + "/zel/urlcache/", 0), 0u);

    // With the server stopped, only the cache can answer the second open, and the request count
    // stays at 1.
    server.Stop();
    auto again = Resource::Open(address, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(ReadAll(*again), "SCANNER.ZLN\nFILTER.ZLN\n");
    EXPECT_EQ(server.Requests("/drivers/list.txt"), 1);
}

TEST_F(Url, PositionsAndReopensOverTheCachedCopy) {
    server.Serve("/data", "0123456789");
    std::string error;
    auto resource = Resource::Open(server.Url("/data"), &error);
    ASSERT_TRUE(resource) << error;
    // Origin 2 is the end and 1 the current position: 10 bytes put the end at 10, and three back
    // from there is 7.
    EXPECT_EQ(resource->Seek(0, 2), 10);
    EXPECT_EQ(resource->Seek(-3, 1), 7);
    char byte = 0;
    EXPECT_EQ(resource->Read(&byte, 1), 1);
    EXPECT_EQ(byte, '7');
    EXPECT_EQ(resource->Seek(4, 5), 4);  // an unknown origin counts from the start
    // Positions run from 0 to the length. 10 was accepted above, while -1 and 11 lie outside and
    // are refused.
    EXPECT_EQ(resource->Seek(-1, 0), -1);
    EXPECT_EQ(resource->Seek(11, 0), -1);
    // Reopen goes back to the start: the whole text is read although the position had been moved.
    ASSERT_TRUE(resource->Reopen());
    EXPECT_EQ(ReadAll(*resource), "0123456789");
}

TEST_F(Url, FollowsABoundedNumberOfRedirects) {
    server.Serve("/target", "moved here");
    server.Redirect("/old", "/target");
    std::string error;
    auto moved = Resource::Open(server.Url("/old"), &error);
    ASSERT_TRUE(moved) << error;
    EXPECT_EQ(ReadAll(*moved), "moved here");

    server.Redirect("/loop", "/loop");
    EXPECT_FALSE(Resource::Open(server.Url("/loop"), &error));
    // The first request is not a redirect, so a limit of n redirects means n + 1 requests before
    // Open gives up.
    EXPECT_EQ(server.Requests("/loop"), kMaximumRedirects + 1);
}

TEST_F(Url, RefusesErrorPagesAndOtherProtocols) {
    server.Serve("/missing", "<html>not found</html>", 404);
    std::string error;
    EXPECT_FALSE(Resource::Open(server.Url("/missing"), &error));
    // The body of an error answer must not reach the cache, or a later open would deliver it as
    // the document.
    EXPECT_FALSE(std::filesystem::exists(CacheFileFor(server.Url("/missing"))));

    // A redirect to a local file must not read it.
    TempDir secret;
    // The file exists and can be read, so the refusals below must come from the protocol and not
    // from a missing file.
    zel::test::WriteFile(secret.path() / "secret", "private");
    server.Redirect("/file", "file://" + secret.str() + "/secret");
    EXPECT_FALSE(Resource::Open(server.Url("/file"), &error));
    EXPECT_FALSE(Resource::Open("file://" + secret.str() + "/secret", &error));
    EXPECT_FALSE(Resource::Open("http://127.0.0.1:1/refused", &error));
}

TEST_F(Url, NeverAnswersTheBytesOfAnotherUrl) {
    // No server of this test listens at this address, so a successful open can only come from the
    // cache.
    std::string address = "http://127.0.0.1:1/never-served";
    ASSERT_TRUE(StoreInCache(address, "cached bytes"));
    std::string error;
    auto cached = Resource::Open(address, &error);
    ASSERT_TRUE(cached) << error;
    EXPECT_EQ(ReadAll(*cached), "cached bytes");
    // The same cache file claimed by another URL (as a hash collision
    // would): it is not served for the first one.
    std::string other = "http://127.0.0.1:1/other";
    std::string contents = zel::test::ReadFile(CacheFileFor(address));
    // Only the first line, which names the URL, is exchanged. The line feed and the cached bytes
    // after it stay as they were.
    contents.replace(0, contents.find('\n'), "ZELURL1 " + other);
    zel::test::WriteFile(CacheFileFor(address), contents);
    // With the cache entry rejected only the network is left, and that fails too. An open that
    // succeeded would have delivered the other URL's bytes.
    EXPECT_FALSE(Resource::Open(address, &error));
}

TEST(UrlNames, RecognizesUrlsAndCombinesRelativeNames) {
    EXPECT_TRUE(IsUrlName("HTTP://host/x"));
    EXPECT_TRUE(IsUrlName("https://host/x"));
    EXPECT_TRUE(IsUrlName("ftp://host/x"));
    EXPECT_FALSE(IsUrlName("file:///x"));
    // The scheme must be followed directly by its colon, so beginning with "http" is not enough.
    EXPECT_FALSE(IsUrlName("httpx://host"));
    EXPECT_TRUE(IsFtpName("FTP://host/x"));
    struct Case {
        const char *base;
        const char *name;
        const char *combined;
    } cases[] = {
        {"", "relative.txt", "relative.txt"},
        {"http://host/dir/", "file.txt", "http://host/dir/file.txt"},
        {"http://host/dir/page.html", "file.txt", "http://host/dir/file.txt"},
        {"http://host/dir/", "../up.txt", "http://host/up.txt"},
        {"http://host/dir/", "/root.txt", "/root.txt"},
        {"http://host/dir/", "ftp://other/x", "ftp://other/x"},
        {"/local/dir/", "file.txt", "/local/dir/file.txt"},
        {"C:\\local\\page.htm", "file.txt", "C:\\local\\file.txt"},
        {"plain", "file.txt", "file.txt"},
    };
    // The base is cut after its last slash or backslash and the name is appended: page.html gives
    // way to file.txt. A leading "../" takes one more directory away, so /dir/ plus ../up.txt
    // gives /up.txt. A name that is a URL or starts with a slash stands alone, and a base without
    // a separator adds nothing.
    for (const Case &c : cases) EXPECT_EQ(Combine(c.base, c.name), c.combined) << c.base << " + " << c.name;
}

}  // namespace
}  // namespace zel::platform::url
