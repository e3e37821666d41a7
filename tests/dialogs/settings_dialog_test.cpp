// The scanner settings dialog played headless through ZelDrvSetDialog():
// against a scanner of the test's own (its tags and choices made for each
// case, its texts and the filter host's pseudo-tag answered by a hook)
// and against TESTSCAN loaded as a module, both models. What the dialog
// shows is read from its controls, what it did from the driver's tags.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/settings_dialog.h"
#include "support/choice_builders.h"
#include "support/dialog_script.h"
#include "support/settings_window.h"
#include "support/tag_test_driver.h"
#include "support/tag_values.h"
#include "support/test_env.h"
#include "ui/backends.h"
#include "ui/window.h"

namespace zel::test {
namespace {

using dialogs::kAreaButton;
using dialogs::kBrightnessAutomatic;
using dialogs::kBrightnessBar;
using dialogs::kBrightnessManual;
using dialogs::kBrightnessValue;
using dialogs::kContrastAutomatic;
using dialogs::kContrastBar;
using dialogs::kContrastManual;
using dialogs::kContrastValue;
using dialogs::kDarkenButton;
using dialogs::kDefaultsButton;
using dialogs::kDitherLabel;
using dialogs::kDitherList;
using dialogs::kFiltersButton;
using dialogs::kLightenButton;
using dialogs::kModeList;
using dialogs::kMoreButton;
using dialogs::kNormButton;
using dialogs::kPageSizeList;
using dialogs::kRegionList;
using dialogs::kResolutionBox;
using Strings = std::vector<std::string>;

// The numbers are those of the Windows SB_ scroll codes, from SB_LINELEFT at 0 to SB_ENDSCROLL at
// 8, and go to the dialog's Scroll unchanged. Changing one would make a test send a different
// movement from the one its name says.
constexpr int kLineLeft = 0, kLineRight = 1, kPageLeft = 2, kPageRight = 3, kThumbPosition = 4,
              kThumbTrack = 5, kToStart = 6, kToEnd = 7, kEndScroll = 8;

// ---- A scanner of the test's own ---------------------------------------------

// Its tags are made on its record as a driver makes them; choice items are
// chained in the order they are placed.
class Scanner {
public:
    // A name that starts with '+' makes the object stand for an image filter, as "+Sharpen" and
    // "+Despeckle" do below. Tags are not made here: a test adds those it needs before it opens
    // the dialog.
    explicit Scanner(std::string name = "Stub Scanner") : name_(std::move(name)) {
        // The hook captures this and reads elements, filters and more at the time a message comes,
        // so a test may set them after construction. For the same reason the object has to stay
        // where it was built; a copy's hook would still look at the first object. An empty
        // optional means the hook gives no answer of its own.
        driver.hook = [this](ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t p2) -> std::optional<int32_t> {
            const uint32_t m = ZM_MESSAGE(message);
            if (m == ZM_GET_STRING) {
                // The string's number comes negated in the high word of p1: 0xFF7F read as a
                // signed 16-bit value is -129, which gives 129, the name. 128 gives the version
                // text, and other numbers are not answered here.
                int number = -static_cast<int16_t>(ZEL_HIWORD(p1));
                const std::string *text = number == 129 ? &name_ : number == 128 ? &version_ : nullptr;
                if (!text) return std::nullopt;
                std::strcpy(reinterpret_cast<char *>(p2), text->c_str());
                // The answer is the length without the terminating zero, though strcpy has written
                // that zero too.
                return static_cast<int32_t>(text->size());
            }
            // Without a value in elements the tag is not answered here at all, which differs from
            // a host that answers with a count of 0. The filters test has a case for both.
            if (elements && ZEL_LOWORD(p1) == dialogs::kHostedElementsTag) {
                if (m == ZM_TAG_GET_LENGTH) {
                    *reinterpret_cast<uint32_t *>(p2) = *elements;
                    return 0;
                }
                if (m == ZM_TAG_GET_LONG) {
                    // The element's index travels in the high word of p1, beside the tag in the
                    // low word. The bound is filters.size() and not *elements, so a test that
                    // announces three elements has to put three handles into filters.
                    size_t i = ZEL_HIWORD(p1);
                    if (i >= filters.size()) return ZERR_BAD_PARAM;
                    // What is copied out is a whole ZelDrvHandle and not a 32-bit value, so p2 has
                    // to point at room for one.
                    std::memcpy(reinterpret_cast<void *>(p2), &filters[i], sizeof(ZelDrvHandle));
                    return 0;
                }
            }
            // The write is noted down and then goes on to the end of the hook, which returns no
            // answer. Returning a result here would keep the value from being handled as an
            // ordinary tag write.
            if (m == ZM_TAG_SET_RATIONAL && p2) {
                auto *pair = reinterpret_cast<const int32_t *>(p2);
                // p2 points at two 32-bit values, the numerator first and the denominator second.
                rationalWrites.push_back({pair[0], pair[1]});
            }
            if (m == ZM_MORE_DIALOG) {
                moreWindows.push_back(p1);
                // The callback runs before the message is answered, so tags it changes are already
                // changed when the settings dialog gets control back.
                if (more) more();
                // The answer is ZERR_CANCELLED even after the callback has changed tags. The test
                // of the More button relies on this to show that the dialog reads the tags again
                // whatever the answer was.
                return ZERR_CANCELLED;
            }
            return std::nullopt;
        };
    }
    const ZelDrvHandle &handle() { return driver.handle(); }
    ZelDrvD *record() { return driver.record(); }

    // These helpers return void because the ASSERT macros of GoogleTest need it. A failed ASSERT
    // leaves just the helper: the test is marked as failed but goes on with a tag that may be
    // missing.
    void Long(uint16_t tag, int32_t value) {
        ASSERT_EQ(ZelTagCreate(record(), 0, tag, ZEL_TYPE_LONG), 0);
        ASSERT_EQ(ZelTagSetLong(record(), tag, 0, value), 0);
    }
    void LongList(uint16_t tag, int32_t value, const std::vector<int32_t> &choices) {
        Long(tag, value);
        // The number is taken in a statement of its own because the next call also passes next_,
        // and the order in which arguments are evaluated is not fixed. The first item gets 1 and
        // is handed 2 as the number that follows, and so on.
        uint16_t id = next_++;
        PlaceLongs(record(), id, tag, next_, choices);
    }
    void LongRange(uint16_t tag, int32_t value, int32_t low, int32_t high) {
        Long(tag, value);
        uint16_t id = next_++;
        // The 1 between low and high is the step of the range, so whole numbers from low to high
        // are offered.
        PlaceLongRange(record(), id, tag, next_, low, 1, high);
    }
    void Resolutions(Fraction value, const std::vector<Fraction> &choices) {
        // Both directions get the same value and a choice list of their own, since the dialog has
        // one resolution box but is expected to write both tags.
        for (uint16_t tag : {ZEL_TAG_X_RESOLUTION, ZEL_TAG_Y_RESOLUTION}) {
            ASSERT_EQ(ZelTagCreate(record(), 0, tag, ZEL_TYPE_RATIONAL), 0);
            const int32_t pair[2] = {value.first, value.second};
            ASSERT_EQ(ZelTagSetRational(record(), tag, 0, pair), 0);
            uint16_t id = next_++;
            PlaceRationals(record(), ZEL_CHOICE_LIST, id, tag, next_, choices);
        }
    }
    void Text(uint16_t tag, const std::string &value, const Strings &choices) {
        ASSERT_EQ(ZelTagCreate(record(), 0, tag, ZEL_TYPE_ASCII), 0);
        ASSERT_EQ(ZelTagSetAscii(record(), tag, value.c_str()), 0);
        uint16_t id = next_++;
        PlaceTexts(record(), id, tag, next_, choices);
    }
    // Gray and black and white at 300 or 400 dpi, two dithers, brightness
    // -3 to 100 and contrast 0 to 100, both automatic.
    void Standard() {
        LongList(ZEL_TAG_SAMPLES_PER_PIXEL, 1, {1});
        LongList(ZEL_TAG_BITS_PER_SAMPLE, 8, {1, 8});
        Text(ZEL_TAG_DITHER, "None", {"None", "Diffusion"});
        Resolutions({300, 1}, {{300, 1}, {400, 1}});
        // The two ranges mark automatic differently: brightness uses -3, with -2, -1 and 0 as the
        // presets lighten, norm and darken, while contrast uses 0. Levels start at 1 for both, so
        // the scroll bars run from 1 to 100.
        LongRange(ZEL_TAG_BRIGHTNESS, -3, -3, 100);
        LongRange(ZEL_TAG_CONTRAST, 0, 0, 100);
    }

