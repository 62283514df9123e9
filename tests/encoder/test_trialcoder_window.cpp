/*
 * Drives the window in which a trial is coded, by keys, buttons and clicks, and reads the result
 * and extra_info it closes with. Some commands close it at once; selection commands first install
 * a selector, take clicks on the drawing and act on Enter or the confirm button, while Escape
 * drops them. Accepting a trial may also ask for a response, depending on the mode in app_config.
 * Questions and text dialogs go to a ScriptedPrompt, whose answers must be queued before the key
 * that asks. A FakeClock passes the time during which a newly shown window ignores keys.
 */
#include "trialcoderfixtures.h"

#include "support/fakeclock.h"
#include "support/scriptedprompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace trialcoderfixtures;
using penvora::testing::PromptCall;
using penvora::testing::ScriptedPrompt;

namespace {

class Window : public TrialCoderTest {
protected:
    // The prompt and the clock are declared before the window so that they are destroyed after it,
    // since the window is built with references to both.
    ScriptedPrompt prompt;
    penvora::testing::FakeClock clock;
    // Each open() call replaces the window and destroys the one before, so a reference returned
    // earlier must not be used after the next call.
    std::unique_ptr<TrialEncodingWindow> window;

    // A drawn, shown window on the characters written as `text`, shown long
    // enough to take keys.
    TrialEncodingWindow& open(const std::string& text, const std::string& stimulus = "abc",
                              const std::string& response = "", WindowContext context = {})
    {
        // Set after the caller's fields, so a context passed in needs no clock of its own.
        context.clock = &clock;
        window = std::make_unique<TrialEncodingWindow>(prompt, raw_trial(stimulus), build(text), 1,
                                                       std::pair{400, 300}, response, "[Saving to .../s/x]", context);
        draw(window->characters, *window->graphics_view);
        window->show();
        // Keys sent before the settle time has passed are ignored, so without this step the tests'
        // first key would be lost.
        clock.advance_ticks(KeyGuard::kSettleTicks);
        return *window;
    }

    // For a test that builds the window itself because it must not skip the settle time.
    WindowContext with_clock()
    {
        WindowContext context;
        context.clock = &clock;
        return context;
    }
    // A key that produces `text` (as a Hebrew layout gives Hebrew letters).
    void type(const QString& text) { QTest::sendKeyEvent(QTest::Click, window.get(), Qt::Key_unknown, text, {}); }
    // For keys known by their code, such as Enter and Escape. type() sends Key_unknown, so there
    // only the produced text can tell the command.
    void press(Qt::Key key) { QTest::keyClick(window.get(), key); }
    // Enters where the view's clicked signal would arrive, without a mouse event.
    void click(QPointF pos) { window->on_graph_clicked(pos); }
    void choose_error_code(const QString& code)
    {
        // Looked up by item data, because the visible text has a digit in front, as in "2:
        // NoResponse".
        window->error_code_box->setCurrentIndex(window->error_code_box->findData(code));
    }

    // The character list as text, e.g. "1[+0] 2^1[+1]".
    std::string chars() const { return describe(window->characters); }
};

const QString response_title = QStringLiteral("Enter response");

QString label_for(int n)
{
    return QStringLiteral("Please enter a response with exactly %1 characters.").arg(n);
}

} // namespace

