// Answers to a script's questions, given on the command line or typed on
// the terminal.
#ifndef ZELINSTALL_ANSWERS_H
#define ZELINSTALL_ANSWERS_H

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace zelinstall {

// "y", "yes", "1", "true", "ok" (any case) are yes; "n", "no", "0",
// "false" are no; anything else is neither.
std::optional<bool> YesOrNo(const std::string &text);

// The answers of --answer N=TEXT, by command number.
class GivenAnswers {
public:
    // Takes "N=TEXT"; false when it is not of that form.
    bool Add(const std::string &option);
    // The answer for command n, marked as used.
    std::optional<std::string> For(long command);
    // Command numbers whose answer no question used.
    std::set<long> Unused() const;

private:
    std::map<long, std::string> answers_;
    std::set<long> used_;
};

// Reads one line from in, without its line end; nothing at the end of
// the input.
std::optional<std::string> ReadLine(std::FILE *in);

}  // namespace zelinstall

#endif
