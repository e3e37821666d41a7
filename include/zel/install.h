/**
 * @file zel/install.h
 * @brief Installing a driver set from its disk: the install job and its
 * script, ZELSCAN.INS.
 */
#ifndef ZEL_INSTALL_H
#define ZEL_INSTALL_H

#include "platform.h"

/**
 * @defgroup zel_install Installing drivers
 * @brief Install jobs: a driver module file, its install script, the
 * questions the script asks.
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
 *     while ((r = ZelInstallDriverStep(job)) == ZEL_INST_PROMPT) {
 *         intptr_t type = 0;
 *         char text[1024];
 *         ZelInstallDriverGetLong(job, ZEL_INST_STEP_TYPE, &type);
 *         ZelInstallDriverGetAscii(job, ZEL_INST_PROMPT_TEXT, text, sizeof text);
 *         ... show text; for ZEL_INST_ASKYESNO set ZEL_INST_YESNO_ANSWER,
 *             for ZEL_INST_ASK set ZEL_INST_ANSWER ...
 *         ZelInstallDriverSetLong(job, ZEL_INST_ANSWERED, 1);
 *     }
 *     int32_t done = ZelInstallDriverDone(job);  // ZEL_INST_RESTART: ask for a restart
 *
 * or lets the library ask (ZelInstallDriver(), or a prompt left
 * unanswered): through the prompt procedure of <zel/ui.h> when the
 * application set one, else with the library's own message boxes and
 * "Get Information" dialog.
 *
 * **The script** is an INI file. Section GENERAL, key Scanner, is the
 * caption of the questions; sections CMD0, CMD1, ... are the commands,
 * read until the first section without TYPE (a TYPE this library does not
 * know adds no step). Every command may have IF=$k (run only when variable
 * k is "1", "yes", "true" or "ok", any case; an IF of any other form does
 * not run the command) and OS=list (system names, "!" excluding one: this
 * platform is none of them, so a command with an OS key does not run
 * here). The outcome or answer of command n is variable n ($n).
 *
 *     TYPE          keys                              outcome ($n)
 *     MSG           MSG0, MSG1, ...                   -
 *     ASKYESNO      MSG0..., DEFAULT, YESVAL, NOVAL   YESVAL ["YES"] or NOVAL ["NO"]
 *     ASKSTRING,    MSG0..., DEFAULT                  the answer
 *     ASKNUM, ASKDIR
 *     COPY          SRC, DST, MODE, SELFREG           "1" copied, "0" kept
 *     FILEBACKUP    FILE, BACKUP, FILEDESC            "1" FILE existed, "0" not
 *     SETINI        INI, SECTION, KEY, VALUE          -
 *     ADDINI        INI, SECTION, KEY, VALUE          -
 *     REGISTRYSET   ROOT, KEY, VALUE, DATATYPE, DATA, -
 *                   DATASIZE, DATA0, DATA1, ...
 *     ADDTOPATH     VALUE, MODE                       "1" when added
 *
 * COPY's MODE: "always" copies; "date" compares last-write times;
 * "version" (the default) file versions; any other text versions, then
 * times. The installed file is replaced only by a newer one.
 *
 * **Texts are expanded** before a command runs: "$win" is the
 * configuration directory ($ZEL_WINDIR, else $XDG_CONFIG_HOME/zel, else
 * ~/.config/zel), "$sys" the driver directory ($ZEL_SYSDIR, else the
 * installed one), "$progfiles" the configuration directory's "programs"
 * folder, "$k" the value of variable k once it is set. An expansion may add
 * at most ::ZEL_INST_EXPANSION_MAX characters; more is an error.
 *
 * **Where files go.** SRC is taken in the script's folder and must stay on
 * the disk (the driver file's folder). DST, FILE, BACKUP and INI must lie
 * in $win, $sys or $progfiles after expansion; a relative name is taken in
 * $win. No ".." may lead out of them: such a command fails with
 * ::ZEL_INST_ERR_OUTSIDE and writes nothing.
 *
 * Every file the installer writes is replaced in one step (a temporary
 * file renamed over it), so a failure never leaves a half-written file or
 * loses the one that was there. A destination that a running program has
 * loaded is written beside it (NAME.1, or the next free number) and
 * replaces it the next time the library starts in a process; the job then
 * asks for a restart (::ZEL_INST_RESTART). The replacements wait in section
 * "rename" of WININIT.INI in the configuration directory.
 *
 * The search path (ADDTOPATH) is extended in the file
 * $XDG_CONFIG_HOME/environment.d/60-zel-path.conf (else
 * ~/.config/environment.d/...), one line PATH="${PATH}:DIRECTORY" per
 * directory, which the session manager reads at log-in and which a shell
 * profile can source; no system file is changed.
 *
 * Registry values (REGISTRYSET) go to the library's registry store:
 * HKEY_CURRENT_USER to registry.ini in the configuration directory,
 * HKEY_LOCAL_MACHINE (the default) to registry.ini in the shared
 * directory, HKEY_CLASSES_ROOT to the machine's "Software\Classes" key.
 * SELFREG has no effect on this platform.
 *
 * Threads: a job is used by one thread at a time; different jobs are
 * independent.
 * @{
 */

