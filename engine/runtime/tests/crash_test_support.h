// The fixture of the crash tests: the product's identity stored (with the
// support address given; none for ""), a crash state made for the test,
// and both gone after it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "engine/runtime/crash_identity.h"
#include "engine/runtime/crash_state.h"

namespace crash_test {

class CrashStateFixture : public ::testing::Test {
protected:
    explicit CrashStateFixture(const char* supportAddress) : m_supportAddress(supportAddress) {}

    void SetUp() override
    {
        SCrashIdentity id{};
        std::strcpy(id.supportAddress, m_supportAddress);
        std::strcpy(id.productText, "Quillmend x64");
        std::strcpy(id.versionText, "v2.0 Build 9721");
        StoreCrashIdentity(id);
        state = CreateCrashState();
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override
    {
        DestroyCrashState();
        StoreCrashIdentity(SCrashIdentity{});
    }

    SCrashState* state = nullptr;

private:
    const char* m_supportAddress;
};

}  // namespace crash_test
