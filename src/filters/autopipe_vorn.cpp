// Choosing a scanner's settings together with the conversion chain behind
// it: the scanner's choices of the format tags that the target names are
// tried one combination after another, each searched from, and the
// cheapest chain's settings are the ones the scanner is left with. Also the
// image-processing module, which can supply the first part of a chain.

#include <zel/autopipe.h>
#include <zel/errors.h>
#include <zel/limits.h>
#include <zel/modules.h>
#include <zel/tags.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "filters/autopipe_internal.h"
#include "platform/filenames.h"

namespace zel::autopipe {

// ---- The image-processing module ------------------------------------------

namespace {

// The module and its function, loaded at the first request and kept until
// ZelAutoPipeDone; a module without the function is released at once, and
// both are looked for again at the next request.
struct ImageProcessor {
    void *module = nullptr;
    ZelIP2GetResultProc function = nullptr;
    ImageProcessor() = default;
    ImageProcessor(const ImageProcessor &) = delete;
    ImageProcessor &operator=(const ImageProcessor &) = delete;
    ~ImageProcessor() {
        if (module) ZelModuleFree(module);
    }
};

struct SharedProcessor {
    std::mutex mutex;
    std::shared_ptr<const ImageProcessor> processor;
};

// Never destroyed: at exit, the module table that ZelModuleFree works on
// may be gone before a holder of static storage would be (their order of
// destruction is not ours to choose), and the process's end releases the
// module anyway. ZelAutoPipeDone releases it before then.
SharedProcessor &Shared() {
    static SharedProcessor *const shared = new SharedProcessor;
    return *shared;
}

std::shared_ptr<const ImageProcessor> LoadImageProcessor(int32_t *status) {
    *status = 0;
    SharedProcessor &shared = Shared();
    std::lock_guard lock(shared.mutex);
    if (shared.processor) return shared.processor;
    auto processor = std::make_shared<ImageProcessor>();
    if (ZelModuleLoad(nullptr, ZEL_AUTOPIPE_IP_MODULE, "DLL", &processor->module, nullptr) != 0 ||
        !processor->module) {
        processor->module = nullptr;
        *status = ZERR_NO_FUNCTION;
        return nullptr;
    }
    ZelModuleProc entry = nullptr;
    if (ZelModuleGet(processor->module, ZEL_AUTOPIPE_IP_FUNCTION, &entry) != 0 || !entry) {
        *status = ZERR_NO_FUNCTION;
        return nullptr;  // the module is released with the holder
    }
    processor->function = reinterpret_cast<ZelIP2GetResultProc>(entry);
    shared.processor = processor;
    return processor;
}

}  // namespace

void ForgetImageProcessor() {
    std::shared_ptr<const ImageProcessor> old;
    {
        SharedProcessor &shared = Shared();
        std::lock_guard lock(shared.mutex);
        old.swap(shared.processor);
    }
}

namespace {

constexpr int32_t UNKNOWN = ZEL_AUTOPIPE_UNKNOWN;

// The working list starts as the default values, in this order.
const TagList kDefaults = {{1684, 0}, {1686, 0}, {1687, 1}, {277, 1}, {262, 0}, {258, 1},
                           {259, 1},  {284, 1},  {274, 1},  {276, 1}, {266, 1}, {5135, 0}};
// Enumeration starts at the fourth pair of the working list: the first
// three describe the data's packing, not the scanner's choices.
constexpr size_t kFirstEnumerated = 3;

// What choosing a compression is worth for a bilevel target, when the
// scanner names no preferred compression of its own.
int32_t CompressionPenalty(int32_t compression) {
    switch (compression) {
    case 1:
    case 50001:
    case 32773:
    case 32771: return -3;
    case 4: return 1;
    default: return 0;
    }
}

bool Succeeded(int32_t answer) { return answer >= 0; }

// The scanner, through the tag and choice messages of its handle.
class Scanner {
public:
    explicit Scanner(const void *handle) : handle_(handle) {}

