// The message wrappers: each sends one message with its arguments packed
// as the protocol fixes them. 16-bit quantities are zero-extended unless
// the parameter is signed; numeric words travel in the low 32 bits.

#include <zel/driver.h>
#include <zel/messages.h>
#include <zel/tags.h>

#include "platform/common.h"

namespace {

// The uint32_t parameter keeps the upper half of a 64-bit word clear. Casting an int32_t of -1
// straight to uintptr_t would set all 64 bits instead.
inline uintptr_t Word(uint32_t value) { return static_cast<uintptr_t>(value); }
using zel::Address;
// Widens with the sign to 32 bits, then without it to pointer width: -2 becomes 0xFFFFFFFE, not
// 0xFFFE, and the receiver gets -2 back by narrowing to int32_t.
inline uintptr_t Signed16(int16_t value) { return Word(static_cast<uint32_t>(static_cast<int32_t>(value))); }

// Returns the driver's answer unchanged and checks neither the handle nor the arguments, so the
// wrappers add no error codes of their own.
inline int32_t Send(const void *handle, uint32_t message, uintptr_t p1, uintptr_t p2) {
    return ZelDrvSend(handle, message, p1, p2);
}

}  // namespace

// ---- Pipe, dialogs, records, data -----------------------------------------

ZEL_API int32_t ZEL_CALL ZelDrvLink(const void *h, const ZelDrvHandle *next) {
    // The address of the handle travels, not its contents, so next must stay valid for the whole
    // call.
    return Send(h, ZM_LINK, Address(next), 0);
}
ZEL_API int32_t ZEL_CALL ZelDrvSplit(const void *h, const ZelDrvHandle *dup) {
    return Send(h, ZM_SPLIT, Address(dup), 0);
}
// The handle to be filled in goes in p2 with p1 left at 0, the reverse of ZelDrvLink, where the
// handle is input.
ZEL_API int32_t ZEL_CALL ZelDrvGetLink(const void *h, ZelDrvHandle *next) {
    return Send(h, ZM_GET_LINK, 0, Address(next));
}
ZEL_API int32_t ZEL_CALL ZelDrvGetSplit(const void *h, ZelDrvHandle *dup) {
    return Send(h, ZM_GET_SPLIT, 0, Address(dup));
}
// The unnamed third argument is dropped: whatever a caller passes there never reaches the driver.
ZEL_API int32_t ZEL_CALL ZelDrvSetDialog(const void *h, uintptr_t parent, uintptr_t,
                                         uintptr_t options) {
    return Send(h, ZM_SET_DIALOG, parent, options);
}
// Drops its third argument just as ZelDrvSetDialog does; only parent and options are sent.
ZEL_API int32_t ZEL_CALL ZelDrvAreaDialog(const void *h, uintptr_t parent, uintptr_t,
                                          uintptr_t options) {
    return Send(h, ZM_AREA_DIALOG, parent, options);
}
// When the default handler gets this message it runs RunAbout, which answers 0 even if the dialog
// could not be shown.
ZEL_API int32_t ZEL_CALL ZelDrvAboutBox(const void *h, uintptr_t parent) {
    return Send(h, ZM_ABOUT_BOX, parent, 0);
}
ZEL_API int32_t ZEL_CALL ZelDrvConfigure(const void *h, uintptr_t parent) {
    return Send(h, ZM_CONFIGURE, parent, 0);
}
// A negative code such as -5 travels as 0xFFFFFFFB. No buffer size is sent, so the driver cannot
// learn from the message how much room there is.
ZEL_API int32_t ZEL_CALL ZelDrvGetString(const void *h, int32_t code, char *buffer) {
    return Send(h, ZM_GET_STRING, Word(static_cast<uint32_t>(code)), Address(buffer));
}
// Neither clears *child first nor checks it afterwards. A caller that must recognize a level that
// did not start has to do both, as StartLevel in zone_runner.cpp does.
ZEL_API int32_t ZEL_CALL ZelDrvStartStack(const void *h, ZelDrvHandle *child) {
    return Send(h, ZM_START_STACK, 0, Address(child));
}
// Here h is the handle that the stack start filled in, not the head of the pipe; RunZone chains
// its levels this way.
ZEL_API int32_t ZEL_CALL ZelDrvStartPage(const void *h, ZelDrvHandle *child) {
    return Send(h, ZM_START_PAGE, 0, Address(child));
}
// Takes the page's handle as h. The handle it fills in is the one that RunZone then sends the
// forward and data messages to.
ZEL_API int32_t ZEL_CALL ZelDrvStartZone(const void *h, ZelDrvHandle *child) {
    return Send(h, ZM_START_ZONE, 0, Address(child));
}
// Each end message goes to the handle of the level it ends. The zone runner ends them innermost
// first: zone, page, stack.
ZEL_API int32_t ZEL_CALL ZelDrvEndStack(const void *h) { return Send(h, ZM_END_STACK, 0, 0); }
ZEL_API int32_t ZEL_CALL ZelDrvEndPage(const void *h) { return Send(h, ZM_END_PAGE, 0, 0); }
ZEL_API int32_t ZEL_CALL ZelDrvEndZone(const void *h) { return Send(h, ZM_END_ZONE, 0, 0); }
ZEL_API int32_t ZEL_CALL ZelDrvGetType(const void *h, uint16_t *type) {
    return Send(h, ZM_GET_TYPE, 0, Address(type));
}
// The zone runner sends this once per zone, after ZM_FORWARD and before the first ZM_PUT_DATA.
ZEL_API int32_t ZEL_CALL ZelDrvStartData(const void *h) { return Send(h, ZM_START_DATA, 0, 0); }
// Both 16-bit values share p1, leaving p2 for the buffer. RunZone repeats this message until the
// answer is negative, and takes the end-of-zone answer as success.
ZEL_API int32_t ZEL_CALL ZelDrvPutData(const void *h, void *buffer, uint16_t b, uint16_t c) {
    return Send(h, ZM_PUT_DATA, ZEL_PACK(b, c), Address(buffer));
}
// Starts from a driver record instead of a handle, and so goes through ZelDrvSendDest rather than
// Send. The message and its packing match ZelDrvPutData, and a change to one must be made in both.
ZEL_API int32_t ZEL_CALL ZelDrvPutDataDest(const ZelDrvD *record, void *buffer, uint16_t b,
                                           uint16_t c) {
    return ZelDrvSendDest(record, ZM_PUT_DATA, ZEL_PACK(b, c), Address(buffer));
}
// The zone runner sends this same message with p1 at 0, that is, without naming a target.
ZEL_API int32_t ZEL_CALL ZelDrvForward(const void *h, const ZelDrvHandle *target) {
    return Send(h, ZM_FORWARD, Address(target), 0);
}
// Both arguments are already pointer-wide and pass through untouched, with no narrowing to 32
// bits.
ZEL_API int32_t ZEL_CALL ZelDrvPageLoaded(const void *h, uintptr_t a, uintptr_t b) {
    return Send(h, ZM_PAGE_LOADED, a, b);
}
// The parameter is unsigned, so 0xFFFF arrives as 65535 and not as -1.
ZEL_API int32_t ZEL_CALL ZelDrvSendGamma(const void *h, uint16_t a) {
    return Send(h, ZM_SEND_GAMMA, Word(a), 0);
}
ZEL_API int32_t ZEL_CALL ZelDrvSendDither(const void *h, uint16_t a) {
    return Send(h, ZM_SEND_DITHER, Word(a), 0);
}
// Only a is a 16-bit number here; b keeps its full pointer width, so it can carry an address.
ZEL_API int32_t ZEL_CALL ZelDrvReadGammaFile(const void *h, uint16_t a, uintptr_t b) {
    return Send(h, ZM_READ_GAMMA_FILE, Word(a), b);
}
ZEL_API int32_t ZEL_CALL ZelDrvReadDitherFile(const void *h, uint16_t a, uintptr_t b) {
    return Send(h, ZM_READ_DITHER_FILE, Word(a), b);
}
// The parameter is signed, so -1 arrives as 0xFFFFFFFF; declaring it uint16_t would turn that into
// 65535.
ZEL_API int32_t ZEL_CALL ZelDrvSendParams(const void *h, int16_t a, uintptr_t b) {
    return Send(h, ZM_SEND_PARAMS, Signed16(a), b);
}
// Has no message of its own: the driver cannot tell this call from ZelDrvSendParams.
ZEL_API int32_t ZEL_CALL ZelDrvSendParamsString(const void *h, int16_t a, uintptr_t b) {
    return ZelDrvSendParams(h, a, b);
}
// Extends a exactly as ZelDrvSendParams does, so a negative number given to both reaches the
// driver as the same word.
ZEL_API int32_t ZEL_CALL ZelDrvReadParams(const void *h, int16_t a, uintptr_t b) {
    return Send(h, ZM_READ_PARAMS, Signed16(a), b);
}
ZEL_API int32_t ZEL_CALL ZelDrvCreateIF(const void *h, uintptr_t a, uint16_t b) {
    return Send(h, ZM_CREATE_IF, a, Word(b));
}
ZEL_API int32_t ZEL_CALL ZelDrvOpenIF(const void *h) { return Send(h, ZM_OPEN_IF, 0, 0); }
ZEL_API int32_t ZEL_CALL ZelDrvCloseIF(const void *h) { return Send(h, ZM_CLOSE_IF, 0, 0); }
ZEL_API int32_t ZEL_CALL ZelDrvEjectPage(const void *h) { return Send(h, ZM_EJECT_PAGE, 0, 0); }
// The pointer-wide a fills p1, which moves the packed pair to p2, the other way round from
// ZelDrvPutData.
ZEL_API int32_t ZEL_CALL ZelDrvCalibrateDlg(const void *h, uintptr_t a, uint16_t b, uint16_t c) {
    return Send(h, ZM_CALIBRATE_DLG, a, ZEL_PACK(b, c));
}

