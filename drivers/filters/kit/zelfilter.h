// The filter kit: what a conversion filter module is built from.
//
// A filter is a driver module whose model name starts with "+". It sits in
// a pipe behind a scanner (or behind another filter), learns the format of
// the image that reaches it from the tags forwarded to its zone, tells the
// next driver the format of what it sends on, and converts the data that
// arrives with ZM_PUT_DATA, buffer by buffer, whatever the size of the
// image. The kit answers every message of that protocol; a module supplies
// one class derived from zelkit::Filter with the forms it accepts and the
// conversion of one zone, and exports its entry with ZEL_FILTER_MAIN
// (a module in drivers/filters/ includes "kit/zelfilter.h"):
//
//     class Invert final : public zelkit::Filter {
//         std::vector<zelkit::Form> Forms() const override {
//             return {{{{259, 1, 1}, {262, 1, 0}}}, {{{259, 1, 1}, {262, 0, 1}}}};
//         }
//         zelkit::StartResult Start(const zelkit::Zone &zone) override {
//             return std::make_unique<InvertRows>(zone.in);
//         }
//     };
//     ZEL_FILTER_MAIN(Invert)
//
// What the kit does for the module:
//
// - The argument. A pipe text names a filter with an argument after a
//   comma ("ZFGRAY,1"); the loader gives each element its text with
//   ZM_INITIALIZE, and the kit hands the part after the first comma to
//   Filter::SetArgument (empty without one). A refused argument fails the
//   initialization, so the pipe does not load.
//
// - The element contract. Tag 0x5F0 (ZEL_FILTER_TAG_ACCEPTED, a text tag)
//   has one choice per accepted input form, each the text of a tag-value
//   list (FormText); its value starts as the first. Tag 0x5F1
//   (ZEL_FILTER_TAG_OWNED, a short tag) holds the numbers of the filter's
//   own setting tags followed by 0xFFFF. A choice value cannot hold an
//   address on a 64-bit platform, hence the texts and the numbers in
//   place: a reader takes ZelTagGetLength and ZelTagGetLong per index for
//   0x5F1, ZelChoiceGetCount, ZelChoiceGetAsciiLen and ZelChoiceGetAscii
//   for 0x5F0, and ParseFormText for each text. Sets of either tag stay
//   with the filter's own record: they describe this element only.
//
// - Formats. When a zone starts, the kit gives the zone record the format
//   tags (kFormatTags), so that the settings forwarded by the driver in
//   front land there. At ZM_FORWARD it reads them (Format), takes the first
//   accepted form that matches, applies its outputs, lets
//   Filter::Describe adjust what the conversion computes (width, length,
//   resolution, colour map), and sends the result on to the zone's
//   destination after the settings of its own records, so that the next
//   driver and the application's sink see the format of the data they get
//   (a format tag the output lacks is sent empty, so that a setting of the
//   filter's own records of that number does not pass for the format).
//   A tag the driver in front never set counts as absent: Format::Value
//   gives its default. Input that matches no form fails the forward with
//   ZEL_FILTER_ERR_FORMAT.
//
// - Data. Each buffer that reaches the zone goes to the zone's Conversion
//   (RowConversion assembles whole rows for it, whatever the buffer
//   boundaries); what the conversion writes to its Output leaves in
//   buffers of at most ZEL_FILTER_BUFFER_MAX bytes through the zone's
//   destination, before the ZM_PUT_DATA that brought the input returns.
//   The end of the zone (ZM_END_ZONE) reaches Conversion::End before the
//   drivers behind, so a conversion that holds data (a flipper, an
//   encoder's last block) delivers it there. The split link of the zone
//   receives the input unchanged, as the default handler gives it.
//
// - Errors. A negative answer of the module's functions ends the message
//   with it; plain codes (ZERR_*, ZEL_FILTER_ERR_*) leave packed with the
//   record's source identifier, so ZelDrvGetError finds the filter's own
//   texts (the kit's are numbered 1001 and up) through any handle of the
//   pipe. Anything thrown becomes ZERR_NO_MEMORY or ZERR_CONTROL_SOFTWARE.
//
// - Larger units. Filter::StackStarted / StackEnded and PageStarted /
//   PageEnded are told about the stack and page records, and
//   Zone::stack is the object the module keeps for the zone's stack (a
//   file packer that writes one file per stack keeps its writer there).
//   What StackEnded writes to its Output are the stack's own bytes: they
//   go on the stack record to the next driver's stack (ZM_PUT_DATA on a
//   stack record) before the end of the stack is passed on, and a sink
//   puts them after the bytes of the stack's last zone. That is how a
//   packer finishes a file that only the end of the stack completes.
//
// - Settings. Sets of a tag of the filter's driver record that has a
//   choice list (CreateTextSetting and the like) are checked against the
//   choices: a value outside them is refused with ZERR_BAD_SCANNER_PARAMS
//   and the tag keeps its value, as scanners do.
//
// Threads: every state lives in the records (one Filter per loaded
// driver, one Conversion per zone); a pipe is used by one thread at a time
// and separate pipes may run at once.
#ifndef ZEL_DRIVERS_FILTERS_KIT_ZELFILTER_H
#define ZEL_DRIVERS_FILTERS_KIT_ZELFILTER_H

