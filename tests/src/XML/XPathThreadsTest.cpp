// Different documents on different threads at once: parsing (with its per-parser handlers),
// evaluation, errors reported to the default log, and the shared invalid objects.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Utility/XPathStringValue.h"
#include "XML/IXPathNode.h"
#include "XML/IXPathResult.h"
#include "XML/XPathEvaluator.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/NullLog.h"

namespace {

TEST(XPathThreads, DocumentsOnDifferentThreadsDoNotMeet) {
  // Set before any thread starts, because the failures provoked below are reported to the default
  // log from the threads.
  kadrel::util::SetDefaultLog(kadrel::util::NullLog::Instance());
  constexpr int kThreads = 6;
  constexpr int kRounds = 150;
  // The threads only count their mismatches; the one assertion runs on the main thread after they
  // have ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop changes it while threads run. The
    // counter is taken by reference and outlives them because of the join below.
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < kRounds; ++round) {
        // Each round has its own pool on its own thread, so objects do not pile up over 150
        // rounds.
        kadrel::base::AutoReleasePoolScope pool;
        // An id such as "2-17" occurs in one document only, so a value that strayed in from
        // another thread's document shows up as a mismatch.
        std::string id = std::to_string(t) + "-" + std::to_string(round);
        std::string xml = "<m><e id='" + id + "'><v>" + id + "</v></e><e id='x'/></m>";
        auto* evaluator = quaxo::xml::XPathEvaluator::New(xml.c_str());
        auto* node = evaluator->Evaluate(kadrel::data::StringFromUTF8("/m/e"))->GetFirstNode();
        auto* value = node->Evaluate(kadrel::data::StringFromUTF8("v"))->GetFirstNode()->GetContent();
        if (value == nullptr || value->UTF8String() != id) ++wrong;
        // Two elements match: the one with the round's id and the fixed 'x'. With $id bound, the
        // next expression must narrow this to one.
        if (evaluator->Evaluate(kadrel::data::StringFromUTF8("/m/e"))->GetNodes()->Count() != 2) ++wrong;
        const quaxo::xml::XPathVariable bound{"id", kadrel::data::StringFromUTF8(id.c_str())};
        if (evaluator->EvaluateWith(KADREL_LITERAL("/m/e[@id=$id]/v"), &bound, 1)->GetNodes()->Count() != 1) ++wrong;
        // Failures on every thread: a broken document, a broken expression, a declaration.
        if (quaxo::xml::XPathEvaluator::New("<m><e></m>")->IsValid()) ++wrong;
        if (evaluator->Evaluate(kadrel::data::StringFromUTF8("/m/["))->GetFirstNode()->IsValid()) ++wrong;
        if (quaxo::utility::XPathStringValue(kadrel::data::StringFromUTF8("<!DOCTYPE m><m/>"),
                                             kadrel::data::StringFromUTF8("/m")) != nullptr)
          ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