    std::optional<int32_t> Long(int32_t tag) const {
        int32_t value = 0;
        if (!Succeeded(ZelTagGetLong(handle_, Tag(tag), 0, &value))) return std::nullopt;
        return value;
    }
    // A set that finds the value already there succeeds too.
    bool Set(int32_t tag, int32_t value) const {
        int32_t answer = ZelTagSetLong(handle_, Tag(tag), 0, value);
        return Succeeded(answer) || ZelErrorNumber(answer) == ZERR_TAG_UNCHANGED;
    }
    // A resolution as a whole number: the nearest one, or (roundUp) the
    // next one up from any fraction.
    std::optional<int32_t> Resolution(int32_t tag, bool roundUp) const {
        int32_t pair[2] = {0, 0};
        if (!Succeeded(ZelTagGetRational(handle_, Tag(tag), 0, pair)) || pair[1] <= 0 || pair[0] < 0)
            return std::nullopt;
        int64_t n = pair[0], d = pair[1];
        return static_cast<int32_t>(roundUp ? (n + d - 1) / d : (2 * n + d) / (2 * d));
    }
    // ZERR_* of the choice count, or 0 with the count.
    int32_t ChoiceCount(int32_t tag, uint16_t *count) const {
        int32_t answer = ZelChoiceGetCount(handle_, Tag(tag), count);
        return Succeeded(answer) ? 0 : ZelErrorNumber(answer);
    }
    std::optional<int32_t> Choice(int32_t tag, uint16_t index) const {
        int32_t value = 0;
        if (!Succeeded(ZelChoiceGetLong(handle_, Tag(tag), index, &value))) return std::nullopt;
        return value;
    }
    bool Affects(int32_t tag, int32_t other) const {
        uint16_t count = 0;
        if (!Succeeded(ZelTagGetAffectCount(handle_, Tag(tag), &count))) return false;
        for (uint16_t i = 0; i < count; ++i) {
            uint16_t affected = 0;
            if (Succeeded(ZelTagGetAffect(handle_, Tag(tag), i, &affected)) && affected == Tag(other)) return true;
        }
        return false;
    }
    // The origin of the scanner's data: its own tag 5416, else known for
    // the one driver that does not say so, else unknown.
    int32_t Origin() const {
        if (auto origin = Long(ZEL_AUTOPIPE_TAG_SOURCE_ORIGIN)) return *origin;
        char version[ZEL_TEXT_SIZE] = {};
        if (Succeeded(ZelDrvGetString(handle_, ZEL_STRING_CODE(128), version))) {
            version[sizeof version - 1] = '\0';
            std::string_view first(version, std::strcspn(version, " "));
            if (platform::names::EqualNoCase(first, "RERADEVU")) return 1;
        }
        return UNKNOWN;
    }
    const void *handle() const { return handle_; }

private:
    static uint16_t Tag(int32_t tag) { return static_cast<uint16_t>(tag); }
    const void *handle_;
};

// Puts the scanner's saved values back when it goes, whatever way the
// search leaves.
class SavedValues {
public:
    explicit SavedValues(const void *handle) : handle_(handle) {}
    ~SavedValues() { Restore(); }
    SavedValues(const SavedValues &) = delete;
    SavedValues &operator=(const SavedValues &) = delete;
    int32_t Save() {
        int32_t answer = ZelTagSaveValue(handle_, 0);
        saved_ = Succeeded(answer);
        return answer;
    }
    void Restore() {
        if (saved_) ZelTagRestoreValue(handle_, 0);
        saved_ = false;
    }

private:
    const void *handle_;
    bool saved_ = false;
};

Pair *PairOf(TagList &list, int32_t tag) {
    for (Pair &p : list)
        if (p.tag == tag) return &p;
    return nullptr;
}

void SetValue(TagList &list, int32_t tag, int32_t value) {
    if (Pair *p = PairOf(list, tag)) p->value = value;
}

bool Same(int32_t value, int32_t wanted) {
    return value == wanted || wanted == ZEL_AUTOPIPE_ANY || wanted == ZEL_AUTOPIPE_TARGET;
}

// The enumeration of the scanner's choices (step by step over the working
// list), searching from every combination it reaches.
class Enumeration {
public:
    Enumeration(const Scanner &scanner, const TagList &goal, const InstalledTable &table, TagList working,
                TagList best)
        : scanner_(scanner), goal_(goal), table_(table), working_(std::move(working)), initial_(working_),
          best_(std::move(best)) {
        auto oneOrAbsent = [&](int32_t tag) {
            auto value = ValueOf(goal_, tag);
            return !value || *value == 1;
        };
        bilevel_ = oneOrAbsent(277) && oneOrAbsent(258);
    }