#include <zel/driver.hpp>
#include <zel/zel.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Tag numbers of the element contract.
#define ZEL_FILTER_TAG_ACCEPTED 0x5F0
#define ZEL_FILTER_TAG_OWNED 0x5F1

// Largest buffer a filter sends on.
#define ZEL_FILTER_BUFFER_MAX 65535

// The kit's own error numbers; their texts are the filter module's.
#define ZEL_FILTER_ERR_FORMAT (-1001)    // "This filter cannot take image data in this form."
#define ZEL_FILTER_ERR_ARGUMENT (-1002)  // "The filter was given an argument it does not know."
#define ZEL_FILTER_ERR_DAMAGED (-1003)   // "The compressed image data is damaged."
#define ZEL_FILTER_ERR_SHORT (-1004)     // "The image data ended before the image was complete."
#define ZEL_FILTER_ERR_LONG (-1005)      // "There is more image data than the image holds."
#define ZEL_FILTER_ERR_MISMATCH (-1006)  // "The image data does not agree with the format its tags give."
#define ZEL_FILTER_ERR_TEMPFILE (-1007)  // "The filter could not keep the image in a temporary file."

namespace zelkit {

// The value that matches every value in a form's input.
inline constexpr int32_t kAny = 0x3173706A;

// Tag numbers the kit reads on its zones and writes to the next driver.
enum Tag : uint16_t {
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kFillOrder = 266,
    kFlipState = 276,
    kSamplesPerPixel = 277,
    kXResolution = 282,
    kYResolution = 283,
    kPlanar = 284,
    kGroup3Options = 292,  // of G3 data: TIFF's T4Options
    kColorMap = 320,
    kDoubleLines = 1684,
    kRunForm = 1685,
    kPadded16 = 1686,
    kFilePacking = 1687,  // file format << 16 | compression; 1: not packed
    kPrepared = 1688,
    kJbigTemplate = 1824,  // of JBIG data: 3 three-line, 2 two-line template
    kJbigDiffused = 1826,  // of JBIG data: 1 when error diffusion made its bits
};

// The long tags of a format, in the order they are sent on. (Resolutions
// and the colour map are Format members of their own.)
inline constexpr uint16_t kFormatTags[] = {kImageWidth,    kImageLength, kBitsPerSample, kSamplesPerPixel,
                                           kCompression,   kPhotometric, kPlanar,        kFillOrder,
                                           kFlipState,     kDoubleLines, kRunForm,       kPadded16,
                                           kPrepared,      kGroup3Options, kFilePacking, kJbigTemplate,
                                           kJbigDiffused};
bool IsFormatTag(uint16_t tag);

// File packing (tag 1687): the file format in bits 16 to 31, the
// compression of the data inside in bits 0 to 15.
inline constexpr int32_t kNotPacked = 1;
enum FileFormat : int32_t { kFilePcx = 1, kFilePda = 2, kFileTiff = 3, kFilePict = 4, kFileDcx = 5, kFileGif = 8 };
inline constexpr int32_t FilePacking(int32_t fileFormat, int32_t compression) {
    return fileFormat << 16 | (compression & 0xFFFF);
}

// Compression, photometric and planar values that are not TIFF's.
inline constexpr int32_t kCompressionNone = 1;
inline constexpr int32_t kCompressionWordRows = 32771;  // rows padded to 2 bytes
inline constexpr int32_t kCompressionPackBits = 32773;
inline constexpr int32_t kCompressionQuadRows = 50001;  // rows padded to 4 bytes
inline constexpr int32_t kCompressionRuns = 50002;
inline constexpr int32_t kCompressionBmp = 50006;
inline constexpr int32_t kCompressionDeflate = 50013;
inline constexpr int32_t kPhotometricWhiteIsZero = 0;
inline constexpr int32_t kPhotometricBlackIsZero = 1;
inline constexpr int32_t kPhotometricRgb = 2;
inline constexpr int32_t kPhotometricPalette = 3;
inline constexpr int32_t kPhotometricBgr = 120;
inline constexpr int32_t kPhotometricPcxPalette = 50000;
inline constexpr int32_t kPlanarChunky = 1;
inline constexpr int32_t kPlanarPlanes = 2;
inline constexpr int32_t kPlanarLines = 5000;  // each row: its samples' rows one after another

struct Rational {
    int32_t numerator = 0;
    int32_t denominator = 1;
    bool operator==(const Rational &) const = default;
};

// An image format as tags describe it. A tag is present or absent; an
// absent tag has its default (Value). Formats are plain values.
class Format {
public:
    bool Has(uint16_t tag) const;
    // The tag's value, or its default when absent: 1 for bits per sample,
    // samples per pixel, compression, planar configuration, fill order,
    // flip state and file packing (not packed); photometric 0 (1 = black)
    // for one bit of one sample, 1 (0 = black) for more bits, 2 (RGB) for
    // three samples; 0 otherwise.
    int32_t Value(uint16_t tag) const;
    void Set(uint16_t tag, int32_t value);
    void Erase(uint16_t tag);

