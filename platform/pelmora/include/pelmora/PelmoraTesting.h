// The usage-logging stand-in's test interface. Plain C functions, so a test can also reach them
// with GetProcAddress in a copy of the library that was loaded at run time. Any thread.
#pragma once

#include "pelmora/Pelmora.h"

// The opt-in state every session reports (the start: 0, not opted in).
PELMORA_API void UTTestSetOptIn(int32_t state);
// While `result` is not UT_OK, UTGetSessionInfo fails with it.
PELMORA_API void UTTestFailSessionInfo(UTResult result);

#define UT_TEST_GROUP 1  // UTNewDataGroup: texts product, category, name; the new group id
#define UT_TEST_VALUE 2  // UTAddToGroup: texts key, value; the group id
#define UT_TEST_EVENT 3  // UTLogEvent: texts product, category, name

typedef struct UTTestRecord {
  int32_t kind;
  UTSessionHandle session;
  int32_t groupId;
  const char* texts[3];  // valid until UTTestReset; null where the call has fewer
  bool noExtra;          // the extra data were null and 0
} UTTestRecord;

// What was logged successfully, in order.
PELMORA_API uint32_t UTTestGetRecordCount(void);
PELMORA_API bool UTTestGetRecord(uint32_t index, UTTestRecord* record);
// Calls of an entry point by its name ("UTNewDataGroup"), failed ones included.
PELMORA_API uint32_t UTTestGetCallCount(const char* entryPoint);
// Session-information records given out and not given back.
PELMORA_API uint32_t UTTestGetOutstandingSessionInfos(void);
// Forgets sessions, records, counts and settings.
PELMORA_API void UTTestReset(void);
