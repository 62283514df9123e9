/*
 * Turns the tool's arguments into one command value, or throws UsageError, and builds the help
 * texts. A command's options stand in one table of OptionEntry rows, which add_options hands to
 * the Qt parser and options_text lays out as help, so both follow the same rows.
 * parse_command_line picks the command by the first argument and passes the rest to its parse
 * function. That function parses, answers --help before it checks any value, then takes the
 * folders and checks each option against the limits of the plotter or the kinematics code. Options
 * not given leave the command's defaults as they are.
 */
#include "commandline.h"

#include "plotter/pdfplotter/config.h"

#include "penvora/version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace penvora::batch {

namespace {

using plotter::PlotSettings;

// One option as the parser takes it and the help shows it.
struct OptionEntry {
    // Without dashes: options_text puts one dash before a name of one letter and two before longer
    // ones.
    QStringList names;
    // When set, the parser demands a value after the option, and the help prints this word behind
    // the names.
    QString value_name; // empty for a flag
    std::string help;
    // Help only: the parser never sees it. It replaces both the names and the value name, as
    // "--gaps[=MS]" does for an option that Qt knows as a plain flag.
    std::string shown;  // the names as the help shows them, when not derived from names
};

// A number as the help shows it; whole numbers get ".0" unless `plain`.
std::string fmt(double v, bool plain = false)
{
    // The stream keeps its default of six significant digits: 2 becomes "2.0", or "2" when plain,
    // and 0.5 stays "0.5". The limits in number_in's messages go through limit_text instead, which
    // writes large whole numbers in full.
    std::ostringstream s;
    s << v;
    std::string t = s.str();
    if (!plain && t.find('.') == std::string::npos)
        t += ".0";
    return t;
}

std::string cores_text()
{
    // The max keeps the count at one or more, whatever Qt reports. parse_plot computes its default
    // for --jobs with the same expression, so the number in the help is the one a run on this
    // machine uses.
    return std::to_string(std::max(1, QThread::idealThreadCount()));
}

std::string title_keywords_text()
{
    // Joins the plotter's own keyword table as "{a}, {b}", so a keyword added there appears in the
    // help without a change here. The separator is left out while the string is still empty.
    std::string s;
    for (const auto& k : plotter::kTitleKeywordHelp)
        s += std::string(s.empty() ? "" : ", ") + "{" + k.keyword + "}";
    return s;
}

std::vector<OptionEntry> plot_options()
{
    // A default-constructed settings object supplies every default quoted below, so the help
    // follows a change of the plotter's defaults.
    const PlotSettings d;
    const std::string rows = std::to_string(plotter::kMinRowsPerPage) + " to " +
                             std::to_string(plotter::kMaxRowsPerPage);
    const std::string cols = std::to_string(plotter::kMinColsPerPage) + " to " +
                             std::to_string(plotter::kMaxColsPerPage);
    const std::string dots = fmt(plotter::kMinDotSize) + " to " + fmt(plotter::kMaxDotSize);
    const std::string percent = "0 to " + fmt(plotter::kMaxBoxPercent, true);
    // The order of the rows is their order in the help. A row alone only makes an option accepted
    // and documented: parse_plot must also read it, or it has no effect. A name that parse_plot
    // asks for must in turn have its row here, apart from the hidden gaps-ms, which parse_plot
    // adds itself.
    return {
        {{"o", "output"}, "OUTDIR", "Folder for the PDF files; created when missing. Required.", {}},
        {{"force"}, {}, "Replace PDF files that exist already. Without it, a run that would replace one does not "
                        "start.", {}},
        {{"j", "jobs"}, "N", "Plot N datasets at once (default: the number of cores, " + cores_text() + " here).", {}},
        {{"q", "quiet"}, {}, "Print neither the result lines, the progress bar nor the loader's warnings; errors "
                             "are still printed.", {}},
        {{"children"}, {}, "Plot the child folders of each DIR that hold a trials.csv (the plotter's \"++\").", {}},
        {{"recursive"}, {}, "Plot every folder below each DIR that holds a trials.csv (the plotter's \"+++\").", {}},
        {{"rows"}, "N", "Rows of trials per page, " + rows + " (default " + std::to_string(d.rows_per_page) + ").",
         {}},
        {{"cols"}, "N", "Columns of trials per page, " + cols + " (default " + std::to_string(d.cols_per_page) + ").",
         {}},
        {{"dot-size"}, "X", "Size of the plotted points, " + dots + " (default " + fmt(d.dot_size) + ").", {}},
        {{"boxes"}, {}, "Draw a rectangle around each character (the default).", {}},
        {{"no-boxes"}, {}, "Draw no rectangles (and so no writing order).", {}},
        {{"box-fraction"}, "X,Y", "Percent of a character's points that its rectangle holds on the x and y axes, " +
                                      percent + " each (default " + fmt(d.box_percent_x, true) + "," +
                                      fmt(d.box_percent_y, true) + ": all of them). One number sets both.", {}},
        {{"order"}, {}, "Show the order in which each character was written (the default; needs the rectangles).",
         {}},
        {{"no-order"}, {}, "Do not show the writing order.", {}},
        {{"gaps"}, {}, "Draw the time gaps between characters as bars. MS: the gap, in milliseconds, of a "
                       "full-height bar (default: the largest gap of each session).", "--gaps[=MS]"},
        {{"title"}, "TEMPLATE", "Title of each trial (default \"" + d.title + "\"; \"\" for none). Keywords: " +
                                    title_keywords_text() + ".", {}},
        {{"strokes"}, "MODE", "Which points to draw: in_char (the default: strokes inside characters), all "
                              "(deleted strokes too), exclude_far, exclude_far_and_last.", {}},
        {{"mirror-x"}, {}, "Mirror the responses on the X axis.", {}},
        {{"mirror-y"}, {}, "Mirror the responses on the Y axis.", {}},
        {{"no-real-proportions"}, {}, "Stretch each response over its whole cell rather than keep its real x/y "
                                      "proportions.", {}},
        {{"max-trials"}, "N", "Plot only the first N trials of each dataset.", {}},
        {{"h", "help"}, {}, "Show this help.", {}},
    };
}

std::vector<OptionEntry> check_options()
{
    // "children" and "recursive" have to be in the table of every command that calls parse_dirs,
    // since it asks the parser for both. "help" is likewise asked for by each parse function.
    return {
        {{"json"}, {}, "Print the report as JSON.", {}},
        {{"children"}, {}, "Check the child folders of each DIR that hold a trials.csv.", {}},
        {{"recursive"}, {}, "Check every folder below each DIR that holds a trials.csv.", {}},
        {{"h", "help"}, {}, "Show this help.", {}},
    };
}

// The options every command that writes a table of coded folders ends with.
std::vector<OptionEntry> table_options(std::vector<OptionEntry> own)
{
    // The shared rows go behind the command's own, so they close the option list in the help.
    // `own` is a copy, which makes it fine to extend and return it.
    own.insert(own.end(), {
        {{"q", "quiet"}, {}, "Print neither the result lines nor the loader's warnings; errors are still printed.", {}},
        {{"children"}, {}, "Use the child folders of each DIR that hold a trials.csv.", {}},
        {{"recursive"}, {}, "Use every folder below each DIR that holds a trials.csv.", {}},
        {{"h", "help"}, {}, "Show this help.", {}},
    });
    return own;
}

std::vector<OptionEntry> characters_options()
{
    // The table cannot express that exactly one of -o and --rebuild is needed, or that --force
    // belongs to -o. parse_characters enforces both after parsing.
    return table_options({
        {{"o", "output"}, "FILE", "Write every folder's characters table into FILE, one long table with a leading "
                                  "session column.", {}},
        {{"rebuild"}, {}, "Rewrite each folder's own characters.csv instead: every trial, with the coder's "
                          "joins and letters; the old table is kept as characters.csv.bak.", {}},
        {{"force"}, {}, "Replace FILE when it exists already.", {}},
    });
}

std::vector<OptionEntry> measures_options()
{
    // Source of the defaults quoted in the rows below, in the same way as the plot settings in
    // plot_options.
    const encoder::kinematics::Parameters d;
    return table_options({
        {{"o", "output"}, "FILE", "The table (CSV). Beside it, FILE.json (FILE without its .csv) records the "
                                  "program's version, the level, every parameter and each column's unit and "
                                  "formula. Required.", {}},
        {{"level"}, "LEVEL", "One row per stroke (the default), character or trial.", {}},
        {{"rate"}, "HZ", "Resample each stroke to HZ samples a second before filtering, " + fmt(encoder::kinematics::kMinRate, true) +
                             " to " + fmt(encoder::kinematics::kMaxRate, true) + " (default " + fmt(d.rate, true) + ").", {}},
        {{"cutoff"}, "HZ", "Cut-off of the low-pass filter, above 0 and at most a quarter of the rate (default " +
                               fmt(d.cutoff, true) + ").", {}},
        {{"pause-ms"}, "MS", "Gaps between on-paper strokes of at least MS milliseconds count as pauses (default " +
                                 fmt(d.pause_ms, true) + ").", {}},
        {{"stop-speed"}, "V", "On-paper stops: stretches where the speed stays at most V tablet units a "
                              "second (default " + fmt(d.stop_speed, true) + ", about 1 mm/s) ...", {}},
        {{"stop-ms"}, "MS", "... for at least MS milliseconds (default " + fmt(d.stop_ms, true) + ").", {}},
        {{"force"}, {}, "Replace FILE and FILE.json when they exist already.", {}},
    });
}

// Word-wraps `text` to lines of at most `width` characters, each but the
// first indented by `indent`.
std::string wrap(const std::string& text, size_t indent, size_t width)
{
    // Reading word by word collapses any run of spaces or line breaks in the text into one space,
    // so a help text cannot force a line break of its own.
    std::istringstream words(text);
    std::string word, out, line;
    while (words >> word) {
        // The 1 is the space before the word. With indent 26 and width 79, a line of 47 characters
        // still takes a word of 5 (26 + 47 + 1 + 5 = 79), but one of 6 starts a new line. The test
        // for an empty line lets a word longer than the whole width stand on its own line instead
        // of leaving a blank one before it.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The last line is still pending when the words run out. It gets no line break here;
    // options_text adds it.
    return out + line;
}

std::string options_text(const std::vector<OptionEntry>& entries)
{
    // Column at which the help texts start. It is also the indent given to wrap, so continuation
    // lines fall under the first one.
    constexpr size_t kColumn = 26;
    std::string out;
    for (const auto& entry : entries) {
        std::string names = entry.shown;
        if (names.empty()) {
            // Builds for example "-o, --output OUTDIR" from the names and the value name. An entry
            // with `shown` skips this.
            for (const QString& n : entry.names)
                names += (names.empty() ? "" : ", ") + std::string(n.size() == 1 ? "-" : "--") + n.toStdString();
            if (!entry.value_name.isEmpty())
                names += " " + entry.value_name.toStdString();
        }
        // Four spaces are the width of "-o, ". An entry with `shown` is indented too when it has a
        // single name, as --gaps has.
        if (entry.names.size() == 1)
            names = "    " + names; // long-only options line up with the long names of the others
        std::string line = "  " + names;
        // At least two spaces must separate the names from the text. "      --box-fraction X,Y"
        // has 24 characters and just fits (24 + 2 = 26); "      --no-real-proportions" has 27, so
        // its text starts on the next line, indented to the same column.
        if (line.size() + 2 > kColumn)
            line += "\n" + std::string(kColumn, ' ');
        else
            line += std::string(kColumn - line.size(), ' ');
        out += line + wrap(entry.help, kColumn, 79) + "\n";
    }
    return out;
}

// Ends the general help and the help of each command, so the exit codes are described in one
// place. It ends with a line break, and so do the texts built with it.
const char* kExitStatus = "Exit status: 0 when all went well, 1 when any folder failed (the others are still\n"
                          "done), 2 for bad usage, 128+N when stopped by signal N.\n";

std::string version_text()
{
    // The binding needs version() to give exactly three parts. Each is printed as a plain number
    // without padding, and the line break is part of the text, as in the help texts.
    const auto [major, minor, patch] = version();
    return std::string(kToolName) + " " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(patch) + "\n";
}

// ---------------------------------------------------------------- values

[[noreturn]] void bad_value(const std::string& command, const QString& option, const QString& expected,
                            const QString& value)
{
    // Does not return, so a caller may use the value right after its check, as parse_plot does
    // with *mode. A message reads: --jobs: expecting a whole number from 1 to 1024, got "0". The
    // command goes along in the exception, so that whoever catches it knows which command was
    // being parsed.
    throw UsageError(("--" + option + ": expecting " + expected + ", got \"" + value + "\"").toStdString(), command);
}

int whole_number(const std::string& command, const QString& option, const QString& text, int min, int max)
{
    bool ok = false;
    // toInt clears ok for empty text, for trailing characters, for "4.0" and for numbers that do
    // not fit an int, so all of these end in the same message as a value out of range. Spaces
    // around the number are allowed.
    const int v = text.trimmed().toInt(&ok);
    // A max equal to the largest int stands for no upper limit. The message then names only the
    // lower one, as for --max-trials.
    if (!ok || v < min || v > max)
        bad_value(command, option,
                  max == std::numeric_limits<int>::max()
                      ? QStringLiteral("a whole number from %1").arg(min)
                      : QStringLiteral("a whole number from %1 to %2").arg(min).arg(max),
                  text);
    return v;
}

// A number within [min, max] with at most `decimals` decimals, as the
// dialog's spin boxes take it.
double decimal(const std::string& command, const QString& option, const QString& text, double min, double max,
               int decimals)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Multiplying by this power of ten moves the allowed decimals in front of the point, so a
    // value with no more decimals than allowed becomes a whole number, up to rounding.
    const double scale = std::pow(10.0, decimals);
    // The first arg call fills %1 and %2 together; the next two fill %3 and the plural "s" of
    // "decimals".
    const QString expected = QStringLiteral("a number from %1 to %2 with at most %3 decimal%4")
                                 .arg(QString::fromStdString(fmt(min)), QString::fromStdString(fmt(max)))
                                 .arg(decimals)
                                 .arg(decimals == 1 ? "" : "s");
    if (!ok || !std::isfinite(v) || v < min || v > max || std::fabs(std::round(v * scale) - v * scale) > 1e-6)
        bad_value(command, option, expected, text);
    // Returns the double nearest to the decimal number, without the small excess that the
    // tolerance let through.
    return std::round(v * scale) / scale;
}

// ---------------------------------------------------------------- parsing

void add_options(QCommandLineParser& parser, const std::vector<OptionEntry>& entries)
{
    // An empty value name makes the option a flag. The description is passed on as well, but the
    // help that users see comes from options_text, not from Qt.
    for (const auto& entry : entries)
        parser.addOption(QCommandLineOption(entry.names, QString::fromStdString(entry.help), entry.value_name));
}

void parse_or_throw(QCommandLineParser& parser, const std::string& command, QStringList args)
{
    // Qt takes the first entry of the list for the program's name and skips it. Without this line
    // the first folder or option would be lost.
    args.prepend(QString::fromLatin1(kToolName));
    // parse() only reports failure, whereas process() would print a message and end the program
    // itself. Unknown options and missing values end up here and become a UsageError like any
    // other.
    if (!parser.parse(args))
        throw UsageError(parser.errorText().toStdString(), command);
}

// The folders given and how datasets are found from them, into the command `c`.
template <typename C>
void parse_dirs(const QCommandLineParser& parser, const std::string& command, C& c)
{
    // Works for any command type with `dirs` and `discovery`. The parser must have parsed already.
    // The folders keep the order in which they were given, and duplicates are kept.
    for (const QString& dir : parser.positionalArguments())
        c.dirs.push_back(dir.toStdString());
    if (c.dirs.empty())
        throw UsageError("no folder given", command);
    if (parser.isSet("children") && parser.isSet("recursive"))
        throw UsageError("--children and --recursive cannot be used together", command);
    // Both flags at once were refused above, so the order of these two tests does not matter.
    c.discovery = parser.isSet("recursive") ? Discovery::Recursive
                  : parser.isSet("children") ? Discovery::Children
                                             : Discovery::Given;
}

void exclusive(const QCommandLineParser& parser, const std::string& command, const char* a, const char* b)
{
    // Both names must be options the parser knows. Giving neither is fine: the caller then applies
    // its default.
    if (parser.isSet(a) && parser.isSet(b))
        throw UsageError(std::string("--") + a + " and --" + b + " cannot be used together", command);
}

Command parse_plot(QStringList args)
{
    // `args` is taken by value because the loop below rewrites it before Qt sees it.
    const std::string command = "plot";
    // QCommandLineParser has no options with an optional value: --gaps=MS
    // becomes --gaps and the hidden --gaps-ms=MS.
    for (int i = 0; i < args.size(); ++i) {
        // Everything after "--" is a folder name, even one that starts with "--gaps=", so the
        // rewriting stops here.
        if (args[i] == QLatin1String("--"))
            break;
        if (args[i].startsWith(QLatin1String("--gaps="))) {
            // 7 is the length of "--gaps=". "--gaps=1500" becomes the two arguments "--gaps" and
            // "--gaps-ms=1500"; "--gaps=" gives an empty value, which is accepted further down.
            const QString ms = args[i].mid(7);
            args[i] = QStringLiteral("--gaps");
            // The increment makes i point at the inserted argument, so the loop goes on with the
            // one that followed the original.
            args.insert(++i, QStringLiteral("--gaps-ms=") + ms);
        }
    }
    QCommandLineParser parser;
    add_options(parser, plot_options());
    // Kept out of plot_options, because options_text prints every row of that table and knows
    // nothing of Qt's hidden flag.
    QCommandLineOption gaps_ms(QStringLiteral("gaps-ms"), QString(), QStringLiteral("MS"));
    gaps_ms.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(gaps_ms);
    parse_or_throw(parser, command, args);
    // Asked before any requirement is checked, so that --help works without a folder or an output.
    // An unknown option beside it is still an error, since parsing comes first.
    if (parser.isSet("help"))
        return ShowText{command_help(command)};

    PlotCommand c;
    parse_dirs(parser, command, c);
    c.out_dir = parser.value("output").toStdString();
    // The second test also refuses an output given as an empty string.
    if (!parser.isSet("output") || c.out_dir.empty())
        throw UsageError("the output folder is missing (-o OUTDIR)", command);
    c.force = parser.isSet("force");
    c.quiet = parser.isSet("quiet");
    // An explicit number may exceed the number of cores, up to 1024. Zero is refused rather than
    // read as "automatic".
    c.jobs = parser.isSet("jobs") ? whole_number(command, "jobs", parser.value("jobs"), 1, 1024)
                                  : std::max(1, QThread::idealThreadCount());
    if (parser.isSet("max-trials"))
        c.max_trials = whole_number(command, "max-trials", parser.value("max-trials"), 1,
                                    std::numeric_limits<int>::max());

    // A reference into the command, so each assignment below changes `c` directly, and a setting
    // without its option keeps its default.
    PlotSettings& s = c.settings;
    if (parser.isSet("rows"))
        s.rows_per_page = whole_number(command, "rows", parser.value("rows"), plotter::kMinRowsPerPage,
                                       plotter::kMaxRowsPerPage);
    if (parser.isSet("cols"))
        s.cols_per_page = whole_number(command, "cols", parser.value("cols"), plotter::kMinColsPerPage,
                                       plotter::kMaxColsPerPage);
    if (parser.isSet("dot-size"))
        s.dot_size = decimal(command, "dot-size", parser.value("dot-size"), plotter::kMinDotSize,
                             plotter::kMaxDotSize, plotter::kDotSizeDecimals);

    // --boxes and --order restate defaults, so a contradiction with their opposites is reported
    // instead of letting one of them win silently.
    exclusive(parser, command, "boxes", "no-boxes");
    exclusive(parser, command, "order", "no-order");
    // Has to be set before the writing order, whose default depends on it.
    s.bounding_box = !parser.isSet("no-boxes");
    // As in the dialog, turning the boxes off turns the writing order off.
    s.char_order = parser.isSet("order") || (s.bounding_box && !parser.isSet("no-order"));
    // Only --no-boxes together with --order gets here: without --order, the expression above
    // already makes the order false when there are no boxes.
    if (s.char_order && !s.bounding_box)
        throw UsageError("Cannot show character order without bounding box (--order needs the boxes)", command);
    if (parser.isSet("box-fraction")) {
        if (!s.bounding_box)
            throw UsageError("--box-fraction needs the boxes", command);
        const QString text = parser.value("box-fraction");
        // Splitting gives at least one part, so parts[0] exists even for an empty value. "90,95"
        // sets x to 90 and y to 95, and "90" sets both. "90," has an empty second part, which
        // decimal refuses, and "1,2,3" is refused here.
        const QStringList parts = text.split(QLatin1Char(','));
        if (parts.size() > 2)
            bad_value(command, "box-fraction", QStringLiteral("X,Y or one number"), text);
        s.box_percent_x = decimal(command, "box-fraction", parts[0], 0, plotter::kMaxBoxPercent,
                                  plotter::kBoxPercentDecimals);
        s.box_percent_y = parts.size() == 2 ? decimal(command, "box-fraction", parts[1], 0, plotter::kMaxBoxPercent,
                                                      plotter::kBoxPercentDecimals)
                                            : s.box_percent_x;
    }

    // The bars are on with either form, so the hidden option works without --gaps too.
    s.temporal_gaps = parser.isSet("gaps") || parser.isSet("gaps-ms");
    if (parser.isSet("gaps-ms")) {
        // The dialog's field: digits only, or empty for each session's own scale.
        const QString ms = parser.value("gaps-ms");
        // Stricter than whole_number: a sign or a space is refused as well. An empty value passes,
        // since the loop then has nothing to reject.
        bool digits = ms.size() <= plotter::kMaxGapDigits;
        for (const QChar ch : ms)
            digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        // Reported as "gaps", the name the user typed, not as the hidden option.
        if (!digits)
            bad_value(command, "gaps",
                      QStringLiteral("a whole number of milliseconds of at most %1 digits").arg(plotter::kMaxGapDigits),
                      ms);
        // An empty value leaves gap_ms as it was, the same as --gaps without a value.
        if (!ms.isEmpty())
            s.gap_ms = ms.toInt();
    }
    if (parser.isSet("title"))
        s.title = parser.value("title").toStdString();
    // Runs on the default title too when none is given. The message found is put under the
    // plotter's caption and becomes a usage error, so a bad template stops the run before anything
    // is plotted.
    if (const auto message = plotter::invalid_title_message(s.title))
        throw UsageError(plotter::kInvalidTitleCaption + ":\n" + *message, command);
    if (parser.isSet("strokes")) {
        const auto mode = plotter::strokes_to_plot_from_text(parser.value("strokes").toStdString());
        if (!mode)
            bad_value(command, "strokes", QStringLiteral("in_char, all, exclude_far or exclude_far_and_last"),
                      parser.value("strokes"));
        // `mode` holds a value here, because bad_value above does not return.
        s.strokes_to_plot = *mode;
    }
    s.mirror_x = parser.isSet("mirror-x");
    s.mirror_y = parser.isSet("mirror-y");
    // The option is the negation of the setting: real proportions are kept unless it is given.
    s.real_proportions = !parser.isSet("no-real-proportions");
    return c;
}

Command parse_check(const QStringList& args)
{
    // The same order as in parse_plot: parse, answer --help, then demand folders. Bad content in a
    // folder is not a matter for this function, only the form of the command line.
    const std::string command = "check";
    QCommandLineParser parser;
    add_options(parser, check_options());
    parse_or_throw(parser, command, args);
    if (parser.isSet("help"))
        return ShowText{command_help(command)};
    CheckCommand c;
    parse_dirs(parser, command, c);
    c.json = parser.isSet("json");
    return c;
}

Command parse_characters(const QStringList& args)
{
    const std::string command = "characters";
    QCommandLineParser parser;
    add_options(parser, characters_options());
    parse_or_throw(parser, command, args);
    if (parser.isSet("help"))
        return ShowText{command_help(command)};
    CharactersCommand c;
    parse_dirs(parser, command, c);
    c.rebuild = parser.isSet("rebuild");
    c.out_file = parser.value("output").toStdString();
    // Asks whether -o was given, not whether its value is empty, so an empty -o beside --rebuild
    // is a conflict too.
    if (c.rebuild && parser.isSet("output"))
        throw UsageError("-o FILE and --rebuild cannot be used together", command);
    // Without --rebuild a file is required; a missing -o and an empty one both end here.
    if (!c.rebuild && c.out_file.empty())
        throw UsageError("the output file is missing (-o FILE, or --rebuild)", command);
    // Refused rather than ignored, so that nobody expects --force to change what --rebuild does.
    if (c.rebuild && parser.isSet("force"))
        throw UsageError("--force goes with -o FILE", command);
    c.force = parser.isSet("force");
    c.quiet = parser.isSet("quiet");
    return c;
}

// A limit as messages show it: whole numbers in full (3600000, not 3.6e+06).
QString limit_text(double v)
{
    // Below 1e15 a whole double is exact and fits a qint64, so the cast loses nothing: the limit
    // 1e6 of --stop-speed prints as 1000000. Fractions and larger values get up to ten significant
    // digits.
    return v == std::floor(v) && std::fabs(v) < 1e15 ? QString::number(static_cast<qint64>(v))
                                                     : QString::number(v, 'g', 10);
}

// A number within [min, max] (above min when `above_min`), any decimals.
double number_in(const std::string& command, const QString& option, const QString& text, double min, double max,
                 bool above_min = false)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // With above_min the lower limit itself is refused: a cut-off of 0 fails, while a pause of 0
    // ms is accepted. The isfinite test is needed for NaN, which would pass all the comparisons.
    if (!ok || !std::isfinite(v) || v > max || (above_min ? v <= min : v < min))
        bad_value(command, option,
                  QStringLiteral("a number %1 %2 to %3").arg(above_min ? "above" : "from", limit_text(min), limit_text(max)),
                  text);
    return v;
}

