#pragma once

// Shared by the coding window's tests: a raw trial, drawing a character list
// at scale 1 (y up: a point (x, y) lands on scene pixel (x, 200 - y)), where
// to click, and
// a fresh copy of the coder's settings for every test. Character lists are
// written as in manipfixtures.h; there a sample's y is 100 + t.

#include "manipfixtures.h"

#include "encoder/trialcoder.h"
#include "recorder/dataio/results.h"
#include "support/scriptedprompt.h" // gtest prints QStrings readably

#include <QColor>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace trialcoderfixtures {

using namespace manipfixtures;
using namespace penvora::encoder::trialcoder;

inline penvora::recorder::results::RawTrialPtr raw_trial(const std::string& stimulus, std::int64_t trial_id = 7)
{
    return std::make_shared<penvora::recorder::results::RawTrial>(trial_id, "3", stimulus,
                                                                  std::vector<penvora::TrajectoryPoint>{});
}

inline void draw(const UiCharacterList& chars, GraphicsView& view, std::pair<int, int> size = {400, 300})
{
    _plot_dots_for_markup(chars, view, size, 1.0, {0.0, 200.0}, 0);
}

// The scene position of a stroke's first point.
inline QPointF at(const UiStrokePtr& stroke)
{
    const auto& p = stroke->trajectory.front();
    return {*p.screen_x, *p.screen_y};
}
inline QPointF at(const UiCharacterPtr& chr)
{
    return at(chr->on_paper_strokes().front());
}

// The fill of a stroke's dots when they all agree, else "mixed".
inline std::string fill_of(const UiStrokePtr& stroke)
{
    std::string fill;
    for (const auto& p : stroke->trajectory) {
        if (!p.ui)
            return "undrawn";
        const std::string f = p.ui->brush().color().name().toUpper().toStdString();
        if (p.ui->pen().color() != p.ui->brush().color())
            return "outline differs";
        if (!fill.empty() && f != fill)
            return "mixed";
        fill = f;
    }
    return fill;
}

inline bool is_green(const UiStrokePtr& stroke)
{
    return fill_of(stroke) == std::string(GREEN);
}

// Every test starts from the default settings.
class TrialCoderTest : public ::testing::Test {
protected:
    void SetUp() override { app_config = AppConfig{}; }
    void TearDown() override { app_config = AppConfig{}; }
};

} // namespace trialcoderfixtures
