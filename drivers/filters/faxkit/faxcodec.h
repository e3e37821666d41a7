// The fax filters over libtiff's CCITT codecs: encoders from the run form
// (compression 50002) to modified Huffman (2), G3 (3) or G4 (4), and
// decoders back to the run form, and the settings they share.
//
// Coded data have fill order 1 (the first pixel in the high bit of each
// byte) when they leave an encoder; a decoder takes either fill order, as
// tag 266 gives it. A G3 stream is coded as Group3Options (tag 292) says:
// bit 0 two-dimensional coding, bit 2 every EOL ending on a byte boundary;
// KFactor (tag 0x50C) bounds the rows that follow a one-dimensional row
// in two-dimensional coding: K rows make a group whose first row is coded
// one-dimensionally, 0 takes the K of the vertical resolution (4 above
// 150 dpi, 2 at most) as fax machines do. Neither a G3 nor a G4 stream
// ends with a fax line's RTC; a G4 stream ends with its EOFB code.
#ifndef ZEL_DRIVERS_FILTERS_FAXKIT_FAXCODEC_H
#define ZEL_DRIVERS_FILTERS_FAXKIT_FAXCODEC_H

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/zelfilter.h"

namespace zelfax {

inline constexpr uint16_t kTagKFactor = 0x50C;
// Largest KFactor.
inline constexpr int32_t kMaxKFactor = 4;

// An encoder from the run form to compression 2, 3 or 4.
class FaxEncoder : public zelkit::Filter {
public:
    explicit FaxEncoder(int32_t compression) : compression_(compression) {}
    std::vector<zelkit::Form> Forms() const override;
    int32_t Describe(const zelkit::Format &in, const zelkit::Form &form, zelkit::Format &out) override;
    zelkit::StartResult Start(const zelkit::Zone &zone) override;
    int32_t CreateSettings(ZelDrvD *driver) override;
    std::vector<uint16_t> SettingTags() const override;

private:
    int32_t compression_;
};

// A decoder of compressions 2 and 3 (the G3 decoder) or 4 to the run
// form.
class FaxDecoder : public zelkit::Filter {
public:
    explicit FaxDecoder(std::vector<int32_t> compressions) : compressions_(std::move(compressions)) {}
    std::vector<zelkit::Form> Forms() const override;
    int32_t Describe(const zelkit::Format &in, const zelkit::Form &form, zelkit::Format &out) override;
    zelkit::StartResult Start(const zelkit::Zone &zone) override;
    int32_t CreateSettings(ZelDrvD *driver) override;
    std::vector<uint16_t> SettingTags() const override;

private:
    bool HasG3() const;
    std::vector<int32_t> compressions_;
};

// The most coded bytes a decoder holds for an image of the format: ten
// times its uncompressed size (more than any fax code makes of a real
// row, and libtiff's own bound), 256 MiB when the length is unknown.
uint64_t CodedLimit(const zelkit::Format &in);

}  // namespace zelfax

#endif
