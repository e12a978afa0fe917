/*
 * Checks a destination, lets a job write to a temporary file beside it and renames that file into
 * place. OutputFile checks the target when constructed and again in commit, and its destructor
 * removes the temporary file if no commit succeeded. write_file runs the whole sequence for bytes
 * already in memory. System errors are sorted into an OutputProblem, which carries both a category
 * and the system's words.
 */
#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

namespace tarvik::files {

namespace fs = std::filesystem;

namespace {

// Ten random lowercase hexadecimal digits from the operating system's random source.
std::string _random_hex() {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::random_device source;
    std::string text;
    for (int i = 0; i < 10; ++i) text += DIGITS[source() % 16];
    return text;
}

// The first `bytes` bytes of UTF-8 `text`, or fewer so that no character is cut in two.
std::string _utf8_prefix(const std::string& text, std::size_t bytes) {
    // Returning early here keeps text[bytes] in range below. The loop steps back while the first
    // byte to be dropped is a continuation byte: cutting "aé" (3 bytes) at 2 would split the é, so
    // bytes falls to 1 and "a" is left.
    if (bytes >= text.size()) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

// ".<stem>.<job>-<random><extension>", built by appending: GCC 12 at -O3 reports a false overlap
// (-Wrestrict) for a chain of string concatenations that starts from a literal.
fs::path _temporary_name(const fs::path& target, std::string_view job) {
    std::string tail = ".";
    tail += job;
    tail += '-';
    tail += _random_hex();
    tail += target.extension().string();
    // The extra 1 is the leading dot. For job "export" and ".mp4" the tail is 22 bytes, leaving
    // 232 for the stem. The comparison avoids unsigned wrap-around when the tail alone is too
    // long.
    const std::size_t room = MAX_NAME_BYTES > tail.size() + 1 ? MAX_NAME_BYTES - tail.size() - 1 : 0;
    std::string name = ".";
    name += _utf8_prefix(target.stem().string(), room);
    name += tail;
    // Staying in the target's folder keeps the later rename on one file system, where it replaces
    // the target in one step.
    return target.parent_path() / name;
}

// The same path once made absolute and its links resolved, as far as they exist.
fs::path _resolved(const fs::path& path) {
    // The error_code overloads report failure without throwing, so an unresolvable path falls back
    // to a plainer form that can still be compared.
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return path;
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

// Takes the error number by value because building the message could change errno.
[[noreturn]] void _throw_errno(const fs::path& target, int error_number) {
    throw OutputError(problem_of_errno(error_number), target, std::strerror(error_number));
}

}  // namespace

// The base class is initialised first, so the message is built before target and detail are moved
// into the members.
OutputError::OutputError(OutputProblem problem, fs::path target, std::string detail)
    : std::runtime_error("Cannot write \"" + target.string() + "\": " + english_reason(problem, detail)),
      problem_(problem),
      target_(std::move(target)),
      detail_(std::move(detail)) {}

OutputProblem problem_of_errno(int error_number) {
    switch (error_number) {
        case ENOENT:
        case ENOTDIR:
            return OutputProblem::missing_folder;
        case EACCES:
        case EPERM:
        case EROFS:
            return OutputProblem::not_writable;
        case EISDIR:
            return OutputProblem::is_folder;
        case ENAMETOOLONG:
            return OutputProblem::name_too_long;
        case ENOSPC:
        case EDQUOT:
            return OutputProblem::no_space;
        default:
            return OutputProblem::other;
    }
}

// detail appears only for not_writable and other; for is_input it holds a path that the message
// leaves out.
std::string english_reason(OutputProblem problem, const std::string& detail) {
    switch (problem) {
        case OutputProblem::missing_folder:
            return "the folder does not exist";
        case OutputProblem::not_writable:
            return "the folder cannot be written to" + (detail.empty() ? std::string() : " (" + detail + ")");
        case OutputProblem::is_folder:
            return "a folder has that name";
        case OutputProblem::not_regular:
            return "it is not a regular file (a device, a pipe or the like)";
        case OutputProblem::is_input:
            return "it is one of the job's own input files";
        case OutputProblem::name_too_long:
            return "the file name is too long";
        case OutputProblem::no_space:
            return "there is no space left on the disk";
        case OutputProblem::other:
            break;
    }
    return detail;
}

void check_output(const fs::path& target, const std::vector<fs::path>& inputs) {
    struct stat out {};
    if (::stat(target.c_str(), &out) == 0) {
        if (S_ISDIR(out.st_mode)) throw OutputError(OutputProblem::is_folder, target);
        if (!S_ISREG(out.st_mode)) throw OutputError(OutputProblem::not_regular, target);
        // Device and inode numbers reveal an input reached through a hard link or another spelling
        // of its path. An input that cannot be examined is passed over here.
        for (const fs::path& input : inputs) {
            struct stat in {};
            if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
                throw OutputError(OutputProblem::is_input, target, input.string());
        }
    } else if (errno == ENOENT) {
        // A dangling link is replaced by the rename; its folder must still be there.
        struct stat folder {};
        // A bare name such as "out.png" has an empty parent, which stat would reject, so the
        // current folder is used.
        const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
        if (::stat(parent.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
            throw OutputError(OutputProblem::missing_folder, target);
    } else {
        _throw_errno(target, errno);
    }
    // Comparing paths also covers a target or an input that does not exist yet and so has no inode
    // to compare.
    const fs::path resolved = _resolved(target);
    for (const fs::path& input : inputs)
        if (_resolved(input) == resolved) throw OutputError(OutputProblem::is_input, target, input.string());
}

OutputFile::OutputFile(fs::path target, std::string_view job, std::vector<fs::path> inputs)
    : target_(std::move(target)), inputs_(std::move(inputs)) {
    // Checking comes before creating, so a refused target leaves no temporary file. The destructor
    // does not run when a constructor throws, so nothing may fail after the open succeeds.
    check_output(target_, inputs_);
    temporary_ = _temporary_name(target_, job);
    // O_EXCL makes the open fail if the name is already taken, so another job's file is never
    // reused. The umask narrows the 0666 mode.
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) _throw_errno(target_, errno);
    ::close(fd);
}

OutputFile::~OutputFile() {
    if (!committed_) ::unlink(temporary_.c_str());
}

void OutputFile::commit() {
    // What stands at the path may have changed while the job ran.
    check_output(target_, inputs_);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) _throw_errno(target_, errno);
    // Set only after the rename succeeds; until then the destructor still deletes the temporary
    // file.
    committed_ = true;
}

void write_file(const fs::path& target, std::string_view bytes, std::string_view job,
                const std::vector<fs::path>& inputs) {
    OutputFile output(target, job, inputs);
    std::FILE* file = std::fopen(output.path().c_str(), "wb");
    if (!file) _throw_errno(target, errno);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved because fclose may overwrite errno.
    const int write_error = errno;
    // fclose comes first in the condition, so the file is closed even after a short write. It also
    // flushes the buffer, so a full disk may show only here.
    if (std::fclose(file) != 0 || !written) _throw_errno(target, written ? errno : write_error);
    // Must follow the close, or the rename could publish a file whose last bytes are still
    // buffered.
    output.commit();
}

}  // namespace tarvik::files