ZEL_EXTERN_C_BEGIN

/** An install job (opaque), made by ZelInstallDriverInit(). */
typedef struct ZelInstallJob ZelInstallJob;

/** @name Step types
 *  What ::ZEL_INST_STEP_TYPE answers for the current step.
 *  @{ */
/** A yes/no question (ASKYESNO). */
#define ZEL_INST_ASKYESNO 100
/** A message (MSG). */
#define ZEL_INST_MSG 101
/** A question answered with a text (ASKSTRING, ASKNUM, ASKDIR). */
#define ZEL_INST_ASK 102
/** A file copy (COPY, and the driver file's own). */
#define ZEL_INST_COPY 103
/** A backup (FILEBACKUP). */
#define ZEL_INST_FILEBACKUP 104
/** A search-path entry (ADDTOPATH). */
#define ZEL_INST_ADDTOPATH 105
/** An INI entry (SETINI, ADDINI, and the job's SETSCAN.INI entries). */
#define ZEL_INST_INI 106
/** A registry value (REGISTRYSET). */
#define ZEL_INST_REGISTRYSET 107
/** The closing message, the last step of every job. */
#define ZEL_INST_FINISH 108
/** @} */

/** @name Properties
 *  Text properties are read with ZelInstallDriverGetAscii() and set with
 *  ZelInstallDriverSetAscii(), number properties with
 *  ZelInstallDriverGetLong() and ZelInstallDriverSetLong().
 *  @{ */
/** Text, set and get: the model name recorded in SETSCAN.INI (with
 *  ::ZEL_INST_SELECT). Empty at start. */
#define ZEL_INST_MODEL 101
/** Number, get: the type of the current step (::ZEL_INST_ASKYESNO ...). */
#define ZEL_INST_STEP_TYPE 102
/** Text, get: the caption for the questions (GENERAL/Scanner of the first
 *  script that has it; empty when none has). */
#define ZEL_INST_TITLE 103
/** Number, set and get: the window that owns the library's own prompts. */
#define ZEL_INST_PARENT 104
/** Number, set and get (stored as 0 or 1): record the driver as the
 *  selected scanner (SETSCAN.INI Scanner/Driver) and the model as the
 *  driver's Model. 0 at start. */
#define ZEL_INST_SELECT 106
/** Number, set and get: 1 lists what the job would do (through the report
 *  function) and changes nothing; 0 (the default) installs. Set it before
 *  the first step. */
#define ZEL_INST_DRY_RUN 107
/** Number, get: the command number of the current step (n of its CMDn
 *  section), or -1 for the steps the job adds itself (the driver file's
 *  copy, the SETSCAN.INI entries, the closing message). */
#define ZEL_INST_COMMAND 108
/** Number, set and get: set nonzero marks the current prompt answered, 0
 *  unanswered; get answers 1 when it is answered, else 0. */
#define ZEL_INST_ANSWERED 199
/** Text, get: the current step's prompt text, expanded (any step type). */
#define ZEL_INST_PROMPT_TEXT 201
/** The same property as ::ZEL_INST_PROMPT_TEXT. */
#define ZEL_INST_PROMPT_TEXT_2 301
/** The same property as ::ZEL_INST_PROMPT_TEXT. */
#define ZEL_INST_PROMPT_TEXT_3 401
/** Number, get (yes/no steps): the default answer, 1 yes, 0 no. */
#define ZEL_INST_YESNO_DEFAULT 202
/** Number, set and get (yes/no steps): the answer, nonzero yes. It starts
 *  as the default. */