Command parse_measures(const QStringList& args)
{
    namespace kin = encoder::kinematics;
    const std::string command = "measures";
    QCommandLineParser parser;
    add_options(parser, measures_options());
    parse_or_throw(parser, command, args);
    if (parser.isSet("help"))
        return ShowText{command_help(command)};
    MeasuresCommand c;
    parse_dirs(parser, command, c);
    c.out_file = parser.value("output").toStdString();
    if (c.out_file.empty())
        throw UsageError("the output file is missing (-o FILE)", command);
    if (parser.isSet("level")) {
        // Spaces around the level are dropped before the lookup, but the message quotes the value
        // as it was typed.
        const auto level = kin::level_from_name(parser.value("level").trimmed().toStdString());
        if (!level)
            bad_value(command, "level", QStringLiteral("stroke, character or trial"), parser.value("level"));
        c.level = *level;
    }
    kin::Parameters& p = c.parameters;
    // The rate must be read before the cut-off, whose upper limit is a share of p.rate. The order
    // on the command line does not matter, since both are read from the finished parser.
    if (parser.isSet("rate"))
        p.rate = number_in(command, "rate", parser.value("rate"), kin::kMinRate, kin::kMaxRate);
    if (parser.isSet("cutoff")) {
        // The limit follows the rate in force, given or default. At the quarter that the help
        // names, a rate of 100 allows a cut-off up to 25 Hz; 0 itself is refused.
        p.cutoff = number_in(command, "cutoff", parser.value("cutoff"), 0, kin::kMaxCutoffShare * p.rate, true);
    } else if (p.cutoff > kin::kMaxCutoffShare * p.rate) {
        // Covers a low --rate without --cutoff: the default cut-off could then lie above the
        // limit, though the user never typed it. Were the default 10 Hz, a rate under 40 would end
        // here. The message therefore blames --rate, and the default is not lowered silently.
        throw UsageError("--rate " + fmt(p.rate, true) + " is too low for the default cut-off of " +
                             fmt(p.cutoff, true) + " Hz: the rate must be at least four times the cut-off",
                         command);
    }
    if (parser.isSet("pause-ms"))
        p.pause_ms = number_in(command, "pause-ms", parser.value("pause-ms"), 0, kin::kMaxPauseMs);
    if (parser.isSet("stop-speed"))
        p.stop_speed = number_in(command, "stop-speed", parser.value("stop-speed"), 0, 1e6);
    if (parser.isSet("stop-ms"))
        p.stop_ms = number_in(command, "stop-ms", parser.value("stop-ms"), 0, kin::kMaxPauseMs);
    // Only recorded here. Whether the output file exists already is not looked up while parsing.
    c.force = parser.isSet("force");
    c.quiet = parser.isSet("quiet");
    return c;
}

} // namespace

