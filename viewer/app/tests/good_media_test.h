// The viewer's tests over the media fixtures that play: made by ffmpeg and
// ffprobe before the test, found by name.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <vector>

#include "platform/media/tests/media_fixtures.h"

namespace viewer_test {

class GoodMediaTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_good = media_fixtures::GoodFixtures(media_fixtures::FixtureFolder());
        ASSERT_FALSE(m_good.empty()) << "ffmpeg and ffprobe make the fixtures";
    }
    // The path of the fixture of that name (empty when there is none).
    QString Path(const char* name) const
    {
        for (const media_fixtures::Fixture& f : m_good)
            if (f.name == QLatin1String(name)) return f.path;
        return {};
    }
    std::vector<media_fixtures::Fixture> m_good;
};

}  // namespace viewer_test