    int32_t Get(uint16_t tag) {
        // The result of the read is not checked, so -999 is what a test sees when the tag is
        // missing. It lies outside the ranges used here and cannot be mistaken for a stored value.
        int32_t v = -999;
        ZelTagGetLong(&handle(), tag, 0, &v);
        return v;
    }
    Fraction GetRational(uint16_t tag) {
        // A failed read shows as 0/0, which differs from the resolutions the tests expect, all of
        // them with the denominator 1.
        int32_t pair[2] = {0, 0};
        ZelTagGetRational(&handle(), tag, 0, pair);
        return {pair[0], pair[1]};
    }
    std::string GetText(uint16_t tag) {
        char text[256] = {};
        // The buffer starts as zeros and its size is given one byte short, so the last byte stays
        // zero and the text ends inside the buffer.
        ZelTagGetAscii(&handle(), tag, sizeof text - 1, text);
        return text;
    }
    // The values written to tag by the dialog since the last call.
    std::vector<int32_t> Writes(uint16_t tag) {
        std::vector<int32_t> values;
        // The search starts at seen_, which moves in Forget() and not here. Two calls in a row
        // therefore give the same values, and without a Forget() the whole log is searched.
        for (size_t i = seen_; i < driver.log.size(); ++i) {
            const LoggedMessage &e = driver.log[i];
            // A long write carries the tag in the low word of p1 and the value itself in p2.
            // Comparing all of p1 would miss writes whose high word is not zero.
            if (ZM_MESSAGE(e.message) == ZM_TAG_SET_LONG && ZEL_LOWORD(e.p1) == tag)
                values.push_back(static_cast<int32_t>(e.p2));
        }
        return values;
    }
    // Marks the present end of the log without clearing it, so driver.log can still be read as a
    // whole.
    void Forget() { seen_ = driver.log.size(); }

    // The call returns after the dialog has ended, so the script that plays the dialog has to be
    // set up before it. The default option makes a Cancel visible as ZERR_CANCELLED.
    int32_t Open(uint32_t options = ZEL_SETDLG_RETURN_RESULT) { return ZelDrvSetDialog(&handle(), 0, 0, options); }

    TestDriver driver;
    std::optional<uint32_t> elements;  // the filter host's element count, when it answers
    // Handles given out by index for kHostedElementsTag. They are asked for when elements has a
    // value, and their number limits the index.
    std::vector<ZelDrvHandle> filters;
    // The window passed with each ZM_MORE_DIALOG, in the order the messages came.
    std::vector<uintptr_t> moreWindows;
    // Stands for the work of the driver's own dialog; when it is empty the message is answered
    // without changing a tag.
    std::function<void()> more;
    // Both resolution tags end up in this one list without a note of which was written, so it
    // suits checks that hold for the two alike.
    std::vector<Fraction> rationalWrites;

private:
    std::string name_, version_ = "STUB Version 3.0";
    // One counter serves all tags of the record, so the choice items of two tags never share a
    // number.
    uint16_t next_ = 1;
    // Index into driver.log of the first message that Writes() looks at.
    size_t seen_ = 0;
};

// ---- Opening, options and the buttons ---------------------------------------

TEST(SettingsDialog, AnImageFilterGetsItsConfigureDialogAndTheAnswerIsZero) {
    // The leading '+' sends the entry to the filter's configure dialog instead of the settings
    // dialog, and the title shows the name without that sign.
    Scanner filter("+Sharpen");
    DialogScript script;
    script.On("CONFIG0", [](UiDialog &d) {
        EXPECT_EQ(d.Title(), "Sharpen");
        EXPECT_EQ(d.Text(105), "This filter has no configurable options");
        // Escape ends a dialog as cancelled, yet the entry is expected to answer 0 although the
        // result was asked for. The settings dialog answers ZERR_CANCELLED in the same situation.
        d.Escape();
    });
    EXPECT_EQ(filter.Open(ZEL_SETDLG_RETURN_RESULT), 0);
    EXPECT_TRUE(script.Done());
    // The complete list of opened dialogs shows that SETSCANPARAM was not opened before or after
    // the configure dialog.
    EXPECT_EQ(script.opened(), Strings{"CONFIG0"});
}

// Runs the same scanner through OK and Cancel with and without ZEL_SETDLG_RETURN_RESULT. Without
// the option a Cancel must look like an OK to the caller, so it gives 0.
TEST(SettingsDialog, TheEntryAnswersTheOutcomeOnlyWhenAskedTo) {
    Scanner scanner;
    scanner.Standard();
    struct Case {
        uint32_t options;
        int button;
        int32_t answer;
    } cases[] = {
        {ZEL_SETDLG_RETURN_RESULT, ui::kIdOk, 0},
        {ZEL_SETDLG_RETURN_RESULT, ui::kIdCancel, ZERR_CANCELLED},
        {0, ui::kIdOk, 0},
        {0, ui::kIdCancel, 0},
    };
    for (const Case &c : cases) {
        DialogScript script;
        script.On("SETSCANPARAM", [&](UiDialog &d) {
            EXPECT_EQ(d.Title(), "Scanner Settings");
            d.Click(c.button);
        });
        EXPECT_EQ(scanner.Open(c.options), c.answer) << c.options << " " << c.button;
        EXPECT_TRUE(script.Done());
    }
    // Without a way to show it: -1 when asked, 0 otherwise, and no saved
    // values left behind.
    ScopedEnv none("ZEL_UI", "none");
    EXPECT_EQ(scanner.Open(ZEL_SETDLG_RETURN_RESULT), -1);
    EXPECT_EQ(scanner.Open(0), 0);
    // Restoring a value that was not saved fails with ZERR_BAD_PARAM, so this error is the proof
    // that the failed opening left nothing on the tag.
    EXPECT_EQ(ZelErrorNumber(ZelTagRestoreValue(scanner.record(), ZEL_TAG_BRIGHTNESS)), ZERR_BAD_PARAM);
}

TEST(SettingsDialog, TheOptionsChooseModesAndTheAreaButton) {
    Scanner scanner;
    // The mode list combines the two tags: 1 or 3 samples with 1, 2 or 8 bits make six modes,
    // named by their product, so 3 samples of 2 bits are "6-Bit Color". ZEL_SETDLG_STD_MODES drops
    // 4-level gray and the 3-bit and 6-bit colours.
    scanner.LongList(ZEL_TAG_SAMPLES_PER_PIXEL, 1, {1, 3});
    scanner.LongList(ZEL_TAG_BITS_PER_SAMPLE, 8, {1, 2, 8});
    struct Case {
        uint32_t options;
        Strings modes;
        bool area;
    } cases[] = {
        {0, {"Black and White", "4-Level Gray", "256-Level Gray", "3-Bit Color", "6-Bit Color", "24-Bit Color"}, false},
        {ZEL_SETDLG_BW_ONLY, {"Black and White"}, false},
        {ZEL_SETDLG_STD_MODES, {"Black and White", "256-Level Gray", "24-Bit Color"}, false},
        {ZEL_SETDLG_AREA_BUTTON, {"Black and White", "4-Level Gray", "256-Level Gray", "3-Bit Color", "6-Bit Color",
                                  "24-Bit Color"},
         true},
        {ZEL_SETDLG_PREVIEW | ZEL_SETDLG_BW_ONLY, {"Black and White"}, true},
    };
    for (const Case &c : cases) {
        DialogScript script;
        // The script ends with Cancel so that the next case starts from the same gray mode. The
        // list has to be right at the opening, before a control is touched.
        script.On("SETSCANPARAM", [&](UiDialog &d) {
            EXPECT_EQ(d.Items(kModeList), c.modes) << c.options;
            EXPECT_EQ(d.Visible(kAreaButton), c.area) << c.options;
            EXPECT_EQ(d.Enabled(kAreaButton), c.area) << c.options;
            d.Click(ui::kIdCancel);
        });
        scanner.Open(c.options);
        EXPECT_TRUE(script.Done());
    }
    EXPECT_EQ(scanner.Get(ZEL_TAG_SAMPLES_PER_PIXEL), 1) << "the modes were found by setting it, and it came back";
}

TEST(SettingsDialog, WithoutRegionsTheBandGoesAndTheDialogEndsBelowTheVersions) {
    Scanner scanner;
    scanner.Standard();
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        // Hidden and disabled are separate states of a control, so both are checked for the whole
        // band.
        for (int id : {140, 145, 141, 146, 142, 147, 143, 601}) {
            EXPECT_FALSE(d.Visible(id)) << id;
            EXPECT_FALSE(d.Enabled(id)) << id;
        }
        ZelUiControl version = d.Control(dialogs::kDriverVersionLabel);
        ZelUiDialogInfo info = d.Info();
        // The rectangle is read as left, top, width and height. The dialog has to end below the
        // label by as much as the label stands off the left edge: left 10, top 200 and height 12
        // would give a client height of 222.
        EXPECT_EQ(info.cyClient, version.rcPixels[1] + version.rcPixels[3] + version.rcPixels[0]);
        EXPECT_EQ(d.Text(dialogs::kDriverVersionLabel), "STUB Version 3.0");
        EXPECT_EQ(d.Text(dialogs::kLibraryVersionLabel), ZEL_VERSION_TEXT);
        EXPECT_FALSE(d.Visible(kMoreButton)) << "no tag 0x512";
        EXPECT_FALSE(d.Visible(kFiltersButton));
        d.Click(ui::kIdOk);
    });
    scanner.Open();
    EXPECT_TRUE(script.Done());
}

