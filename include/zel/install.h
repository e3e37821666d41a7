/*
 * zel/install.h - installing a driver set from its disk: the install job
 * and its script, ZELSCAN.INS.
 *
 * A driver arrives as its module file, DISK/NAME.zln, and beside it a
 * folder of support files with the install script,
 * DISK/SUPPORT/NAME/ZELSCAN.INS (names are found without regard to letter
 * case). Installing copies the module into the ZELHOME directory, runs the
 * script's commands (copy further files with version checks, make backups,
 * write INI entries and registry values, extend the search path, ask
 * questions, show messages) and ends with a closing message that says what
 * was done.
 *
 * An application runs a job step by step and shows the questions itself:
 *
 *     ZelInstallJob *job = NULL;
 *     int32_t r = ZelInstallDriverInit(&job, "/media/disk/MYSCAN.ZLN");
 *     if (r < 0) return r;
 *     while ((r = ZelInstallDriverStep(job)) == 1) {
 *         intptr_t type = 0;
 *         char text[1024];
 *         ZelInstallDriverGetLong(job, ZEL_INST_STEP_TYPE, &type);
 *         ZelInstallDriverGetAscii(job, ZEL_INST_PROMPT_TEXT, text, sizeof text);
 *         ... show text; for ZEL_INST_ASKYESNO set ZEL_INST_YESNO_ANSWER,
 *             for ZEL_INST_ASK set ZEL_INST_ANSWER ...
 *         ZelInstallDriverSetLong(job, ZEL_INST_ANSWERED, 1);
 *     }
 *     int32_t done = ZelInstallDriverDone(job);   (ZEL_INST_RESTART: ask
 *                                                  for a restart)
 *
 * or lets the library ask with its own prompts: ZelInstallDriver.
 *
 * The script. An INI file: section GENERAL, key Scanner, is the caption of
 * the questions; sections CMD0, CMD1, ... are the commands, read until the
 * first section without TYPE. Every command may have IF=$k (run only when
 * variable k is "1", "yes", "true" or "ok", any case) and OS=list (system
 * names, "!" excluding one; this platform has none of them, so a command
 * with an OS key does not run here). The outcome or answer of command n is
 * variable n ($n).
 *
 *   TYPE          keys                              outcome ($n)
 *   MSG           MSG0, MSG1, ...                   -
 *   ASKYESNO      MSG0..., DEFAULT, YESVAL, NOVAL   YESVAL ["YES"] or NOVAL ["NO"]
 *   ASKSTRING,    MSG0..., DEFAULT                  the answer
 *   ASKNUM, ASKDIR
 *   COPY          SRC, DST, MODE, SELFREG           "1" copied, "0" kept
 *   FILEBACKUP    FILE, BACKUP, FILEDESC            "1" FILE existed, "0" not
 *   SETINI        INI, SECTION, KEY, VALUE          -
 *   ADDINI        INI, SECTION, KEY, VALUE          -
 *   REGISTRYSET   ROOT, KEY, VALUE, DATATYPE, DATA, -
 *                 DATASIZE, DATA0, DATA1, ...
 *   ADDTOPATH     VALUE, MODE                       "1" when added
 *
 * Texts are expanded before a command runs: "$win" is the configuration
 * directory ($ZEL_WINDIR, else $XDG_CONFIG_HOME/zel, else ~/.config/zel),
 * "$sys" the driver directory ($ZEL_SYSDIR, else the installed one),
 * "$progfiles" the configuration directory's "programs" folder, "$k" the
 * value of variable k once it is set. An expansion may add at most
 * ZEL_INST_EXPANSION_MAX characters; more is an error.
 *
 * Where files go. SRC is taken in the script's folder and must stay on the
 * disk (the driver file's folder). DST, FILE, BACKUP and INI must lie in
 * $win, $sys or $progfiles after expansion; a relative name is taken in
 * $win. No ".." may lead out of them: such a command fails with
 * ZEL_INST_ERR_OUTSIDE and writes nothing.
 *
 * Every file the installer writes is replaced in one step (a temporary
 * file renamed over it), so a failure never leaves a half-written file or
 * loses the one that was there. A destination that a running program has
 * loaded is written beside it (NAME.1, or the next free number) and
 * replaces it the next time the library starts in a process; the job then
 * asks for a restart (ZEL_INST_RESTART). The replacements wait in section
 * "rename" of WININIT.INI in the configuration directory.
 *
 * The search path (ADDTOPATH) is extended in the file
 * $XDG_CONFIG_HOME/environment.d/60-zel-path.conf (else
 * ~/.config/environment.d/...), one line PATH="${PATH}:DIRECTORY" per
 * directory, which the user's session manager reads at log-in and which a
 * shell profile can source; no system file is changed.
 *
 * Registry values (REGISTRYSET) go to the library's registry store:
 * HKEY_CURRENT_USER to registry.ini in the configuration directory,
 * HKEY_LOCAL_MACHINE (the default) to registry.ini in the shared
 * directory, HKEY_CLASSES_ROOT to the machine's "Software\Classes" key.
 * SELFREG has no effect on this platform.
 *
 * One job is used by one thread at a time; different jobs are independent.
 */
