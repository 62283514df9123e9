/*
 * Lets a script stand in for the person at the encoder. ui() and cycle_runners() hand the encoder
 * callbacks that note what was shown, take the next step from the matching queue and play it on
 * the window or dialog. The callbacks point into the ScriptedCoder, so it must outlive the
 * encoder's run. The free functions only build steps: a step looks at strokes, characters and
 * responses when it is played, not when it is queued.
 */
#include "scriptedcoder.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace penvora::testing {

using namespace encoder::trialcoder;

namespace {

// ADD_FAILURE() marks the test as failed but lets the code go on, so the throw is what leaves the
// encoder. The step is off the queue before it is played, so a step may queue others.
template <typename Step>
Step next_step(std::deque<Step>& queue, const char* what)
{
    if (queue.empty()) {
        ADD_FAILURE() << "the coder's script has no step for this " << what;
        throw ScriptEnded(std::string("the coder's script has no step for this ") + what);
    }
    Step step = std::move(queue.front());
    queue.pop_front();
    return step;
}

// Rounds to the nearest pixel: 10.6 becomes 11, where a plain cast would give 10 and could miss a
// thin target.
QPoint view_point(double x, double y)
{
    return QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

} // namespace

CycleRunners ScriptedCoder::cycle_runners()
{
    CycleRunners r;
    r.clock = &clock;
    r.screen_area = [this] { return screen; };
    r.window = [this](TrialEncodingWindow& w) {
        // Noted before the step is played, so a window whose step fails is still in the list.
        shown.push_back({w.trial->trial_id, w.sub_trial_num});
        window_titles.push_back(w.windowTitle());
        w.show();
        if (!hurried)
            clock.advance_ticks(KeyGuard::kSettleTicks);
        WindowStep step;
        // Queued steps come first; the fallback starts once they are used up. With neither,
        // next_step() fails the test.
        if (windows.empty() && every_other_window)
            step = every_other_window;
        else
            step = next_step(windows, "coding window");
        step(w);
        // A failed ASSERT inside a step only returns from that step, so the window may still be
        // open here. Throwing ends the session instead of reporting an unfinished window as done.
        if (!w.is_closed()) {
            ADD_FAILURE() << "a step left the window of trial #" << w.trial->trial_id << " open";
            throw ScriptEnded("a step left the window open");
        }
    };
    r.settings = [this](SettingsDialog& d) { return next_step(settings, "settings dialog")(d); };
    // Shown before its step, since split_at_point() sends real mouse and key events to it.
    r.split = [this](SplitStrokeDialog& d) {
        d.show();
        if (!hurried)
            clock.advance_ticks(KeyGuard::kSettleTicks);
        return next_step(splits, "split dialog")(d);
    };
    return r;
}

encoder::expcoder::CoderUi ScriptedCoder::ui()
{
    encoder::expcoder::CoderUi u(prompt);
    u.cycle = cycle_runners();
    u.question = [this](QuestionDialog& d) {
        // The texts are copied before the answer is given, so a question without a queued step is
        // still recorded.
        Question q{d.windowTitle(), {}, {}, d.answers_in_one_line};
        for (const QLabel* l : d.question_labels)
            q.lines << l->text();
        for (const QPushButton* b : d.answer_buttons)
            q.options << b->text();
        asked.push_back(q);
        return next_step(questions, "question")(d);
    };
    u.choose_trial = [this](ChooseTrialDialog& d) { return next_step(trial_choices, "trial chooser")(d); };
    u.out = &out;
    u.err = &err;
    return u;
}

// Windows shown as (5, 1), (5, 2), (6, 1) give 5, 6. A trial whose first window is shown again is
// listed again.
std::vector<std::int64_t> ScriptedCoder::trials_shown() const
{
    std::vector<std::int64_t> ids;
    for (const auto& s : shown)
        if (s.sub_trial_num == 1)
            ids.push_back(s.trial_id);
    return ids;
}

// every_other_window does not count: it is a fallback that is never used up.
bool ScriptedCoder::all_steps_used() const
{
    return prompt.all_answers_used() && windows.empty() && settings.empty() && questions.empty() &&
           trial_choices.empty() && splits.empty();
}

// The key code is Qt::Key_unknown, so the window can recognize the key only by its text.
WindowStep key(const QString& text)
{
    return [text](TrialEncodingWindow& w) { QTest::sendKeyEvent(QTest::Click, &w, Qt::Key_unknown, text, {}); };
}

WindowStep key_combo(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    return [=](TrialEncodingWindow& w) { QTest::sendKeyEvent(QTest::Click, &w, key, text, modifiers); };
}

// For n = 3 the repeat flags are false, true, true. The loop stops once the window has closed, so
// fewer than n presses may be sent; the release that belongs to the closing press still goes out.
WindowStep held_key(const QString& text, int n)
{
    return [=](TrialEncodingWindow& w) {
        for (int i = 0; i < n && !w.is_closed(); ++i) {
            // A held key repeats press and release, each marked as repeated.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text, i > 0);
            QApplication::sendEvent(&w, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text, i > 0);
            QApplication::sendEvent(&w, &release);
        }
    };
}

WindowStep press_return()
{
    return [](TrialEncodingWindow& w) { QTest::keyClick(&w, Qt::Key_Return); };
}

WindowStep press_escape()
{
    return [](TrialEncodingWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); };
}