std::string tool_help()
{
    // The commands are listed by hand, so a new one needs a line here, a branch in command_help
    // and two places in parse_command_line.
    return std::string("Usage: ") + kToolName +
           " COMMAND [OPTIONS] DIR...\n"
           "\n"
           "Plots, checks and tabulates handwriting sessions from the command line, with the\n"
           "same code and the same results as the suite's windows. It needs no display, so it\n"
           "runs over ssh and in scripts.\n"
           "\n"
           "Commands:\n"
           "  plot        write one PDF per coded results folder, as the plotter does\n"
           "  check       load session folders with the suite's readers and report every\n"
           "              problem with its file and line\n"
           "  characters  compute the characters tables of coded results folders: one long\n"
           "              table for R or pandas, or each folder's own characters.csv\n"
           "  measures    kinematic measures (timing, speed, jerk, pressure, pauses) per\n"
           "              stroke, character or trial of coded results folders, in one table\n"
           "\n"
           "Options:\n"
           "  -h, --help  show this help (COMMAND --help: the command's options)\n"
           "  --version   show the version\n"
           "\n"
           "Examples:\n"
           "  penvora-batch plot study/coded --children -o study/pdfs\n"
           "  penvora-batch check study/raw/subj01 study/coded/subj01\n"
           "  penvora-batch characters study/coded --children -o characters.csv\n"
           "  penvora-batch measures study/coded --children --level character -o measures.csv\n"
           "\n" +
           kExitStatus;
}

