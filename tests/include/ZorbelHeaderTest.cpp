// The records of the public header keep the binary layout that hosts are built against.
#include <gtest/gtest.h>

#include <cstddef>

#include "Zorbel.h"

// Defined in ZorbelHeaderC.c and returns the size as the C compiler sees it. C linkage is needed
// for the name to match at link time.
extern "C" size_t ZorbelHostDataSizeSeenFromC(void);

namespace {

// Checks one byte offset at compile time, so a moved field stops the build. The message is built
// from the arguments, for example "ZorbelHostData.version".
#define ZORBEL_AT(record, field, offset) static_assert(offsetof(record, field) == (offset), #record "." #field)

// The total size is checked as well as the offsets, because a field appended at the end can leave
// all earlier offsets unchanged.
static_assert(sizeof(ZorbelHostData) == 432);
ZORBEL_AT(ZorbelHostData, version, 0);
ZORBEL_AT(ZorbelHostData, appName, 8);
ZORBEL_AT(ZorbelHostData, appVersion, 16);
ZORBEL_AT(ZorbelHostData, locale, 24);
ZORBEL_AT(ZorbelHostData, userInterfaceLocale, 32);
ZORBEL_AT(ZorbelHostData, supportedTypes, 40);
ZORBEL_AT(ZorbelHostData, fraxVersion, 48);
ZORBEL_AT(ZorbelHostData, overrideManifestLocation, 56);
ZORBEL_AT(ZorbelHostData, ZorbelRegisterExtension, 64);
ZORBEL_AT(ZorbelHostData, ZorbelSetMenu, 72);
ZORBEL_AT(ZorbelHostData, ZorbelRequestStateChange, 80);
ZORBEL_AT(ZorbelHostData, ZorbelAllocateEvalScriptEngine, 88);
ZORBEL_AT(ZorbelHostData, ZorbelDisposeEvalScriptEngine, 96);
ZORBEL_AT(ZorbelHostData, ZorbelEvalScriptFn, 104);
// The next checked field starts at 160, so 40 bytes lie between the two. Shrinking this area by
// eight bytes or more would pull the later fields forward.
ZORBEL_AT(ZorbelHostData, reserved, 120);
ZORBEL_AT(ZorbelHostData, ZorbelUnregisterExtension, 160);
ZORBEL_AT(ZorbelHostData, ZorbelAddScriptEngineIncludeSearchPath, 168);
ZORBEL_AT(ZorbelHostData, RemoveScriptEngineIncludeSearchPath, 176);
ZORBEL_AT(ZorbelHostData, ZorbelUpdateMenuItem, 184);
ZORBEL_AT(ZorbelHostData, GetHostCapabilities, 192);
ZORBEL_AT(ZorbelHostData, GetPanel, 200);
ZORBEL_AT(ZorbelHostData, EngineAllocated, 208);
ZORBEL_AT(ZorbelHostData, EngineDisposed, 216);
ZORBEL_AT(ZorbelHostData, unloadOnDialogClose, 224);
ZORBEL_AT(ZorbelHostData, ZorbelAllocateEvalScriptEngineType, 232);
ZORBEL_AT(ZorbelHostData, hostLumaroHtmlEngineDirectory, 240);
ZORBEL_AT(ZorbelHostData, hostExtensionDirectory, 248);
ZORBEL_AT(ZorbelHostData, hostStageManagerDirectory, 256);
ZORBEL_AT(ZorbelHostData, GetCurrentKyroUserId, 264);
ZORBEL_AT(ZorbelHostData, kyroLibPath, 272);
ZORBEL_AT(ZorbelHostData, reserved280, 280);
ZORBEL_AT(ZorbelHostData, GetAppMainWindow, 288);
ZORBEL_AT(ZorbelHostData, initialScaleFactor, 296);
ZORBEL_AT(ZorbelHostData, ZorbelEvalScriptAsyncFn, 304);
ZORBEL_AT(ZorbelHostData, SetWindowTitle, 312);
ZORBEL_AT(ZorbelHostData, GetWindowTitle, 320);
ZORBEL_AT(ZorbelHostData, SaveWindowGeometry, 328);
ZORBEL_AT(ZorbelHostData, verificationDelegatedToEngine, 336);
ZORBEL_AT(ZorbelHostData, NotifyVerificationResult, 344);
ZORBEL_AT(ZorbelHostData, usageSessionHandle, 352);
ZORBEL_AT(ZorbelHostData, asyncEvalScriptEnabled, 360);
// An offset of 361 leaves one byte for asyncEvalScriptEnabled. If both flags became four-byte
// integers, they would sit at 360 and 364 and the next field would still be at 368, so only this
// check would notice.
ZORBEL_AT(ZorbelHostData, hasSystemHighlightColor, 361);
ZORBEL_AT(ZorbelHostData, GetExtensionScaleFactor, 368);
ZORBEL_AT(ZorbelHostData, NotifyPanelResult, 376);
ZORBEL_AT(ZorbelHostData, GetIngestEnvironmentStage, 384);
// ZorbelHeaderC.c repeats this offset, the one of traceEnabled and the record size for the C
// compiler, so a deliberate layout change has to be made in both places.
ZORBEL_AT(ZorbelHostData, GrendGetKyroAccessTokenAsync, 400);
ZORBEL_AT(ZorbelHostData, GrendGetKyroContinueTokenAsync, 408);
ZORBEL_AT(ZorbelHostData, GrendGetKyroProfileAsync, 416);
ZORBEL_AT(ZorbelHostData, traceEnabled, 424);

// Swapping two fields of equal size would keep the total at 56; only the offset checks would
// reveal it.
static_assert(sizeof(ZorbelSkinInfo) == 56);
ZORBEL_AT(ZorbelSkinInfo, baseFontSize, 0);
ZORBEL_AT(ZorbelSkinInfo, baseFontFamily, 8);
ZORBEL_AT(ZorbelSkinInfo, appBarBackgroundColor, 16);
ZORBEL_AT(ZorbelSkinInfo, panelBackgroundColor, 24);
ZORBEL_AT(ZorbelSkinInfo, appBarBackgroundColorSRGB, 32);
ZORBEL_AT(ZorbelSkinInfo, panelBackgroundColorSRGB, 40);
ZORBEL_AT(ZorbelSkinInfo, systemHighlightColor, 48);

// The rgb and gradient forms of value overlap from byte 8: red shares its place with
// gradient.type, and alpha shares byte 20 with numStops. Code has to know which form is stored
// before it reads either. The gradient form reaches further, with arrGradientStop at 24.
static_assert(sizeof(ZorbelColor) == 32);
ZORBEL_AT(ZorbelColor, type, 0);
ZORBEL_AT(ZorbelColor, antialiasLevel, 4);
ZORBEL_AT(ZorbelColor, value.rgb.red, 8);
ZORBEL_AT(ZorbelColor, value.rgb.green, 12);
ZORBEL_AT(ZorbelColor, value.rgb.blue, 16);
ZORBEL_AT(ZorbelColor, value.rgb.alpha, 20);
ZORBEL_AT(ZorbelColor, value.gradient.type, 8);
ZORBEL_AT(ZorbelColor, value.gradient.x, 12);
ZORBEL_AT(ZorbelColor, value.gradient.y, 16);
ZORBEL_AT(ZorbelColor, value.gradient.numStops, 20);
ZORBEL_AT(ZorbelColor, value.gradient.arrGradientStop, 24);

// Five fields at steps of four fill the 20 bytes with no gap. In an array, stop i starts at 20 *
// i, so the red value of stop 2 is at 40 + 4 = 44.
static_assert(sizeof(ZorbelGradientStop) == 20);
ZORBEL_AT(ZorbelGradientStop, offset, 0);
ZORBEL_AT(ZorbelGradientStop, red, 4);
ZORBEL_AT(ZorbelGradientStop, green, 8);
ZORBEL_AT(ZorbelGradientStop, blue, 12);
ZORBEL_AT(ZorbelGradientStop, alpha, 16);

// The last checked field is at 41 and the record ends at 48. A small field added in that tail
// could leave the size unchanged.
static_assert(sizeof(ZorbelMenuItem) == 48);
ZORBEL_AT(ZorbelMenuItem, menuId, 0);
ZORBEL_AT(ZorbelMenuItem, nameUtf8, 8);
ZORBEL_AT(ZorbelMenuItem, extensionId, 16);
ZORBEL_AT(ZorbelMenuItem, submenu, 24);
ZORBEL_AT(ZorbelMenuItem, next, 32);
ZORBEL_AT(ZorbelMenuItem, enabled, 40);
ZORBEL_AT(ZorbelMenuItem, checked, 41);

static_assert(sizeof(ZorbelWindowGeometry) == 16);
ZORBEL_AT(ZorbelWindowGeometry, topleftx, 0);
ZORBEL_AT(ZorbelWindowGeometry, toplefty, 4);
ZORBEL_AT(ZorbelWindowGeometry, width, 8);
ZORBEL_AT(ZorbelWindowGeometry, height, 12);
// Both geometry records have the same size and the same four offsets; only the names of the first
// two fields differ.
static_assert(sizeof(ZorbelWindowGeometryEx) == 16);
ZORBEL_AT(ZorbelWindowGeometryEx, x, 0);
ZORBEL_AT(ZorbelWindowGeometryEx, y, 4);
ZORBEL_AT(ZorbelWindowGeometryEx, width, 8);
ZORBEL_AT(ZorbelWindowGeometryEx, height, 12);

static_assert(sizeof(ZorbelExtensionData) == 160);
ZORBEL_AT(ZorbelExtensionData, inPlayerType, 0);
ZORBEL_AT(ZorbelExtensionData, mainUTF8Path, 8);
ZORBEL_AT(ZorbelExtensionData, iconPathNormal, 16);
ZORBEL_AT(ZorbelExtensionData, iconPathRollOver, 24);
ZORBEL_AT(ZorbelExtensionData, iconPathDisable, 32);
// windowType and showWindowOnCreate share one eight-byte slot, as isVendorExtension and hostCount
// do at 136 and 140. Widening the first of either pair to eight bytes would move its neighbour.
ZORBEL_AT(ZorbelExtensionData, windowType, 40);
ZORBEL_AT(ZorbelExtensionData, showWindowOnCreate, 44);
ZORBEL_AT(ZorbelExtensionData, defaultGeometry, 48);
ZORBEL_AT(ZorbelExtensionData, minSize, 56);
ZORBEL_AT(ZorbelExtensionData, maxSize, 64);
ZORBEL_AT(ZorbelExtensionData, iconPathDarkNormal, 72);
ZORBEL_AT(ZorbelExtensionData, iconPathDarkRollOver, 80);
ZORBEL_AT(ZorbelExtensionData, menuName, 88);
ZORBEL_AT(ZorbelExtensionData, extensionId, 96);
ZORBEL_AT(ZorbelExtensionData, bundleId, 104);
ZORBEL_AT(ZorbelExtensionData, closeType, 112);
ZORBEL_AT(ZorbelExtensionData, version, 120);
ZORBEL_AT(ZorbelExtensionData, basePath, 128);
ZORBEL_AT(ZorbelExtensionData, isVendorExtension, 136);
ZORBEL_AT(ZorbelExtensionData, hostCount, 140);
ZORBEL_AT(ZorbelExtensionData, hostList, 144);
ZORBEL_AT(ZorbelExtensionData, hideOnClose, 152);

static_assert(sizeof(ZorbelExtensionVersion) == 24);
ZORBEL_AT(ZorbelExtensionVersion, major, 0);
ZORBEL_AT(ZorbelExtensionVersion, minor, 4);
ZORBEL_AT(ZorbelExtensionVersion, micro, 8);
// The step from micro to text is eight bytes, while the numbers before it are four apart.
ZORBEL_AT(ZorbelExtensionVersion, text, 16);

// lower and upper are 32 bytes apart, and so are upper and versionStr, which equals the size
// checked for ZorbelVersionBound below: 8 + 32 = 40 and 40 + 32 = 72.
static_assert(sizeof(ZorbelExtensionHostInfo) == 80);
ZORBEL_AT(ZorbelExtensionHostInfo, title, 0);
ZORBEL_AT(ZorbelExtensionHostInfo, lower, 8);
ZORBEL_AT(ZorbelExtensionHostInfo, upper, 40);
ZORBEL_AT(ZorbelExtensionHostInfo, versionStr, 72);

static_assert(sizeof(ZorbelVersionBound) == 32);
ZORBEL_AT(ZorbelVersionBound, major, 0);
ZORBEL_AT(ZorbelVersionBound, minor, 4);
ZORBEL_AT(ZorbelVersionBound, micro, 8);
ZORBEL_AT(ZorbelVersionBound, special, 16);
ZORBEL_AT(ZorbelVersionBound, inclusive, 24);

static_assert(sizeof(ZorbelEvent) == 40);
ZORBEL_AT(ZorbelEvent, type, 0);
ZORBEL_AT(ZorbelEvent, scope, 8);
ZORBEL_AT(ZorbelEvent, appId, 16);
ZORBEL_AT(ZorbelEvent, extensionId, 24);
ZORBEL_AT(ZorbelEvent, data, 32);

// Elements 1 and 4 are enough to fix the array: (32 - 8) / 3 gives a step of 8, so element 0 is at
// 0. The size of 40 then has room for exactly five elements.
static_assert(sizeof(ZorbelJob) == 40);
ZORBEL_AT(ZorbelJob, text[1], 8);
ZORBEL_AT(ZorbelJob, text[4], 32);
static_assert(sizeof(ZorbelLoadExtensionOptions) == 16);
ZORBEL_AT(ZorbelLoadExtensionOptions, geometry, 0);
ZORBEL_AT(ZorbelLoadExtensionOptions, reserved, 8);

static_assert(sizeof(ZorbelStateChangeData) == 24);
ZORBEL_AT(ZorbelStateChangeData, change, 0);
// Only eight bytes remain from here to the end, so the 56-byte ZorbelSkinInfo cannot be stored in
// the record by value.
ZORBEL_AT(ZorbelStateChangeData, skinInfo, 16);

// Five fields at consecutive bytes with an odd total size mean one byte each and no padding.
// Making one of them an int would change the size.
static_assert(sizeof(ZorbelHostCapabilities) == 5);
ZORBEL_AT(ZorbelHostCapabilities, EXTENDED_PANEL_MENU, 0);
ZORBEL_AT(ZorbelHostCapabilities, EXTENDED_PANEL_ICONS, 1);
ZORBEL_AT(ZorbelHostCapabilities, DELEGATE_FRAX_ENGINE, 2);
ZORBEL_AT(ZorbelHostCapabilities, SUPPORT_HTML_EXTENSIONS, 3);
ZORBEL_AT(ZorbelHostCapabilities, DISABLE_BLINKO_EXTENSIONS, 4);

static_assert(sizeof(ZorbelHtmlViewCallbacks) == 8);
ZORBEL_AT(ZorbelHtmlViewCallbacks, onClose, 0);
static_assert(sizeof(ZorbelHtmlPanel) == 176);
ZORBEL_AT(ZorbelHtmlPanel, next, 0);
ZORBEL_AT(ZorbelHtmlPanel, scriptPath, 8);
// From here to the end there are 176 - 16 = 160 bytes, the same as the size checked for
// ZorbelExtensionData.
ZORBEL_AT(ZorbelHtmlPanel, data, 16);

#undef ZORBEL_AT

// The assertions above look at the C++ view alone. This call compares it with the C view at run
// time, and it links only if the C source is built into the test program.
TEST(PublicHeader, CAndCppSeeTheSameHostDataRecord) {
  EXPECT_EQ(ZorbelHostDataSizeSeenFromC(), sizeof(ZorbelHostData));
}

}  // namespace
