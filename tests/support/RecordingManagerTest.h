// The base fixture of the tests against the recording manager double: every
// test starts from a double reset to its initial script.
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

    static RecordingDebugMgr &Manager() { return RecordingDebugMgr::Get(); }
};

// A fixture of this kind for a parameterised test.
template <typename Fixture, typename Param>
class WithParam : public Fixture, public ::testing::WithParamInterface<Param>
{
};

} // namespace norv::testing

#endif