#ifndef ZEL_INSTALL_H
#define ZEL_INSTALL_H

#include "platform.h"

ZEL_EXTERN_C_BEGIN

typedef struct ZelInstallJob ZelInstallJob;

/* Step types (ZEL_INST_STEP_TYPE). */
#define ZEL_INST_ASKYESNO 100
#define ZEL_INST_MSG 101
#define ZEL_INST_ASK 102 /* ASKSTRING, ASKNUM and ASKDIR */
#define ZEL_INST_COPY 103
#define ZEL_INST_FILEBACKUP 104
#define ZEL_INST_ADDTOPATH 105
#define ZEL_INST_INI 106 /* SETINI and ADDINI */
#define ZEL_INST_REGISTRYSET 107
#define ZEL_INST_FINISH 108 /* the closing message */

/* Properties. "text" properties are read with ZelInstallDriverGetAscii
 * and set with ZelInstallDriverSetAscii, "number" properties with the
 * Long functions. */
/* text, set and get: the model name recorded in SETSCAN.INI (with
 * ZEL_INST_SELECT). */
#define ZEL_INST_MODEL 101
/* number, get: the type of the current step (ZEL_INST_ASKYESNO ...). */
#define ZEL_INST_STEP_TYPE 102
/* text, get: the caption for the questions (GENERAL/Scanner of the first
 * script that has it; empty when none has). */
#define ZEL_INST_TITLE 103
/* number, set and get: the window that owns the library's own prompts. */
#define ZEL_INST_PARENT 104
/* number, set and get (stored as 0 or 1): record the driver as the
 * selected scanner, SETSCAN.INI Scanner/Driver, and the model as the
 * driver's Model. */
#define ZEL_INST_SELECT 106
/* number, set and get: 1 lists what the job would do (through the report
 * function) and changes nothing; 0 (the default) installs. Set it before
 * the first step. */
#define ZEL_INST_DRY_RUN 107
/* number, get: the command number of the current step (n of its CMDn
 * section), or -1 for the steps the job adds itself (the driver file's
 * copy, the SETSCAN.INI entries, the closing message). */
#define ZEL_INST_COMMAND 108
/* number, set and get: set nonzero marks the current prompt answered, 0
 * unanswered; get answers 1 when it is answered, else 0. */
#define ZEL_INST_ANSWERED 199
/* text, get: the current step's prompt text, expanded (any step type;
 * the three numbers are one property). */
#define ZEL_INST_PROMPT_TEXT 201
#define ZEL_INST_PROMPT_TEXT_2 301
#define ZEL_INST_PROMPT_TEXT_3 401
/* number, get (yes/no steps): the default answer, 1 yes, 0 no. */
#define ZEL_INST_YESNO_DEFAULT 202
/* number, set and get (yes/no steps): the answer, nonzero yes. It starts
 * as the default. */
#define ZEL_INST_YESNO_ANSWER 299
/* text, get (input steps): the default answer, expanded. */
#define ZEL_INST_ASK_DEFAULT 402
/* number, get (input steps): 1 when the answer names a directory (ASKDIR). */
#define ZEL_INST_ASK_IS_DIR 403
/* text, set and get (input steps): the answer. It starts as the default. */
#define ZEL_INST_ANSWER 499

/* ZelInstallDriverStep: a prompt waits for its answer. */
#define ZEL_INST_PROMPT 1
/* ZelInstallDriverDone: something waits for the next start (a deferred
 * replacement, a changed search path): ask the user to restart the
 * programs that use the library, or to log in again. */
