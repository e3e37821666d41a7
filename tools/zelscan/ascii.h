// Letter case of ASCII words: option values, file name extensions and
// module stems, which zelscan compares without regard to case.
#ifndef ZELSCAN_ASCII_H
#define ZELSCAN_ASCII_H

#include <cctype>
#include <string>
#include <string_view>

namespace zelscan {

inline std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

inline std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace zelscan

#endif
