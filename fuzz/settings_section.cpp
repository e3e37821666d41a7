// Fuzzes restoring a section of a settings file into a driver, with and
// without a region tag: any file restores without harm, the region the
// driver had comes back, and saving the restored values into the same
// file reads each of them back unchanged.
//
// Input: the section name (a random-length string), a byte that gives the
// driver a region tag and its value, then the file's text.

#include <fuzzer/FuzzedDataProvider.h>

#include <zel/zel.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "settings_fuzz_driver.h"
#include "tags/settings.h"
#include "tags/settings_names.h"

using namespace zel;
using zel::fuzz::Check;
namespace ini = zel::platform::ini;

namespace {

std::string ValueOf(const zel::fuzz::FuzzDriver &driver, uint16_t tag) {
    uint16_t type = 0;
    Check(ZelTagGetType(&driver.handle(), tag, &type) == 0);
    if (type == ZEL_TYPE_ASCII) return driver.Text(tag);
    if (type == ZEL_TYPE_RATIONAL) {
        int32_t pair[2];
        Check(ZelTagGetRational(&driver.handle(), tag, 0, pair) == 0);
        return std::to_string(pair[0]) + "/" + std::to_string(pair[1]);
    }
    return std::to_string(driver.Long(tag));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(32);
    const uint8_t regionByte = input.ConsumeIntegral<uint8_t>();
    const std::optional<int32_t> region =
        regionByte & 0x80 ? std::optional<int32_t>(static_cast<int8_t>(regionByte << 1) / 2) : std::nullopt;
    const ini::Document document(input.ConsumeRemainingBytesAsString());

    zel::fuzz::FuzzDriver driver(region);
    const int32_t result = settings::RestoreSection(&driver.handle(), document, section);
    Check(result == 0 || result == ZERR_CONTROL_SOFTWARE);
    if (region && result == 0) Check(driver.Long(ZEL_TAG_REGION) == *region);

    // The restored values, saved into the file they came from, read back.
    std::vector<ini::KeyValue> entries;
    std::vector<std::string> values;
    const std::optional<int16_t> suffix =
        region ? std::optional<int16_t>(static_cast<int16_t>(driver.Long(ZEL_TAG_REGION))) : std::nullopt;
    for (uint16_t tag : {uint16_t{ZEL_TAG_SAMPLES_PER_PIXEL}, uint16_t{ZEL_TAG_X_RESOLUTION}, uint16_t{ZEL_TAG_PAGE_SIZE},
                         uint16_t{0x520}, uint16_t{0x531}, uint16_t{0x530}}) {
        std::string key = settings::KeyOf(tag, suffix).data();
        std::string value = ValueOf(driver, tag);
        std::string stored = settings::AsProfileValue(value);
        if (!ini::Writable(section, key, stored)) continue;
        entries.push_back({key, stored});
        values.push_back(value);
    }
    auto saved = document.EditedKeys(section, entries);
    Check(saved.has_value() || entries.empty() || !ini::Writable(section, "K", "v"));
    if (!saved) return 0;
    const ini::Document reread(*saved);
    for (size_t i = 0; i < entries.size(); ++i) {
        auto value = reread.Find(section, entries[i].key);
        Check(value && *value == values[i]);
    }
    return 0;
}
