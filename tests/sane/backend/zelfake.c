/*
 * A SANE backend for the tests of the SANE bridge: one device, "zelfake:0",
 * with the options that SANE's own test backend lacks (separate x and y
 * resolutions from word lists that shrink in colour, brightness as a fixed
 * percentage, contrast in steps of 5, the area in millimetres without
 * steps) and a drawing that differs in every pixel. Lines carry padding
 * bytes of 0xAA after the image bytes, which a front end must drop.
 *
 * Environment, read when a call is made:
 *   ZEL_FAKE_SANE_HANG     "open", "start", "read" or "control": that call
 *                          waits until the file ZEL_FAKE_SANE_RELEASE is
 *                          gone (at most 30 seconds)
 *   ZEL_FAKE_SANE_SHEETS   pages in the feeder (source "ADF"), default 2
 *   ZEL_FAKE_SANE_NONBLOCKING  "1": non-blocking reads are offered and
 *                          required (a read without them fails), and every
 *                          other read has no data yet; "select": the same,
 *                          with a select fd that is readable when data is
 *                          there
 */
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

/* These are the SANE option numbers, and they index both descriptors and values. The four area
   corners must stay next to each other, because set_up walks from OPT_TL_X to OPT_BR_Y to give
   them their ranges. OPT_LAST is the number of options, and set_up stores it as the value of
   option 0. The texts of the mode and the source are kept in their own buffers, not in values. */
enum {
    OPT_COUNT, OPT_MODE, OPT_X_RESOLUTION, OPT_Y_RESOLUTION, OPT_BRIGHTNESS, OPT_CONTRAST,
    OPT_TL_X, OPT_TL_Y, OPT_BR_X, OPT_BR_Y, OPT_SOURCE, OPT_LAST
};

/* The list ends with NULL, which stops the search in control_option. A matching entry is copied
   into the 16-byte mode buffer, so a longer name needs a larger buffer. */
static SANE_String_Const modes[] = {SANE_VALUE_SCAN_MODE_LINEART, SANE_VALUE_SCAN_MODE_GRAY,
                                    SANE_VALUE_SCAN_MODE_COLOR, NULL};
static SANE_String_Const sources[] = {"Flatbed", "ADF", NULL};
/* The first word of a SANE word list is the number of entries after it, not a resolution, and must
   change whenever an entry is added or removed. */
static SANE_Word gray_resolutions[] = {4, 75, 150, 300, 600};
static SANE_Word colour_resolutions[] = {3, 75, 150, 300};
/* Fixed options hold 16.16 numbers, so bounds and step need SANE_FIX; the contrast range below is
   in plain integers. */
static const SANE_Range brightness_range = {SANE_FIX(-100), SANE_FIX(100), SANE_FIX(1)};
static const SANE_Range contrast_range = {-100, 100, 5};
/* A step of 0 means no quantization: clamp_range then only limits the value. */
static const SANE_Range x_range = {0, SANE_FIX(215.9), 0};
static const SANE_Range y_range = {0, SANE_FIX(297.0), 0};

static SANE_Option_Descriptor descriptors[OPT_LAST];
static char mode[16];
static char source[16];
static SANE_Word values[OPT_LAST];
static int is_open, scanning, pages_fed;
/* The frame is recomputed from the options while no scan runs and stays as it is during one;
   byte_at and frame_size rely on that. */
static SANE_Parameters frame;
static long long frame_offset, frame_size;
/* The pipe behind the select fd: wake[0] goes to the front end, wake[1] is written by a read that
   has no data. -1 means that no pipe is open. */
static int non_blocking, reads, wake[2] = {-1, -1};

static SANE_Device device = {"0", "ZEL", "Fixture", "virtual device"};
static const SANE_Device *device_list[] = {&device, NULL};

/* Waits in 3000 steps of 10 ms while the release file exists. Without ZEL_FAKE_SANE_RELEASE, or
   when its file is not there, the call goes on at once. */
