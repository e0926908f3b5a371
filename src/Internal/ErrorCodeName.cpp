/*
 * Turns a result code into its identifier through a table that is built at compile time and
 * indexed by the code itself. A lookup is a range check, a null check and one array read; codes
 * that fail either check share one fallback text. The result is a std::string copy, so the caller
 * does not depend on the table.
 */
#include "Internal/ErrorCodeName.h"

#include <array>

namespace {

// Sizes the table and bounds the lookup, so it has to grow together with the names. With 56 here,
// an entry names[57] would index past the array during constant evaluation and would not compile.
constexpr int kLastNamedCode = 56;

// Indexed by the code; null where a value has no name of its own.
constexpr std::array<const char*, kLastNamedCode + 1> kNames = [] {
  // The braces set each slot to null, and the numbers skipped below (10 to 12, 18, 19, 32, 40, 43
  // to 45 and 50) stay that way.
  std::array<const char*, kLastNamedCode + 1> names{};
  names[0] = "ZorbelErrorCode_success";
  names[1] = "ZorbelErrorCode_registerExtCallbackNotFound";
  names[2] = "ZorbelErrorCode_extensionEventCallbackNotFound";
  names[3] = "ZorbelErrorCode_setMenuCallbackNotFound";
  names[4] = "ZorbelErrorCode_allocateEvalScriptEngineCallbackNotFound";
  names[5] = "ZorbelErrorCode_disposeEvalScriptEngineCallbackNotFound";
  names[6] = "ZorbelErrorCode_evalScriptCallbackNotFound";
  names[7] = "ZorbelErrorCode_requestStateChangeCallbackNotFound";
  names[8] = "ZorbelErrorCode_requestLoadExtensionCallbackNotFound";
  names[9] = "ZorbelErrorCode_evalScriptCallbackFailed";
  names[13] = "ZorbelErrorCode_streamWriteCallbackNotFound";
  names[14] = "ZorbelErrorCode_streamCloseCallbackNotFound";
  names[15] = "ZorbelErrorCode_updateMenuItemCallbackNotFound";
  names[16] = "ZorbelErrorCode_getHostCapabilitiesCallbackNotFound";
  names[17] = "ZorbelErrorCode_getPanelCallbackNotFound";
  names[20] = "ZorbelErrorCode_extensionRegistrationFailed";
  names[21] = "ZorbelErrorCode_multipleSetupCallsNotAllowed";
  names[22] = "ZorbelErrorCode_extensionNotFound";
  names[23] = "ZorbelErrorCode_extensionMenuCreationFailed";
  names[24] = "ZorbelErrorCode_invalidParam";
  names[25] = "ZorbelErrorCode_unexpectedValue";
  names[26] = "ZorbelErrorCode_scriptFileLoadFailure";
  names[27] = "ZorbelErrorCode_engineAllocationFailure";
  names[28] = "ZorbelErrorCode_extensionNotLoaded";
  names[29] = "ZorbelErrorCode_invalidApplicationName";
  names[30] = "ZorbelErrorCode_noExtensionFound";
  names[31] = "ZorbelErrorCode_invalidManifestFile";
  names[33] = "ZorbelErrorCode_modalDialogCantInvokeAnotherWindow";
  names[34] = "ZorbelErrorCode_cantInvokeAnOpenExtension";
  names[35] = "ZorbelErrorCode_engineUsedForMultipleIDs";
  names[36] = "ZorbelErrorCode_engineRefcountIncreased";
  names[37] = "ZorbelErrorCode_engineRefcountDecreased";
  names[38] = "ZorbelErrorCode_internalError";
  names[39] = "ZorbelErrorCode_systemError";
  names[41] = "ZorbelErrorCode_PlayerAllocationFailed";
  names[42] = "ZorbelErrorCode_needToClosePreviousBlinkoPanels";
  names[46] = "ZorbelErrorCode_incompatibleVersion";
  names[47] = "ZorbelErrorCode_unregisterExtCallbackNotFound";
  names[48] = "ZorbelErrorCode_addScriptEngineIncludeSearchPathCallbackNotFound";
  names[49] = "ZorbelErrorCode_removeScriptEngineIncludeSearchPathCallbackNotFound";
  names[51] = "ZorbelErrorCode_invalidSignature";
  names[52] = "ZorbelErrorCode_needToClosePreviousHtmlPanels";
  names[53] = "ZorbelErrorCode_getCurrentKyroUserIdCallbackNotFound";
  names[54] = "ZorbelErrorCode_needToWaitFinishExecutingEvalScript";
  names[55] = "ZorbelErrorCode_getAppMainWindowCallbackNotFound";
  names[56] = "ZorbelErrorCode_asyncEvalScriptCallbackNotFound";
  return names;
}();

}  // namespace

std::string ErrorCodeName(ZorbelErrorCode code) {
  // The range tests come first because they guard the index. For example, -1 stops at the first
  // test and 57 at the second, while 40, the start value of ExportFrame, is in range and stops at
  // the null slot.
  if (code < 0 || code > kLastNamedCode || kNames[code] == nullptr) return "ZorbelErrorCode_unknown";
  return kNames[code];
}
