/* Compiled as C: the records and plain exports of the public header are usable from C. */
#include <stddef.h>

#include "Zorbel.h"

_Static_assert(sizeof(ZorbelHostData) == 432, "host data");
_Static_assert(offsetof(ZorbelHostData, traceEnabled) == 424, "trace flag");
_Static_assert(offsetof(ZorbelHostData, GrendGetKyroAccessTokenAsync) == 400, "token callbacks");

size_t ZorbelHostDataSizeSeenFromC(void) { return sizeof(ZorbelHostData); }
