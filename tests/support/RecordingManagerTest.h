// The base fixture of the tests against the recording manager double: every
// test starts from a double reset to its initial script, and the double is
// reset again after it, so that no script (a delivery that throws, a hook
// that looks at a kit gone with the test) outlasts the test that set it.
#ifndef NORV_TESTS_RECORDINGMANAGERTEST_H
#define NORV_TESTS_RECORDINGMANAGERTEST_H

#include "RecordingDebugMgr.h"

#include <gtest/gtest.h>

namespace norv::testing
{

class RecordingManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { Manager().Reset(); }
    void TearDown() override { Manager().Reset(); }

    static RecordingDebugMgr &Manager() { return RecordingDebugMgr::Get(); }
};

} // namespace norv::testing

#endif
