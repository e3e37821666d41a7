// The driver the settings fuzz targets restore into: a record of the
// default handler with tags of every type, made anew for every input.
#ifndef ZEL_FUZZ_SETTINGS_FUZZ_DRIVER_H
#define ZEL_FUZZ_SETTINGS_FUZZ_DRIVER_H

#include <zel/zel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_check.h"

namespace zel::fuzz {

// Starts a handler on a handle of its own, gives it a fixed set of tags, and ends it on
// destruction. A target restores settings through handle() and then reads the tags back with Long
// and Text. Each tag call but the end message goes through Check, so a failing one aborts the run
// instead of yielding a default value.
class FuzzDriver {
public:
    static constexpr uint16_t kTexts[] = {ZEL_TAG_PAGE_SIZE, ZEL_TAG_DITHER, 0x530};

    explicit FuzzDriver(std::optional<int32_t> region) {
        // The procedure and module are set first because the start message is sent through this
        // same handle.
        handle_.lpfnProc = ZelDrvDefault2;
        handle_.hModule = ZEL_HMODULE_PROC;
        Check(ZelDrvSend(&handle_, ZM_START_DRIVER, 0, reinterpret_cast<uintptr_t>(&handle_)) == 0);
        Long(ZEL_TAG_SAMPLES_PER_PIXEL, ZEL_TYPE_LONG, 3);
        Long(ZEL_TAG_BITS_PER_SAMPLE, ZEL_TYPE_SHORT, 8);
        Long(0x520, ZEL_TYPE_LONG, -12);
        Long(0x531, ZEL_TYPE_BYTE, 5);
        Long(0x600, ZEL_TYPE_LONG, 1);
        // Without a region the tag is not created at all, which differs from a region of 0.
        if (region) Long(ZEL_TAG_REGION, ZEL_TYPE_LONG, *region);
        const int32_t pair[2] = {300, 1};
        Check(ZelTagCreate(&handle_, 0, ZEL_TAG_X_RESOLUTION, ZEL_TYPE_RATIONAL) == 0);
        Check(ZelTagSetRational(&handle_, ZEL_TAG_X_RESOLUTION, 0, pair) == 0);
        for (uint16_t tag : kTexts) {
            Check(ZelTagCreate(&handle_, 0, tag, ZEL_TYPE_ASCII) == 0);
            Check(ZelTagSetAscii(&handle_, tag, "A4") == 0);
        }
    }
    ~FuzzDriver() { ZelDrvSend(&handle_, ZM_END_DRIVER, 0, 0); }
    // A copy would send ZM_END_DRIVER a second time for the same driver.
    FuzzDriver(const FuzzDriver &) = delete;
    FuzzDriver &operator=(const FuzzDriver &) = delete;

    const ZelDrvHandle &handle() const { return handle_; }

    int32_t Long(uint16_t tag) const {
        int32_t value = 0;
        Check(ZelTagGetLong(&handle_, tag, 0, &value) == 0);
        return value;
    }
    // A text tag's value; it never grows past what the settings keep.
    std::string Text(uint16_t tag) const {
        uint32_t length = 0;
        Check(ZelTagGetLength(&handle_, tag, &length) == 0);
        // The length counts the final zero: "A4" gives 3, and strlen must then give 2.
        Check(length >= 1 && length <= ZEL_SETTINGS_VALUE_SIZE);
        // One zeroed byte beyond the longest accepted length keeps strlen inside the array.
        char text[ZEL_SETTINGS_VALUE_SIZE + 1] = {};
        Check(ZelTagGetAscii(&handle_, tag, static_cast<uint16_t>(length), text) == 0);
        Check(std::strlen(text) == length - 1);
        return text;
    }

private:
    void Long(uint16_t tag, uint16_t type, int32_t value) {
        Check(ZelTagCreate(&handle_, 0, tag, type) == 0);
        Check(ZelTagSetLong(&handle_, tag, 0, value) == 0);
    }

    ZelDrvHandle handle_{};
};

}  // namespace zel::fuzz

#endif
