// An in-process driver for the unit tests of the tag store, the choice
// lists and the default handler: its procedure logs every message it gets
// (on its driver record and on every child record), may answer a message
// itself through a scripted hook, and passes everything else to the
// default handler. Its record is made by ZM_START_DRIVER as the loader
// makes it, and ended by ZM_END_DRIVER when the object goes.
#ifndef ZEL_TESTS_SUPPORT_TAG_TEST_DRIVER_H
#define ZEL_TESTS_SUPPORT_TAG_TEST_DRIVER_H

#include <zel/driver.hpp>
#include <zel/zel.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/common.h"

namespace zel::test {

struct LoggedMessage {
    ZelDrvD *record;
    uint32_t message;
    uintptr_t p1;
    uintptr_t p2;
};

class TestDriver {
public:
    using Hook = std::function<std::optional<int32_t>(ZelDrvD *, uint32_t, uintptr_t, uintptr_t)>;

    explicit TestDriver(uint16_t errorId = 0x0042) {
        handle_.lpfnProc = &TestDriver::Procedure;
        handle_.hModule = ZEL_HMODULE_PROC;
        starting_ = this;
        status_ = ZelDrvSend(&handle_, ZM_START_DRIVER, 0, reinterpret_cast<uintptr_t>(&handle_));
        starting_ = nullptr;
        if (status_ == 0) {
            *zel::PrivateArea<TestDriver *>(handle_.Self) = this;
            ZelDrvSend(&handle_, ZM_SET_ERROR_ID, errorId, 0);
        }
    }
    ~TestDriver() {
        if (handle_.Self) ZelDrvSend(&handle_, ZM_END_DRIVER, 0, 0);
    }
    TestDriver(const TestDriver &) = delete;
    TestDriver &operator=(const TestDriver &) = delete;

    int32_t startStatus() const { return status_; }
    ZelDrvD *record() const { return handle_.Self; }
    ZelDrvHandle &handle() { return handle_; }
    // The record's Error, as every packed local answer carries it.
    uint16_t source() const { return handle_.Self->Error; }

    // Answers a message before the default handler sees it; nullopt lets
    // it through.
    Hook hook;
    std::vector<LoggedMessage> log;

    size_t count(uint32_t message, const ZelDrvD *record = nullptr) const {
        size_t n = 0;
        for (const auto &entry : log)
            if (ZM_MESSAGE(entry.message) == message && (!record || entry.record == record)) ++n;
        return n;
    }

    // Starts a child of parent (stack, page or zone) with the given start
    // message; returns the child record or null.
    static ZelDrvD *Start(const void *parent, uint32_t start) {
        ZelDrvHandle child{};
        if (ZelDrvSend(parent, start, 0, reinterpret_cast<uintptr_t>(&child)) != 0) return nullptr;
        return child.Self;
    }

    // A packed local answer of this driver's records.
    int32_t Packed(int32_t code) const {
        return static_cast<int32_t>((static_cast<uint32_t>(code) << 16) | source());
    }

private:
    static TestDriver *OwnerOf(ZelDrvD *record) {
        ZelDrvD *driver = zel::DriverRecord(record);
        return driver->wType == ZEL_RECORD_DRIVER ? *zel::PrivateArea<TestDriver *>(driver) : nullptr;
    }

    static int32_t ZEL_CALL Procedure(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
        TestDriver *owner = record ? OwnerOf(record) : starting_;
        if (owner) {
            owner->log.push_back({record, message, p1, p2});
            if (owner->hook)
                if (auto answer = owner->hook(record, message, p1, p2)) return *answer;
        }
        if (!record && ZM_MESSAGE(message) == ZM_DRIVER_EXTRA) return sizeof(TestDriver *);
        return ZelDrvDefault2(record, message, p1, p2);
    }

    static inline TestDriver *starting_ = nullptr;
    ZelDrvHandle handle_{};
    int32_t status_ = 0;
};

}  // namespace zel::test

#endif