TEST(SettingsDialog, MoreSendsTheDriversOwnDialogAndReadsBackWhatItChanged) {
    Scanner scanner;
    scanner.Standard();
    // The tag's presence is what brings the More button; the scanner of the test before has no
    // such tag and the button stays hidden.
    scanner.Long(dialogs::kMoreDialogTag, 1);
    // The driver's own dialog changes the contrast.
    scanner.more = [&] { ZelTagSetLong(scanner.record(), ZEL_TAG_CONTRAST, 0, 80); };
    uintptr_t window = 0;
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        window = d.Info().hwnd;
        ASSERT_TRUE(d.Visible(kMoreButton));
        // The click sends ZM_MORE_DIALOG, the hook runs scanner.more and the control comes back
        // here, so the next checks already see the dialog after its refresh.
        d.Click(kMoreButton);
        EXPECT_EQ(d.Text(kContrastValue), "80");
        // Contrast was 0, automatic, at the opening. The check on Manual shows that the whole
        // group was set again and not just its number.
        EXPECT_EQ(d.Check(kContrastManual), 1);
        d.Click(ui::kIdOk);
    });
    scanner.Open();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(scanner.moreWindows, std::vector<uintptr_t>{window}) << "with the settings dialog as its parent";
}

TEST(SettingsDialog, TheFiltersButtonFollowsTheHostedElements) {
    // Element 0 is a filter whose settings are its configure dialog.
    Scanner filter("+Despeckle");
    struct Case {
        std::optional<uint32_t> elements;
        bool shown;
        Strings opened;  // by a click on Filters
    } cases[] = {
        {std::nullopt, false, {}},
        {0, false, {}},
        {1, true, {}},                      // the compression adapter alone
        {2, true, {"CONFIG0"}},             // one filter: its own settings
        {3, true, {"ZELFILTERSELECTION2"}}, // several: the list of the hosted filters
    };
    for (const Case &c : cases) {
        Scanner scanner;
        scanner.Standard();
        scanner.elements = c.elements;
        // Three handles cover the largest count among the cases. All three name the same filter,
        // which is enough because the list dialog is recorded by its name alone.
        scanner.filters = {filter.handle(), filter.handle(), filter.handle()};
        DialogScript script;
        Strings opened;
        script.On("SETSCANPARAM", [&](UiDialog &d) {
            // 99 appears in a failure message for the case where the tag is not answered.
            EXPECT_EQ(d.Visible(kFiltersButton), c.shown) << c.elements.value_or(99);
            EXPECT_EQ(d.Enabled(kFiltersButton), c.shown);
            if (c.shown) {
                // opened() keeps growing and already holds SETSCANPARAM. Remembering its size
                // before the click lets the slice below hold just the dialogs that the click
                // opened.
                size_t before = script.opened().size();
                EXPECT_EQ(d.Click(kFiltersButton), ZEL_UI_DELIVERED);
                opened.assign(script.opened().begin() + static_cast<long>(before), script.opened().end());
            }
            d.Click(ui::kIdOk);
        });
        // This step is reached in the case with two elements and in no other, so the test compares
        // the opened names and does not ask the script whether it is done.
        script.On("CONFIG0", [](UiDialog &d) {
            EXPECT_EQ(d.Title(), "Despeckle");
            EXPECT_NE(d.Info().hwndOwner, 0u) << "above the settings dialog";
            d.Click(ui::kIdOk);
        });
        scanner.Open();
        EXPECT_EQ(opened, c.opened) << c.elements.value_or(99);
    }
}

// Procedures that stand in front of a driver: each counts what reaches it
// and passes it on to the driver's own procedure.
ZelDrvProc g_driverProc = nullptr;
// The two procedures are plain functions with no place for data of a test, so the counters are
// globals. A case has to reset them before it opens the dialog.
int g_inserted = 0, g_filterHost = 0;
int32_t ZEL_CALL Inserted(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    // The message is counted and goes straight to the driver's procedure, not to the filter host.
    // That is why the host hears nothing when both are in place.
    ++g_inserted;
    return g_driverProc(record, message, p1, p2);
}
int32_t ZEL_CALL FilterHost(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    ++g_filterHost;
    // The host answers for its elements: one filter and the adapter.
    if (ZM_MESSAGE(message) == ZM_TAG_GET_LENGTH && ZEL_LOWORD(p1) == dialogs::kHostedElementsTag) {
        *reinterpret_cast<uint32_t *>(p2) = 2;
        // The answer ends here and does not reach the driver. A count of 2 is the smallest that
        // offers a filter, so the Filters button tells whether the host was asked.
        return 0;
    }
    return g_driverProc(record, message, p1, p2);
}

// Puts counting procedures into the record's two places and plays the same small change through
// them. The change must reach the driver in all four combinations, while the counters tell which
// way it went.
TEST(SettingsDialog, TagsGoThroughWhatStandsInFrontOfTheDriver) {
    struct Case {
        bool inserted, filterHost;
        bool insertedHears, hostHears;
    } cases[] = {
        {false, false, false, false},
        {false, true, false, true},
        {true, false, true, false},
        {true, true, true, false},  // the page sizes in front of the filter host
    };
    for (const Case &c : cases) {
        Scanner scanner;
        scanner.Standard();
        // The driver's own procedure has to be known before the others go into the record, because
        // both pass their messages on through this pointer.
        g_driverProc = scanner.record()->lpfnProc;
        g_inserted = g_filterHost = 0;
        if (c.inserted) scanner.record()->InsertedMain = &Inserted;
        if (c.filterHost) scanner.record()->FilterMain = &FilterHost;
        DialogScript script;
        script.On("SETSCANPARAM", [&](UiDialog &d) {
            EXPECT_EQ(d.Visible(kFiltersButton), c.hostHears) << "the element count comes from the host";
            // Choosing another mode makes the dialog write tags, so the way of the writes is
            // tested along with that of the reads.
            d.Select(kModeList, "Black and White");
            d.Click(ui::kIdOk);
        });
        scanner.Open();
        EXPECT_EQ(scanner.Get(ZEL_TAG_BITS_PER_SAMPLE), 1);
        EXPECT_EQ(g_inserted > 0, c.insertedHears);
        EXPECT_EQ(g_filterHost > 0, c.hostHears);
        // Both places are emptied while the scanner still exists, so its teardown finds the record
        // as it was made.
        scanner.record()->InsertedMain = nullptr;
        scanner.record()->FilterMain = nullptr;
    }
}

// ---- Brightness and contrast ------------------------------------------------------