    std::optional<Rational> xResolution, yResolution;
    // TIFF's colour map: the red values of every index, then the green,
    // then the blue, 0 to 65535 each; empty when there is none.
    std::vector<uint16_t> colorMap;

    uint32_t Width() const;   // 0 when absent or not positive
    uint32_t Length() const;  // 0 when unknown
    uint32_t Bits() const { return static_cast<uint32_t>(Value(kBitsPerSample)); }
    uint32_t Samples() const { return static_cast<uint32_t>(Value(kSamplesPerPixel)); }
    int32_t Photometric() const { return Value(kPhotometric); }
    // Bytes of one uncompressed row: the samples of each pixel together,
    // or (line-planar) each sample's row one after the other, every sample
    // row padded to a whole byte. 0 when the width or depth is missing or
    // a row would exceed kMaxRowBytes.
    uint64_t RowBytes() const;
    // Bytes of one row of one sample: (width x bits + 7) / 8.
    uint64_t SampleRowBytes() const;

    bool operator==(const Format &) const;

private:
    struct Entry {
        uint16_t tag;
        int32_t value;
    };
    std::vector<Entry> entries_;
};

// Longest row a filter takes on: a guard against a width that no memory
// holds, not a limit of any real scanner.
inline constexpr uint64_t kMaxRowBytes = uint64_t{1} << 28;

// One conversion the filter offers: for each listed tag, the value the
// input must have (kAny: whatever it is) and the value the output has
// (kAny: the input's). Tags outside 0 to 65535 (the search's pseudo-tag
// -999) are part of the list and never of a format.
struct Rule {
    int32_t tag;
    int32_t in;
    int32_t out;
};
struct Form {
    std::vector<Rule> rules;
    int id = 0;  // the module's own number for the case
};

// Whether the input format meets every rule's input value.
bool Matches(const Form &form, const Format &in);
// The input with the form's outputs applied.
Format Apply(const Form &form, const Format &in);
// The text of the form's input tag-value list, for tag 0x5F0: "tag=value"
// pairs in the rules' order, separated by one blank, values in decimal or
// "any" (for example "259=1 262=2 258=8 277=3 1688=any").
std::string FormText(const Form &form);
// Reads such a text back: pairs of a tag number (0 to 65535, or the pseudo
// tag -999) and a value (a decimal number, or "any" for kAny). False for
// any other text, with pairs left empty.
bool ParseFormText(std::string_view text, std::vector<std::pair<int32_t, int32_t>> *pairs);

// Where a conversion sends its output: the destination of its record (the
// zone's; the stack's for what StackEnded writes), in buffers of at most
// ZEL_FILTER_BUFFER_MAX bytes. The first error of the drivers behind is
// kept (status) and later output is dropped, so a conversion need not test
// every write; the kit answers the error.
class Output {
public:
    explicit Output(ZelDrvD *record);
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // n bytes to fill, contiguous, valid until the next call on this
    // Output; then Commit(k) with k <= n. Any n.
    uint8_t *Reserve(size_t n);
    void Commit(size_t n);
    void Write(const void *data, size_t n);
    // Sends data on without copying it (after what is buffered), in
    // pieces of at most ZEL_FILTER_BUFFER_MAX bytes, for bytes the
    // conversion keeps until the call returns and needs no more: the
    // drivers behind may change them in place.
    void Pass(const uint8_t *data, size_t n);
    // Sends what is buffered; the kit calls it after each conversion call.
    int32_t Flush();
    int32_t status() const { return status_; }
    bool failed() const { return status_ < 0; }
    // Bytes sent on so far.
    uint64_t sent() const { return sent_; }

private:
    int32_t Send(const uint8_t *data, size_t n);

