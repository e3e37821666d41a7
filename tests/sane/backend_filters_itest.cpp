// libsane-zel hosts the filters of the driver's Filter key as every
// program of the library does: scanimage's page through a configured
// inverter is the page without it, inverted.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <string>
#include <vector>

#include "sane_harness.h"

namespace {

using zel::test::Pnm;
using zel::test::SaneConfig;
using zel::test::ScopedEnv;
using zel::test::TempDir;

TEST(BackendFilters, TheDriversConfiguredFiltersRunBehindIt) {
    TempDir windows;
    ScopedEnv env{"ZEL_WINDIR", windows.str()};
    SaneConfig sane{{"zel"}};
    const std::string arguments =
        "--format=pnm -d 'zel:TESTSCAN:Test Flatbed' --mode Gray --resolution 50 -l 2.54 -t 0 -x 25.4 -y 50.8";
    const auto plain = zel::test::Scanimage(arguments, sane.dir());
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(ZelEnvPut(nullptr, "TESTSCAN", "Filter", "ZFINVERT"), 0);
    const auto inverted = zel::test::Scanimage(arguments, sane.dir());
    ASSERT_EQ(inverted.status, 0) << inverted.err;
    const Pnm page = zel::test::ParsePnm(plain.out), through = zel::test::ParsePnm(inverted.out);
    ASSERT_EQ(page.kind, through.kind);
    ASSERT_EQ(page.width, through.width);
    ASSERT_EQ(page.pixels.size(), through.pixels.size());
    ASSERT_FALSE(page.pixels.empty());
    size_t wrong = 0;
    for (size_t i = 0; i < page.pixels.size(); ++i) wrong += through.pixels[i] != static_cast<uint8_t>(255 - page.pixels[i]);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
