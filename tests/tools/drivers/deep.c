/*
 * deep.zln - a scanner of 8 and 16 bits a sample, for the tests of deep
 * gray and colour through zelscan and libsane-zel. Its page is 64 x 32
 * pixels at 100 dpi; sample c of pixel (x, y) is (x * 1024 + y * 8 + c *
 * 300) & 0xFFFF in 16 bits (in the machine's byte order, as the pipe
 * carries them), its high byte in 8 bits. SamplesPerPixel is 1 or 3,
 * BitsPerSample 8 or 16.
 */
#include <zel/zel.h>

/* A scanner module whose ZelMain answers the driver's messages: opening a record creates its tags
   and choice lists, and each data pull on a zone computes one row and sends it to the zone's
   destination. The zone's private area holds the only state, a row counter and a row buffer, so
   the counter alone decides when the page ends. Messages not handled here go to ZelDrvDefault2. */
ZEL_MODULE_RESOURCES();
ZEL_FILE_VERSION(1, 0, 0, 0);
ZEL_TEXT(ZEL_TEXT_VERSION, "DEEP Version 1.0");
ZEL_TEXT(ZEL_TEXT_DISPLAY_NAME, "Deep Scanner");
ZEL_TEXT(ZEL_TEXT_FIRST_MODEL, "Deep Ramp");
ZEL_TEXT(ZEL_TEXT_VERSION_STAMP, ZEL_VERSION_STAMP);

enum { WIDTH = 64, LENGTH = 32 };

typedef struct {
    int32_t rowsSent;
    /* Room for the largest row: 64 pixels of 3 samples at 2 bytes each, 384 bytes. */
    unsigned char row[WIDTH * 3 * 2];
} Zone;

/* Each call runs only while r is still 0, so the first failure is what the caller gets and the
   later steps are skipped. */
static int32_t List(ZelDrvD *record, uint16_t id, uint16_t tag, int32_t a, int32_t b) {
    int32_t r = ZelChoiceCreate1(record, ZEL_CHOICE_LIST, ZEL_TYPE_LONG, 2);
    if (r == 0) r = ZelChoiceCreate2(record, id, tag, (uint16_t)(id + 1));
    if (r == 0) r = ZelChoiceSetLong(record, id, 0, a);
    if (r == 0) r = ZelChoiceSetLong(record, id, 1, b);
    return r;
}

/* A tag is created before its value is set, and both lists come after the tags they refer to. The
   first nonzero status ends the chain. */
static int32_t CreateTags(ZelDrvD *record) {
    static const int32_t dpi[2] = {100, 1};
    static const struct {
        uint16_t tag;
        int32_t value;
    } longs[] = {{ZEL_TAG_IMAGE_WIDTH, WIDTH}, {ZEL_TAG_IMAGE_LENGTH, LENGTH}, {ZEL_TAG_SAMPLES_PER_PIXEL, 1},
                 {ZEL_TAG_BITS_PER_SAMPLE, 16}};
    int32_t status = 0;
    for (unsigned i = 0; i < sizeof longs / sizeof longs[0] && status == 0; ++i) {
        status = ZelTagCreate(record, 0, longs[i].tag, ZEL_TYPE_LONG);
        if (status == 0) status = ZelTagSetLong(record, longs[i].tag, 0, longs[i].value);
    }
    if (status == 0) status = ZelTagCreate(record, 0, ZEL_TAG_X_RESOLUTION, ZEL_TYPE_RATIONAL);
    if (status == 0) status = ZelTagSetRational(record, ZEL_TAG_X_RESOLUTION, 0, dpi);
    if (status == 0) status = ZelTagCreate(record, 0, ZEL_TAG_Y_RESOLUTION, ZEL_TYPE_RATIONAL);
    if (status == 0) status = ZelTagSetRational(record, ZEL_TAG_Y_RESOLUTION, 0, dpi);
    if (status == 0) status = List(record, 1, ZEL_TAG_SAMPLES_PER_PIXEL, 1, 3);
    if (status == 0) status = List(record, 2, ZEL_TAG_BITS_PER_SAMPLE, 8, 16);
    return status;
}

/* Samples and bits are read again on each pull, starting from the values CreateTags gives them. */
static int32_t Pull(ZelDrvD *zone, Zone *state) {
    int32_t samples = 1, bits = 16;
    ZelTagGetLong(zone, ZEL_TAG_SAMPLES_PER_PIXEL, 0, &samples);
    ZelTagGetLong(zone, ZEL_TAG_BITS_PER_SAMPLE, 0, &bits);
    if (state->rowsSent >= LENGTH) return ZERR_END_OF_ZONE;
    const int32_t y = state->rowsSent;
    uint16_t count = 0;
    for (int32_t x = 0; x < WIDTH; ++x)
        for (int32_t c = 0; c < samples; ++c) {
            /* For x = 1, y = 2, c = 1 this is 1024 + 16 + 300 = 1340, 0x053C, or 0x05 in 8 bits.
               The largest value, 65360, still fits 16 bits, so the ramp does not wrap. */
            const uint16_t v = (uint16_t)((x * 1024 + y * 8 + c * 300) & 0xFFFF);
            if (bits == 16) {
                uint16_t *at = (uint16_t *)(void *)(state->row + count);
                *at = v;
                count += 2;
            } else {
                state->row[count++] = (unsigned char)(v >> 8);
            }
        }
    state->rowsSent++;
    return ZelDrvPutDataDest(zone, state->row, count, 0);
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
        /* Only a zone record is treated as having a Zone behind it; other records take the default
           path. */
        if (record->wType == ZEL_RECORD_ZONE) return Pull(record, (Zone *)ZelDrvDPrivate(record));
        break;
    default:
        break;
    }
    return ZelDrvDefault2(record, message, p1, p2);
}