static void hang_if(const char *call) {
    const char *hang = getenv("ZEL_FAKE_SANE_HANG");
    const char *release = getenv("ZEL_FAKE_SANE_RELEASE");
    if (!hang || strcmp(hang, call) != 0 || !release) return;
    for (int i = 0; i < 3000 && access(release, F_OK) == 0; ++i) {
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
}

/* Fills in what the settable options share. The strings are kept by pointer and so must outlive
   the descriptors. The size is one word, which string options must replace with the size of their
   buffer. */
static void describe(int i, const char *name, SANE_Value_Type type, SANE_Unit unit) {
    descriptors[i].name = name;
    descriptors[i].title = name;
    descriptors[i].desc = name;
    descriptors[i].type = type;
    descriptors[i].unit = unit;
    descriptors[i].size = sizeof(SANE_Word);
    descriptors[i].cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
}

static int colour(void) { return strcmp(mode, SANE_VALUE_SCAN_MODE_COLOR) == 0; }
static int lineart(void) { return strcmp(mode, SANE_VALUE_SCAN_MODE_LINEART) == 0; }

/* Puts descriptors and values back to their defaults at every open, so that nothing set through an
   earlier handle remains. The constraints of the resolutions are left to constrain_resolutions,
   which needs the mode set here. */
static void set_up(void) {
    memset(descriptors, 0, sizeof descriptors);
    descriptors[OPT_COUNT].name = "";
    descriptors[OPT_COUNT].title = SANE_TITLE_NUM_OPTIONS;
    descriptors[OPT_COUNT].type = SANE_TYPE_INT;
    descriptors[OPT_COUNT].size = sizeof(SANE_Word);
    /* Without SANE_CAP_SOFT_SELECT the count can be read but not set. */
    descriptors[OPT_COUNT].cap = SANE_CAP_SOFT_DETECT;
    describe(OPT_MODE, SANE_NAME_SCAN_MODE, SANE_TYPE_STRING, SANE_UNIT_NONE);
    /* A front end sizes its buffer by this number, and reading the option copies the text into
       that buffer with strcpy. */
    descriptors[OPT_MODE].size = sizeof mode;
    descriptors[OPT_MODE].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    descriptors[OPT_MODE].constraint.string_list = modes;
    describe(OPT_X_RESOLUTION, SANE_NAME_SCAN_X_RESOLUTION, SANE_TYPE_INT, SANE_UNIT_DPI);
    describe(OPT_Y_RESOLUTION, SANE_NAME_SCAN_Y_RESOLUTION, SANE_TYPE_INT, SANE_UNIT_DPI);
    describe(OPT_BRIGHTNESS, SANE_NAME_BRIGHTNESS, SANE_TYPE_FIXED, SANE_UNIT_PERCENT);
    descriptors[OPT_BRIGHTNESS].constraint_type = SANE_CONSTRAINT_RANGE;
    descriptors[OPT_BRIGHTNESS].constraint.range = &brightness_range;
    describe(OPT_CONTRAST, SANE_NAME_CONTRAST, SANE_TYPE_INT, SANE_UNIT_PERCENT);
    descriptors[OPT_CONTRAST].constraint_type = SANE_CONSTRAINT_RANGE;
    descriptors[OPT_CONTRAST].constraint.range = &contrast_range;
    describe(OPT_TL_X, SANE_NAME_SCAN_TL_X, SANE_TYPE_FIXED, SANE_UNIT_MM);
    describe(OPT_TL_Y, SANE_NAME_SCAN_TL_Y, SANE_TYPE_FIXED, SANE_UNIT_MM);
    describe(OPT_BR_X, SANE_NAME_SCAN_BR_X, SANE_TYPE_FIXED, SANE_UNIT_MM);
    describe(OPT_BR_Y, SANE_NAME_SCAN_BR_Y, SANE_TYPE_FIXED, SANE_UNIT_MM);
    for (int i = OPT_TL_X; i <= OPT_BR_Y; ++i) {
        descriptors[i].constraint_type = SANE_CONSTRAINT_RANGE;
        descriptors[i].constraint.range = (i == OPT_TL_X || i == OPT_BR_X) ? &x_range : &y_range;
    }
    describe(OPT_SOURCE, SANE_NAME_SCAN_SOURCE, SANE_TYPE_STRING, SANE_UNIT_NONE);
    descriptors[OPT_SOURCE].size = sizeof source;
    descriptors[OPT_SOURCE].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    descriptors[OPT_SOURCE].constraint.string_list = sources;

    strcpy(mode, SANE_VALUE_SCAN_MODE_GRAY);
    strcpy(source, "Flatbed");
    values[OPT_COUNT] = OPT_LAST;
    values[OPT_X_RESOLUTION] = values[OPT_Y_RESOLUTION] = 150;
    values[OPT_BRIGHTNESS] = 0;
    values[OPT_CONTRAST] = 0;
    values[OPT_TL_X] = values[OPT_TL_Y] = 0;
    values[OPT_BR_X] = SANE_FIX(50.8); /* 2 x 3 inches */
    values[OPT_BR_Y] = SANE_FIX(76.2);
}

/* Must run after every change of the mode, and after set_up, which clears the descriptors. Both
   resolutions share one list. */
static void constrain_resolutions(void) {
    SANE_Word *list = colour() ? colour_resolutions : gray_resolutions;
    descriptors[OPT_X_RESOLUTION].constraint_type = SANE_CONSTRAINT_WORD_LIST;
    descriptors[OPT_X_RESOLUTION].constraint.word_list = list;
    descriptors[OPT_Y_RESOLUTION].constraint_type = SANE_CONSTRAINT_WORD_LIST;
    descriptors[OPT_Y_RESOLUTION].constraint.word_list = list;
}

/* The nearest listed value; 1 when that is not the value asked for. */
static int nearest(const SANE_Word *list, SANE_Word *value) {
    /* Starting from the first entry and replacing it only by a strictly nearer one lets the
       earlier entry win a tie: 225 lies midway between 150 and 300 and becomes 150. */
    SANE_Word best = list[1];
    for (int i = 1; i <= list[0]; ++i)
        if (labs((long)list[i] - *value) < labs((long)best - *value)) best = list[i];
    const int changed = best != *value;
    *value = best;
    return changed;
}

/* Limits the value to the range, then rounds it to the nearest step counted from the minimum.
   Returns 1 when that changed it. */
static int clamp_range(const SANE_Range *range, SANE_Word *value) {
    SANE_Word v = *value;
    if (v < range->min) v = range->min;
    if (v > range->max) v = range->max;
    /* Contrast 13 is 113 above the minimum, or 22.6 steps of 5; rounded to 23 steps it becomes
       -100 + 115 = 15. */
    if (range->quant > 0) v = range->min + (SANE_Word)lround((double)(v - range->min) / range->quant) * range->quant;
    const int changed = v != *value;
    *value = v;
    return changed;
}

SANE_Status sane_zelfake_init(SANE_Int *version, SANE_Auth_Callback authorize) {
    (void)authorize;
    if (version) *version = SANE_VERSION_CODE(1, 0, 0);
    return SANE_STATUS_GOOD;
}

/* Nothing is left to release here: the pipe, the one resource taken, is closed with the handle. */
void sane_zelfake_exit(void) {}

SANE_Status sane_zelfake_get_devices(const SANE_Device ***list, SANE_Bool local_only) {
    (void)local_only;
    *list = device_list;
    return SANE_STATUS_GOOD;
}

/* An empty name opens the device too. There is one set of state for the whole process, so a second
   open answers busy until the first handle is closed. */
SANE_Status sane_zelfake_open(SANE_String_Const name, SANE_Handle *handle) {
    hang_if("open");
    if (name[0] && strcmp(name, device.name) != 0) return SANE_STATUS_INVAL;
    if (is_open) return SANE_STATUS_DEVICE_BUSY;
    set_up();
    constrain_resolutions();
    is_open = 1;
    scanning = 0;
    /* The feeder is filled again only here; once empty it stays so until the device is closed and
       reopened. */
    pages_fed = 0;
    *handle = &device;
    return SANE_STATUS_GOOD;
}

void sane_zelfake_close(SANE_Handle handle) {
    (void)handle;
    is_open = 0;
    for (int i = 0; i < 2; ++i)
        if (wake[i] >= 0) close(wake[i]), wake[i] = -1;
}

const SANE_Option_Descriptor *sane_zelfake_get_option_descriptor(SANE_Handle handle, SANE_Int option) {
    (void)handle;
    return option >= 0 && option < OPT_LAST ? &descriptors[option] : NULL;
}

/* Values can be read during a scan but not set, since the frame was fixed at its start. A value
   that had to be adjusted is written back to the caller and reported as inexact. */
SANE_Status sane_zelfake_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                        void *value, SANE_Int *info) {
    (void)handle;
    if (info) *info = 0;
    if (option < 0 || option >= OPT_LAST) return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_GET_VALUE) {
        if (option == OPT_MODE) strcpy(value, mode);
        else if (option == OPT_SOURCE) strcpy(value, source);
        else *(SANE_Word *)value = values[option];
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE || option == OPT_COUNT) return SANE_STATUS_INVAL;
    if (scanning) return SANE_STATUS_DEVICE_BUSY;
    hang_if("control");
    int inexact = 0;
    if (option == OPT_MODE || option == OPT_SOURCE) {
        SANE_String_Const *list = option == OPT_MODE ? modes : sources;
        int found = -1;
        for (int i = 0; list[i]; ++i)
            if (strcmp(list[i], value) == 0) found = i;
        if (found < 0) return SANE_STATUS_INVAL;
        /* The source affects neither the other options nor the frame parameters, so info stays 0. */
        if (option == OPT_SOURCE) {
            strcpy(source, list[found]);
            return SANE_STATUS_GOOD;
        }
        strcpy(mode, list[found]);
        constrain_resolutions();
        /* Colour stops at a lower resolution. */
        nearest(descriptors[OPT_X_RESOLUTION].constraint.word_list, &values[OPT_X_RESOLUTION]);
        /* After 600 dpi in gray, a change to colour leaves 300. The reload flag below tells the
           front end to read the resolutions again. */
        nearest(descriptors[OPT_Y_RESOLUTION].constraint.word_list, &values[OPT_Y_RESOLUTION]);
        if (info) *info = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        return SANE_STATUS_GOOD;
    }
    SANE_Word v = *(SANE_Word *)value;
    /* The resolutions have word lists and the options left for the other branch all have ranges.
       An option with another kind of constraint needs a branch of its own. */
    if (option == OPT_X_RESOLUTION || option == OPT_Y_RESOLUTION)
        inexact = nearest(descriptors[option].constraint.word_list, &v);
    else
        inexact = clamp_range(descriptors[option].constraint.range, &v);
    values[option] = v;
    *(SANE_Word *)value = v;
    if (info) *info = (inexact ? SANE_INFO_INEXACT : 0) | SANE_INFO_RELOAD_PARAMS;
    return SANE_STATUS_GOOD;
}

