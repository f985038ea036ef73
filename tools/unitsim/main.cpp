// drovamat-unitsim: plays one or several compressor units until SIGINT or SIGTERM and prints one
// line per request. Lines on standard input change knobs and faults while it runs ("help").

#include "unitsim/NetUtil.h"
#include "unitsim/Simulator.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <vector>
#include <unistd.h>

namespace
{
// Written only by onSignal and read by runUntilStopped; a volatile sig_atomic_t makes the write
// from inside the handler well defined.
volatile std::sig_atomic_t stopSignal = 0;

// Only sets the flag, so the handler stays async-signal-safe; the input loop sees the flag on its
// next pass.
void onSignal (int) { stopSignal = 1; }

// Upper bound on each wait for standard input, so a stop signal is noticed within about this many
// milliseconds even when nobody types.
constexpr int inputPollMs = 200;

// Printed after every argument error and for --help; main picks the exit code from whether an
// error text was set.
const char* const usage =
    "usage: drovamat-unitsim --unit ADDRESS[:SERIAL] [--unit ...] [options]\n"
    "  --http-port N          HTTP port of every unit (default 80)\n"
    "  --stream-port N        stream port named in /info (default 50001)\n"
    "  --interval MS          stream interval (default 100)\n"
    "  --stream-target ADDR   stream to ADDR instead of the latest HTTP peer\n"
    "  --no-stream            start with the stream off\n"
    "  --stream-on-info       stream only once /info was asked, stop when the host refuses\n"
    "  --announce ADDR        send announcements to ADDR:50001\n"
    "  --announce-interval MS (default 1000)\n"
    "  --bool-flags           override flags as true/false\n"
    "  --no-discovery         no discovery socket on port 4029\n"
    "  --quiet                no line per request\n"
    "  --fault NAME[=ARG]     for every unit; repeatable. Names:\n"
    "      silence refuse trickle[=MS] endless[=BYTES] reset status=PATH:CODE short-dinfo\n"
    "      padded-dinfo big-stream truncated not-json nul-bytes wrong-types short-entries\n"
    "      empty-entries no-blank wrong-sender=ADDR discovery-silent big-discovery\n"
    "      discovery-reply=TEXT lag=PERIODS knob-drop[=N] knob-reset[=N] knob-status=CODE[:N]\n"
    "      knob-slow=MS[:N] (takes the values, answers 200 OK after MS)\n"
    "      (the knob faults catch the next N \"/knob?\" requests, or all of them)\n";

// Shown by runCommand for "list", "help", an unknown target, and any command that applyCommand
// rejects.
const char* const commandHelp =
    "commands: fault ADDR|all NAME[=ARG] | clear ADDR|all | knob ADDR K V | override ADDR K 0|1\n"
    "          stream ADDR|all on|off | meters ADDR FIRST SECOND | meters ADDR moving | list | quit\n";

// Parses one NAME[=ARG] and merges it into faults, leaving every other field as it was, so
// repeated --fault options add up. Returns false with error set for an unknown name or a status
// fault without a colon. Numeric arguments go through std::stoi and std::stoul, which throw on
// text that is not a number; both callers catch that.
bool applyFault (unitsim::Faults& faults, const std::string& faultText, std::string& error)
{
    using unitsim::HttpDelivery;
    using unitsim::StreamForm;

    // Only the first '=' splits, so "discovery-reply=a=b" keeps "a=b" as its argument.
    const auto equals = faultText.find ('=');
    const auto name = faultText.substr (0, equals);
    // With no '=', arg is empty; for trickle and endless an empty arg keeps the interval or cap
    // already set.
    const auto arg = equals == std::string::npos ? std::string() : faultText.substr (equals + 1);

    // All delivery faults share faults.http, so only the last one given stays in effect.
    static const std::pair<const char*, HttpDelivery> deliveries[] = {
        { "silence", HttpDelivery::silence }, { "refuse", HttpDelivery::refuse }, { "trickle", HttpDelivery::trickle },
        { "endless", HttpDelivery::endless }, { "reset", HttpDelivery::reset }
    };
    // Likewise, only one stream form at a time fits in faults.stream.
    static const std::pair<const char*, StreamForm> forms[] = {
        { "big-stream", StreamForm::oversized },       { "truncated", StreamForm::truncated },
        { "not-json", StreamForm::notJson },           { "nul-bytes", StreamForm::nulBytes },
        { "wrong-types", StreamForm::wrongTypes },     { "short-entries", StreamForm::shortEntries },
        { "empty-entries", StreamForm::emptyEntries }, { "no-blank", StreamForm::noBlank }
    };

    // Names found in neither table fall through to the if-chain below.
    for (const auto& [text, delivery] : deliveries)
        if (name == text)
        {
            faults.http = delivery;
            if (delivery == HttpDelivery::trickle && ! arg.empty())
                faults.trickleIntervalMs = std::stoi (arg);
            if (delivery == HttpDelivery::endless && ! arg.empty())
                faults.endlessCapBytes = std::stoul (arg);
            return true;
        }

    for (const auto& [text, form] : forms)
        if (name == text)
        {
            faults.stream = form;
            return true;
        }

    if (name == "status")
    {
        // Splitting at the last colon lets a path hold colons: "status=/a:b:500" maps "/a:b" to
        // 500.
        const auto colon = arg.rfind (':');
        if (colon == std::string::npos)
        {
            error = "status needs PATH:CODE";
            return false;
        }
        // Giving the same path again overwrites its code.
        faults.statusPages[arg.substr (0, colon)] = std::stoi (arg.substr (colon + 1));
    }
    else if (name == "short-dinfo")
        faults.shortDinfo = true;
    else if (name == "padded-dinfo")
        faults.paddedDinfo = true;
    else if (name == "wrong-sender")
        faults.wrongSender = arg;
    else if (name == "discovery-silent")
        faults.discoverySilent = true;
    else if (name == "big-discovery")
        faults.oversizedDiscoveryReply = true;
    else if (name == "discovery-reply")
        faults.discoveryReplyText = arg;
    else if (name == "lag")
        faults.streamLagPeriods = std::stoi (arg);
    else if (name == "knob-drop" || name == "knob-reset")
    {
        faults.knobRequests = name == "knob-drop" ? unitsim::KnobRequestFault::drop : unitsim::KnobRequestFault::reset;
        // -1 means every later knob request; "knob-drop=3" catches the next three.
        faults.knobFaultsLeft = arg.empty() ? -1 : std::stoi (arg);
    }
    else if (name == "knob-slow")
    {
        // "knob-slow=400:2" means 400 ms for the next two requests. Without a colon, substr takes
        // the whole arg and the count is -1; an empty ARG makes stoi throw.
        const auto colon = arg.find (':');
        faults.knobRequests = unitsim::KnobRequestFault::slow;
        faults.knobSlowAnswerMs = std::stoi (arg.substr (0, colon));
        faults.knobFaultsLeft = colon == std::string::npos ? -1 : std::stoi (arg.substr (colon + 1));
    }
    else if (name == "knob-status")
    {
        // Same CODE[:N] split as knob-slow, e.g. "knob-status=503:1" catches one request.
        const auto colon = arg.find (':');
        faults.knobRequests = unitsim::KnobRequestFault::status;
        faults.knobFaultStatus = std::stoi (arg.substr (0, colon));
        faults.knobFaultsLeft = colon == std::string::npos ? -1 : std::stoi (arg.substr (colon + 1));
    }
    else
    {
        error = "unknown fault \"" + name + "\"";
        return false;
    }
    return true;
}

// Parsed command line: one UnitConfig per --unit, plus settings for the whole simulator.
struct Options
{
    std::vector<unitsim::UnitConfig> units;
    unitsim::SimulatorConfig simulator;
    bool quiet = false;
};

// Works in two passes. First, every option fills one shared UnitConfig no matter where it stands
// relative to --unit. Then each --unit gets a copy of it, so "--unit A --http-port 81" also gives
// A port 81. Returns false with an empty error for --help, which main treats as success.
bool parseArguments (int argc, char** argv, Options& options, std::string& error)
{
    unitsim::UnitConfig shared;
    std::vector<std::string> unitSpecs;

    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        // Takes the following argument. It throws when the option is the last one, and main
        // reports that as a bad argument.
        const auto next = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw std::invalid_argument (option + " needs a value");
            return argv[++i];
        };

