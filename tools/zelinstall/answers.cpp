/*
 * Turns text from the command line or the terminal into answers for an install script's questions.
 * Add stores each answer under its command number, For hands it out and notes the number as used,
 * and Unused gives the difference, so it means something only after the last question.
 */
#include "answers.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace zelinstall {
namespace {

std::string Lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::optional<bool> YesOrNo(const std::string &text) {
    const std::string word = Lower(text);
    if (word == "y" || word == "yes" || word == "1" || word == "true" || word == "ok") return true;
    if (word == "n" || word == "no" || word == "0" || word == "false") return false;
    return std::nullopt;
}

bool GivenAnswers::Add(const std::string &option) {
    // The first '=' splits, so "3=a=b" answers command 3 with "a=b", and "3=" gives an empty
    // answer. A number given twice keeps the later text.
    const size_t equals = option.find('=');
    if (equals == 0 || equals == std::string::npos) return false;
    const std::string number = option.substr(0, equals);
    for (char c : number)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    // strtol reports overflow through errno but does not clear it, so an old ERANGE would reject a
    // good number.
    errno = 0;
    const long command = std::strtol(number.c_str(), nullptr, 10);
    if (errno == ERANGE || command > INT32_MAX) return false;
    answers_[command] = option.substr(equals + 1);
    return true;
}

std::optional<std::string> GivenAnswers::For(long command) {
    auto it = answers_.find(command);
    if (it == answers_.end()) return std::nullopt;
    used_.insert(command);
    return it->second;
}

std::set<long> GivenAnswers::Unused() const {
    std::set<long> unused;
    for (const auto &entry : answers_)
        if (!used_.count(entry.first)) unused.insert(entry.first);
    return unused;
}

std::optional<std::string> ReadLine(std::FILE *in) {
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    // An empty line is an answer and comes back as an empty string; only input that ends before
    // any character gives nothing. A last line without a line end still counts.
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace zelinstall
