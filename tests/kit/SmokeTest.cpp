/*
 * Checks that a message sent through a kit before the manager is initialised is held, then
 * delivered after a not-inited notice and ahead of the next message.
 */
#include "RecordingDebugMgr.h"
#include <gtest/gtest.h>
#include <norv/DebugKit.h>
using namespace norv::testing;
TEST(Smoke, HoldsAndReplays)
{
    auto &mgr = RecordingDebugMgr::Get();
    mgr.Reset();
    norv::CDebugKit kit("Mod", "Sub", "");
    kit.Info("hello", "");
    mgr.SetInit(true);
    kit.RunLog(2, "v %d", 5);
    auto d = mgr.Deliveries();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].text, "PelmDebugMgr::Instance()->IsInit() has not inited: Mod_Sub");
    EXPECT_EQ(d[1].text, "hello");
    EXPECT_EQ(d[2].text, "v 5");
    EXPECT_EQ(d[2].traceName, "Mod Sub");
}
