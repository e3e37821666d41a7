// The about and configure dialogs, played headless against an in-process
// driver: which texts they show, which configure template a driver's tags
// choose, which entry is selected for the current setting, what OK and
// Cancel write, the About button, and that nothing waits without a display.

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/configure.h"
#include "support/dialog_script.h"
#include "support/test_env.h"
#include "support/tag_test_driver.h"

namespace zel::test {
namespace {

using Strings = std::vector<std::string>;

// Choices of tag: a list of texts, item id chained to the next one.
void PlaceTexts(ZelDrvD *r, uint16_t id, uint16_t tag, uint16_t next, const Strings &texts) {
    // The first call carries no id; the second gives it, with the tag and the next item, so the
    // two belong together in this order and before the texts. A failed ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(ZelChoiceCreate1(r, ZEL_CHOICE_LIST, ZEL_TYPE_ASCII, static_cast<uint16_t>(texts.size())), 0);
    ASSERT_EQ(ZelChoiceCreate2(r, id, tag, next), 0);
    for (size_t k = 0; k < texts.size(); ++k)
        ASSERT_EQ(ZelChoiceSetAscii(r, id, static_cast<uint16_t>(k), texts[k].c_str()), 0);
}

// A driver with its own texts 128 to 130 and, when given, the
// configuration tags of the configure dialog.
class ConfigDriver {
public:
    struct Texts {
        std::string name, version, copyright;
    };
    ConfigDriver() : ConfigDriver(Texts{"Port Scanner", "PORTSCAN Version 2.1", "(C) Port Works"}) {}
    explicit ConfigDriver(Texts texts) : texts_(std::move(texts)) {
        driver.hook = [this](ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t p2) -> std::optional<int32_t> {
            if (ZM_MESSAGE(message) != ZM_GET_STRING) return std::nullopt;
            // The number comes negated in the high word: 129 arrives as 0xFF7F, which is -129 as a
            // signed 16-bit value. Without the signed cast it would be read as 65407.
            int number = -static_cast<int16_t>(ZEL_HIWORD(p1));
            // Noted for every string request, including those that go on to the default handler,
            // so a test can count the requests as well as check their source.
            sources.push_back(ZEL_LOWORD(p1));
            const std::string *text = number == 129 ? &texts_.name
                                      : number == 128 ? &texts_.version
                                      : number == 130 ? &texts_.copyright
                                                      : nullptr;
            // An empty text means that the driver has none: the request goes to the default
            // handler, which answers with the library's text.
            if (!text || text->empty()) return std::nullopt;
            std::strcpy(reinterpret_cast<char *>(p2), text->c_str());
            // The length without the terminating zero, which strcpy has copied too.
            return static_cast<int32_t>(text->size());
        };
    }
    // Tag 0x600 with these labels; 0x601 and 0x602 with their entries and
    // current texts.
    void Configuration(const Strings &labels, const Strings &list1 = {}, const std::string &current1 = "",
                       const Strings &list2 = {}, const std::string &current2 = "") {
        ZelDrvD *r = driver.record();
        ASSERT_EQ(ZelTagCreate(r, 0, 0x600, ZEL_TYPE_ASCII), 0);
        // The items are chained by id: the labels are item 1 and point to 2, the first list is
        // item 2 and points to 3, the second is item 3.
        PlaceTexts(r, 1, 0x600, 2, labels);
        // An empty list creates no tag at all, so a configuration can have labels and no settings.
        if (!list1.empty()) Setting(0x601, 2, list1, current1);
        if (!list2.empty()) Setting(0x602, 3, list2, current2);
        // Setting writes the current texts through the same message as the dialog's OK. Taking the
        // count last keeps those writes out of Writes().
        setUpWrites_ = driver.count(ZM_TAG_SET_ASCII);
    }
    void Setting(uint16_t tag, uint16_t id, const Strings &entries, const std::string &current) {
        ZelDrvD *r = driver.record();
        ASSERT_EQ(ZelTagCreate(r, 0, tag, ZEL_TYPE_ASCII), 0);
        // The current text need not be one of the entries; the tests for choosing an entry set
        // "LPT" beside "LPT1" and "LPT2".
        ASSERT_EQ(ZelTagSetAscii(r, tag, current.c_str()), 0);
        PlaceTexts(r, id, tag, static_cast<uint16_t>(id + 1), entries);
    }
    std::string Tag(uint16_t tag) {
        // Zeroed, so the result is a terminated string even when the read writes nothing; its
        // answer is not looked at.
        char text[256] = {};
        ZelTagGetAscii(driver.record(), tag, sizeof text, text);
        return text;
    }
    // The writes of texts since the configuration was set up.
    size_t Writes() const { return driver.count(ZM_TAG_SET_ASCII) - setUpWrites_; }

