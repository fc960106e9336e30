/*
 * Runs one command line and returns its exit status: run finds the command in a table, parse
 * checks the words against that entry, and the entry's body does the work, with results on out and
 * complaints on err. cost, replay and plot each build a BangedObject, which bangs the module on
 * two sample files and keeps its console lines, faults and walk; they ask its report before using
 * any of these. check hands its files to checkTakes instead. The module and its host are state
 * shared by the whole process, so runs must follow one another and not overlap.
 */
#include "tool.h"

#include "check.h"
#include "grid_svg.h"
#include "host_stub.h"
#include "one_line.h"
#include "value_stream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

#ifndef KALVERN_VERSION
#define KALVERN_VERSION "unknown"
#endif

namespace tool
{
namespace
{

/* The examples a bang reads when nothing says otherwise: the paths the
 * module was built with, taken before anything can point them elsewhere. */
const char *const builtInFile1 = klvSampleFile1;
// Both keep the pointer and not a copy of the text. That is enough, as ExamplePaths swaps the
// module's pointers and leaves the strings they led to alone.
const char *const builtInFile2 = klvSampleFile2;

// An option here takes a value; there are no bare switches. Whichever spelling was typed, parse
// stores the value under longName.
struct Option
{
    const char *longName;  /* "--examples" */
    const char *shortName; /* "-o", or null */
    const char *valueName; /* "DIR" */
    bool required;
};

struct Arguments
{
    std::vector<std::string> files;
    std::map<std::string, std::string> options; /* by long name */
};

// One entry of the commands table. body runs only after parse has passed the line, so it may index
// args.files as far as the names in files go, and fetch a required option without looking for it
// first.
struct Command
{
    const char *name;
    std::vector<const char *> files; /* names of the file arguments */
    std::vector<Option> options;
    std::string (*help)();
    int (*body)(const Arguments &, FILE *out, FILE *err);
    bool moreFiles = false; /* the last file argument may repeat */
};

/* Everything a command reports about its own run goes through here: one
 * line on err, led by the command's name. */
class Messages
{
  public:
    Messages(FILE *err, std::string command)
        : err(err), command(std::move(command))
    {
    }

    /* control characters (of a file name, say) are escaped, so that each
     * message stays one line */
    void say(const std::string &text) const
    {
        std::fprintf(err, "%s: %s\n", command.c_str(), oneLine(text).c_str());
    }

    // Returns the status as well, so that a caller can complain and leave in one statement.
    int badUse(const std::string &text) const
    {
        say(text + " (see " + command + " --help)");
        return exitBadUse;
    }

