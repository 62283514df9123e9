// Whole coding sessions, scripted: a raw session from the generator, a coder
// who answers every dialog and drives every window, the coded folder loaded
// back and plotted.

#include "codingfixtures.h"

#include "encoder/expcoder.h"
#include "encoder/manip/segmentation.h"
#include "plotter/pdfplotter/driver.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace codingfixtures;
using namespace penvora::testing;
using namespace penvora::encoder;
using Kind = PromptCall::Kind;

namespace {

// Gives each test an empty raw folder and coded folder under one temporary directory. The recorded
// trials stay in memory, so expected results can be worked out from the same points the coder was
// shown.
class CodingSession : public CodingTest {
protected:
    // Has to be declared before the two folder paths, whose initialisers call it.
    TempDir tmp;
    std::string raw_dir = tmp.mkdir("lab/subj04/raw");
    std::string coded_dir = tmp.mkdir("lab/subj04/coded");
    std::vector<synth::SynthTrial> trials;

    // Call this before default_characters(), which reads the trials stored here.
    void record(int n_trials)
    {
        trials = small_session(n_trials);
        synth::write_raw_folder(raw_dir, trials);
    }

    // The default characters of a recorded trial.
    manip::UiCharacterList default_characters(std::int64_t trial_id, double overlap = 0.33) const
    {
        // Trial ids start at 1 and the vector at 0, so trial 8 is trials[7]. An id that was not
        // recorded throws from at().
        return manip::create_default_characters(trials.at(static_cast<size_t>(trial_id - 1)).points, overlap);
    }

    // Plots the coded folder into a PDF and checks that one was written.
    void expect_it_plots()
    {
        // Written outside the coded folder, so plotting adds nothing to the data under test.
        const std::string pdf = tmp.file("coded.pdf");
        std::ostringstream console;
        plotter::OneFilePdfPlotter plotter(coded_dir, pdf, std::nullopt, std::nullopt, console);
        plotter.init().plot();
        EXPECT_TRUE(plotter.document_written);
        QFile file(QString::fromStdString(pdf));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.read(5), QByteArray("%PDF-"));
        // A lower bound on the size, because a nearly empty document would also begin with the
        // right five bytes.
        EXPECT_GT(file.size(), 2000);
    }
};

// Goes through the trial's flat stroke list, adding each flag as 0 or 1, whether or not a
// character holds the stroke.
size_t on_paper_strokes(const CodedTrial& t)
{
    size_t n = 0;
    for (const auto& s : t.strokes)
        n += s->on_paper;
    return n;
}

// The counterpart for characters that have not been saved, used to predict what a trial should
// hold after an edit.
size_t on_paper_strokes(const manip::UiCharacterList& chars)
{
    size_t n = 0;
    for (const auto& c : chars)
        n += c->on_paper_strokes().size();
    return n;
}

} // namespace

