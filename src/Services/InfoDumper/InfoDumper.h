// The installation dumper; it keeps its service context between Activate and Deactivate.
#pragma once

#include "Services/InfoDumper/IInfoDumper.h"
#include "kadrel/base/ZKRef.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::services::infodumper {

class InfoDumper final : public IInfoDumper {
 public:
  // Owned through `out`, without a context.
  static void Create(InfoDumper** out);

  void Activate(core::IServiceContext* context) override;
  void Deactivate(core::IServiceContext* context) override;
  ZorbelErrorCode Dump(kadrel::data::IZKMutableString* path) override;

  // The report as Dump writes it; autoreleased.
  const kadrel::data::IZKString* DumpText();

 private:
  InfoDumper() = default;
  ~InfoDumper() override;

  kadrel::ZKRef<core::IServiceContext> m_context;
};

}  // namespace quaxo::services::infodumper
