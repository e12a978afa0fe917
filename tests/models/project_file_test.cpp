/*
 * Checks how a project is written to JSON and read back, and how media files that have moved are
 * found again. Saving goes through to_dict and is compared byte for byte with a reference file;
 * loading goes through from_dict, which fills in defaults, applies the watermark rules and keeps
 * unknown effects. Reading from a file also repairs stored paths that no longer exist, using
 * _find_moved_asset, which looks near the project file first and then through the surrounding
 * library folder. These tests build small folder trees in a temporary folder and compare canonical
 * paths.
 */
#include "models/project_file.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "param_name.h"
#include "temp_folder.h"

namespace tarvik::models {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::read_bytes;
using testing::TempFolder;

const fs::path REFERENCE = TARVIK_TEST_DATA_DIR "/default_project.json";

// Gives the keys in stored order, so that comparing two lists also compares the order in which
// they would be written.
std::vector<std::string> keys_of(const Json& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) keys.push_back(key);
    return keys;
}

// The project that the reference file holds: a default project with a fixed seed.
Project reference_project() {
    Project project;
    project.image_path = "/música/Tarvik Studio/Portadas/portada.jpg";
    project.title = "Canción del norte — 北";
    // New projects get a seed of their own, so without a fixed one the saved bytes would differ on
    // each run.
    project.effect_options["rune_spectrum_seed"] = 123456789;
    return project;
}

TEST(ProjectFileTest, SavesTheDefaultProjectByteForByte) {
    // Two-space indent, record order, the 75 defaults in order with 1.0 and 42.0 keeping their
    // point, letters beyond ASCII as themselves, no newline at the end.
    const TempFolder folder;
    save(reference_project(), folder.path() / "project.json");
    EXPECT_EQ(read_bytes(folder.path() / "project.json"), read_bytes(REFERENCE));
}

TEST(ProjectFileTest, SaveLoadSaveGivesIdenticalBytes) {
    const TempFolder folder;
    Project project = reference_project();
    // Nothing exists at this path, and it must still come back as it was written, relative and
    // unresolved.
    project.logo_path = "relative/logo.png";
    // A key the program does not know, with nesting, an integer beside a fraction and a letter
    // beyond ASCII: each could be altered by a careless round trip.
    project.effect_options["zz_unknown"] = Json{{"nested", Json::array({1, 2.5, "três"})}};
    // An integer where a decimal is usual. It has to stay an integer, or the second file would
    // contain 2.0.
    project.effect_options["glow"] = 2;
    save(project, folder.path() / "a.json");
    save(load(folder.path() / "a.json"), folder.path() / "b.json");
    EXPECT_EQ(read_bytes(folder.path() / "a.json"), read_bytes(folder.path() / "b.json"));
    EXPECT_EQ(load(folder.path() / "b.json").effect_options.at("glow").is_number_integer(), true);
}

TEST(ProjectFileTest, SaveReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    const TempFolder folder;
    // Much longer than the project's JSON, so old bytes left at the end would show in the
    // comparison.
    const fs::path file = folder.write("project.json", std::string(100000, '#'));
    save(reference_project(), file);
    EXPECT_EQ(read_bytes(file), read_bytes(REFERENCE));
    // Counts the folder's entries: one means that only the project file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    // Saving does not create missing parent folders; it fails instead.
    EXPECT_THROW(save(reference_project(), folder.path() / "missing" / "p.json"), std::runtime_error);
}

TEST(ProjectFileTest, ToDictHasTheTwelveFieldsWithNullForAbsentPaths) {
    const Json data = to_dict(reference_project());
    // Listed in the order of writing. The lyrics path is a further field, absent here because it
    // is written only when set.
    EXPECT_EQ(keys_of(data), (std::vector<std::string>{"image_path", "video_path", "audio_path", "logo_path",
                                                       "reactor_logo_path", "title", "artist", "preset_id",
                                                       "width", "height", "fps", "effect_options"}));
    EXPECT_TRUE(data.at("video_path").is_null());
    EXPECT_EQ(data.at("image_path"), "/música/Tarvik Studio/Portadas/portada.jpg");
}