    // The rounds of growing cost limits, until one finds a chain cheaper
    // than its limit.
    void Run() {
        for (int32_t start : {3, 8, kNoLimit}) {
            limit_ = start;
            Enumerate(kFirstEnumerated);
            if (limit_ < start) break;
        }
    }
    bool found() const { return found_; }
    const TagList &best() const { return best_; }

private:
    void Enumerate(size_t i) {
        if (i >= working_.size()) {
            Leaf();
            return;
        }
        int32_t tag = working_[i].tag;
        if (std::optional<int32_t> wanted = ValueOf(goal_, tag)) {
            uint16_t count = 0;
            int32_t status = scanner_.ChoiceCount(tag, &count);
            if (status == 0) {
                if (table_.noCompress && tag == 259) count = 1;
                // Indices from 0xFFFD up name the range's own values.
                count = std::min<uint16_t>(count, ZEL_CHOICE_STEP);
                // The choices that are what the target wants come first.
                for (bool equalPass : {true, false}) {
                    for (uint16_t k = 0; k < count; ++k) {
                        if (limit_ <= 0) return;
                        std::optional<int32_t> choice = scanner_.Choice(tag, k);
                        if (!choice || Same(*choice, *wanted) != equalPass) continue;
                        working_[i].value = *choice;
                        if (!scanner_.Set(tag, *choice)) continue;
                        int32_t bonus = tag == 259 && bilevel_ ? CompressionBonus(*choice) : 0;
                        limit_ += bonus;
                        Enumerate(i + 1);
                        limit_ -= bonus;
                    }
                }
                return;
            }
            if (status != ZERR_TAG_NOT_FOUND) return;
        }
        if (std::optional<int32_t> value = scanner_.Long(tag)) {
            working_[i].value = *value;
        } else if (tag == 276) {
            working_[i].value = UNKNOWN;
        } else if (tag == 274) {
            working_[i].value = 1;
        } else if (tag == 262 && ValueOf(working_, 277) == 1) {
            working_[i].value = 0;
        } else if (tag == 262 && ValueOf(working_, 277) == 3) {
            working_[i].value = 2;
        } else {
            working_[i].value = initial_[i].value;
        }
        Enumerate(i + 1);
    }

    int32_t CompressionBonus(int32_t compression) const {
        if (std::optional<int32_t> preferred = scanner_.Long(ZEL_AUTOPIPE_TAG_PREFERRED_COMPRESSION))
            return *preferred == compression ? 4 : 0;
        return CompressionPenalty(compression);
    }

    void Leaf() {
        working_.push_back({ZEL_AUTOPIPE_TAG_SOURCE_ORIGIN, scanner_.Origin()});
        SearchOutcome outcome;
        int32_t filters = Search(working_, goal_, limit_, &outcome, &table_);
        if (filters == ZERR_NO_MEMORY) throw std::bad_alloc();
        if (filters >= 0 && outcome.cost < bestCost_) {
            limit_ = filters;
            bestCost_ = outcome.cost;
            best_ = working_;
            found_ = true;
        }
        working_.pop_back();
    }

