#pragma once
// tarvik-render's subcommands. Each lives in its own file and registers itself with a static
// CommandRegistration, so adding a command touches no other file.

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvik::cli {

// Bad usage: main prints the message and the usage text and exits with status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Command {
    std::string usage;  // one or more lines for the usage text, without the program name
    // Receives the arguments after the subcommand's name; returns the exit status.
    // Throws UsageError for bad usage; any other exception is a failure (status 1).
    std::function<int(const std::vector<std::string>& args)> run;
};

// Commands by name, in name order.
std::map<std::string, Command>& commands();

struct CommandRegistration {
    CommandRegistration(const std::string& name, Command command);
};

}  // namespace tarvik::cli