  private:
    FILE *err;
    std::string command;
};

// Sorts the words after the command's name into args. True means go on: either help is set and
// args is still empty, or files and options fit the command. False means that one complaint has
// been said and status holds the exit status; the first fault ends the parse.
bool parse(const Command &command, int argc, const char *const *argv,
           const Messages &messages, Arguments &args, bool &help, int &status)
{
    /* asking for help wins over anything else on the line */
    for (int k = 0; k < argc && std::strcmp(argv[k], "--") != 0; k++)
        if (!std::strcmp(argv[k], "--help") || !std::strcmp(argv[k], "-h"))
        {
            // The scan does not know which words are option values, so plot a.txt b.txt -o --help
            // prints the help too.
            help = true;
            return true;
        }
    bool optionsEnd = false;
    for (int k = 0; k < argc; k++)
    {
        const std::string word = argv[k];
        if (!optionsEnd && word == "--")
        {
            optionsEnd = true;
            continue;
        }
        /* a lone "-" is a file name like any other: it is never stdin */
        if (optionsEnd || word.size() < 2 || word[0] != '-')
        {
            args.files.push_back(word);
            continue;
        }
        // Only a long option is split at its first equals sign: --examples=dir has it at 10, so
        // the value starts at 11. -o=x stays whole and is refused as unknown. With npos, substr
        // takes the full word.
        const size_t equals =
            word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
        const std::string name = word.substr(0, equals);
        const Option *option = nullptr;
        for (const Option &o : command.options)
            if (name == o.longName || (o.shortName && name == o.shortName))
                option = &o;
        if (!option)
        {
            status = messages.badUse("unknown option " + name);
            return false;
        }
        // The long name is the key, so -o x.svg --output y.svg counts as given twice too.
        if (args.options.count(option->longName))
        {
            status = messages.badUse(std::string("option ") + option->longName +
                                     " given twice");
            return false;
        }
        // The next word is taken as it stands, even if it starts with a dash, and ++k keeps the
        // loop from reading it again. A value that stays empty, after --examples= or at the end of
        // the line, is refused.
        std::string value;
        if (equals != std::string::npos)
            value = word.substr(equals + 1);
        else if (k + 1 < argc)
            value = argv[++k];
        if (value.empty())
        {
            status = messages.badUse("option " + name + " needs a value " +
                                     option->valueName);
            return false;
        }
        args.options[option->longName] = value;
    }
    for (const Option &o : command.options)
        if (o.required && !args.options.count(o.longName))
        {
            status = messages.badUse(std::string("missing option ") +
                                     (o.shortName ? o.shortName : o.longName) +
                                     " " + o.valueName);
            return false;
        }
    // The number of files given is also the index of the first missing one: after cost a.txt it is
    // 1, which names B.txt.
    if (args.files.size() < command.files.size())
    {
        status = messages.badUse(std::string("missing argument ") +
                                 command.files[args.files.size()]);
        return false;
    }
    if (!command.moreFiles && args.files.size() > command.files.size())
    {
        status = messages.badUse("unexpected argument " +
                                 args.files[command.files.size()]);
        return false;
    }
    return true;
}

/* Points the module's two example paths elsewhere for one run and back to
 * where the module was built to look afterwards. */
class ExamplePaths
{
  public:
    ExamplePaths(const std::string &one, const std::string &two)
        : one(one), two(two)
    {
        // The pointers must lead into the members, which live as long as this object; the
        // parameters of the same name may be temporaries.
        klvSampleFile1 = this->one.c_str();
        klvSampleFile2 = this->two.c_str();
    }
    // Goes back to the built-in paths and not to those found on construction, so two of these must
    // not be alive at once.
    ~ExamplePaths()
    {
        klvSampleFile1 = builtInFile1;
        klvSampleFile2 = builtInFile2;
    }
    ExamplePaths(const ExamplePaths &) = delete;
    ExamplePaths &operator=(const ExamplePaths &) = delete;

  private:
    std::string one, two;
};

/* The module's own words without its name: the tool puts its own first. */
std::string withoutName(const std::string &text)
{
    const std::string name = "kalvern: ";
    return text.rfind(name, 0) == 0 ? text.substr(name.size()) : text;
}

/* A fresh [kalvern] in a freshly loaded module, after one bang that read
 * the two example files: what Pd holds after the same bang. */
class BangedObject
{
  public:
    // What an earlier run left is cleared and capture is switched on before the bang, so shown and
    // faults hold this run's lines only. Both are filled before the console is cleared again.
    BangedObject(const std::string &file1, const std::string &file2)
    {
        host::loadModule();
        host::resetModuleState();
        host::setEcho(nullptr);
        host::setCapture(true);
        host::clearConsole();
        // Lives until the constructor ends, so the paths are redirected only while the object is
        // made and banged; a stream played later finds the built-in ones.
        const ExamplePaths paths(file1, file2);
        object = host::create();
        banged = host::bang(object);
        shown = host::transcript();
        // Pd's levels count up from the most serious, so this keeps errors and anything worse.
        for (const host::ConsoleLine &line : host::console())
            if (line.level <= PD_ERROR)
                faults.push_back(withoutName(line.text));
        host::clearConsole();
        /* the walk over the grid the bang built: the total it filed */
        exactTotal = klvWalkGrid(object->stepCosts, walk, &cells);
    }
    ~BangedObject()
    {
        host::destroy(object);
    }
    BangedObject(const BangedObject &) = delete;
    BangedObject &operator=(const BangedObject &) = delete;