struct GroupView {
    // Whether each of the three controls can be used. In automatic the bar is off while both
    // buttons stay on; without a tag all three are off.
    bool manualEnabled, automaticEnabled, barEnabled;
    int manualChecked;
    std::string label;
    // The ends of the bar, which cover the levels and leave out the presets: a tag range of -3 to
    // 100 gives 1 to 100, and one without levels gives 0 to 0.
    int scrollMin, scrollMax;
    // Lets a case compare the whole group in one EXPECT_EQ, so a wrong field cannot slip by
    // because it was not named.
    friend bool operator==(const GroupView &, const GroupView &) = default;
};
// GoogleTest finds this operator through the type's namespace and prints both groups in a failure.
// Without it the output would be raw bytes.
std::ostream &operator<<(std::ostream &out, const GroupView &v) {
    return out << "{manual " << v.manualEnabled << " auto " << v.automaticEnabled << " bar " << v.barEnabled
               << " checked " << v.manualChecked << " \"" << v.label << "\" " << v.scrollMin << ".." << v.scrollMax
               << "}";
}
// Collects the state from the controls as shown, never from the tags, so a dialog that writes the
// right value but draws it wrongly still fails.
GroupView Brightness(const UiDialog &d) {
    ZelUiControl bar = d.Control(kBrightnessBar);
    return {d.Enabled(kBrightnessManual), d.Enabled(kBrightnessAutomatic), d.Enabled(kBrightnessBar),
            d.Check(kBrightnessManual),   d.Text(kBrightnessValue),        bar.nScrollMin,
            bar.nScrollMax};
}
// The same picture for the contrast group, so that both can be compared with one expected form.
GroupView Contrast(const UiDialog &d) {
    ZelUiControl bar = d.Control(kContrastBar);
    return {d.Enabled(kContrastManual), d.Enabled(kContrastAutomatic), d.Enabled(kContrastBar),
            d.Check(kContrastManual),   d.Text(kContrastValue),        bar.nScrollMin,
            bar.nScrollMax};
}

TEST(SettingsDialog, BrightnessAndContrastShowWhatTheDriverOffersAndHolds) {
    struct Case {
        const char *what;
        // The tag's value before the opening and the ends of its range. A low of -3 brings
        // automatic and the presets, and a high below 1 means that there are no levels.
        int32_t value, low, high;
        GroupView brightness;
        int32_t kept;  // Brightness once the dialog is open; -999: no tag
    } cases[] = {
        // A driver without brightness: nothing to set, whatever the
        // template showed at first.
        {"no tag", 0, 0, 0, {false, false, false, 0, "Auto", 0, 0}, -999},
        {"automatic", -3, -3, 100, {true, true, false, 0, "Auto", 1, 100}, -3},
        {"a level", 30, -3, 100, {true, true, true, 1, "30", 1, 100}, 30},
        {"darken is a manual value", 0, -3, 100, {true, true, true, 1, "0", 1, 100}, 0},
        {"norm becomes the middle level", -1, -3, 100, {true, true, true, 1, "50", 1, 100}, 50},
        {"lighten too", -2, -3, 101, {true, true, true, 1, "51", 1, 101}, 51},
        {"no automatic", 40, 0, 100, {true, false, true, 1, "40", 1, 100}, 40},
        // Presets without levels stay presets: there is no level to turn
        // them into.
        {"presets alone", -1, -3, 0, {false, true, true, 1, "-1", 0, 0}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scanner scanner;
        // Leaving the tag out is the case itself: the read of a missing tag gives -999 at the end,
        // which is also what the case expects.
        if (c.kept != -999) scanner.LongRange(ZEL_TAG_BRIGHTNESS, c.value, c.low, c.high);
        scanner.LongRange(ZEL_TAG_CONTRAST, 10, 1, 100);
        DialogScript script;
        script.On("SETSCANPARAM", [&](UiDialog &d) {
            EXPECT_EQ(Brightness(d), c.brightness);
            // Darken and Norm need a level to exist, so a highest value of 0 turns both off, as
            // does a missing tag.
            EXPECT_EQ(d.Enabled(kDarkenButton), c.high >= 1);
            EXPECT_EQ(d.Enabled(kNormButton), c.high >= 1);
            // A contrast range that starts at 1 has no automatic.
            EXPECT_FALSE(d.Enabled(kContrastAutomatic));
            d.Click(ui::kIdCancel);
        });
        scanner.Open();
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(scanner.Get(ZEL_TAG_BRIGHTNESS), c.kept) << "Cancel keeps what the opening made of a preset";
    }
}

TEST(SettingsDialog, ManualBringsBackTheLastLevelNotAPreset) {
    Scanner scanner;
    scanner.Standard();
    // The level is set before the opening because the dialog has to pick it up from the tag as the
    // one that Manual returns to.
    ASSERT_EQ(ZelTagSetLong(scanner.record(), ZEL_TAG_BRIGHTNESS, 0, 70), 0);
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        // Darken writes the preset 0 while staying in manual. If that counted as a level, the
        // later return to Manual would give 0 and not 70.
        d.Click(kDarkenButton);
        EXPECT_EQ(scanner.Get(ZEL_TAG_BRIGHTNESS), 0);
        EXPECT_EQ(d.Text(kBrightnessValue), "0");
        d.Click(kBrightnessAutomatic);
        EXPECT_EQ(scanner.Get(ZEL_TAG_BRIGHTNESS), -3);
        EXPECT_EQ(d.Text(kBrightnessValue), "Auto");
        d.Click(kBrightnessManual);
        EXPECT_EQ(scanner.Get(ZEL_TAG_BRIGHTNESS), 70) << "the level, not Darken's 0";
        // Norm from Automatic is the middle level.
        d.Click(kBrightnessAutomatic);
        d.Click(kNormButton);
        EXPECT_EQ(scanner.Get(ZEL_TAG_BRIGHTNESS), 50);
        d.Click(kLightenButton);
        EXPECT_EQ(scanner.Get(ZEL_TAG_BRIGHTNESS), -2) << "a preset chosen in manual stays";
        d.Click(kBrightnessManual);
        // Norm, pressed from Automatic, stored the level 50 and so replaced the remembered 70.
        // Lighten's -2 is a preset and did not replace it in turn.
        EXPECT_EQ(scanner.Get(ZEL_TAG_BRIGHTNESS), 50);

        // Contrast keeps its level across Automatic.
        d.Click(kContrastManual);
        // Contrast was automatic since the opening and has no earlier level, so Manual starts it
        // in the middle of 1 to 100, at 50.
        EXPECT_EQ(scanner.Get(ZEL_TAG_CONTRAST), 50);
        d.Scroll(kContrastBar, kThumbPosition, 65);
        d.Click(kContrastAutomatic);
        EXPECT_EQ(scanner.Get(ZEL_TAG_CONTRAST), 0);
        d.Click(kContrastManual);
        EXPECT_EQ(scanner.Get(ZEL_TAG_CONTRAST), 65);
        d.Click(ui::kIdOk);
    });
    scanner.Open();
    EXPECT_TRUE(script.Done());
}

TEST(SettingsDialog, EachScrollCodeMovesTheLevelWithinItsRange) {
    // Contrast 1 to 100 (page step 10), starting at 50; each row scrolls
    // from where the one before left it.
    struct Step {
        // The position matters for the two thumb codes; the other rows pass 0, which must have no
        // effect on where the bar goes.
        int code, position;
        // The level expected after the step, held within 1 to 100. From 97 a page to the right
        // would be 107 and stops at 100; from 3 a page to the left would be -7 and stops at 1, not
        // at 0, which would mean automatic.
        int32_t contrast;
    } steps[] = {
        {kLineRight, 0, 51}, {kLineLeft, 0, 50},      {kPageRight, 0, 60},     {kPageLeft, 0, 50},
        {kThumbTrack, 97, 97}, {kPageRight, 0, 100},  {kLineRight, 0, 100},    {kThumbPosition, 3, 3},
        {kPageLeft, 0, 1},   {kLineLeft, 0, 1},       {kToEnd, 0, 100},        {kToStart, 0, 1},
        {kEndScroll, 0, 1},  {kThumbPosition, 500, 100},
    };
    Scanner scanner;
    scanner.Standard();
    // Starting at a level puts the group into manual at the opening, so the bar can be used
    // without a click on Manual first.
    ASSERT_EQ(ZelTagSetLong(scanner.record(), ZEL_TAG_CONTRAST, 0, 50), 0);
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        for (const Step &s : steps) {
            // Clears the view of earlier writes, so the check below sees just those of this step.
            scanner.Forget();
            d.Scroll(kContrastBar, s.code, s.position);
            EXPECT_EQ(scanner.Get(ZEL_TAG_CONTRAST), s.contrast) << "code " << s.code;
            EXPECT_EQ(d.Text(kContrastValue), std::to_string(s.contrast));
            EXPECT_EQ(d.Control(kContrastBar).nScrollPos, s.contrast);
            // The condition looks at the level after the step and cannot tell arriving at an end
            // from already being there. In this table the line steps that give 100 or 1 start from
            // that same value; a new row that goes from 99 to 100 would write once and fail here.
            if (s.code == kEndScroll || (s.code == kLineRight && s.contrast == 100) ||
                (s.code == kLineLeft && s.contrast == 1)) {
                EXPECT_TRUE(scanner.Writes(ZEL_TAG_CONTRAST).empty()) << "nothing written past the ends";
            }
        }
        EXPECT_EQ(scanner.Get(ZEL_TAG_BRIGHTNESS), -3) << "the contrast bar moved only the contrast";
        d.Click(ui::kIdOk);
    });
    scanner.Open();
    EXPECT_TRUE(script.Done());
}