// The point's screen coordinates are passed as viewport positions without any mapping. If the
// stroke is missing, empty or not drawn, the test fails and no click is sent.
WindowStep click(std::function<UiStrokePtr(const TrialEncodingWindow&)> pick)
{
    return [pick](TrialEncodingWindow& w) {
        const UiStrokePtr s = pick(w);
        ASSERT_TRUE(s && !s->empty() && s->trajectory.front().screen_x) << "no drawn stroke to click";
        const auto& p = s->trajectory.front();
        QTest::mouseClick(w.graphics_view->viewport(), Qt::LeftButton, {}, view_point(*p.screen_x, *p.screen_y));
    };
}

// Counts on through the characters in order: with 2 strokes in the first and 3 in the second,
// stroke(3) is the second stroke of the second character. Past the last stroke it gives null,
// which click() reports as a failure.
std::function<UiStrokePtr(const TrialEncodingWindow&)> stroke(size_t n)
{
    return [n](const TrialEncodingWindow& w) -> UiStrokePtr {
        size_t i = 0;
        for (const auto& c : w.characters)
            for (const auto& s : c->on_paper_strokes())
                if (i++ == n)
                    return s;
        return nullptr;
    };
}

std::function<UiStrokePtr(const TrialEncodingWindow&)> character(size_t n)
{
    return [n](const TrialEncodingWindow& w) -> UiStrokePtr {
        if (n >= w.characters.size() || w.characters[n]->on_paper_strokes().empty())
            return nullptr;
        return w.characters[n]->on_paper_strokes().front();
    };
}

// Nothing checks for a closed window between steps, so the one that closes it belongs at the end.
WindowStep steps(std::vector<WindowStep> all)
{
    return [all](TrialEncodingWindow& w) {
        for (const auto& s : all)
            s(w);
    };
}

// The response is queued only when one is mandatory and the window's present one does not fit its
// characters. Queued needlessly, it would stay behind, answer a later text prompt and make
// all_steps_used() false. Steps that change the segmentation must come before this one, as the
// count is taken when it is played. The prompt is held by reference and must outlive the step.
WindowStep accept(ScriptedPrompt& prompt, const QString& response)
{
    return [&prompt, response](TrialEncodingWindow& w) {
        const size_t n = response_characters(w.characters).size();
        if (app_config.response_mandatory != ResponseMandatory::Optional &&
            !TrialEncodingWindow::response_ok(w.user_response, n))
            prompt.answer_text(response);
        key("a")(w);
    };
}

// The digit is the code's place in the configured list, counted from 1: with codes A, B, C,
// rejecting with B types "2". Only the first nine codes have a digit.
WindowStep reject(const QString& error_code)
{
    return [error_code](TrialEncodingWindow& w) {
        const auto& codes = app_config.error_codes;
        const auto it = std::find(codes.begin(), codes.end(), error_code.toStdString());
        ASSERT_TRUE(it != codes.end() && it - codes.begin() < 9) << "no digit key for " << error_code.toStdString();
        key(QString::number(it - codes.begin() + 1))(w);
        key("o")(w);
    };
}

// Yes is queued first because the question comes up while the key event is still being handled.
WindowStep quit(ScriptedPrompt& prompt)
{
    return [&prompt](TrialEncodingWindow& w) {
        prompt.answer_question(true);
        key("q")(w);
    };
}

WindowStep reset(ScriptedPrompt& prompt)
{
    return [&prompt](TrialEncodingWindow& w) {
        prompt.answer_question(true);
        key("r")(w);
    };
}

std::function<int(SettingsDialog&)> settings_ok()
{
    return settings_with(std::nullopt);
}

// An unset argument leaves its field as the dialog opened. The response mode is an index into the
// box, and callers here pass a ResponseMandatory value for it, so the box must list the modes in
// the enum's order.
std::function<int(SettingsDialog&)> settings_with(std::optional<QString> overlap_percent,
                                                  std::optional<int> response_mode)
{
    return [overlap_percent, response_mode](SettingsDialog& d) {
        if (overlap_percent)
            d.max_overlap_field->setText(*overlap_percent);
        if (response_mode)
            d.response_mandatory_box->setCurrentIndex(*response_mode);
        d.btn_ok->click();
        return d.result();
    };
}

