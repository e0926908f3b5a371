// ZorbelSetHtmlPanelList: the host's own HTML panels (see HtmlPanelList.h). Host thread.
#include "HtmlPanelList.h"
#include "IZorbel.h"
#include "Internal/ErrorCodeName.h"
#include "Internal/ExportFrame.h"
#include "Internal/IAppServices.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "Services/Host/IEnvironment.h"
#include "ZorbelState.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/util/ZKBufferLogger.h"

namespace {

// The service, or null when the core has none under its key.
template <class Interface>
void GetOrNull(quaxo::internal::IZorbel* core, void (quaxo::internal::IZorbel::*get)(Interface**),
               kadrel::ZKRef<Interface>* out) {
  // The getter throws when the service is missing. Every exception is caught here, so one missing
  // service does not stop the look-up of the others.
  try {
    (core->*get)(out->Out());
  } catch (...) {
    // Makes the result a definite null, whatever the failed getter may have left behind.
    out->Reset(nullptr);
  }
}

}  // namespace

// A null `panels` is refused, whereas menuPosition goes to SetList unchecked.
extern "C" ZORBEL_API ZorbelErrorCode ZorbelSetHtmlPanelList(const char* menuPosition, ZorbelHtmlPanel* panels) {
  quaxo::internal::ExportFrame frame(__FILE__, "ZorbelSetHtmlPanelList");
  frame.endLine = [](ZorbelErrorCode result) {
    kadrel::util::WriteTraceLine("%s| %s ends Return value: %s", kadrel::util::SourceBaseName(__FILE__),
                                 "ZorbelSetHtmlPanelList", ErrorCodeName(result).c_str());
  };
  // Fetched outside the lambda so that one value serves both the set-up check and the three
  // look-ups, which run only when it is not null.
  quaxo::internal::IZorbel* core = quaxo::internal::CurrentCore();
  return quaxo::internal::RunExport(frame, core != nullptr, {panels}, [&] {
    kadrel::ZKRef<IAppServices> appServices;
    kadrel::ZKRef<quaxo::services::host::IApplicationCallbacks> callbacks;
    kadrel::ZKRef<quaxo::services::host::IEnvironment> environment;
    GetOrNull(core, &quaxo::internal::IZorbel::GetAppServices, &appServices);
    GetOrNull(core, &quaxo::internal::IZorbel::GetApplicationCallbacks, &callbacks);
    GetOrNull(core, &quaxo::internal::IZorbel::GetEnvironment, &environment);
    // SetList gets borrowed pointers, any of which may be null. The three references above hold
    // the services only until this lambda returns.
    return quaxo::internal::HtmlPanelList::Instance().SetList({appServices.Get(), callbacks.Get(), environment.Get()},
                                                              menuPosition, panels);
  });
}