// ---- Resolutions ---------------------------------------------------------------

TEST(SettingsDialog, ATypedResolutionBecomesTheNearestOffered) {
    // The choices are a list of 300, 400 and 600, the resolution 600 at
    // first; each row types into a freshly opened dialog, then leaves the
    // box by Tab or by Enter (which ends the dialog with OK).
    struct Case {
        const char *typed;
        // The offered value with the smallest distance to the typed one. 350 lies 50 from both 300
        // and 400, and 500 lies 100 from both 400 and 600; the lower one is kept in both cases.
        // Text that is no number and negative values end at the lowest, 300.
        int32_t kept;
    } cases[] = {
        {"333", 300},  {"350", 300},  // a tie goes to the lower
        {"351", 400},  {"400", 400},  {"500", 400}, {"501", 600}, {"9999", 600},
        // Above 65535: the largest, not the 300 of its low 16 bits.
        {"65836", 600}, {"99999", 600}, {"-400", 300}, {"abc", 300}, {"", 300},   {"1", 300},
    };
    for (bool enter : {false, true}) {
        for (const Case &c : cases) {
            Scanner scanner;
            // Starting from 600 makes a difference for the rows that expect 300 or 400: a dialog
            // that ignored the typed text would keep 600 and fail.
            scanner.Resolutions({600, 1}, {{300, 1}, {400, 1}, {600, 1}});
            DialogScript script;
            script.On("SETSCANPARAM", [&](UiDialog &d) {
                // Five characters are enough for "65836", which is 65536 + 300 and would turn into
                // 300 if it were cut to 16 bits.
                EXPECT_EQ(d.Control(kResolutionBox).nLimit, 5);
                d.Type(kResolutionBox, c.typed);
                if (enter) {
                    // The focus is still in the box when Enter comes, so OK itself has to take the
                    // typed text; no focus change has done it before.
                    d.Enter();
                    // Enter has ended the dialog, so its controls are not read any more and the
                    // result is checked on the tags below.
                    return;
                }
                // Moving the focus away is what makes the dialog take the text. The box must then
                // show the value kept and not the one typed.
                d.Focus(kModeList);
                EXPECT_EQ(d.Text(kResolutionBox), std::to_string(c.kept)) << c.typed;
                d.Click(ui::kIdOk);
            });
            EXPECT_EQ(scanner.Open(), 0);
            // The parentheses around the braces are needed because the macro would otherwise take
            // the comma inside them as the end of an argument.
            EXPECT_EQ(scanner.GetRational(ZEL_TAG_X_RESOLUTION), (Fraction{c.kept, 1})) << c.typed << " enter " << enter;
            EXPECT_EQ(scanner.GetRational(ZEL_TAG_Y_RESOLUTION), (Fraction{c.kept, 1})) << c.typed << " enter " << enter;
        }
    }
}

TEST(SettingsDialog, EscapeTakesNothingTypedAndNothingReachesTheDriverAfterTheEnd) {
    Scanner scanner;
    scanner.Standard();
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        d.Type(kResolutionBox, "400");
        // Escape comes while the focus is still in the box, so the text has not been taken by a
        // focus change.
        d.Escape();
    });
    EXPECT_EQ(scanner.Open(), ZERR_CANCELLED);
    for (const Fraction &written : scanner.rationalWrites)
        EXPECT_EQ(written, (Fraction{300, 1})) << "the typed 400 was never written";

    // A focus change that a window system reports while the window goes
    // comes after the end: the dialog takes no notice of it.
    dialogs::SettingsDialog logic(scanner.record(), scanner.handle(), ZEL_SETDLG_RETURN_RESULT);
    // The window is put together by hand here because the entry returns once the dialog has ended,
    // and the test needs to send it more after that. The logic object is built first, as the
    // window works with it.
    ui::Window window(*ui::FindTemplate("SETSCANPARAM"), logic, ui::BackendKind::Headless, true, nullptr);
    window.Attach(ui::Headless().CreateView(window, nullptr, 0));
    window.Initialize();
    ui::Input type{ui::Input::Kind::Type, kResolutionBox, 0, 0, 0, 0, "400"};
    // Typing alone leaves the text in the box; the Enter below takes it and ends the dialog with
    // OK.
    ASSERT_EQ(window.Act(type), ui::InputResult::Delivered);
    ui::Input enter{ui::Input::Kind::Key, 0, 1};
    ASSERT_EQ(window.Act(enter), ui::InputResult::Delivered);
    ASSERT_TRUE(window.ended());
    EXPECT_EQ(logic.outcome(), 0);
    EXPECT_EQ(scanner.GetRational(ZEL_TAG_X_RESOLUTION), (Fraction{400, 1}));
    // The box gets 300, a valid choice that differs from the stored 400. If the late focus change
    // were still obeyed, the tag would go back to 300 and show it.
    window.SetText(kResolutionBox, "300");
    size_t sent = scanner.driver.log.size();
    // Three kinds of late notice follow: a focus change that would write the resolution, a scroll
    // that would move the contrast, and a Cancel that would undo what OK kept.
    logic.OnCommand(window, kResolutionBox, ui::Notify::KillFocus);
    logic.OnScroll(window, kContrastBar, ui::ScrollCode::Right, 0);
    logic.OnCommand(window, ui::kIdCancel, ui::Notify::Clicked);
    // The length of the log covers reads as well as writes, so the dialog must not even ask the
    // driver for a value after its end.
    EXPECT_EQ(scanner.driver.log.size(), sent);
    EXPECT_EQ(scanner.GetRational(ZEL_TAG_X_RESOLUTION), (Fraction{400, 1}));
}

TEST(SettingsDialog, AResolutionWithoutDenominatorShowsNothingAndCanBeReplaced) {
    Scanner scanner;
    scanner.Standard();
    const int32_t broken[2] = {300, 0};
    // The broken pair goes into the horizontal resolution alone; the vertical one keeps its 300/1.
    ASSERT_EQ(ZelTagSetRational(scanner.record(), ZEL_TAG_X_RESOLUTION, 0, broken), 0);
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        EXPECT_EQ(d.Text(kResolutionBox), "");
        d.DropDown(kResolutionBox);
        EXPECT_EQ(d.Items(kResolutionBox), (Strings{"300", "400"}));
        // -1 means that no row is selected. 300 must not be chosen because of the numerator, as
        // 300/0 is no resolution.
        EXPECT_EQ(d.Selection(kResolutionBox), -1);
        // The typed number equals the numerator already stored, so a dialog that compared just
        // that part would take it as unchanged and leave the denominator 0.
        d.Type(kResolutionBox, "300");
        d.Enter();
    });
    EXPECT_EQ(scanner.Open(), 0);
    EXPECT_EQ(scanner.GetRational(ZEL_TAG_X_RESOLUTION), (Fraction{300, 1}));
}

// ---- Regions ---------------------------------------------------------------------

