#include "media/temporary_output.h"

#include <random>
#include <system_error>

namespace tarvik::media {

namespace {

// Ten random lowercase hexadecimal digits from the operating system's random source.
std::string _random_hex() {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::random_device source;
    std::string text;
    for (int i = 0; i < 10; ++i) text += DIGITS[source() % 16];
    return text;
}

// ".<stem>.<job>-<random><extension>", built by appending: GCC 12 at -O3 reports a false overlap
// (-Wrestrict) for a chain of string concatenations that starts from a literal.
std::string _hidden_name(const std::filesystem::path& output, const std::string& job,
                         const std::string& extension) {
    std::string name = ".";
    name += output.stem().string();
    name += '.';
    name += job;
    name += '-';
    name += _random_hex();
    name += extension;
    return name;
}

}  // namespace

TemporaryOutput::TemporaryOutput(const std::filesystem::path& output, const std::string& job,
                                 const std::string& extension)
    : path_(output.parent_path() / _hidden_name(output, job, extension)) {}

TemporaryOutput::~TemporaryOutput() {
    // With an error code, remove does not throw, and a file that was never created is no error.
    std::error_code ignored;
    if (!kept_) std::filesystem::remove(path_, ignored);
}

}  // namespace tarvik::media