    ZelDrvD *record_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0;
    std::vector<uint8_t> large_;  // a reservation larger than the buffer
    bool inLarge_ = false;
    int32_t status_ = 0;
    uint64_t sent_ = 0;
};

// The conversion of one zone.
class Conversion {
public:
    virtual ~Conversion() = default;
    // Bytes that reached the zone, in order; any buffer boundaries.
    virtual int32_t Put(const uint8_t *data, size_t size, Output &out) = 0;
    // The zone ends. What the conversion still holds goes out here.
    virtual int32_t End(Output &out) = 0;
};

// A conversion of uncompressed rows: the kit gives it whole rows, in
// place where a buffer holds them and assembled where a row straddles
// buffers. When the image's length is known, Finish follows the last row
// at once, more data than the image holds answers ZEL_FILTER_ERR_LONG,
// and an end of the zone before the last row answers ZEL_FILTER_ERR_SHORT
// without a Finish. With an unknown length Finish comes with the end of
// the zone, and a part row then answers ZEL_FILTER_ERR_SHORT.
class RowConversion : public Conversion {
public:
    // rowBytes: bytes of one input row (at least 1); rows: the image's
    // length, 0 when unknown.
    RowConversion(uint64_t rowBytes, uint32_t rows);
    int32_t Put(const uint8_t *data, size_t size, Output &out) final;
    int32_t End(Output &out) final;

protected:
    // count whole rows, rowBytes() apart.
    virtual int32_t Rows(const uint8_t *rows, size_t count, Output &out) = 0;
    // Every row is in.
    virtual int32_t Finish(Output &) { return 0; }

    uint64_t rowBytes() const { return rowBytes_; }
    uint32_t rows() const { return rows_; }
    uint64_t rowsSeen() const { return seen_; }

private:
    int32_t Deliver(const uint8_t *rows, size_t count, Output &out);

    uint64_t rowBytes_;
    uint32_t rows_;
    uint64_t seen_ = 0;
    bool finished_ = false;
    std::vector<uint8_t> part_;  // the row that straddles buffers
};

// A row conversion whose every input row gives one output row of a fixed
// size, written in place into the output.
class RowMap : public RowConversion {
public:
    RowMap(uint64_t inRowBytes, uint64_t outRowBytes, uint32_t rows);

protected:
    virtual void MapRow(const uint8_t *in, uint8_t *out) = 0;
    uint64_t outRowBytes() const { return outRowBytes_; }

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &out) final;
    uint64_t outRowBytes_;
};

// Rows kept in order for a conversion that needs the whole image (a
// flipper, a bottom-up file). Rows stay in memory up to a budget (the
// environment variable ZEL_FILTER_MEMORY in bytes, else 64 MiB per store),
// then go to an unlinked temporary file in $TMPDIR (else /tmp): the image
// size has no limit but the disk's.
class RowStore {
public:
    explicit RowStore(uint64_t rowBytes);
    ~RowStore();
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;

    int32_t Append(const uint8_t *rows, size_t count);
    uint64_t size() const { return count_; }
    // Row index (0 is the first appended): a pointer into the store, or
    // into scratch (rowBytes long) for a row that went to the file; null
    // when it cannot be read.
    const uint8_t *Row(uint64_t index, uint8_t *scratch) const;
    bool spilled() const { return file_ >= 0; }

private:
    uint64_t rowBytes_;
    uint64_t rowsPerBlock_;
    uint64_t memoryRows_;  // rows kept in memory at most
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    uint64_t count_ = 0;
    int file_ = -1;
};

// Bytes kept in arrival order, in a RowStore of 64 KiB rows and a tail
// (in memory up to the budget, then in the temporary file), with reads of
// any range: what a decoder over a library that pulls its input needs,
// and a packer that sends a page once its size is known.
class ByteStore {
public:
    static constexpr size_t kChunk = size_t{1} << 16;