// ---- Tags -------------------------------------------------------------------

ZEL_API int32_t ZEL_CALL ZelTagCreate(const void *h, uint32_t flags, uint16_t tag, uint16_t type) {
    // The 32-bit flags need p1 to themselves, so the tag goes in p2 beside its type. ZelTagDelete,
    // ZelTagGetLong and their like carry the tag in p1.
    return Send(h, ZM_TAG_CREATE, Word(flags), ZEL_PACK(tag, type));
}
ZEL_API int32_t ZEL_CALL ZelTagDelete(const void *h, uint16_t tag) {
    return Send(h, ZM_TAG_DELETE, Word(tag), 0);
}
ZEL_API int32_t ZEL_CALL ZelTagSetDefault(const void *h, uint16_t tag) {
    return Send(h, ZM_TAG_SET_DEFAULT, Word(tag), 0);
}
ZEL_API int32_t ZEL_CALL ZelTagCheck(const void *h, uint16_t tag) {
    return Send(h, ZM_TAG_CHECK, Word(tag), 0);
}
// AreaDialog sends this once with tag 0 before it shows its fields, and later either flushes or
// restores with tag 0, so the three messages work as a set.
ZEL_API int32_t ZEL_CALL ZelTagSaveValue(const void *h, uint16_t tag) {
    return Send(h, ZM_TAG_SAVE_VALUE, Word(tag), 0);
}
// The closing step when AreaDialog accepts the user's changes; it follows the last ZelTagSetLong.
ZEL_API int32_t ZEL_CALL ZelTagFlushValue(const void *h, uint16_t tag) {
    return Send(h, ZM_TAG_FLUSH_VALUE, Word(tag), 0);
}
// The other way out: AreaDialog sends this on Cancel, after fields may already have been written
// to the driver as the user left them.
ZEL_API int32_t ZEL_CALL ZelTagRestoreValue(const void *h, uint16_t tag) {
    return Send(h, ZM_TAG_RESTORE_VALUE, Word(tag), 0);
}
// The tag and index are packed in that order, and the result is written through p2; the return
// value is only the status.
ZEL_API int32_t ZEL_CALL ZelTagGetLong(const void *h, uint16_t tag, uint16_t index, int32_t *value) {
    return Send(h, ZM_TAG_GET_LONG, ZEL_PACK(tag, index), Address(value));
}
ZEL_API int32_t ZEL_CALL ZelTagGetRational(const void *h, uint16_t tag, uint16_t index,
                                           int32_t *pair) {
    return Send(h, ZM_TAG_GET_RATIONAL, ZEL_PACK(tag, index), Address(pair));
}
// The size takes the half of p1 that holds the index in ZelTagGetLong. Being 16 bits wide, it
// cannot announce more than 65535.
ZEL_API int32_t ZEL_CALL ZelTagGetAscii(const void *h, uint16_t tag, uint16_t size, char *buffer) {
    return Send(h, ZM_TAG_GET_ASCII, ZEL_PACK(tag, size), Address(buffer));
}
// The default getters pack their arguments like the plain ones and differ only in the message
// number.
ZEL_API int32_t ZEL_CALL ZelTagGetLongDefault(const void *h, uint16_t tag, uint16_t index,
                                              int32_t *value) {
    return Send(h, ZM_TAG_GET_LONG_DEFAULT, ZEL_PACK(tag, index), Address(value));
}
ZEL_API int32_t ZEL_CALL ZelTagGetRationalDefault(const void *h, uint16_t tag, uint16_t index,
                                                  int32_t *pair) {
    return Send(h, ZM_TAG_GET_RATIONAL_DEFAULT, ZEL_PACK(tag, index), Address(pair));
}
ZEL_API int32_t ZEL_CALL ZelTagGetAsciiDefault(const void *h, uint16_t tag, uint16_t size,
                                               char *buffer) {
    return Send(h, ZM_TAG_GET_ASCII_DEFAULT, ZEL_PACK(tag, size), Address(buffer));
}
// The value itself travels, in the low 32 bits: -1 arrives as 0xFFFFFFFF, and a receiver must
// narrow it to int32_t before comparing or extending it.
ZEL_API int32_t ZEL_CALL ZelTagSetLong(const void *h, uint16_t tag, uint16_t index, int32_t value) {
    return Send(h, ZM_TAG_SET_LONG, ZEL_PACK(tag, index), Word(static_cast<uint32_t>(value)));
}
// Unlike ZelTagSetLong, this passes an address, so pair must point to readable memory during the
// call.
ZEL_API int32_t ZEL_CALL ZelTagSetRational(const void *h, uint16_t tag, uint16_t index,
                                           const int32_t *pair) {
    return Send(h, ZM_TAG_SET_RATIONAL, ZEL_PACK(tag, index), Address(pair));
}
// The values come as a bare uintptr_t, so the compiler cannot check their element type. Only the
// choice of the long, short or byte message tells the driver how wide they are.
ZEL_API int32_t ZEL_CALL ZelTagSetLongMany(const void *h, uint16_t tag, uint16_t count,
                                           uintptr_t values) {
    return Send(h, ZM_TAG_SET_LONG_MANY, ZEL_PACK(tag, count), values);
}
ZEL_API int32_t ZEL_CALL ZelTagSetShortMany(const void *h, uint16_t tag, uint16_t count,
                                            uintptr_t values) {
    return Send(h, ZM_TAG_SET_SHORT_MANY, ZEL_PACK(tag, count), values);
}
ZEL_API int32_t ZEL_CALL ZelTagSetByteMany(const void *h, uint16_t tag, uint16_t count,
                                           uintptr_t values) {
    return Send(h, ZM_TAG_SET_BYTE_MANY, ZEL_PACK(tag, count), values);
}
// The result is a single pointer-wide word, not an int32_t; a smaller variable behind value would
// be overrun on a 64-bit platform.
ZEL_API int32_t ZEL_CALL ZelTagGetLongMany(const void *h, uint16_t tag, uint16_t count,
                                           uintptr_t *value) {
    return Send(h, ZM_TAG_GET_LONG_MANY, ZEL_PACK(tag, count), Address(value));
}
ZEL_API int32_t ZEL_CALL ZelTagGetAffect(const void *h, uint16_t tag, uint16_t index,
                                         uint16_t *affected) {
    return Send(h, ZM_TAG_GET_AFFECT, ZEL_PACK(tag, index), Address(affected));
}
// The new state goes by value in p2, whereas ZelTagGetAffect passes an address there.
ZEL_API int32_t ZEL_CALL ZelTagSetAffect(const void *h, uint16_t tag, uint16_t index,
                                         uint16_t affected) {
    return Send(h, ZM_TAG_SET_AFFECT, ZEL_PACK(tag, index), Word(affected));
}
ZEL_API int32_t ZEL_CALL ZelTagSetAffectCount(const void *h, uint16_t tag, uint16_t count) {
    return Send(h, ZM_TAG_SET_AFFECT_COUNT, ZEL_PACK(tag, count), 0);
}
ZEL_API int32_t ZEL_CALL ZelTagGetLength(const void *h, uint16_t tag, uint32_t *length) {
    return Send(h, ZM_TAG_GET_LENGTH, Word(tag), Address(length));
}
ZEL_API int32_t ZEL_CALL ZelTagGetLengthDefault(const void *h, uint16_t tag, uint32_t *length) {
    return Send(h, ZM_TAG_GET_LENGTH_DEFAULT, Word(tag), Address(length));
}
// A 32-bit length cannot share a word with the tag as the 16-bit counts do, so it has p2 to itself
// and 70000 arrives whole.
ZEL_API int32_t ZEL_CALL ZelTagSetLength(const void *h, uint16_t tag, uint32_t length) {
    return Send(h, ZM_TAG_SET_LENGTH, Word(tag), Word(length));
}
// No length goes with the text, so the message itself gives the receiver only its starting
// address.
ZEL_API int32_t ZEL_CALL ZelTagSetAscii(const void *h, uint16_t tag, const char *text) {
    return Send(h, ZM_TAG_SET_ASCII, Word(tag), Address(text));
}
ZEL_API int32_t ZEL_CALL ZelTagGetFlags(const void *h, uint16_t tag, uint32_t *flags) {
    return Send(h, ZM_TAG_GET_FLAGS, Word(tag), Address(flags));
}
ZEL_API int32_t ZEL_CALL ZelTagGetType(const void *h, uint16_t tag, uint16_t *type) {
    return Send(h, ZM_TAG_GET_TYPE, Word(tag), Address(type));
}
ZEL_API int32_t ZEL_CALL ZelTagGetAffectCount(const void *h, uint16_t tag, uint16_t *count) {
    return Send(h, ZM_TAG_GET_AFFECT_COUNT, Word(tag), Address(count));
}
ZEL_API int32_t ZEL_CALL ZelTagSaveFile(const void *h, const char *section, const char *file) {
    return Send(h, ZM_TAG_SAVE_FILE, Address(section), Address(file));
}
ZEL_API int32_t ZEL_CALL ZelTagRestoreFile(const void *h, const char *section, const char *file) {
    return Send(h, ZM_TAG_RESTORE_FILE, Address(section), Address(file));
}
// A function pointer needs the explicit reinterpret_cast. The context is passed along unread, and
// must outlive the call at least.
ZEL_API int32_t ZEL_CALL ZelTagSaveFileEx(const void *h, ZelTagWriter writer, void *context) {
    return Send(h, ZM_TAG_SAVE_FILE_EX, reinterpret_cast<uintptr_t>(writer), Address(context));
}
ZEL_API int32_t ZEL_CALL ZelTagRestoreFileEx(const void *h, ZelTagReader reader, void *context) {
    return Send(h, ZM_TAG_RESTORE_FILE_EX, reinterpret_cast<uintptr_t>(reader), Address(context));
}

