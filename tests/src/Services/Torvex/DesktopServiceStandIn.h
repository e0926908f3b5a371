// The desktop service as the bus stand-in plays it, for tests that ask it for proxy settings.
#pragma once

#include <string>

#include "torvex/TorvexTesting.h"

namespace zorbel::test {

// A fresh bus on which the desktop service runs and answers the proxy settings request with
// `preferences` (the inside of the response's preferences element).
inline void DesktopServiceAnswersProxySettings(const std::string& preferences) {
  namespace bus = norvane::torvex::api5::test;
  bus::ResetBus();
  bus::ResetController();
  bus::AppAnswers running;
  running.running = true;
  bus::SetAppAnswers("XORMDESK", running);
  bus::Message answer;
  answer.type = "torvex.SuiteMessage.mirro.app.ProxySettingsResponse";
  answer.appId = "XORMDESK";
  answer.appVersion = "1.0";
  answer.payload =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><preferences>" + preferences + "</preferences></response>";
  bus::AnswerSentType("torvex.SuiteMessage.mirro.app.ProxySettingsRequest", answer);
}

}  // namespace zorbel::test