/* Converts a distance between two fixed-point millimetre positions to pixels. The default width of
   50.8 mm at 150 dpi gives 300; an area turned inside out gives 0. */
static SANE_Int pixels(SANE_Word from, SANE_Word to, SANE_Word dpi) {
    double mm = SANE_UNFIX(to) - SANE_UNFIX(from);
    return mm <= 0 ? 0 : (SANE_Int)lround(mm / 25.4 * dpi);
}

SANE_Status sane_zelfake_get_parameters(SANE_Handle handle, SANE_Parameters *p) {
    (void)handle;
    if (!scanning) {
        frame.format = colour() ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
        frame.last_frame = SANE_TRUE;
        frame.depth = lineart() ? 1 : 8;
        frame.pixels_per_line = pixels(values[OPT_TL_X], values[OPT_BR_X], values[OPT_X_RESOLUTION]);
        frame.lines = pixels(values[OPT_TL_Y], values[OPT_BR_Y], values[OPT_Y_RESOLUTION]);
        /* The line length includes the padding: 300 pixels take 38 + 2 bytes in lineart and 303 in
           gray. Colour takes 900 and has no padding. */
        frame.bytes_per_line = lineart() ? (frame.pixels_per_line + 7) / 8 + 2
                               : colour() ? 3 * frame.pixels_per_line
                                          : frame.pixels_per_line + 3;
    }
    *p = frame;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_zelfake_start(SANE_Handle handle) {
    hang_if("start");
    if (strcmp(source, "ADF") == 0) {
        const char *sheets = getenv("ZEL_FAKE_SANE_SHEETS");
        /* With the default of two sheets the third start finds the feeder empty. It returns before
           the frame or the scan state is touched. */
        if (pages_fed >= (sheets ? atoi(sheets) : 2)) return SANE_STATUS_NO_DOCS;
        ++pages_fed;
    }
    /* get_parameters computes the frame only while this is 0, so it is cleared first and set again
       once the frame is fixed. */
    scanning = 0;
    sane_zelfake_get_parameters(handle, &frame);
    scanning = 1;
    /* Each page starts in blocking mode, so a front end must ask for non-blocking reads again
       after every start. */
    non_blocking = 0;
    reads = 0;
    frame_offset = 0;
    /* Padding counts here, since reads deliver it like image bytes. The default gray page has 303
       * 450 = 136350 bytes. */
    frame_size = (long long)frame.bytes_per_line * frame.lines;
    return SANE_STATUS_GOOD;
}

/* The drawing: every pixel of the page differs from its neighbours. */
static SANE_Byte byte_at(long long offset) {
    const int line = (int)(offset / frame.bytes_per_line);
    const int column = (int)(offset % frame.bytes_per_line);
    const int sheet = pages_fed;
    if (lineart()) {
        if (column >= (frame.pixels_per_line + 7) / 8) return 0xAA;
        SANE_Byte b = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const int x = column * 8 + bit;
            /* The leftmost pixel is the highest bit. Bits beyond the line's width stay 0 in the
               last image byte. */
            if (x < frame.pixels_per_line && ((x / 4 + line / 4 + sheet) & 1)) b |= (SANE_Byte)(0x80 >> bit);
        }
        return b;
    }
    if (colour()) {
        const int x = column / 3, c = column % 3;
        return (SANE_Byte)(c == 0 ? x : c == 1 ? line + sheet : (x ^ line));
    }
    if (column >= frame.pixels_per_line) return 0xAA;
    return (SANE_Byte)(column * 7 + line * 3 + sheet * 50);
}