TEST_F(Window, LayoutTitleAndControls)
{
    // The third character has no points and is not counted.
    auto& w = open("[-0 +1 -2 +3 -4] [+5] [-]", "a b c");
    // Strokes are counted on paper only: two in the first character and one in the second give 3.
    // The spaces of the target are kept in the title.
    EXPECT_EQ(w.windowTitle(), "[Saving to .../s/x]    Trial #7, target=a b c (2 characters, 3 strokes)");
    EXPECT_EQ(w.result, "continue");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(w.extra_info));
    EXPECT_EQ(w.instruction_label->text(), QString(200, ' '));
    EXPECT_EQ(w.graphics_view->size(), QSize(400, 300));
    // Neither the view nor the buttons take focus, so a click on them leaves the keyboard with the
    // window, which reads the command keys.
    EXPECT_EQ(w.graphics_view->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(w.graphics_view->backgroundBrush().color(), QColor(Qt::black));
    EXPECT_EQ(w.focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(w.response_field->isReadOnly());
    EXPECT_EQ(w.response_field->focusPolicy(), Qt::ClickFocus);
    EXPECT_TRUE(w.response_field->styleSheet().contains("#CFCFCF"));
    EXPECT_EQ(w.show_extending_box->text(), "Show extending chars");
    EXPECT_TRUE(w.show_extending_box->isChecked());

    // The letter in brackets is the command's key. Update, Confirm and Cancel show none.
    const std::pair<const char*, const char*> captions[] = {
        {"reset_trial", "(R)eset current trial"}, {"split_trial", "Split (T)rial"},
        {"split_stroke", "Split (S)troke"},       {"delete_stroke", "(D)elete stroke"},
        {"rotate_hor", "(H)orizontally"},         {"rotate_ver", "(V)ertically"},
        {"split_char", "Split (C)har"},           {"merge_chars", "(M)erge chars"},
        {"set_extending_chars", "E(x)tend char"}, {"accept", "(A)ccept as OK"},
        {"accept_error", "Err(o)r:"},             {"skip_trial", "s(K)ip current trial"},
        {"prev_trial", "(P)revious trial"},       {"choose_trial", "(G)o to specific trial"},
        {"enter_response", "Update..."},          {"confirm", "Confirm"},
        {"cancel", "Cancel"},                     {"settings", "S(E)ttings"},
        {"quit", "(Q)uit PEncoder"},              {"undo", "(U)ndo"},
        {"redo", "Redo (Y)"},
    };
    for (const auto& [command, caption] : captions) {
        // Asserted because the next lines dereference the pointer; a wrong command name should end
        // the test, not crash it.
        ASSERT_NE(w.button(command), nullptr) << command;
        EXPECT_EQ(w.button(command)->text(), caption);
        EXPECT_EQ(w.button(command)->focusPolicy(), Qt::NoFocus);
    }
    QStringList labels;
    for (auto* l : w.findChildren<QLabel*>())
        labels << l->text();
    for (const char* text : {"Trial-level: ", "Stroke-level: ", "Rotate trial: ", "Character-level: ",
                             "Navigation / decision: ", "User response:", "Confirm split/merge:"})
        EXPECT_TRUE(labels.contains(text)) << text;

    // Each error code beside the digit key that chooses it.
    QStringList codes;
    for (int i = 0; i < w.error_code_box->count(); ++i)
        codes << w.error_code_box->itemText(i);
    // The placeholder takes index 0, so the digit in front of a code equals its index in the box.
    EXPECT_EQ(codes, QStringList({"Choose one...", "1: WrongNumber", "2: NoResponse", "3: BadHandwriting",
                                  "4: TooConnected"}));
    EXPECT_EQ(w.status_label->text(), "Recorder's mark: (none)");
    EXPECT_EQ(w.notice_label->text(), "");
    // Nothing to take back yet.
    EXPECT_FALSE(w.button("undo")->isEnabled());
    EXPECT_FALSE(w.button("redo")->isEnabled());
}

TEST_F(Window, TheWindowIsItsDrawingAreaAndTheControls)
{
    TrialEncodingWindow w(prompt, raw_trial("ab"), build("[+0] [+1]"), 1, {1300, 650});
    EXPECT_EQ(w.graphics_view->size(), QSize(1300, 650));
    EXPECT_EQ(w.size(), w.sizeHint());
    EXPECT_GE(w.width(), 1300);

    // The room for the drawing area is what the controls leave of a screen.
    const QRect screen(0, 0, 1366, 768);
    // Returns the width and height left for the drawing. Setting exactly that size must then give
    // a window that fits the screen.
    const auto [room_w, room_h] = w.drawing_room(screen);
    w.set_drawing_size({room_w, room_h});
    EXPECT_LE(w.width() + kFrameAllowanceWidth, screen.width());
    // With the frame allowance added, the height must use up all 768 pixels, while the width need
    // only stay within 1366.
    EXPECT_EQ(w.height() + kFrameAllowanceHeight, screen.height());
    // A screen too small for anything still leaves a usable area.
    EXPECT_EQ(w.drawing_room(QRect(0, 0, 300, 200)).second, 100);
}

TEST_F(Window, TheStatusLineAndTitleSayWhatTheCoderShouldKnow)
{
    auto trial = raw_trial("ab", 12);
    trial->rc = "Motor";
    WindowContext context;
    context.part = 2;
    context.n_parts = 2;
    context.saved_rc = "NoResponse";
    // This window gets no FakeClock, and the end of the notice is awaited in real time, for up to
    // six seconds.
    context.notice = "Trial 11 saved as OK";
    TrialEncodingWindow w(prompt, trial, build("[+0] [+1]"), 2, {100, 100}, "ab", std::string(), context);
    // The recorder's mark comes from the trial's rc and the coded value from saved_rc, so the two
    // may differ, as Motor and NoResponse do here.
    EXPECT_EQ(w.status_label->text(), "Recorder's mark: Motor    part 2 of 2    coded as NoResponse");
    EXPECT_EQ(w.notice_label->text(), "Trial 11 saved as OK");
    EXPECT_EQ(w.windowTitle(), "    Trial #12, target=ab (2 characters, 2 strokes)    [coded as NoResponse]");
    // The notice goes after a few seconds.
    QTRY_COMPARE_WITH_TIMEOUT(w.notice_label->text(), QString(), 6000);
}

TEST_F(Window, TitleWithoutOrWithEmptyPrefix)
{
    TrialEncodingWindow bare(prompt, raw_trial("xy", 12), build("[+0] [+1]"), 2, {100, 100});
    EXPECT_EQ(bare.windowTitle(), "Trial #12, target=xy (2 characters, 2 strokes)");
    // An empty prefix is not the same as none: the four separating spaces are still put before the
    // title.
    TrialEncodingWindow empty(prompt, raw_trial("xy", 12), build("[+0]"), 2, {100, 100}, "", std::string());
    EXPECT_EQ(empty.windowTitle(), "    Trial #12, target=xy (1 characters, 1 strokes)");
}

TEST_F(Window, KeysOfTheCommandsThatCloseTheWindow)
{
    // The Hebrew entries are the letters on the same physical keys, such as U+05DC on K, so a
    // coder need not switch the keyboard layout.
    const struct {
        const char* key;
        const char* result;
    } cases[] = {
        {"k", "skip_trial"},      {"K", "skip_trial"},      {"\u05DC", "skip_trial"},  {"p", "prev_trial"},
        {"\u05E4", "prev_trial"}, {"g", "choose_trial"},    {"\u05E2", "choose_trial"}, {"e", "settings"},
        {"E", "settings"},        {"\u05E7", "settings"},   {"h", "replace_trial"},     {"\u05D9", "replace_trial"},
        {"v", "replace_trial"},   {"\u05D4", "replace_trial"}, {"a", "next_trial"},     {"A", "next_trial"},
        {"\u05E9", "next_trial"},
    };
    // In this mode accepting needs no response, so "a" closes the window without a dialog. No
    // answer is queued for one.
    app_config.response_mandatory = ResponseMandatory::Optional;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto& w = open("[+0] [+1]");
        // Connected before the key is sent, as a spy counts only signals emitted after it was
        // made.
        QSignalSpy closed(&w, &TrialEncodingWindow::closed);
        type(QString::fromUtf8(c.key));
        EXPECT_EQ(w.result, c.result);
        EXPECT_TRUE(w.is_closed());
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(closed.count(), 1);
    }
    EXPECT_TRUE(prompt.calls().empty());
}

