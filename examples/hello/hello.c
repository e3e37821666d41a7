/*
 * hello.zln - the smallest complete scanner driver: one model that scans a
 * gray ramp of a fixed size. It shows what every driver does:
 *   - declare its texts (display name, model names, the library version it
 *     needs) with the resource macros;
 *   - create its tags once its record exists (ZM_OPEN);
 *   - keep per-zone state in the zone record's private area (ZM_ZONE_EXTRA);
 *   - answer a pull (ZM_PUT_DATA on its zone record) by filling the buffer,
 *     sending the bytes on to the next driver, and ending the zone with
 *     ZERR_END_OF_ZONE;
 *   - pass every other message to the library's default handler.
 */
#include <string.h>

#include <zel/zel.h>

ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 0);
ZEL_TEXT(ZEL_TEXT_VERSION, "HELLO Version 1.0");
ZEL_TEXT(ZEL_TEXT_DISPLAY_NAME, "Hello Scanner");
ZEL_TEXT(ZEL_TEXT_FIRST_MODEL, "Hello Ramp");
ZEL_TEXT(ZEL_TEXT_VERSION_STAMP, ZEL_VERSION_STAMP);

enum { WIDTH = 256, LENGTH = 100 };

/* Private area of a zone record. */
typedef struct {
    int32_t rowsLeft;
} Zone;

static int32_t CreateTags(ZelDrvD *record) {
    static const int32_t dpi[2] = {100, 1};
    int32_t status = 0;
    if (!status) status = ZelTagCreate(record, 0, ZEL_TAG_IMAGE_WIDTH, ZEL_TYPE_LONG);
    if (!status) status = ZelTagSetLong(record, ZEL_TAG_IMAGE_WIDTH, 0, WIDTH);
    if (!status) status = ZelTagCreate(record, 0, ZEL_TAG_IMAGE_LENGTH, ZEL_TYPE_LONG);
    if (!status) status = ZelTagSetLong(record, ZEL_TAG_IMAGE_LENGTH, 0, LENGTH);
    if (!status) status = ZelTagCreate(record, 0, ZEL_TAG_SAMPLES_PER_PIXEL, ZEL_TYPE_LONG);
    if (!status) status = ZelTagSetLong(record, ZEL_TAG_SAMPLES_PER_PIXEL, 0, 1);
    if (!status) status = ZelTagCreate(record, 0, ZEL_TAG_BITS_PER_SAMPLE, ZEL_TYPE_LONG);
    if (!status) status = ZelTagSetLong(record, ZEL_TAG_BITS_PER_SAMPLE, 0, 8);
    if (!status) status = ZelTagCreate(record, 0, ZEL_TAG_X_RESOLUTION, ZEL_TYPE_RATIONAL);
    if (!status) status = ZelTagSetRational(record, ZEL_TAG_X_RESOLUTION, 0, dpi);
    if (!status) status = ZelTagCreate(record, 0, ZEL_TAG_Y_RESOLUTION, ZEL_TYPE_RATIONAL);
    if (!status) status = ZelTagSetRational(record, ZEL_TAG_Y_RESOLUTION, 0, dpi);
    /* A set that changes nothing answers ZERR_TAG_UNCHANGED at the store;
     * through the default handler every set above answers 0. */
    return status;
}

/* Fills at most size bytes with whole rows of the ramp and sends them on. */
static int32_t Pull(ZelDrvD *zone, Zone *state, unsigned char *buffer, uint16_t size) {
    int32_t rows = size / WIDTH;
    if (state->rowsLeft == 0) return ZERR_END_OF_ZONE;
    if (rows == 0) return ZERR_BAD_PARAM; /* the buffer cannot hold one row */
    if (rows > state->rowsLeft) rows = state->rowsLeft;
    for (int32_t r = 0; r < rows; ++r)
        for (int x = 0; x < WIDTH; ++x) buffer[r * WIDTH + x] = (unsigned char)x;
    state->rowsLeft -= rows;
    return ZelDrvPutDataDest(zone, buffer, (uint16_t)(rows * WIDTH), 0);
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
    case ZM_ZONE_STARTED: {
        Zone *state = (Zone *)ZelDrvDPrivate(record);
        state->rowsLeft = LENGTH;
        break; /* the default passes the start down the pipe */
    }
    case ZM_PUT_DATA:
        if (record->wType == ZEL_RECORD_ZONE) {
            Zone *state = (Zone *)ZelDrvDPrivate(record);
            return Pull(record, state, (unsigned char *)p2, ZEL_LOWORD(p1));
        }
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}