#define ZEL_INST_RESTART 50

/* Most characters an expansion may add to a text. */
#define ZEL_INST_EXPANSION_MAX 1024

/* The installer's own errors. They are not message codes: ZelDrvGetError
 * has no text for them. Besides these, the functions answer the library's
 * codes named below (ZERR_...). */
/* A deferred replacement could not be recorded, or the INI file of ADDINI
 * could not be read or written. */
#define ZEL_INST_ERR_RECORD (-1)
/* REGISTRYSET REG_BINARY: a DATA<i> key is missing before DATASIZE bytes. */
#define ZEL_INST_ERR_DATA_MISSING (-2)
/* REGISTRYSET REG_BINARY: a DATA<i> key of odd length or with a character
 * that is no hexadecimal digit. */
#define ZEL_INST_ERR_DATA_FORM (-3)
/* COPY: the time of the installed (-14) or the new (-15) file, or the
 * version of the installed (-16) or the new (-17) file, cannot be read. */
#define ZEL_INST_ERR_OLD_TIME (-14)
#define ZEL_INST_ERR_NEW_TIME (-15)
#define ZEL_INST_ERR_OLD_VERSION (-16)
#define ZEL_INST_ERR_NEW_VERSION (-17)
/* ADDTOPATH: the search-path file cannot be read (-28) or written (-29). */
#define ZEL_INST_ERR_PATH_READ (-28)
#define ZEL_INST_ERR_PATH_WRITE (-29)
/* REGISTRYSET: the key cannot be created (-50), the value not set (-51). */
#define ZEL_INST_ERR_REG_KEY (-50)
#define ZEL_INST_ERR_REG_VALUE (-51)
/* SETINI: the INI file cannot be written (or the names or the value hold a
 * line break). */
#define ZEL_INST_ERR_INI (-60)
/* COPY, FILEBACKUP: the source cannot be opened (-9000); the destination,
 * a directory on its way or the file beside it cannot be created (-9001);
 * writing the destination failed (-9002). */
#define ZEL_INST_ERR_SOURCE (-9000)
#define ZEL_INST_ERR_CREATE (-9001)
#define ZEL_INST_ERR_WRITE (-9002)
/* A text grew by more than ZEL_INST_EXPANSION_MAX characters. */
#define ZEL_INST_ERR_TOO_LONG (-9010)
/* SRC, DST, FILE, BACKUP or INI leaves its root (see above). */
#define ZEL_INST_ERR_OUTSIDE (-9011)
/* ADDTOPATH: the directory is not absolute or holds a character that a
 * search-path entry cannot hold: a control character (CR, LF ...), ';',
 * ':', '"', '$' or '`' ("\" separates, as "/" does). */
#define ZEL_INST_ERR_PATH_VALUE (-9012)
/* REGISTRYSET: ROOT is none of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
 * HKEY_CLASSES_ROOT (HKEY_USERS has no store on this platform). */
#define ZEL_INST_ERR_REG_ROOT (-9013)
/* REGISTRYSET: DATATYPE is none of REG_SZ, REG_DWORD and REG_BINARY, or
 * DATA (REG_DWORD) or DATASIZE (REG_BINARY) is no number in range
 * (DATASIZE: at most ZEL_INST_BINARY_MAX). */
#define ZEL_INST_ERR_REG_DATA (-9014)

/* Most bytes of a REG_BINARY value. */
#define ZEL_INST_BINARY_MAX 65536

/* Makes the job that installs the driver module file at path, and reads
 * its script (and nothing else: no file is written until the steps run).
 * *job receives the job, or null on failure. The steps are, in order: the
 * copy of the driver file into the ZELHOME directory (replacing an older
 * one only: versions, then times, decide), the SETSCAN.INI entries when
 * ZEL_INST_SELECT is set, the script's commands, the closing message.
 * A missing script is no error.
 * Returns 0; ZERR_BAD_PARAM when job or path is null; ZERR_NO_MEMORY;
 * ZEL_INST_ERR_DATA_MISSING, ZEL_INST_ERR_DATA_FORM or ZEL_INST_ERR_REG_DATA
 * for a REGISTRYSET command whose data cannot be read; ZEL_INST_ERR_RECORD
 * when the script exists but cannot be read. */
