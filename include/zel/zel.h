/*
 * zel/zel.h - the whole public interface of the ZEL runtime library
 * (libzeldflt) and its driver SDK.
 *
 * Anything not declared in these headers is not part of the interface.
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
#include "install.h"

#endif /* ZEL_ZEL_H */
