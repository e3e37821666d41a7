// The default message handler: the answer every driver gives to the
// messages it does not handle itself. Pipe links, texts, tags, choices and
// everything else that has no answer of its own (passed down the pipe)
// are here; the record lifecycle is in default_handler_records.cpp.

#include "core/default_handler.h"

#include <zel/errors.h>
#include <zel/limits.h>
#include <zel/messages.h>
#include <zel/settings.h>
#include <zel/tags.h>

#include <cstring>
#include <new>

#include "core/string_table.h"
#include "runtime/hooks.h"
#include "runtime/startup.h"
#include "tags/choices.h"
#include "tags/tag_store.h"

namespace zel::handler {
namespace {

// The one tag whose "not found" on a read sends the read on down the pipe
// instead: the next drivers may know it.
constexpr uint16_t kTagAskedDownThePipe = 0x69B;
// The second quantity a text choice read falls back to when the tag has
// no choices: the size of the text read from the tag itself.
constexpr uint32_t kFallbackTextSize = 1000;

template <typename T>
T *Out(uintptr_t word) {
    return reinterpret_cast<T *>(word);
}

// ---- Links --------------------------------------------------------------

int32_t SetLink(ZelDrvHandle &link, uintptr_t p1) {
    // Clearing only forgets the receiver; it is not told.
    if (!p1) {
        link.Self = nullptr;
        return 0;
    }
    std::memcpy(&link, Out<const ZelDrvHandle>(p1), sizeof link);
    return 0;
}

int32_t CopyLink(const ZelDrvD *record, const ZelDrvHandle &link, uintptr_t p2) {
    auto *out = Out<ZelDrvHandle>(p2);
    if (!out) return LocalAnswer(record, ZERR_BAD_PARAM);
    *out = link.Self ? link : ZelDrvHandle{};
    return 0;
}

// ---- Texts --------------------------------------------------------------

int32_t GetString(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    uint16_t source = ZEL_LOWORD(p1);
    auto number = static_cast<int16_t>(ZEL_HIWORD(p1));
    auto *buffer = Out<char>(p2);
    if (source == 0 || source == record->Error || source == record->HErrorID) {
        // A driver that does not answer leaves the instance null, and the
        // library's own table answers instead. A text that could not be
        // had for memory is no missing text: the library's would stand in
        // for the driver's (its name, its settings section), so the
        // failure is answered.
        const void *instance = nullptr;
        SendToSelf(record, ZM_GET_INSTANCE, 0, reinterpret_cast<uintptr_t>(&instance));
        int32_t length = instance ? strings::LoadString(instance, number, buffer, ZEL_TEXT_SIZE) : 0;
        if (length == 0) length = strings::LoadString(startup::LibraryInstance(), number, buffer, ZEL_TEXT_SIZE);
        return LocalAnswer(record, length);
    }
    if (record->Dup.Self) {
        int32_t answer = ZelDrvSend(&record->Dup, message, p1, p2) & 0xFFFF;
        if (answer) return answer;
    }
    if (record->Destination.Self) return ZelDrvSend(&record->Destination, message, p1, p2);
    return 0;
}

// ---- Tags ---------------------------------------------------------------

// After a set that changed the tag: the tags it affects are checked
// against their choices, the last one first.
int32_t CheckAffected(ZelDrvD *record, uint16_t tag) {
    uint16_t count = 0;
    tags::GetAffectCount(record, tag, &count);
    for (uint16_t i = count; i-- > 0;) {
        uint16_t affected;
        if (int32_t status = tags::GetAffect(record, tag, i, &affected)) return status;
        if (int32_t status = tags::CheckChoices(record, affected)) return status;
    }
    return 0;
}

int32_t TagSet(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    uint16_t tag = ZEL_LOWORD(p1);
    uint16_t second = ZEL_HIWORD(p1);
    int32_t status;
    switch (ZM_MESSAGE(message)) {
    case ZM_TAG_SET_ASCII:
        status = tags::SetAscii(record, tag, Out<const char>(p2));
        break;
    case ZM_TAG_SET_LONG:
        status = tags::SetLong(record, tag, second, static_cast<uint32_t>(p2));
        break;
    case ZM_TAG_SET_RATIONAL:
        status = tags::SetRational(record, tag, second, Out<const int32_t>(p2));
        break;
    case ZM_TAG_SET_LONG_MANY:
        status = tags::SetMany(record, tag, second, p2, 4);
        break;
    case ZM_TAG_SET_SHORT_MANY:
        status = tags::SetMany(record, tag, second, p2, 2);
        break;
    default:
        status = tags::SetMany(record, tag, second, p2, 1);
        break;
    }
    int32_t local = 0;
    if (status == 0)
        local = CheckAffected(record, tag);
    else if (status != ZERR_TAG_UNCHANGED && status != ZERR_TAG_NOT_FOUND)
        return LocalAnswer(record, status);
    // A tag the record does not hold is somebody else's: the set goes on.
    if (tags::IsLocalTag(tag)) return LocalAnswer(record, local);
    return PassDown(record, message, p1, p2, LocalAnswer(record, local));
}

int32_t TagMessage(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    using tags::Slot;
    uint16_t tag = ZEL_LOWORD(p1);
    uint16_t second = ZEL_HIWORD(p1);
    auto local = [record](int32_t status) { return LocalAnswer(record, status); };
    switch (ZM_MESSAGE(message)) {
    case ZM_TAG_CREATE:
        return local(tags::Create(record, static_cast<uint32_t>(p1), ZEL_LOWORD(p2), ZEL_HIWORD(p2)));
    case ZM_TAG_DELETE:
        return local(tags::Delete(record, tag));
    case ZM_TAG_GET_LONG: {
        int32_t status = tags::GetLong(record, tag, second, Out<int32_t>(p2), Slot::Current);
        if (status == ZERR_TAG_NOT_FOUND && tag == kTagAskedDownThePipe && record->Destination.Self)
            return PassDown(record, message, p1, p2, 0);
        return local(status);
    }
    case ZM_TAG_GET_RATIONAL:
        return local(tags::GetRational(record, tag, second, Out<int32_t>(p2), Slot::Current));
    case ZM_TAG_GET_ASCII:
        return local(tags::GetAscii(record, tag, second, Out<char>(p2), Slot::Current));
    case ZM_TAG_GET_LENGTH:
        return local(tags::GetLength(record, tag, Out<uint32_t>(p2), Slot::Current));
    case ZM_TAG_GET_LONG_DEFAULT:
        return local(tags::GetLong(record, tag, second, Out<int32_t>(p2), Slot::Default));
    case ZM_TAG_GET_RATIONAL_DEFAULT:
        return local(tags::GetRational(record, tag, second, Out<int32_t>(p2), Slot::Default));
    case ZM_TAG_GET_ASCII_DEFAULT:
        return local(tags::GetAscii(record, tag, second, Out<char>(p2), Slot::Default));
    case ZM_TAG_GET_LENGTH_DEFAULT:
        return local(tags::GetLength(record, tag, Out<uint32_t>(p2), Slot::Default));
    case ZM_TAG_SET_ASCII:
    case ZM_TAG_SET_LONG:
    case ZM_TAG_SET_RATIONAL:
    case ZM_TAG_SET_LONG_MANY:
    case ZM_TAG_SET_SHORT_MANY:
    case ZM_TAG_SET_BYTE_MANY:
        return TagSet(record, message, p1, p2);
    case ZM_TAG_SET_LENGTH: {
        int32_t status = tags::SetLength(record, tag, static_cast<uint32_t>(p2));
        if (status != 0 && status != ZERR_TAG_NOT_FOUND) return local(status);
        return PassDown(record, message, p1, p2, 0);
    }
    case ZM_TAG_SET_DEFAULT:
        return local(tags::SetDefault(record, tag));
    case ZM_TAG_GET_FLAGS:
        return local(tags::GetFlags(record, tag, Out<uint32_t>(p2)));
    case ZM_TAG_GET_TYPE:
        return local(tags::GetType(record, tag, Out<uint16_t>(p2)));
    case ZM_TAG_SAVE_VALUE:
        return local(tags::SaveValue(record, tag));
    case ZM_TAG_FLUSH_VALUE:
        return local(tags::FlushValue(record, tag));
    case ZM_TAG_RESTORE_VALUE:
        return local(tags::RestoreValue(record, tag));
    case ZM_TAG_SAVE_FILE:
        return local(fZelTagSaveFile(record, Out<const char>(p1), Out<const char>(p2), 0));
    case ZM_TAG_RESTORE_FILE:
        return local(fZelTagRestoreFile(record, Out<const char>(p1), Out<const char>(p2), 0));
    case ZM_TAG_SAVE_FILE_EX:
        return local(fZelTagSaveRestoreEx(record, reinterpret_cast<ZelTagCallback>(p1), Out<void>(p2), 0, 1));
    case ZM_TAG_RESTORE_FILE_EX:
        return local(fZelTagSaveRestoreEx(record, reinterpret_cast<ZelTagCallback>(p1), Out<void>(p2), 0, 0));
    case ZM_TAG_SET_AFFECT_COUNT:
        return local(tags::SetAffectCount(record, tag, second));
    case ZM_TAG_SET_AFFECT:
        return local(tags::SetAffect(record, tag, second, ZEL_LOWORD(p2)));
    case ZM_TAG_GET_AFFECT_COUNT:
        return local(tags::GetAffectCount(record, tag, Out<uint16_t>(p2)));
    case ZM_TAG_GET_AFFECT:
        return local(tags::GetAffect(record, tag, second, Out<uint16_t>(p2)));
    case ZM_TAG_GET_LONG_MANY:
        return local(tags::GetLongMany(record, tag, second, Out<uintptr_t>(p2)));
    default:
        // ZM_TAG_CHECK and the numbers in between have no answer here.
        return PassDown(record, message, p1, p2, 0);
    }
}

// ---- Choices ------------------------------------------------------------

// The answer of a choice read for a tag that has no choices: the tag
// itself is its only choice.
int32_t ChoiceFromTag(ZelDrvD *record, uint32_t message, uint16_t tag, uintptr_t p2) {
    using tags::Slot;
    switch (ZM_MESSAGE(message)) {
    case ZM_CHOICE_GET_COUNT: {
        uint16_t type;
        if (tags::GetType(record, tag, &type)) return LocalAnswer(record, ZERR_TAG_NOT_FOUND);
        auto *count = Out<uint16_t>(p2);
        if (!count) return LocalAnswer(record, ZERR_BAD_PARAM);
        *count = 1;
        return 0;
    }
    case ZM_CHOICE_GET_LONG:
        return LocalAnswer(record, tags::GetLong(record, tag, 0, Out<int32_t>(p2), Slot::Current));
    case ZM_CHOICE_GET_RATIONAL:
        return LocalAnswer(record, tags::GetRational(record, tag, 0, Out<int32_t>(p2), Slot::Current));
    case ZM_CHOICE_GET_ASCII:
        return LocalAnswer(record, tags::GetAscii(record, tag, kFallbackTextSize, Out<char>(p2),
                                                  Slot::Current));
    case ZM_CHOICE_GET_ASCII_LEN: {
        uint32_t length;
        if (int32_t status = tags::GetLength(record, tag, &length, Slot::Current))
            return LocalAnswer(record, status);
        auto *out = Out<uint16_t>(p2);
        if (!out) return LocalAnswer(record, ZERR_BAD_PARAM);
        *out = static_cast<uint16_t>(length);
        return 0;
    }
    default: {
        auto *flags = Out<uint32_t>(p2);
        if (!flags) return LocalAnswer(record, ZERR_BAD_PARAM);
        *flags = ZEL_CHOICE_LIST;
        return 0;
    }
    }
}

int32_t ChoiceMessage(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    uint16_t first = ZEL_LOWORD(p1);
    uint16_t second = ZEL_HIWORD(p1);
    int32_t status;
    switch (ZM_MESSAGE(message)) {
    case ZM_CHOICE_CREATE1:
        return LocalAnswer(record, choices::CreatePending(static_cast<uint32_t>(p1), ZEL_LOWORD(p2),
                                                          ZEL_HIWORD(p2)));
    case ZM_CHOICE_CREATE2:
        return LocalAnswer(record, choices::PlacePending(record, first, second, ZEL_LOWORD(p2)));
    case ZM_CHOICE_DELETE:
        return LocalAnswer(record, choices::DeleteAll(record));
    case ZM_CHOICE_MAX_ID:
        return LocalAnswer(record, choices::MaxId(record, Out<uint16_t>(p2)));
    case ZM_CHOICE_SET_LONG:
        return LocalAnswer(record, choices::SetLong(record, first, second, static_cast<uint32_t>(p2)));
    case ZM_CHOICE_SET_RATIONAL:
        return LocalAnswer(record, choices::SetRational(record, first, second, Out<const int32_t>(p2)));
    case ZM_CHOICE_SET_ASCII:
        return LocalAnswer(record, choices::SetAscii(record, first, second, Out<const char>(p2)));
    case ZM_CHOICE_SET_NEXT:
        return LocalAnswer(record, choices::SetNext(record, first, second, ZEL_LOWORD(p2)));
    case ZM_CHOICE_GET_COUNT:
        status = choices::GetCount(record, first, Out<uint16_t>(p2));
        break;
    case ZM_CHOICE_GET_LONG:
        status = choices::GetLong(record, first, second, Out<int32_t>(p2));
        break;
    case ZM_CHOICE_GET_RATIONAL:
        status = choices::GetRational(record, first, second, Out<int32_t>(p2));
        break;
    case ZM_CHOICE_GET_ASCII:
        status = choices::GetAscii(record, first, second, Out<char>(p2));
        break;
    case ZM_CHOICE_GET_ASCII_LEN:
        status = choices::GetAsciiLength(record, first, second, Out<uint16_t>(p2));
        break;
    case ZM_CHOICE_GET_FLAGS:
        status = choices::GetFlags(record, first, Out<uint32_t>(p2));
        break;
    default:
        return PassDown(record, message, p1, p2, 0);
    }
    if (status == ZERR_TAG_NOT_FOUND) return ChoiceFromTag(record, message, first, p2);
    return LocalAnswer(record, status);
}

// ---- Dispatch -------------------------------------------------------------

bool IsTagMessage(uint32_t m) { return m >= ZM_TAG_CREATE && m <= ZM_TAG_GET_LONG_MANY; }
bool IsChoiceMessage(uint32_t m) { return m >= ZM_CHOICE_CREATE1 && m <= ZM_CHOICE_SET_NEXT; }

bool IsDialog(uint32_t m) {
    return m == ZM_SET_DIALOG || m == ZM_ABOUT_BOX || m == ZM_CONFIGURE || m == ZM_AREA_DIALOG;
}

// Messages that are answered from the record addressed: without one they
// cannot be (a tag number or flag word in p1 is no record).
bool NeedsRecord(uint32_t m) {
    switch (m) {
    case ZM_LINK:
    case ZM_SPLIT:
    case ZM_GET_LINK:
    case ZM_GET_SPLIT:
    case ZM_SET_ERROR_ID:
    case ZM_SET_HERROR_ID:
    case ZM_GET_STRING:
    case ZM_START_STACK:
    case ZM_START_PAGE:
    case ZM_START_ZONE:
    case ZM_END_DRIVER:
    case ZM_END_STACK:
    case ZM_END_PAGE:
    case ZM_END_ZONE:
    case ZM_GET_TYPE:
    case ZM_START_DATA:
    case ZM_FORWARD:
        return true;
    case ZM_TAG_CHECK:
        return false;
    default:
        return (IsTagMessage(m) || IsChoiceMessage(m)) && m != ZM_CHOICE_CREATE1;
    }
}

int32_t Dispatch(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    uint32_t m = ZM_MESSAGE(message);
    if (m == ZM_START_DRIVER) return StartDriver(Out<ZelDrvHandle>(p2));
    // The standard dialogs live above core (runtime/hooks.h); a program
    // without them ends each as a cancelled one. A dialog needs the
    // driver's record: its p1 is a window, not a record to stand in.
    if (IsDialog(m)) {
        if (!record) return LocalAnswer(nullptr, ZERR_BAD_PARAM);
        hooks::DialogFunction run = hooks::dialog.Get();
        return run ? run(record, message, p1, p2) : ZERR_CANCELLED;
    }
    if (!record) {
        if (NeedsRecord(m)) return LocalAnswer(nullptr, ZERR_BAD_PARAM);
        if (m == ZM_CHOICE_CREATE1) return ChoiceMessage(nullptr, message, p1, p2);
        return 0;
    }
    if (IsTagMessage(m)) return TagMessage(record, message, p1, p2);
    if (IsChoiceMessage(m)) return ChoiceMessage(record, message, p1, p2);
    switch (m) {
    case ZM_LINK:
        return SetLink(record->Destination, p1);
    case ZM_SPLIT:
        return SetLink(record->Dup, p1);
    case ZM_GET_LINK:
        return CopyLink(record, record->Destination, p2);
    case ZM_GET_SPLIT:
        return CopyLink(record, record->Dup, p2);
    case ZM_SET_ERROR_ID:
        record->Error = ZEL_LOWORD(p1);
        return 0;
    case ZM_SET_HERROR_ID:
        record->HErrorID = ZEL_LOWORD(p1);
        return 0;
    case ZM_GET_STRING:
        return GetString(record, message, p1, p2);
    case ZM_DRIVER_EXTRA:
    case ZM_STACK_EXTRA:
    case ZM_PAGE_EXTRA:
    case ZM_ZONE_EXTRA:
    case ZM_INITIALIZE:
    case ZM_DATA_STARTED:
        return 0;
    case ZM_START_STACK:
    case ZM_START_PAGE:
    case ZM_START_ZONE:
        return StartChild(record, message, p1, Out<ZelDrvHandle>(p2));
    case ZM_END_DRIVER:
    case ZM_END_STACK:
    case ZM_END_PAGE:
    case ZM_END_ZONE:
        return EndRecord(record, message, p1, p2);
    case ZM_GET_TYPE: {
        auto *type = Out<uint16_t>(p2);
        if (!type) return LocalAnswer(record, ZERR_BAD_PARAM);
        *type = record->wType;
        return 0;
    }
    case ZM_START_DATA:
        return StartData(record, message, p1, p2);
    case ZM_PUT_DATA:
        // A zone's data goes to the split only: the destination gets it
        // from the driver that made it. Bytes on a stack record belong to
        // the stack as a whole (a file packer's last bytes, sent as the
        // stack ends): a driver that does not handle them passes them
        // down the pipe, so that they reach the sink whatever lies between.
        if (record->wType == ZEL_RECORD_STACK) return PassDown(record, message, p1, p2, 0);
        return record->Dup.Self ? ZelDrvSend(&record->Dup, message, p1, p2) : 0;
    case ZM_FORWARD:
        return Forward(record, Out<const ZelDrvHandle>(p1), p2);
    default:
        return PassDown(record, message, p1, p2, 0);
    }
}

}  // namespace

int32_t LocalAnswer(const ZelDrvD *record, int32_t status) {
    auto number = static_cast<int16_t>(static_cast<uint16_t>(status));
    if (number >= 0) return number;
    uint32_t source = record ? record->Error : 0;
    return static_cast<int32_t>(uint32_t{static_cast<uint16_t>(number)} << 16 | source);
}

int32_t PassDown(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2, int32_t local) {
    if (!record) return 0;
    if (record->Dup.Self && !(message & ZM_NO_SPLIT)) {
        if (int32_t answer = ZelDrvSend(&record->Dup, message & ~0xF000u, p1, p2)) return answer;
    }
    // The destination gets the message as it came, so a request to leave
    // out the split holds for the rest of the pipe.
    if (record->Destination.Self) {
        if (int32_t answer = ZelDrvSend(&record->Destination, message, p1, p2)) return answer;
    }
    return local;
}

int32_t SendThroughOwnProcedure(const ZelDrvD *record, ZelDrvD *target, uint32_t message,
                                uintptr_t p1, uintptr_t p2) {
    ZelDrvProc procedure = record->lpfnProc ? record->lpfnProc : ZelDrvDefault2;
    return procedure(target, message, p1, p2);
}

}  // namespace zel::handler

ZEL_API int32_t ZEL_CALL ZelDrvDefault2(ZelDrvD *record, uint32_t message, uintptr_t p1,
                                        uintptr_t p2) {
    try {
        return zel::handler::Dispatch(record, message, p1, p2);
    } catch (const std::bad_alloc &) {
        return zel::handler::LocalAnswer(record, ZERR_NO_MEMORY);
    } catch (...) {
        return zel::handler::LocalAnswer(record, ZERR_UNKNOWN);
    }
}

ZEL_API int32_t ZEL_CALL ZelDrvDefault(ZelDrvD *record, uint32_t message, uintptr_t p1,
                                       uintptr_t p2) {
    return ZelDrvDefault2(record, message, p1, p2);
}