TEST(SettingsDialog, TheRegionCheckLeavesMainScansAndValuesItCannotReplace) {
    // Regions 0, 1 and -1 are the main scans; other values are additional regions, positive for
    // the front and negative for the back. One beyond the counts is replaced by the last main scan
    // in the order of the choices: {0, 1, -1, 2, 3} gives -1 and {0, 1, 2, -2, -3} gives 1.
    struct Case {
        const char *what;
        std::vector<int32_t> choices;
        int32_t value;
        bool counts;  // count tags 1 to 2 on each side
        int32_t kept;
    } cases[] = {
        {"in range", {0, 1, -1, 2, -2}, 2, true, 2},
        {"beyond the front: the last main scan offered", {0, 1, -1, 2, 3}, 3, true, -1},
        {"beyond the back, without -1", {0, 1, 2, -2, -3}, -3, true, 1},
        {"no main scan to go back to", {2, 3, 4}, 4, true, 4},
        {"main scans need no counts", {0, 1, -1}, 1, false, 1},
        {"nor does the back one", {0, 1, -1}, -1, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scanner scanner;
        scanner.Standard();
        scanner.LongList(ZEL_TAG_REGION, c.value, c.choices);
        if (c.counts) {
            // The current count is 1 but the range goes up to 2. Region 2 is kept all the same, so
            // the upper end of the range sets the limit and not the count held.
            scanner.LongRange(dialogs::kFrontCountTag, 1, 1, 2);
            scanner.LongRange(dialogs::kBackCountTag, 1, 1, 2);
        }
        DialogScript script;
        script.On("SETSCANPARAM", [&](UiDialog &d) {
            // Read before the script touches a control, so a replaced region comes from the
            // opening alone.
            EXPECT_EQ(scanner.Get(ZEL_TAG_REGION), c.kept);
            EXPECT_TRUE(d.Visible(kRegionList));
            d.Click(ui::kIdCancel);
        });
        scanner.Open();
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(scanner.Get(ZEL_TAG_REGION), c.kept) << "part of what Cancel returns to";
    }
}

TEST(SettingsDialog, TheSecondRegionTagServesWhenTheFirstIsMissing) {
    Scanner scanner;
    scanner.Standard();
    scanner.LongList(ZEL_TAG_REGION_ALT, 1, {1, -1, 2, -2});
    // The counts include the main scan while the fields show just the additional regions, so the
    // front's 2 is shown as "1" and the back's 1 as "0".
    scanner.LongRange(dialogs::kFrontCountTagAlt, 2, 1, 2);
    scanner.LongRange(dialogs::kBackCountTagAlt, 1, 1, 2);
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        EXPECT_EQ(d.Items(kRegionList),
                  (Strings{"Front Main Scan", "Back Main Scan", "Front Region #1", "Back Region #1"}));
        EXPECT_EQ(d.Selection(kRegionList), 0);
        EXPECT_EQ(d.Text(dialogs::kFrontEdit), "1");
        EXPECT_EQ(d.Text(dialogs::kBackEdit), "0");
        EXPECT_FALSE(d.Visible(kAreaButton));
        d.Select(kRegionList, "Back Region #1");
        // The shown numbers start after the main scan, so "Back Region #1" is region -2.
        EXPECT_EQ(scanner.Get(ZEL_TAG_REGION_ALT), -2);
        EXPECT_TRUE(d.Visible(kAreaButton)) << "an additional region has an area of its own";
        // Counts are bounded by the count tags' range; the field shows
        // what the driver kept.
        d.Type(dialogs::kBackEdit, "7");
        d.Focus(kModeList);
        // A typed 7 would mean a count of 8. The tag's range ends at 2, so 2 is kept and the field
        // goes back to 2 - 1 = 1.
        EXPECT_EQ(scanner.Get(dialogs::kBackCountTagAlt), 2);
        EXPECT_EQ(d.Text(dialogs::kBackEdit), "1");
        d.Type(dialogs::kFrontEdit, "-5");
        d.Enter();
    });
    EXPECT_EQ(scanner.Open(), 0);
    EXPECT_EQ(scanner.Get(dialogs::kFrontCountTagAlt), 1) << "typed and confirmed with Enter";
    EXPECT_EQ(scanner.Get(ZEL_TAG_REGION_ALT), 1) << "OK goes back to the region of the opening";
}

// ---- TESTSCAN ----------------------------------------------------------------------

// The tags of each region of the feeder, as the region tag shows them.
std::map<int32_t, std::map<uint16_t, std::string>> EveryRegion(const ZelDrvHandle &h) {
    std::map<int32_t, std::map<uint16_t, std::string>> regions;
    int32_t shown = 0;
    // The region shown at the start is remembered because the walk itself changes the tag.
    ZelTagGetLong(&h, ZEL_TAG_REGION, 0, &shown);
    for (int32_t region : {1, -1, 2, 3, -2, -3}) {
        // Writing the region tag switches the other tags to that region's values, which is why the
        // region has to be set before AllTagValues reads them.
        EXPECT_EQ(ZelTagSetLong(&h, ZEL_TAG_REGION, 0, region), 0);
        regions[region] = AllTagValues(&h);
    }
    EXPECT_EQ(ZelTagSetLong(&h, ZEL_TAG_REGION, 0, shown), 0);
    // Key 0 is not among the regions of the loop. It holds the tags as the caller sees them, with
    // its own region shown again, so a comparison also notices a changed current region.
    regions[0] = AllTagValues(&h);
    return regions;
}

// Plays one long session on the flatbed, where each step builds on the state the one before left.
// The order matters: the page sizes in pixels below are right for the 600 dpi that the change to
// colour has led to.
TEST(SettingsDialogTestscan, TheFlatbedShowsEveryControlAndTakesEveryChange) {
    LoadedDriver scanner("TESTSCAN", "Test Flatbed");
    ASSERT_TRUE(scanner.ok());
    const ZelDrvHandle &h = scanner.handle();
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        EXPECT_EQ(d.Items(kModeList), (Strings{"Black and White", "256-Level Gray", "24-Bit Color"}));
        EXPECT_EQ(d.Text(kModeList), "256-Level Gray");
        EXPECT_EQ(d.Text(kResolutionBox), "300");
        EXPECT_EQ(d.Text(kDitherList), "None");
        EXPECT_FALSE(d.Enabled(kDitherList)) << "gray has one dither";
        EXPECT_FALSE(d.Enabled(kDitherLabel));
        EXPECT_EQ(d.Items(kPageSizeList), (Strings{"Scanner Default", "Letter Size - 8.5 x 11 in",
                                                   "Legal Size - 8.5 x 14 in", "A Size - 216 x 279 mm",
                                                   "A4 Size - 210 x 297 mm", "A5 Size - 148 x 210 mm",
                                                   "B5 Size - 176 x 250 mm"}));
        EXPECT_EQ(d.Text(kPageSizeList), "Letter Size - 8.5 x 11 in") << "2550 x 3300 at 300 dpi";
        EXPECT_EQ(Brightness(d), (GroupView{true, true, false, 0, "Auto", 1, 100}));
        EXPECT_EQ(Contrast(d), (GroupView{true, true, false, 0, "Auto", 1, 100}));
        EXPECT_TRUE(d.Visible(kMoreButton));
        EXPECT_FALSE(d.Visible(kAreaButton));
        EXPECT_FALSE(d.Visible(kRegionList));
        EXPECT_EQ(d.Text(dialogs::kDriverVersionLabel), "TESTSCAN Version 1.0");

        // Black and white brings its dithers.
        d.Select(kModeList, "Black and White");
        EXPECT_EQ(scanner.Long(ZEL_TAG_BITS_PER_SAMPLE), 1);
        EXPECT_TRUE(d.Enabled(kDitherList));
        EXPECT_EQ(d.Items(kDitherList), (Strings{"None", "Ordered 4x4", "Ordered 8x8"}));
        d.Select(kDitherList, "Ordered 8x8");
        char dither[32] = {};
        ZelTagGetAscii(&h, ZEL_TAG_DITHER, sizeof dither, dither);
        EXPECT_STREQ(dither, "Ordered 8x8");

        // A resolution from the list, and typed ones.
        d.Select(kResolutionBox, "600");
        int32_t x[2] = {0, 0}, y[2] = {0, 0};
        ZelTagGetRational(&h, ZEL_TAG_X_RESOLUTION, 0, x);
        ZelTagGetRational(&h, ZEL_TAG_Y_RESOLUTION, 0, y);
        EXPECT_EQ(x[0], 600);
        EXPECT_EQ(y[0], 600);
        EXPECT_EQ(d.Text(kPageSizeList), "Letter Size - 8.5 x 11 in") << "the page keeps its size on paper";
        d.Type(kResolutionBox, "333");
        // Takes the focus out of the box, which makes the dialog write the typed 333.
        d.Focus(kContrastManual);
        ZelTagGetRational(&h, ZEL_TAG_X_RESOLUTION, 0, x);
        EXPECT_EQ(x[0], 333) << "a range takes any whole number";

        // Colour ends at 600 and has one dither: the driver repairs both.
        d.Select(kModeList, "24-Bit Color");
        d.Type(kResolutionBox, "5000");
        d.Focus(kModeList);
        EXPECT_EQ(d.Text(kResolutionBox), "600");
        EXPECT_EQ(d.Text(kDitherList), "None");
        EXPECT_FALSE(d.Enabled(kDitherList));

        d.Select(kPageSizeList, "A4 Size - 210 x 297 mm");
        // The page in pixels at 600 dpi with the fraction dropped: 210 / 25.4 * 600 = 4960.6 gives
        // 4960, and 297 / 25.4 * 600 = 7015.7 gives 7015.
        EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 4960);
        EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_LENGTH), 7015);

        d.Click(kBrightnessManual);
        d.Scroll(kBrightnessBar, kThumbPosition, 80);
        d.Click(kContrastManual);
        // Manual started the contrast at its middle, 50, and a page step is 10, so the bar comes
        // to 40.
        d.Scroll(kContrastBar, kPageLeft);
        EXPECT_EQ(d.Text(kContrastValue), "40");
        EXPECT_EQ(d.Text(kPageSizeList), "A4 Size - 210 x 297 mm") << "still the page chosen";

        d.Click(kMoreButton);  // TESTSCAN's own dialog answers as cancelled
        d.Click(ui::kIdOk);
    });
    EXPECT_EQ(ZelDrvSetDialog(&h, 0, 0, ZEL_SETDLG_RETURN_RESULT), 0);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(scanner.Long(ZEL_TAG_SAMPLES_PER_PIXEL), 3);
    EXPECT_EQ(scanner.Long(ZEL_TAG_BITS_PER_SAMPLE), 8);
    EXPECT_EQ(scanner.Long(ZEL_TAG_BRIGHTNESS), 80);
    EXPECT_EQ(scanner.Long(ZEL_TAG_CONTRAST), 40);
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 4960);
    EXPECT_EQ(ZelErrorNumber(ZelTagFlushValue(&h, ZEL_TAG_BRIGHTNESS)), ZERR_BAD_PARAM) << "no saved value left";
}

