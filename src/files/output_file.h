#pragma once
// The one way a result file reaches the user's chosen path: written under a hidden temporary name in
// the destination folder and renamed into place only once complete, never onto one of the job's own
// inputs and never onto something that is not a regular file. A job that fails or is abandoned
// leaves neither a partial file nor a damaged earlier one.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::files {

// Why a destination cannot take a job's result; each layer says it in its own words.
enum class OutputProblem {
    missing_folder,   // the destination folder does not exist
    not_writable,     // no permission, or a read-only file system
    is_folder,        // a folder stands at the chosen path
    not_regular,      // a device, a pipe or a socket stands at the chosen path
    is_input,         // the chosen path is one of the job's own input files
    name_too_long,    // the file name is longer than the file system takes
    no_space,         // the disk or the user's quota is full
    other,            // anything else; detail() has the system's words
};

class OutputError : public std::runtime_error {
  public:
    // `detail`: the system's own words (strerror) where there are any; for is_input, the input's path.
    // what() is "Cannot write \"<target>\": " and the reason in English.
    OutputError(OutputProblem problem, std::filesystem::path target, std::string detail = {});
    OutputProblem problem() const { return problem_; }
    // The user's chosen path (never the temporary one).
    const std::filesystem::path& target() const { return target_; }
    const std::string& detail() const { return detail_; }

  private:
    OutputProblem problem_;
    std::filesystem::path target_;
    std::string detail_;
};

// The problem an errno value stands for when writing a file.
OutputProblem problem_of_errno(int error_number);

// The reason in plain English, as the what() of OutputError ends: "the folder does not exist".
std::string english_reason(OutputProblem problem, const std::string& detail);

// Throws OutputError unless `target` can take a result: its folder exists and what stands at the path
// (links followed) is nothing or a regular file that is none of `inputs` (compared as the same file on
// the same device and as the same path once links are resolved).
void check_output(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs);

// Longest file name the destination's file systems take (NAME_MAX on Linux).
inline constexpr std::size_t MAX_NAME_BYTES = 255;

class OutputFile {
  public:
    // Checks `target` (check_output) and creates the hidden temporary file beside it, named "." + the
    // target's stem + "." + `job` + "-" + ten random hexadecimal digits + the target's extension; the
    // stem is shortened (at a character boundary) so that the name stays within MAX_NAME_BYTES.
    OutputFile(std::filesystem::path target, std::string_view job,
               std::vector<std::filesystem::path> inputs = {});
    // Deletes the temporary file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where the job writes (an existing empty file until it does).
    const std::filesystem::path& path() const { return temporary_; }
    const std::filesystem::path& target() const { return target_; }

    // Checks the target once more and renames the temporary file onto it. Throws OutputError.
    void commit();

  private:
    std::filesystem::path target_;
    std::vector<std::filesystem::path> inputs_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

// Writes `bytes` to `target` through an OutputFile: the whole text reaches the path, or nothing does.
void write_file(const std::filesystem::path& target, std::string_view bytes, std::string_view job,
                const std::vector<std::filesystem::path>& inputs = {});

}  // namespace tarvik::files
