#include "install/prompts.h"

#include <zel/errors.h>

#include <atomic>

#include "platform/filenames.h"
#include "platform/filesystem.h"

namespace zel::install::prompts {
namespace {

namespace fs = platform::fs;

// Without a window system to show it on, a prompt is answered as the
// default button would answer it: the default of a question, OK for a
// message, the default text of an input. A directory that does not exist
// yet is taken as it is (the copies make the directories they need); one
// that names a file cannot be corrected by anybody.
int32_t AnswerByDefault(const Request &request, Reply *reply) {
    switch (request.kind) {
    case Kind::YesNo: reply->yes = request.defaultYes; return 0;
    case Kind::Message: return 0;
    case Kind::Input:
        if (request.directory && CheckDirectory(request.defaultText) == DirectoryCheck::NamesAFile)
            return ZERR_CANCELLED;
        reply->text = request.defaultText;
        return 0;
    }
    return ZERR_CANCELLED;
}

std::atomic<PromptFunction> promptFunction{nullptr};

}  // namespace

int32_t Ask(const Request &request, Reply *reply) {
    PromptFunction function = promptFunction.load();
    return function ? function(request, reply) : AnswerByDefault(request, reply);
}

DirectoryCheck CheckDirectory(std::string_view text) {
    const std::string name = platform::names::ResolveCase(text);
    if (fs::IsDirectory(name)) return DirectoryCheck::Exists;
    if (fs::Exists(name)) return DirectoryCheck::NamesAFile;
    return DirectoryCheck::Missing;
}

ScopedPromptFunction::ScopedPromptFunction(PromptFunction function) : saved_(promptFunction.load()) {
    promptFunction.store(function);
}

ScopedPromptFunction::~ScopedPromptFunction() { promptFunction.store(saved_); }

}  // namespace zel::install::prompts
