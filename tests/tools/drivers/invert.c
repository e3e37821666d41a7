/*
 * invert.zln - an image filter for zelscan's pipe tests: every byte that
 * reaches its zone goes on inverted (bitwise not), so that a page scanned
 * through it is the negative of the page scanned without it. It creates
 * the geometry tags so that the settings forwarded down the pipe pass
 * through it to the drivers behind it.
 */
#include <zel/zel.h>

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 0);
ZEL_TEXT(ZEL_TEXT_VERSION, "INVERT Version 1.0");
ZEL_TEXT(ZEL_TEXT_DISPLAY_NAME, "Invert Filter");
ZEL_TEXT(ZEL_TEXT_FIRST_MODEL, "+Invert");
ZEL_TEXT(ZEL_TEXT_VERSION_STAMP, ZEL_VERSION_STAMP);

/* Private area of a zone record: where the inverted bytes are made. */
typedef struct {
    unsigned char bytes[0xFFFF];
} Zone;

static int32_t CreateTags(ZelDrvD *record) {
    static const uint16_t longs[] = {ZEL_TAG_IMAGE_WIDTH, ZEL_TAG_IMAGE_LENGTH,
                                     ZEL_TAG_SAMPLES_PER_PIXEL, ZEL_TAG_BITS_PER_SAMPLE};
    int32_t status = 0;
    for (unsigned i = 0; i < sizeof longs / sizeof longs[0] && status == 0; ++i)
        status = ZelTagCreate(record, 0, longs[i], ZEL_TYPE_LONG);
    if (status == 0) status = ZelTagCreate(record, 0, ZEL_TAG_X_RESOLUTION, ZEL_TYPE_RATIONAL);
    if (status == 0) status = ZelTagCreate(record, 0, ZEL_TAG_Y_RESOLUTION, ZEL_TYPE_RATIONAL);
    return status;
}

ZEL_API int32_t ZEL_CALL ZelMain(ZelDrvD *record, uint32_t message, uintptr_t p1, uintptr_t p2) {
    switch (ZM_MESSAGE(message)) {
    case ZM_GET_INSTANCE:
        *(const void **)p2 = ZEL_MODULE_INSTANCE;
        return 0;
    case ZM_OPEN:
        return CreateTags(record);
    case ZM_ZONE_EXTRA:
        return (int32_t)sizeof(Zone);
    case ZM_PUT_DATA:
        if (record->wType == ZEL_RECORD_ZONE) {
            Zone *zone = (Zone *)ZelDrvDPrivate(record);
            const unsigned char *in = (const unsigned char *)p2;
            uint16_t count = ZEL_LOWORD(p1);
            for (uint16_t i = 0; i < count; ++i) zone->bytes[i] = (unsigned char)~in[i];
            return ZelDrvPutDataDest(record, zone->bytes, count, 0);
        }
        break;
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}