TEST_F(Window, QuestionsGuardResetAndQuit)
{
    const struct {
        const char* key;
        const char* title;
        const char* text;
        const char* result;
    } cases[] = {
        {"r", "Reset trial", "Are you sure you want to reset the current trial?", "reset_trial"},
        {"\u05E8", "Reset trial", "Are you sure you want to reset the current trial?", "reset_trial"},
        {"q", "Quit", "Are you sure you want to quit PEncoder?", "quit"},
        {"Q", "Quit", "Are you sure you want to quit PEncoder?", "quit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto& w = open("[+0]");
        // Drops the questions of the previous case, so that exactly two are counted below.
        prompt.clear();
        prompt.answer_question(false);
        type(QString::fromUtf8(c.key));
        EXPECT_FALSE(w.is_closed());
        // The first answer was No and left the window open, so the same key can ask again and this
        // time go through.
        prompt.answer_question(true);
        type(QString::fromUtf8(c.key));
        EXPECT_TRUE(w.is_closed());
        EXPECT_EQ(w.result, c.result);
        const auto questions = prompt.calls_of(PromptCall::Kind::Question);
        ASSERT_EQ(questions.size(), 2u);
        EXPECT_EQ(questions[0].title, c.title);
        EXPECT_EQ(questions[0].text, c.text);
        EXPECT_TRUE(questions[0].had_parent);
    }
}

TEST_F(Window, SelectionCommandsShowTheirPrompt)
{
    const struct {
        const char* key;
        const char* command;
        const char* prompt;
    } cases[] = {
        {"m", "merge_chars", "Select the characters to merge. ENTER=confirm, ESC=abort"},
        {"\u05E6", "merge_chars", "Select the characters to merge. ENTER=confirm, ESC=abort"},
        {"s", "split_stroke", "Select a stroke to split. ENTER=confirm, ESC=abort"},
        {"\u05D3", "split_stroke", "Select a stroke to split. ENTER=confirm, ESC=abort"},
        {"c", "split_char", "Select a character to split to 2 different characters. ENTER=confirm, ESC=abort"},
        {"\u05D1", "split_char", "Select a character to split to 2 different characters. ENTER=confirm, ESC=abort"},
        {"t", "split_trial", "Select the last character of trial#1. ENTER=confirm, ESC=abort"},
        {"\u05D0", "split_trial", "Select the last character of trial#1. ENTER=confirm, ESC=abort"},
        {"x", "set_extending_chars",
         "Select 2 characters to connect as extending, or 1 char to un-extend. ENTER=confirm, ESC=abort"},
        {"\u05E1", "set_extending_chars",
         "Select 2 characters to connect as extending, or 1 char to un-extend. ENTER=confirm, ESC=abort"},
        {"D", "delete_stroke", "Select a stroke to delete. ENTER=confirm, ESC=abort"},
        {"\u05D2", "delete_stroke", "Select a stroke to delete. ENTER=confirm, ESC=abort"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Two characters are needed, since merging and splitting a trial are disabled for a trial
        // with one.
        auto& w = open("[+0] [+1]");
        type(QString::fromUtf8(c.key));
        EXPECT_FALSE(w.is_closed());
        // Asserted first, because reading an empty optional on the next line would be undefined
        // behaviour.
        ASSERT_TRUE(w.current_command.has_value());
        EXPECT_EQ(*w.current_command, c.command);
        EXPECT_NE(w.selection_handler, nullptr);
        EXPECT_EQ(w.instruction_label->text(), c.prompt);
    }
}

TEST_F(Window, OneSelectionAtATime)
{
    auto& w = open("[+0] [+1] [+2]");
    type("m");
    click(at(w.characters[0]));
    // These keys would start another selection or mirror the trial. While one selection runs they
    // are ignored, so the merge and its green stroke stay as they were.
    for (const char* key : {"s", "c", "t", "x", "d", "h", "v"})
        type(key);
    EXPECT_EQ(*w.current_command, "merge_chars");
    EXPECT_FALSE(w.is_closed());
    EXPECT_EQ(chars(), "1[+0] 2[+1] 3[+2]"); // not mirrored
    EXPECT_TRUE(is_green(stroke_at(w.characters, 0, 0)));
    // Other commands act as usual and abandon the selection.
    type("k");
    EXPECT_TRUE(w.is_closed());
    EXPECT_EQ(w.result, "skip_trial");
}

TEST_F(Window, ReturnEnterEscapeOutsideASelectionDoNothing)
{
    auto& w = open("[+0] [+1]");
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        press(key);
    // The confirm and cancel commands must be harmless without a selection when run directly too,
    // not just through their keys.
    w.handle_command("confirm");
    w.handle_command("cancel");
    EXPECT_FALSE(w.is_closed());
    EXPECT_EQ(w.result, "continue");
    EXPECT_TRUE(prompt.calls().empty());
}

TEST_F(Window, EscapeCancelsTheSelection)
{
    auto& w = open("[+0] [+1]");
    type("x");
    click(at(w.characters[1]));
    EXPECT_TRUE(is_green(stroke_at(w.characters, 1, 0)));
    press(Qt::Key_Escape);
    EXPECT_FALSE(w.is_closed());
    // Both fields must be cleared: a command left here would block the next selection, and a
    // handler left behind would still take clicks.
    EXPECT_FALSE(w.current_command.has_value());
    EXPECT_EQ(w.selection_handler, nullptr);
    EXPECT_EQ(w.instruction_label->text(), "");
    // The stroke returns to the colour of character 2, not merely to something other than green.
    EXPECT_EQ(fill_of(stroke_at(w.characters, 1, 0)), "#00FFFF");
    click(at(w.characters[1])); // no selector: nothing happens
    EXPECT_EQ(fill_of(stroke_at(w.characters, 1, 0)), "#00FFFF");
    // A new selection can start.
    type("m");
    EXPECT_EQ(*w.current_command, "merge_chars");
}

TEST_F(Window, DisabledButtonsIgnoreTheirKeys)
{
    // One character leaves nothing to merge with and no place to split the trial, and no error
    // code is chosen yet, so three buttons are disabled.
    auto& w = open("[-0 +1 -2 +3]");
    EXPECT_FALSE(w.button("merge_chars")->isEnabled());
    EXPECT_FALSE(w.button("split_trial")->isEnabled());
    EXPECT_FALSE(w.button("accept_error")->isEnabled());
    // Both the Latin and the Hebrew keys must respect the disabled buttons.
    for (const char* key : {"m", "t", "o", "\u05E6", "\u05D0", "\u05DD"})
        type(QString::fromUtf8(key));
    EXPECT_FALSE(w.current_command.has_value());
    EXPECT_FALSE(w.is_closed());

    choose_error_code("NoResponse");
    EXPECT_TRUE(w.button("accept_error")->isEnabled());
    choose_error_code("Choose one...");
    EXPECT_FALSE(w.button("accept_error")->isEnabled());
    choose_error_code("TooConnected");
    type(QString::fromUtf8("\u05DD"));
    EXPECT_TRUE(w.is_closed());
    EXPECT_EQ(w.result, "next_trial");
    // extra_info carries the bare code, without the digit shown in the box.
    EXPECT_EQ(std::get<std::string>(w.extra_info), "TooConnected");

    EXPECT_TRUE(open("[+0] [+1]").button("merge_chars")->isEnabled());
    // Read through the member, because open() on the line before has already destroyed the window
    // that w referred to.
    EXPECT_TRUE(window->button("split_trial")->isEnabled());
}

TEST_F(Window, KeysOfAHeldKeyOrTypedAheadRunNothing)
{
    // Without a mandatory response, one "a" that gets through closes the window, so is_closed()
    // shows whether the key was taken.
    app_config.response_mandatory = ResponseMandatory::Optional;
    // Builds the events by hand, as the tests need control over the repeat flag and the event
    // time.
    const auto send = [this](QEvent::Type type, const QString& text, bool repeat, ulong time) {
        QKeyEvent e(type, Qt::Key_A, Qt::NoModifier, text, repeat);
        e.setTimestamp(time);
        QApplication::sendEvent(window.get(), &e);
    };

    // Pressed as the window opens: nothing, until it has been shown 150 ms.
    window = std::make_unique<TrialEncodingWindow>(prompt, raw_trial("ab"), build("[+0] [+1]"), 1,
                                                   std::pair{100, 100}, "", std::nullopt, with_clock());
    window->show();
    type("k");
    // One tick short of the settle time, so the second "k" must be ignored like the first.
    clock.advance_ticks(KeyGuard::kSettleTicks - 1);
    type("k");
    EXPECT_FALSE(window->is_closed());

    // Repeated by a held key: nothing, whether Qt marks the repeat or the
    // keyboard sent a release and a press at one event time (X11).
    clock.advance_ticks(1);
    send(QEvent::KeyPress, "a", true, 0);
    // A release and a press both at 5000 mean that the key was never let go, so the press counts
    // as a repeat even without the flag.
    send(QEvent::KeyRelease, "a", false, 5000);
    send(QEvent::KeyPress, "a", false, 5000);
    EXPECT_FALSE(window->is_closed());
    // A press of its own, later, acts.
    send(QEvent::KeyRelease, "a", false, 5100);
    // The release came at 5100 and this press at 5300, so the key really was up in between.
    send(QEvent::KeyPress, "a", false, 5300);
    EXPECT_TRUE(window->is_closed());
    EXPECT_EQ(window->result, "next_trial");

    // Held on, the key's repeats reach no other widget either (a response
    // dialog the command opened), until it is pressed anew.
    QLineEdit field;
    // Sends the same kinds of event to a widget outside the window, because the rule for held keys
    // must hold across the whole application.
    const auto to_field = [&field](QEvent::Type type, bool repeat, ulong time) {
        QKeyEvent e(type, Qt::Key_A, Qt::NoModifier, "a", repeat);
        e.setTimestamp(time);
        QApplication::sendEvent(&field, &e);
    };
    to_field(QEvent::KeyPress, true, 0);
    // The key taken at 5300 is still down. The pair at 5400 is again a repeat, so the field stays
    // empty until the separate press at 5800.
    to_field(QEvent::KeyRelease, false, 5400);
    to_field(QEvent::KeyPress, false, 5400);
    EXPECT_EQ(field.text(), "");
    to_field(QEvent::KeyRelease, false, 5500);
    to_field(QEvent::KeyPress, false, 5800);
    EXPECT_EQ(field.text(), "a");
}

TEST_F(Window, DigitKeysChooseTheErrorCodes)
{
    auto& w = open("[+0] [+1]");
    type("3");
    // The digit is the position in the configured list: 3 chooses the third code, BadHandwriting,
    // and that also enables the error button.
    EXPECT_EQ(w.chosen_error_code(), "BadHandwriting");
    EXPECT_TRUE(w.button("accept_error")->isEnabled());
    type("9"); // no ninth code: the choice stays
    EXPECT_EQ(w.chosen_error_code(), "BadHandwriting");
    type("1");
    type("o");
    EXPECT_TRUE(w.is_closed());
    EXPECT_EQ(std::get<std::string>(w.extra_info), "WrongNumber");
}

TEST_F(Window, UndoAndRedoKeysCloseTheWindowWhenThereIsSomethingToTakeBack)
{
    // Returns an action to run later. It looks up the window when called, which matters because
    // open() replaces the window after the table is built.
    const auto key_combo = [this](Qt::Key key, Qt::KeyboardModifiers mods) {
        return [this, key, mods] { QTest::keyClick(window.get(), key, mods); };
    };
    const auto typing = [this](const char* text) { return [this, text] { type(QString::fromUtf8(text)); }; };
    const struct {
        const char* name;
        std::function<void()> press;
        const char* result;
    } cases[] = {
        {"u", typing("u"), "undo"},
        {"U", typing("U"), "undo"},
        {"Hebrew u", typing("\u05D5"), "undo"},
        {"Ctrl+Z", key_combo(Qt::Key_Z, Qt::ControlModifier), "undo"},
        {"y", typing("y"), "redo"},
        {"Hebrew y", typing("\u05D8"), "redo"},
        {"Ctrl+Shift+Z", key_combo(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), "redo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing to take back: the key does nothing.
        auto& closed_not = open("[+0] [+1]");
        c.press();
        EXPECT_FALSE(closed_not.is_closed());

        WindowContext context;
        context.can_undo = context.can_redo = true;
        // Destroys the window checked above, so closed_not must not be used from here on.
        auto& w = open("[+0] [+1]", "abc", "", context);
        // An edit being selected is abandoned.
        type("m");
        c.press();
        EXPECT_TRUE(w.is_closed());
        EXPECT_EQ(w.result, c.result);
        // Abandoning a selection is not an edit, so going back a step must not mark the trial as
        // changed.
        EXPECT_FALSE(w.edited);
    }
}

TEST_F(Window, LeavingATrialWithUnsavedEditsAsksFirst)
{
    // Going to the previous trial asks from any part, but skipping asks only on the last part,
    // since from an earlier one it stays within the trial. Saved trials are left without a
    // question.
    const struct {
        const char* key;
        bool unsaved, last_part;
        bool asks;
    } cases[] = {
        {"k", true, true, true},   {"p", true, true, true},   {"g", true, true, true},
        {"p", true, false, true},  // previous leaves the trial from any part
        {"k", true, false, false}, // skipping a part that is not the last stays in the trial
        {"k", false, true, false}, {"p", false, true, false}, {"g", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.unsaved ? " unsaved" : " saved") + (c.last_part ? " last" : ""));
        WindowContext context;
        context.unsaved_edits = c.unsaved;
        context.last_part = c.last_part;
        auto& w = open("[+0] [+1]", "ab", "", context);
        prompt.clear();
        // Only a case that asks gets answers: No first, which must keep the window open, then Yes.
        if (c.asks) {
            prompt.answer_question(false);
            type(c.key);
            EXPECT_FALSE(w.is_closed());
            prompt.answer_question(true);
        }
        type(c.key);
        EXPECT_TRUE(w.is_closed());
        const auto questions = prompt.calls_of(PromptCall::Kind::Question);
        // Two questions, because a refusal is not remembered and the second key asks again. Cases
        // that do not ask must show none.
        ASSERT_EQ(questions.size(), c.asks ? 2u : 0u);
        if (c.asks) {
            EXPECT_EQ(questions[0].title, "Unsaved edits");
            EXPECT_EQ(questions[0].text, "The edits of trial #7 are not saved. Leave the trial and lose them?");
            // No is preselected, so a hasty Enter keeps the edits.
            EXPECT_EQ(questions[0].initial, "No");
        }
    }
}

TEST_F(Window, ResetAndQuitSayWhatTheyLose)
{
    // Reset mentions the loss of the saved coding, and quit the loss of unsaved edits. The second
    // and fourth rows set the other flag and must show the plain question.
    const struct {
        const char* key;
        bool saved, unsaved;
        const char* text;
    } cases[] = {
        {"r", true, false,
         "Are you sure you want to reset the current trial?\nThis also deletes the trial's saved coding (every "
         "part of it) from the results folder, at once."},
        {"r", false, true, "Are you sure you want to reset the current trial?"},
        {"q", false, true,
         "Are you sure you want to quit PEncoder?\nThe edits of this trial are not saved and will be lost."},
        {"q", true, false, "Are you sure you want to quit PEncoder?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WindowContext context;
        context.has_saved_coding = c.saved;
        context.unsaved_edits = c.unsaved;
        open("[+0]", "a", "", context);
        prompt.clear();
        // No keeps the window open; this test is about the text only.
        prompt.answer_question(false);
        type(c.key);
        ASSERT_EQ(prompt.calls_of(PromptCall::Kind::Question).size(), 1u);
        EXPECT_EQ(prompt.calls_of(PromptCall::Kind::Question)[0].text, c.text);
    }
}

TEST_F(Window, KeysTypedInTheResponseFieldReachTheWindow)
{
    auto& w = open("[+0] [+1]", "ab", "ab");
    w.response_field->setFocus();
    // Sent to the field itself, unlike type(). The field is read-only, so the letter must leave
    // its text alone and still run the window's command.
    QTest::sendKeyEvent(QTest::Click, w.response_field, Qt::Key_P, QStringLiteral("p"), {});
    EXPECT_EQ(w.response_field->text(), "ab");
    EXPECT_EQ(w.result, "prev_trial");
}

TEST_F(Window, ButtonsRunTheirCommands)
{
    auto& w = open("[+0] [+1]");
    // A button goes through the same selection state as its key: this one starts a selection, and
    // cancel ends it without closing the window.
    w.button("split_char")->click();
    EXPECT_EQ(*w.current_command, "split_char");
    w.button("cancel")->click();
    EXPECT_FALSE(w.current_command.has_value());
    w.button("choose_trial")->click();
    EXPECT_EQ(w.result, "choose_trial");
}

TEST_F(Window, ClicksOnTheDrawingAreaReachTheSelector)
{
    auto& w = open("[+0@50 -1 +2@150] [+3@250]");
    QSignalSpy clicks(w.graphics_view, &GraphicsView::clicked);
    type("s");
    // A real mouse event on the viewport, one pixel beside the stroke placed at 150, so the whole
    // path from view to selector is used.
    QTest::mouseClick(w.graphics_view->viewport(), Qt::LeftButton, {}, QPoint(149, 103));
    ASSERT_EQ(clicks.count(), 1);
    // The signal carries the same coordinates as the click, so the drawing is neither scaled nor
    // scrolled here.
    EXPECT_EQ(clicks[0][0].toPointF(), QPointF(149, 103));
    press(Qt::Key_Return);
    EXPECT_EQ(w.result, "split_stroke");
    // The window does not split the stroke itself; it closes with the command's name and hands
    // over the chosen stroke.
    EXPECT_EQ(std::get<UiStrokePtr>(w.extra_info), stroke_at(w.characters, 0, 2));
}

TEST_F(Window, MirroringReplacesTheTrial)
{
    auto& w = open("[+0 -1 +2]");
    type("h");
    EXPECT_EQ(w.result, "replace_trial");
    const auto& lists = std::get<std::vector<UiCharacterList>>(w.extra_info);
    // replace_trial carries a list of trials. Mirroring hands over one, splitting a trial hands
    // over two.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0], w.characters);
    // The two ends have changed places: the first stroke now starts at x 20 and the last at x 0.
    EXPECT_EQ(stroke_at(w.characters, 0, 0)->trajectory[0].x(), 20);
    EXPECT_EQ(stroke_at(w.characters, 0, 2)->trajectory[0].x(), 0);

    // The first window is gone after this call, and with it w and lists.
    auto& v = open("[+0 -1 +2]");
    type("v");
    EXPECT_EQ(stroke_at(v.characters, 0, 0)->trajectory[0].y(), 102);
}

TEST_F(Window, ConfirmingEachSelectionCommand)
{
    // Positions in clicks count from 0. In the first row a click on +0 ends the new first
    // character there, so the rest becomes character 2 and the old 2 becomes 3. In the last row
    // the deleted +2 joins the off-paper stroke before it. Rows without clicks must leave the
    // trial as it was.
    const struct {
        const char* name;
        const char* trial;
        const char* key;
        std::vector<std::pair<size_t, size_t>> clicks; // (character, stroke) positions
        const char* result;
        const char* after; // characters afterwards
    } cases[] = {
        {"split char", "[+0 -1 +2 -3] [+4]", "c", {{0, 0}}, "continue", "1[+0] 2[-1 +2 -3] 3[+4]"},
        {"split char, nothing", "[+0 -1 +2] [+4]", "c", {}, "continue", "1[+0 -1 +2] 2[+4]"},
        {"merge", "[+0 -1] [+2] [+3]", "m", {{0, 0}}, "continue", "1[+0 -1 +2] 2[+3]"},
        {"merge the last", "[+0 -1] [+2] [+3]", "m", {{2, 0}}, "continue", "1[+0 -1] 2[+2 +3]"},
        {"merge, nothing", "[+0] [+1]", "m", {}, "continue", "1[+0] 2[+1]"},
        {"split stroke, nothing", "[+0] [+1]", "s", {}, "continue", "1[+0] 2[+1]"},
        {"split trial, nothing", "[+0] [+1]", "t", {}, "continue", "1[+0] 2[+1]"},
        {"extend, nothing", "[+0] [+1]", "x", {}, "continue", "1[+0] 2[+1]"},
        {"connect", "[+0] [+1] [+2]", "x", {{0, 0}, {2, 0}}, "rerun", "1[+0] 2[+1] 3^1[+2]"},
        {"delete", "[+0 -1 +2] [+3]", "d", {{0, 2}}, "rerun", "1[+0 -1,2] 2[+3]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& w = open(c.trial);
        type(c.key);
        for (auto [chr, stroke] : c.clicks)
            click(at(stroke_at(w.characters, chr, stroke)));
        press(Qt::Key_Enter);
        EXPECT_TRUE(w.is_closed());
        EXPECT_EQ(w.result, c.result);
        EXPECT_EQ(chars(), c.after);
        // These edits are made in the window's own characters, so nothing needs to be handed over.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(w.extra_info));
    }
    EXPECT_TRUE(prompt.calls().empty());
}

TEST_F(Window, ConfirmingATrialSplitHandsBothParts)
{
    auto& w = open("[+0] [+1] [+2]");
    type("t");
    click(at(w.characters[1]));
    w.button("confirm")->click();
    EXPECT_EQ(w.result, "replace_trial");
    const auto& parts = std::get<std::vector<UiCharacterList>>(w.extra_info);
    ASSERT_EQ(parts.size(), 2u);
    // Character 2 was named as the last of the first part. The second part is numbered from 1
    // again, so the old 3 becomes its 1.
    EXPECT_EQ(describe(parts[0]), "1[+0] 2[+1]");
    EXPECT_EQ(describe(parts[1]), "1[+2]");
}

TEST_F(Window, DisconnectingOneGroup)
{
    auto& w = open("[+0] [+1] [+2]");
    w.characters[1]->extends = 1;
    // extends was set after open() had drawn the trial, so it is drawn again before the click.
    draw(w.characters, *w.graphics_view);
    type("x");
    click(at(w.characters[1])); // the group {1, 2}
    press(Qt::Key_Return);
    EXPECT_EQ(w.result, "rerun");
    EXPECT_EQ(chars(), "1[+0] 2[+1] 3[+2]");
}

TEST_F(Window, FailedEditsAreReportedAndTheTrialShownAgain)
{
    // Deleting with nothing selected.
    auto& w = open("[+0] [+1]");
    // Unlike the other selection commands, which close quietly when nothing is chosen, delete
    // reports an error.
    type("d");
    press(Qt::Key_Return);
    EXPECT_EQ(w.result, "rerun");
    auto critical = prompt.calls_of(PromptCall::Kind::Critical);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].title, "Error in PEncoder");
    EXPECT_EQ(critical[0].text, "Error when trying to delete a character: Deleted stroke was not found in this trial");

    // Deleting the last on-paper stroke is refused.
    prompt.clear();
    auto& single = open("[-0 +1 -2]");
    type("d");
    click(at(stroke_at(single.characters, 0, 1)));
    press(Qt::Key_Return);
    EXPECT_EQ(single.result, "rerun");
    // The refusal must leave the characters untouched, including the off-paper strokes around the
    // only on-paper one.
    EXPECT_EQ(describe(single.characters), "1[-0 +1 -2]");
    critical = prompt.calls_of(PromptCall::Kind::Critical);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].title, "Invalid deletion attempt");
    EXPECT_EQ(critical[0].text, "You cannot delete the last character in the trial");

    // A merge on a list that no longer holds the selected character.
    prompt.clear();
    auto& merge = open("[+0] [+1] [+2]");
    type("m");
    click(at(merge.characters[0]));
    // Removing the character after it was clicked leaves the selector holding one that the list no
    // longer has, so the merge must fail.
    merge.characters.erase(merge.characters.begin());
    press(Qt::Key_Return);
    EXPECT_EQ(merge.result, "rerun");
    critical = prompt.calls_of(PromptCall::Kind::Critical);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].title, "Error in PEncoder");
    EXPECT_TRUE(critical[0].text.contains("ENC-MERGE-001")) << critical[0].text.toStdString();

    // Disconnecting a group whose extends went stale.
    prompt.clear();
    auto& disc = open("[+0] [+1] [+2]");
    disc.characters[1]->extends = 1;
    draw(disc.characters, *disc.graphics_view);
    type("x");
    click(at(disc.characters[1]));
    // Changed after the click: the group was selected as 1 and 2, but character 2 now names 3 as
    // its base.
    disc.characters[1]->extends = 3;
    press(Qt::Key_Return);
    EXPECT_EQ(disc.result, "rerun");
    critical = prompt.calls_of(PromptCall::Kind::Critical);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].title, "Error in PEncoder");
    EXPECT_TRUE(critical[0].text.contains("ENC-DISC-EXT-001")) << critical[0].text.toStdString();
}

