// Choice lists: the legal values of a record's tags, as numbered items of
// a small decision graph walked from item 1. List and range items give a
// tag's choices; switch items branch on another tag's current value, read
// through the record's ChoiceDriver so that the driver's own answers count.
//
// A record's items live in a table indexed by choice id (hChoiceList,
// nChoiceSize entries); a record sees its ancestors' items behind its own.
// Every function answers 0 or a plain error code (ZERR_*).
#ifndef ZEL_TAGS_CHOICES_H
#define ZEL_TAGS_CHOICES_H

#include <zel/tags.h>

#include <cstdint>

namespace zel::choices {

// Bytes of one stored value of an item of the field type: a text value is
// the address of its own block. 0 for a type outside 1 to 5.
uint32_t ValueSize(uint16_t fieldType);

// Makes the pending item (one per thread), replacing a pending item of the
// thread that was never placed.
int32_t CreatePending(uint32_t flags, uint16_t fieldType, uint16_t count);
// Places the thread's pending item at id for tag on the record, replacing
// the item that held the id.
int32_t PlacePending(ZelDrvD *record, uint16_t id, uint16_t tag, uint16_t next);
// Frees the thread's pending item, if any.
void DiscardPending();

// The record's own items and table; its ancestors' are not touched.
int32_t DeleteAll(ZelDrvD *record);
// Highest id the record sees an item at.
int32_t MaxId(ZelDrvD *record, uint16_t *id);

// Reads by tag, through the walk that finds the tag's item. index may be
// ZEL_CHOICE_FIRST, ZEL_CHOICE_LAST or ZEL_CHOICE_STEP where it names a
// stored value.
int32_t GetCount(ZelDrvD *record, uint16_t tag, uint16_t *count);
int32_t GetLong(ZelDrvD *record, uint16_t tag, uint16_t index, int32_t *value);
int32_t GetRational(ZelDrvD *record, uint16_t tag, uint16_t index, int32_t *pair);
// Copies text index with its terminator; the buffer must hold the length
// that GetAsciiLength gives.
int32_t GetAscii(ZelDrvD *record, uint16_t tag, uint16_t index, char *buffer);
int32_t GetAsciiLength(ZelDrvD *record, uint16_t tag, uint16_t index, uint16_t *length);
int32_t GetFlags(ZelDrvD *record, uint16_t tag, uint32_t *flags);

// Writes by choice id (the record's item, else an ancestor's).
int32_t SetLong(ZelDrvD *record, uint16_t id, uint16_t index, uint32_t value);
int32_t SetRational(ZelDrvD *record, uint16_t id, uint16_t index, const int32_t *pair);
int32_t SetAscii(ZelDrvD *record, uint16_t id, uint16_t index, const char *text);
int32_t SetNext(ZelDrvD *record, uint16_t id, uint16_t index, uint16_t branch);

}  // namespace zel::choices

#endif
