/*
 * Runs one coding step: shows a trial, turns buttons, keys and clicks into commands, and leaves
 * the outcome in result, extra_info and edited. Buttons and command keys meet in handle_command(),
 * which acts at once or starts a selection. A selection collects clicks through its handler until
 * handle_confirm() applies the edit or handle_cancel() drops it. finish() records the result and
 * closes the window, and the closed signal ends the event loop in run_window(). show_part()
 * instead loads other characters into the same window and resets the outcome.
 */
#include "window.h"

#include "settings.h"

#include "encoder/manip/editops.h"
#include "encoder/manip/segmentation.h"
#include "penvora/errors.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

namespace penvora::encoder::trialcoder {

namespace {

struct SelectionCommand {
    const char* name;
    const char* prompt;
};

// Being listed here is what makes a command wait for clicks and a confirmation instead of acting
// at once. The prompt stays in the instruction line while the selection is pending.
const SelectionCommand selection_commands[] = {
    {"merge_chars", "Select the characters to merge. ENTER=confirm, ESC=abort"},
    {"split_stroke", "Select a stroke to split. ENTER=confirm, ESC=abort"},
    {"split_char", "Select a character to split to 2 different characters. ENTER=confirm, ESC=abort"},
    {"split_trial", "Select the last character of trial#1. ENTER=confirm, ESC=abort"},
    {"set_extending_chars",
     "Select 2 characters to connect as extending, or 1 char to un-extend. ENTER=confirm, ESC=abort"},
    {"delete_stroke", "Select a stroke to delete. ENTER=confirm, ESC=abort"},
};

const SelectionCommand* find_selection_command(const std::string& command)
{
    for (const auto& c : selection_commands)
        if (command == c.name)
            return &c;
    return nullptr;
}

// Keys in the Latin layout and, on the same physical key, the Hebrew one.
const std::map<QString, std::string>& key_commands()
{
    static const std::map<QString, std::string> table = [] {
        // Each row yields two entries for one command: "r" and the Hebrew letter beside it both
        // give reset_trial. Keys are looked up in lower case, so the Latin letters must be lower
        // case here.
        const std::pair<const char*, std::pair<char16_t, const char*>> rows[] = {
            {"r", {u'\u05E8', "reset_trial"}},   {"t", {u'\u05D0', "split_trial"}},
            {"s", {u'\u05D3', "split_stroke"}},  {"d", {u'\u05D2', "delete_stroke"}},
            {"h", {u'\u05D9', "rotate_hor"}},    {"v", {u'\u05D4', "rotate_ver"}},
            {"c", {u'\u05D1', "split_char"}},    {"m", {u'\u05E6', "merge_chars"}},
            {"x", {u'\u05E1', "set_extending_chars"}}, {"a", {u'\u05E9', "accept"}},
            {"o", {u'\u05DD', "accept_error"}},  {"k", {u'\u05DC', "skip_trial"}},
            {"p", {u'\u05E4', "prev_trial"}},    {"g", {u'\u05E2', "choose_trial"}},
            {"e", {u'\u05E7', "settings"}},    {"u", {u'\u05D5', "undo"}},
            {"y", {u'\u05D8', "redo"}},
        };
        std::map<QString, std::string> t;
        for (const auto& [latin, hebrew] : rows) {
            t[QString::fromLatin1(latin)] = hebrew.second;
            t[QString(QChar(hebrew.first))] = hebrew.second;
        }
        t[QStringLiteral("q")] = "quit"; // no Hebrew counterpart
        return t;
    }();
    return table;
}

// The names that handle_command() lets through. A new command has to be added here as well as to a
// branch there, or it raises ProgramError.
const char* const all_commands[] = {
    "reset_trial", "split_trial", "split_stroke", "delete_stroke", "rotate_hor", "rotate_ver", "split_char",
    "merge_chars", "set_extending_chars", "accept", "accept_error", "skip_trial", "prev_trial", "choose_trial",
    "enter_response", "confirm", "cancel", "settings", "quit", "undo", "redo",
};

// How long the notice of the last decision stays (milliseconds).
constexpr int kNoticeMs = 4000;

size_t count_with_points(const UiCharacterList& characters)
{
    return static_cast<size_t>(std::count_if(characters.begin(), characters.end(),
                                             [](const UiCharacterPtr& c) { return c->has_points(); }));
}

// Strokes that are off paper or have no points are left out; each remaining stroke adds one,
// because the condition converts to 0 or 1.
size_t count_on_paper_strokes(const UiCharacterList& characters)
{
    size_t n = 0;
    for (const auto& c : characters)
        for (const auto& s : c->strokes)
            n += s->on_paper && !s->empty();
    return n;
}

} // namespace

// The characters that a response has to account for. One that extends another shares its base's
// place: with points in 1, 2 and 3, and 3 extending 2, the response needs two characters.
UiCharacterList response_characters(const UiCharacterList& characters)
{
    UiCharacterList out;
    for (const auto& c : characters)
        if (c->has_points() && !c->extends)
            out.push_back(c);
    return out;
}

// Counts Unicode code points rather than bytes, so a Hebrew letter, two bytes in UTF-8, counts as
// one.
size_t count_characters(const std::string& text)
{
    return static_cast<size_t>(QString::fromStdString(text).toUcs4().size());
}

TrialEncodingWindow::TrialEncodingWindow(Prompt& prompt, RawTrialPtr trial_, UiCharacterList characters_,
                                         std::int64_t sub_trial_num_, std::pair<int, int> screen_size_,
                                         std::string user_response_, std::optional<std::string> title_prefix_,
                                         WindowContext context_, QWidget* parent)
    : QMainWindow(parent),
      trial(std::move(trial_)),
      characters(std::move(characters_)),
      sub_trial_num(sub_trial_num_),
      screen_size(screen_size_),
      user_response(std::move(user_response_)),
      title_prefix(std::move(title_prefix_)),
      context(std::move(context_)),
      prompt_(prompt),
      key_guard_(context.clock)
{
    // refresh() dereferences the trial, so a null one is turned away before any widget is built.
    if (!trial)
        throw ProgramError("TrialEncodingWindow needs a trial");
    // The order matters: refresh() fills labels and buttons that build_layout() creates, and the
    // window is sized last, from the finished layout.
    build_layout();
    refresh();
    setFocusPolicy(Qt::StrongFocus);
    set_drawing_size(screen_size);
}

TrialEncodingWindow::~TrialEncodingWindow() = default;

void TrialEncodingWindow::build_layout()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);

    // What the coder should know before deciding: what the last decision
    // did, what the recorder marked, which part this is, whether it is coded.
    notice_label = new QLabel(central);
    notice_label->setObjectName(QStringLiteral("notice_label"));
    notice_label->setStyleSheet(QStringLiteral("color: #006400; font-weight: bold;"));
    status_label = new QLabel(central);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* status_row = new QHBoxLayout;
    status_row->addWidget(notice_label);
    status_row->addStretch(1);
    status_row->addWidget(status_label);
    layout->addLayout(status_row);

    instruction_label = new QLabel(QString(200, QLatin1Char(' ')), central);
    instruction_label->setObjectName(QStringLiteral("instruction_label"));
    // White text needs the drawing area's black behind it to be readable.
    instruction_label->setStyleSheet(
        QStringLiteral("color: white; background-color: black; font-size: 16px; padding: 2px;"));
    // The reserved spaces must not make the window wider than the controls need.
    instruction_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    instruction_label->setMinimumWidth(0);
    layout->addWidget(instruction_label);

    graphics_view = new GraphicsView(central);
    graphics_view->setObjectName(QStringLiteral("graphics_view"));
    graphics_view->setFixedSize(screen_size.first, screen_size.second);
    connect(graphics_view, &GraphicsView::clicked, this, &TrialEncodingWindow::on_graph_clicked);
    layout->addWidget(graphics_view, 0, Qt::AlignLeft);

    auto label = [central](const char* text) { return new QLabel(QString::fromUtf8(text), central); };
    // The command name serves three times: in the object name, as the key in buttons_ and as the
    // argument to handle_command(). This is how the enabled state of a button can later be found
    // from its command.
    auto make_button = [this, central](const char* command, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), central);
        b->setObjectName(QStringLiteral("btn_") + QLatin1String(command));
        // Keys must reach the window, whichever control was used last.
        b->setFocusPolicy(Qt::NoFocus);
        const std::string name = command;
        connect(b, &QPushButton::clicked, this, [this, name] { handle_command(name); });
        buttons_[name] = b;
        return b;
    };
    auto row = [layout](std::initializer_list<QWidget*> widgets) {
        auto* r = new QHBoxLayout;
        for (QWidget* w : widgets)
            r->addWidget(w);
        r->addStretch(1);
        layout->addLayout(r);
    };

    row({label("Trial-level: "), make_button("reset_trial", "(R)eset current trial"),
         make_button("split_trial", "Split (T)rial"), label("Stroke-level: "),
         make_button("split_stroke", "Split (S)troke"), make_button("delete_stroke", "(D)elete stroke"),
         label("Rotate trial: "), make_button("rotate_hor", "(H)orizontally"),
         make_button("rotate_ver", "(V)ertically")});

    show_extending_box = new QCheckBox(QStringLiteral("Show extending chars"), central);
    show_extending_box->setObjectName(QStringLiteral("show_extending_box"));
    show_extending_box->setFocusPolicy(Qt::NoFocus);
    // Set before the signal is connected; otherwise restoring a changed state would fire toggled
    // and finish the window while it is still being built.
    show_extending_box->setChecked(app_config.show_extending);
    connect(show_extending_box, &QCheckBox::toggled, this, [this](bool checked) {
        app_config.show_extending = checked;
        finish("rerun");
    });
    row({label("Character-level: "), make_button("split_char", "Split (C)har"),
         make_button("merge_chars", "(M)erge chars"), make_button("set_extending_chars", "E(x)tend char"),
         show_extending_box});

    error_code_box = new QComboBox(central);
    error_code_box->setObjectName(QStringLiteral("error_code_box"));
    error_code_box->setFocusPolicy(Qt::NoFocus);
    // This entry takes index 0, so the code at position i of the settings lands on index i + 1,
    // which is also its digit key. Codes from the tenth on are listed without a digit.
    error_code_box->addItem(QStringLiteral("Choose one..."));
    // Each code with the digit key that chooses it; the code itself is the item's data.
    for (size_t i = 0; i < app_config.error_codes.size(); ++i) {
        const QString code = QString::fromStdString(app_config.error_codes[i]);
        error_code_box->addItem(i < 9 ? QStringLiteral("%1: %2").arg(i + 1).arg(code) : code, code);
    }
    row({label("Navigation / decision: "), make_button("accept", "(A)ccept as OK"),
         make_button("accept_error", "Err(o)r:"), error_code_box, make_button("skip_trial", "s(K)ip current trial"),
         make_button("prev_trial", "(P)revious trial"), make_button("choose_trial", "(G)o to specific trial")});
    // Connected after the items are in, so filling the box triggers nothing; the direct call that
    // follows sets the button's starting state.
    connect(error_code_box, &QComboBox::currentTextChanged, this, [this] { update_error_button(); });
    update_error_button();

    response_field = new QLineEdit(QString::fromStdString(user_response), central);
    response_field->setObjectName(QStringLiteral("response_field"));
    // The field displays the response; changes go through enter_response, which asks for the right
    // number of characters.
    response_field->setReadOnly(true);
    response_field->setFocusPolicy(Qt::ClickFocus);
    response_field->setStyleSheet(QStringLiteral("background-color: #CFCFCF;"));
    row({label("User response:"), response_field, make_button("enter_response", "Update..."),
         label("Confirm split/merge:"), make_button("confirm", "Confirm"), make_button("cancel", "Cancel")});

    auto* undo = make_button("undo", "(U)ndo");
    undo->setToolTip(QStringLiteral("Takes back the last edit of this trial (U or Ctrl+Z)"));
    auto* redo = make_button("redo", "Redo (Y)");
    redo->setToolTip(QStringLiteral("Does again what Undo took back (Y or Ctrl+Shift+Z)"));
    row({make_button("settings", "S(E)ttings"), label("Edits: "), undo, redo, make_button("quit", "(Q)uit PEncoder")});
    // Room left over goes below the controls, not into the instruction line.
    layout->addStretch(1);

}