TEST_F(Window, ShowExtendingCheckBoxStoresTheSettingAndReruns)
{
    auto& w = open("[+0] [+1]");
    w.show_extending_box->click();
    // The setting is stored in the shared app_config, which is how the window opened after the
    // rerun comes up with the box unchecked.
    EXPECT_FALSE(app_config.show_extending);
    EXPECT_EQ(w.result, "rerun");
    EXPECT_TRUE(w.is_closed());
    auto& again = open("[+0] [+1]");
    EXPECT_FALSE(again.show_extending_box->isChecked());
}

TEST_F(Window, ClosingFromTheTitleBarLeavesContinue)
{
    auto& w = open("[+0 -1 +2] [+3]");
    type("c");
    click(at(stroke_at(w.characters, 0, 0)));
    w.close();
    EXPECT_TRUE(w.is_closed());
    // "continue" is also the value a new window starts with, so the characters are compared too,
    // to show that the pending split was not carried out.
    EXPECT_EQ(w.result, "continue");
    EXPECT_EQ(chars(), "1[+0 -1 +2] 2[+3]");
}

TEST_F(Window, DefaultRunnerWaitsInAnEventLoopUntilTheWindowCloses)
{
    auto& w = open("[+0] [+1]");
    // A zero timer fires once an event loop runs, so the key arrives while run_window is already
    // waiting. Typed before the call, it would not test the waiting.
    QTimer::singleShot(0, &w, [this] { type("p"); });
    run_window(w);
    EXPECT_TRUE(w.is_closed());
    EXPECT_EQ(w.result, "prev_trial");

    // A replaced runner drives the window instead.
    auto& other = open("[+0] [+1]");
    bool ran = false;
    // The runner takes the place of the event loop, so the window must be closed by the time it
    // returns.
    run_window(other, [&](TrialEncodingWindow& win) {
        ran = true;
        win.handle_command("skip_trial");
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(other.result, "skip_trial");
}

// Response rules.

TEST_F(Window, ResponseCountsCharactersNotBytes)
{
    app_config.response_mandatory = ResponseMandatory::Mandatory;
    EXPECT_TRUE(TrialEncodingWindow::response_ok("\u05E9\u05DC\u05D5\u05DD", 4));
    // The emoji is one character but two UTF-16 units and four UTF-8 bytes, so counting either of
    // those would not give 3.
    EXPECT_TRUE(TrialEncodingWindow::response_ok("\U0001F600ab", 3));
    EXPECT_FALSE(TrialEncodingWindow::response_ok("abc", 4));
    // With a mandatory response the empty text is refused even when no characters are expected.
    EXPECT_FALSE(TrialEncodingWindow::response_ok("", 0));
    app_config.response_mandatory = ResponseMandatory::Optional;
    EXPECT_TRUE(TrialEncodingWindow::response_ok("", 3));
    // Optional allows an empty response, but one that is given must still have the exact length.
    EXPECT_FALSE(TrialEncodingWindow::response_ok("ab", 3));
}

TEST_F(Window, ExtendingCharactersArePartOfTheirBaseInTheResponse)
{
    auto& w = open("[+0] [+1] [+2]", "xyz");
    // The response has one letter for each base, so three characters with one extending leave two
    // to enter.
    w.characters[1]->extends = 1;
    prompt.answer_text(QString("xy"));
    type("a");
    const auto asked = prompt.calls_of(PromptCall::Kind::Text);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, response_title);
    EXPECT_EQ(asked[0].text, label_for(2));
    EXPECT_EQ(asked[0].initial, ""); // the target has three characters
    EXPECT_EQ(w.result, "next_trial");
    EXPECT_EQ(w.user_response, "xy");
}

TEST_F(Window, MandatoryAcceptAsksForTheResponse)
{
    app_config.response_mandatory = ResponseMandatory::Mandatory;

    // Empty response: the dialog offers the target; Cancel keeps the window open.
    auto& w = open("[+0] [+1] [+2]", "a bc");
    // nullopt stands for Cancel and an empty QString for OK on an empty field.
    prompt.answer_text(std::nullopt);
    type("a");
    EXPECT_FALSE(w.is_closed());
    // The target is offered without its space: "a bc" becomes "abc", which fits the three
    // characters.
    EXPECT_EQ(prompt.calls_of(PromptCall::Kind::Text).at(0).initial, "abc");
    EXPECT_EQ(prompt.calls_of(PromptCall::Kind::Text).at(0).text, label_for(3));
    // An empty OK leaves it open too.
    prompt.answer_text(QString());
    type("a");
    EXPECT_FALSE(w.is_closed());
    // A wrong length asks again with the default text, then the right one accepts.
    prompt.clear();
    prompt.answer_text(QString("abcd"));
    // Both answers are used by one key press, because the window keeps asking while the length is
    // wrong.
    prompt.answer_text(QString("xyz"));
    type("a");
    auto asked = prompt.calls_of(PromptCall::Kind::Text);
    ASSERT_EQ(asked.size(), 2u);
    // The dialog starts from the target again, not from the refused "abcd".
    EXPECT_EQ(asked[1].initial, "abc");
    EXPECT_EQ(w.result, "next_trial");
    EXPECT_EQ(w.user_response, "xyz");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(w.extra_info));

    // A held response of the right length is accepted at once.
    prompt.clear();
    auto& held = open("[+0] [+1]", "ab", "\u05D0\u05D1");
    type("a");
    EXPECT_TRUE(prompt.calls().empty());
    EXPECT_EQ(held.result, "next_trial");
    EXPECT_EQ(held.user_response, "\u05D0\u05D1");

    // A held response of the wrong length asks; Cancel accepts it unchanged.
    auto& stale = open("[+0] [+1]", "ab", "xyz");
    // Cancel depends on what is held: with no response it kept the window open above, but here the
    // trial is accepted with "xyz".
    prompt.answer_text(std::nullopt);
    type("a");
    asked = prompt.calls_of(PromptCall::Kind::Text);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].initial, ""); // not the target: a response was given
    EXPECT_EQ(stale.result, "next_trial");
    EXPECT_EQ(stale.user_response, "xyz");
}

