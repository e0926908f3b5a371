/*
 * Checks the helpers that validate, copy, free, print and name the plain C records, and the size
 * of the host data for each version. Small builders make source records on the stack, which only
 * borrow the texts and arrays they point to. The copy helpers turn them into records with storage
 * of their own, and these go back through the matching free helper. Null input is tried on the
 * validity, copy, text and free helpers, and is accepted by them.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "Internal/RecordHelpers.h"
#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

// Type and level are plain integers here, so that a test can pass values outside the enumerations,
// such as 3.
ZorbelColor Rgb(float red, int32_t type = ZorbelColorType_RGB, int32_t antialias = ZorbelAntialiasLevel_None) {
  ZorbelColor color{};
  color.type = type;
  color.antialiasLevel = antialias;
  color.value.rgb.red = red;
  color.value.rgb.alpha = 255;
  return color;
}

// The stop array is borrowed and the count is not checked against it. That lets a test pair a
// count of 3 with a null array, or -5 with a real one, but the array has to outlive the colour.
ZorbelColor Gradient(int32_t gradientType, int32_t numStops, ZorbelGradientStop* stops) {
  ZorbelColor color{};
  color.type = ZorbelColorType_Gradient;
  color.value.gradient.type = gradientType;
  color.value.gradient.x = 1.5f;
  color.value.gradient.y = -2.0f;
  color.value.gradient.numStops = numStops;
  color.value.gradient.arrGradientStop = stops;
  return color;
}

// The RGB pair decides when both of its pointers are set, otherwise the sRGB pair does. One colour
// from each pair does not make a pair, and the pair that was not chosen has no influence, whether
// good or bad.
TEST(SkinInfoValidity, ChoosesTheFirstCompletePairAndTestsOnlyIt) {
  ZorbelColor good = Rgb(10);
  ZorbelColor badType = Rgb(10, 3);
  ZorbelColor badLevel = Rgb(10, ZorbelColorType_RGB, 3);
  // Differs from goodGradient only in its type. Both have zero stops and a null array, so it is
  // the type, not the lack of stops, that makes the skin invalid.
  ZorbelColor badGradient = Gradient(1, 0, nullptr);
  ZorbelColor goodGradient = Gradient(ZorbelGradientType_Linear, 0, nullptr);

  struct Case {
    ZorbelColor* appBar;
    ZorbelColor* panel;
    ZorbelColor* appBarSRGB;
    ZorbelColor* panelSRGB;
    bool valid;
  };
  const Case cases[] = {
      {&good, &good, nullptr, nullptr, true},
      {nullptr, nullptr, &good, &good, true},   // only the sRGB pair
      {&good, nullptr, nullptr, &good, false},  // one colour of each pair
      {nullptr, nullptr, nullptr, nullptr, false},
      {&badType, &good, &good, &good, false},  // a failing RGB pair is not rescued
      {&good, &badLevel, &good, &good, false},
      {&good, &badGradient, nullptr, nullptr, false},
      {&goodGradient, &good, nullptr, nullptr, true},
      {&good, nullptr, &badType, &good, false},  // incomplete RGB pair: the sRGB pair decides
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    ZorbelSkinInfo skin{};
    skin.appBarBackgroundColor = cases[i].appBar;
    skin.panelBackgroundColor = cases[i].panel;
    skin.appBarBackgroundColorSRGB = cases[i].appBarSRGB;
    skin.panelBackgroundColorSRGB = cases[i].panelSRGB;
    EXPECT_EQ(IsSkinInfoValid(&skin), cases[i].valid) << "case " << i;
  }
  EXPECT_FALSE(IsSkinInfoValid(nullptr));
}

// The four components have different values, so a copy that swapped two channels would fail.
TEST(ColorCopy, RgbComponentsAreCopied) {
  ZorbelColor source = Rgb(12.5f, ZorbelColorType_RGB, ZorbelAntialiasLevel_High);
  source.value.rgb.green = 3;
  source.value.rgb.blue = 4;
  ZorbelColor* copy = CopyColor(&source);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->type, ZorbelColorType_RGB);
  EXPECT_EQ(copy->antialiasLevel, ZorbelAntialiasLevel_High);
  EXPECT_EQ(copy->value.rgb.red, 12.5f);
  EXPECT_EQ(copy->value.rgb.green, 3);
  EXPECT_EQ(copy->value.rgb.blue, 4);
  EXPECT_EQ(copy->value.rgb.alpha, 255);
  FreeColor(copy);
  EXPECT_EQ(CopyColor(nullptr), nullptr);
}

TEST(ColorCopy, GradientStopsAreCopiedIntoTheirOwnArray) {
  ZorbelGradientStop stops[2] = {{0, 1, 2, 3, 4}, {1, 5, 6, 7, 8}};
  ZorbelColor source = Gradient(ZorbelGradientType_Linear, 2, stops);
  ZorbelColor* copy = CopyColor(&source);
  EXPECT_EQ(copy->value.gradient.x, 1.5f);
  EXPECT_EQ(copy->value.gradient.y, -2.0f);
  // Asserted rather than expected, because the memcmp below reads two stops from the copy's array.
  ASSERT_EQ(copy->value.gradient.numStops, 2);
  // Equal contents at a different address: the copy stays usable after the caller's array is gone.
  ASSERT_NE(copy->value.gradient.arrGradientStop, stops);
  EXPECT_EQ(std::memcmp(copy->value.gradient.arrGradientStop, stops, sizeof(stops)), 0);
  FreeColor(copy);
}

// Both sources must give the same result: a copy that is still a valid gradient, but with a count
// of 0 and a null array. The count is reset along with the pointer, so a count of 3 over a null
// array cannot reach a later reader of the copy.
TEST(ColorCopy, GradientWithoutUsableStopsCopiesNone) {
  ZorbelGradientStop stops[1] = {{0, 1, 2, 3, 4}};
  // A null array, and a negative count that would otherwise read before the array.
  for (ZorbelColor source :
       {Gradient(ZorbelGradientType_Linear, 3, nullptr), Gradient(ZorbelGradientType_Linear, -5, stops)}) {
    ZorbelColor* copy = CopyColor(&source);
    EXPECT_EQ(copy->type, ZorbelColorType_Gradient);
    EXPECT_TRUE(IsGradientValid(copy));
    EXPECT_EQ(copy->value.gradient.numStops, 0);
    EXPECT_EQ(copy->value.gradient.arrGradientStop, nullptr);
    FreeColor(copy);
  }
}

TEST(SystemHighlight, ChannelsComeFromThePackedSystemColour) {
  // A packed Windows colour is 0x00BBGGRR, with red in the lowest byte. So 0x00332211 gives red
  // 0x11, green 0x22 and blue 0x33. It carries no alpha, and the helper sets that to 255.
  Win32PosixTestSetSysColor(COLOR_HIGHLIGHT, 0x00332211);
  ZorbelColor* color = SystemHighlightColor();
  EXPECT_EQ(color->type, ZorbelColorType_RGB);
  EXPECT_EQ(color->antialiasLevel, ZorbelAntialiasLevel_None);
  EXPECT_EQ(color->value.rgb.red, 0x11);
  EXPECT_EQ(color->value.rgb.green, 0x22);
  EXPECT_EQ(color->value.rgb.blue, 0x33);
  EXPECT_EQ(color->value.rgb.alpha, 255);
  FreeColor(color);
}

// FreeSkinInfo releases what the record points to, so each pointer set here comes from a copy
// helper and not from the stack. Colours left null are accepted, and the cleared pointers keep a
// later reader from following released memory.
TEST(SkinInfoRelease, ReleasesTextAndColoursAndClearsThem) {
  ZorbelColor rgb = Rgb(1);
  ZorbelSkinInfo skin{};
  skin.baseFontFamily = CopyRecordText("Sans");
  skin.appBarBackgroundColor = CopyColor(&rgb);
  skin.panelBackgroundColorSRGB = CopyColor(&rgb);
  skin.systemHighlightColor = CopyColor(&rgb);
  FreeSkinInfo(&skin);
  EXPECT_EQ(skin.baseFontFamily, nullptr);
  EXPECT_EQ(skin.appBarBackgroundColor, nullptr);
  EXPECT_EQ(skin.systemHighlightColor, nullptr);
  FreeSkinInfo(nullptr);
}

// The casts only satisfy the record's non-const fields. The texts are literals, which must not be
// written to or freed, so such items serve as sources and only their copies go to FreeMenuTree.
ZorbelMenuItem Item(const char* id, const char* name, const char* extension = nullptr) {
  ZorbelMenuItem item{};
  item.menuId = const_cast<char*>(id);
  item.nameUtf8 = const_cast<char*>(name);
  item.extensionId = const_cast<char*>(extension);
  return item;
}

// Items linked by next become neighbours in one list, and a submenu becomes a nested list. The
// submenu key appears only when the item has one, whereas a null text keeps its key and prints
// undefined without quotes, which sets it apart from a real text.
TEST(MenuTreeText, EntriesNestedListsAndMissingTexts) {
  ZorbelMenuItem first = Item("a", "b");
  EXPECT_EQ(MenuTreeToText(&first), "[{menuId: 'a',nameUtf8: 'b',extensionId: undefined}]");
  ZorbelMenuItem second = Item("a", "b");
  first.next = &second;
  EXPECT_EQ(MenuTreeToText(&first),
            "[{menuId: 'a',nameUtf8: 'b',extensionId: undefined},{menuId: 'a',nameUtf8: 'b',extensionId: undefined}]");
  ZorbelMenuItem child = Item(nullptr, "c", "x");
  ZorbelMenuItem parent = Item("p", "q", "x");
  parent.submenu = &child;
  EXPECT_EQ(MenuTreeToText(&parent),
            "[{menuId: 'p',nameUtf8: 'q',extensionId: 'x',submenu: [{menuId: undefined,nameUtf8: 'c',extensionId: "
            "'x'}]}]");
  EXPECT_EQ(MenuTreeToText(nullptr), "[]");
}

TEST(MenuTreeCopy, DeepCopyKeepsFlagsAndNesting) {
  ZorbelMenuItem grandChild = Item("g", "G");
  ZorbelMenuItem child = Item("c", "C", "ext");
  child.submenu = &grandChild;
  child.enabled = false;
  child.checked = true;
  ZorbelMenuItem second = Item("2", "Two");
  second.enabled = true;
  ZorbelMenuItem first = Item("1", "One");
  first.submenu = &child;
  first.next = &second;

  ZorbelMenuItem* copy = nullptr;
  CopyMenuTree(&first, &copy);
  ASSERT_NE(copy, nullptr);
  // The text form covers ids, names and nesting but not the flags, so enabled and checked need
  // their own checks below.
  EXPECT_EQ(MenuTreeToText(copy), MenuTreeToText(&first));
  EXPECT_NE(copy->menuId, first.menuId);  // texts have their own buffers
  EXPECT_FALSE(copy->submenu->enabled);
  EXPECT_TRUE(copy->submenu->checked);
  EXPECT_TRUE(copy->next->enabled);
  EXPECT_FALSE(copy->next->checked);
  EXPECT_EQ(copy->next->next, nullptr);
  // Takes the address of the pointer so that it can also set the caller's variable to null.
  FreeMenuTree(&copy);
  EXPECT_EQ(copy, nullptr);

  // A null source must leave the output pointer alone rather than set it to null. Only a pointer
  // that is not null beforehand can show this, and the address of first serves as one.
  ZorbelMenuItem* untouched = reinterpret_cast<ZorbelMenuItem*>(&first);
  CopyMenuTree(nullptr, &untouched);
  EXPECT_EQ(untouched, &first);
  FreeMenuTree(nullptr);
}

// A value without a name gives the enumeration's lastValue text instead of null, so the result can
// be printed directly. This holds below the range (-1), just past it (3 for a colour type) and in
// gaps: window types 2 and 64 have names, 0 and 3 do not.
TEST(RecordNames, EnumerationNames) {
  EXPECT_STREQ(ColorTypeName(1), "ZorbelColorType_RGB");
  EXPECT_STREQ(ColorTypeName(3), "ZorbelColorType_lastValue");
  EXPECT_STREQ(AntialiasLevelName(2), "ZorbelAntialiasLevel_High");
  EXPECT_STREQ(AntialiasLevelName(-1), "ZorbelAntialiasLevel_lastValue");
  EXPECT_STREQ(GradientTypeName(0), "ZorbelGradientType_Linear");
  EXPECT_STREQ(GradientTypeName(1), "ZorbelGradientType_lastValue");
  EXPECT_STREQ(StateChangeName(4), "ZorbelReskin");
  EXPECT_STREQ(StateChangeName(5), "ZorbelStateChange_lastValue");
  EXPECT_STREQ(WindowTypeName(64), "Dashboard");
  EXPECT_STREQ(WindowTypeName(2), "ModalDialog");
  EXPECT_STREQ(WindowTypeName(3), "ZorbelWindowType_lastValue");
  EXPECT_STREQ(WindowTypeName(0), "ZorbelWindowType_lastValue");
}

// Version numbers outside 0 to 20 are clamped: -3 gives the size of version 0, and 25 that of
// version 20. Versions 0 and 3 share one size, which ends exactly where
// hostLumaroHtmlEngineDirectory begins.
TEST(HostDataSize, EachVersionEndsBeforeTheFieldsOfLaterVersions) {
  EXPECT_EQ(HostDataSizeForVersion(-3), HostDataSizeForVersion(0));
  EXPECT_EQ(HostDataSizeForVersion(0), offsetof(ZorbelHostData, hostLumaroHtmlEngineDirectory));
  EXPECT_EQ(HostDataSizeForVersion(3), HostDataSizeForVersion(0));
  EXPECT_LE(HostDataSizeForVersion(4), offsetof(ZorbelHostData, hostExtensionDirectory));
  // The other way round from its neighbours: version 5 has to reach past the start of
  // GetCurrentKyroUserId, so the size must be greater than that offset.
  EXPECT_GT(HostDataSizeForVersion(5), offsetof(ZorbelHostData, GetCurrentKyroUserId));
  EXPECT_LE(HostDataSizeForVersion(18), offsetof(ZorbelHostData, GrendGetKyroAccessTokenAsync));
  EXPECT_LE(HostDataSizeForVersion(19), offsetof(ZorbelHostData, traceEnabled));
  EXPECT_EQ(HostDataSizeForVersion(20), 432u);
  EXPECT_EQ(HostDataSizeForVersion(25), 432u);
  // A later version may add fields but not drop any, so the size may stay equal from one version
  // to the next but not shrink.
  for (int32_t version = 1; version <= 20; ++version)
    EXPECT_GE(HostDataSizeForVersion(version), HostDataSizeForVersion(version - 1)) << version;
}

}  // namespace
