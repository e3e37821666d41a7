// The JBIG encoders from 4-bit and 8-bit gray (ZFJBG4, ZFJBG8): rows of
// one sample reduced to the argument's bits and coded as that many bit
// planes (faxkit/jbigenc.h says how).
#ifndef ZEL_DRIVERS_FILTERS_FAXKIT_JBIGGRAY_H
#define ZEL_DRIVERS_FILTERS_FAXKIT_JBIGGRAY_H

#include "jbigenc.h"
#include "kit/zelfilter.h"

namespace zelfax {

class JbigGrayEncoder : public zelkit::Filter {
public:
    // inputBits: 4 or 8; the argument without one is defaultArgument.
    JbigGrayEncoder(int inputBits, const char *defaultArgument);
    int32_t SetArgument(std::string_view argument) override;
    std::vector<zelkit::Form> Forms() const override;
    int32_t Describe(const zelkit::Format &in, const zelkit::Form &form, zelkit::Format &out) override;
    zelkit::StartResult Start(const zelkit::Zone &zone) override;

private:
    int inputBits_;
    JbigArgument argument_;
};

}  // namespace zelfax

#endif