    /* Tells every fault; false when a file could not be read. */
    bool report(const Messages &messages) const
    {
        for (const std::string &text : faults)
            messages.say(text);
        if (!banged)
        {
            messages.say("the module takes no bang");
            return false;
        }
        return faults.empty();
    }

    /* The exact total, as the bang's "saveValue: ..." line shows it. */
    std::string total() const
    {
        // %f writes a double out in full. The largest has 309 digits before the point, so with
        // sign, point, six decimals and the closing NUL it needs 318 characters.
        char number[512];
        std::snprintf(number, sizeof number, "%f", exactTotal);
        return number;
    }

    t_kalvern *object = nullptr;
    bool banged = false;
    std::vector<std::string> shown;  /* the console as Pd shows it */
    std::vector<std::string> faults; /* its error lines */
    double exactTotal = 0;
    // Has no initialiser: read no further than the number of entries in cells.
    KlvWalkCell walk[KLV_LONGEST_WALK];
    int cells = 0;
};

// Output is buffered, so a full disk may show only at the flush, while ferror catches a write that
// failed earlier. Without this a command could lose its output and still return exitDone.
int finish(FILE *out, const Messages &messages)
{
    if (std::fflush(out) != 0 || std::ferror(out))
    {
        messages.say(std::string("can't write the output: ") +
                     std::strerror(errno));
        return exitFileFault;
    }
    return exitDone;
}

std::string costHelp()
{
    return R"(usage: kalvern-tool cost A.txt B.txt

Prints the least-cost path total between two sample files: the number a
bang posts as "saveValue: least cost path is ..." when A.txt is the
object's first example file and B.txt its second.

The files are read as the object reads them: one number per line; a blank
line, or one that does not start with a number, gives 0; a line is read in
pieces of at most 255 characters; only the first 200 samples count, and
samples that a short file does not reach are 0.  Sample 0 (the first line)
takes no part.  Rows follow A.txt and columns B.txt: swapping the two files
can change the total.
)";
}

int cost(const Arguments &args, FILE *out, FILE *err)
{
    const Messages messages(err, "kalvern-tool cost");
    const BangedObject run(args.files[0], args.files[1]);
    if (!run.report(messages))
        return exitFileFault;
    std::fprintf(out, "%s\n", run.total().c_str());
    return finish(out, messages);
}

std::string replayHelp()
{
    return std::string(R"(usage: kalvern-tool replay STREAM.txt [--examples DIR]

Prints the console lines that a [kalvern] object posts in Pd (run with
-stderr) for a bang followed by every value of STREAM.txt sent into its
second inlet, in order: the module's own handlers run them.

STREAM.txt holds one number per line, spelt as Pd reads numbers (12, -0.5,
.5, 1e-3; not +5, 0x10, nan or inf), and taken as Pd takes it: rounded to a
32-bit float, and inf beyond the largest (1e39).  Blank lines are skipped;
any other line, and a word longer than Pd reads (1000 characters), is
refused before anything is played.  STREAM.txt is a regular file: a folder,
FIFO or device is refused without waiting on it.

options:
  --examples DIR  the bang reads DIR/TB/input1.txt and DIR/TB/input2.txt
                  instead of the built-in examples:
                  )") +
           builtInFile1 + "\n                  " + builtInFile2 + "\n";
}

int replay(const Arguments &args, FILE *out, FILE *err)
{
    const Messages messages(err, "kalvern-tool replay");
    std::vector<float> values;
    std::string fault;
    // The whole stream is read first, so a bad line near its end is refused before the bang and
    // before anything is printed.
    if (!host::readValueStream(args.files[0], values, fault))
    {
        messages.say(fault);
        return exitFileFault;
    }
    std::string file1 = builtInFile1, file2 = builtInFile2;
    const auto examples = args.options.find("--examples");
    if (examples != args.options.end())
    {
        std::string dir = examples->second;
        // my takes/ becomes my takes, so the paths built from it, and messages that show them,
        // have one slash before TB. A lone / is left as it is.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        file1 = dir + "/TB/input1.txt";
        file2 = dir + "/TB/input2.txt";
    }
    const BangedObject run(file1, file2);
    if (!run.report(messages))
        return exitFileFault;
    // These lines were captured while run was built. They go out before the echo is switched on,
    // which keeps the console's order.
    for (const std::string &line : run.shown)
        std::fprintf(out, "%s\n", line.c_str());
    /* a long stream is echoed as it plays, not kept */
    host::setCapture(false);
    host::setEcho(out);
    host::playStream(run.object, 2, values);
    // out belongs to the caller, so the host must not keep it after the run.
    host::setEcho(nullptr);
    host::setCapture(true);
    return finish(out, messages);
}

std::string plotHelp()
{
    return R"(usage: kalvern-tool plot A.txt B.txt -o grid.svg

Writes an SVG picture of the 199 x 199 step-cost grid that a bang on the
two sample files builds (read as kalvern-tool cost reads them).  Rows follow
A.txt and columns B.txt: cell [r][c] is sample r+1 of A.txt against sample
c+1 of B.txt.  Each cell is coloured by the least of its three step costs
(left, up, diagonal), which is what the walk adds when it passes there, on
a log scale; the greedy walk from the last cell back to the origin is drawn
over it, and the total stands in the title.

options:
  -o, --output FILE  where the SVG goes (required); a file already there is
                     replaced, unless it is one of the two sample files
)";
}

