// Pipes of real fixture driver modules for the tests of the default
// handler. A module is opened from the build's fixture directory; a driver
// is started from it the way the driver loader starts one (ZM_START_DRIVER
// with the loader's handle, then the source identifiers) and ended with
// ZM_END_DRIVER.
#ifndef ZEL_TESTS_CORE_DEFAULT_HANDLER_HARNESS_H
#define ZEL_TESTS_CORE_DEFAULT_HANDLER_HARNESS_H

#include <gtest/gtest.h>

#include <zel/zel.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/pipe_fixture.h"
#include "support/test_env.h"

namespace zel::test {

class FixtureModule {
public:
    explicit FixtureModule(const std::string &stem) {
        native_ = dlopen(FixturePath(stem).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!native_) {
            ADD_FAILURE() << "cannot open " << stem << ": " << dlerror();
            return;
        }
        procedure_ = reinterpret_cast<ZelDrvProc>(dlsym(native_, ZEL_DRIVER_ENTRY));
        state_ = static_cast<PipeFixture *>(dlsym(native_, PIPE_FIXTURE_SYMBOL));
        if (!procedure_ || !state_) ADD_FAILURE() << stem << " lacks its entry or its state";
        Reset();
    }
    ~FixtureModule() {
        if (native_) dlclose(native_);
    }
    FixtureModule(const FixtureModule &) = delete;
    FixtureModule &operator=(const FixtureModule &) = delete;

    ZelDrvProc procedure() const { return procedure_; }
    void *native() const { return native_; }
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
    void *native_ = nullptr;
    ZelDrvProc procedure_ = nullptr;
    PipeFixture *state_ = nullptr;
};

class PipeDriver {
public:
    PipeDriver(FixtureModule &module, uint16_t source) : module_(module) {
        handle_.lpfnProc = module.procedure();
        handle_.hModule = module.native();
        if (!handle_.lpfnProc) return;
        start_ = ZelDrvSend(&handle_, ZM_START_DRIVER, 0, reinterpret_cast<uintptr_t>(&handle_));
        if (start_ != 0) return;
        ZelDrvSend(&handle_, ZM_SET_ERROR_ID, source, 0);
        ZelDrvSend(&handle_, ZM_SET_HERROR_ID, 0, 0);
    }
    ~PipeDriver() { End(); }
    PipeDriver(const PipeDriver &) = delete;
    PipeDriver &operator=(const PipeDriver &) = delete;

    int32_t startStatus() const { return start_; }
    ZelDrvD *record() const { return handle_.Self; }
    const ZelDrvHandle &handle() const { return handle_; }
    FixtureModule &module() const { return module_; }

    int32_t End() {
        if (!handle_.Self) return 0;
        int32_t status = ZelDrvSend(&handle_, ZM_END_DRIVER, 0, 0);
        handle_.Self = nullptr;
        return status;
    }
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