    const Scanner &scanner_;
    const TagList &goal_;
    const InstalledTable &table_;
    TagList working_;
    const TagList initial_;
    TagList best_;
    bool bilevel_ = false;
    int32_t limit_ = 0;
    int32_t bestCost_ = 9999;
    bool found_ = false;
};

// Brings value into the tag's choices: the maximum above it, the minimum
// below it, else the highest choice not above it. Nothing when a choice
// cannot be read.
std::optional<int32_t> WithinChoices(const Scanner &scanner, int32_t tag, int32_t value) {
    std::optional<int32_t> high = scanner.Choice(tag, ZEL_CHOICE_LAST);
    std::optional<int32_t> low = scanner.Choice(tag, ZEL_CHOICE_FIRST);
    if (!high || !low) return std::nullopt;
    if (value >= *high) return high;
    if (value <= *low) return low;
    uint16_t count = 0;
    if (scanner.ChoiceCount(tag, &count) != 0) return std::nullopt;
    count = std::min<uint16_t>(count, ZEL_CHOICE_STEP);
    for (uint16_t k = count; k-- > 0;) {
        std::optional<int32_t> choice = scanner.Choice(tag, k);
        if (!choice) return std::nullopt;
        if (*choice <= value) return choice;
    }
    return value;
}

// The scanner's resolution, position and size before the chosen settings
// go in; put back afterwards where the resolution stayed.
class Geometry {
public:
    explicit Geometry(const Scanner &scanner) : scanner_(scanner) {
        for (size_t i = 0; i < std::size(kResolutions); ++i)
            resolutions_[i] = scanner_.Resolution(kResolutions[i], true);
        for (size_t i = 0; i < std::size(kPlaces); ++i) places_[i] = scanner_.Long(kPlaces[i]);
    }
    void Restore() const {
        for (size_t i = 0; i < std::size(kResolutions); ++i)
            if (resolutions_[i] && scanner_.Resolution(kResolutions[i], true) != resolutions_[i]) return;
        for (size_t i = 0; i < std::size(kPlaces); ++i) {
            std::optional<int32_t> now = scanner_.Long(kPlaces[i]);
            if (!now) return;
            if (!places_[i] || *now == *places_[i]) continue;
            std::optional<int32_t> value = WithinChoices(scanner_, kPlaces[i], *places_[i]);
            if (!value) return;
            scanner_.Set(kPlaces[i], *value);
        }
    }

private:
    static constexpr int32_t kResolutions[] = {282, 283};
    // Position, then width and length, in the order they are put back.
    static constexpr int32_t kPlaces[] = {286, 287, 256, 257};
    const Scanner &scanner_;
    std::optional<int32_t> resolutions_[2];
    std::optional<int32_t> places_[4];
};

// Puts the first tag's pair before the second's when the first affects the
// second, so that choosing it first leaves the second's choices valid.
void OrderByAffects(const Scanner &scanner, TagList &working) {
    constexpr std::pair<int32_t, int32_t> kOrders[] = {{258, 262}, {259, 262}, {258, 259}};
    for (auto [first, second] : kOrders) {
        auto index = [&](int32_t tag) {
            return std::find_if(working.begin(), working.end(), [&](const Pair &p) { return p.tag == tag; });
        };
        auto a = index(first), b = index(second);
        if (a == working.end() || b == working.end() || b > a) continue;
        if (scanner.Affects(first, second)) std::iter_swap(a, b);
    }
}

std::vector<int32_t> ListWords(const TagList &list, size_t room) {
    std::vector<int32_t> words(1 + 2 * room, 0);
    words[0] = static_cast<int32_t>(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        words[1 + 2 * i] = list[i].tag;
        words[2 + 2 * i] = list[i].value;
    }
    return words;
}

// The image-processing module writes the first part of the chain; the
// rest is searched from the format it leaves.
int32_t ImageProcessingRoute(const Scanner &scanner, const TagList &goal, char *text, uint32_t size) {
    int32_t status = 0;
    std::shared_ptr<const ImageProcessor> processor = LoadImageProcessor(&status);
    if (!processor) return ZERR_UNKNOWN;
    std::vector<int32_t> target = ListWords(goal, ZEL_AUTOPIPE_LIST_MAX);
    std::vector<int32_t> result = ListWords({}, ZEL_AUTOPIPE_LIST_MAX);
    char part[ZEL_AUTOPIPE_TEXT_SIZE] = {};
    if (processor->function(scanner.handle(), target.data(), result.data(), part) < 0)
        return ZERR_UNKNOWN;
    part[sizeof part - 1] = '\0';
    std::optional<TagList> from = ReadList(result.data());
    std::optional<TagList> to = ReadList(target.data());
    if (!from || !to) return ZERR_UNKNOWN;
    SearchOutcome outcome;
    int32_t filters = Search(*from, *to, kNoLimit, &outcome);
    if (filters < 0) return filters;
    std::string chain = part;
    if (filters > 0) chain += "|" + outcome.text;
    if (int32_t written = WriteText(chain, text, size)) return written;
    return filters + 1;
}

}  // namespace

int32_t Vorn(const void *handle, const int32_t *targetList, char *text, uint32_t size) {
    if (!text || size == 0) return ZERR_BAD_PARAM;
    text[0] = '\0';
    if (!handle || !static_cast<const ZelDrvHandle *>(handle)->lpfnProc) return ZERR_BAD_PARAM;
    std::optional<TagList> target = ReadList(targetList);
    if (!target) return ZERR_BAD_PARAM;
    int32_t status = 0;
    std::shared_ptr<const InstalledTable> table = Table(&status);
    if (!table) return status;
    Scanner scanner(handle);

    if (table->noCompress) scanner.Set(259, 1);

    TagList goal = *target;
    if (auto packing = ValueOf(goal, ZEL_AUTOPIPE_TAG_FILE_PACKING); packing && !ValueOf(goal, 259))
        goal.push_back({259, *packing & 0xFFFF});

    TagList working = kDefaults;
    OrderByAffects(scanner, working);

    SavedValues saved(handle);
    if (int32_t answer = saved.Save(); !Succeeded(answer)) return answer;

    std::optional<int32_t> width = scanner.Long(256);
    SetValue(working, 1686, width && *width % 16 == 0 ? 1 : 0);
    std::optional<int32_t> across = scanner.Resolution(282, false);
    std::optional<int32_t> down = scanner.Resolution(283, false);
    bool doubled = across && down && *across > 0 && (2 * *down == *across || (*across == 204 && *down == 98));
    SetValue(working, 1684, doubled ? 1 : 0);

    TagList best = kDefaults;
    if (std::optional<int32_t> samples = ValueOf(goal, 277)) {
        if (*samples == 3) {
            SetValue(working, 262, 2);
            SetValue(best, 262, 2);
        }
        for (int32_t tag : {266, 284}) {
            if (std::optional<int32_t> value = scanner.Long(tag)) {
                SetValue(working, tag, *value);
                SetValue(best, tag, *value);
            }
        }
    }

    if (std::optional<int32_t> request = ValueOf(goal, ZEL_AUTOPIPE_TAG_IP_REQUEST); request && *request != 0)
        return ImageProcessingRoute(scanner, goal, text, size);

    Enumeration enumeration(scanner, goal, *table, std::move(working), std::move(best));
    enumeration.Run();
    saved.Restore();
    // Decided by whether any combination led to a chain: a chain found in
    // an early round can leave the cost limit where that round began.
    if (!enumeration.found()) return ZERR_BAD_PARAM;

    // The chain first, so that a chain that cannot be written leaves the
    // scanner as it was.
    SearchOutcome outcome;
    int32_t filters = Search(enumeration.best(), goal, kNoLimit, &outcome, table.get());
    if (filters < 0) return filters;
    if (outcome.text.size() >= size) return WriteText(outcome.text, text, size);

    Geometry geometry(scanner);
    const TagList &chosen = enumeration.best();
    for (size_t i = kFirstEnumerated; i < chosen.size(); ++i) {
        if (!ValueOf(goal, chosen[i].tag)) continue;
        if (scanner.Long(chosen[i].tag) != chosen[i].value) scanner.Set(chosen[i].tag, chosen[i].value);
    }
    geometry.Restore();

    if (int32_t written = WriteText(outcome.text, text, size)) return written;
    return filters;
}

}  // namespace zel::autopipe