// Rewrites the title, labels and button states from the current fields. It must run again after
// characters, context or user_response are replaced in place, as show_part() does. The drawing
// area is not touched.
void TrialEncodingWindow::refresh()
{
    QString title = title_prefix ? QString::fromStdString(*title_prefix) + QStringLiteral("    ") : QString();
    title += QStringLiteral("Trial #%1, target=%2 (%3 characters, %4 strokes)")
                 .arg(trial->trial_id)
                 .arg(QString::fromStdString(trial->stimulus))
                 .arg(count_with_points(characters))
                 .arg(count_on_paper_strokes(characters));
    if (context.saved_rc)
        title += QStringLiteral("    [coded as %1]").arg(QString::fromStdString(*context.saved_rc));
    setWindowTitle(title);

    notice_label->setText(QString::fromStdString(context.notice));
    // The label is also the timer's context object, so if the window is destroyed before the time
    // is up, the callback does not run.
    if (!context.notice.empty()) {
        // Only the notice still shown when the time is up goes.
        QTimer::singleShot(kNoticeMs, notice_label, [label = notice_label, text = notice_label->text()] {
            if (label->text() == text)
                label->clear();
        });
    }
    QStringList status{QStringLiteral("Recorder's mark: %1")
                           .arg(trial->rc ? QString::fromStdString(*trial->rc) : QStringLiteral("(none)"))};
    if (context.n_parts > 1)
        status << QStringLiteral("part %1 of %2").arg(context.part).arg(context.n_parts);
    if (context.saved_rc)
        status << QStringLiteral("coded as %1").arg(QString::fromStdString(*context.saved_rc));
    status_label->setText(status.join(QStringLiteral("    ")));

    response_field->setText(QString::fromStdString(user_response));
    // Merging and splitting a trial both need two characters with points: one to join with the
    // other, or one for each part.
    const bool several = count_with_points(characters) >= 2;
    // operator[] would insert a null pointer for a name without a button, so these names must
    // match the ones given in build_layout().
    buttons_["merge_chars"]->setEnabled(several);
    buttons_["split_trial"]->setEnabled(several);
    buttons_["undo"]->setEnabled(context.can_undo);
    buttons_["redo"]->setEnabled(context.can_redo);
}