TEST_F(CodingSession, EveryCommandOnTheWayFromRecordingToPlot)
{
    record(8);
    // The script clicks the second character of trial 5 and splits trial 3 after its first, so a
    // one-character trial would derail it. Stopping here gives a clearer message than a script out
    // of step.
    for (std::int64_t id : {3, 4, 5})
        ASSERT_GE(default_characters(id).size(), 2u) << "trial #" << id << " needs two characters for its commands";

    ScriptedCoder coder;
    auto& prompt = coder.prompt;
    prompt.answer_path(QString::fromStdString(raw_dir));
    prompt.answer_path(QString::fromStdString(coded_dir));
    // The first answer opens the session; the second belongs to the reset in trial 6 and sets the
    // overlap to 60 %.
    coder.settings = {settings_ok(), settings_with(QStringLiteral("60"))};
    coder.trial_choices = {go_to(2)};
    // One entry drives one window. A command that edits the trial makes it appear again in a
    // further window, which is why such entries are followed by a separate one that accepts or
    // skips. Adding or removing an entry shifts every later one.
    coder.windows = {
        accept_fitting(prompt),                                      // 1
        reject("BadHandwriting"),                                    // 2
        steps({key("t"), click(character(0)), press_return()}),      // 3: split after the first character,
        key("k"),                                                    //    the first part skipped,
        accept_fitting(prompt),                                      //    the second accepted
        steps({key("d"), click(stroke(0)), press_return()}),         // 4: a stroke deleted
        accept_fitting(prompt),
        steps({key("x"), click(character(0)), click(character(1)), press_return()}), // 5: 2 extends 1
        accept_fitting(prompt),
        reset(prompt),                                               // 6: reset, overlap 60 %, skipped
        key("e"),
        key("k"),
        key("p"),                                                    // 7: back to 6
        accept_fitting(prompt),                                      // 6
        key("g"),                                                    // 7: go to 2
        accept_fitting(prompt),                                      // 2 coded again
        accept_fitting(prompt),                                      // 3: the part skipped before
        accept_fitting(prompt),                                      // 7
        key("h"),                                                    // 8: mirrored
        accept_fitting(prompt),
    };
    expcoder::run(coder.ui());

    using S = ScriptedCoder::Shown;
    // Twenty windows for the twenty entries above. After trial 2 is coded again, the walk stops at
    // part 1 of trial 3, which was skipped, then passes over what is already saved and goes on to
    // 7.
    EXPECT_EQ(coder.shown, (std::vector<S>{{1, 1}, {2, 1}, {3, 1}, {3, 1}, {3, 2}, {4, 1}, {4, 1}, {5, 1}, {5, 1},
                                           {6, 1}, {6, 1}, {6, 1}, {7, 1}, {6, 1}, {7, 1}, {2, 1}, {3, 1}, {7, 1},
                                           {8, 1}, {8, 1}}));
    // Steps left over would mean that the session ended early.
    EXPECT_TRUE(coder.all_steps_used());
    EXPECT_TRUE(prompt.calls_of(Kind::Critical).empty()) << coder.err.str();
    const auto info = prompt.calls_of(Kind::Information);
    ASSERT_FALSE(info.empty());
    EXPECT_TRUE(info.back().text.startsWith("Congratulations!")) << info.back().text.toStdString();

    // What the folder holds, as the plotter loads it.
    std::map<std::pair<std::int64_t, std::int64_t>, CodedTrialPtr> coded;
    // The loader counts an extending character with its base, as the
    // window did: trial 5's response fits, and its letters follow the join.
    std::string console;
    for (const auto& t : load_coded(coded_dir, &console).trials())
        coded[{t->trial_id, t->sub_trial_num}] = t;
    // A missing part throws from at() instead of quietly adding a null entry, as operator[] would.
    const auto sub_trial = [&coded](std::int64_t trial_id, std::int64_t sub) { return coded.at({trial_id, sub}); };
    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
    for (const auto& [key, t] : coded) {
        keys.push_back(key);
        // Trial 2 was rejected at first, so OK here shows that its second coding is the one
        // loaded.
        EXPECT_EQ(t->rc.to_text(), "OK") << key.first;
        EXPECT_FALSE(t->response.empty()) << key.first;
    }
    // The map iterates in key order, so this list is ascending although the trials were coded out
    // of order.
    EXPECT_EQ(keys, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                        {1, 1}, {2, 1}, {3, 1}, {3, 2}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}));
    // The split came after the first character: part 1 keeps that one and part 2 gets all the
    // others.
    EXPECT_EQ(sub_trial(3, 1)->characters.size(), 1u);
    EXPECT_EQ(sub_trial(3, 2)->characters.size(), default_characters(3).size() - 1);
    EXPECT_EQ(on_paper_strokes(*sub_trial(4, 1)), on_paper_strokes(default_characters(4)) - 1);
    // Filled by the load above; the loader had nothing to report about this folder.
    EXPECT_EQ(console, "");
    const auto& joined = sub_trial(5, 1)->characters;
    ASSERT_GE(joined.size(), 2u);
    // Refers to the base character by its number, 1, not by its index in the list, 0.
    EXPECT_EQ(joined[1].extends, 1);
    ASSERT_TRUE(joined[0].character);
    EXPECT_EQ(joined[1].character, joined[0].character);
    // Base and extension share one letter, so the response is one shorter than the character list:
    // three characters would make two letters.
    EXPECT_EQ(trialcoder::count_characters(sub_trial(5, 1)->response), joined.size() - 1);
    // Looks at the table itself, because the loader could hide a wrongly written column.
    const auto extends = table_column(coded_dir + "/characters.csv", 5, 1, "extends");
    ASSERT_GE(extends.size(), 2u);
    EXPECT_EQ(extends[0], "");
    EXPECT_EQ(extends[1], "1");
    // The 60 % overlap must outlast skipping the trial and coming back to it, since it was
    // accepted only on the second visit.
    EXPECT_EQ(sub_trial(6, 1)->characters.size(), default_characters(6, 0.6).size());
    // Trial 8 was saved mirrored: the first sample sits where the mirror puts it.
    const auto& raw8 = trials[7].points;
    // The mirror swaps the ends of the x range and keeps the range itself: with x running from 10
    // to 50, a point at 20 lands on 10 + 50 - 20 = 40.
    double lo = raw8.front().x, hi = lo;
    for (const auto& p : raw8) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
    }
    EXPECT_DOUBLE_EQ(sub_trial(8, 1)->traj_points().front().x, lo + hi - raw8.front().x);
    // has_corrections marks the trial with an extending character.
    const auto index = dataio::_load_trials_index(coded_dir);
    // Stops the test if the index could not be loaded, as the loop dereferences it.
    ASSERT_TRUE(index);
    for (const auto& row : index->rows)
        EXPECT_EQ(row.at("has_corrections").to_text(), row.at("trial_id").to_text() == "5" ? "1" : "0");

    expect_it_plots();
}