// A negative index returns Rejected without touching the dialog. One past the last button makes
// at() throw.
std::function<int(QuestionDialog&)> answer(int index)
{
    return [index](QuestionDialog& d) {
        if (index < 0)
            return static_cast<int>(QDialog::Rejected);
        d.answer_buttons.at(static_cast<size_t>(index))->click();
        return d.result();
    };
}

std::function<int(ChooseTrialDialog&)> go_to(std::int64_t trial_id)
{
    return [trial_id](ChooseTrialDialog& d) {
        // The colon and space keep trial 1 from matching the entry of trial 12.
        const int index = d.trial_box->findText(QStringLiteral("%1: ").arg(trial_id), Qt::MatchStartsWith);
        EXPECT_GE(index, 0) << "no entry for trial #" << trial_id;
        d.trial_box->setCurrentIndex(index);
        d.btn_ok->click();
        return d.result();
    };
}

std::function<int(SplitStrokeDialog&)> split_at_point(size_t n)
{
    return [n](SplitStrokeDialog& d) {
        // Sorted through pointers, so the dialog's own dots stay in their order. Points with equal
        // times keep their order too, which makes n mean the same point on each run.
        std::vector<const encoder::trialcoder::UiTrajPointForSplit*> in_time;
        for (const auto& p : d.dots)
            in_time.push_back(&p);
        std::stable_sort(in_time.begin(), in_time.end(), [](auto* a, auto* b) { return a->t() < b->t(); });
        // This only records the failure; at() below then throws for the same n.
        EXPECT_LT(n, in_time.size());
        const auto* p = in_time.at(n);
        QTest::mouseClick(d.graphics_view->viewport(), Qt::LeftButton, {}, view_point(*p->screen_x, *p->screen_y));
        QTest::keyClick(&d, Qt::Key_Return);
        return d.result();
    };
}

// For the stimulus "cat", 3 characters found give "cat" and 2 give an empty string, meaning no
// response.
QString target_if_it_fits(const RawTrialPtr& trial, size_t n_chars)
{
    const QString target = QString::fromStdString(trial->stim_chars());
    return count_characters(trial->stim_chars()) == n_chars ? target : QString();
}

// The raw folder is queued before the coded one, the order in which the answers are used. The
// finished session is checked with EXPECT, so the coder is returned for inspection even when the
// check fails.
std::unique_ptr<ScriptedCoder> code_raw_folder_accepting_every_trial(const std::string& raw_dir,
                                                                    const std::string& coded_dir,
                                                                    const ResponseFor& response_for)
{
    auto coder = std::make_unique<ScriptedCoder>();
    coder->prompt.answer_path(QString::fromStdString(raw_dir));
    coder->prompt.answer_path(QString::fromStdString(coded_dir));
    coder->settings.push_back(settings_with(std::nullopt, static_cast<int>(ResponseMandatory::Optional)));
    // A plain pointer, because the step is stored in the coder itself. It stays valid after the
    // return: handing over the unique_ptr does not move the object.
    ScriptedCoder* c = coder.get();
    coder->every_other_window = [c, response_for](TrialEncodingWindow& w) {
        const size_t n = response_characters(w.characters).size();
        QString response = response_for(w.trial, n);
        if (!response.isEmpty() && count_characters(response.toStdString()) != n) {
            ADD_FAILURE() << "the response \"" << response.toStdString() << "\" of trial #" << w.trial->trial_id
                          << " does not fit its " << n << " characters";
            // The failure is already recorded; going on without a response lets the remaining
            // trials be coded.
            response.clear();
        }
        // A trial with a response takes two windows: the first has none yet and enters "cat", the
        // second finds "cat" in place and accepts with "a". Both are in `shown`.
        if (QString::fromStdString(w.user_response) != response) {
            // Typed with "Update...": the window comes back with it.
            c->prompt.answer_text(response);
            w.button("enter_response")->click();
        } else {
            key("a")(w);
        }
    };
    encoder::expcoder::run(coder->ui());
    // The last information message decides, so earlier ones do not matter; the check for an empty
    // list must come before back().
    const auto infos = coder->prompt.calls_of(PromptCall::Kind::Information);
    EXPECT_TRUE(!infos.empty() && infos.back().title == "Finished encoding" &&
                infos.back().text.startsWith("Congratulations!"))
        << "the session did not end with every trial coded";
    return coder;
}

} // namespace penvora::testing