// Puts another state of the trial into the open window without closing it. The fields are replaced
// first and the labels and buttons follow from them in refresh(); repainting the drawing is not
// done here.
void TrialEncodingWindow::show_part(UiCharacterList characters_, std::int64_t sub_trial_num_,
                                    std::string user_response_, WindowContext context_)
{
    // A pending selection holds and has coloured items of the old list, so it is cancelled before
    // that list is replaced.
    if (current_command)
        handle_cancel();
    characters = std::move(characters_);
    sub_trial_num = sub_trial_num_;
    user_response = std::move(user_response_);
    context = std::move(context_);
    // The outcome fields return to neutral values, so that what an earlier command left in them is
    // not taken for a result of the new part.
    result = "continue";
    extra_info = std::monostate();
    edited = false;
    refresh();
}

// The entry at index 0 yields an empty string, which the settings dialog does not accept as a
// code, so the button stays off until a real code is chosen.
void TrialEncodingWindow::update_error_button()
{
    const std::string code = chosen_error_code();
    const auto& codes = app_config.error_codes;
    buttons_["accept_error"]->setEnabled(std::find(codes.begin(), codes.end(), code) != codes.end());
}

std::string TrialEncodingWindow::chosen_error_code() const
{
    // Reads the item's data and not its text, because the text of the first nine codes starts with
    // their digit.
    return error_code_box->currentIndex() > 0 ? error_code_box->currentData().toString().toStdString()
                                              : std::string();
}

