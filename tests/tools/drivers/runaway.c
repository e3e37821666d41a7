/*
 * runaway.zln - a scanner that breaks the data rules, for zelscan's tests
 * of what it does with such a driver. It scans a page of 16 x 4 gray
 * pixels; its local tag 0x700 chooses how it misbehaves:
 *   0  answers every pull with 0 and never sends a byte;
 *   1  sends the page, then answers every pull with 0 and never ends it;
 *   2  sends twice as many rows as the page has;
 *   3  sends half the rows and ends the zone.
 * The environment's RUNAWAY_BEHAVIOUR gives the tag's first value, for
 * programs that cannot set the tag (a SANE front end).
 */
#include <stdlib.h>
#include <zel/zel.h>

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 0);
ZEL_TEXT(ZEL_TEXT_VERSION, "RUNAWAY Version 1.0");
ZEL_TEXT(ZEL_TEXT_DISPLAY_NAME, "Runaway Scanner");
ZEL_TEXT(ZEL_TEXT_FIRST_MODEL, "Runaway");
ZEL_TEXT(ZEL_TEXT_VERSION_STAMP, ZEL_VERSION_STAMP);

enum { WIDTH = 16, LENGTH = 4, TAG_BEHAVIOUR = 0x700 };

typedef struct {
    int32_t rowsSent;
} Zone;

static int32_t CreateTags(ZelDrvD *record) {
    static const int32_t dpi[2] = {72, 1};
    static const struct {
        uint16_t tag;
        int32_t value;
    } longs[] = {{ZEL_TAG_IMAGE_WIDTH, WIDTH}, {ZEL_TAG_IMAGE_LENGTH, LENGTH}, {ZEL_TAG_SAMPLES_PER_PIXEL, 1},
                 {ZEL_TAG_BITS_PER_SAMPLE, 8}, {TAG_BEHAVIOUR, 0}};
    int32_t status = 0;
    for (unsigned i = 0; i < sizeof longs / sizeof longs[0] && status == 0; ++i) {
        status = ZelTagCreate(record, 0, longs[i].tag, ZEL_TYPE_LONG);
        int32_t value = longs[i].value;
        const char *behaviour = getenv("RUNAWAY_BEHAVIOUR");
        if (longs[i].tag == TAG_BEHAVIOUR && behaviour) value = atoi(behaviour);
        if (status == 0) status = ZelTagSetLong(record, longs[i].tag, 0, value);
    }
    if (status == 0) status = ZelTagCreate(record, 0, ZEL_TAG_X_RESOLUTION, ZEL_TYPE_RATIONAL);
    if (status == 0) status = ZelTagSetRational(record, ZEL_TAG_X_RESOLUTION, 0, dpi);
    if (status == 0) status = ZelTagCreate(record, 0, ZEL_TAG_Y_RESOLUTION, ZEL_TYPE_RATIONAL);
    if (status == 0) status = ZelTagSetRational(record, ZEL_TAG_Y_RESOLUTION, 0, dpi);
    return status;
}

static int32_t Pull(ZelDrvD *zone, Zone *state, unsigned char *buffer, uint16_t size) {
    int32_t behaviour = 0;
    ZelTagGetLong(zone, TAG_BEHAVIOUR, 0, &behaviour);
    const int32_t rows = behaviour == 2 ? 2 * LENGTH : behaviour == 3 ? LENGTH / 2 : LENGTH;
    if (behaviour == 0) return 0;
    if (state->rowsSent >= rows) return behaviour == 1 ? 0 : ZERR_END_OF_ZONE;
    if (size < WIDTH) return ZERR_BAD_PARAM;
    for (int x = 0; x < WIDTH; ++x) buffer[x] = (unsigned char)(x * 16);
    state->rowsSent++;
    return ZelDrvPutDataDest(zone, buffer, WIDTH, 0);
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
        if (record->wType == ZEL_RECORD_ZONE)
            return Pull(record, (Zone *)ZelDrvDPrivate(record), (unsigned char *)p2,
                        ZEL_LOWORD(p1));
        break;
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}