// The flatbed brings a typed value into its range, so 20 becomes 50 and 99999 becomes 1200. The
// feeder takes the nearest of its list, so 70 becomes 75, and 500, halfway between 400 and 600,
// becomes 400.
TEST(SettingsDialogTestscan, TypedResolutionsAndBrightnessLevelsAsTheDriverKeepsThem) {
    // The flatbed in gray (a range of 50 to 1200) and the feeder (a list).
    struct Case {
        const char *model;
        const char *typed;
        int32_t resolution;
        // The thumb position sent to the brightness bar. Positions outside the levels 1 to 100
        // stop at the nearer end: 0 and -7 give 1, and 250 gives 100.
        int thumb;
        int32_t brightness;
    } cases[] = {
        {"Test Flatbed", "333", 333, 75, 75},    {"Test Flatbed", "20", 50, 0, 1},
        {"Test Flatbed", "99999", 1200, 100, 100}, {"Test Flatbed", "1200", 1200, 250, 100},
        {"Test Feeder", "333", 300, 1, 1},       {"Test Feeder", "500", 400, 50, 50},
        {"Test Feeder", "550", 600, 99, 99},     {"Test Feeder", "70", 75, -7, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.typed);
        LoadedDriver scanner("TESTSCAN", c.model);
        ASSERT_TRUE(scanner.ok());
        DialogScript script;
        script.On("SETSCANPARAM", [&](UiDialog &d) {
            d.Type(kResolutionBox, c.typed);
            // The click does two things: it leaves the resolution box, so the typed text is taken,
            // and it turns on the bar, which is off while brightness is automatic.
            d.Click(kBrightnessManual);
            d.Scroll(kBrightnessBar, kThumbPosition, c.thumb);
            EXPECT_EQ(d.Text(kResolutionBox), std::to_string(c.resolution));
            EXPECT_EQ(d.Text(kBrightnessValue), std::to_string(c.brightness));
            d.Click(ui::kIdOk);
        });
        ASSERT_EQ(ZelDrvSetDialog(&scanner.handle(), 0, 0, ZEL_SETDLG_RETURN_RESULT), 0);
        int32_t x[2] = {0, 0};
        ZelTagGetRational(&scanner.handle(), ZEL_TAG_X_RESOLUTION, 0, x);
        EXPECT_EQ(x[0], c.resolution);
        EXPECT_EQ(scanner.Long(ZEL_TAG_BRIGHTNESS), c.brightness);
    }
}

TEST(SettingsDialogTestscan, DefaultPutsEveryTagBack) {
    LoadedDriver scanner("TESTSCAN", "Test Flatbed");
    ASSERT_TRUE(scanner.ok());
    const ZelDrvHandle &h = scanner.handle();
    // Taken before the dialog opens, so this is the state that the Default button has to bring
    // back.
    std::map<uint16_t, std::string> defaults = AllTagValues(&h);
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        d.Select(kModeList, "Black and White");
        d.Select(kResolutionBox, "150");
        d.Click(kContrastManual);
        // Moves the remembered contrast level to 100, so that the 50 found after Default can only
        // be the middle of the range and not what was remembered.
        d.Scroll(kContrastBar, kToEnd);
        d.Click(kDarkenButton);
        d.Click(kDefaultsButton);
        EXPECT_EQ(d.Text(kModeList), "256-Level Gray");
        EXPECT_EQ(d.Text(kResolutionBox), "300");
        EXPECT_EQ(d.Text(kContrastValue), "Auto");
        d.Click(kContrastManual);
        EXPECT_EQ(scanner.Long(ZEL_TAG_CONTRAST), 50) << "Default forgets the level";
        // The click on Manual changed the contrast after Default had been pressed. Going back to
        // automatic is needed for the comparison with the defaults at the end.
        d.Click(kContrastAutomatic);
        d.Click(ui::kIdOk);
    });
    ASSERT_EQ(ZelDrvSetDialog(&h, 0, 0, ZEL_SETDLG_RETURN_RESULT), 0);
    // Letter is chosen in the Page Size list, and the refresh puts the area
    // to its row of the built-in page table: 279 mm, 3295 rows at 300 dpi.
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_LENGTH), 3295);
    // The one tag allowed to differ: 279 / 25.4 * 300 = 3295.3, cut to 3295, where the driver
    // starts with 3300.
    defaults[ZEL_TAG_IMAGE_LENGTH] = "3295";
    EXPECT_EQ(AllTagValues(&h), defaults);
}

TEST(SettingsDialogTestscan, CancelAfterManyChangesRestoresEveryTagOfEveryRegion) {
    LoadedDriver scanner("TESTSCAN", "Test Feeder");
    ASSERT_TRUE(scanner.ok());
    const ZelDrvHandle &h = scanner.handle();
    // Not the defaults, so that a restore to defaults would show.
    ASSERT_EQ(ZelTagSetLong(&h, ZEL_TAG_BRIGHTNESS, 0, 20), 0);
    // The contrast is set with the back shown and the brightness with the front, so the two sides
    // differ and a restore that mixed them up would show.
    ASSERT_EQ(ZelTagSetLong(&h, ZEL_TAG_REGION, 0, -1), 0);
    ASSERT_EQ(ZelTagSetLong(&h, ZEL_TAG_CONTRAST, 0, 70), 0);
    ASSERT_EQ(ZelTagSetLong(&h, ZEL_TAG_REGION, 0, 1), 0);
    // Taken after the setup and with region 1 shown again, so it is the full state that Cancel has
    // to return to.
    auto before = EveryRegion(h);
    DialogScript script;
    script.On("SETSCANAREA", [](UiDialog &d) {
        // Types a width of 2 inches, which the check after the click on Area turns into pixels
        // with the resolution of that region.
        d.Type(502, "2");
        d.Click(ui::kIdOk);
    });
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        EXPECT_EQ(d.Items(kRegionList), (Strings{"Both Main Scans", "Front Main Scan", "Back Main Scan",
                                                 "Front Region #1", "Front Region #2", "Back Region #1",
                                                 "Back Region #2"}));
        EXPECT_EQ(d.Text(kRegionList), "Front Main Scan");
        EXPECT_EQ(d.Text(kBrightnessValue), "20");
        d.Select(kModeList, "Black and White");
        d.Select(kDitherList, "Ordered 4x4");
        d.Select(kResolutionBox, "150");
        d.Scroll(kBrightnessBar, kLineRight);
        d.Type(dialogs::kFrontEdit, "2");
        d.Type(dialogs::kBackEdit, "2");
        // The mode and contrast changes that follow go to the back, so by the end several regions
        // have been changed and not just the one shown at the opening.
        d.Select(kRegionList, "Back Main Scan");
        EXPECT_EQ(d.Text(kContrastValue), "70") << "the back's own settings";
        d.Select(kModeList, "24-Bit Color");
        d.Click(kContrastAutomatic);
        d.Select(kRegionList, "Front Region #2");
        EXPECT_TRUE(d.Visible(kAreaButton));
        d.Click(kAreaButton);
        int32_t dpi[2] = {0, 0};
        ZelTagGetRational(&h, ZEL_TAG_X_RESOLUTION, 0, dpi);
        EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 2 * dpi[0]) << "the area dialog's 2 inches, read back";
        d.Select(kPageSizeList, "A5 Size - 148 x 210 mm");
        d.Click(kLightenButton);
        d.Click(kDefaultsButton);
        // One more change after Default, so Cancel cannot pass by returning to the state that
        // Default made.
        d.Select(kResolutionBox, "600");
        d.Click(ui::kIdCancel);
    });
    EXPECT_EQ(ZelDrvSetDialog(&h, 0, 0, ZEL_SETDLG_RETURN_RESULT), ZERR_CANCELLED);
    EXPECT_TRUE(script.Done());
    // Compares six regions and the current view, tag by tag, against the state before the opening.
    EXPECT_EQ(EveryRegion(h), before);
}

