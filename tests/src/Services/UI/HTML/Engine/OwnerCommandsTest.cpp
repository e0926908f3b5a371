/*
 * Runs the owner commands directly, without the script queue, against a fake extension that
 * records the calls it gets. A command is made by its Create, passes its stored values to the
 * owner when executed, and keeps a reference to that owner until it is released. Commands made
 * without an owner must run as well, and do nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Services/UI/HTML/Engine/OwnerCommands.h"
#include "kadrel/base/ZKRef.h"
#include "tests/src/Services/UI/HTML/Engine/FakeHtmlExtension.h"

namespace {

using namespace quaxo::services::ui::html;
using zorbel::test::FakeHtmlExtension;

class OwnerCommandsTest : public ::testing::Test {
 protected:
  OwnerCommandsTest() : owner(new FakeHtmlExtension("com.test.owner", false)) {}

  // Runs the command, checks its owner was held while it lived, and releases it.
  template <class Command>
  void RunAndRelease(Command* command) {
    // One reference is the fixture's and the other the command's. The count must be back at 1
    // after the release below, so a command may be passed here only while no other one holds the
    // owner.
    EXPECT_EQ(kadrel::IZKType::RetainCount(owner.Get()), 2);
    EXPECT_EQ(command->GetOwner(), owner.Get());
    command->Execute();
    // Gives up the reference that Create handed out. It is the last one, so the command goes and
    // lets go of its owner.
    kadrel::IZKType::Release(command);
    EXPECT_EQ(kadrel::IZKType::RetainCount(owner.Get()), 1);
  }

  kadrel::ZKRef<FakeHtmlExtension> owner;
};

TEST_F(OwnerCommandsTest, EachCommandCallsItsOwnerWithItsValues) {
  InitContentCommand* init = nullptr;
  InitContentCommand::Create(&init, owner.Get());
  EXPECT_EQ(init->GetResultKind(), CommandResultKind::none);
  RunAndRelease(init);

  CloseExtensionCommand* close = nullptr;
  CloseExtensionCommand::Create(&close, owner.Get());
  RunAndRelease(close);

  ResizeContentCommand* resize = nullptr;
  // The negative height must reach the owner unchanged, neither clamped nor refused.
  ResizeContentCommand::Create(&resize, owner.Get(), 640, -3);
  RunAndRelease(resize);

  SetVerificationResultCommand* verification = nullptr;
  SetVerificationResultCommand::Create(&verification, owner.Get(), true, false);
  RunAndRelease(verification);

  // The title is copied: the caller's buffer may go right after.
  std::string title = "Überschrift";
  SetWindowTitleCommand* setTitle = nullptr;
  SetWindowTitleCommand::Create(&setTitle, owner.Get(), title.c_str());
  title.assign("overwritten");
  RunAndRelease(setTitle);

  // The calls stand in the order of the runs above. The two verification flags are recorded as one
  // digit each, so true and false give "10", and swapped arguments would show as "01".
  EXPECT_EQ(owner->calls, (std::vector<std::string>{"InitContent", "UnloadSelf", "ResizeContent 640 -3",
                                                    "SetVerificationResult 10", "SetTitle Überschrift"}));
}

TEST_F(OwnerCommandsTest, GetWindowTitleKeepsTheOwnersTitleAsText) {
  GetWindowTitleCommand* command = nullptr;
  GetWindowTitleCommand::Create(&command, owner.Get());
  EXPECT_EQ(command->GetResultKind(), CommandResultKind::text);
  // Before the first run the result is empty text, and the owner has not been asked yet.
  EXPECT_EQ(command->GetTextResult(), "");
  owner->title = "Panel – one";
  command->Execute();
  EXPECT_EQ(command->GetTextResult(), "Panel – one");
  // Read afresh at each run.
  owner->title = "two";
  command->Execute();
  EXPECT_EQ(command->GetTextResult(), "two");
  kadrel::IZKType::Release(command);
}

TEST_F(OwnerCommandsTest, WithoutAnOwnerNothingRuns) {
  SetVerificationResultCommand* verification = nullptr;
  // Create accepts a null owner and still gives a command that has to be released.
  SetVerificationResultCommand::Create(&verification, nullptr, true, true);
  verification->Execute();
  EXPECT_EQ(verification->GetOwner(), nullptr);
  kadrel::IZKType::Release(verification);
  GetWindowTitleCommand* title = nullptr;
  GetWindowTitleCommand::Create(&title, nullptr);
  title->Execute();
  EXPECT_EQ(title->GetTextResult(), "");
  kadrel::IZKType::Release(title);
  SetWindowTitleCommand* setTitle = nullptr;
  // Here the title is null too, so making the command must not read it.
  SetWindowTitleCommand::Create(&setTitle, nullptr, nullptr);
  setTitle->Execute();
  kadrel::IZKType::Release(setTitle);
}

}  // namespace