TEST(FromDictTest, EmptyEffectMapGivesEveryDefaultTheWatermarkAndAFreshSeed) {
    Project stale;
    // Changes one project's map to show that the defaults given to later projects are not shared
    // with it.
    stale.effect_options["watermark_enabled"] = false;
    const Json data{{"title", "T"}, {"effect_options", Json::object()}};
    const Project first = from_dict(data);
    const Project second = from_dict(data);
    EXPECT_EQ(keys_of(first.effect_options), keys_of(Project{}.effect_options));
    EXPECT_EQ(first.effect_options.at("watermark_enabled"), true);
    EXPECT_EQ(first.effect_options.at("watermark_default_initialized"), true);
    // Two loads of the same data must differ here, since a file without a seed gets a new one each
    // time.
    EXPECT_NE(first.effect_options.at("rune_spectrum_seed"), second.effect_options.at("rune_spectrum_seed"));
    EXPECT_EQ(first.title, "T");
    // Fields missing from the data take the project's defaults, just like missing effects.
    EXPECT_EQ(first.artist, "Brann & Vela");
    EXPECT_EQ(first.width, 1920);
}

struct MigrationCase {
    const char* name;
    Json stored_effects;
    // JSON and not a string, so that a case can also store null.
    Json logo_path;
    bool watermark_enabled;
    const char* tone;
    // GoogleTest finds this by its name and prints the case's name instead of its raw bytes.
    friend void PrintTo(const MigrationCase& c, std::ostream* out) { *out << c.name; }
};

class WatermarkMigrationTest : public ::testing::TestWithParam<MigrationCase> {};

// The first rule switches the watermark on unless the file carries the
// watermark_default_initialized mark. The second sets the tone to "custom" when there is a logo
// and the file stores no tone.
TEST_P(WatermarkMigrationTest, AppliesTheTwoRules) {
    const MigrationCase& c = GetParam();
    const Project project = from_dict(Json{{"logo_path", c.logo_path}, {"effect_options", c.stored_effects}});
    EXPECT_EQ(project.effect_options.at("watermark_enabled"), c.watermark_enabled);
    // The mark is set on each load. Once saved, it makes a later load respect a watermark that the
    // user has switched off.
    EXPECT_EQ(project.effect_options.at("watermark_default_initialized"), true);
    EXPECT_EQ(project.effect_options.at("watermark_logo_tone"), c.tone);
}

