// Pipes of real fixture driver modules for the tests of the default
// handler. Each driver is loaded from the build's fixture directory with
// ZelDrvLoad and unloaded with ZelDrvUnload, as an application does; the
// test keeps the module loaded as well, to script it and read its log.
#ifndef ZEL_TESTS_CORE_DEFAULT_HANDLER_HARNESS_H
#define ZEL_TESTS_CORE_DEFAULT_HANDLER_HARNESS_H

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/pipe_fixture.h"
#include "support/test_env.h"

namespace zel::test {

class FixtureModule {
public:
    explicit FixtureModule(const std::string &stem) : stem_(stem) {
        char directory[ZEL_PATH_SIZE] = ZEL_TEST_FIXTURE_DIR;
        if (ZelModuleLoad(nullptr, stem.c_str(), "ZLN", &module_, directory) != 0) {
            ADD_FAILURE() << "cannot load " << stem;
            return;
        }
        ZelModuleProc state = nullptr;
        if (ZelModuleGet(module_, PIPE_FIXTURE_SYMBOL, &state) != 0) ADD_FAILURE() << stem << " lacks its state";
        state_ = reinterpret_cast<PipeFixture *>(state);
        Reset();
    }
    ~FixtureModule() { ZelModuleFree(module_); }
    FixtureModule(const FixtureModule &) = delete;
    FixtureModule &operator=(const FixtureModule &) = delete;

    const std::string &stem() const { return stem_; }
    PipeFixture &state() { return *state_; }
    void Reset() {
        if (!state_) return;
        state_->logCount = state_->logLost = 0;
        state_->ruleCount = 0;
    }
    void ClearLog() { state_->logCount = state_->logLost = 0; }

    // Records of driver (null: any) get answer for message, times times.
    void Answer(const ZelDrvD *driver, uint32_t message, int32_t answer, int32_t times = PIPE_ALWAYS) {
        ASSERT_LT(state_->ruleCount, uint32_t{PIPE_RULES});
        state_->rules[state_->ruleCount++] = PipeRule{driver, message, answer, times};
    }

    std::vector<PipeLogEntry> Logged(uint32_t message) const {
        EXPECT_EQ(state_->logLost, 0u);
        std::vector<PipeLogEntry> found;
        for (uint32_t i = 0; i < state_->logCount; ++i)
            if (ZM_MESSAGE(state_->log[i].message) == message) found.push_back(state_->log[i]);
        return found;
    }
    // How often message reached record (compared by address only, so a
    // freed record may be asked about).
    size_t CountTo(const ZelDrvD *record, uint32_t message) const {
        size_t n = 0;
        for (const auto &entry : Logged(message)) n += entry.record == record;
        return n;
    }
    // How often message reached any record of driver.
    size_t CountAt(const ZelDrvD *driver, uint32_t message) const {
        size_t n = 0;
        for (const auto &entry : Logged(message)) n += entry.driver == driver;
        return n;
    }

private:
    std::string stem_;
    void *module_ = nullptr;
    PipeFixture *state_ = nullptr;
};

// A driver of a fixture module, loaded for the life of the object.
class PipeDriver {
public:
    explicit PipeDriver(FixtureModule &module) : module_(module) {
        start_ = ZelDrvLoad(ZEL_TEST_FIXTURE_DIR, module.stem().c_str(), &handle_, ZEL_LOAD_ONLY_DIRECTORY);
    }
    ~PipeDriver() { End(); }
    PipeDriver(const PipeDriver &) = delete;
    PipeDriver &operator=(const PipeDriver &) = delete;

    int32_t startStatus() const { return start_; }
    ZelDrvD *record() const { return handle_.Self; }
    const ZelDrvHandle &handle() const { return handle_; }
    FixtureModule &module() const { return module_; }

    // Unloads the driver; its answer to ZM_END_DRIVER.
    int32_t End() { return ZelDrvUnload(&handle_); }
    // A packed local answer of this driver's records.
    int32_t Packed(int32_t code) const {
        return static_cast<int32_t>((static_cast<uint32_t>(code) << 16) | handle_.Self->Error);
    }

private:
    FixtureModule &module_;
    ZelDrvHandle handle_{};
    int32_t start_ = -1;
};

inline void Link(const PipeDriver &from, const PipeDriver &to) {
    ASSERT_EQ(ZelDrvLink(from.record(), &to.handle()), 0);
}
inline void Split(const PipeDriver &from, const PipeDriver &to) {
    ASSERT_EQ(ZelDrvSplit(from.record(), &to.handle()), 0);
}

// Starts a child through handle; the child's record, or null (with the
// start's status in *status when asked).
inline ZelDrvD *StartChild(const void *parent, uint32_t start, int32_t *status = nullptr) {
    ZelDrvHandle child{};
    int32_t answer = ZelDrvSend(parent, start, 0, reinterpret_cast<uintptr_t>(&child));
    if (status) *status = answer;
    if (answer != 0) {
        const ZelDrvHandle empty{};
        EXPECT_EQ(std::memcmp(&child, &empty, sizeof child), 0) << "a failed start leaves the handle clear";
        return nullptr;
    }
    return child.Self;
}

}  // namespace zel::test

#endif