// With four codes the box holds five items, so digits 1 to 4 select a code and 5 to 9 leave the
// choice as it is.
void TrialEncodingWindow::choose_error_code(int digit)
{
    if (digit >= 1 && digit <= 9 && digit < error_code_box->count())
        error_code_box->setCurrentIndex(digit);
}

std::pair<int, int> TrialEncodingWindow::drawing_room(const QRect& available) const
{
    // What the window needs besides the drawing area: its layout with the
    // drawing area at no size.
    const QSize view = graphics_view->size();
    graphics_view->setFixedSize(0, 0);
    const QSize chrome = centralWidget()->sizeHint();
    // The size is put back before anything is returned, so that measuring leaves the view as it
    // was.
    graphics_view->setFixedSize(view);
    const QMargins m = centralWidget()->layout()->contentsMargins();
    // The rows of controls cost height but no width: with 1000 pixels of height available and 250
    // taken by the rest of the layout, 750 less the frame allowance remain.
    const int width = available.width() - m.left() - m.right() - kFrameAllowanceWidth;
    const int height = available.height() - chrome.height() - kFrameAllowanceHeight;
    // A small screen may leave less than a usable area; a remainder of 40, for example, is raised
    // to 100, and the window then exceeds the available room.
    return {std::max(width, 100), std::max(height, 100)};
}