// The first two cases differ only in the mark, the next two only in the stored tone. The last
// shows that an empty logo path counts as no logo and does not trigger the tone rule.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatermarkMigrationTest,
    ::testing::Values(
        MigrationCase{"old_file_switched_on", {{"watermark_enabled", false}}, nullptr, true, "default"},
        MigrationCase{"marked_file_keeps_off",
                      {{"watermark_enabled", false}, {"watermark_default_initialized", true}},
                      nullptr,
                      false,
                      "default"},
        MigrationCase{"logo_without_tone_is_custom", Json::object(), "/logos/mine.png", true, "custom"},
        MigrationCase{"logo_with_stored_tone_keeps_it",
                      {{"watermark_logo_tone", "default"}},
                      "/logos/mine.png",
                      true,
                      "default"},
        MigrationCase{"empty_logo_path_is_absent", Json::object(), "", true, "default"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(FromDictTest, UnknownKeysAreDroppedAtTheTopAndKeptInTheEffectMap) {
    const Json data = Json::parse(R"({
        "surprise": 1, "image_path": "", "video_path": null, "preset_id": "varkon_red", "fps": 60,
        "effect_options": {"zeta_custom": 1, "glow": 2.0, "alpha_custom": "x", "zoom": "abc"}
    })");
    const Project project = from_dict(data);
    // An empty string and null both load as an absent path.
    EXPECT_FALSE(project.image_path);
    EXPECT_FALSE(project.video_path);
    EXPECT_EQ(project.preset_id, "varkon_red");
    EXPECT_EQ(project.fps, 60);
    // Stored keys keep the default's place; new ones follow in stored order; no value is converted.
    const std::vector<std::string> keys = keys_of(project.effect_options);
    // The 75 defaults plus the two custom keys; the stored glow and zoom replace values in place
    // and add nothing.
    ASSERT_EQ(keys.size(), 77u);
    EXPECT_EQ(keys[0], "glow");
    // The file's order decides and not the alphabet, so zeta comes before alpha.
    EXPECT_EQ(keys[75], "zeta_custom");
    EXPECT_EQ(keys[76], "alpha_custom");
    EXPECT_EQ(project.effect_options.at("glow"), 2.0);
    // A value of the wrong type is kept as it is, so code that reads effects cannot count on their
    // types after a load.
    EXPECT_EQ(project.effect_options.at("zoom"), "abc");

    const Json written = to_dict(project);
    EXPECT_FALSE(written.contains("surprise"));
    // The empty string does not survive: it was read as absent, so it is written as null.
    EXPECT_TRUE(written.at("image_path").is_null());
    EXPECT_EQ(written.at("effect_options").at("alpha_custom"), "x");
}

class BadProjectFileTest : public ::testing::TestWithParam<std::string> {};

// A load must not let the JSON library's own exception through unchanged, because the user needs
// to know which file is broken.
TEST_P(BadProjectFileTest, LoadFailsNamingTheFile) {
    const TempFolder folder;
    const fs::path file = folder.write("broken.json", GetParam());
    try {
        load(file);
        FAIL() << "loaded " << GetParam();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
}

// The array and the null are valid JSON, so successful parsing is not enough: the top level must
// be an object. The last row is well formed except for bytes that are not UTF-8.
INSTANTIATE_TEST_SUITE_P(Cases, BadProjectFileTest,
                         ::testing::Values("", "{", "{\"title\": \"a\"} trailing", "[1, 2]", "null",
                                           "{\"title\": \"\xff\xfe\"}"),
                         [](const auto& row) { return test_names::join(row.index, row.param); });

TEST(LoadTest, UnreadableFileFailsNamingIt) {
    const TempFolder folder;
    // A folder exists and on Linux can even be opened for reading, so the failure may appear only
    // when its content is read.
    fs::create_directory(folder.path() / "folder.json");
    for (const char* name : {"absent.json", "folder.json"}) {
        try {
            load(folder.path() / name);
            FAIL() << name;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

// ---- moved media ---------------------------------------------------------------------------

struct MovedCase {
    const char* name;
    std::vector<const char*> files;  // created below the temporary folder
    const char* project_file;        // relative to the temporary folder
    const char* stored;              // absolute when it starts with '/'
    const char* expected;            // relative to the temporary folder, or null for absent
    friend void PrintTo(const MovedCase& c, std::ostream* out) { *out << c.name; }
};

class FindMovedAssetTest : public ::testing::TestWithParam<MovedCase> {};

TEST_P(FindMovedAssetTest, FindsTheBestCandidate) {
    const TempFolder folder;
    const MovedCase& c = GetParam();
    // Only the names and places of these files matter to the search, so they are written without
    // content.
    for (const char* file : c.files) folder.write(file);
    const fs::path project_file = folder.write(c.project_file, "{}");
    const std::optional<fs::path> found = _find_moved_asset(c.stored, project_file);
    // A null expectation means that nothing may be found, even though a tempting file exists.
    if (!c.expected) {
        EXPECT_FALSE(found) << *found;
    } else {
        ASSERT_TRUE(found);
        // Results are canonical, so the expected path must be resolved too; the temporary folder
        // may itself be reached through a link.
        EXPECT_EQ(*found, fs::canonical(folder.path() / c.expected));
    }
}

// These candidates are tried before the library is searched. A relative path is followed below the
// project's folder first; then comes the bare file name in that folder, in the one above, and in
// Masterizados, Vídeos and Assets beside it. The first match wins, so Vídeos beats Assets. A
// trailing slash is ignored, so "/old/b/" looks for b, and a folder with the right name is not
// accepted as a file.
INSTANTIATE_TEST_SUITE_P(
    NearTheFile, FindMovedAssetTest,
    ::testing::Values(
        MovedCase{"relative_path_below_the_folder",
                  {"demo/covers/a.jpg", "demo/a.jpg"},
                  "demo/p.json",
                  "covers/a.jpg",
                  "demo/covers/a.jpg"},
        MovedCase{"own_folder_before_library",
                  {"Tarvik Studio/x/demo/a.jpg", "Tarvik Studio/Portadas/a.jpg"},
                  "Tarvik Studio/x/demo/p.json",
                  "/old/Tarvik Studio/Portadas/a.jpg",
                  "Tarvik Studio/x/demo/a.jpg"},
        MovedCase{"folder_above", {"x/a.jpg"}, "x/demo/p.json", "/old/a.jpg", "x/a.jpg"},
        MovedCase{"own_folder_before_folder_above",
                  {"x/a.jpg", "x/demo/a.jpg"},
                  "x/demo/p.json",
                  "/old/a.jpg",
                  "x/demo/a.jpg"},
        MovedCase{
            "masterizados", {"x/Masterizados/a.wav"}, "x/demo/p.json", "/old/a.wav", "x/Masterizados/a.wav"},
        MovedCase{
            "videos", {"x/Vídeos/a.mp4", "x/Assets/a.mp4"}, "x/demo/p.json", "/old/a.mp4", "x/Vídeos/a.mp4"},
        MovedCase{"assets", {"x/Assets/a.png"}, "x/demo/p.json", "/old/a.png", "x/Assets/a.png"},
        MovedCase{"name_of_a_folder_path", {"x/demo/b"}, "x/demo/p.json", "/old/b/", "x/demo/b"},
        MovedCase{"a_folder_is_not_a_file", {"x/demo/a.jpg/inner"}, "x/demo/p.json", "/old/a.jpg", nullptr}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The library is the nearest folder above the project file named "Tarvik Studio" in any letter
// case; without one there is no search. Candidates are ranked by how many folder names they share
// with the stored path, then by how shallow they are. For "/old/Portadas/Rock/a.jpg", the copy in
// Portadas/Rock shares two names and beats the shallower one in Otros, which shares none. Folder
// names are compared without case, file names exactly. The projects lie in P/demo so that files
// directly in the library are out of reach of the nearby lookup.
INSTANTIATE_TEST_SUITE_P(
    InTheLibrary, FindMovedAssetTest,
    ::testing::Values(MovedCase{"more_shared_folders_win_over_depth",
                                {"Tarvik Studio/Otros/a.jpg", "Tarvik Studio/Portadas/Rock/a.jpg"},
                                "Tarvik Studio/P/demo/p.json",
                                "/old/Portadas/Rock/a.jpg",
                                "Tarvik Studio/Portadas/Rock/a.jpg"},
                      MovedCase{"equal_sharing_shallower_wins",
                                {"Tarvik Studio/Z/a.jpg", "Tarvik Studio/A/B/a.jpg"},
                                "Tarvik Studio/P/demo/p.json",
                                "/elsewhere/a.jpg",
                                "Tarvik Studio/Z/a.jpg"},
                      MovedCase{"library_name_in_any_case",
                                {"tARVIK sTUDIO/deep/er/a.jpg"},
                                "tARVIK sTUDIO/P/demo/p.json",
                                "/old/a.jpg",
                                "tARVIK sTUDIO/deep/er/a.jpg"},
                      MovedCase{"nearest_library_folder",
                                {"Tarvik Studio/a.jpg", "Tarvik Studio/In/Tarvik Studio/x/y/a.jpg"},
                                "Tarvik Studio/In/Tarvik Studio/P/demo/p.json",
                                "/old/a.jpg",
                                "Tarvik Studio/In/Tarvik Studio/x/y/a.jpg"},
                      MovedCase{"shared_names_fold_case",
                                {"Tarvik Studio/a.jpg", "Tarvik Studio/Portadas/x/a.jpg"},
                                "Tarvik Studio/P/demo/p.json",
                                "/old/PORTADAS/a.jpg",
                                "Tarvik Studio/Portadas/x/a.jpg"},
                      MovedCase{"shared_names_fold_case_beyond_ascii",
                                {"Tarvik Studio/a.jpg", "Tarvik Studio/álbum/x/a.jpg"},
                                "Tarvik Studio/P/demo/p.json",
                                "/old/ÁLBUM/a.jpg",
                                "Tarvik Studio/álbum/x/a.jpg"},
                      MovedCase{"no_library_folder_no_search",
                                {"Music/deep/er/a.jpg"},
                                "Music/P/demo/p.json",
                                "/old/a.jpg",
                                nullptr},
                      MovedCase{"similar_name_is_no_library",
                                {"Tarvik Studios/deep/er/a.jpg"},
                                "Tarvik Studios/P/demo/p.json",
                                "/old/a.jpg",
                                nullptr},
                      MovedCase{"name_matches_exactly",
                                {"Tarvik Studio/deep/er/A.jpg"},
                                "Tarvik Studio/P/demo/p.json",
                                "/old/a.jpg",
                                nullptr}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

class LibraryFixture : public ::testing::Test {
  protected:
    // Must stay the first member: members are initialised in the order of declaration, and the two
    // below use this folder.
    TempFolder folder;
    fs::path library = folder.path() / "Tarvik Studio";
    fs::path project_file = folder.write("Tarvik Studio/P/demo/p.json", "{}");
};

TEST_F(LibraryFixture, EqualSharingAndDepthTheNewerFileWins) {
    const fs::path x = folder.write("Tarvik Studio/X/a.jpg");
    const fs::path y = folder.write("Tarvik Studio/Y/a.jpg");
    // Read once, so that both times are set from the same moment. They are a full hour apart, far
    // more than the precision of file times.
    const auto now = fs::file_time_type::clock::now();
    // Both orders, so that the search order cannot decide.
    for (const auto& [older, newer] : {std::pair{x, y}, std::pair{y, x}}) {
        fs::last_write_time(older, now - std::chrono::hours(2));
        fs::last_write_time(newer, now - std::chrono::hours(1));
        EXPECT_EQ(_find_moved_asset("/old/a.jpg", project_file), fs::canonical(newer));
    }
}

TEST_F(LibraryFixture, LinksToFoldersAreNotFollowed) {
    // A loop back to the library and a link to a folder outside it that holds the only match.
    fs::create_directory_symlink(library, library / "loop");
    // The link placed in the library leads straight to this file, so finding it would prove that a
    // link was followed.
    folder.write("Outside/a.jpg");
    fs::create_directory_symlink(folder.path() / "Outside", library / "outside");
    // Finding nothing is half of the check; the other half is that the search ends at all despite
    // the loop.
    EXPECT_FALSE(_find_moved_asset("/old/a.jpg", project_file));
    // A real file in the same library is found afterwards, so the empty result above was not due
    // to the links stopping the search.
    const fs::path real = folder.write("Tarvik Studio/deep/er/a.jpg");
    EXPECT_EQ(_find_moved_asset("/old/a.jpg", project_file), fs::canonical(real));
}

TEST_F(LibraryFixture, UnreadableFoldersAreSkipped) {
    // Two steps up from the file gives the Locked folder itself, so Portadas inside it is hidden
    // as well.
    const fs::path locked = folder.write("Tarvik Studio/Locked/Portadas/a.jpg").parent_path().parent_path();
    // Shares no folder name with the stored path and lies deeper than the locked copy, so it can
    // win only if that one is out of sight.
    const fs::path open = folder.write("Tarvik Studio/Open/x/y/a.jpg");
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not lock the super-user out";
    // Done after both files are written, since nothing can be created below the folder from here
    // on.
    fs::permissions(locked, fs::perms::none);
    // The locked match would share more folder names; it cannot be seen.
    EXPECT_EQ(_find_moved_asset("/old/Portadas/a.jpg", project_file), fs::canonical(open));
}

TEST_F(LibraryFixture, ProjectFileReachedThroughALinkSearchesFromItsRealFolder) {
    const fs::path cover = folder.write("Tarvik Studio/P/demo/a.jpg");
    // The link lies outside the library, so going up from the path as given would not meet the
    // library folder.
    fs::create_directory_symlink(library / "P" / "demo", folder.path() / "shortcut");
    EXPECT_EQ(_find_moved_asset("/old/a.jpg", folder.path() / "shortcut" / "p.json"), fs::canonical(cover));
    const fs::path deep = folder.write("Tarvik Studio/Q/r/b.jpg");
    // The cover above could also be found through the link itself. This file is in another branch
    // of the library, so finding it takes a search that starts from the real folder.
    EXPECT_EQ(_find_moved_asset("/old/b.jpg", folder.path() / "shortcut" / "p.json"), fs::canonical(deep));
}

TEST_F(LibraryFixture, LoadRepairsOnlyMissingPaths) {
    const fs::path cover = folder.write("Tarvik Studio/Portadas/cover.jpg");
    const fs::path song = folder.write("Elsewhere/song.wav");
    // One path for each outcome: missing with a match in the library, missing without a match, and
    // still present, though outside the library. The logo path is not stored at all.
    const Json data{{"image_path", "/old/Portadas/cover.jpg"},
                    {"video_path", "/old/never-seen.mp4"},
                    {"audio_path", song.string()},
                    {"effect_options", Json::object()}};
    // Replaces the empty project that the fixture wrote at the same place.
    folder.write("Tarvik Studio/P/demo/p.json", data.dump());
    const Project project = load(project_file);
    EXPECT_EQ(project.image_path, fs::canonical(cover));
    // With no match the old path is kept and not cleared, so the user can still see which file is
    // missing.
    EXPECT_EQ(project.video_path, fs::path("/old/never-seen.mp4"));
    // An existing file is left alone and its path is not rewritten, even though it lies outside
    // the library.
    EXPECT_EQ(project.audio_path, song);
    EXPECT_FALSE(project.logo_path);
}

}  // namespace
}  // namespace tarvik::models

namespace tarvik::models {
namespace {

TEST_F(LibraryFixture, TheLyricsPathIsStoredOnlyWhenSetAndRepairedWhenMoved) {
    const fs::path lyrics = folder.write("Tarvik Studio/Letras/song.lrc", "[00:01.00]A\n");
    Project project;
    // The key is left out altogether, unlike the other absent paths, which are written as null.
    // Projects without lyrics therefore keep the twelve fields and the bytes of the reference
    // file.
    EXPECT_FALSE(to_dict(project).contains("lyrics_path"));
    project.lyrics_path = "/old/Letras/song.lrc";
    project.effect_options["lyrics_enabled"] = false;
    // Saved inside the library, since the search for moved files starts from the place of the
    // project file.
    const fs::path file = folder.path() / "Tarvik Studio/P/demo/lyrics.json";
    save(project, file);
    // Saving writes the path as it stands, even if the file is gone; only loading repairs it.
    EXPECT_EQ(to_dict(project).at("lyrics_path"), "/old/Letras/song.lrc");
    const Project loaded = load(file);
    EXPECT_EQ(loaded.lyrics_path, fs::canonical(lyrics));
    // Unlike the watermark switch, a stored false is not turned back on by loading.
    EXPECT_EQ(loaded.effect_options.at("lyrics_enabled"), false);
}

}  // namespace
}  // namespace tarvik::models