    TestDriver driver;
    std::vector<uint16_t> sources;

private:
    Texts texts_;
    size_t setUpWrites_ = 0;
};

// Takes the wanted text from the library itself, by the same negated number that the driver gets,
// so the tests hold no second copy of it.
std::string LibraryText(int number) {
    char text[256];
    ZelLoadString(ZelLibraryInstance(), static_cast<int16_t>(-number), text, sizeof text);
    return text;
}

TEST(AboutDialog, ShowsTheDriversTextsAboveTheLibrarysOwn) {
    ConfigDriver scanner;
    DialogScript script;
    // Runs while ZelDrvAboutBox is under way, so it must be registered before the call, and it has
    // to end the dialog itself.
    script.On("ABOUTBOX", [](UiDialog &d) {
        EXPECT_EQ(d.Title(), "About");
        EXPECT_EQ(d.Text(109), "Port Scanner");
        EXPECT_EQ(d.Text(111), "PORTSCAN Version 2.1");
        EXPECT_EQ(d.Text(112), "(C) Port Works");
        EXPECT_EQ(d.Text(108), "ZEL scanner-driver interface");
        // Text 128 appears twice: item 111 has the driver's answer and this item the library's,
        // even though the driver has a text of that number.
        EXPECT_EQ(d.Text(114), LibraryText(128));
        EXPECT_EQ(d.Text(113), "Copyright (C) the ZEL runtime developers");
        EXPECT_TRUE(d.Focused(1));
        d.Enter();
    });
    EXPECT_EQ(ZelDrvAboutBox(scanner.driver.record(), 0), 0);
    // The checks in the callback count only if it ran; this catches a dialog that never opened.
    EXPECT_TRUE(script.Done());
    // Exactly three requests: the library's own lines are not asked for through the driver.
    EXPECT_EQ(scanner.sources, (std::vector<uint16_t>(3, 0x0042))) << "asked with the record's source";

    // A filter's "+" is no part of its name; texts a driver lacks are the
    // library's (the default handler's fallback).
    ConfigDriver filter({"+Sharpen", "", ""});
    script.On("ABOUTBOX", [](UiDialog &d) {
        EXPECT_EQ(d.Text(109), "Sharpen");
        EXPECT_EQ(d.Text(111), LibraryText(128));
        EXPECT_EQ(d.Text(112), LibraryText(130));
        d.Escape();
    });
    EXPECT_EQ(ZelDrvAboutBox(filter.driver.record(), 0), 0);
    EXPECT_TRUE(script.Done());
}

TEST(ConfigureDialog, TheNumberOfLabelsChoosesTheTemplate) {
    struct Case {
        const char *name;
        Strings labels;
        const char *dialog;
        size_t writes;  // OK writes the lists the template has
    } cases[] = {
        {"no tags", {}, "CONFIG0", 0},
        {"one list", {"Scanner Port:"}, "CONFIG", 1},
        {"two lists", {"Scanner Port:", "Card:"}, "CONFIG2", 2},
        {"three labels", {"A:", "B:", "C:"}, "CONFIG0", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigDriver scanner;
        // Both lists are placed whatever the number of labels. With one label the second list has
        // no place in the template and is not written, and with three labels neither is.
        if (!c.labels.empty()) scanner.Configuration(c.labels, {"LPT1"}, "LPT1", {"ISA"}, "ISA");
        // The choice is checked directly and again through the name of the dialog that opens.
        EXPECT_STREQ(dialogs::ConfigureTemplate(scanner.driver.record()).name, c.dialog);
        DialogScript script;
        script.On(c.dialog, [&](UiDialog &d) {
            EXPECT_EQ(d.Title(), "Port Scanner");
            // No tags and three labels share CONFIG0; only the text in item 105 tells them apart.
            if (c.labels.size() == 3) {
                EXPECT_EQ(d.Text(105), "A:") << "the first label over the template text";
            }
            if (c.labels.empty()) {
                // Found at position 0, searching no further than 0: the text begins with these
                // words.
                EXPECT_EQ(d.Text(105).rfind("This scanner has no user settable", 0), 0u);
            }
            // OK writes the selected entries even when nobody changed them, which is where the
            // counts in the table come from.
            d.Click(1);
        });
        EXPECT_EQ(ZelDrvConfigure(scanner.driver.record(), 0), 0);
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(scanner.Writes(), c.writes);
    }
}

TEST(ConfigureDialog, OneListShowsTheCurrentSettingAndOkWritesTheChoice) {
    ConfigDriver scanner;
    scanner.Configuration({"Scanner Port:"}, {"LPT1", "LPT2"}, "LPT2");
    DialogScript script;
    script.On("CONFIG", [](UiDialog &d) {
        EXPECT_EQ(d.Text(105), "Scanner Port:");
        EXPECT_EQ(d.Items(106), (Strings{"LPT1", "LPT2"}));
        // Counted from 0, so this is "LPT2", the setting read from the tag.
        EXPECT_EQ(d.Selection(106), 1);
        d.Select(106, "LPT1");
        d.Click(1);
    });
    EXPECT_EQ(ZelDrvConfigure(scanner.driver.record(), 0), 0);
    EXPECT_EQ(scanner.Tag(0x601), "LPT1");

    // Cancel, and closing the window, write nothing.
    for (bool close : {false, true}) {
        script.On("CONFIG", [&](UiDialog &d) {
            d.Select(106, "LPT2");
            close ? d.Close() : d.Click(2);
        });
        // The count is compared as well as the value, since a write of the old text would leave
        // the value the same.
        size_t before = scanner.Writes();
        // The answer is 0 here as it is after OK; only the tag shows which way the dialog ended.
        EXPECT_EQ(ZelDrvConfigure(scanner.driver.record(), 0), 0);
        EXPECT_EQ(scanner.Writes(), before);
        // "LPT1" is what OK left above, and "LPT2" was selected in the dialog, so a write by
        // Cancel or by closing would show.
        EXPECT_EQ(scanner.Tag(0x601), "LPT1");
    }
    EXPECT_TRUE(script.Done());
}

TEST(ConfigureDialog, AnEqualEntryIsChosenBeforeOneThatOnlyBeginsWithTheSetting) {
    // An equal entry wins wherever it stands: "USB" at 2 goes before "USB 2.0" at 1, and "LPT" at
    // 0 before "LPT2" at 1. Failing that, a beginning that fits is looked for from entry 1 on, so
    // "LPT" selects "LPT2" although "LPT1" begins with it too. Case is ignored in both passes, and
    // -1 means no selection.
    struct Case {
        const char *name;
        Strings entries;
        const char *current;
        int selected;
    } cases[] = {
        {"equal after a longer one", {"LPT1", "USB 2.0", "USB"}, "USB", 2},
        {"equal ignoring case", {"LPT1", "USB 2.0", "USB"}, "usb", 2},
        {"prefix from the second entry on", {"LPT1", "LPT2"}, "LPT", 1},
        {"the first entry comes last", {"LPT", "LPT2"}, "LPT", 0},
        {"prefix ignoring case", {"COM1", "lpt2"}, "LPT", 1},
        {"nothing fits", {"COM1", "COM2"}, "USB", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dialogs::FindConfigurationEntry(c.entries, c.current), c.selected);
        ConfigDriver scanner;
        // The first list always has its second entry selected, so the two lists can't be mixed up
        // unnoticed.
        scanner.Configuration({"Port:", "Bus:"}, {"ISA", "PCI"}, "PCI", c.entries, c.current);
        DialogScript script;
        script.On("CONFIG2", [&](UiDialog &d) {
            EXPECT_EQ(d.Text(105), "Port:");
            EXPECT_EQ(d.Text(108), "Bus:");
            EXPECT_EQ(d.Selection(106), 1);
            EXPECT_EQ(d.Selection(109), c.selected);
            d.Enter();
        });
        EXPECT_EQ(ZelDrvConfigure(scanner.driver.record(), 0), 0);
        EXPECT_TRUE(script.Done());
        // OK writes the lists that have a selection, and only those.
        EXPECT_EQ(scanner.Writes(), c.selected < 0 ? 1u : 2u);
        // What is written is the entry's text, not the old setting: "usb" becomes "USB", and "LPT"
        // becomes "LPT2".
        if (c.selected >= 0) {
            EXPECT_EQ(scanner.Tag(0x602), c.entries[c.selected]);
        }
    }
}

TEST(ConfigureDialog, AFilterGetsItsOwnWordsAndItsNameWithoutThePlus) {
    // No tags are placed, so the template is the same CONFIG0 that a scanner without settings
    // gets; the "+" in the name is what changes the wording.
    ConfigDriver filter({"+Sharpen", "", ""});
    DialogScript script;
    script.On("CONFIG0", [](UiDialog &d) {
        EXPECT_EQ(d.Title(), "Sharpen");
        EXPECT_EQ(d.Text(105), "This filter has no configurable options");
        d.Click(1);
    });
    EXPECT_EQ(ZelDrvConfigure(filter.driver.record(), 0), 0);
    EXPECT_TRUE(script.Done());
}

TEST(ConfigureDialog, TheAboutButtonOpensTheAboutDialogAboveIt) {
    ConfigDriver scanner;
    scanner.Configuration({"Scanner Port:"}, {"LPT1", "LPT2"}, "LPT1");
    DialogScript script;
    uintptr_t configure = 0;
    script.On("CONFIG", [&](UiDialog &d) {
        // Kept before the button is clicked, because the about dialog's callback compares its
        // owner with it.
        configure = d.Info().hwnd;
        EXPECT_EQ(d.Click(107), ZEL_UI_DELIVERED);
        d.Click(2);
    });
    script.On("ABOUTBOX", [&](UiDialog &d) {
        EXPECT_EQ(d.Info().hwndOwner, configure);
        EXPECT_EQ(d.Text(109), "Port Scanner");
        d.Click(1);
    });
    EXPECT_EQ(ZelDrvConfigure(scanner.driver.record(), 0), 0);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.opened(), (Strings{"CONFIG", "ABOUTBOX"}));
    // The button goes through a message to the driver's record, with the configure window in the
    // first word as the owner.
    auto about = std::find_if(scanner.driver.log.begin(), scanner.driver.log.end(),
                              [](const LoggedMessage &m) { return ZM_MESSAGE(m.message) == ZM_ABOUT_BOX; });
    ASSERT_NE(about, scanner.driver.log.end()) << "sent to the record, which may answer it itself";
    EXPECT_EQ(about->p1, configure);
    EXPECT_EQ(about->p2, 0u);
}

TEST(ConfigureDialog, UnreadableAndUnwritableSettingsAreNotReported) {
    ConfigDriver scanner;
    scanner.Configuration({"Scanner Port:"}, {"LPT1", "LPT2"}, "LPT2");
    // Replaces the hook after the configuration is in place, so its own writes succeed. Only tag
    // 0x601 is refused; the labels in 0x600 can still be read and the template is still CONFIG.
    scanner.driver.hook = [](ZelDrvD *, uint32_t message, uintptr_t p1, uintptr_t) -> std::optional<int32_t> {
        uint32_t m = ZM_MESSAGE(message);
        if ((m == ZM_TAG_GET_ASCII || m == ZM_TAG_SET_ASCII) && ZEL_LOWORD(p1) == 0x601) return ZERR_NOT_READY;
        return std::nullopt;
    };
    DialogScript script;
    script.On("CONFIG", [](UiDialog &d) {
        EXPECT_EQ(d.Selection(106), -1) << "a setting that cannot be read selects nothing";
        // Something must be selected by hand, as OK skips a list without a selection and the
        // failing write would never be tried.
        d.Select(106, 0);
        d.Click(1);
        EXPECT_TRUE(d.Info().dwFlags & ZEL_UI_ENDED) << "a failing write still ends the dialog";
    });
    // The refusals stay inside the dialog: the caller gets 0, not ZERR_NOT_READY.
    EXPECT_EQ(ZelDrvConfigure(scanner.driver.record(), 0), 0);
    EXPECT_TRUE(script.Done());
}

TEST(ConfigureDialog, WithoutADisplayNeitherDialogWaits) {
    // All three variables are taken away, so the result doesn't depend on the display of the
    // machine that runs the test.
    ScopedEnv env("ZEL_UI", std::nullopt);
    env.set("DISPLAY", std::nullopt);
    env.set("WAYLAND_DISPLAY", std::nullopt);
    ConfigDriver scanner;
    scanner.Configuration({"Scanner Port:"}, {"LPT1", "LPT2"}, "LPT2");
    // No script is set up, so nobody would answer a dialog that opened. Both calls have to return
    // 0 by themselves.
    EXPECT_EQ(ZelDrvConfigure(scanner.driver.record(), 0), 0);
    EXPECT_EQ(ZelDrvAboutBox(scanner.driver.record(), 0), 0);
    // Going without a dialog counts as no OK: the setting is left as it was.
    EXPECT_EQ(scanner.Writes(), 0u);
    EXPECT_EQ(scanner.driver.count(ZM_GET_STRING), 0u) << "no dialog was made";
}

}  // namespace
}  // namespace zel::test
