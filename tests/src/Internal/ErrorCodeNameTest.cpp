/*
 * Checks the mapping from numeric error codes to their exact names, and the shared fallback name
 * for values without one.
 */
#include <gtest/gtest.h>

#include "Internal/ErrorCodeName.h"

namespace {

TEST(ErrorCodeName, NamedCodes) {
  struct Case {
    ZorbelErrorCode code;
    const char* name;
  };
  // Names are compared letter for letter, including the capital P of code 41, because they end up
  // in the export error lines.
  const Case cases[] = {
      {0, "ZorbelErrorCode_success"},
      {1, "ZorbelErrorCode_registerExtCallbackNotFound"},
      {9, "ZorbelErrorCode_evalScriptCallbackFailed"},
      {13, "ZorbelErrorCode_streamWriteCallbackNotFound"},
      {17, "ZorbelErrorCode_getPanelCallbackNotFound"},
      {22, "ZorbelErrorCode_extensionNotFound"},
      {24, "ZorbelErrorCode_invalidParam"},
      {31, "ZorbelErrorCode_invalidManifestFile"},
      {33, "ZorbelErrorCode_modalDialogCantInvokeAnotherWindow"},
      {38, "ZorbelErrorCode_internalError"},
      {39, "ZorbelErrorCode_systemError"},
      {41, "ZorbelErrorCode_PlayerAllocationFailed"},
      {42, "ZorbelErrorCode_needToClosePreviousBlinkoPanels"},
      {46, "ZorbelErrorCode_incompatibleVersion"},
      {49, "ZorbelErrorCode_removeScriptEngineIncludeSearchPathCallbackNotFound"},
      {51, "ZorbelErrorCode_invalidSignature"},
      {56, "ZorbelErrorCode_asyncEvalScriptCallbackNotFound"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorCodeName(c.code), c.name) << c.code;
}

TEST(ErrorCodeName, EveryUnnamedValueIsUnknown) {
  // Covers negatives, both integer extremes and gaps between named codes, such as 10 to 12 between
  // 9 and 13. Code 40 also lacks a name, although RunExport returns it for exceptions it does not
  // recognise.
  const ZorbelErrorCode unnamed[] = {-1, -40, 10, 11, 12, 18, 19, 32, 40, 43, 44, 45, 50, 4000, INT32_MIN, INT32_MAX};
  for (ZorbelErrorCode code : unnamed) EXPECT_EQ(ErrorCodeName(code), "ZorbelErrorCode_unknown") << code;
  // Continues directly after 56, the highest code in the table above.
  for (ZorbelErrorCode code = 57; code <= 68; ++code) EXPECT_EQ(ErrorCodeName(code), "ZorbelErrorCode_unknown") << code;
}

}  // namespace
