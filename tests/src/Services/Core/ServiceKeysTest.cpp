// Hosts and outside services look services up by these texts, so they never change.
#include <gtest/gtest.h>

#include <string>

#include "Application/IExtensionHandler.h"
#include "Application/IExtensionLoadService.h"
#include "Event/IEventFactory.h"
#include "Event/IEventManager.h"
#include "Extension/IExtensionRegistry.h"
#include "Internal/IAppServices.h"
#include "Internal/IAsyncEventManager.h"
#include "Job/IJobManager.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "Services/Host/IEnvironment.h"
#include "Services/InfoDumper/IInfoDumper.h"
#include "Services/Torvex/ITorvexService.h"
#include "Services/UI/HTML/HtmlService/IHtmlService.h"
#include "Services/UI/UIService/IUIService.h"
#include "Services/Vistrel/IVistrelService.h"
#include "Services/Zorbel/IGrendService.h"
#include "Services/Zorbel/IKyroService.h"
#include "Services/Zorbel/ILocalizationService.h"
#include "Services/Zorbel/IPreferencesService.h"
#include "Services/Zorbel/IProxyService.h"
#include "Services/Zorbel/VerificationService/IVerificationService.h"
#include "kadrel/data/IZKString.h"

namespace {

using namespace quaxo;

// The texts can't be derived from the C++ names, so each one is spelled out in full. Some join
// their parts with "::" and others with ".", IAppServices has no namespace in its text,
// IEnvironment is known as IHostEnvironment, and IVistrelService lives in services::vistrel while
// its text says zorbel. Moving or renaming an interface must leave its row here as it is.
TEST(ServiceKeys, EveryInterfaceDeclaresItsRegisteredText) {
  struct Row {
    // Borrowed from ServiceKey(); nothing here releases it.
    const kadrel::data::IZKString* key;
    const char* text;
  };
  // Every ServiceKey() call runs while this array is built, before the first check, so a null key
  // is merely stored here and reported by the loop.
  const Row rows[] = {
      {services::infodumper::IInfoDumper::ServiceKey(), "quaxo::services::IInfoDumper"},
      {services::host::IEnvironment::ServiceKey(), "quaxo::services::environment::IHostEnvironment"},
      {job::IJobManager::ServiceKey(), "quaxo.job.IJobManager"},
      {event::IEventFactory::ServiceKey(), "quaxo.event.IEventFactory"},
      {services::zorbel::IPreferencesService::ServiceKey(), "quaxo::services::zorbel::IPreferencesService"},
      {internal::IAsyncEventManager::ServiceKey(), "quaxo::internal::IAsyncEventManager"},
      {services::torvex::ITorvexService::ServiceKey(), "quaxo::services::torvex::ITorvexService"},
      {services::zorbel::IProxyService::ServiceKey(), "quaxo::services::zorbel::IProxyService"},
      {event::IEventManager::ServiceKey(), "quaxo.event.IEventManager"},
      {IAppServices::ServiceKey(), "AppServices"},
      {services::host::IApplicationCallbacks::ServiceKey(), "quaxo.internal.IApplicationCallbacks"},
      {services::zorbel::IVerificationService::ServiceKey(), "quaxo.services.zorbel.IVerificationService"},
      {services::ui::html::IHtmlService::ServiceKey(), "quaxo::services::ui::html::IHtmlService"},
      {services::ui::IUIService::ServiceKey(), "quaxo::services::ui::IUIService"},
      {services::zorbel::ILocalizationService::ServiceKey(), "quaxo.services.zorbel.ILocalizationService"},
      {extension::IExtensionRegistry::ServiceKey(), "quaxo.extension.IExtensionRegistry"},
      {zorbel::application::IExtensionHandler::ServiceKey(), "quaxo::zorbel::application::IExtensionHandler"},
      {zorbel::application::IExtensionLoadService::ServiceKey(), "quaxo.extension.IExtensionLoadService"},
      {services::zorbel::IGrendService::ServiceKey(), "quaxo.services.zorbel.IGrendService"},
      {services::vistrel::IVistrelService::ServiceKey(), "quaxo.services.zorbel.IVistrelService"},
      {services::zorbel::IKyroService::ServiceKey(), "quaxo.services.zorbel.IKyroService"},
  };
  for (const Row& row : rows) {
    // A null key ends the whole test, because the next line reads through the pointer; the rows
    // after it then go unchecked. Streaming the text names the row that failed.
    ASSERT_NE(row.key, nullptr) << row.text;
    // Wrapping in std::string makes this a comparison of contents; two plain char pointers would
    // be compared by address. A mismatch does not stop the loop, so one run lists all differing
    // texts.
    EXPECT_EQ(std::string(row.key->UTF8String()), row.text);
  }
}

}  // namespace