// ---- Choices ----------------------------------------------------------------

ZEL_API int32_t ZEL_CALL ZelChoiceCreate1(const void *h, uint32_t flags, uint16_t type,
                                          uint16_t count) {
    return Send(h, ZM_CHOICE_CREATE1, Word(flags), ZEL_PACK(type, count));
}
// Three 16-bit values do not fit one packed pair: id and tag share p1, and next goes alone in p2.
ZEL_API int32_t ZEL_CALL ZelChoiceCreate2(const void *h, uint16_t id, uint16_t tag, uint16_t next) {
    return Send(h, ZM_CHOICE_CREATE2, ZEL_PACK(id, tag), Word(next));
}
ZEL_API int32_t ZEL_CALL ZelChoiceSetNext(const void *h, uint16_t id, uint16_t index,
                                          uint16_t branch) {
    return Send(h, ZM_CHOICE_SET_NEXT, ZEL_PACK(id, index), Word(branch));
}
// The message names no id or tag, so a caller cannot use it to pick out a single choice.
ZEL_API int32_t ZEL_CALL ZelChoiceDelete(const void *h) { return Send(h, ZM_CHOICE_DELETE, 0, 0); }
ZEL_API int32_t ZEL_CALL ZelChoiceMaxID(const void *h, uint16_t *id) {
    return Send(h, ZM_CHOICE_MAX_ID, 0, Address(id));
}
// The getters from here on are addressed by tag, while the setters below take an id. Both are
// uint16_t, so mixing them up compiles without complaint.
ZEL_API int32_t ZEL_CALL ZelChoiceGetCount(const void *h, uint16_t tag, uint16_t *count) {
    return Send(h, ZM_CHOICE_GET_COUNT, Word(tag), Address(count));
}
ZEL_API int32_t ZEL_CALL ZelChoiceGetFlags(const void *h, uint16_t tag, uint32_t *flags) {
    return Send(h, ZM_CHOICE_GET_FLAGS, Word(tag), Address(flags));
}
ZEL_API int32_t ZEL_CALL ZelChoiceGetLong(const void *h, uint16_t tag, uint16_t index,
                                          int32_t *value) {
    return Send(h, ZM_CHOICE_GET_LONG, ZEL_PACK(tag, index), Address(value));
}
ZEL_API int32_t ZEL_CALL ZelChoiceGetRational(const void *h, uint16_t tag, uint16_t index,
                                              int32_t *pair) {
    return Send(h, ZM_CHOICE_GET_RATIONAL, ZEL_PACK(tag, index), Address(pair));
}
// The index takes the place where ZelTagGetAscii sends a size, so the driver is not told how large
// buffer is. ZelChoiceGetAsciiLen asks for the length with the same tag and index.
ZEL_API int32_t ZEL_CALL ZelChoiceGetAscii(const void *h, uint16_t tag, uint16_t index,
                                           char *buffer) {
    return Send(h, ZM_CHOICE_GET_ASCII, ZEL_PACK(tag, index), Address(buffer));
}
ZEL_API int32_t ZEL_CALL ZelChoiceGetAsciiLen(const void *h, uint16_t tag, uint16_t index,
                                              uint16_t *length) {
    return Send(h, ZM_CHOICE_GET_ASCII_LEN, ZEL_PACK(tag, index), Address(length));
}
// Sends the number by value in the low 32 bits, as ZelTagSetLong does, but under a choice id.
ZEL_API int32_t ZEL_CALL ZelChoiceSetLong(const void *h, uint16_t id, uint16_t index,
                                          int32_t value) {
    return Send(h, ZM_CHOICE_SET_LONG, ZEL_PACK(id, index), Word(static_cast<uint32_t>(value)));
}
ZEL_API int32_t ZEL_CALL ZelChoiceSetRational(const void *h, uint16_t id, uint16_t index,
                                              const int32_t *pair) {
    return Send(h, ZM_CHOICE_SET_RATIONAL, ZEL_PACK(id, index), Address(pair));
}
// Only the text's address is sent, with no length beside it.
ZEL_API int32_t ZEL_CALL ZelChoiceSetAscii(const void *h, uint16_t id, uint16_t index,
                                           const char *text) {
    return Send(h, ZM_CHOICE_SET_ASCII, ZEL_PACK(id, index), Address(text));
}
