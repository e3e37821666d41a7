// The tag store of a driver record: typed, possibly multi-valued tags with
// a default value, a stack of saved values and an affect list, kept in a
// list sorted by the tag order table, with a one-entry lookup cache, and
// seen by child records behind their own tags.
//
// Every function answers 0 or a plain error code (ZERR_*); the default
// handler packs them with the record's source identifier. Output pointers
// may not be null where the operation writes through them (ZERR_BAD_PARAM).
#ifndef ZEL_TAGS_TAG_STORE_H
#define ZEL_TAGS_TAG_STORE_H

#include <zel/messages.h>
#include <zel/tags.h>

#include <cstdint>

namespace zel::tags {

// Which value slot a read works on.
enum class Slot : int { Current = 0, Default = 1 };

// Bytes of one element of a field type; 0 for a type outside 1 to 5.
uint32_t ElementSize(uint16_t fieldType);

// The tag's place in the tag order table (19 for every other tag).
uint16_t OrderOf(uint16_t tag);

// True for the local tags, whose sets stay in the record and which
// forwarding does not copy.
inline bool IsLocalTag(uint16_t tag) { return tag >= ZEL_TAG_LOCAL_FIRST && tag <= ZEL_TAG_LOCAL_LAST; }

// The entry of tag in the record's list or, behind it, its ancestors';
// the record in whose list it lies remembers it. ZERR_TAG_NOT_FOUND when
// none holds it (tag 0 never is found).
int32_t Find(ZelDrvD *record, uint16_t tag, ZelTagD **entry);

int32_t Create(ZelDrvD *record, uint32_t flags, uint16_t tag, uint16_t fieldType);
// Own list only; tag 0 deletes the whole list.
int32_t Delete(ZelDrvD *record, uint16_t tag);

// Element index of the value as a 32-bit integer (bytes and shorts
// sign-extended). On the current slot, tag 0 gives the number of the
// index-th tag of the record's own list.
int32_t GetLong(ZelDrvD *record, uint16_t tag, uint32_t index, int32_t *value, Slot slot);
int32_t GetRational(ZelDrvD *record, uint16_t tag, uint32_t index, int32_t *pair, Slot slot);
// Copies min(size, count) bytes of the text: a short buffer receives an
// unterminated prefix.
int32_t GetAscii(ZelDrvD *record, uint16_t tag, uint32_t size, char *buffer, Slot slot);
// Element count; on the current slot, tag 0 gives the number of tags of
// the record's own list.
int32_t GetLength(ZelDrvD *record, uint16_t tag, uint32_t *length, Slot slot);
// The current value word: the packed elements when they fit in 4 bytes,
// else the address of the stored elements.
int32_t GetLongMany(ZelDrvD *record, uint16_t tag, uint32_t count, uintptr_t *value);
int32_t GetFlags(ZelDrvD *record, uint16_t tag, uint32_t *flags);
int32_t GetType(ZelDrvD *record, uint16_t tag, uint16_t *fieldType);

// Sets of the current value. Until the tag's default is recorded, a set
// writes the default too. ZERR_TAG_UNCHANGED when the value was already
// the one given (nothing is written then).
int32_t SetLong(ZelDrvD *record, uint16_t tag, uint32_t index, uint32_t value);
int32_t SetRational(ZelDrvD *record, uint16_t tag, uint32_t index, const int32_t *pair);
int32_t SetAscii(ZelDrvD *record, uint16_t tag, const char *text);
// Elements 0 to count-1 from source elements of elementBytes (4, 2 or 1)
// each, packed in values when they fit in 4 bytes, else at its address.
int32_t SetMany(ZelDrvD *record, uint16_t tag, uint32_t count, uintptr_t values,
                uint32_t elementBytes);
int32_t SetLength(ZelDrvD *record, uint16_t tag, uint32_t count);

// Saved values; tag 0 applies the operation to every tag the record's
// procedure enumerates and answers 0.
int32_t SaveValue(ZelDrvD *record, uint16_t tag);
int32_t FlushValue(ZelDrvD *record, uint16_t tag);
int32_t RestoreValue(ZelDrvD *record, uint16_t tag);
// Current value = default value, then the check against the choices;
// tag 0 for every tag. Inside a running reset further resets on the same
// thread do nothing.
int32_t SetDefault(ZelDrvD *record, uint16_t tag);

int32_t SetAffectCount(ZelDrvD *record, uint16_t tag, uint16_t count);
int32_t SetAffect(ZelDrvD *record, uint16_t tag, uint16_t index, uint16_t affected);
int32_t GetAffectCount(ZelDrvD *record, uint16_t tag, uint16_t *count);
int32_t GetAffect(ZelDrvD *record, uint16_t tag, uint16_t index, uint16_t *affected);

// Makes sure the tag's current value is one of its choices, repairing it
// otherwise; tag 0 checks every tag the record's procedure enumerates.
int32_t CheckChoices(ZelDrvD *record, uint16_t tag);

// Sends a message through the record's own procedure (the default handler,
// through runtime/hooks.h, for a record that has none) and answers its
// error number: 0 for success.
int32_t AskRecord(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2);

// Calls visit(tag) for every tag that the record's procedure enumerates
// through the tag list pseudo-tag. A non-zero answer of visit ends the walk
// and is the answer; so is the error number of a failing enumeration
// message. Otherwise 0.
template <typename Visit>
int32_t ForEachEnumeratedTag(ZelDrvD *record, Visit visit) {
    uint32_t count = 0;
    if (int32_t status = AskRecord(record, ZM_TAG_GET_LENGTH, ZEL_TAG_LIST,
                                   reinterpret_cast<uintptr_t>(&count)))
        return status;
    // The index travels in 16 bits.
    if (count > 0x10000u) count = 0x10000u;
    for (uint32_t k = 0; k < count; ++k) {
        int32_t tag = 0;
        if (int32_t status = AskRecord(record, ZM_TAG_GET_LONG, ZEL_PACK(ZEL_TAG_LIST, k),
                                       reinterpret_cast<uintptr_t>(&tag)))
            return status;
        if (int32_t status = visit(static_cast<uint16_t>(tag))) return status;
    }
    return 0;
}

}  // namespace zel::tags

#endif