// The layout is activated before the window is resized, so that sizeHint() already counts the new
// drawing area.
void TrialEncodingWindow::set_drawing_size(std::pair<int, int> size)
{
    screen_size = size;
    graphics_view->setFixedSize(size.first, size.second);
    centralWidget()->layout()->activate();
    resize(sizeHint());
}

void TrialEncodingWindow::place_in(const QRect& available)
{
    // A top-level window's position is that of its frame.
    move(available.topLeft());
}

// Gives null for a command without a button, and adds no entry to the map in that case.
QPushButton* TrialEncodingWindow::button(const std::string& command) const
{
    const auto it = buttons_.find(command);
    return it == buttons_.end() ? nullptr : it->second;
}

// Expects lower-case text and gives null for a key without a command. The pointer refers into a
// static table, so it stays valid after the call.
const std::string* TrialEncodingWindow::command_for_key(const QString& text)
{
    const auto& table = key_commands();
    const auto it = table.find(text);
    return it == table.end() ? nullptr : &it->second;
}

// The result is recorded before close(), because closing emits the closed signal and its receivers
// may read the outcome. Whatever accompanies the result, such as extra_info or edited, must
// therefore be set before this call.
void TrialEncodingWindow::finish(const std::string& new_result)
{
    result = new_result;
    close();
}

// The checks run in a fixed order: unknown name, closed window, disabled button, pending
// selection, then the command itself. For undo and redo a set undo_handler takes over and decides
// what happens to the window; without one the command name becomes the result and the window
// closes.
void TrialEncodingWindow::handle_command(const std::string& command)
{
    if (std::find(std::begin(all_commands), std::end(all_commands), command) == std::end(all_commands))
        throw ProgramError("Unknown command in the coding window: " + command);
    // Once the window is closed its result stands, and a late key or click must not replace it.
    if (closed_)
        return;
    // Keys arrive here without passing the button, so this test is what turns off a key along with
    // its button: U does nothing while there is nothing to undo.
    if (QPushButton* b = button(command); b && !b->isEnabled())
        return;

    // One selection at a time: the other selection commands and the
    // mirrorings wait until it is confirmed or cancelled.
    if (find_selection_command(command)) {
        if (!current_command)
            start_selection_command(command);
        return;
    }
    if (command == "rotate_hor" || command == "rotate_ver") {
        if (current_command)
            return;
        if (command == "rotate_hor")
            manip::rotate_horizontally(characters);
        else
            manip::rotate_vertically(characters);
        // A list with one element: the trial is replaced by a single trial made of the mirrored
        // characters. The mirroring has already changed them in place.
        extra_info = std::vector<UiCharacterList>{characters};
        edited = true;
        finish("replace_trial");
    } else if (command == "reset_trial") {
        QString question = QStringLiteral("Are you sure you want to reset the current trial?");
        if (context.has_saved_coding)
            question += QStringLiteral("\nThis also deletes the trial's saved coding (every part of it) from the "
                                       "results folder, at once.");
        // Declining leaves everything as it was, including a pending selection, and the window
        // stays open.
        if (prompt_.question(this, QStringLiteral("Reset trial"), question, false))
            finish("reset_trial");
    } else if (command == "quit") {
        QString question = QStringLiteral("Are you sure you want to quit PEncoder?");
        if (context.unsaved_edits)
            question += QStringLiteral("\nThe edits of this trial are not saved and will be lost.");
        if (prompt_.question(this, QStringLiteral("Quit"), question, false))
            finish("quit");
    } else if (command == "undo" || command == "redo") {
        // The edit being selected is abandoned.
        if (undo_handler)
            undo_handler(*this, command == "redo");
        else
            finish(command);
    } else if (command == "skip_trial" || command == "prev_trial" || command == "choose_trial") {
        // Skipping a part that is not the last stays in the trial and drops nothing.
        const bool leaves_trial = command != "skip_trial" || context.last_part;
        // With unsaved edits, skipping part 1 of 2 asks nothing, while skipping the last part or
        // going to another trial asks first.
        if (!leaves_trial || may_leave())
            finish(command);
    } else if (command == "accept") {
        if (app_config.response_mandatory == ResponseMandatory::Optional) {
            finish("next_trial");
            return;
        }
        const std::string response =
            get_valid_user_response(user_response, response_characters(characters), trial->stim_chars(), false);
        // An empty response keeps the window open and the trial undecided.
        if (response.empty())
            return;
        user_response = response;
        finish("next_trial");
    } else if (command == "accept_error") {
        std::string response = user_response;
        if (app_config.response_mandatory == ResponseMandatory::MandatoryForAll)
            response =
                get_valid_user_response(user_response, response_characters(characters), trial->stim_chars(), false);
        user_response = response;
        // Accepting and rejecting both end in next_trial; the code placed here marks the trial as
        // an error.
        extra_info = chosen_error_code();
        finish("next_trial");
    } else if (command == "enter_response") {
        // The new response travels in extra_info, while user_response keeps the old one. The last
        // argument makes the prompt appear even when the present response already has the right
        // length.
        extra_info =
            get_valid_user_response(user_response, response_characters(characters), trial->stim_chars(), true);
        finish("rerun");
    } else if (command == "confirm") {
        if (current_command)
            handle_confirm();
    } else if (command == "cancel") {
        if (current_command)
            handle_cancel();
    } else {
        // settings: its name is the result.
        finish(command);
    }
}

