// Project files: arbitrary bytes read through load (JSON, the record's fields, repair of moved
// media), then a save / load round trip that must give back the same record.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "models/project_file.h"

namespace tarvik::fuzz {

namespace fs = std::filesystem;

// One folder per run, with a few media names for the moved-asset search to find.
const fs::path& _folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "tarvik-fuzz-project-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        for (const char* name : {"cover.png", "song.mp3", "logo.webp"}) std::ofstream(fs::path(pattern) / name) << "x";
        std::atexit([] { fs::remove_all(_folder()); });
        return fs::path(pattern);
    }();
    return folder;
}

}  // namespace tarvik::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik;
    const std::filesystem::path file = fuzz::_folder() / "input.tarvik";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                   std::streamsize(size));
    models::Project project;
    try {
        project = models::load(file);
    } catch (const std::runtime_error&) {  // every refusal of load is one, carrying its message
        return 0;
    }
    const std::filesystem::path copy = fuzz::_folder() / "copy.tarvik";
    models::save(project, copy);
    if (models::to_dict(models::load(copy)) != models::to_dict(project)) std::abort();
    return 0;
}
