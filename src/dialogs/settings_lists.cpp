#include "dialogs/settings_lists.h"

#include <zel/errors.h>
#include <zel/tags.h>
#include <zel/ui.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>

#include "dialogs/texts.h"
#include "runtime/localization.h"

namespace zel::dialogs {
namespace {

// Resolutions are whole numbers the dialog compares in 16 bits.
constexpr int64_t kLargestResolution = 0xFFFF;
// Choice texts are read into a work area of this size.
constexpr size_t kChoiceTextSize = 256;

struct Rational {
    int64_t num = 0, den = 0;
};

std::optional<Rational> TagRational(const ZelDrvHandle &h, uint16_t tag) {
    int32_t pair[2] = {0, 0};
    if (ZelTagGetRational(&h, tag, 0, pair) != 0) return std::nullopt;
    return Rational{pair[0], pair[1]};
}

std::optional<Rational> ChoiceRational(const ZelDrvHandle &h, uint16_t tag, uint16_t index) {
    int32_t pair[2] = {0, 0};
    if (ZelChoiceGetRational(&h, tag, index, pair) != 0) return std::nullopt;
    return Rational{pair[0], pair[1]};
}

std::optional<int32_t> TagLong(const ZelDrvHandle &h, uint16_t tag) {
    int32_t value = 0;
    if (ZelTagGetLong(&h, tag, 0, &value) != 0) return std::nullopt;
    return value;
}

std::optional<int32_t> ChoiceLong(const ZelDrvHandle &h, uint16_t tag, uint16_t index) {
    int32_t value = 0;
    if (ZelChoiceGetLong(&h, tag, index, &value) != 0) return std::nullopt;
    return value;
}

void ShowAndEnable(ui::Dialog &dialog, int id, bool shown) {
    dialog.Show(id, shown);
    dialog.Enable(id, shown);
}

// ---- Resolutions --------------------------------------------------------------

// The whole number a rational resolution stands for; only for a positive
// denominator.
int64_t Whole(int64_t num, int64_t den) { return (num + den / 2) / den; }

// What a range offers: a resolution that divides 1200 or is a multiple of
// 100, from 16 up. What a list offers unless it is marked as a list of
// its own: one that divides 1200, from 16 up. The lower bound is tested
// first, so that no value divides by 0.
bool RangeOffers(int64_t d) { return d >= 16 && (1200 % d == 0 || d % 100 == 0); }
bool ListOffers(int64_t d) { return d >= 16 && 1200 % d == 0; }

struct Candidates {
    std::vector<int64_t> values;  // in choice order
    bool range = false;
    bool markedList = false;
};

// XResolution's choices as whole numbers. A range walks from its minimum
// to its maximum in its steps, each whole number once: a walk goes only as
// far as the 16-bit resolutions, and jumps over the steps that give the
// same number again, so a range of any length or denominator takes at most
// 65536 turns. A step of 0 or less offers the minimum alone. A range whose
// three values have different denominators is read as a list.
Candidates ResolutionCandidates(const ZelDrvHandle &h) {
    Candidates out;
    uint32_t flags = 0;
    if (ZelChoiceGetFlags(&h, ZEL_TAG_X_RESOLUTION, &flags) != 0) flags = 0;
    out.markedList = flags & ZEL_CHOICE_LIST;
    if (flags & ZEL_CHOICE_RANGE) {
        auto low = ChoiceRational(h, ZEL_TAG_X_RESOLUTION, ZEL_CHOICE_FIRST);
        auto high = ChoiceRational(h, ZEL_TAG_X_RESOLUTION, ZEL_CHOICE_LAST);
        auto step = ChoiceRational(h, ZEL_TAG_X_RESOLUTION, ZEL_CHOICE_STEP);
        if (low && high && step && low->den == high->den && low->den == step->den && low->den > 0) {
            out.range = true;
            const int64_t den = low->den;
            if (step->num <= 0) {
                out.values.push_back(Whole(low->num, den));
                return out;
            }
            int64_t v = low->num;
            std::optional<int64_t> last;
            while (v <= high->num) {
                int64_t d = Whole(v, den);
                if (d > kLargestResolution) break;
                if (d != last) out.values.push_back(d);
                last = d;
                // The first value of the walk from v on that gives d + 1.
                int64_t target = std::max((d + 1) * den - den / 2, v + 1);
                v += (target - v + step->num - 1) / step->num * step->num;
            }
            return out;
        }
    }
    uint16_t count = ChoiceCount(&h, ZEL_TAG_X_RESOLUTION).value_or(0);
    for (uint16_t i = 0; i < count; ++i) {
        auto r = ChoiceRational(h, ZEL_TAG_X_RESOLUTION, i);
        if (r && r->den > 0) out.values.push_back(Whole(r->num, r->den));
    }
    return out;
}

// ---- Page table ---------------------------------------------------------------

const std::vector<PageRow> kPageTable = {
    {6000, 216, 279}, {6001, 216, 356}, {6002, 216, 279},   {6003, 279, 432},  {6004, 432, 559},
    {6005, 559, 864}, {6006, 864, 1118}, {6007, 841, 1189}, {6008, 594, 841},  {6009, 429, 594},
    {6010, 297, 429}, {6011, 210, 297},  {6012, 148, 210},  {6013, 1000, 1414}, {6014, 707, 1000},
    {6015, 500, 707}, {6016, 353, 500},  {6017, 250, 353},  {6018, 176, 250},
};

// A resolution that the page arithmetic can divide by; an unreadable or
// degenerate one leaves the page table without measure.
std::optional<Rational> UsableResolution(const ZelDrvHandle &h, uint16_t tag) {
    auto r = TagRational(h, tag);
    if (!r || r->num <= 0 || r->den <= 0) return std::nullopt;
    return r;
}

// Millimetres of v pixels at r: v x den x 254 / num / 10, truncating.
int64_t Millimetres(int64_t v, const Rational &r) { return v * r.den * 254 / r.num / 10; }

// Pixels of mm millimetres at r: mm x num x 10 / den / 254, truncating.
int64_t Pixels(int64_t mm, const Rational &r) { return mm * r.num * 10 / r.den / 254; }

int64_t DownToStep(int64_t v, int64_t step) { return step > 1 ? v / step * step : v; }

struct Extent {
    int64_t maximum = 0, step = 1;
};

Extent ExtentOf(const ZelDrvHandle &h, uint16_t tag) {
    Extent e;
    e.maximum = ChoiceLong(h, tag, ZEL_CHOICE_LAST).value_or(0);
    e.step = std::max<int64_t>(ChoiceLong(h, tag, ZEL_CHOICE_STEP).value_or(1), 1);
    return e;
}

// The largest page a scanner takes along one axis, in millimetres: the
// maximum rounded to its step, with 3 mm to spare.
int64_t PageLimit(const Extent &e, const Rational &r) {
    int64_t pixels = (e.maximum & ~(e.step - 1)) + e.step - 1;
    return Millimetres(pixels, r) + 3;
}

void SetArea(const ZelDrvHandle &h, const PageRow &row, const Rational &x, const Rational &y,
             std::optional<Extent> clampWidth, std::optional<Extent> clampLength) {
    Extent width = ExtentOf(h, ZEL_TAG_IMAGE_WIDTH), length = ExtentOf(h, ZEL_TAG_IMAGE_LENGTH);
    int64_t l = Pixels(row.length, y), w = Pixels(row.width, x);
    if (clampLength) l = std::min(l, clampLength->maximum);
    if (clampWidth) w = std::min(w, clampWidth->maximum);
    ZelTagSetLong(&h, ZEL_TAG_IMAGE_LENGTH, 0, static_cast<int32_t>(DownToStep(l, length.step)));
    ZelTagSetLong(&h, ZEL_TAG_IMAGE_WIDTH, 0, static_cast<int32_t>(DownToStep(w, width.step)));
}

}  // namespace

const std::vector<PageRow> &PageTable() { return kPageTable; }

std::string FormatNumber(std::string_view format, int64_t value) {
    std::string out;
    bool placed = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 'd' && !placed) {
                out += std::to_string(value);
                placed = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

void LoadModeTexts(SettingsLists &lists) {
    lists.colorFormat = ErrorText(nullptr, -4548, 48);
    lists.blackAndWhite = ErrorText(nullptr, -4549, 48);
    lists.grayFormat = ErrorText(nullptr, -4550, 48);
}

// ---- Modes ------------------------------------------------------------------

std::string ModeText(const SettingsLists &lists, ModeEntry mode) {
    if (mode.samples > 1) return FormatNumber(lists.colorFormat, int64_t{mode.bits} * mode.samples);
    if (mode.bits == 1) return lists.blackAndWhite;
    // 2 to the power of a bit depth that a word still holds.
    if (mode.bits >= 63) return FormatNumber(lists.grayFormat, INT64_MAX);
    return FormatNumber(lists.grayFormat, int64_t{1} << mode.bits);
}

void BuildModeList(SettingsLists &lists, ui::Dialog &dialog, uint32_t options) {
    const ZelDrvHandle &h = lists.handle;
    lists.modes.clear();
    dialog.ClearItems(kModeList);
    try {
        if (options & ZEL_SETDLG_BW_ONLY) {
            lists.modes.push_back({1, 1});
        } else {
            static constexpr ModeEntry kStandard[] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}};
            // One pass: the table grows with what the driver offers, so a
            // driver whose choices change between two looks cannot make it
            // run over.
            uint16_t sampleCounts = ChoiceCount(&h, ZEL_TAG_SAMPLES_PER_PIXEL).value_or(0);
            for (uint16_t i = 0; i < sampleCounts; ++i) {
                auto s = ChoiceLong(h, ZEL_TAG_SAMPLES_PER_PIXEL, i);
                if (!s) continue;
                ZelTagSetLong(&h, ZEL_TAG_SAMPLES_PER_PIXEL, 0, *s);
                uint16_t depths = ChoiceCount(&h, ZEL_TAG_BITS_PER_SAMPLE).value_or(0);
                for (uint16_t j = 0; j < depths; ++j) {
                    auto b = ChoiceLong(h, ZEL_TAG_BITS_PER_SAMPLE, j);
                    if (!b) continue;
                    ModeEntry mode{static_cast<uint16_t>(*b), static_cast<uint16_t>(*s)};
                    if ((options & ZEL_SETDLG_STD_MODES) &&
                        std::find(std::begin(kStandard), std::end(kStandard), mode) == std::end(kStandard))
                        continue;
                    lists.modes.push_back(mode);
                }
            }
        }
        for (const ModeEntry &mode : lists.modes) dialog.AddItem(kModeList, ModeText(lists, mode));
    } catch (const std::bad_alloc &) {
        // Without room for the table the list offers nothing.
        lists.modes.clear();
        dialog.ClearItems(kModeList);
    }
}

