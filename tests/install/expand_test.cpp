// Expanding script texts, and where the expanded names may lead.

#include "install/expand.h"

#include <zel/install.h>

#include <gtest/gtest.h>

#include "install/paths.h"
#include "support/test_env.h"

namespace zel::install {
namespace {

// These tests run tables of script texts and file names through the expander and the path
// functions, comparing each answer with a literal one. The roots made here are plain strings for
// the expansion tests, in the order windows, system, programs; the destination test builds its own
// below a temporary directory. Where a text names no variable or a path leads outside its bounds,
// the expected answer is an empty optional.
Roots SomeRoots() { return Roots{"/home/u/.config/zel", "/usr/lib/zel/drivers", "/home/u/.config/zel/programs"}; }

TEST(InstallExpand, NamesAndVariables) {
    Variables variables;
    // Variable 5 is set because 4294967301 below is 2^32 + 5: a number that wrapped would come out
    // as "five".
    variables.Set(5, "five");
    variables.Set(0, "zero");
    struct Case {
        const char *text;
        const char *expanded;
    };
    // Root names match in either case and need no delimiter after them, so "$windows" is "$win"
    // followed by "dows". Leading zeros don't matter in a variable's number, and a reference to an
    // unset variable stays in the text as written.
    const Case cases[] = {
        {"$win\\TWAIN_32\\x.ds", "/home/u/.config/zel\\TWAIN_32\\x.ds"},
        {"$WIN/$Sys/$PROGFILES", "/home/u/.config/zel//usr/lib/zel/drivers//home/u/.config/zel/programs"},
        {"$windows", "/home/u/.config/zeldows"},
        {"$5 and $0", "five and zero"},
        {"$05", "five"},
        {"$6 stays", "$6 stays"},
        {"$ $$ $x", "$ $$ $x"},
        {"100$", "100$"},
        // Digits beyond 32 bits name no variable, whatever they wrap to.
        {"$4294967301", "$4294967301"},
        {"$99999999999999999999999999", "$99999999999999999999999999"},
        {"", ""},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(Expand(c.text, SomeRoots(), variables, &out), 0) << c.text;
        EXPECT_EQ(out, c.expanded) << c.text;
    }
    // A value put in is not expanded again.
    variables.Set(1, "$5$win");
    std::string out;
    ASSERT_EQ(Expand("$1", SomeRoots(), variables, &out), 0);
    EXPECT_EQ(out, "$5$win");
}

TEST(InstallExpand, GrowingByMoreThanTheLimitIsAnError) {
    Variables variables;
    variables.Set(0, std::string(ZEL_INST_EXPANSION_MAX + 2, 'a'));  // replaces "$0": grows by the limit
    variables.Set(1, std::string(ZEL_INST_EXPANSION_MAX + 3, 'a'));  // one more
    std::string out;
    EXPECT_EQ(Expand("x$0y", SomeRoots(), variables, &out), 0);
    // The limit applies to the growth, not to the length of the result: x, y and the two
    // characters that "$0" took up come on top of it.
    EXPECT_EQ(out.size(), 4u + ZEL_INST_EXPANSION_MAX);
    EXPECT_EQ(Expand("x$1y", SomeRoots(), variables, &out), ZEL_INST_ERR_TOO_LONG);
    // Many small growths add up.
    std::string many;
    for (int i = 0; i < 80; ++i) many += "$win";  // 15 more each
    // Each "$win" turns 4 characters into 19, so 80 of them grow the text by 1200, though no
    // single one comes near that.
    EXPECT_EQ(Expand(many, SomeRoots(), variables, &out), ZEL_INST_ERR_TOO_LONG);
}

TEST(InstallExpand, ConditionsNameOneVariable) {
    struct Case {
        const char *text;
        std::optional<uint32_t> k;
    };
    // Here the whole text must be a dollar sign and decimal digits, so "$1x" is refused, whereas
    // Expand would replace its "$1" and keep the rest. The largest number accepted is the largest
    // that 32 bits hold.
    const Case cases[] = {
        {"$0", 0u}, {"$12", 12u}, {"$4294967295", 4294967295u}, {"$4294967296", std::nullopt},
        {"$", std::nullopt}, {"$1x", std::nullopt}, {"$win", std::nullopt}, {"1", std::nullopt},
        {"yes", std::nullopt}, {"$-1", std::nullopt}, {"$ 1", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(VariableReference(c.text), c.k) << c.text;
}

TEST(InstallPaths, NormalForms) {
    struct Case {
        const char *name;
        std::optional<std::string> normal;
    };
    // A ".." removes the component before it, and one that climbs above the root fails the whole
    // name, even if later parts lead down again, as in "/a/../../b". Only whole components of dots
    // are special: "b..c" and ".d" are ordinary names.
    const Case cases[] = {
        {"/a/b", "/a/b"},          {"\\a\\b\\", "/a/b"},    {"/a//./b", "/a/b"}, {"/a/b/../c", "/a/c"},
        {"/a/..", "/"},            {"/..", std::nullopt},   {"/a/../../b", std::nullopt},
        {"a/b", std::nullopt},     {"", std::nullopt},      {"C:\\x", std::nullopt},
        {"/a/b..c/.d", "/a/b..c/.d"},
    };
    for (const Case &c : cases) EXPECT_EQ(NormalAbsolute(c.name), c.normal) << c.name;
    EXPECT_TRUE(Below("/a/b/c", "/a/b"));
    EXPECT_FALSE(Below("/a/b", "/a/b"));
    // Whole components must match, not just leading characters.
    EXPECT_FALSE(Below("/a/bc", "/a/b"));
    EXPECT_FALSE(Below("/a/b", ""));
}

TEST(InstallPaths, DestinationsStayInsideTheRoots) {
    test::TempDir dir;
    const Roots roots{dir.file("win"), dir.file("sys"), dir.file("win") + "/programs"};
    struct Case {
        std::string name;
        std::optional<std::string> file;
    };
    // A name is judged by where it ends up, not by the way it takes: leaving the windows root
    // through ".." is accepted when it lands in the system root. A root itself is no destination,
    // nor is a sibling whose name merely begins like a root's.
    const Case cases[] = {
        {roots.windows + "\\ZELHOME\\A.DAT", roots.windows + "/ZELHOME/A.DAT"},
        {roots.system + "/x.zln", roots.system + "/x.zln"},
        {roots.programs + "/Tool/t.txt", roots.programs + "/Tool/t.txt"},
        // A relative name lies in the configuration directory.
        {"WININIT.INI", roots.windows + "/WININIT.INI"},
        {"sub\\my.ini", roots.windows + "/sub/my.ini"},
        {roots.windows + "\\..\\sys\\x.zln", roots.system + "/x.zln"},
        {roots.windows + "\\..\\escape.txt", std::nullopt},
        {"..\\escape.txt", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {roots.windows, std::nullopt},
        {roots.windows + "x/file", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(DestinationFile(roots, c.name), c.file) << c.name;

    const std::string disk = dir.file("disk"), folder = disk + "/SUPPORT/DRV";
    EXPECT_EQ(SourceFile(disk, folder, "a.dat"), folder + "/a.dat");
    // The bound is the disk, not the folder that names start from: two steps up from SUPPORT/DRV
    // reach the disk's top and are allowed, a third leaves it.
    EXPECT_EQ(SourceFile(disk, folder, "..\\..\\OTHER.ZLN"), disk + "/OTHER.ZLN");
    // Unlike a destination, an absolute source name is taken as relative to the folder.
    EXPECT_EQ(SourceFile(disk, folder, "/etc/passwd"), folder + "/etc/passwd");
    EXPECT_EQ(SourceFile(disk, folder, "..\\..\\..\\secret"), std::nullopt);
    // The directory disk2 begins with the disk's own name, so a bare prefix comparison would let
    // it through.
    EXPECT_EQ(SourceFile(disk, folder, "../../../disk2/x"), std::nullopt);
}

}  // namespace
}  // namespace zel::install