#define ZEL_INST_YESNO_ANSWER 299
/** Text, get (input steps): the default answer, expanded. */
#define ZEL_INST_ASK_DEFAULT 402
/** Number, get (input steps): 1 when the answer names a directory
 *  (ASKDIR), else 0. */
#define ZEL_INST_ASK_IS_DIR 403
/** Text, set and get (input steps): the answer. It starts as the
 *  default. */
#define ZEL_INST_ANSWER 499
/** @} */

/** ZelInstallDriverStep(): a prompt waits for its answer. */
#define ZEL_INST_PROMPT 1
/** ZelInstallDriverDone(): something waits for the next start (a deferred
 *  replacement, a changed search path): ask the user to start the programs
 *  that use the library again, or to log in again. */
#define ZEL_INST_RESTART 50

/** Most characters an expansion may add to a text. */
#define ZEL_INST_EXPANSION_MAX 1024
/** Most bytes of a REG_BINARY value (DATASIZE). */
#define ZEL_INST_BINARY_MAX 65536

/** @name The installer's errors
 *  Small negative numbers of the installer's own: they are no message
 *  codes, and ZelDrvGetError() has no text for them. The functions answer
 *  the library's codes (ZERR_...) besides.
 *  @{ */
/** A deferred replacement could not be recorded, the INI file of ADDINI
 *  could not be read or written (or its line could not be found again:
 *  a line break, a "]" in the section, a key that is empty or begins with
 *  a blank or "["), or the script could not be read. */
#define ZEL_INST_ERR_RECORD (-1)
/** REGISTRYSET REG_BINARY: a key DATA0, DATA1, ... is missing or empty before
 *  DATASIZE bytes. */
#define ZEL_INST_ERR_DATA_MISSING (-2)
/** REGISTRYSET REG_BINARY: a key DATA0, DATA1, ... of odd length, or with a
 *  character that is no hexadecimal digit. */
#define ZEL_INST_ERR_DATA_FORM (-3)
/** COPY: the time of the installed file cannot be read. */
#define ZEL_INST_ERR_OLD_TIME (-14)
/** COPY: the time of the new file cannot be read. */
#define ZEL_INST_ERR_NEW_TIME (-15)
/** COPY: the version of the installed file cannot be read (the file
 *  cannot be read; a damaged module has no version, and is replaced). */
#define ZEL_INST_ERR_OLD_VERSION (-16)
/** COPY: the version of the new file cannot be read. */
#define ZEL_INST_ERR_NEW_VERSION (-17)
/** ADDTOPATH: the search-path file cannot be read. */
#define ZEL_INST_ERR_PATH_READ (-28)
/** ADDTOPATH: the search-path file (or its directory) cannot be written. */
#define ZEL_INST_ERR_PATH_WRITE (-29)
/** REGISTRYSET: the key cannot be created (an empty KEY, or one holding a
 *  line break or "]"). */
#define ZEL_INST_ERR_REG_KEY (-50)
/** REGISTRYSET: the value cannot be set. */
#define ZEL_INST_ERR_REG_VALUE (-51)
/** SETINI (and the job's SETSCAN.INI entries): the INI file cannot be
 *  written, or a name or the value holds a line break. */
#define ZEL_INST_ERR_INI (-60)
/** COPY, FILEBACKUP: the source cannot be opened. */
#define ZEL_INST_ERR_SOURCE (-9000)
/** COPY, FILEBACKUP: the destination, a directory on its way or the file
 *  beside it cannot be created. */
#define ZEL_INST_ERR_CREATE (-9001)
/** COPY, FILEBACKUP: writing the destination failed (a full disk). */
#define ZEL_INST_ERR_WRITE (-9002)
/** A text grew by more than ::ZEL_INST_EXPANSION_MAX characters. */
#define ZEL_INST_ERR_TOO_LONG (-9010)
/** SRC, DST, FILE, BACKUP or INI leaves its root (see above). */
#define ZEL_INST_ERR_OUTSIDE (-9011)
/** ADDTOPATH: the directory is not absolute, or holds a character that a
 *  search-path entry cannot hold: a control character (CR, LF ...), ';',
 *  ':', '"', '$' or '`' ("\" separates, as "/" does). */