    ByteStore();
    uint64_t size() const { return rows_.size() * kChunk + tail_.size(); }
    // 0, ZERR_NO_MEMORY or ZEL_FILTER_ERR_TEMPFILE.
    int32_t Append(const uint8_t *data, size_t n);
    // Copies n bytes from offset; false when the range passes the end or
    // the temporary file cannot be read.
    bool Read(uint64_t offset, uint8_t *data, size_t n) const;
    // Bytes [offset, offset + n) (within size()), in order, to out: out's
    // status, or ZEL_FILTER_ERR_TEMPFILE.
    int32_t WriteTo(Output &out, uint64_t offset, uint64_t n) const;
    // Everything, in order, to out.
    int32_t WriteTo(Output &out) const { return WriteTo(out, 0, size()); }

private:
    RowStore rows_;
    std::vector<uint8_t> tail_;
    mutable std::unique_ptr<uint8_t[]> scratch_;
};

// Rows for a coder whose header gives the image's height before the data
// (JPEG, JPEG 2000, GIF, PICT): with a known length, Begin comes with the
// first rows and the rows go straight on; with an unknown one the rows
// wait in a RowStore until the zone ends, and then go through the same
// calls. An image of no rows answers ZEL_FILTER_ERR_SHORT.
class HeightFirst : public RowConversion {
public:
    HeightFirst(uint64_t rowBytes, uint32_t rows) : RowConversion(rowBytes, rows) {}

protected:
    virtual int32_t Begin(uint32_t height, Output &out) = 0;
    // count whole rows, rowBytes() apart, in order.
    virtual int32_t Take(const uint8_t *rows, size_t count, Output &out) = 0;
    // After the last row.
    virtual int32_t Done(Output &out) = 0;

private:
    int32_t Rows(const uint8_t *rows, size_t count, Output &out) final;
    int32_t Finish(Output &out) final;

    bool begun_ = false;
    std::unique_ptr<RowStore> store_;
};

// What a conversion is started with.
struct Zone {
    const Format &in;
    const Format &out;
    const Form &form;
    ZelDrvD *record;  // the zone record (its tags: the input format)
    void *stack;      // the module's object for this zone's stack, or null
};

// What Filter::Start answers: the zone's conversion, or the error that
// refuses the zone. A refused zone answers the error to the start of its
// data (ZM_DATA_STARTED) and to every buffer that reaches it.
class StartResult {
public:
    // A conversion; a null one refuses the zone with ZEL_FILTER_ERR_FORMAT.
    template <typename C>
        requires std::derived_from<C, Conversion>
    StartResult(std::unique_ptr<C> conversion) : conversion_(std::move(conversion)) {}
    StartResult(std::nullptr_t) {}

    bool refused() const { return !conversion_; }
    int32_t error() const { return conversion_ ? 0 : error_; }
    std::unique_ptr<Conversion> Take() { return std::move(conversion_); }

private:
    friend StartResult Refused(int32_t code);
    std::unique_ptr<Conversion> conversion_;
    int32_t error_ = ZEL_FILTER_ERR_FORMAT;
};
// The zone refused with code (a negative error, ZEL_FILTER_ERR_FORMAT for
// any other), for what is wrong with a zone that only its start can tell
// (a setting the conversion cannot follow, a length it needs).
inline StartResult Refused(int32_t code) {
    StartResult result(nullptr);
    result.error_ = code < 0 ? code : ZEL_FILTER_ERR_FORMAT;
    return result;
}

// The module's filter: one per loaded driver.
class Filter {
public:
    virtual ~Filter() = default;

    // The text after the comma of the pipe element, empty without one.
    // A negative answer (ZEL_FILTER_ERR_ARGUMENT) refuses it.
    virtual int32_t SetArgument(std::string_view argument) {
        return argument.empty() ? 0 : ZEL_FILTER_ERR_ARGUMENT;
    }
    // The accepted forms with the current argument, the preferred first.
    virtual std::vector<Form> Forms() const = 0;
    // The output format of input that matched form; out holds the input
    // with the form's outputs applied. A negative answer refuses the input.
    virtual int32_t Describe(const Format &in, const Form &form, Format &out) {
        (void)in, (void)form, (void)out;
        return 0;
    }
    virtual StartResult Start(const Zone &zone) = 0;

