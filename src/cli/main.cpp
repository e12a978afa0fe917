// tarvik-render: the headless tool for scripts, tests and benchmarks.
// Exit status 0 on success; 1 with the error's message on stderr on failure; 2 on bad usage.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/command.h"
#include "media/media_error.h"

namespace tarvik::cli {

// The map is built on the first call, so registration objects in other source files can use it
// whatever order their static initialisers run in.
std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> registry;
    return registry;
}

CommandRegistration::CommandRegistration(const std::string& name, Command command) {
    // emplace keeps the existing entry, so a second registration under the same name has no
    // effect.
    commands().emplace(name, std::move(command));
}

}  // namespace tarvik::cli

namespace {

void print_usage() {
    std::fputs("usage:\n", stderr);
    for (const auto& [name, command] : tarvik::cli::commands())
        std::fprintf(stderr, "  tarvik-render %s\n", command.usage.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvik::cli;
    if (argc < 2) {
        print_usage();
        return 2;
    }
    // Wrapping the literals in std::string compares text rather than pointers.
    const std::string name =
        argv[1] == std::string("--help") || argv[1] == std::string("-h") ? "help" : argv[1];
    const auto found = commands().find(name);
    if (found == commands().end()) {
        std::fprintf(stderr, "tarvik-render: unknown command '%s'\n", argv[1]);
        print_usage();
        return 2;
    }
    // Drops the program and command names; argc is at least 2 here, so the range is valid and may
    // be empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    // The UsageError handler stands before the general one, so bad arguments give status 2 with
    // the usage list.
    try {
        return found->second.run(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tarvik-render %s: %s\n", name.c_str(), e.what());
        print_usage();
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", tarvik::media::reported_message(e));
        return 1;
    }
}
