// The filter selection dialogs, played headless: the chain of a driver
// edited over the installed filter modules (tests/fixtures/setupdlg), and
// the list of the filters hosted behind a loaded driver.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <cstring>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/filter_selection.h"
#include "runtime/config.h"
#include "support/dialog_script.h"
#include "support/driver_sandbox.h"
#include "support/tag_test_driver.h"
#include "support/test_env.h"

// Allocations of this program can be made to fail: SetUpFailure(n) makes
// the n-th operator new from then on throw std::bad_alloc (0: none fails).
namespace {
// The countdown is shared by all threads. The allocation that throws takes it from 1 to 0, so one
// arming fails one allocation and the ones after it succeed again.
std::atomic<long> g_allocationsToFailure{0};
void *Allocate(size_t size) {
    // Testing for a positive count first keeps an idle counter at 0 instead of letting it run
    // negative. Armed with 3, two allocations pass (3 to 2, 2 to 1), and the third finds 1, leaves
    // 0 and throws.
    long left = g_allocationsToFailure.load(std::memory_order_relaxed);
    if (left > 0 && g_allocationsToFailure.fetch_sub(1, std::memory_order_relaxed) == 1) throw std::bad_alloc();
    // malloc(0) may answer null, which would look like a shortage here, while operator new must
    // give a real pointer even for size 0. One byte is asked for instead.
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The nothrow forms take part in the same countdown. The failure is caught here because an
// exception leaving a noexcept function would end the program.
void *AllocateOrNull(size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void SetUpFailure(long n) { g_allocationsToFailure.store(n, std::memory_order_relaxed); }
}  // namespace

// These forms and the deletes below have to be replaced together: memory from malloc must go back
// through free, whichever form of new and delete a piece of code uses.
void *operator new(size_t size) { return Allocate(size); }
void *operator new[](size_t size) { return Allocate(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return AllocateOrNull(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return AllocateOrNull(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
// Called when a constructor throws inside a nothrow new expression, so it must match the nothrow
// new above.
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace zel::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using namespace dialogs;

constexpr int kOk = ZEL_UI_OK, kCancel = ZEL_UI_CANCEL;

// Each test gets its own sandbox whose ZELHOME holds two filters, a scanner and a file that is no
// module. The exact lists the tests expect show that only the two filters are offered.
class FilterSelection : public ::testing::Test {
protected:
    void SetUp() override {
        config::ForgetSharedDirectory();
        Install("sharpen", box.zelhome);
        Install("despeck", box.zelhome);
        Install("alpha", box.zelhome);  // a scanner: not offered
        WriteFile(box.zelhome + "/broken.zln", "not a module");
    }
    // Runs while box still exists, since gtest destroys the fixture's members only after TearDown.
    void TearDown() override { config::ForgetSharedDirectory(); }
    std::string Install(const std::string &stem, const std::string &directory, const std::string &name = "") {
        return box.Install("setupdlg/" + stem, directory, name);
    }
    // Runs the dialog over chain with play; answers its end value.
    int32_t Run(Strings &chain, const std::function<void(UiDialog &)> &play) {
        // The script is registered before the dialog starts, because play runs inside
        // RunFilterSelection. chain is both input and result, so callers look at it after Run has
        // returned.
        DialogScript script;
        script.On("ZELFILTERSELECTION", play);
        int32_t r = RunFilterSelection(chain, 0);
        EXPECT_TRUE(script.Done());
        return r;
    }
    // The tests compare all five states at once, in the order add, remove, up, down, defaults, so
    // a button that changes unexpectedly is noticed too.
    struct Buttons {
        bool add, remove, up, down, defaults;
        friend bool operator==(const Buttons &, const Buttons &) = default;
    };
    static Buttons States(UiDialog &d) {
        // Checked on each reading: Help stays disabled whatever is selected.
        EXPECT_FALSE(d.Enabled(kFilterHelp));
        return {d.Enabled(kFilterAdd), d.Enabled(kFilterRemove), d.Enabled(kFilterUp), d.Enabled(kFilterDown),
                d.Enabled(kFilterDefaults)};
    }
    // The order of these three members matters: logPath is built from box, and logEnv from
    // logPath.
    DriverSandbox box;
    std::string logPath = box.file("setupfix.log");
    ScopedEnv logEnv{"ZEL_SETUPFIX_LOG", logPath};
};

TEST_F(FilterSelection, OpensWithTheChainInItsOrder) {
    // The capitals are deliberate: the entry still finds the sharpen module, and its spelling must
    // survive a cancelled dialog.
    Strings chain{"despeck", "SHARPEN"};
    EXPECT_EQ(Run(chain,
                  [](UiDialog &d) {
                      EXPECT_EQ(d.Title(), "Filter Selection");
                      EXPECT_EQ(d.Items(kFilterAvailable), (Strings{"Despeckle", "Sharpen"}));
                      EXPECT_EQ(d.Items(kFilterChain), (Strings{"Despeckle", "Sharpen"}));
                      EXPECT_EQ(d.Selection(kFilterChain), 0);
                      EXPECT_TRUE(d.Focused(kFilterAvailable));
                      // Add is off because nothing is selected among the available filters. The
                      // first chain entry is selected on opening, so it can go down but not up.
                      EXPECT_EQ(States(d), (Buttons{false, true, false, true, true}));
                      d.Click(kCancel);
                  }),
              ZERR_CANCELLED);
    EXPECT_EQ(chain, (Strings{"despeck", "SHARPEN"})) << "Cancel keeps the chain";
}

TEST_F(FilterSelection, EditingTheChain) {
    Strings chain;
    EXPECT_EQ(Run(chain,
                  [](UiDialog &d) {
                      EXPECT_EQ(States(d), (Buttons{false, false, false, false, false}));
                      d.Select(kFilterAvailable, "Sharpen");
                      EXPECT_TRUE(States(d).add);
                      d.Click(kFilterAdd);
                      d.Click(kFilterAdd);  // twice into the chain
                      // Toggle adds Despeckle to the selection and leaves Sharpen selected, so the
                      // next Add appends two entries to the two already there.
                      d.Toggle(kFilterAvailable, 0);
                      d.Click(kFilterAdd);  // both, in list order
                      EXPECT_EQ(d.Items(kFilterChain), (Strings{"Sharpen", "Sharpen", "Despeckle", "Sharpen"}));
                      EXPECT_EQ(d.Selection(kFilterChain), 3);
                      EXPECT_EQ(States(d), (Buttons{true, true, true, false, true})) << "the last: not down";
                      // Entry 2 is Despeckle. Two moves up give Despeckle, Sharpen, Sharpen,
                      // Sharpen, and the selection travels with the moved entry.
                      d.Select(kFilterChain, 2);
                      d.Click(kFilterUp);
                      d.Click(kFilterUp);
                      EXPECT_EQ(d.Selection(kFilterChain), 0);
                      EXPECT_EQ(States(d), (Buttons{true, true, false, true, true})) << "the first: not up";
                      EXPECT_EQ(d.Click(kFilterUp), ZEL_UI_IGNORED);
                      d.Select(kFilterChain, 1);
                      d.Click(kFilterDown);
                      EXPECT_EQ(d.Selection(kFilterChain), 2);
                      d.Click(kFilterRemove);
                      EXPECT_EQ(d.Selection(kFilterChain), 0) << "the first is selected after a removal";
                      EXPECT_EQ(d.Items(kFilterChain), (Strings{"Despeckle", "Sharpen", "Sharpen"}));
                      d.Click(kOk);
                  }),
              0);
    // The dialog shows the filters' own names, but the chain stores module names: Despeckle goes
    // back as despeck.
    EXPECT_EQ(chain, (Strings{"despeck", "sharpen", "sharpen"}));

    EXPECT_EQ(Run(chain,
                  [](UiDialog &d) {
                      // No selection is needed between the clicks, as each removal selects the
                      // first remaining entry.
                      for (int i = 0; i < 3; ++i) d.Click(kFilterRemove);
                      EXPECT_EQ(d.Items(kFilterChain), Strings{});
                      EXPECT_EQ(States(d).remove, false);
                      d.Click(kOk);
                  }),
              0);
    EXPECT_EQ(chain, Strings{}) << "an empty chain";
}

TEST_F(FilterSelection, FiltersOfTheSameNameStayApart) {
    Install("sharpen2", box.zelhome);
    Strings chain{"sharpen2"};
    EXPECT_EQ(Run(chain,
                  [](UiDialog &d) {
                      EXPECT_EQ(d.Items(kFilterAvailable), (Strings{"Despeckle", "Sharpen", "Sharpen"}));
                      // The chain's entries are matched by module name. Matching by the shown name
                      // could not tell sharpen2 from sharpen.
                      EXPECT_EQ(d.Items(kFilterChain), Strings{"Sharpen"}) << "sharpen2 alone";
                      d.Click(kOk);
                  }),
              0);
    EXPECT_EQ(chain, Strings{"sharpen2"});
    Strings picks;
    // Items 1 and 2 both read Sharpen. Which module comes first is left open, so the picks are
    // sorted before they are compared.
    for (int item : {1, 2}) {
        Strings picked;
        Run(picked, [&](UiDialog &d) {
            d.Select(kFilterAvailable, item);
            d.Click(kFilterAdd);
            d.Click(kOk);
        });
        ASSERT_EQ(picked.size(), 1u) << "one filter for one item";
        picks.push_back(picked[0]);
    }
    std::sort(picks.begin(), picks.end());
    EXPECT_EQ(picks, (Strings{"sharpen", "sharpen2"}));
}

TEST_F(FilterSelection, FiltersBesideTheDriversAreOffered) {
    // Installed in the driver or shared directory rather than ZELHOME: the
    // loader finds them, so the chain keeps them.
    Install("sharpen2", box.drivers, "edges.zln");
    // The third argument renames the installed file, and the chain refers to a filter by that file
    // name: grain, not despeck.
    Install("despeck", box.file("shared") + "/ZELHOME", "grain.zln");
    Install("despeck", box.drivers);  // the same filter as ZELHOME's: offered once
    Strings chain{"edges", "grain", "gone"};
    EXPECT_EQ(Run(chain,
                  [](UiDialog &d) {
                      // Four entries from five installed copies: despeck and grain, then sharpen
                      // and edges. The second despeck is hidden by the one of the same name.
                      EXPECT_EQ(d.Items(kFilterAvailable),
                                (Strings{"Despeckle", "Despeckle", "Sharpen", "Sharpen"}));
                      EXPECT_EQ(d.Items(kFilterChain), (Strings{"Sharpen", "Despeckle"}));
                      d.Click(kOk);
                  }),
              0);
    // A filter found nowhere is no longer installed, and goes.
    EXPECT_EQ(chain, (Strings{"edges", "grain"}));
}

TEST_F(FilterSelection, AShortageAtOkLeavesTheChainAsItWas) {
    // OK with each allocation from the click on failing in turn: the chain
    // is replaced whole, or it stays as it was and so does the dialog.
    const Strings before{"despeck"}, edited{"despeck", "sharpen", "sharpen"};
    long failedRuns = 0;
    // Each round lets one more allocation succeed before the failure. The loop ends at the first
    // round in which OK closes the dialog; 200 only bounds it.
    for (long n = 1; n < 200; ++n) {
        Strings chain = before;
        bool ended = false;
        Run(chain, [&](UiDialog &d) {
            d.Select(kFilterAvailable, "Sharpen");
            d.Click(kFilterAdd);
            d.Click(kFilterAdd);
            SetUpFailure(n);
            d.Click(kOk);
            // Disarmed straight after the click, so that a count not used up cannot fail an
            // allocation of the test itself or of the script.
            SetUpFailure(0);
            ended = d.Info().dwFlags & ZEL_UI_ENDED;
            // A dialog that survived the failed OK is still running and has to be ended, or Run
            // would not return.
            if (!ended) d.Click(kCancel);
        });
        if (ended) {
            EXPECT_EQ(chain, edited) << n;
            break;
        }
        ++failedRuns;
        EXPECT_EQ(chain, before) << "allocation " << n << " failing";
    }
    // At least three rounds must have failed, otherwise the loop would have shown little about
    // shortages.
    EXPECT_GT(failedRuns, 2);
}

TEST_F(FilterSelection, SetDefaultsConfiguresTheFilter) {
    Strings chain{"despeck"};
    Run(chain, [&](UiDialog &d) {
        // Acts on despeck, the chain entry selected on opening.
        EXPECT_EQ(d.Click(kFilterDefaults), ZEL_UI_DELIVERED);
        d.Click(kCancel);
    });
    std::string log = ReadFile(logPath);
    EXPECT_NE(log.find("despeck configure"), std::string::npos) << log;
    // The setup is recorded at once, so cancelling the dialog afterwards does not take it back.
    EXPECT_EQ(config::SetscanValue("despeck", "Setup").value_or(""), "Yes");
}

TEST_F(FilterSelection, AFilterThatCannotBeLoadedIsReported) {
    Strings chain{"despeck"};
    std::string text, caption;
    DialogScript script;
    script.On("ZELFILTERSELECTION", [&](UiDialog &d) {
        // Removed only after the dialog has listed it, so the failure comes from loading the
        // module at the click and not from the search on opening.
        fs::remove(box.zelhome + "/despeck.zln");
        d.Click(kFilterDefaults);
        EXPECT_EQ(d.Info().dwFlags & ZEL_UI_ENDED, 0u) << "the dialog stays";
        d.Click(kOk);
    });
    // This box opens during the click on Defaults, nested in the script above, so both handlers
    // must be registered before the dialog runs.
    script.On("MESSAGEBOX", [&](UiDialog &d) {
        text = d.Text(100);
        caption = d.Title();
        d.Click(kOk);
    });
    EXPECT_EQ(RunFilterSelection(chain, 0), 0);
    EXPECT_EQ(text, "Can't load driver.");
    EXPECT_FALSE(caption.empty());
    EXPECT_EQ(chain, Strings{"despeck"});
    // Unlike a successful configuration, the failed one leaves no Setup entry.
    EXPECT_EQ(config::SetscanValue("despeck", "Setup"), std::nullopt);
}

// ---- The hosted filters -------------------------------------------------------

// A driver that answers the host's element list (pseudo-tag 0x5F2) with
// the handles of filters of the test's own.
class Host {
public:
    Host() {
        // The hook reads elements and filters when a message arrives, so a test may fill them in
        // after construction. As it holds this, the Host must stay where it was built.
        driver.hook = [this](ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t p2) -> std::optional<int32_t> {
            uint32_t m = ZM_MESSAGE(message);
            if (ZEL_LOWORD(p1) != kHostedFiltersTag) return std::nullopt;
            if (m == ZM_TAG_GET_LENGTH) {
                // An unset count stands for a driver without the tag, which differs from one that
                // answers 0 elements.
                if (!elements) return ZERR_TAG_NOT_FOUND;
                *reinterpret_cast<uint32_t *>(p2) = *elements;
                return 0;
            }
            if (m == ZM_TAG_GET_LONG) {
                // The high word of p1 is the element's index, the low word the tag.
                size_t i = ZEL_HIWORD(p1);
                if (i >= filters.size()) return ZERR_BAD_PARAM;
                // What is copied is a whole ZelDrvHandle, not a single long, so p2 must point to
                // room for one.
                std::memcpy(reinterpret_cast<void *>(p2), &filters[i]->handle(), sizeof(ZelDrvHandle));
                return 0;
            }
            return std::nullopt;
        };
    }
    TestDriver driver;
    std::optional<uint32_t> elements;
    // Not owned: the drivers belong to the test's Filter objects, which must outlive the dialog.
    std::vector<TestDriver *> filters;
};

// A filter that names itself and notes the settings dialogs asked of it.
struct Filter {
    explicit Filter(std::string name) : name(std::move(name)) {
        driver.hook = [this](ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t p2) -> std::optional<int32_t> {
            uint32_t m = ZM_MESSAGE(message);
            // The string's number arrives negated in the high word: 129 is sent as -129, that is
            // 0xFF7F, which the signed cast turns back.
            if (m == ZM_GET_STRING && -static_cast<int16_t>(ZEL_HIWORD(p1)) == 129) {
                // this->name is the member; the constructor's parameter of the same name is gone
                // by the time the hook runs.
                std::strcpy(reinterpret_cast<char *>(p2), this->name.c_str());
                return static_cast<int32_t>(this->name.size());
            }
            if (m == ZM_SET_DIALOG) {
                dialogs.push_back(p1);
                return 0;
            }
            return std::nullopt;
        };
    }
    std::string name;
    TestDriver driver;
    std::vector<uintptr_t> dialogs;
};

// The adapter is recognised by its place, as the last element counted, not by its name. With a
// count of 2 the second filter, Plain Name, is the one left out.
TEST(HostedFilters, ListsEveryFilterButTheAdapter) {
    Filter sharpen("+Sharpen"), plain("Plain Name"), adapter("+Compression");
    struct Case {
        std::optional<uint32_t> elements;
        Strings listed;
    } cases[] = {
        {std::nullopt, {}},
        {0, {}},
        {1, {}},
        {2, {"Sharpen"}},
        {3, {"Sharpen", "Plain Name"}},  // a name without its mark is shown whole
    };
    for (const Case &c : cases) {
        Host host;
        host.elements = c.elements;
        // All three are present in each case, and only the reported count varies.
        host.filters = {&sharpen.driver, &plain.driver, &adapter.driver};
        Strings listed;
        DialogScript script;
        script.On("ZELFILTERSELECTION2", [&](UiDialog &d) {
            listed = d.Items(kFilterChain);
            d.Click(kOk);
        });
        EXPECT_EQ(RunHostedFilters(host.driver.handle(), 0), 0);
        // 99 marks the case without a count in a failure message.
        EXPECT_EQ(listed, c.listed) << c.elements.value_or(99);
    }
}

TEST(HostedFilters, SettingsOpenTheChosenFiltersDialog) {
    Filter sharpen("+Sharpen"), despeckle("+Despeckle"), adapter("+Compression");
    Host host;
    host.elements = 3;
    host.filters = {&sharpen.driver, &despeckle.driver, &adapter.driver};
    uintptr_t window = 0;
    DialogScript script;
    script.On("ZELFILTERSELECTION2", [&](UiDialog &d) {
        // Kept to check that the filters' settings dialogs are given this dialog's window.
        window = d.Info().hwnd;
        EXPECT_EQ(d.Click(kFilterSettings), ZEL_UI_DELIVERED) << "nothing selected: nothing opens";
        d.Select(kFilterChain, "Despeckle");
        d.Click(kFilterSettings);
        d.DoubleClick(kFilterChain, 0);
        d.Escape();
    });
    EXPECT_EQ(RunHostedFilters(host.driver.handle(), 0), 0);
    // Exactly one entry each: Despeckle's from the Settings button, Sharpen's from the double
    // click on item 0. The earlier click with nothing selected added none.
    EXPECT_EQ(despeckle.dialogs, std::vector<uintptr_t>{window});
    EXPECT_EQ(sharpen.dialogs, std::vector<uintptr_t>{window});
    EXPECT_TRUE(adapter.dialogs.empty());
    // The script is still in scope here, so automation is switched off by hand before trying a run
    // without any user interface.
    ZelUiSetAutomation(nullptr, nullptr);
    ScopedEnv none("ZEL_UI", "none");
    EXPECT_EQ(RunHostedFilters(host.driver.handle(), 0), -1) << "nothing shown";
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

TEST_F(FilterSelection, SelectFiltersWritesTheDriversChain) {
    // The fallback text tells a missing entry from an empty chain.
    auto value = [](const char *driver) { return config::SetscanValue(driver, "Filter").value_or("(none)"); };
    // No scanner has been chosen in the settings yet, so a null name has nothing to stand for.
    EXPECT_EQ(ZelDrvSelectFilters(0, nullptr), ZERR_NO_SCANNER);
    EXPECT_EQ(ZelDrvSelectFilters(0, "../alpha"), ZERR_BAD_PATH);
    EXPECT_EQ(ZelDrvSelectFilters(0, "a\\b"), ZERR_BAD_PATH);
    // A name of exactly ZEL_MODEL_NAME_SIZE characters is already too long.
    EXPECT_EQ(ZelDrvSelectFilters(0, std::string(ZEL_MODEL_NAME_SIZE, 'x').c_str()), ZERR_BAD_PATH);
    DriverSandbox::Setscan("Scanner", "Driver", "alpha");
    DriverSandbox::Setscan("alpha", "Filter", "sharpen");
    // The rows depend on their order, as each starts from the chain the one before it left: the
    // third adds a second despeck to the one written by the second.
    struct Case {
        const char *driver;  // nullptr: the chosen one
        bool ok;
        const char *section, *after;
    } cases[] = {
        {nullptr, false, "alpha", "sharpen"},  // Cancel writes nothing
        {nullptr, true, "alpha", "sharpen|despeck"},
        {"", true, "alpha", "sharpen|despeck|despeck"},
        {"beta", true, "beta", "despeck"},
    };
    for (const Case &c : cases) {
        DialogScript script;
        script.On("ZELFILTERSELECTION", [&](UiDialog &d) {
            d.Select(kFilterAvailable, "Despeckle");
            d.Click(kFilterAdd);
            d.Click(c.ok ? kOk : kCancel);
        });
        EXPECT_EQ(ZelDrvSelectFilters(0, c.driver), c.ok ? 0 : ZERR_CANCELLED);
        EXPECT_EQ(value(c.section), c.after);
    }
    // Without a user interface the call counts as cancelled, and the chain written by the last row
    // stays.
    ScopedEnv none("ZEL_UI", "none");
    EXPECT_EQ(ZelDrvSelectFilters(0, "beta"), ZERR_CANCELLED);
    EXPECT_EQ(value("beta"), "despeck");
}

}  // namespace
}  // namespace zel::test