    // The filter's own setting tags: created on the driver record with
    // their choices (the kit lists them in tag 0x5F1).
    virtual int32_t CreateSettings(ZelDrvD *driver) {
        (void)driver;
        return 0;
    }
    virtual std::vector<uint16_t> SettingTags() const { return {}; }
    // First choice id the kit leaves to CreateSettings (the kit's own
    // choice item for tag 0x5F0 is id 1, linked to this one when
    // CreateSettings made choices).
    static constexpr uint16_t kFirstSettingChoice = 2;

    // Stacks and pages. StackStarted comes when the stack's first zone
    // starts its conversion; the object it leaves in *object is handed to
    // each of the stack's zones (Zone::stack) and back to StackEnded, which
    // owns it then (it deletes it whatever it answers). A stack or page
    // ends after its open pages and zones (their conversions' End
    // included), before the drivers behind end it. What StackEnded writes
    // to out are the stack's own bytes, which follow those of its last zone
    // (the end of a file that spans the stack); they leave on the stack
    // record before the drivers behind hear of its end.
    virtual int32_t StackStarted(ZelDrvD *stack, void **object) {
        (void)stack, (void)object;
        return 0;
    }
    virtual int32_t StackEnded(ZelDrvD *stack, void *object, Output &out) {
        (void)stack, (void)object, (void)out;
        return 0;
    }
    virtual int32_t PageStarted(ZelDrvD *page) {
        (void)page;
        return 0;
    }
    virtual int32_t PageEnded(ZelDrvD *page) {
        (void)page;
        return 0;
    }

protected:
    // The filter's driver record, where its settings are (set before
    // CreateSettings). A zone record may hold a format tag of the same
    // number as a setting (Group3Options): read settings here.
    ZelDrvD *driver() const { return driver_; }

private:
    friend struct FilterAccess;
    ZelDrvD *driver_ = nullptr;
    std::vector<uint16_t> checked_;  // driver tags with choices: sets are checked
    bool checking_ = false;          // from the end of CreateSettings on
};

// The module's ZelMain: the kit's dispatch with make() giving the filter
// of each driver record that starts.
int32_t Dispatch(std::unique_ptr<Filter> (*make)(), ZelDrvD *record, uint32_t message, uintptr_t p1,
                 uintptr_t p2);

// ---- Reading settings --------------------------------------------------

// A long tag's value as record sees it, or fallback.
int32_t ReadLong(ZelDrvD *record, uint16_t tag, int32_t fallback);
// A text tag's value as record sees it (at most 255 characters), or
// fallback.
std::string ReadText(ZelDrvD *record, uint16_t tag, std::string_view fallback);
// Creates a text tag with value and a choice list of texts at choice id
// (linked to next); 0 or the first error.
int32_t CreateTextSetting(ZelDrvD *driver, uint16_t tag, uint16_t id, uint16_t next,
                          const std::vector<std::string> &choices, std::string_view value);
// Creates a long tag with value and a choice list of numbers at choice id
// (linked to next); 0 or the first error.
int32_t CreateLongSetting(ZelDrvD *driver, uint16_t tag, uint16_t id, uint16_t next,
                          const std::vector<int32_t> &choices, int32_t value);

// Group3Options (tag 292) bits: how G3 data are coded.
inline constexpr int32_t kG3TwoDimensional = 1;
inline constexpr int32_t kG3Uncompressed = 2;  // not kept by any codec here
inline constexpr int32_t kG3FillBits = 4;      // every EOL ends on a byte boundary
// The Group3Options setting of a filter that codes or packs G3 data
// (choices 0, 1, 4, 5; the value 0) at choice id, linked to next.
int32_t CreateGroup3Options(ZelDrvD *driver, uint16_t id, uint16_t next);
// The Group3Options of G3 data: what their format carries (tag 292, as
// the G3 encoder that made them tells it), else the setting of the
// filter's driver record; ZERR_BAD_SCANNER_PARAMS for a value no codec
// here keeps (uncompressed mode, unknown bits).
int32_t Group3OptionsOf(const Format &in, ZelDrvD *driver, uint32_t *options);

}  // namespace zelkit

// Defines the module's exported ZelMain over the kit, for a filter class
// that is default-constructible.
#define ZEL_FILTER_MAIN(FilterClass)                                                        \
    namespace {                                                                             \
    std::unique_ptr<::zelkit::Filter> ZelFilterMake() { return std::make_unique<FilterClass>(); } \
    int32_t ZelFilterDispatch(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) { \
        return ::zelkit::Dispatch(ZelFilterMake, record, message, p1, p2);                  \
    }                                                                                       \
    }                                                                                       \
    ZEL_DRIVER_MAIN(ZelFilterDispatch)

#endif