        if (option == "--unit")
            unitSpecs.push_back (next());
        else if (option == "--http-port")
            shared.httpPort = std::stoi (next());
        else if (option == "--stream-port")
            shared.streamPort = std::stoi (next());
        else if (option == "--interval")
            shared.streamIntervalMs = std::stoi (next());
        else if (option == "--stream-target")
            shared.streamTarget = next();
        else if (option == "--no-stream")
            shared.streaming = false;
        else if (option == "--stream-on-info")
            shared.streamsOnceAskedForPort = true;
        else if (option == "--announce")
            shared.announceTarget = next();
        else if (option == "--announce-interval")
            shared.announceIntervalMs = std::stoi (next());
        else if (option == "--bool-flags")
            shared.flagsAsBooleans = true;
        else if (option == "--no-discovery")
            options.simulator.discovery = false;
        else if (option == "--quiet")
            options.quiet = true;
        else if (option == "--fault")
        {
            if (! applyFault (shared.faults, next(), error))
                return false;
        }
        else
        {
            // An empty error marks --help, so main prints the usage and returns 0.
            error = option == "--help" ? "" : "unknown option " + option;
            return false;
        }
    }

    if (unitSpecs.empty())
    {
        error = "no --unit given";
        return false;
    }

    for (std::size_t n = 0; n < unitSpecs.size(); ++n)
    {
        // Each unit starts from a copy of shared, so all units get the same ports, intervals and
        // faults.
        auto config = shared;
        const auto colon = unitSpecs[n].find (':');
        // substr(0, npos) keeps the whole spec when it has no colon.
        config.address = unitSpecs[n].substr (0, colon);
        char serial[32];
        // Default serials follow the position of --unit, counting from 1. The second unit gets
        // "DV00000002" even if the first one had an explicit serial.
        std::snprintf (serial, sizeof (serial), "DV%08zu", n + 1);
        config.serial = colon == std::string::npos ? std::string (serial) : unitSpecs[n].substr (colon + 1);
        options.units.push_back (config);
    }
    return true;
}