// ---- Resolutions ---------------------------------------------------------------

std::vector<uint16_t> ListedResolutions(const ZelDrvHandle &handle) {
    Candidates c = ResolutionCandidates(handle);
    std::vector<uint16_t> listed;
    for (int64_t d : c.values) {
        bool offered = c.range ? RangeOffers(d) : (c.markedList || ListOffers(d));
        if (offered) listed.push_back(static_cast<uint16_t>(d));
    }
    return listed;
}

void BuildResolutionList(SettingsLists &lists, ui::Dialog &dialog) {
    for (uint16_t d : ListedResolutions(lists.handle)) dialog.AddItem(kResolutionBox, std::to_string(d));
}

uint16_t NearestResolution(const ZelDrvHandle &handle, uint16_t q, bool filter) {
    Candidates c = ResolutionCandidates(handle);
    std::optional<uint16_t> below;
    for (int64_t value : c.values) {
        if (filter && !RangeOffers(value)) continue;
        auto d = static_cast<uint16_t>(value);
        if (d > q) {
            if (!below) return d;
            return d - q < q - *below ? d : *below;
        }
        below = d;
    }
    return below.value_or(0);
}

// ---- Choice-text lists --------------------------------------------------------

void FillChoiceTextList(SettingsLists &lists, ui::Dialog &dialog, int list, uint16_t tag, bool selectCurrent) {
    const ZelDrvHandle &h = lists.handle;
    std::optional<std::string> current;
    if (selectCurrent) current = TagText(&h, tag, kChoiceTextSize);
    uint16_t count = ChoiceCount(&h, tag).value_or(0);
    for (uint16_t i = 0; i < count; ++i) {
        std::string text = ChoiceText(&h, tag, i).value_or("");
        if (text.size() > kChoiceTextSize - 1) text.resize(kChoiceTextSize - 1);
        std::string shown = loc::Translated(text);
        uintptr_t data = 0;
        if (shown != text) {
            try {
                std::vector<std::string> &pool = lists.untranslated[list];
                pool.push_back(text);
                data = pool.size();
            } catch (const std::bad_alloc &) {
                // Without room for the copy, the entry shows the choice text.
                shown = text;
            }
        }
        int entry = dialog.AddItem(list, shown, data);
        if (current && text == *current) dialog.Select(list, entry);
    }
}