/* True when both names lead to one existing file. */
bool sameFile(const std::string &one, const std::string &two)
{
    // stat follows links, so a symbolic or hard link to a sample is caught as well. If either name
    // can't be looked up the answer is false: a new picture has no file yet, and a missing sample
    // is reported after the bang.
    struct stat a, b;
    return stat(one.c_str(), &a) == 0 && stat(two.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/* Opens the picture's file, made or emptied: a regular file only.  A
 * folder, FIFO, socket or device is refused as the reader refuses them as
 * input, without waiting: an open of a FIFO with no reader never returns,
 * so the open does not block, and what it opened is looked at before it is
 * emptied. */
FILE *openPicture(const std::string &path, std::string &refusal)
{
    struct stat status;
    const auto irregular = [&refusal](const struct stat &found) {
        if (S_ISREG(found.st_mode))
            return false;
        refusal = S_ISDIR(found.st_mode) ? std::strerror(EISDIR)
                                         : "Not a regular file";
        return true;
    };
    // Looked at by name first: under O_NONBLOCK, opening a FIFO with no reader for writing fails
    // with ENXIO, a less plain message than the one given here. If stat fails, open decides: it
    // makes the file or says why it can't.
    if (stat(path.c_str(), &status) == 0 && irregular(status))
        return nullptr;
    // O_TRUNC is left out so that the file keeps its contents until fstat has shown what was
    // opened.
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK, 0666);
    if (descriptor < 0)
    {
        refusal = std::strerror(errno);
        return nullptr;
    }
    FILE *file = nullptr;
    // The name may lead to something else by now, so the open descriptor itself is checked.
    if (fstat(descriptor, &status) != 0)
        refusal = std::strerror(errno);
    else if (!irregular(status) && (ftruncate(descriptor, 0) != 0 ||
                                    !(file = fdopen(descriptor, "wb"))))
        refusal = std::strerror(errno);
    // Once fdopen succeeds, the stream owns the descriptor and fclose will close it. On failure it
    // is still ours. refusal already holds its own text, so close may change errno.
    if (!file)
        close(descriptor);
    return file;
}

int plot(const Arguments &args, FILE *out, FILE *err)
{
    const Messages messages(err, "kalvern-tool plot");
    // at finds its key here: --output is marked required, so parse refuses a line without it.
    const std::string &path = args.options.at("--output");
    for (const std::string &input : args.files)
        if (sameFile(input, path))
            return messages.badUse("the picture would replace the sample "
                                   "file " +
                                   input);
    const BangedObject run(args.files[0], args.files[1]);
    if (!run.report(messages))
        return exitFileFault;
    const std::string svg =
        gridSvg(GridPicture{run.object->stepCosts, run.walk, run.cells,
                            run.total(), args.files[0], args.files[1]});

    // The picture is complete in memory before its file is opened, so a sample that can't be read
    // leaves an older picture untouched.
    std::string refusal;
    FILE *file = openPicture(path, refusal);
    if (!file)
    {
        messages.say("can't write " + path + ": " + refusal);
        return exitFileFault;
    }
    const bool written =
        std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    // Kept because fclose may set errno itself. fclose stands first in the next condition so that
    // it runs whether or not the write worked, and it can fail on its own when it flushes the
    // rest.
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written)
    {
        messages.say("can't write " + path + ": " +
                     std::strerror(written ? errno : writeError));
        return exitFileFault;
    }
    return finish(out, messages);
}

