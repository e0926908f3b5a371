// The usage-logging client library ("Pelmora.dll", libPelmora.so here), which the library loads
// at run time: a stand-in with the eight entry points, recording what it is given
// (PelmoraTesting.h reads it). Not the platform maker's client: nothing is sent anywhere.
//
// The host opens a session (UTInitialize, UTStartSession) and hands its handle to the library,
// which creates data groups, adds values to them and logs events in it, and reads the user's
// opt-in state from the session information. Texts are UTF-8. Every entry point gives UT_OK or
// an error; out-arguments are written only on success. Any thread.
//
// Two variants are built for tests, each as libPelmora.so in a folder of its own: one without
// UTReleaseSessionInfo, one without UTLogEvent (the header still declares both).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(PELMORA_BUILDING)
#define PELMORA_API extern "C" __attribute__((visibility("default")))
#else
#define PELMORA_API extern "C"
#endif

typedef struct UTSessionRecord* UTSessionHandle;

typedef int32_t UTResult;
#define UT_OK 0
#define UT_ERROR_INVALID_ARGUMENT 1
#define UT_ERROR_NO_SESSION 2     // the handle is no open session (or none is open)
#define UT_ERROR_UNKNOWN_GROUP 3  // no such group in the session
#define UT_ERROR_NOT_RELEASED 4   // UTReleaseSessionInfo of a record not given out

// The session information. The opt-in state is the 32-bit int at byte 52 (1: the user opted in);
// the texts belong to the library and stay valid until UTReleaseSessionInfo (or, without it,
// until the session closes).
typedef struct UTSessionInfo {
  uint32_t size;               // 0: sizeof(UTSessionInfo)
  uint32_t flags;              // 4: 0
  UTSessionHandle session;     // 8
  uint8_t sessionId[16];       // 16: random per session
  int64_t startTime;           // 32: seconds since 1970
  int32_t groupCount;          // 40: groups made in the session
  int32_t eventCount;          // 44: events logged in the session
  int32_t reserved;            // 48
  int32_t optIn;               // 52
  const char* product;         // 56: as UTStartSession got them
  const char* productVersion;  // 64
} UTSessionInfo;
static_assert(offsetof(UTSessionInfo, optIn) == 52, "the opt-in state lies at byte 52");

// Prepares the library; counted, nothing else is needed here.
PELMORA_API UTResult UTInitialize(void);
// Opens a session for the product; it becomes the current session (what a null handle means).
PELMORA_API UTResult UTStartSession(const char* product, const char* productVersion, UTSessionHandle* session);
PELMORA_API UTResult UTCloseSession(UTSessionHandle session);
// A new group of the three texts; its id (from 1) is written to `groupId`. `extra` and
// `extraSize` are additional data that the stand-in records as given (null and 0 for none).
PELMORA_API UTResult UTNewDataGroup(UTSessionHandle session, const char* product, const char* category,
                                    const char* name, int32_t* groupId, const void* extra, int32_t extraSize);
PELMORA_API UTResult UTAddToGroup(UTSessionHandle session, int32_t groupId, const char* key, const char* value);
PELMORA_API UTResult UTLogEvent(UTSessionHandle session, const char* product, const char* category, const char* name,
                                const void* extra, int32_t extraSize);
// Fills `info` for the session (null: the current one).
PELMORA_API UTResult UTGetSessionInfo(UTSessionHandle session, UTSessionInfo* info);
// Gives back a record that UTGetSessionInfo filled.
PELMORA_API UTResult UTReleaseSessionInfo(UTSessionInfo* info);
