// A minimal valid host-data and skin record pair for tests that set the library up.
#pragma once

#include "Zorbel.h"

namespace zorbel::test {

struct HostRecords {
  HostRecords() {
    hostData.version = 20;
    hostData.appName = const_cast<char*>("TestHost");
    hostData.appVersion = const_cast<char*>("2.0.0");
    hostData.locale = const_cast<char*>("en_US");
    hostData.supportedTypes = ZorbelExtensionPlayerType_HTML;
    appBar.type = ZorbelColorType_RGB;
    appBar.value.rgb = {10, 20, 30, 255};
    panel.type = ZorbelColorType_RGB;
    panel.value.rgb = {40, 50, 60, 255};
    skin.baseFontSize = 12;
    skin.appBarBackgroundColor = &appBar;
    skin.panelBackgroundColor = &panel;
  }
  HostRecords(const HostRecords&) = delete;
  HostRecords& operator=(const HostRecords&) = delete;

  ZorbelHostData hostData{};
  ZorbelColor appBar{};
  ZorbelColor panel{};
  ZorbelSkinInfo skin{};
};

}  // namespace zorbel::test