TEST_F(Window, ErrorDecisionsAndTheResponseModes)
{
    // Mandatory: the error decision takes the current response without asking.
    app_config.response_mandatory = ResponseMandatory::Mandatory;
    // The held response has one letter for two characters, which would not do for accepting the
    // trial as OK.
    auto& w = open("[+0] [+1]", "ab", "x");
    choose_error_code("WrongNumber");
    type("o");
    EXPECT_TRUE(prompt.calls().empty());
    EXPECT_EQ(w.result, "next_trial");
    EXPECT_EQ(w.user_response, "x");
    EXPECT_EQ(std::get<std::string>(w.extra_info), "WrongNumber");

    // MandatoryForAll: asks; an empty answer or Cancel still decides.
    app_config.response_mandatory = ResponseMandatory::MandatoryForAll;
    // Covers an empty OK and Cancel. In neither case is there a usable response, yet the error
    // code must still be recorded.
    for (std::optional<QString> answer : {std::optional<QString>(QString()), std::optional<QString>()}) {
        prompt.clear();
        auto& all = open("[+0] [+1]", "ab");
        choose_error_code("NoResponse");
        prompt.answer_text(answer);
        type("o");
        ASSERT_EQ(prompt.calls_of(PromptCall::Kind::Text).size(), 1u);
        EXPECT_EQ(prompt.calls_of(PromptCall::Kind::Text)[0].initial, "ab");
        EXPECT_EQ(all.result, "next_trial");
        EXPECT_EQ(all.user_response, "");
        EXPECT_EQ(std::get<std::string>(all.extra_info), "NoResponse");
    }
    // An acceptable response needs no dialog.
    prompt.clear();
    auto& ok = open("[+0] [+1]", "ab", "ba");
    choose_error_code("TooConnected");
    type("o");
    EXPECT_TRUE(prompt.calls().empty());
    EXPECT_EQ(ok.user_response, "ba");
}

