#pragma once
// The hidden file a media job writes before its result is renamed onto the chosen path: beside the
// output (so the rename stays on one file system), named "." + the output's stem + "." + `job` + "-" +
// ten random hexadecimal digits + `extension`, and deleted when the job ends without keeping it.

#include <filesystem>
#include <string>

namespace tarvik::media {

class TemporaryOutput {
  public:
    TemporaryOutput(const std::filesystem::path& output, const std::string& job, const std::string& extension);
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The job moved the file into place: nothing to delete.
    void keep() { kept_ = true; }

  private:
    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace tarvik::media
