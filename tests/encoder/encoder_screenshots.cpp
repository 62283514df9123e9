// Writes the screenshots of the coding window and the settings dialog that
// README.md shows:
//   encoder_screenshots <folder>   (for example: docs)
// Runs headless (offscreen platform) on a synthetic trial.

#include "encoder/manip.h"
#include "encoder/trialcoder.h"
#include "synth/session.h"

#include "support/scriptedprompt.h"

#include <QApplication>
#include <QComboBox>
#include <QPixmap>

#include <cstdlib>
#include <iostream>

using namespace penvora;
using namespace penvora::encoder::manip;
using namespace penvora::encoder::trialcoder;

namespace {

std::vector<UiTrajPoint> on_paper_points(const UiCharacterList& chars)
{
    std::vector<UiTrajPoint> out;
    for (const auto& c : chars)
        for (const auto& p : c->on_paper_dots())
            out.push_back(p);
    return out;
}

// A window on the trial, drawn as the coding cycle draws it.
std::unique_ptr<TrialEncodingWindow> open(Prompt& prompt, const recorder::results::RawTrialPtr& trial,
                                          const UiCharacterList& chars, const std::string& response)
{
    const ExpandRatio scale = _get_expand_ratio(on_paper_points(chars), {1500, 760}, 25, 25);
    auto window = std::make_unique<TrialEncodingWindow>(prompt, trial, chars, 1, scale.size, response,
                                                        std::string("[Saving to .../lab/coded/subj04]"));
    _plot_dots_for_markup(chars, *window->graphics_view, scale.size, scale.ratio, scale.offset, 25);
    window->show();
    QApplication::processEvents();
    return window;
}

// The first character with at least two on-paper strokes, or the first.
UiCharacterPtr multi_stroke_char(const UiCharacterList& chars)
{
    for (const auto& c : chars)
        if (c->on_paper_strokes().size() >= 2)
            return c;
    return chars.front();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: encoder_screenshots <folder>\n";
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    testing::ScriptedPrompt prompt;

    synth::SessionOptions options;
    options.seed = 3;
    options.n_trials = 12;
    options.min_chars = 5;
    options.max_chars = 6;
    options.p_empty = 0;
    const auto session = synth::generate_session(options);
    const auto& st = session[4];
    auto trial = std::make_shared<recorder::results::RawTrial>(st.trial_id, st.target_id, st.target, st.points);
    const std::shared_ptr<const std::vector<TrajectoryPoint>> samples(trial, &trial->traj_points);
    bool ok = true;

    // A character split in progress: the strokes that stay in the first part are green.
    {
        const UiCharacterList chars = create_default_characters(samples, app_config.max_within_char_overlap);
        auto window = open(prompt, trial, chars, "");
        window->handle_command("split_char");
        const UiCharacterPtr target = multi_stroke_char(chars);
        const auto strokes = target->on_paper_strokes();
        const auto& p = strokes[strokes.size() > 2 ? 1 : 0]->trajectory.front();
        window->on_graph_clicked(QPointF(*p.screen_x, *p.screen_y));
        QApplication::processEvents();
        ok = window->grab().save(out + "/coding-window-selection.png") && ok;
    }

    // Extending characters: the second extends the first, the last the one before it.
    {
        const UiCharacterList chars = create_default_characters(samples, app_config.max_within_char_overlap);
        if (chars.size() >= 4) {
            set_extending_characters(chars, {chars[0], chars[1]});
            set_extending_characters(chars, {chars[chars.size() - 2], chars.back()});
        }
        auto window = open(prompt, trial, chars, trial->stim_chars());
        window->error_code_box->setCurrentIndex(2);
        QApplication::processEvents();
        ok = window->grab().save(out + "/coding-window-extending.png") && ok;
    }

    // The settings dialog after a refused entry.
    {
        SettingsDialog dialog(app_config,
                              "Error codes must be a comma-separated list of letter codes, without spaces", true);
        dialog.show();
        QApplication::processEvents();
        ok = dialog.grab().save(out + "/settings-dialog.png") && ok;
    }
    return ok ? 0 : 1;
}