std::string command_help(const std::string& command)
{
    // A std::string rather than the bare pointer, so that the + chains below join strings; two
    // character pointers cannot be added.
    const std::string tool = kToolName;
    if (command == "plot")
        return "Usage: " + tool + " plot DIR... -o OUTDIR [OPTIONS]\n"
               "\n"
               "Writes one PDF per coded results folder into OUTDIR: the file the plotter's dialog\n"
               "writes with the same settings, named after the folder (folders of the same name\n"
               "get their parent folders' names too). Prints one line per dataset as it ends,\n"
               "and a progress bar on standard error when that is a terminal.\n"
               "\n"
               "Options:\n" +
               options_text(plot_options()) +
               "\n"
               "Environment: SOURCE_DATE_EPOCH, when set, is the creation date the PDFs record\n"
               "(seconds since 1970), so that plotting the same data again gives the same bytes.\n"
               "\n"
               "Examples:\n"
               "  " + tool + " plot examples/subj01 examples/subj02 -o pdfs\n"
               "  " + tool + " plot study --recursive -o pdfs --gaps=1500 --title '{stimulus}: {response}'\n"
               "\n" +
               kExitStatus;
    // The option list in each of these texts is generated from the command's table; the prose
    // around it is fixed and has to be kept in step with the behaviour by hand.
    if (command == "check")
        return "Usage: " + tool + " check DIR... [OPTIONS]\n"
               "\n"
               "Loads each folder with the suite's readers (a coded results folder or a raw\n"
               "session folder, told apart by its files) and reports every problem on a line of\n"
               "its own, as FILE:LINE: error|warning: MESSAGE, then a line per folder and a\n"
               "summary. A folder that loads cleanly says so. Exit status 1 when any folder has\n"
               "an error. For a raw session folder a line per trial tells how it was sampled:\n"
               "samples, median interval and rate, repeated times, the largest gap while the\n"
               "pen touched, and lost packets where the recorder noted them.\n"
               "\n"
               "Options:\n" +
               options_text(check_options()) +
               "\n"
               "Example:\n"
               "  " + tool + " check study --recursive --json > report.json\n"
               "\n" +
               kExitStatus;
    if (command == "characters")
        return "Usage: " + tool + " characters DIR... (-o FILE | --rebuild) [OPTIONS]\n"
               "\n"
               "Computes the characters table of each coded results folder from its other files,\n"
               "with the coder's joins (extending characters) as its characters.csv records them.\n"
               "With -o, the rows of the trials coded \"OK\" go into one long table whose first\n"
               "column, session, names the folder (folders of the same name get their parent\n"
               "folders' names too), ready for R or pandas; the folders' own files are left alone.\n"
               "With --rebuild, each folder's characters.csv is rewritten instead, with the rows\n"
               "of every trial as the encoder writes them; a table the encoder wrote and nothing\n"
               "changed since comes out byte for byte the same. The old table is first kept as\n"
               "characters.csv.bak. A folder whose table holds what its other files cannot give\n"
               "again (rows of trials no longer in trials.csv, letters or joins that differ) is\n"
               "refused with the lines concerned, and nothing is written there. Files are\n"
               "written whole or not at all.\n"
               "\n"
               "Options:\n" +
               options_text(characters_options()) +
               "\n"
               "Examples:\n"
               "  " + tool + " characters study/coded --children -o characters.csv\n"
               "  " + tool + " characters study/coded/subj01 --rebuild\n"
               "\n" +
               kExitStatus;
    if (command == "measures")
        return "Usage: " + tool + " measures DIR... -o FILE [OPTIONS]\n"
               "\n"
               "Measures how the pen moved in the trials coded \"OK\" of coded results folders and\n"
               "writes one table: a row per stroke, character or trial, behind the columns\n"
               "session (the folder, named as for characters), trial_id, sub_trial_num and, as\n"
               "they apply, char_num and stroke_num. Each stroke's samples are resampled to a\n"
               "uniform rate, low-pass filtered forward and backward (Butterworth, order 4) and\n"
               "differentiated by central differences. Positions are tablet units, times\n"
               "seconds; a value that cannot be computed is an empty cell. A trial that cannot\n"
               "be read or measured is reported and left out (exit status 1); the rest is\n"
               "written. The table is written whole or not at all. docs/measures.md gives\n"
               "every formula.\n"
               "\n"
               "Options:\n" +
               options_text(measures_options()) +
               "\n"
               "Examples:\n"
               "  " + tool + " measures study/coded --children -o strokes.csv\n"
               "  " + tool + " measures study/coded/subj01 --level trial --pause-ms 2000 -o trials.csv\n"
               "\n" +
               kExitStatus;
    // Any other name gets the general help. The callers in this code pass only the four names
    // handled above.
    return tool_help();
}

