// Bad project files: text that is not JSON, a wrong type in each of the twelve fields, unknown keys,
// options that are not numbers, files and media in folders this user may not open, and symbolic-link
// loops under the library folder. Each row names the outcome the user gets.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/project_file.h"
#include "temp_folder.h"

namespace tarvik::models {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::read_bytes;
using testing::TempFolder;

// The message `load` fails with, or "" when it loads.
std::string _load_error(const fs::path& file) {
    try {
        load(file);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// ---- text that is not a project ----------------------------------------------------------------

struct BadText {
    const char* name;
    std::string text;
    const char* says;  // after "Invalid project file '<path>': "
};

std::ostream& operator<<(std::ostream& out, const BadText& b) {
    return out << b.name;
}

std::string _nested(int levels) {
    return "{\"effect_options\": {\"deep\": " + std::string(std::size_t(levels), '[') +
           std::string(std::size_t(levels), ']') + "}}";
}

const BadText BAD_TEXTS[] = {
    {"empty", "", "syntax error while parsing value - unexpected end of input"},
    {"unclosed_object", "{\"title\": \"a\"", "unexpected end of input; expected '}'"},
    {"trailing_text", "{} {}", "expected end of input"},
    {"single_quotes", "{'title': 'a'}", "syntax error while parsing object key"},
    {"comment", "// my project\n{}", "syntax error while parsing value"},
    {"not_a_number", "{\"width\": NaN}", "syntax error while parsing value"},
    {"invalid_utf8", "{\"title\": \"\xff\"}", "ill-formed UTF-8 byte"},
    {"array", "[{}]", "A project must be a JSON object"},
    {"number", "42", "A project must be a JSON object"},
    // A few hundred kilobytes of brackets would otherwise overflow the stack when the map is copied.
    {"nested_100000_levels", _nested(100000), "values are nested more than 100 levels deep"},
};

class BadProjectText : public ::testing::TestWithParam<BadText> {};

TEST_P(BadProjectText, FailsNamingTheFileAndTheFault) {
    const TempFolder folder;
    const fs::path file = folder.write("project.json", GetParam().text);
    const std::string message = _load_error(file);
    EXPECT_EQ(message.rfind("Invalid project file '" + file.string() + "': ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Matrix, BadProjectText, ::testing::ValuesIn(BAD_TEXTS),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ProjectText, ByteOrderMarkAndModerateNestingLoad) {
    const TempFolder folder;
    const fs::path bom = folder.write("bom.json", "\xEF\xBB\xBF{\"title\": \"Norte\"}");
    EXPECT_EQ(load(bom).title, "Norte");
    // Unknown keys may hold nested values; they survive a save and a load.
    const fs::path nested = folder.write("nested.json", _nested(90));
    const Project project = load(nested);
    save(project, folder.path() / "again.json");
    EXPECT_EQ(load(folder.path() / "again.json").effect_options.at("deep"),
              project.effect_options.at("deep"));
}

// A project file is kilobytes: one of more than 16 MiB is refused before it is parsed (a 500 MB array
// would otherwise exhaust memory), whatever it holds; 16 MiB itself still loads.
TEST(ProjectText, LargerThanAProjectFileIsRefusedUnread) {
    const TempFolder folder;
    const std::string project = "{\"title\": \"Norte\"}";
    const fs::path largest =
        folder.write("largest.json", project + std::string(MAX_PROJECT_FILE_BYTES - project.size(), ' '));
    EXPECT_EQ(load(largest).title, "Norte");
    std::string array = "{\"effect_options\": {\"big\": [0";
    while (array.size() <= MAX_PROJECT_FILE_BYTES) array += ",0";
    for (const fs::path& file : {folder.write("one_more.json", project + std::string(MAX_PROJECT_FILE_BYTES - project.size() + 1, ' ')),
                                 folder.write("big_array.json", array + "]}}")})
        EXPECT_EQ(_load_error(file),
                  "Project file '" + file.string() + "' is too large: a project file holds at most 16 MiB");
}

// ---- a wrong type in each field ----------------------------------------------------------------

// Files from other writers: a stored value of another type loads; the field falls back, and the frame
// and export judge the size and rate they are given.
struct OddType {
    const char* field;
    const char* value;     // JSON as stored
    const char* pointer;   // where to look in the record as to_dict gives it
    const char* expected;  // JSON found there
};

std::ostream& operator<<(std::ostream& out, const OddType& w) {
    return out << w.field << " = " << w.value;
}

const OddType ODD_TYPES[] = {
    {"image_path", "5", "/image_path", "null"},
    {"video_path", "true", "/video_path", "null"},
    {"audio_path", "[\"song.mp3\"]", "/audio_path", "null"},
    {"logo_path", "{\"path\": \"logo.png\"}", "/logo_path", "null"},
    {"reactor_logo_path", "0", "/reactor_logo_path", "null"},
    {"title", "5", "/title", "\"5\""},
    {"title", "null", "/title", "\"\""},
    {"artist", "null", "/artist", "\"\""},
    {"artist", "[\"Brann\", \"Vela\"]", "/artist", "\"[\\\"Brann\\\",\\\"Vela\\\"]\""},
    {"preset_id", "3", "/preset_id", "\"3\""},
    {"width", "1920.0", "/width", "1920"},
    {"width", "\"1280\"", "/width", "1280"},
    {"width", "true", "/width", "1920"},
    {"height", "1080.5", "/height", "1080"},
    {"fps", "29.97", "/fps", "29"},
    {"fps", "null", "/fps", "30"},
    {"fps", "1e3", "/fps", "1000"},
    // Past what the record holds: kept at its limit, for the frame and export to refuse.
    {"width", "-9999999999", "/width", "-2147483648"},
    {"fps", "4294967296", "/fps", "2147483647"},
    {"effect_options", "[[\"zoom\", 2]]", "/effect_options/zoom", "1.0"},
    {"effect_options", "null", "/effect_options/zoom", "1.0"},
};

class OddFieldType : public ::testing::TestWithParam<OddType> {};

TEST_P(OddFieldType, LoadsAndTheFieldFallsBack) {
    const TempFolder folder;
    const OddType& row = GetParam();
    const fs::path file = folder.write(
        "project.json", std::string("{\"zoom_note\": \"ok\", \"") + row.field + "\": " + row.value + "}");
    const Json written = to_dict(load(file));
    EXPECT_EQ(written.at(Json::json_pointer(row.pointer)), Json::parse(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Matrix, OddFieldType, ::testing::ValuesIn(ODD_TYPES), [](const auto& row) {
    return std::string(row.param.field) + "_" + std::to_string(row.index);
});

// ---- unknown keys and options that are not numbers ---------------------------------------------

TEST(UnknownKeys, OfEveryTypeAreDroppedAtTheTopAndKeptAsTheyAreInTheEffectMap) {
    const TempFolder folder;
    const Json odd = Json::parse(R"([null, true, -1, 1.5e300, "texto", [], {"a": {"b": [1]}}])");
    Json data{{"title", "Norte"}, {"effect_options", Json::object()}};
    for (std::size_t i = 0; i < odd.size(); ++i) {
        data["unknown_" + std::to_string(i)] = odd[i];
        data["effect_options"]["unknown_" + std::to_string(i)] = odd[i];
    }
    const Project project = load(folder.write("project.json", data.dump()));
    EXPECT_EQ(project.title, "Norte");
    const Json written = to_dict(project);
    EXPECT_EQ(written.size(), 12u);
    for (std::size_t i = 0; i < odd.size(); ++i)
        EXPECT_EQ(project.effect_options.at("unknown_" + std::to_string(i)), odd[i]) << i;
}

struct NotANumber {
    const char* key;
    const char* value;  // JSON as stored in the file
    const char* shown;  // the value as the message shows it
};

std::ostream& operator<<(std::ostream& out, const NotANumber& n) {
    return out << n.key << " = " << n.value;
}

const NotANumber NOT_NUMBERS[] = {
    {"zoom", "\"mucho\"", "\"mucho\""},         {"glow", "\"\"", "\"\""},
    {"spectrum_opacity", "\"0,5\"", "\"0,5\""},  // a decimal comma
    {"reactor_size", "\"0x10\"", "\"0x10\""},   {"particle_count", "null", "null"},
    {"watermark_size", "[0.1]", "[0.1]"},       {"bass_color_intensity", "{\"value\": 1}", "{\"value\":1}"},
};

class NumericOptionNotANumber : public ::testing::TestWithParam<NotANumber> {};

TEST_P(NumericOptionNotANumber, LoadsAndItsReaderFailsNamingTheKey) {
    // The file is not refused: the option fails where it is read, which is the frame.
    const TempFolder folder;
    const NotANumber& row = GetParam();
    const fs::path file = folder.write(
        "project.json", std::string("{\"effect_options\": {\"") + row.key + "\": " + row.value + "}}");
    const Project project = load(file);
    try {
        effect_number(project.effect_options, row.key, 1.0);
        FAIL() << "read as a number";
    } catch (const EffectOptionError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("Effect option '") + row.key + "' is not a number: " + row.shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, NumericOptionNotANumber, ::testing::ValuesIn(NOT_NUMBERS),
                         [](const auto& row) { return std::string(row.param.key); });

// ---- folders this user may not open ------------------------------------------------------------

// Runs `body` as a user that file permissions apply to and returns what it reports. The super-user
// passes every permission check, so it runs `body` in a child process that has become "nobody".
// Nothing when that is impossible.
std::optional<std::string> _as_ordinary_user(const fs::path& shared,
                                             const std::function<std::string()>& body) {
    if (geteuid() != 0) return body();
    // The child must be able to reach the test's folder.
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        std::string report =
            "\x01"
            "cannot drop privileges";
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 && geteuid() != 0) {
            try {
                report = body();
            } catch (const std::exception& e) {
                report = std::string(
                             "\x01"
                             "unexpected error: ") +
                         e.what();
            }
        }
        const ssize_t ignored = write(out[1], report.data(), report.size());
        (void)ignored;
        _exit(0);
    }
    close(out[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, std::size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (child < 0 || report.rfind("\x01"
                                  "cannot drop privileges",
                                  0) == 0)
        return std::nullopt;
    return report;
}

// True when this process can list a folder whose permission bits forbid everyone.
bool _permissions_are_bypassed(const fs::path& scratch) {
    const fs::path probe = scratch / "permission-probe";
    fs::create_directory(probe);
    fs::permissions(probe, fs::perms::none);
    std::error_code error;
    fs::directory_iterator listing(probe, error);
    fs::permissions(probe, fs::perms::owner_all);
    fs::remove(probe);
    return !error;
}

struct Locked {
    const char* name;
    // Sets the folder up, then returns what the ordinary user does and sees.
    std::function<std::function<std::string()>(const TempFolder&)> arrange;
    std::function<std::string(const TempFolder&)> expected;
};

std::ostream& operator<<(std::ostream& out, const Locked& l) {
    return out << l.name;
}

void _lock(const fs::path& path) {
    fs::permissions(path, fs::perms::none);
}

const Locked LOCKED[] = {
    {"project_file_in_a_locked_folder",
     [](const TempFolder& f) {
         const fs::path file = f.write("Locked/project.json", "{}");
         _lock(file.parent_path());
         return std::function<std::string()>([file] { return _load_error(file); });
     },
     [](const TempFolder& f) {
         return "Cannot read project file '" + (f.path() / "Locked/project.json").string() +
                "': Permission denied";
     }},
    {"unreadable_project_file",
     [](const TempFolder& f) {
         const fs::path file = f.write("project.json", "{}");
         _lock(file);
         return std::function<std::string()>([file] { return _load_error(file); });
     },
     [](const TempFolder& f) {
         return "Cannot read project file '" + (f.path() / "project.json").string() + "': Permission denied";
     }},
    // The media cannot be seen: the project loads with the stored path, which the frame then reports.
    {"cover_in_a_locked_folder",
     [](const TempFolder& f) {
         const fs::path cover = f.write("Tarvik Studio/Locked/cover.jpg");
         const fs::path file =
             f.write("Tarvik Studio/P/project.json", Json{{"image_path", cover.string()}}.dump());
         _lock(cover.parent_path());
         return std::function<std::string()>([file] { return load(file).image_path->string(); });
     },
     [](const TempFolder& f) { return (f.path() / "Tarvik Studio/Locked/cover.jpg").string(); }},
    // The library search passes over folders it may not open and finds the copy it can see.
    {"library_search_skips_locked_folders",
     [](const TempFolder& f) {
         f.write("Tarvik Studio/Locked/Portadas/cover.jpg");
         f.write("Tarvik Studio/Open/cover.jpg");
         const fs::path file =
             f.write("Tarvik Studio/P/project.json", Json{{"image_path", "/old/Portadas/cover.jpg"}}.dump());
         _lock(f.path() / "Tarvik Studio/Locked");
         return std::function<std::string()>([file] { return load(file).image_path->string(); });
     },
     [](const TempFolder& f) { return (f.path() / "Tarvik Studio/Open/cover.jpg").string(); }},
    // A locked library folder: no search; the project still loads with the stored path.
    {"locked_library_root",
     [](const TempFolder& f) {
         f.write("Tarvik Studio/Deep/er/cover.jpg");
         const fs::path file =
             f.write("Tarvik Studio/P/project.json", Json{{"image_path", "/old/cover.jpg"}}.dump());
         // The project file's own folder stays open; the library can be passed through but not listed.
         fs::permissions(f.path() / "Tarvik Studio", fs::perms::owner_all | fs::perms::others_exec);
         return std::function<std::string()>([file] { return load(file).image_path->string(); });
     },
     [](const TempFolder&) { return std::string("/old/cover.jpg"); }},
    // Saving where the user may not write fails and leaves the earlier file as it was.
    {"save_into_a_read_only_folder",
     [](const TempFolder& f) {
         const fs::path file = f.write("ReadOnly/project.json", "{\"title\": \"earlier\"}");
         fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
         return std::function<std::string()>([file] {
             std::string message;
             try {
                 save(Project{}, file);
             } catch (const std::exception& e) {
                 message = e.what();
             }
             const auto entries =
                 std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator());
             return message + " | " + read_bytes(file) + " | " + std::to_string(entries) + " file";
         });
     },
     [](const TempFolder& f) {
         return "Cannot write project file '" + (f.path() / "ReadOnly/project.json").string() +
                "': the folder cannot be written to (Permission denied) | {\"title\": \"earlier\"} | 1 file";
     }},
};

class LockedFolder : public ::testing::TestWithParam<Locked> {};

TEST_P(LockedFolder, GivesTheOutcomeOfAnOrdinaryUser) {
    const TempFolder folder;
    const std::function<std::string()> act = GetParam().arrange(folder);
    std::optional<std::string> seen;
    if (geteuid() != 0 && _permissions_are_bypassed(folder.path()))
        GTEST_SKIP() << "this process passes every permission check, so nothing is locked for it";
    seen = _as_ordinary_user(folder.path(), act);
    if (!seen)
        GTEST_SKIP() << "running as the super-user, which permission bits do not stop, and unable to "
                        "become an ordinary user";
    EXPECT_EQ(*seen, GetParam().expected(folder));
}

INSTANTIATE_TEST_SUITE_P(Matrix, LockedFolder, ::testing::ValuesIn(LOCKED),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- symbolic-link loops under the library -----------------------------------------------------

struct LinkLoop {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;  // link (below the temporary folder) -> target
    std::vector<const char*> files;
    const char* stored;
    const char* expected;  // below the temporary folder; null: the stored path stays
};

std::ostream& operator<<(std::ostream& out, const LinkLoop& l) {
    return out << l.name;
}

const LinkLoop LINK_LOOPS[] = {
    {"folder_link_to_an_ancestor",
     {{"Tarvik Studio/a/b/up", "../.."}, {"Tarvik Studio/a/b/c/root", "../../../.."}},
     {"Tarvik Studio/a/b/c/d/cover.jpg"},
     "/old/cover.jpg",
     "Tarvik Studio/a/b/c/d/cover.jpg"},
    {"two_folder_links_to_each_other",
     {{"Tarvik Studio/x/ping", "../y/pong"}, {"Tarvik Studio/y/pong", "../x/ping"}},
     {"Tarvik Studio/y/z/cover.jpg"},
     "/old/cover.jpg",
     "Tarvik Studio/y/z/cover.jpg"},
    // Links named like the asset that never reach a file: near the project file and in the library.
    {"self_link_named_like_the_asset",
     {{"Tarvik Studio/P/cover.jpg", "cover.jpg"}, {"Tarvik Studio/L/cover.jpg", "../L/cover.jpg"}},
     {},
     "/old/cover.jpg",
     nullptr},
    {"stored_path_through_a_loop",
     {{"Tarvik Studio/m", "n"}, {"Tarvik Studio/n", "m"}},
     {"Tarvik Studio/Portadas/cover.jpg"},
     "Tarvik Studio/m/cover.jpg",  // below the temporary folder
     "Tarvik Studio/Portadas/cover.jpg"},
};

class LibraryLinkLoop : public ::testing::TestWithParam<LinkLoop> {};

TEST_P(LibraryLinkLoop, SearchFinishesAndLoadKeepsOrRepairsThePath) {
    const TempFolder folder;
    const LinkLoop& row = GetParam();
    for (const char* file : row.files) folder.write(file);
    for (const auto& [link, target] : row.links) {
        fs::create_directories((folder.path() / link).parent_path());
        fs::create_symlink(target, folder.path() / link);
    }
    const std::string stored = row.stored[0] == '/' ? row.stored : (folder.path() / row.stored).string();
    const fs::path file = folder.write("Tarvik Studio/P/project.json", Json{{"image_path", stored}}.dump());
    const Project project = load(file);
    if (row.expected)
        EXPECT_EQ(project.image_path, fs::canonical(folder.path() / row.expected));
    else
        EXPECT_EQ(project.image_path, fs::path(stored));
}

INSTANTIATE_TEST_SUITE_P(Matrix, LibraryLinkLoop, ::testing::ValuesIn(LINK_LOOPS),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tarvik::models
