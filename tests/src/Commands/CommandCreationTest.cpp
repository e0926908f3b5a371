// Every creator's checks, with their codes and messages, come before any service lookup; a
// service that is not registered ends the creation with NoSuchServiceException naming the
// first key looked up.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Commands/GrendCommands.h"
#include "Commands/HostInfoCommands.h"
#include "Commands/KyroCommands.h"
#include "Commands/MenuEventCommands.h"
#include "Commands/TorvexCommands.h"
#include "Internal/ZorbelException.h"
#include "kadrel/data/Bool.h"
#include "kadrel/data/MutableSet.h"
#include "tests/src/Commands/CommandFixture.h"

namespace {

using namespace quaxo::commands;
using kadrel::data::IZKString;
using quaxo::services::core::IServiceContext;
using zorbel::test::FakeServiceContext;
using zorbel::test::Str;

// The body is empty because creation needs no more than a function pointer that is not null. The
// bus rows that test the type pass it so that the listener check cannot be what fails.
void Listener(const quaxo::services::torvex::TorvexMessageRecord*, void*) {}

// An empty string stands for an argument that is present but has no text, as opposed to a null
// pointer. Creators differ on it: an extension id is refused either way, while the bus send
// creator lets empty data pass and refuses null data.
const IZKString* Empty() { return kadrel::data::EmptyString(); }
// An id that passes the argument checks. The contexts in these tests hold no extension records, so
// it need not name an existing extension.
const IZKString* Id() { return Str("ext.a"); }
// Stands for a flag that was given. The menu item rows set one flag at a time to null and use this
// for the other, so the message shows which flag was missed.
kadrel::data::IZKBool* Yes() { return kadrel::data::Bool::True(); }

// One expected refusal: a creation call with a flaw in it, and the failure it must end in. Rows
// about a missing context ignore the context they are handed and pass null to the creator
// themselves.
struct Check {
  // Streamed into each failure report, since all rows share the same assertion lines and a failing
  // one could not be told apart otherwise.
  const char* what;
  // A std::function rather than a plain function pointer, because the proxy rows capture the blank
  // string and a capturing lambda does not convert to a pointer.
  std::function<void(IServiceContext*)> create;
  // In these tables 24 goes with a missing or empty argument and 38 with a service that could not
  // be obtained.
  ZorbelErrorCode code;
  // Matched to the letter, including the prefix, which is not uniform. Some messages have no
  // prefix, and the one for CmdTorvexIsAppRunningExImpl starts with CmdTorvexIsAppRunningImpl, so
  // it cannot be derived from the class name.
  const char* message;
};

// Creation against `context`; the check must fail with its code and message.
void ExpectCheck(const Check& check, IServiceContext* context) {
  try {
    // The command that would be returned is dropped, since a passing row leaves this call by an
    // exception.
    check.create(context);
    // Reached when the creator accepted the flawed arguments. ADD_FAILURE does not stop the test,
    // so the remaining rows still run.
    ADD_FAILURE() << check.what << ": created";
  } catch (const quaxo::internal::ZorbelException& failure) {
    // Code and message are both checked without aborting, so a row that has both wrong reports
    // both at once.
    EXPECT_EQ(failure.Code(), check.code) << check.what;
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses
    // and fail even for equal texts.
    EXPECT_STREQ(failure.Message()->UTF8String(), check.message) << check.what;
  } catch (...) {
    // Catching everything here keeps one row's unexpected exception from leaving the loop and
    // hiding the results of the rows after it.
    ADD_FAILURE() << check.what << ": another exception (a lookup before the checks?)";
  }
}

// The empty context is what proves the order: a lookup made before the checks would raise
// NoSuchServiceException instead of the expected failure. Rows with several bad arguments also fix
// the order among the checks. "set menu: id" passes an empty id and an empty xml and must get the
// id's message. The capabilities row with a good id differs from the rest: its checks pass, and
// the absent environment service must surface as code 38.
TEST(CommandCreationTest, EachCheckFailsWithItsCodeAndMessageBeforeAnyLookup) {
  // Declared first so that it is destroyed last. FakeServiceContext::New hands its object to
  // autorelease, so a pool has to be in place before that call and outlive the uses of the
  // context.
  kadrel::base::AutoReleasePoolScope pool;
  IServiceContext* none = FakeServiceContext::New();  // no services at all
  // Space, tab, space: not empty, yet without visible text. The proxy rows use it to show that an
  // id or user name made of white space alone counts as not specified.
  const IZKString* blank = Str(" \t ");
  // A row aimed at a later argument has to give good values for those checked before it, or an
  // earlier message would win. For "system path: kind", Id() passes the first check and the empty
  // kind then gives "type not set". A new check placed ahead of existing ones can therefore change
  // what many rows report.
  const Check checks[] = {
      {"host environment: context", [](IServiceContext*) { CmdGetHostEnvironmentImpl::Create(nullptr, Id()); }, 24,
       "context not set"},
      {"host environment: id", [](IServiceContext* c) { CmdGetHostEnvironmentImpl::Create(c, Empty()); }, 24,
       "inExtensionID not set"},
      {"extensions: context", [](IServiceContext*) { CmdGetExtensionsImpl::Create(nullptr, nullptr); }, 24,
       "CmdGetExtensions: Context not set"},
      {"extensions: set", [](IServiceContext* c) { CmdGetExtensionsImpl::Create(c, nullptr); }, 24,
       "CmdGetExtensions: ExtensionIDSet not set"},
      {"capabilities: id", [](IServiceContext* c) { CmdGetHostCapabilitiesImpl::Create(c, nullptr); }, 24,
       "inExtensionID not set"},
      {"capabilities: no environment", [](IServiceContext* c) { CmdGetHostCapabilitiesImpl::Create(c, Id()); }, 38,
       "cannot get environment service"},
      {"network: id", [](IServiceContext* c) { CmdGetNetworkPreferencesImpl::Create(c, Empty()); }, 24,
       "extensionId not set"},
      {"system path: id", [](IServiceContext* c) { CmdGetSystemPathImpl::Create(c, nullptr, Str("k")); }, 24,
       "extensionId not set"},
      {"system path: kind", [](IServiceContext* c) { CmdGetSystemPathImpl::Create(c, Id(), Empty()); }, 24,
       "type not set"},
      {"localised: context", [](IServiceContext*) { CmdGetLocalizedValuesImpl::Create(nullptr, Id()); }, 24,
       "CmdGetLocalizedValues: Context not set"},
      {"localised: id", [](IServiceContext* c) { CmdGetLocalizedValuesImpl::Create(c, Empty()); }, 24,
       "CmdGetLocalizedValues: extensionID not set"},
      {"dump: context", [](IServiceContext*) { CmdDumpInstallationInfoImpl::Create(nullptr); }, 24, "context not set"},
      {"set menu: id", [](IServiceContext* c) { CmdSetPanelMenuImpl::Create(c, Empty(), Empty()); }, 24,
       "extensionId not set"},
      {"set menu: xml", [](IServiceContext* c) { CmdSetPanelMenuImpl::Create(c, Id(), nullptr); }, 24, "xml not set"},
      {"menu item: label",
       [](IServiceContext* c) { CmdUpdatePanelMenuItemImpl::Create(c, Id(), Empty(), Yes(), Yes()); }, 24,
       "menuItemLabel not set"},
      {"menu item: enable",
       [](IServiceContext* c) { CmdUpdatePanelMenuItemImpl::Create(c, Id(), Str("L"), nullptr, Yes()); }, 24,
       "enable not set"},
      {"menu item: check",
       [](IServiceContext* c) { CmdUpdatePanelMenuItemImpl::Create(c, Id(), Str("L"), Yes(), nullptr); }, 24,
       "check not set"},
      {"event: type",
       [](IServiceContext* c) { CmdDispatchEventImpl::Create(c, Empty(), Str("GLOBAL"), Str("a"), Id(), nullptr); }, 24,
       "CmdDispatchEventImpl, type not specified"},
      {"event: scope",
       [](IServiceContext* c) { CmdDispatchEventImpl::Create(c, Str("t"), nullptr, Str("a"), Id(), nullptr); }, 24,
       "CmdDispatchEventImpl, scope not specified"},
      {"event: appId",
       [](IServiceContext* c) { CmdDispatchEventImpl::Create(c, Str("t"), Str("GLOBAL"), Empty(), Id(), nullptr); }, 24,
       "CmdDispatchEventImpl, appID not specified"},
      {"event: extension id",
       [](IServiceContext* c) { CmdDispatchEventImpl::Create(c, Str("t"), Str("GLOBAL"), Str("a"), nullptr, nullptr); },
       24, "CmdDispatchEventImpl, extensionID not specified"},
      {"open: context", [](IServiceContext*) { CmdLoadExtensionImpl::Create(nullptr, Id(), Str("b"), nullptr); }, 24,
       "CmdLoadExtension: Context not set"},
      {"open: requesting id", [](IServiceContext* c) { CmdLoadExtensionImpl::Create(c, Empty(), Str("b"), nullptr); },
       24, "CmdLoadExtension: extensionID not set"},
      {"open: id to open", [](IServiceContext* c) { CmdLoadExtensionImpl::Create(c, Id(), nullptr, nullptr); }, 24,
       "CmdLoadExtension: Extension to load not set"},
      {"loaded: context", [](IServiceContext*) { CmdSetIsLoadedImpl::Create(nullptr, Id(), true); }, 24,
       "CmdSetIsLoaded: context not set"},
      {"loaded: target", [](IServiceContext* c) { CmdSetIsLoadedImpl::Create(c, Empty(), true); }, 24,
       "CmdSetIsLoaded: Target Extension to load not set"},
      {"bus add: type",
       [](IServiceContext* c) { CmdTorvexAddMessageListenerImpl::Create(c, Empty(), Listener, nullptr); }, 24,
       "CmdTorvexAddMessageListenerImpl, type not specified"},
      {"bus add: function",
       [](IServiceContext* c) { CmdTorvexAddMessageListenerImpl::Create(c, Str("t"), nullptr, nullptr); }, 24,
       "CmdTorvexAddMessageListenerImpl, torvexMessageListenerFn not specified"},
      {"bus remove: type",
       [](IServiceContext* c) { CmdTorvexRemoveMessageListenerImpl::Create(c, nullptr, Listener, nullptr); }, 24,
       "CmdTorvexRemoveMessageListenerImpl, type not specified"},
      {"bus remove: function",
       [](IServiceContext* c) { CmdTorvexRemoveMessageListenerImpl::Create(c, Str("t"), nullptr, nullptr); }, 24,
       "CmdTorvexRemoveMessageListenerImpl, torvexMessageListenerFn not specified"},
      {"bus send: type",
       [](IServiceContext* c) { CmdTorvexDispatchMessageImpl::Create(c, Empty(), Empty(), Empty(), Empty()); }, 24,
       "CmdTorvexDispatchMessageImpl, type not specified"},
      {"bus send: data",
       [](IServiceContext* c) { CmdTorvexDispatchMessageImpl::Create(c, Str("t"), nullptr, Empty(), Empty()); }, 24,
       "CmdTorvexDispatchMessageImpl, data not specified"},
      {"bus send: appId",
       [](IServiceContext* c) { CmdTorvexDispatchMessageImpl::Create(c, Str("t"), Empty(), nullptr, Empty()); }, 24,
       "CmdTorvexDispatchMessageImpl, appId not specified"},
      {"bus send: appVersion",
       [](IServiceContext* c) { CmdTorvexDispatchMessageImpl::Create(c, Str("t"), Empty(), Empty(), nullptr); }, 24,
       "CmdTorvexDispatchMessageImpl, appVersion not specified"},
      {"bus end points: context", [](IServiceContext*) { CmdTorvexGetEndPointsImpl::Create(nullptr, true); }, 24,
       "CmdTorvexGetEndPointsImpl, context not set"},
      {"bus specifiers: context", [](IServiceContext*) { CmdTorvexGetTargetSpecifiersExImpl::Create(nullptr); }, 24,
       "CmdTorvexGetTargetSpecifiersExImpl, context not set"},
      {"bus path: code", [](IServiceContext* c) { CmdTorvexGetAppPathExImpl::Create(c, Empty()); }, 24,
       "CmdTorvexGetAppPathExImpl, productQADICodeSpecifier not specified"},
      {"bus installed: code", [](IServiceContext* c) { CmdTorvexIsAppInstalledExImpl::Create(c, nullptr); }, 24,
       "CmdTorvexIsAppInstalledExImpl, productQADICodeSpecifier not specified"},
      {"bus running: code", [](IServiceContext* c) { CmdTorvexIsAppRunningExImpl::Create(c, Empty()); }, 24,
       "CmdTorvexIsAppRunningImpl, productQADICodeSpecifier not specified"},
      {"bus launch: code",
       [](IServiceContext* c) { CmdTorvexLaunchAppExImpl::Create(c, Empty(), Str("true"), Empty()); }, 24,
       "CmdTorvexLaunchAppExImpl, productQADICodeSpecifier not specified"},
      {"bus launch: focus", [](IServiceContext* c) { CmdTorvexLaunchAppExImpl::Create(c, Str("p"), Empty(), Empty()); },
       24, "CmdTorvexLaunchAppExImpl, focus not specified"},
      {"bus launch: cmdLine",
       [](IServiceContext* c) { CmdTorvexLaunchAppExImpl::Create(c, Str("p"), Str("true"), nullptr); }, 24,
       "CmdTorvexLaunchAppExImpl, cmdLine not specified"},
      {"connect: id", [](IServiceContext* c) { CmdKyroConnectImpl::Create(c, Empty()); }, 24,
       "CmdKyroConnectImpl, extensionID not specified"},
      {"connect endpoint: id", [](IServiceContext* c) { CmdKyroConnectWithEndpointImpl::Create(c, nullptr, Str("e")); },
       24, "CmdKyroConnectWithEndpointImpl, extensionId not specified"},
      {"connect endpoint: endpoint",
       [](IServiceContext* c) { CmdKyroConnectWithEndpointImpl::Create(c, Id(), Empty()); }, 24,
       "CmdKyroConnectWithEndpointImpl, kyroEndpoint not specified"},
      {"disconnect: id", [](IServiceContext* c) { CmdKyroDisconnectImpl::Create(c, Empty(), Empty()); }, 24,
       "CmdKyroDisconnectImpl, extensionID not specified"},
      {"disconnect: missing reference", [](IServiceContext* c) { CmdKyroDisconnectImpl::Create(c, Id(), nullptr); }, 24,
       "CmdKyroDisconnectImpl, kyroRef not specified"},
      {"accounts: id", [](IServiceContext* c) { CmdKyroFetchAccountsImpl::Create(c, Empty(), Str("r"), Str("c")); }, 24,
       "CmdKyroFetchAccountsImpl, extensionID not specified"},
      {"access token: id",
       [](IServiceContext* c) {
         // The id is null and the other strings are filled in, so the id is the one argument that
         // can be refused.
         CmdKyroFetchAccessTokenImpl::Create(c, nullptr, Str("r"), Str("c"), Str("s"), Str("u"), Str("v"), Str("o"));
       },
       24, "CmdKyroFetchAccessTokenImpl, extensionID not specified"},
      {"continue token: reference",
       [](IServiceContext* c) {
         // The extension id is null here as well, yet the expected message is about the reference.
         // This creator does not insist on an id, which the lookup table below confirms with a row
         // that has no id and still reaches the service.
         CmdKyroFetchContinueTokenImpl::Create(c, nullptr, Empty(), Str("b"), Str("t"), Str("r"), Str("s"), Str("o"),
                                               Str("l"));
       },
       24, "CmdKyroFetchContinueTokenImpl, kyroRef not specified"},
      {"continue token: bearer",
       [](IServiceContext* c) {
         // With the reference given, the check moves on to the bearer token, which is null.
         CmdKyroFetchContinueTokenImpl::Create(c, Id(), Str("r"), nullptr, Str("t"), Str("r"), Str("s"), Str("o"),
                                               Str("l"));
       },
       24, "CmdKyroFetchContinueTokenImpl, bearerToken not specified"},
      {"continue token: target",
       [](IServiceContext* c) {
         // Reference and bearer token are both given, so the empty target is next to be refused.
         // Together with the two rows above this fixes the order: reference, bearer token, target.
         CmdKyroFetchContinueTokenImpl::Create(c, Id(), Str("r"), Str("b"), Empty(), Str("r"), Str("s"), Str("o"),
                                               Str("l"));
       },
       24, "CmdKyroFetchContinueTokenImpl, targetClientId not specified"},
      {"profile: id",
       [](IServiceContext* c) { CmdKyroFetchUserProfileDataImpl::Create(c, Empty(), Str("r"), Str("u")); }, 24,
       "CmdKyroFetchUserProfileDataImpl, extensionID not specified"},
      {"logout: id",
       [](IServiceContext* c) { CmdKyroLogoutUserImpl::Create(c, Empty(), Str("r"), Str("c"), Str("u")); }, 24,
       "CmdKyroLogoutUserImpl, extensionID not specified"},
      {"proxy: blank id",
       [blank](IServiceContext* c) { CmdKyroSetProxyCredentialsImpl::Create(c, blank, Str("u"), Str("p")); }, 24,
       "CmdKyroSetProxyCredentialsImpl, extensionId not specified"},
      {"proxy: blank user",
       [blank](IServiceContext* c) { CmdKyroSetProxyCredentialsImpl::Create(c, Id(), blank, Empty()); }, 24,
       "CmdKyroSetProxyCredentialsImpl, proxyUsername not specified"},
      {"proxy: missing password",
       [](IServiceContext* c) { CmdKyroSetProxyCredentialsImpl::Create(c, Id(), Str("u"), nullptr); }, 24,
       "CmdKyroSetProxyCredentialsImpl, proxyPassword not specified"},
      {"jump: id",
       [](IServiceContext* c) {
         // With this many string arguments a swap would be easy to miss, so the values differ from
         // each other. Just the second argument, the id, is empty.
         CmdKyroAttemptSSOJumpWorkflowsImpl::Create(c, Empty(), Str("r"), Yes(), Str("u"), Str("c"), Str("s"), Str("o"),
                                                    Str("g"), Str("t"), Str("ts"), Str("tr"), Str("tl"));
       },
       24, "CmdKyroAttemptSSOJumpWorkflowsImpl, extensionID not specified"},
      {"user id: context", [](IServiceContext*) { CmdGetCurrentKyroUserIdImpl::Create(nullptr); }, 24,
       "context not set"},
      {"grend access: id",
       [](IServiceContext* c) {
         // The trailing flag is a plain bool and has no missing state, so it plays no part in the
         // refusal.
         CmdGrendKyroFetchAccessTokenImpl::Create(c, Empty(), Str("c"), Str("s"), Str("o"), false);
       },
       24, "CmdGrendKyroFetchAccessTokenImpl, extensionID not specified"},
      {"grend continue: bearer",
       [](IServiceContext* c) {
         // A good id with an empty bearer token, so the refusal can be put down to the token
         // alone.
         CmdGrendKyroFetchContinueTokenImpl::Create(c, Id(), Empty(), Str("t"), Str("r"), Str("s"), Str("o"));
       },
       24, "CmdGrendKyroFetchContinueTokenImpl, bearerToken not specified"},
      {"grend continue: target",
       [](IServiceContext* c) {
         // Id and target are both null, and the target's message is expected. Were the id required
         // ahead of the target, the message would name the id instead.
         CmdGrendKyroFetchContinueTokenImpl::Create(c, nullptr, Str("b"), nullptr, Str("r"), Str("s"), Str("o"));
       },
       24, "CmdGrendKyroFetchContinueTokenImpl, targetClientId not specified"},
      {"grend profile: id",
       [](IServiceContext* c) { CmdGrendKyroFetchProfileImpl::Create(c, nullptr, Str("t"), true); }, 24,
       "CmdGrendKyroFetchProfileImpl, extensionID not specified"},
  };
  // One context serves all the rows. Nothing is ever put into it, so a row cannot influence the
  // next and their order does not matter.
  for (const Check& check : checks) ExpectCheck(check, none);
}

// The counterpart of Check for creations whose arguments are all acceptable. It has no code field
// because the expected failure is a NoSuchServiceException, recognised by its type and by the key
// in its text.
struct Lookup {
  const char* what;
  // Must pass arguments that satisfy every check of its creator, or the creation would end before
  // a lookup is made.
  std::function<void(IServiceContext*)> create;
  const char* firstKey;  // the key of the first lookup, in the command's order
};

// Each creation gets through its checks and stops at its first GetService call, because
// FakeServiceContext throws for a key it does not hold. The key in the message therefore tells
// which service the command asks for first. Reordering the lookups inside a command changes that
// key even if the command would otherwise behave the same.
TEST(CommandCreationTest, AServiceThatIsNotRegisteredEndsTheCreationAtTheFirstLookup) {
  kadrel::base::AutoReleasePoolScope pool;
  IServiceContext* none = FakeServiceContext::New();
  // An empty set is enough here: the extensions creator refuses a null set, not one without
  // members. It is made before the table so that the row can capture the pointer.
  auto* ids = kadrel::data::MutableSet::New();
  // The keys are plain texts in several styles, some with colons, some with dots, and the bare
  // "AppServices". They have to be copied exactly, as the context finds services by comparing the
  // text. The "signed" row passes null as its second argument and still reaches the lookup, so
  // that creator accepts null there.
  const Lookup lookups[] = {
      {"host environment", [](IServiceContext* c) { CmdGetHostEnvironmentImpl::Create(c, Id()); },
       "quaxo::services::environment::IHostEnvironment"},
      {"extensions", [ids](IServiceContext* c) { CmdGetExtensionsImpl::Create(c, ids); }, "AppServices"},
      {"network", [](IServiceContext* c) { CmdGetNetworkPreferencesImpl::Create(c, Id()); }, "AppServices"},
      {"system path", [](IServiceContext* c) { CmdGetSystemPathImpl::Create(c, Id(), Str("k")); },
       "quaxo::services::environment::IHostEnvironment"},
      {"localised", [](IServiceContext* c) { CmdGetLocalizedValuesImpl::Create(c, Id()); },
       "quaxo::services::environment::IHostEnvironment"},
      {"dump", [](IServiceContext* c) { CmdDumpInstallationInfoImpl::Create(c); }, "quaxo::services::IInfoDumper"},
      {"set menu", [](IServiceContext* c) { CmdSetPanelMenuImpl::Create(c, Id(), Empty()); }, "AppServices"},
      {"event",
       [](IServiceContext* c) { CmdDispatchEventImpl::Create(c, Str("t"), Str("s"), Str("a"), Id(), nullptr); },
       "quaxo.event.IEventManager"},
      {"open", [](IServiceContext* c) { CmdLoadExtensionImpl::Create(c, Id(), Str("b"), nullptr); }, "AppServices"},
      {"signed", [](IServiceContext* c) { CmdSetIsSignedImpl::Create(c, nullptr, true, true); }, "AppServices"},
      {"bus", [](IServiceContext* c) { CmdTorvexGetEndPointsImpl::Create(c, false); },
       "quaxo::services::torvex::ITorvexService"},
      {"identity", [](IServiceContext* c) { CmdKyroConnectImpl::Create(c, Id()); },
       "quaxo.services.zorbel.IKyroService"},
      {"identity continue token without an id",
       [](IServiceContext* c) {
         // The null id is deliberate: reaching the lookup shows that the command can be created
         // without one, unlike the connect command, which refuses an empty id.
         CmdKyroFetchContinueTokenImpl::Create(c, nullptr, Str("r"), Str("b"), Str("t"), Str("u"), Str("s"), Str("o"),
                                               Str("l"));
       },
       "quaxo.services.zorbel.IKyroService"},
      {"user id", [](IServiceContext* c) { CmdGetCurrentKyroUserIdImpl::Create(c); },
       "quaxo.internal.IApplicationCallbacks"},
      {"tokens", [](IServiceContext* c) { CmdGrendKyroFetchProfileImpl::Create(c, Id(), Str("t"), false); },
       "quaxo.services.zorbel.IGrendService"},
  };
  for (const Lookup& lookup : lookups) {
    // Just the expected type is caught. A ZorbelException from a check that was not satisfied
    // escapes the loop, and the test fails without running the later rows.
    try {
      lookup.create(none);
      // Getting here means that the creator finished without the service, either because it made
      // no lookup or because it swallowed the failure.
      ADD_FAILURE() << lookup.what << ": created";
    } catch (const quaxo::services::core::NoSuchServiceException& failure) {
      // The fake context formats "Service not found: %@" with the key, so the "bus" row expects
      // "Service not found: quaxo::services::torvex::ITorvexService". The prefix is made a
      // std::string first because two char pointers cannot be added.
      EXPECT_EQ(std::string(failure.Message()->UTF8String()), std::string("Service not found: ") + lookup.firstKey)
          << lookup.what;
    }
  }
}

// Here the key is found but the object behind it is a Bool, so the lookup succeeds and the
// conversion to the service's type is what fails. A wrong registration thus shows up at creation
// and not at the first use of the service.
TEST(CommandCreationTest, AServiceOfAnotherTypeIsABadCast) {
  kadrel::base::AutoReleasePoolScope pool;
  // Held by its own type because Put belongs to the fake and is not part of IServiceContext.
  FakeServiceContext* context = FakeServiceContext::New();
  context->Put(Str("quaxo.services.zorbel.IKyroService"), kadrel::data::Bool::True());
  EXPECT_THROW(CmdKyroConnectImpl::Create(context, Id()), kadrel::base::ZKBadCast);
}

// A key that is present but mapped to null makes GetService return null instead of throwing. The
// three commands in the table test for that and raise 38, while the connect command is created all
// the same.
TEST(CommandCreationTest, ThreeIdentityCommandsRequireThatTheLookupYieldedAService) {
  kadrel::base::AutoReleasePoolScope pool;
  FakeServiceContext* context = FakeServiceContext::New();
  // The entry has to exist even though its value is null. Without it the lookup would throw
  // NoSuchServiceException, and ExpectCheck would report another exception in place of code 38.
  context->Put(Str("quaxo.services.zorbel.IKyroService"), nullptr);
  // All arguments are good, so no refusal with code 24 can come before the test of the service.
  const Check checks[] = {
      {"profile", [](IServiceContext* c) { CmdKyroFetchUserProfileDataImpl::Create(c, Id(), Str("r"), Str("u")); }, 38,
       "Failed to retrieve KyroService"},
      {"logout", [](IServiceContext* c) { CmdKyroLogoutUserImpl::Create(c, Id(), Str("r"), Str("c"), Str("u")); }, 38,
       "Failed to retrieve KyroService"},
      {"jump",
       [](IServiceContext* c) {
         // The same call as in the first table but with an id, which takes it past the check there
         // and on to the lookup.
         CmdKyroAttemptSSOJumpWorkflowsImpl::Create(c, Id(), Str("r"), Yes(), Str("u"), Str("c"), Str("s"), Str("o"),
                                                    Str("g"), Str("t"), Str("ts"), Str("tr"), Str("tl"));
       },
       38, "Failed to retrieve KyroService"},
  };
  for (const Check& check : checks) ExpectCheck(check, context);
  // The other service commands take what the lookup gave.
  EXPECT_NO_THROW(CmdKyroConnectImpl::Create(context, Id()));
}

}  // namespace