#define ZEL_INST_ERR_PATH_VALUE (-9012)
/** REGISTRYSET: ROOT is none of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
 *  HKEY_CLASSES_ROOT (any case; HKEY_USERS has no store here). */
#define ZEL_INST_ERR_REG_ROOT (-9013)
/** REGISTRYSET: DATATYPE is none of REG_SZ, REG_DWORD and REG_BINARY, or
 *  DATA (REG_DWORD: a decimal number of 32 bits) or DATASIZE (REG_BINARY:
 *  0 to ::ZEL_INST_BINARY_MAX) is no number in range. */
#define ZEL_INST_ERR_REG_DATA (-9014)
/** @} */

/**
 * @brief Makes the job that installs a driver module file, and reads its
 *        scripts. No file is written until the steps run.
 *
 * The steps are, in order: the copy of the driver file into the ZELHOME
 * directory (replacing an older one only: versions, then times, decide),
 * the SETSCAN.INI entries when ::ZEL_INST_SELECT is set, the script's
 * commands, the closing message. A missing script is no error.
 *
 * @param[out] job  receives the job, or null on failure.
 * @param path      the driver module file (relative names are taken in
 *                  the current directory).
 * @return 0;
 * @retval ZERR_BAD_PARAM             @p job or @p path is null, or
 *                                    @p path names no file.
 * @retval ZERR_BAD_PATH              there is no configuration directory
 *                                    (no $ZEL_WINDIR, $XDG_CONFIG_HOME or
 *                                    home directory).
 * @retval ZERR_NO_MEMORY             memory ran out.
 * @retval ZEL_INST_ERR_DATA_MISSING  a REGISTRYSET command's data cannot
 *                                    be read (also ::ZEL_INST_ERR_DATA_FORM,
 *                                    ::ZEL_INST_ERR_REG_DATA).
 * @retval ZEL_INST_ERR_RECORD        the script is there but cannot be
 *                                    read.
 */
ZEL_API int32_t ZEL_CALL ZelInstallDriverInit(ZelInstallJob **job, const char *path);

/**
 * @brief Runs steps until a prompt needs an answer or the job ends.
 *
 * A prompt that was returned and left unanswered (::ZEL_INST_ANSWERED
 * still 0) is asked first through the library's prompt (ZelUiPrompt() of
 * <zel/ui.h>: the application's prompt procedure when it set one, else
 * the library's message box or "Get Information" dialog, else, when
 * nothing can be shown, the answer that commits to nothing: No, OK, the
 * default text). A directory question asked by the library's own dialog
 * takes an existing directory only, or one it makes when the person says
 * so.
 *
 * @param job  the job.
 * @return 0 when every step is done (and at every later call);
 * @retval ZEL_INST_PROMPT  a prompt waits: read its properties, answer,
 *                          set ::ZEL_INST_ANSWERED, call again.
 * @retval ZERR_BAD_PARAM   @p job is null.
 * @retval ZERR_NO_MEMORY   memory ran out.
 * @retval ZEL_INST_ERR_OUTSIDE  (or another ZEL_INST_ERR_ code) the step
 *                          failed. The error is the answer of every later
 *                          call: the job may only be read and freed, and
 *                          what was written stays.
 */
ZEL_API int32_t ZEL_CALL ZelInstallDriverStep(ZelInstallJob *job);

/**
 * @brief Frees a job.
 * @param job  the job, or null (nothing happens).
 * @return 0;
 * @retval ZEL_INST_RESTART  a replacement waits for the next start, or
 *                           the search path was changed.
 */
ZEL_API int32_t ZEL_CALL ZelInstallDriverDone(ZelInstallJob *job);

/**
 * @brief Sets a number property.
 * @param job       the job.
 * @param property  ::ZEL_INST_PARENT, ::ZEL_INST_SELECT, ::ZEL_INST_DRY_RUN,
 *                  ::ZEL_INST_ANSWERED or ::ZEL_INST_YESNO_ANSWER.
 * @param value     the value.
 * @return 0;
 * @retval ZERR_BAD_PARAM      @p job is null.
 * @retval ZERR_TAG_NOT_FOUND  @p property is no settable number property.
 * @retval ZERR_INVALID_STATE  the property needs a current step of another
 *                             kind (::ZEL_INST_ANSWERED: any current step;
 *                             ::ZEL_INST_YESNO_ANSWER: a yes/no step).
 */