// Without unsaved edits the answer is yes and no question appears; otherwise the coder's reply
// decides.
bool TrialEncodingWindow::may_leave()
{
    if (!context.unsaved_edits)
        return true;
    return prompt_.question(this, QStringLiteral("Unsaved edits"),
                            QStringLiteral("The edits of trial #%1 are not saved. Leave the trial and lose them?")
                                .arg(trial->trial_id),
                            false);
}

// Puts the window into its waiting state: the command is remembered, its prompt shown, and a
// selector created to receive the clicks. handle_confirm() casts the selector according to the
// command, so the pairing of commands and selector types has to agree in both places.
void TrialEncodingWindow::start_selection_command(const std::string& command)
{
    const SelectionCommand* sc = find_selection_command(command);
    if (!sc)
        throw ProgramError("Not a selection command: " + command);
    current_command = command;
    instruction_label->setText(QString::fromUtf8(sc->prompt));
    if (command == "split_stroke" || command == "delete_stroke") {
        std::vector<UiStrokePtr> strokes;
        // Strokes of all characters go into one list, so a click finds the nearest stroke
        // whichever character it belongs to. Off-paper strokes are not offered.
        for (const auto& c : characters)
            for (const auto& s : c->on_paper_strokes())
                strokes.push_back(s);
        selection_handler = std::make_unique<_SingleStrokeSelector>(graphics_view, strokes);
    } else if (command == "merge_chars") {
        selection_handler = std::make_unique<_CharsSelectorConsecutivePair>(graphics_view, characters);
    } else if (command == "split_char") {
        selection_handler = std::make_unique<_MultiStrokeSelector>(graphics_view, characters,
                                                                   _MultiStrokeSelector::Select::Before);
    } else if (command == "split_trial") {
        selection_handler = std::make_unique<_CharSeriesSelector>(graphics_view, characters);
    } else {
        // Of the commands in the table, set_extending_chars is the one left for this branch; a new
        // table entry without a branch of its own would end up here too.
        selection_handler = std::make_unique<_CharSelectorAnyPair>(graphics_view, characters);
    }
}

// Reports to standard error and to the coder, then ends the step with rerun. The value of edited
// is left as it was.
void TrialEncodingWindow::report_failure(const std::string& text)
{
    std::cerr << text << std::endl;
    prompt_.critical(this, QStringLiteral("Error in PEncoder"), QString::fromStdString(text));
    finish("rerun");
}