// "all" selects every unit; any other name matches by address text. An empty result means nothing
// matched.
std::vector<unitsim::Unit*> unitsNamed (unitsim::Simulator& simulator, const std::string& name)
{
    std::vector<unitsim::Unit*> result;
    for (std::size_t i = 0; i < simulator.unitCount(); ++i)
        if (name == "all" || simulator.unit (i).address() == name)
            result.push_back (&simulator.unit (i));
    return result;
}

// Returns false when the command or its argument count does not fit, which makes runCommand print
// the help. args.at and std::stoi may throw; runUntilStopped catches that.
bool applyCommand (unitsim::Unit& unit, const std::string& command, const std::vector<std::string>& args)
{
    const auto number = [&] (std::size_t i) { return std::stoi (args.at (i)); };

    if (command == "fault" && args.size() == 1)
    {
        // Starts from the unit's current faults, so a "fault" command adds one fault instead of
        // replacing them all.
        auto faults = unit.faults();
        std::string error;
        if (! applyFault (faults, args[0], error))
            std::cout << error << '\n';
        else
            unit.setFaults (faults);
    }
    else if (command == "clear")
        unit.setFaults ({});
    else if (command == "knob" && args.size() == 2)
        unit.setKnob (number (0), number (1));
    else if (command == "override" && args.size() == 2)
        unit.setOverride (number (0), number (1) != 0);
    else if (command == "stream" && args.size() == 1)
        unit.setStreaming (args[0] == "on");
    else if (command == "meters" && args.size() == 1 && args[0] == "moving")
        unit.setMetersMoving();
    else if (command == "meters" && args.size() == 2)
        unit.setMeters (number (0), number (1));
    else
        return false;
    return true;
}

