/* The public headers compile as C11 and are usable from C. */
#include <zel/zel.h>

/* Returns 0 when every check holds, otherwise the number, 1 to 4, of the first that failed. */
int ZelUmbrellaFromC(void) {
    ZelDrvHandle handle = {0};
    ZelDrvD *record = 0;
    char text[ZEL_TEXT_SIZE];
    int32_t status = ZelDrvDCreate(&record, 8);
    if (status != 0) return 1;
    handle.lpfnProc = 0;
    handle.Self = record;
    *ZelDrvDwType(record) = ZEL_RECORD_ZONE;
    /* The first argument fills the low half, the second the high half. */
    if (ZEL_PACK(0x10, 0x2) != 0x00020010u) return 2;
    if (ZelErrorNumber((int32_t)0xEE6C0007u) != ZERR_NO_MEMORY) return 3;
    if (ZelDrvGetError(0, 0, ZERR_NO_MEMORY, text, sizeof text) != 18) return 4;
    ZelDrvDFree(handle.Self);
    return 0;
}
