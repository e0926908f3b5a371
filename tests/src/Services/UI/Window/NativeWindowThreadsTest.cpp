// The engine's scale and visibility requests read a window on RPC worker threads while the host
// thread changes it: both reads take no lock and must stay race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Services/UI/Window/ModelessNativeWindow.h"
#include "tests/src/Services/UI/Window/WindowTestHost.h"

namespace {

using quaxo::services::ui::window::ModelessNativeWindow;
using quaxo::services::ui::window::NativeWindowCreateInfo;

TEST(NativeWindowThreads, ScaleAndVisibilityAreReadOnAnotherThreadWhileTheHostChangesThem) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::g_windowHost = zorbel::test::WindowHost();
  auto callbacks = zorbel::test::MakeCallbacks();
  auto window = std::make_unique<ModelessNativeWindow>(callbacks.Get());
  NativeWindowCreateInfo info;
  info.windowType = ZorbelWindowType_Custom;
  info.extensionId = "com.example.threads";
  info.geometry = {0, 0, 300, 200};
  window->Create(info);

  std::atomic<bool> stop{false};
  std::atomic<int> oddScales{0};
  std::thread reader([&] {
    kadrel::base::AutoReleasePoolScope threadPool;
    while (!stop.load()) {
      float scale = window->GetScaleFactor();
      if (scale != 1.0f && scale != 2.0f) ++oddScales;
      window->IsVisible();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    window->SetScaleFactor(i % 2 == 0 ? 2.0f : 1.0f);
    window->SetVisible(i % 2 == 0);
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(oddScales.load(), 0);
  window->CloseWindow();
}

}  // namespace