Command parse_command_line(const QStringList& args)
{
    // Thrown without a command, as for an unknown one below, because none is known at this point.
    if (args.isEmpty())
        throw UsageError("no command given");
    const QString first = args.first();
    const QStringList rest = args.mid(1);
    // Only the first argument is looked at here. A --help further on belongs to the command and is
    // answered by its parse function.
    if (first == QLatin1String("-h") || first == QLatin1String("--help"))
        return ShowText{tool_help()};
    if (first == QLatin1String("--version"))
        return ShowText{version_text()};
    if (first == QLatin1String("help")) {
        if (rest.isEmpty())
            return ShowText{tool_help()};
        // "help plot" gives the same text as "plot --help". Arguments after the command's name are
        // ignored.
        const std::string command = rest.first().toStdString();
        // Checked here because command_help would answer an unknown name with the general help
        // instead of an error.
        if (command != "plot" && command != "check" && command != "characters" && command != "measures")
            throw UsageError("unknown command \"" + command + "\"");
        return ShowText{command_help(command)};
    }
    // The command's name is left out of `rest`; otherwise it would be taken for the first folder.
    if (first == QLatin1String("plot"))
        return parse_plot(rest);
    if (first == QLatin1String("check"))
        return parse_check(rest);
    if (first == QLatin1String("characters"))
        return parse_characters(rest);
    if (first == QLatin1String("measures"))
        return parse_measures(rest);
    // An option placed before the command ends here too: "--json check DIR" is reported as the
    // unknown command "--json". Names must match exactly, in lower case and without abbreviation.
    throw UsageError("unknown command \"" + first.toStdString() + "\"");
}

} // namespace penvora::batch