std::string UntranslatedText(const SettingsLists &lists, const ui::Dialog &dialog, int list, int entry) {
    uintptr_t data = dialog.ItemData(list, entry);
    auto pool = lists.untranslated.find(list);
    if (data > 0 && pool != lists.untranslated.end() && data <= pool->second.size()) return pool->second[data - 1];
    return dialog.ItemText(list, entry);
}

int FindChoiceTextEntry(const SettingsLists &lists, const ui::Dialog &dialog, int list, std::string_view text) {
    int count = dialog.ItemCount(list);
    for (int i = 0; i < count; ++i)
        if (UntranslatedText(lists, dialog, list, i) == text) return i;
    return -1;
}

void ClearChoiceTextList(SettingsLists &lists, ui::Dialog &dialog, int list) {
    lists.untranslated.erase(list);
    dialog.ClearItems(list);
}

// ---- Page table ---------------------------------------------------------------

void BuildPageTableList(SettingsLists &lists, ui::Dialog &dialog) {
    const ZelDrvHandle &h = lists.handle;
    lists.pageMap.clear();
    dialog.ClearItems(kPageSizeList);
    auto x = UsableResolution(h, ZEL_TAG_X_RESOLUTION);
    auto y = UsableResolution(h, ZEL_TAG_Y_RESOLUTION);
    ZelTagSaveValue(&h, 0);
    ZelTagSetLong(&h, ZEL_TAG_X_POSITION, 0, 0);
    ZelTagSetLong(&h, ZEL_TAG_Y_POSITION, 0, 0);
    Extent width = ExtentOf(h, ZEL_TAG_IMAGE_WIDTH), length = ExtentOf(h, ZEL_TAG_IMAGE_LENGTH);
    ZelTagRestoreValue(&h, 0);
    dialog.AddItem(kPageSizeList, LibraryString(kScannerDefaultText));
    lists.pageMap.push_back(-1);
    if (!x || !y) return;
    int64_t widthLimit = PageLimit(width, *x), lengthLimit = PageLimit(length, *y);
    for (size_t row = 0; row < kPageTable.size(); ++row) {
        if (kPageTable[row].width < widthLimit && kPageTable[row].length < lengthLimit) {
            dialog.AddItem(kPageSizeList, LibraryString(kPageTable[row].text));
            lists.pageMap.push_back(static_cast<int>(row));
        }
    }
}