TEST_F(Window, OptionalModeAcceptsWithoutAsking)
{
    app_config.response_mandatory = ResponseMandatory::Optional;
    // The length is not checked on accepting in this mode, although response_ok would refuse such
    // a text.
    auto& w = open("[+0] [+1]", "ab", "wrong length");
    type("a");
    EXPECT_TRUE(prompt.calls().empty());
    EXPECT_EQ(w.result, "next_trial");
    EXPECT_EQ(w.user_response, "wrong length");
}

TEST_F(Window, UpdateAlwaysAsksAndRerunsWithTheAnswer)
{
    // Two characters are expected, so "abc" and "z" are refused and the dialog comes again, giving
    // two dialogs. An empty answer clears the held response in Optional mode, while Cancel keeps
    // it.
    const struct {
        ResponseMandatory mode;
        const char* held;
        std::vector<std::optional<QString>> answers;
        const char* extra;
        size_t dialogs;
    } cases[] = {
        // Optional still requires exactly n characters for a non-empty response.
        {ResponseMandatory::Optional, "", {QString("abc"), QString("ab")}, "ab", 2},
        {ResponseMandatory::Optional, "ab", {QString()}, "", 1},
        // Forced even when the held response is acceptable; Cancel keeps it.
        {ResponseMandatory::Mandatory, "ab", {std::nullopt}, "ab", 1},
        {ResponseMandatory::Mandatory, "", {QString("yz")}, "yz", 1},
        {ResponseMandatory::MandatoryForAll, "ab", {QString("z"), std::nullopt}, "ab", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        app_config.response_mandatory = c.mode;
        prompt.clear();
        auto& w = open("[+0] [+1]", "xy", c.held);
        for (const auto& a : c.answers)
            prompt.answer_text(a);
        w.button("enter_response")->click();
        EXPECT_EQ(prompt.calls_of(PromptCall::Kind::Text).size(), c.dialogs);
        // Together with the dialog count this shows that the window stopped asking at the right
        // answer.
        EXPECT_TRUE(prompt.all_answers_used());
        // The window reruns even after Cancel, and extra_info then carries the response that was
        // held before.
        EXPECT_EQ(w.result, "rerun");
        EXPECT_EQ(std::get<std::string>(w.extra_info), c.extra);
    }
}