TEST_F(CodingSession, QuittingInTheMiddleAndResumingLosesNothing)
{
    // The coder in the inner block is destroyed before the second one starts, so the resumed
    // session has only the folders to go by.
    record(10);
    {
        ScriptedCoder coder;
        coder.prompt.answer_path(QString::fromStdString(raw_dir));
        coder.prompt.answer_path(QString::fromStdString(coded_dir));
        coder.settings = {settings_ok()};
        coder.windows = {accept_fitting(coder.prompt), accept_fitting(coder.prompt), reject("NoResponse"),
                         quit(coder.prompt)};
        expcoder::run(coder.ui());
        EXPECT_EQ(coder.trials_shown(), (std::vector<std::int64_t>{1, 2, 3, 4}));
    }
    const auto after_quitting = folder_contents(coded_dir);
    const auto rows_after_quitting = saved_rows(coded_dir);
    // The rejected trial 3 has a row too and counts as coded; trial 4, where the coder quit, has
    // none.
    ASSERT_EQ(rows_after_quitting.size(), 3u);

    ScriptedCoder coder;
    coder.prompt.answer_path(QString::fromStdString(raw_dir));
    coder.prompt.answer_path(QString::fromStdString(coded_dir));
    // With trials 1 to 3 of 10 coded, this answer makes the walk continue at trial 4.
    coder.questions = {answer(2)};
    coder.settings = {settings_ok()};
    // No list of windows is given, so this handles every window of the resumed session.
    coder.every_other_window = accept_fitting(coder.prompt);
    expcoder::run(coder.ui());

    ASSERT_EQ(coder.asked.size(), 1u);
    EXPECT_EQ(coder.asked[0].lines[1], "The encoded-data folder already contains coding for trials #1-3.");
    EXPECT_EQ(coder.trials_shown(), (std::vector<std::int64_t>{4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(coder.prompt.calls_of(Kind::Information).back().text.startsWith("Congratulations!"));
    // The first run's files are still there as they were; its table rows
    // come first, unchanged.
    const auto now = folder_contents(coded_dir);
    for (const auto& [name, bytes] : after_quitting) {
        // Checked first, because at() below would throw on a missing file and end the test without
        // naming it.
        ASSERT_EQ(now.count(name), 1u) << name;
        // True when the name starts with the prefix. Trajectory files must be identical, while the
        // other files may have grown, so only their first bytes, up to the old length, are
        // compared.
        if (name.rfind("trajectory_", 0) == 0)
            EXPECT_EQ(now.at(name), bytes) << name;
        else
            EXPECT_EQ(now.at(name).substr(0, bytes.size()), bytes) << name;
    }
    const auto rows = saved_rows(coded_dir);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(std::vector<SavedRow>(rows.begin(), rows.begin() + 3), rows_after_quitting);
}

TEST_F(CodingSession, AScriptedCoderCodesAWholeRawFolder)
{
    record(10);
    const auto coder = code_raw_folder_accepting_every_trial(raw_dir, coded_dir);
    std::vector<std::int64_t> ids;
    // Collapses consecutive windows of the same trial, so 1, 1, 2 becomes 1, 2. A return to an
    // earlier trial would still show up in the list.
    for (const auto& s : coder->shown)
        if (ids.empty() || ids.back() != s.trial_id)
            ids.push_back(s.trial_id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    const auto coded = load_coded(coded_dir).sorted_trials();
    ASSERT_EQ(coded.size(), 10u);
    for (size_t i = 0; i < coded.size(); ++i) {
        SCOPED_TRACE(i);
        // Also justifies pairing coded[i] with trials[i] below, which relies on ids running from 1
        // without a gap.
        EXPECT_EQ(coded[i]->trial_id, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(coded[i]->rc.to_text(), "OK");
        EXPECT_EQ(coded[i]->characters.size(), default_characters(coded[i]->trial_id).size());
        const std::string target = trials[i].target;
        std::string no_spaces;
        // A space in the target is not a letter of the response, so "a b" is expected back as
        // "ab".
        std::copy_if(target.begin(), target.end(), std::back_inserter(no_spaces), [](char c) { return c != ' '; });
        // A trial may be saved without a response; there is then nothing to compare.
        if (!coded[i]->response.empty()) {
            EXPECT_EQ(coded[i]->response, no_spaces);
        }
    }
    expect_it_plots();
}

TEST_F(CodingSession, ASplitTrialResumesWithItsMissingPartAndCountsByParts)
{
    record(3);
    ASSERT_GE(default_characters(1).size(), 2u);
    // Both cases run alike until trial 3, which is accepted or skipped; that last decision alone
    // picks the closing message.
    const struct {
        const char* last;
        const char* final_text;
    } cases[] = {
        {"accept", "Congratulations! You have finished encoding this session."},
        {"skip", "You have finished encoding this session, but not all trials were encoded."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        // A folder for each case, since the second would otherwise find the rows saved by the
        // first.
        TempDir folder;
        const std::string coded = folder.mkdir("coded");
        {
            // Split after the first character, part 1 accepted, then quit.
            ScriptedCoder coder;
            coder.prompt.answer_path(QString::fromStdString(raw_dir));
            coder.prompt.answer_path(QString::fromStdString(coded));
            // With the response optional, a bare "a" accepts a part and leaves its response empty,
            // as the saved row below shows.
            coder.settings = {settings_with(std::nullopt, static_cast<int>(ResponseMandatory::Optional))};
            coder.windows = {steps({key("t"), click(character(0)), press_return()}), key("a"), quit(coder.prompt)};
            expcoder::run(coder.ui());
            ASSERT_TRUE(coder.all_steps_used());
            // Accepting part 1 brings up part 2, and that is where the coder quits, leaving trial
            // 1 half coded.
            EXPECT_EQ(coder.shown.back(), (ScriptedCoder::Shown{1, 2}));
            ASSERT_EQ(saved_rows(coded), (std::vector<SavedRow>{{1, 1, "OK", ""}}));
        }
        ScriptedCoder coder;
        coder.prompt.answer_path(QString::fromStdString(raw_dir));
        coder.prompt.answer_path(QString::fromStdString(coded));
        coder.settings = {settings_with(std::nullopt, static_cast<int>(ResponseMandatory::Optional))};
        QString status;
        // The status has to be read while the window is open, so this step stores it in the outer
        // variable before pressing the key.
        coder.windows = {[&](TrialEncodingWindow& w) {
                             status = w.status_label->text();
                             key("a")(w);
                         },
                         key("a"), std::string(c.last) == "accept" ? key("a") : key("k")};
        expcoder::run(coder.ui());
        EXPECT_TRUE(coder.all_steps_used());
        // No trial is whole in the folder: nothing to ask; the walk offers part 2.
        EXPECT_TRUE(coder.asked.empty());
        // Part 1 is not offered again, and trials 2 and 3 follow in their normal order.
        EXPECT_EQ(coder.shown, (std::vector<ScriptedCoder::Shown>{{1, 2}, {2, 1}, {3, 1}}));
        EXPECT_TRUE(status.contains("part 2 of 2")) << status.toStdString();
        const auto info = coder.prompt.calls_of(Kind::Information);
        ASSERT_FALSE(info.empty());
        EXPECT_TRUE(info.back().text.startsWith(c.final_text)) << info.back().text.toStdString();
    }
}

TEST_F(CodingSession, ACodedSessionReopenedAndSavedUnchangedGivesTheSameBytes)
{
    record(6);
    ScriptedCoder first;
    auto& prompt = first.prompt;
    prompt.answer_path(QString::fromStdString(raw_dir));
    prompt.answer_path(QString::fromStdString(coded_dir));
    first.settings = {settings_with(std::nullopt, static_cast<int>(ResponseMandatory::Optional))};
    // Puts each kind of edit into the folder, mirror, extension, split, deletion, rejection and
    // typed response, so that the reopening below has to restore all of them.
    first.windows = {
        key("h"), key("a"),                                                              // 1: mirrored
        steps({key("x"), click(character(0)), click(character(1)), press_return()}),     // 2: 2 extends 1
        key("a"),
        steps({key("t"), click(character(0)), press_return()}), key("a"), key("a"),       // 3: two parts
        steps({key("d"), click(stroke(0)), press_return()}), key("a"),                   // 4: a stroke deleted
        reject("BadHandwriting"),                                                        // 5
        [&prompt](TrialEncodingWindow& w) {                                              // 6: a response
            // Queued before the click, because the click opens the dialog that takes it. The text
            // has one "x" for each character that counts towards the response.
            prompt.answer_text(QString(static_cast<int>(response_characters(w.characters).size()), 'x'));
            w.button("enter_response")->click();
        },
        key("a"),
    };
    expcoder::run(first.ui());
    ASSERT_TRUE(first.all_steps_used());
    ASSERT_TRUE(prompt.calls_of(Kind::Critical).empty()) << first.err.str();
    const auto before = folder_contents(coded_dir);
    // Equal bytes alone would also result if the second run saved nothing; the write times tell
    // the two apart.
    std::map<std::string, std::filesystem::file_time_type> written;
    for (const auto& e : std::filesystem::directory_iterator(coded_dir))
        written[e.path().filename().string()] = e.last_write_time();

    // Every trial shown again from the first, as saved, and decided as before.
    ScriptedCoder again;
    again.prompt.answer_path(QString::fromStdString(raw_dir));
    again.prompt.answer_path(QString::fromStdString(coded_dir));
    // With the whole session coded, this answer starts over at trial 1, whereas in the
    // half-finished session above the same number resumed after the coded trials.
    again.questions = {answer(2)};
    again.settings = {settings_with(std::nullopt, static_cast<int>(ResponseMandatory::Optional))};
    std::vector<QString> titles;
    again.every_other_window = [&titles](TrialEncodingWindow& w) {
        titles.push_back(w.windowTitle());
        // Trial 5 was rejected the first time; accepting it now would change its saved result and
        // so the bytes.
        if (w.trial->trial_id == 5)
            reject("BadHandwriting")(w);
        else
            key("a")(w);
    };
    expcoder::run(again.ui());
    // Seven windows where the first run needed twelve: the edits come back from the folder, so no
    // command has to be repeated, and trial 3 returns as two parts.
    EXPECT_EQ(again.shown, (std::vector<ScriptedCoder::Shown>{{1, 1}, {2, 1}, {3, 1}, {3, 2}, {4, 1}, {5, 1}, {6, 1}}));
    for (const auto& t : titles)
        EXPECT_TRUE(t.contains("[coded as ")) << t.toStdString();
    // Compares names as well as bytes, so a file added or lost by the second run fails here too.
    EXPECT_EQ(folder_contents(coded_dir), before);
    // Saved again, not left alone.
    for (const auto& e : std::filesystem::directory_iterator(coded_dir))
        EXPECT_NE(e.last_write_time(), written.at(e.path().filename().string())) << e.path();
}