void ApplyPageTableEntry(SettingsLists &lists, int entry) {
    const ZelDrvHandle &h = lists.handle;
    if (entry < 0 || static_cast<size_t>(entry) >= lists.pageMap.size()) return;
    ZelTagSetLong(&h, ZEL_TAG_X_POSITION, 0, 0);
    ZelTagSetLong(&h, ZEL_TAG_Y_POSITION, 0, 0);
    Extent width = ExtentOf(h, ZEL_TAG_IMAGE_WIDTH), length = ExtentOf(h, ZEL_TAG_IMAGE_LENGTH);
    int row = lists.pageMap[entry];
    if (row < 0) {
        ZelTagSetLong(&h, ZEL_TAG_IMAGE_LENGTH, 0, static_cast<int32_t>(length.maximum));
        ZelTagSetLong(&h, ZEL_TAG_IMAGE_WIDTH, 0, static_cast<int32_t>(width.maximum));
        return;
    }
    auto x = UsableResolution(h, ZEL_TAG_X_RESOLUTION);
    auto y = UsableResolution(h, ZEL_TAG_Y_RESOLUTION);
    if (!x || !y) return;
    SetArea(h, kPageTable[row], *x, *y, width, length);
}

void CheckPageTableSelection(SettingsLists &lists, ui::Dialog &dialog) {
    const ZelDrvHandle &h = lists.handle;
    int selected = dialog.Selection(kPageSizeList);
    if (selected >= 0 && static_cast<size_t>(selected) < lists.pageMap.size() && lists.pageMap[selected] < 0)
        return;  // "Scanner Default" leaves the area to the scanner
    auto x = UsableResolution(h, ZEL_TAG_X_RESOLUTION);
    auto y = UsableResolution(h, ZEL_TAG_Y_RESOLUTION);
    if (!x || !y) return;
    int64_t w = Millimetres(TagLong(h, ZEL_TAG_IMAGE_WIDTH).value_or(0), *x) + 3;
    int64_t l = Millimetres(TagLong(h, ZEL_TAG_IMAGE_LENGTH).value_or(0), *y) + 3;
    int64_t maxW = Millimetres(ExtentOf(h, ZEL_TAG_IMAGE_WIDTH).maximum, *x) + 3;
    int64_t maxL = Millimetres(ExtentOf(h, ZEL_TAG_IMAGE_LENGTH).maximum, *y) + 3;
    int32_t xPixels = TagLong(h, ZEL_TAG_X_POSITION).value_or(0);
    int32_t yPixels = TagLong(h, ZEL_TAG_Y_POSITION).value_or(0);
    int64_t xMm = Millimetres(xPixels, *x), yMm = Millimetres(yPixels, *y);
    if (selected >= 0 && static_cast<size_t>(selected) < lists.pageMap.size()) {
        const PageRow &row = kPageTable[lists.pageMap[selected]];
        bool fits = row.width <= maxW && row.length <= maxL;
        if (fits && w > row.width && l > row.length && xPixels == 0 && yPixels == 0) {
            // A whole page a little larger than the row: the row again.
            ZelTagSetLong(&h, ZEL_TAG_X_POSITION, 0, 0);
            ZelTagSetLong(&h, ZEL_TAG_Y_POSITION, 0, 0);
            SetArea(h, row, *x, *y, std::nullopt, std::nullopt);
            return;
        }
        if (fits && xMm + w <= row.width && yMm + l <= row.length) return;
    }
    int found = 0;
    for (size_t entry = 1; entry < lists.pageMap.size(); ++entry) {
        const PageRow &row = kPageTable[lists.pageMap[entry]];
        if (std::llabs(row.width - w) <= 3 && std::llabs(row.length - l) <= 3) {
            found = static_cast<int>(entry);
            break;
        }
    }
    if (found != selected) dialog.Select(kPageSizeList, found);
}

