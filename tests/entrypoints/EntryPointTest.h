// Shared ground of the entry point tests: a manager double that is initialised
// and lets every message through at once, kits built against it, and a way to
// take the one delivery an entry point made.
#ifndef NORV_TESTS_ENTRYPOINTS_ENTRYPOINTTEST_H
#define NORV_TESTS_ENTRYPOINTS_ENTRYPOINTTEST_H

#include "KitTestNames.h"
#include "NamedRows.h"
#include "RecordingDebugMgr.h"
#include "RecordingManagerTest.h"

#include <gtest/gtest.h>
#include <norv/DebugKit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norv::testing
{

class EntryPointTest : public RecordingManagerTest
{
protected:
    void SetUp() override
    {
        RecordingManagerTest::SetUp();
        Manager().SetInit(true);
    }

    // A kit named ModuleName/SubModuleName, registered with the manager; the
    // calls of its construction are forgotten.
    static std::unique_ptr<CDebugKit> NewKit(const std::string &defaultFileModule = "")
    {
        auto kit = std::make_unique<CDebugKit>(ModuleName, SubModuleName, defaultFileModule);
        Manager().ClearCalls();
        return kit;
    }

    // The one Trace or AppTrace call made since the calls were last cleared;
    // empty, with a failure recorded, unless there was exactly one.
    static std::optional<ManagerCall> OnlyDelivery()
    {
        const std::vector<ManagerCall> deliveries = Manager().Deliveries();
        EXPECT_EQ(deliveries.size(), 1U);
        if (deliveries.size() != 1)
        {
            return std::nullopt;
        }
        return deliveries.front();
    }
};

template <typename Param>
using EntryPointTestWithParam = WithParam<EntryPointTest, Param>;

} // namespace norv::testing

#endif