// Applies the pending edit to the selection collected so far. In the merge, split_stroke,
// split_trial and extending branches, confirming with nothing selected finishes with continue and
// marks no edit. Each branch finishes the window, so the selector is not cleaned up here.
void TrialEncodingWindow::handle_confirm()
{
    if (!current_command || !selection_handler)
        return;
    const std::string command = *current_command;
    try {
        if (command == "split_char") {
            // The reference form of the cast throws std::bad_cast if the selector is not the type
            // paired with this command.
            auto& sel = dynamic_cast<_MultiStrokeSelector&>(*selection_handler);
            manip::split_character(characters, sel.selected_char, sel.selected_stroke);
            // The selector sets and clears its character and stroke together, so testing one of
            // them tells whether there was anything to split.
            edited = sel.selected_char != nullptr;
            finish("continue");
        } else if (command == "merge_chars") {
            // The base type is enough, since just the selected character is needed. The selector
            // has already moved a click on the last candidate to the one before it, so the
            // selected character is the first of the pair.
            auto& sel = dynamic_cast<_CharSelector&>(*selection_handler);
            if (sel.selected) {
                manip::merge_characters(characters, sel.selected);
                edited = true;
            }
            finish("continue");
        } else if (command == "split_stroke") {
            auto& sel = dynamic_cast<_SingleStrokeSelector&>(*selection_handler);
            if (!sel.selected) {
                finish("continue");
                return;
            }
            // Nothing is edited yet: the stroke is handed over with the result, because the point
            // at which to split it still has to be chosen.
            extra_info = sel.selected;
            finish("split_stroke");
        } else if (command == "split_trial") {
            auto& sel = dynamic_cast<_CharSelector&>(*selection_handler);
            if (!sel.selected) {
                finish("continue");
                return;
            }
            auto [first, second] = manip::split_into_2_trials(characters, sel.selected);
            // The first part comes first. Two lists replace the trial by two, where a mirroring
            // passes one list.
            extra_info = std::vector<UiCharacterList>{std::move(first), std::move(second)};
            edited = true;
            finish("replace_trial");
        } else if (command == "set_extending_chars") {
            auto& sel = dynamic_cast<_CharSelectorAnyPair&>(*selection_handler);
            if (sel.selected_chars.empty()) {
                finish("continue");
                return;
            }
            // Groups are counted here, not characters: base 3 selected together with its extending
            // character 4 is one group and gets disconnected, while 3 and 7, neither extending the
            // other, are two groups and get connected.
            if (sel.n_selected == 1)
                manip::disconnect_extending_characters(sel.selected_chars);
            else
                manip::set_extending_characters(characters, sel.selected_chars);
            edited = true;
            finish("rerun");
        } else if (command == "delete_stroke") {
            auto& sel = dynamic_cast<_SingleStrokeSelector&>(*selection_handler);
            // The inner handler puts its own words in front of a deletion error; the outer one
            // would report the bare message.
            try {
                auto deleted = manip::delete_stroke(characters, sel);
                characters = std::move(deleted.characters);
                // A message means that the deletion was refused, so no edit is recorded and the
                // coder is told why. The returned list is taken over in both cases.
                edited = !deleted.message;
                if (deleted.message)
                    prompt_.critical(this, QStringLiteral("Invalid deletion attempt"),
                                     QString::fromStdString(*deleted.message));
                finish("rerun");
            } catch (const Error& e) {
                report_failure(std::string("Error when trying to delete a character: ") + e.what());
            }
        }
    } catch (const Error& e) {
        // The edit operations leave the list as it was when they fail.
        report_failure(e.what());
    }
}

// Drops the pending selection and keeps the window open. The selector restores the colours before
// it is destroyed, since it alone knows what it painted.
void TrialEncodingWindow::handle_cancel()
{
    instruction_label->setText(QString());
    current_command.reset();
    if (selection_handler)
        selection_handler->cleanup();
    selection_handler.reset();
}