// ---- Regions ----------------------------------------------------------------

std::string RegionText(int32_t value) {
    if (value < -1) return FormatNumber(ErrorText(nullptr, -4567, 64), -int64_t{value} - 1);
    if (value > 1) return FormatNumber(ErrorText(nullptr, -4566, 64), int64_t{value} - 1);
    if (value == 1) return ErrorText(nullptr, -4563, 64);
    if (value == 0) return ErrorText(nullptr, -4564, 64);
    return ErrorText(nullptr, -4565, 64);
}

void BuildRegionList(SettingsLists &lists, ui::Dialog &dialog, uint16_t regionTag, uint16_t frontTag,
                     uint16_t backTag) {
    const ZelDrvHandle &h = lists.handle;
    dialog.ClearItems(kRegionList);
    lists.regionValues.clear();
    lists.frontMaximum = ChoiceLong(h, frontTag, ZEL_CHOICE_LAST).value_or(0);
    lists.backMaximum = ChoiceLong(h, backTag, ZEL_CHOICE_LAST).value_or(0);
    lists.regionChoices = ChoiceCount(&h, regionTag).value_or(0);
    bool both = false, front = false, back = false;
    std::vector<int32_t> fronts, backs;
    for (uint16_t i = 0; i < lists.regionChoices; ++i) {
        auto v = ChoiceLong(h, regionTag, i);
        if (!v) continue;
        if (*v == 0) both = true;
        else if (*v == 1) front = true;
        else if (*v == -1) back = true;
        else if (*v >= 2 && *v <= lists.frontMaximum) fronts.push_back(*v);
        else if (*v <= -2 && *v >= -int64_t{lists.backMaximum}) backs.push_back(*v);
    }
    // The additional regions the driver offers, each once, in their order
    // of number: a value the driver does not offer is never listed, even
    // where the offered ones leave a gap.
    std::sort(fronts.begin(), fronts.end());
    fronts.erase(std::unique(fronts.begin(), fronts.end()), fronts.end());
    std::sort(backs.begin(), backs.end(), std::greater<>());
    backs.erase(std::unique(backs.begin(), backs.end()), backs.end());
    try {
        if (both) lists.regionValues.push_back(0);
        if (front) lists.regionValues.push_back(1);
        if (back) lists.regionValues.push_back(-1);
        lists.regionValues.insert(lists.regionValues.end(), fronts.begin(), fronts.end());
        lists.regionValues.insert(lists.regionValues.end(), backs.begin(), backs.end());
        for (int32_t value : lists.regionValues) dialog.AddItem(kRegionList, RegionText(value));
    } catch (const std::bad_alloc &) {
        lists.regionValues.clear();
        dialog.ClearItems(kRegionList);
    }
    bool moreFront = !fronts.empty(), moreBack = !backs.empty();
    ShowAndEnable(dialog, kFrontLabel, moreFront);
    ShowAndEnable(dialog, kFrontEdit, moreFront);
    if (moreFront) dialog.SetText(kFrontEdit, std::to_string(int64_t{TagLong(h, frontTag).value_or(0)} - 1));
    ShowAndEnable(dialog, kBackLabel, moreBack);
    ShowAndEnable(dialog, kBackEdit, moreBack);
    if (moreBack) dialog.SetText(kBackEdit, std::to_string(int64_t{TagLong(h, backTag).value_or(0)} - 1));
    ShowAndEnable(dialog, kAdditionalRegionsLabel, moreFront || moreBack);
}

}  // namespace zel::dialogs
