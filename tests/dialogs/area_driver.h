// A driver for the scan area dialog's tests: the area tags on a sheet
// whose ranges follow the position as a scanner's do (the width's maximum
// is what is left of the sheet beside the position), with a minimum and a
// step of the test's choosing. Like a real scanner it refuses a value that
// is not among a tag's choices (off the grid minimum + k x step, or beyond
// the range) and changes nothing then; it does not pull an area back onto
// the sheet itself, so that what the dialog does about it shows.
#ifndef ZEL_TESTS_DIALOGS_AREA_DRIVER_H
#define ZEL_TESTS_DIALOGS_AREA_DRIVER_H

#include <zel/zel.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "support/tag_test_driver.h"

namespace zel::test {

struct AreaSetup {
    int32_t dpiX = 300, dpiY = 300;
    int32_t sheetWidth = 2550, sheetLength = 4200;  // pixels
    int32_t minimumSize = 1, sizeStep = 1, positionStep = 1;
    int32_t x = 0, y = 0, width = 2550, length = 3300;
    int32_t bits = 8, samples = 1;
    std::optional<std::string> pageSize = std::nullopt;
    bool resolutions = true;  // false: the resolution tags do not exist
    std::optional<int32_t> placement = std::nullopt;  // tag 0x503
};

class AreaDriver {
public:
    // Choice ids of the four area tags.
    static constexpr uint16_t kX = 1, kY = 2, kWidth = 3, kLength = 4;

    explicit AreaDriver(const AreaSetup &setup = {}) : setup_(setup) {
        ZelDrvD *r = record();
        auto create = [&](uint16_t tag, int32_t value) {
            if (status_ == 0) status_ = ZelTagCreate(r, ZEL_TAGF_NO_CHECK, tag, ZEL_TYPE_LONG);
            if (status_ == 0) status_ = ZelTagSetLong(r, tag, 0, value);
        };
        create(ZEL_TAG_X_POSITION, setup.x);
        create(ZEL_TAG_Y_POSITION, setup.y);
        create(ZEL_TAG_IMAGE_WIDTH, setup.width);
        create(ZEL_TAG_IMAGE_LENGTH, setup.length);
        create(ZEL_TAG_BITS_PER_SAMPLE, setup.bits);
        create(ZEL_TAG_SAMPLES_PER_PIXEL, setup.samples);
        if (setup.placement) create(0x503, *setup.placement);
        if (setup.resolutions) {
            for (auto [tag, dpi] : {std::pair{ZEL_TAG_X_RESOLUTION, setup.dpiX}, std::pair{ZEL_TAG_Y_RESOLUTION, setup.dpiY}}) {
                const int32_t pair[2] = {dpi, 1};
                if (status_ == 0) status_ = ZelTagCreate(r, 0, static_cast<uint16_t>(tag), ZEL_TYPE_RATIONAL);
                if (status_ == 0) status_ = ZelTagSetRational(r, static_cast<uint16_t>(tag), 0, pair);
            }
        }
        if (setup.pageSize) {
            if (status_ == 0) status_ = ZelTagCreate(r, 0, ZEL_TAG_PAGE_SIZE, ZEL_TYPE_ASCII);
            if (status_ == 0) status_ = ZelTagSetAscii(r, ZEL_TAG_PAGE_SIZE, setup.pageSize->c_str());
        }
        Range(kX, ZEL_TAG_X_POSITION, 0, setup.positionStep, setup.sheetWidth - 1);
        Range(kY, ZEL_TAG_Y_POSITION, 0, setup.positionStep, setup.sheetLength - 1);
        Range(kWidth, ZEL_TAG_IMAGE_WIDTH, setup.minimumSize, setup.sizeStep, setup.sheetWidth - setup.x);
        Range(kLength, ZEL_TAG_IMAGE_LENGTH, setup.minimumSize, setup.sizeStep, setup.sheetLength - setup.y);
        driver.hook = [this](ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
            return Answer(record, message, p1, p2);
        };
    }

    int32_t status() const { return status_; }
    ZelDrvD *record() const { return driver.record(); }
    int32_t Long(uint16_t tag) const {
        int32_t v = -1;
        ZelTagGetLong(record(), tag, 0, &v);
        return v;
    }
    // The four area tags: x, y, width, length.
    std::array<int32_t, 4> Area() const {
        return {Long(ZEL_TAG_X_POSITION), Long(ZEL_TAG_Y_POSITION), Long(ZEL_TAG_IMAGE_WIDTH),
                Long(ZEL_TAG_IMAGE_LENGTH)};
    }
    // Sets a tag as the driver's own bookkeeping would, unchecked.
    void Put(uint16_t tag, int32_t v) { ZelDrvDefault2(record(), ZM_TAG_SET_LONG, tag, static_cast<uint32_t>(v)); }
    size_t refused = 0;

    TestDriver driver;

private:
    void Range(uint16_t id, uint16_t tag, int32_t minimum, int32_t step, int32_t maximum) {
        ZelDrvD *r = record();
        if (status_ == 0) status_ = ZelChoiceCreate1(r, ZEL_CHOICE_RANGE, ZEL_TYPE_LONG, 3);
        if (status_ == 0) status_ = ZelChoiceCreate2(r, id, tag, static_cast<uint16_t>(id + 1));
        if (status_ == 0) status_ = ZelChoiceSetLong(r, id, ZEL_CHOICE_FIRST, minimum);
        if (status_ == 0) status_ = ZelChoiceSetLong(r, id, ZEL_CHOICE_STEP, step);
        if (status_ == 0) status_ = ZelChoiceSetLong(r, id, ZEL_CHOICE_LAST, maximum);
    }

    static bool IsArea(uint16_t tag) {
        return tag == ZEL_TAG_X_POSITION || tag == ZEL_TAG_Y_POSITION || tag == ZEL_TAG_IMAGE_WIDTH ||
               tag == ZEL_TAG_IMAGE_LENGTH;
    }

    std::optional<int32_t> Answer(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
        if (record != this->record() || ZM_MESSAGE(message) != ZM_TAG_SET_LONG || !IsArea(ZEL_LOWORD(p1)))
            return std::nullopt;
        const uint16_t tag = ZEL_LOWORD(p1);
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p2));
        int32_t minimum = 0, step = 1, maximum = 0;
        ZelChoiceGetLong(record, tag, ZEL_CHOICE_FIRST, &minimum);
        ZelChoiceGetLong(record, tag, ZEL_CHOICE_STEP, &step);
        ZelChoiceGetLong(record, tag, ZEL_CHOICE_LAST, &maximum);
        if (v < minimum || v > maximum || (v - minimum) % step != 0) {
            ++refused;
            return ZelError(record, static_cast<int16_t>(ZERR_BAD_SCANNER_PARAMS));
        }
        int32_t r = ZelDrvDefault2(record, message, p1, p2);
        if (tag == ZEL_TAG_X_POSITION) ZelChoiceSetLong(record, kWidth, ZEL_CHOICE_LAST, setup_.sheetWidth - v);
        if (tag == ZEL_TAG_Y_POSITION) ZelChoiceSetLong(record, kLength, ZEL_CHOICE_LAST, setup_.sheetLength - v);
        return r;
    }

    AreaSetup setup_;
    int32_t status_ = 0;
};

}  // namespace zel::test

#endif
