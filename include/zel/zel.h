/**
 * @file zel/zel.h
 * @brief The whole public interface of the ZEL runtime library (libzeldflt)
 * and its driver SDK: include this one header.
 *
 * Anything not declared in these headers is not part of the interface.
 *
 * @mainpage ZEL runtime: libzeldflt and the driver SDK
 *
 * `libzeldflt.so.1` is the library that scanning applications and
 * scanner-driver modules load. It links drivers and image filters into a
 * pipe, answers every standard message of the driver protocol for them, and
 * gives drivers portable services. Include `<zel/zel.h>` and link with
 * `pkg-config --cflags --libs zeldflt`.
 *
 * - Writing a driver: the driver writer's guide (docs/driver-guide.md),
 *   then @ref zel_driver, @ref zel_messages, @ref zel_tags,
 *   @ref zel_resources and @ref zel_cpp.
 * - Loading and running drivers from an application: @ref zel_loader,
 *   @ref zel_pipe, @ref zel_selection, @ref zel_drvinfo, @ref zel_settings.
 * - Services: @ref zel_errors, @ref zel_memory, @ref zel_files,
 *   @ref zel_bfiles, @ref zel_numtext, @ref zel_config, @ref zel_modules,
 *   @ref zel_runtime.
 * - Document image processing (the image processor filter): @ref zel_imgproc.
 * - Conventions: @ref zel_platform, @ref zel_limits, @ref zel_version.
 *
 * Each family is also a man page: `man zel_tags`, and every function by its
 * name (`man ZelTagGetAscii`).
 *
 * Threads: every function may be called from any thread. Independent pipes
 * (each loaded with its own ZelDrvLoad() or ZelDrvLoadInitPipe()) may run
 * on different threads at once; one pipe, its records, a run context, a
 * selection, a file or buffered-file handle is used by one thread at a time.
 * The process-wide settings (ZelDrvSetIniDir(), ZelDrvSetSysDir(),
 * ZelBFileSize()) hold for every thread. @ref zel_driver says what is
 * whose.
 */
#ifndef ZEL_ZEL_H
#define ZEL_ZEL_H

#include "platform.h"
#include "version.h"
#include "limits.h"
#include "messages.h"
#include "driver.h"
#include "tags.h"
#include "errors.h"
#include "memory.h"
#include "numtext.h"
#include "resources.h"
#include "runtime.h"
#include "files.h"
#include "bfiles.h"
#include "config.h"
#include "modules.h"
#include "loader.h"
#include "drvinfo.h"
#include "selection.h"
#include "pipe.h"
#include "settings.h"
#include "autopipe.h"
#include "filters.h"
#include "filterhost.h"
#include "imgproc.h"
#include "ui.h"
#include "install.h"

#endif /* ZEL_ZEL_H */