// Returns false on "quit".
bool runCommand (unitsim::Simulator& simulator, const std::string& line)
{
    // Only the first two words are read here; the remaining words become args further down.
    std::istringstream words (line);
    std::string command, target;
    words >> command >> target;
    if (command.empty())
        return true;
    if (command == "quit")
        return false;

    const auto targets = unitsNamed (simulator, target);
    // A target that matches nothing also lands here, after the note, so a mistyped address shows
    // the help and the unit list instead of doing nothing.
    if (command == "list" || command == "help" || targets.empty())
    {
        if (command != "list" && command != "help")
            std::cout << "no unit \"" << target << "\"\n";
        std::cout << commandHelp;
        for (std::size_t i = 0; i < simulator.unitCount(); ++i)
        {
            auto& unit = simulator.unit (i);
            std::cout << "  " << unit.address() << "  " << unit.serial() << "  http " << unit.httpPort()
                      << "  stream " << (unit.isStreaming() ? "on" : "off") << " to " << unit.streamTarget() << '\n';
        }
        return true;
    }

    std::vector<std::string> args;
    for (std::string word; words >> word;)
        args.push_back (word);

    // Whether applyCommand accepts depends only on command and args, so either every target
    // accepts or the first one rejects. In that case the help is printed once and no unit is
    // changed.
    for (auto* unit : targets)
        if (! applyCommand (*unit, command, args))
        {
            std::cout << commandHelp;
            break;
        }
    return true;
}

// Reads standard input in chunks and runs each complete line as a command. Returns on a stop
// signal or on "quit".
void runUntilStopped (unitsim::Simulator& simulator)
{
    bool inputOpen = true;
    std::string pending;

    while (stopSignal == 0)
    {
        // After EOF or a read error, stdin is not polled again. Polling no descriptors just
        // sleeps, so the loop still checks stopSignal.
        if (! inputOpen)
        {
            ::poll (nullptr, 0, inputPollMs);
            continue;
        }

        pollfd input { STDIN_FILENO, POLLIN, 0 };
        // A timeout or an interrupted poll gives a result of zero or less, and the loop goes back
        // to test stopSignal.
        if (::poll (&input, 1, inputPollMs) <= 0)
            continue;

        char buffer[512];
        const auto got = ::read (STDIN_FILENO, buffer, sizeof (buffer));
        if (got <= 0)
        {
            inputOpen = false;
            continue;
        }
        // A read can end mid-line, so the rest waits in pending for its newline. A last line with
        // no newline before EOF is never run.
        pending.append (buffer, static_cast<std::size_t> (got));

        for (auto newline = pending.find ('\n'); newline != std::string::npos; newline = pending.find ('\n'))
        {
            const auto line = pending.substr (0, newline);
            // The line is erased before it runs, so a command that throws is not repeated.
            pending.erase (0, newline + 1);
            try
            {
                if (! runCommand (simulator, line))
                    return;
            }
            catch (const std::exception& failure)
            {
                // A bad number or a missing argument in one line is reported, and the next line
                // still runs.
                std::cout << "bad command: " << failure.what() << '\n';
            }
        }
    }
}
} // namespace

// Exit codes: 0 for --help and for a normal stop, 2 for bad arguments, 1 when setting up or
// running the simulator throws.
int main (int argc, char** argv)
{
    Options options;
    std::string error;
    try
    {
        if (! parseArguments (argc, argv, options, error))
        {
            if (! error.empty())
                std::cerr << "drovamat-unitsim: " << error << '\n';
            std::cerr << usage;
            return error.empty() ? 0 : 2;
        }
    }
    catch (const std::exception& failure)
    {
        std::cerr << "drovamat-unitsim: bad argument: " << failure.what() << '\n' << usage;
        return 2;
    }

    // The handlers are installed after parsing and before any unit starts. sa_flags stays zero (no
    // SA_RESTART), so a signal makes the waiting poll return early.
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigaction (SIGINT, &action, nullptr);
    ::sigaction (SIGTERM, &action, nullptr);

    try
    {
        unitsim::Simulator simulator (options.simulator);
        // With --quiet no observer is set; the log still gathers entries but nothing prints them.
        if (! options.quiet)
            simulator.log().setObserver ([] (const unitsim::LogEntry& entry) { std::cout << describe (entry) << std::endl; });

        for (const auto& config : options.units)
        {
            // Units are added and announced in command-line order. An exception here ends the
            // program through the catch below with code 1.
            auto& unit = simulator.addUnit (config);
            std::cout << "unit " << unit.address() << "  serial " << unit.serial() << "  http port " << unit.httpPort()
                      << "  stream port " << unit.streamPort() << std::endl;
        }

        runUntilStopped (simulator);
        // Reached both on a signal and on "quit"; the simulator is destroyed when the try block
        // ends.
        std::cout << "stopping" << std::endl;
    }
    catch (const std::exception& failure)
    {
        std::cerr << "drovamat-unitsim: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