// Prompts until the text has as many characters as there are in on_paper_chars. With three of
// them, "12" leads to a prompt, an entry of "1234" to another, and "123" is returned. Cancelling
// returns the response as it was passed in, and an empty entry returns an empty string; both end
// the loop without a further check.
std::string TrialEncodingWindow::get_valid_user_response(const std::optional<std::string>& response,
                                                         const UiCharacterList& on_paper_chars,
                                                         const std::string& target, bool get_if_already_exists)
{
    const std::string given = response.value_or(std::string());
    const size_t n_chars = on_paper_chars.size();
    // The target is offered as a starting text when there is no response yet and its length fits:
    // "305" is offered for three characters, but for four the field starts empty.
    const QString default_text =
        given.empty() && count_characters(target) == n_chars ? QString::fromStdString(target) : QString();
    const QString label = QStringLiteral("Please enter a response with exactly %1 characters.").arg(n_chars);
    std::string current = given;
    // Forces one prompt for a response that would already pass. It is cleared in the first pass,
    // so after that the length alone decides whether to ask again.
    bool force = get_if_already_exists;
    while (force || !response_ok(current, n_chars)) {
        force = false;
        const std::optional<QString> typed =
            prompt_.get_text(this, QStringLiteral("Enter response"), label, default_text);
        if (!typed)
            return given;
        if (typed->isEmpty())
            return std::string();
        current = typed->toStdString();
    }
    return current;
}

// An empty response is judged by the mode and not by its length: under Optional it passes even
// when three characters are expected, and under the other modes it fails even when none are.
bool TrialEncodingWindow::response_ok(const std::string& response, size_t n_chars)
{
    if (response.empty())
        return app_config.response_mandatory == ResponseMandatory::Optional;
    return count_characters(response) == n_chars;
}

// Clicks mean something while a selection is pending; at other times they are ignored.
void TrialEncodingWindow::on_graph_clicked(QPointF pos)
{
    if (selection_handler)
        selection_handler->clicked(SelectorClick{pos});
}

// The tests go from specific to general: the guard, the undo and redo shortcuts, Enter and Escape,
// digits, and finally the letter table. A key that none of them takes goes to the base class.
void TrialEncodingWindow::keyPressEvent(QKeyEvent* event)
{
    if (!key_guard_.accepts(*event)) {
        event->accept();
        return;
    }
    key_guard_.taken(*event);
    // Tested by hand because the platform's own Redo shortcut may be a different one, such as
    // Ctrl+Y on Windows. Modifiers other than Ctrl and Shift are masked out and do not matter.
    const bool shift_ctrl_z = event->key() == Qt::Key_Z &&
                              (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) ==
                                  (Qt::ControlModifier | Qt::ShiftModifier);
    if (event->matches(QKeySequence::Redo) || shift_ctrl_z) {
        handle_command("redo");
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Undo)) {
        handle_command("undo");
        event->accept();
        return;
    }
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool escape = key == Qt::Key_Escape;
    // Both keys are consumed even without a pending selection, so that a stray Enter or Escape has
    // no effect.
    if (enter || escape) {
        if (current_command)
            handle_command(enter ? "confirm" : "cancel");
        event->accept();
        return;
    }
    const QString text = event->text();
    // A digit chooses an error code but does not submit it. The digit 0 falls through and has no
    // entry in the key table.
    if (text.size() == 1 && text[0] >= QLatin1Char('1') && text[0] <= QLatin1Char('9')) {
        choose_error_code(text[0].digitValue());
        event->accept();
        return;
    }
    if (!text.isEmpty()) {
        // Lower-casing makes Shift and Caps Lock irrelevant, so "R" and "r" give the same command.
        if (const std::string* command = command_for_key(text.toLower())) {
            handle_command(*command);
            event->accept();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void TrialEncodingWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Being restored by the window system is not an opening, so the guard is told of the program's
    // own showing alone.
    if (!event->spontaneous())
        key_guard_.shown();
}

// Reached through finish() and also through the window's close button, in which case the result
// keeps the value it had. The flag lets the signal out once, and is set before it so that a
// receiver calling handle_command() finds the window already closed.
void TrialEncodingWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (!closed_) {
        closed_ = true;
        emit closed();
    }
}

// Blocks until the window is closed. A given runner replaces all of this, including the showing of
// the window.
void run_window(TrialEncodingWindow& window, const WindowRunner& runner)
{
    if (runner) {
        runner(window);
        return;
    }
    window.show();
    window.raise();
    window.activateWindow();
    // The window itself takes the focus, so that keys reach its keyPressEvent() from the start.
    window.setFocus();
    // If the window was closed while being shown, its signal has already gone out; a loop started
    // now would wait for one that does not come again.
    if (window.is_closed())
        return;
    QEventLoop loop;
    QObject::connect(&window, &TrialEncodingWindow::closed, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace penvora::encoder::trialcoder
