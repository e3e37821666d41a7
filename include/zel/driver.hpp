/**
 * @file zel/driver.hpp
 * @brief Header-only C++ helpers for driver and filter writers.
 *
 * @defgroup zel_cpp C++ helpers for drivers
 * @brief Inline helpers over the C interface, for driver modules written in
 * C++.
 *
 * Nothing here is exported by the library: these are inline templates over
 * the C interface of <zel/zel.h>, for modules written in C++. A driver that
 * uses them typically has one private-area type per record level and one
 * dispatch function, and exports its entry with ZEL_DRIVER_MAIN():
 *
 *     struct ZoneArea { int rowsLeft; };
 *
 *     static int32_t Dispatch(ZelDrvD *record, uint32_t message,
 *                             uintptr_t p1, uintptr_t p2) {
 *         switch (message & 0xFFF) {
 *         case ZM_ZONE_EXTRA: return sizeof(ZoneArea);
 *         ...
 *         }
 *         return ZelDrvDefault2(record, message, p1, p2);
 *     }
 *
 *     ZEL_DRIVER_MAIN(Dispatch)
 *
 * Threads: the helpers keep no state of their own.
 * @{
 */
#ifndef ZEL_DRIVER_HPP
#define ZEL_DRIVER_HPP

#ifndef __cplusplus
#error "zel/driver.hpp is for C++; C drivers use <zel/zel.h> directly"
#endif

#include <cstdint>
#include <new>
#include <utility>

#include "zel.h"

/** The C++ helpers for driver writers. */
namespace zel {

/** @brief The private area of @p record, seen as an @p Area.
 *
 * The area is the one the driver asked for with the `*_EXTRA` message of
 * the record's level (its size is the answer to that message, so answer
 * `sizeof(Area)`); it begins `Size` bytes into the record and is
 * zero-filled when the record is made.
 * @tparam Area    the type the driver keeps there.
 * @param record   the record (not null).
 * @return the area. */
template <typename Area>
inline Area *PrivateArea(ZelDrvD *record) noexcept {
    return static_cast<Area *>(ZelDrvDPrivate(record));
}

/** @brief The driver record that @p record (a driver, stack, page or zone
 *  record) belongs to: the end of its `Parent` chain.
 * @param record  the record, or null.
 * @return the driver record; null for a null record. */
inline ZelDrvD *DriverRecord(ZelDrvD *record) noexcept { return ZelDrvDDriver(record); }

/** @brief The driver's private area of the driver record that @p record
 *  belongs to: what ::ZM_DRIVER_EXTRA asked for.
 * @tparam Area   the type the driver keeps there.
 * @param record  any record of the driver, or null.
 * @return the area; null for a null record. */
template <typename Area>
inline Area *DriverArea(ZelDrvD *record) noexcept {
    ZelDrvD *driver = DriverRecord(record);
    return driver ? PrivateArea<Area>(driver) : nullptr;
}

/** @brief @p code (plain or packed) as this driver's own error: packed with
 *  the record's source identifier (ZelError()), so that ZelDrvGetError()
 *  asks this driver for its text.
 * @param record  any record of the driver, or null.
 * @param code    the error, in any form.
 * @return the packed code; @p code unchanged for a null record. */
inline int32_t RecordError(const ZelDrvD *record, int32_t code) noexcept {
    return record ? ZelError(record, static_cast<int16_t>(ZelErrorNumber(code))) : code;
}

/** @brief Runs `dispatch(record, message, p1, p2)` and answers its status.
 *
 * Nothing thrown leaves: std::bad_alloc becomes ::ZERR_NO_MEMORY and
 * anything else ::ZERR_CONTROL_SOFTWARE, each as the record's own error
 * (RecordError()).
 * @tparam Dispatch  a function or function object callable as
 *                   `int32_t(ZelDrvD *, uint32_t, uintptr_t, uintptr_t)`.
 * @param dispatch   the driver's dispatch.
 * @param record     the record argument of the message.
 * @param message    the message word.
 * @param p1         the first argument.
 * @param p2         the second argument.
 * @return what @p dispatch answers, or the error of what it threw. */
template <typename Dispatch>
inline int32_t GuardedCall(Dispatch &&dispatch, ZelDrvD *record, uint32_t message,
                           uintptr_t p1, uintptr_t p2) noexcept {
    try {
        return std::forward<Dispatch>(dispatch)(record, message, p1, p2);
    } catch (const std::bad_alloc &) {
        return RecordError(record, ZERR_NO_MEMORY);
    } catch (...) {
        return RecordError(record, ZERR_CONTROL_SOFTWARE);
    }
}

}  // namespace zel

/** Defines the module's exported `ZelMain` over @p dispatch, a function or
 *  function object callable as
 *  `int32_t(ZelDrvD *, uint32_t, uintptr_t, uintptr_t)`, through
 *  zel::GuardedCall(). Use it once per module, at namespace scope. */
#define ZEL_DRIVER_MAIN(dispatch)                                                          \
    extern "C" ZEL_API int32_t ZEL_CALL ZelMain(ZelDrvD *record, uint32_t message,        \
                                                uintptr_t p1, uintptr_t p2) {              \
        return ::zel::GuardedCall(dispatch, record, message, p1, p2);                       \
    }

/** @} */

#endif /* ZEL_DRIVER_HPP */