ZEL_API int32_t ZEL_CALL ZelInstallDriverSetLong(ZelInstallJob *job, int32_t property, intptr_t value);

/**
 * @brief Reads a number property.
 * @param job         the job.
 * @param property    a number property.
 * @param[out] value  receives the value; unchanged on an error.
 * @return 0;
 * @retval ZERR_BAD_PARAM      @p job or @p value is null.
 * @retval ZERR_TAG_NOT_FOUND  @p property is no number property.
 * @retval ZERR_INVALID_STATE  there is no current step, or it is of
 *                             another kind than the property needs.
 */
ZEL_API int32_t ZEL_CALL ZelInstallDriverGetLong(ZelInstallJob *job, int32_t property, intptr_t *value);

/**
 * @brief Sets a text property to a copy of a text.
 * @param job       the job.
 * @param property  ::ZEL_INST_MODEL, or ::ZEL_INST_ANSWER (input steps).
 * @param text      the text (copied).
 * @return 0;
 * @retval ZERR_BAD_PARAM      @p job or @p text is null.
 * @retval ZERR_TAG_NOT_FOUND  @p property is no settable text property.
 * @retval ZERR_INVALID_STATE  ::ZEL_INST_ANSWER without a current input
 *                             step.
 * @retval ZERR_NO_MEMORY      memory ran out.
 */
ZEL_API int32_t ZEL_CALL ZelInstallDriverSetAscii(ZelInstallJob *job, int32_t property, const char *text);

/**
 * @brief Copies a text property into a caller's buffer.
 * @param job          the job.
 * @param property     a text property.
 * @param[out] buffer  receives at most @p size - 1 characters and a
 *                     terminator (nothing with @p size 0); may be null.
 * @param size         bytes at @p buffer (the order is buffer, then size).
 * @return the number of characters copied; with a null @p buffer the whole
 *         text's length (a buffer of length + 1 bytes holds it);
 * @retval ZERR_BAD_PARAM      @p job is null.
 * @retval ZERR_TAG_NOT_FOUND  @p property is no text property.
 * @retval ZERR_INVALID_STATE  there is no current step, or it is of
 *                             another kind than the property needs.
 */
ZEL_API int32_t ZEL_CALL ZelInstallDriverGetAscii(ZelInstallJob *job, int32_t property, char *buffer,
                                                  uint32_t size);

/**
 * @brief What a job did, one line per action.
 * @param context  the context given to ZelInstallDriverSetReport().
 * @param command  the command number of the step (n of CMDn), -1 for the
 *                 job's own steps.
 * @param text     the line, for example "copied /disk/SUPPORT/X/A.DAT to
 *                 /home/u/.config/zel/ZELHOME/A.DAT" or, in a dry run,
 *                 "would copy ..."; valid during the call.
 */
typedef void(ZEL_CALL *ZelInstallReportProc)(void *context, int32_t command, const char *text);

/**
 * @brief Sets the function that is told what the job does.
 * @param job      the job.
 * @param report   the function, or null for none.
 * @param context  passed to @p report unchanged.
 * @return 0;
 * @retval ZERR_BAD_PARAM  @p job is null.
 */
ZEL_API int32_t ZEL_CALL ZelInstallDriverSetReport(ZelInstallJob *job, ZelInstallReportProc report,
                                                   void *context);

/**
 * @brief Installs a driver module file, asking every question through the
 *        library's prompt (see ZelInstallDriverStep()).
 *
 * The selected scanner is not changed. The job is freed in every case.
 *
 * @param hwndParent  the window that owns the prompts, or 0.
 * @param path        the driver module file.
 * @param model       the model name (::ZEL_INST_MODEL), or null.
 * @return what ZelInstallDriverDone() answers (0 or ::ZEL_INST_RESTART)
 *         when every step ran, else the first error of
 *         ZelInstallDriverInit() or ZelInstallDriverStep();
 * @retval ZERR_BAD_PARAM  @p path is null.
 */
ZEL_API int32_t ZEL_CALL ZelInstallDriver(uintptr_t hwndParent, const char *path, const char *model);

ZEL_EXTERN_C_END

/** @} */

#endif /* ZEL_INSTALL_H */
