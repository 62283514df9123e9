// Writes the screenshots of the encoder that README.md and
// docs/encoder-walkthrough.md show:
//   encoder_screenshots <folder>   (for example: docs)
// Runs headless (offscreen platform) on a synthetic session.

#include "encoder/expcoder.h"
#include "encoder/manip.h"
#include "encoder/trialcoder.h"
#include "synth/rawfolder.h"
#include "synth/session.h"

#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>

#include <cstdlib>
#include <iostream>

using namespace penvora;
using namespace penvora::encoder::manip;
using namespace penvora::encoder::trialcoder;
namespace expcoder = penvora::encoder::expcoder;

namespace {

std::vector<UiTrajPoint> on_paper_points(const UiCharacterList& chars)
{
    std::vector<UiTrajPoint> out;
    for (const auto& c : chars)
        for (const auto& p : c->on_paper_dots())
            out.push_back(p);
    return out;
}

// The screen the pictures are taken on.
const QRect screen(0, 0, 1366, 768);

// A window on the trial, fitted to the screen and drawn as the coding cycle does it.
std::unique_ptr<TrialEncodingWindow> open(Prompt& prompt, const recorder::results::RawTrialPtr& trial,
                                          const UiCharacterList& chars, const std::string& response,
                                          WindowContext context = {})
{
    auto window = std::make_unique<TrialEncodingWindow>(prompt, trial, chars, 1, std::pair{0, 0}, response,
                                                        std::string("[Saving to .../lab/coded/subj04]"), context);
    const ExpandRatio scale = _get_expand_ratio(on_paper_points(chars), window->drawing_room(screen), 25, 25);
    window->set_drawing_size(scale.size);
    _plot_dots_for_markup(chars, *window->graphics_view, scale.size, scale.ratio, scale.origin(), 25);
    window->show();
    QApplication::processEvents();
    return window;
}

// Lets the widget lay itself out and paint (and a file dialog read its folder).
void settle(int ms = 50)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool save(QWidget& widget, const QString& path)
{
    widget.show();
    settle();
    return widget.grab().save(path);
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
    auto trial = std::make_shared<recorder::results::RawTrial>(st.trial_id, st.target_id, st.target, st.points,
                                                               "12.034", "OK");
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
        window->choose_error_code(2);
        QApplication::processEvents();
        ok = window->grab().save(out + "/coding-window-extending.png") && ok;
    }

    // The coding window as a trial first appears, after the one before was accepted.
    {
        const UiCharacterList chars = create_default_characters(samples, app_config.max_within_char_overlap);
        WindowContext context;
        context.notice = "Trial " + std::to_string(st.trial_id - 1) + " saved as OK";
        auto window = open(prompt, trial, chars, "", context);
        ok = window->grab().save(out + "/coding-window.png") && ok;
    }

    // A coded trial shown again: the second part of a split trial, as saved,
    // its default segmentation one undo away.
    {
        const UiCharacterList chars = create_default_characters(samples, app_config.max_within_char_overlap);
        auto [first, second] = split_into_2_trials(chars, chars[chars.size() / 2 - 1]);
        auto coded = std::make_shared<recorder::results::RawTrial>(*trial);
        coded->rc = "Motor";
        WindowContext context;
        context.part = 2;
        context.n_parts = 2;
        context.saved_rc = "BadHandwriting";
        context.can_undo = true;
        context.has_saved_coding = true;
        auto window = open(prompt, coded, second, "", context);
        window->choose_error_code(3);
        QApplication::processEvents();
        ok = window->grab().save(out + "/coding-window-coded.png") && ok;
    }

    // The split-stroke dialog, the first part of the stroke chosen.
    {
        const UiCharacterList chars = create_default_characters(samples, app_config.max_within_char_overlap);
        const UiStrokePtr stroke = multi_stroke_char(chars)->on_paper_strokes().front();
        SplitStrokeDialog dialog;
        dialog.run(
            *stroke, 25, 25, 6,
            [&](SplitStrokeDialog& d) {
            std::vector<const UiTrajPointForSplit*> in_time;
            for (const auto& p : d.dots)
                in_time.push_back(&p);
            std::stable_sort(in_time.begin(), in_time.end(), [](auto* a, auto* b) { return a->t() < b->t(); });
            const auto* p = in_time[in_time.size() * 2 / 5];
            d.on_graph_clicked(QPointF(*p->screen_x, *p->screen_y));
            ok = save(d, out + "/split-stroke-dialog.png") && ok;
            return static_cast<int>(QDialog::Rejected);
            },
            screen);
    }

    // The raw-data folder chosen in a session folder of the lab.
    {
        testing::TempDir lab;
        const std::string subj = lab.mkdir("subj04");
        synth::write_raw_folder(lab.mkdir("subj04/raw"), session);
        lab.mkdir("subj04/coded");
        lab.mkdir("subj05/raw");
        QFileDialog dialog(nullptr, "Select the raw-data folder (where PRecorder saved the handwriting)",
                           QString::fromStdString(subj));
        dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.selectFile("raw");
        dialog.resize(760, 420);
        dialog.show();
        settle(400);
        ok = dialog.grab().save(out + "/encoder-choose-folder.png") && ok;
    }

    // The question when a session was partly coded before.
    {
        const QStringList lines{"Some of the trials in this session were already encoded.",
                                "The encoded-data folder already contains coding for trials #1-5.",
                                "What do you want to do?"};
        const QStringList options{"Quit PEncoder", "Delete any encoded trial and start over",
                                  "Continue encoding from trial 6"};
        expcoder::QuestionDialog dialog("Target directory is not empty", lines, options, false);
        ok = save(dialog, out + "/encoder-partly-coded.png") && ok;
    }

    // Going to a trial.
    {
        std::vector<recorder::results::RawTrialPtr> trials;
        for (const auto& t : session) {
            trials.push_back(std::make_shared<recorder::results::RawTrial>(t.trial_id, t.target_id, t.target,
                                                                         std::vector<TrajectoryPoint>{}));
            trials.back()->processed = t.trial_id <= 5;
        }
        expcoder::ChooseTrialDialog dialog(trials[5], trials);
        dialog.trial_box->setCurrentIndex(2);
        dialog.resize(dialog.sizeHint().expandedTo(QSize(480, 0)));
        ok = save(dialog, out + "/choose-trial-dialog.png") && ok;
    }

    // The end of a session.
    {
        QMessageBox box(QMessageBox::Information, "Finished encoding",
                        "Congratulations! You have finished encoding this session. The results are in\n"
                        "/home/lab/subj04/coded");
        ok = save(box, out + "/encoder-finished.png") && ok;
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