int check(const Arguments &args, FILE *out, FILE *err)
{
    const Messages messages(err, "kalvern-tool check");
    const int status = checkTakes(
        args.files, out, [&](const std::string &text) { messages.say(text); });
    // A report that could not be written outranks the verdict on the takes, so good takes do not
    // give exitDone when the output was lost.
    const int written = finish(out, messages);
    return written != exitDone ? written : status;
}

// The values follow the order of Command's fields. The closing true on check lets FILE repeat, so
// it takes one or more. A new command must also be named by hand in toolHelp and in run's question
// to an empty command line.
const Command commands[] = {
    {"cost", {"A.txt", "B.txt"}, {}, costHelp, cost},
    {"replay",
     {"STREAM.txt"},
     {{"--examples", nullptr, "DIR", false}},
     replayHelp,
     replay},
    {"plot",
     {"A.txt", "B.txt"},
     {{"--output", "-o", "FILE", true}},
     plotHelp,
     plot},
    {"check", {"FILE"}, {}, checkHelp, check, true},
};

std::string toolHelp()
{
    return R"(usage: kalvern-tool COMMAND [ARGUMENTS]

Runs the kalvern module's own sample reader, warp cost engine and handlers
on files, outside Pd.

commands:
  cost A.txt B.txt              the least-cost path total of two sample
                                files
  replay STREAM.txt [--examples DIR]
                                the console of a bang and a recorded
                                stream, as Pd shows it
  plot A.txt B.txt -o grid.svg  a picture of the step-cost grid and the walk
  check FILE...                 what a bang makes of each take, line by
                                line: run it on a new take

kalvern-tool COMMAND --help tells more.  Exit status: 0 done; 1 a file
can't be read or written, or is not valid (check: a take does not read as
200 clean samples); 2 a wrong command line.
)";
}

const Command *findCommand(const std::string &name)
{
    for (const Command &c : commands)
        if (name == c.name)
            return &c;
    return nullptr;
}

} // namespace

// The tool's own --help and --version count only as the first word; what follows a command's name
// goes to parse.
int run(int argc, const char *const *argv, FILE *out, FILE *err)
{
    const Messages messages(err, "kalvern-tool");
    if (argc < 2)
        return messages.badUse("which command? cost, replay, plot or check");
    const std::string first = argv[1];
    if (first == "--help" || first == "-h")
    {
        std::fputs(toolHelp().c_str(), out);
        return finish(out, messages);
    }
    if (first == "--version")
    {
        std::fputs("kalvern-tool " KALVERN_VERSION "\n", out);
        return finish(out, messages);
    }
    const Command *command = findCommand(first);
    if (!command)
        return messages.badUse("unknown command " + first);
    const Messages own(err, std::string("kalvern-tool ") + command->name);
    Arguments args;
    bool help = false;
    int status = exitDone;
    if (!parse(*command, argc - 2, argv + 2, own, args, help, status))
        return status;
    // Has to come before body, which would index files that a line asking for help may not name.
    if (help)
    {
        std::fputs(command->help().c_str(), out);
        return finish(out, own);
    }
    return command->body(args, out, err);
}

} // namespace tool