ZEL_API int32_t ZEL_CALL ZelInstallDriverInit(ZelInstallJob **job, const char *path);

/* Runs steps until a prompt needs an answer or the job ends. A prompt that
 * was returned and left unanswered (ZEL_INST_ANSWERED still 0) is shown
 * with the library's own prompt first.
 * Returns 0 when every step is done (and at every later call),
 * ZEL_INST_PROMPT when a prompt waits (read its properties, answer, set
 * ZEL_INST_ANSWERED, call again), or the failing step's error: one of the
 * ZEL_INST_ERR_ codes, ZERR_NO_MEMORY, ZERR_BAD_PARAM for a null job, or
 * ZERR_CANCELLED when the library's own prompt could not be answered. After
 * an error the job may only be read and freed; what was written stays. */
ZEL_API int32_t ZEL_CALL ZelInstallDriverStep(ZelInstallJob *job);

/* Frees the job (null is allowed). Returns ZEL_INST_RESTART when a
 * replacement waits for the next start or the search path was changed,
 * else 0. */
ZEL_API int32_t ZEL_CALL ZelInstallDriverDone(ZelInstallJob *job);

/* Sets a number property to value. Returns 0; ZERR_BAD_PARAM for a null
 * job; ZERR_TAG_NOT_FOUND for a number that is no settable number
 * property; ZERR_INVALID_STATE when the property needs a current step of
 * another type (ZEL_INST_ANSWERED: any current step; ZEL_INST_YESNO_ANSWER:
 * a yes/no step). */
ZEL_API int32_t ZEL_CALL ZelInstallDriverSetLong(ZelInstallJob *job, int32_t property, intptr_t value);

/* Reads a number property into *value. Returns 0, or the codes of
 * ZelInstallDriverSetLong (ZERR_BAD_PARAM also for a null value); on an
 * error *value is unchanged. */
ZEL_API int32_t ZEL_CALL ZelInstallDriverGetLong(ZelInstallJob *job, int32_t property, intptr_t *value);

/* Sets a text property to a copy of text (ZEL_INST_MODEL, ZEL_INST_ANSWER).
 * Returns 0, the codes of ZelInstallDriverSetLong (ZERR_BAD_PARAM also for
 * a null text), or ZERR_NO_MEMORY. */
ZEL_API int32_t ZEL_CALL ZelInstallDriverSetAscii(ZelInstallJob *job, int32_t property, const char *text);

/* Copies a text property into buffer: at most size - 1 characters and a
 * terminator; with size 0 nothing is written. Returns the number of
 * characters copied, or with a null buffer the whole text's length (to
 * size a buffer: length + 1). Errors: ZERR_BAD_PARAM for a null job,
 * ZERR_TAG_NOT_FOUND for a number that is no text property,
 * ZERR_INVALID_STATE (as ZelInstallDriverSetLong). */
ZEL_API int32_t ZEL_CALL ZelInstallDriverGetAscii(ZelInstallJob *job, int32_t property, char *buffer,
                                                  uint32_t size);

/* What a job did, one line per action: the function is called with
 * context, the command number of the step (-1 for the job's own steps) and
 * the text, for example "copied /disk/SUPPORT/X/A.DAT to /home/u/.config/
 * zel/ZELHOME/A.DAT" or, in a dry run, "would copy ...". The text is valid
 * during the call. */
typedef void(ZEL_CALL *ZelInstallReportProc)(void *context, int32_t command, const char *text);

/* Sets the job's report function (null: none). Returns 0, or ZERR_BAD_PARAM
 * for a null job. */
ZEL_API int32_t ZEL_CALL ZelInstallDriverSetReport(ZelInstallJob *job, ZelInstallReportProc report,
                                                   void *context);

/* Installs the driver module file at path with the library's own prompts
 * (owned by window hwndParent); model (may be null) becomes ZEL_INST_MODEL.
 * The selected scanner is not changed. Returns ZEL_INST_RESTART or 0 as
 * ZelInstallDriverDone does when every step ran, else the first error of
 * ZelInstallDriverInit or ZelInstallDriverStep (the job is freed in every
 * case). */
ZEL_API int32_t ZEL_CALL ZelInstallDriver(uintptr_t hwndParent, const char *path, const char *model);

ZEL_EXTERN_C_END

#endif /* ZEL_INSTALL_H */
