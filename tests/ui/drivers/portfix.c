/*
 * A scanner with installation settings for the configure dialog: its
 * model "Port One" publishes one list (tag 0x601, the port), "Port Two"
 * two (and tag 0x602, the interface card), as tag 0x600's choices label
 * them. The current port is "USB", listed after "USB 2.0".
 */
#include <zel/zel.h>

#include <string.h>

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 0);
ZEL_TEXT(128, "PORTFIX Version 1.0");
ZEL_TEXT(129, "Port Fixture Scanner");
ZEL_TEXT(130, "(C) Port Fixture Makers");
ZEL_TEXT(150, "Port One");
ZEL_TEXT(151, "Port Two");
ZEL_TEXT(6097, ZEL_VERSION_STAMP);

static int32_t TextChoices(ZelDrvD *record, uint16_t id, uint16_t tag, const char *const *texts, uint16_t count,
                           const char *current) {
    int32_t r = ZelTagCreate(record, 0, tag, ZEL_TYPE_ASCII);
    if (r == 0 && current) r = ZelTagSetAscii(record, tag, current);
    if (r == 0) r = ZelChoiceCreate1(record, ZEL_CHOICE_LIST, ZEL_TYPE_ASCII, count);
    if (r == 0) r = ZelChoiceCreate2(record, id, tag, (uint16_t)(id + 1));
    for (uint16_t i = 0; r == 0 && i < count; ++i) r = ZelChoiceSetAscii(record, id, i, texts[i]);
    return r;
}

static int32_t SetModel(ZelDrvD *record, const char *model) {
    static const char *const kTwo[] = {"Scanner Port:", "Interface Card:"};
    static const char *const kPorts[] = {"LPT1", "LPT2", "USB 2.0", "USB"};
    static const char *const kCards[] = {"ISA card", "PCI card"};
    int two = model && strcmp(model, "Port Two") == 0;
    int32_t r = TextChoices(record, 1, 0x600, kTwo, two ? 2 : 1, NULL);
    if (r == 0) r = TextChoices(record, 2, 0x601, kPorts, 4, "USB");
    if (r == 0 && two) r = TextChoices(record, 3, 0x602, kCards, 2, "PCI card");
    return r;
}

ZEL_API int32_t ZEL_CALL ZelMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_GET_INSTANCE:
        *(const void **)p2 = ZEL_MODULE_INSTANCE;
        return 0;
    case ZM_SET_MODEL:
        return SetModel(record, (const char *)p1);
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}