/* Hands out the page from where the last read stopped, up to max_length bytes, without regard to
   line ends. A good status with length 0 means no data yet, not the end. */
SANE_Status sane_zelfake_read(SANE_Handle handle, SANE_Byte *data, SANE_Int max_length, SANE_Int *length) {
    (void)handle;
    *length = 0;
    if (!scanning) return SANE_STATUS_CANCELLED;
    hang_if("read");
    const char *wanted = getenv("ZEL_FAKE_SANE_NONBLOCKING");
    if (wanted) {
        if (!non_blocking) return SANE_STATUS_IO_ERROR;
        /* Empties the pipe before a new byte may be written, so the select fd is readable only
           after a read that had no data. */
        if (wake[0] >= 0) {
            char byte;
            while (read(wake[0], &byte, 1) == 1) {
            }
        }
        /* Reads 0, 2, 4 and so on since the start are empty, and the ones between deliver. The end
           of the page is likewise reported only on an odd read. */
        if (reads++ % 2 == 0) {
            /* Nothing yet; the select fd tells when there is. */
            if (wake[1] >= 0 && write(wake[1], "", 1) != 1) return SANE_STATUS_IO_ERROR;
            return SANE_STATUS_GOOD;
        }
    }
    if (frame_offset >= frame_size) return SANE_STATUS_EOF;
    SANE_Int n = 0;
    while (n < max_length && frame_offset < frame_size) data[n++] = byte_at(frame_offset++);
    *length = n;
    return SANE_STATUS_GOOD;
}