TEST(SettingsDialogTestscan, ThePageSizeDriverInFrontGivesTheListItsPages) {
    LoadedDriver scanner("TESTSCAN", "Test Flatbed", ZEL_LOAD_PAGE_SIZE);
    ASSERT_TRUE(scanner.ok());
    const ZelDrvHandle &h = scanner.handle();
    // The pages listed are the same seven that the flatbed shows without this driver, so the list
    // alone would not prove that it is in place. The test stops here if it is not.
    ASSERT_NE(h.Self->InsertedMain, nullptr);
    // Reads the page tag from the driver, so the text in the list can be checked against what was
    // really stored.
    auto page = [&] {
        char text[64] = {};
        ZelTagGetAscii(&h, ZEL_TAG_PAGE_SIZE, sizeof text - 1, text);
        return std::string(text);
    };
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        // The page-size driver's pages, its current one selected.
        EXPECT_EQ(d.Items(kPageSizeList), (Strings{"Scanner Default", "Letter Size - 8.5 x 11 in",
                                                   "Legal Size - 8.5 x 14 in", "A Size - 216 x 279 mm",
                                                   "A4 Size - 210 x 297 mm", "A5 Size - 148 x 210 mm",
                                                   "B5 Size - 176 x 250 mm"}));
        EXPECT_EQ(d.Text(kPageSizeList), "Scanner Default");
        d.Select(kPageSizeList, "A4 Size - 210 x 297 mm");
        EXPECT_EQ(page(), "A4 Size - 210 x 297 mm");
        // 210 / 25.4 * 300 = 2480.3 gives 2480, and the length 297 / 25.4 * 300 = 3507.9 gives
        // 3507. At 150 dpi the width becomes 1240.
        EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 2480) << "the page's width at 300 dpi";
        EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_LENGTH), 3507);
        // A new resolution: the page-size driver fits the area to the page
        // again, and the list keeps the page.
        d.Select(kResolutionBox, "150");
        EXPECT_EQ(d.Text(kPageSizeList), "A4 Size - 210 x 297 mm");
        EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 1240);
        d.Click(ui::kIdCancel);
    });
    EXPECT_EQ(ZelDrvSetDialog(&h, 0, 0, ZEL_SETDLG_RETURN_RESULT), ZERR_CANCELLED);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(page(), "Scanner Default");
    // 2550 is the width at 300 dpi before the change, so Cancel has brought back the area as well
    // as the page.
    EXPECT_EQ(scanner.Long(ZEL_TAG_IMAGE_WIDTH), 2550);
}

int32_t ZEL_CALL CountPreviews(uint32_t code, void *, uintptr_t data) {
    // The event is in the low 16 bits of the code, so the rest is masked off. Just ZEL_AREA_CREATE
    // is counted, and data has to point at an int that lives as long as the callback is set.
    if ((code & 0xFFFF) == ZEL_AREA_CREATE) ++*reinterpret_cast<int *>(data);
    return 0;
}

TEST(SettingsDialogTestscan, AreaOpensTheScanAreaDialogWithThePreviewCallbackArmedEachTime) {
    LoadedDriver scanner("TESTSCAN", "Test Flatbed");
    ASSERT_TRUE(scanner.ok());
    int previews = 0;
    // The callback is set once, before the settings dialog opens, yet two area dialogs are opened
    // from it. Both have to reach the callback.
    ZelAreaDialogSetCallback(9, &CountPreviews, reinterpret_cast<uintptr_t>(&previews));
    // Written by the settings script and read by the area scripts, which run inside its clicks and
    // so find it already filled.
    uintptr_t settings = 0;
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        settings = d.Info().hwnd;
        ASSERT_TRUE(d.Visible(kAreaButton)) << "the preview asks for the Area button";
        d.Click(kAreaButton);
        d.Click(kAreaButton);
        EXPECT_EQ(previews, 2) << "armed again for the second area dialog";
        d.Click(ui::kIdOk);
    });
    // Two steps, one for each click on Area, so Done() fails if the second click opens nothing.
    for (int i = 0; i < 2; ++i) {
        script.On("SETSCANAREA", [&](UiDialog &d) {
            EXPECT_EQ(d.Info().hwndOwner, settings);
            EXPECT_TRUE(d.Title().find("Scanner Default") != std::string::npos) << "with its preview: " << d.Title();
            d.Click(ui::kIdOk);
        });
    }
    EXPECT_EQ(ZelDrvSetDialog(&scanner.handle(), 0, 0, ZEL_SETDLG_PREVIEW | ZEL_SETDLG_RETURN_RESULT), 0);
    EXPECT_TRUE(script.Done());
    // The three variables start with values other than the expected ones, so a call that wrote
    // nothing back would fail the checks.
    uintptr_t value = 1, data = 1;
    ZelAreaCallback function = &CountPreviews;
    ZelAreaDialogGetCallback(&value, &function, &data);
    EXPECT_EQ(value, 0u) << "disarmed when the settings dialog ends";
    EXPECT_EQ(function, nullptr);
}

// Changes the back while the front was shown at the opening, then ends with Enter. OK must keep
// the back's changes, leave the front alone and show the front again.
TEST(SettingsDialogTestscan, OkKeepsTheOtherRegionsSettingsAndTheRegionOfTheOpening) {
    LoadedDriver scanner("TESTSCAN", "Test Feeder");
    ASSERT_TRUE(scanner.ok());
    const ZelDrvHandle &h = scanner.handle();
    DialogScript script;
    script.On("SETSCANPARAM", [&](UiDialog &d) {
        d.Select(kRegionList, "Back Main Scan");
        d.Select(kModeList, "Black and White");
        d.Select(kResolutionBox, "200");
        d.Type(dialogs::kBackEdit, "1");
        d.Enter();
    });
    EXPECT_EQ(ZelDrvSetDialog(&h, 0, 0, ZEL_SETDLG_RETURN_RESULT), 0);
    EXPECT_EQ(scanner.Long(ZEL_TAG_REGION), 1);
    EXPECT_EQ(scanner.Long(ZEL_TAG_BITS_PER_SAMPLE), 8) << "the front as it was";
    // The typed 1 counts additional regions, so the tag holds 2 with the main scan. Enter took the
    // text while the focus was still in the field.
    EXPECT_EQ(scanner.Long(dialogs::kBackCountTag), 2);
    // The tags show one region at a time, so the back has to be chosen before its mode and
    // resolution can be read.
    ASSERT_EQ(ZelTagSetLong(&h, ZEL_TAG_REGION, 0, -1), 0);
    EXPECT_EQ(scanner.Long(ZEL_TAG_BITS_PER_SAMPLE), 1) << "the back as the dialog left it";
    int32_t x[2] = {0, 0};
    ZelTagGetRational(&h, ZEL_TAG_X_RESOLUTION, 0, x);
    EXPECT_EQ(x[0], 200);
}

}  // namespace
}  // namespace zel::test