/* Leaves the position and the pipe alone: start resets the position, and the pipe serves later
   pages until close. */
void sane_zelfake_cancel(SANE_Handle handle) {
    (void)handle;
    scanning = 0;
}

SANE_Status sane_zelfake_set_io_mode(SANE_Handle handle, SANE_Bool mode) {
    (void)handle;
    if (!scanning) return SANE_STATUS_INVAL;
    if (mode && !getenv("ZEL_FAKE_SANE_NONBLOCKING")) return SANE_STATUS_UNSUPPORTED;
    non_blocking = mode;
    return SANE_STATUS_GOOD;
}

/* The pipe is made at the first request and used again for later pages. The descriptor stays the
   backend's own and is closed in sane_zelfake_close. */
SANE_Status sane_zelfake_get_select_fd(SANE_Handle handle, SANE_Int *fd) {
    (void)handle;
    const char *wanted = getenv("ZEL_FAKE_SANE_NONBLOCKING");
    if (!scanning || !wanted || strcmp(wanted, "select") != 0) return SANE_STATUS_UNSUPPORTED;
    if (wake[0] < 0) {
        if (pipe(wake) != 0) return SANE_STATUS_IO_ERROR;
        /* Without this the loop in read that empties the pipe would block once no byte is left. */
        fcntl(wake[0], F_SETFL, O_NONBLOCK);
    }
    *fd = wake[0];
    return SANE_STATUS_GOOD;
}
